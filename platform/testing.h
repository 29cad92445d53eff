/* Controls of the platform stand-in that only tests use. */
#ifndef PLATFORM_TESTING_H
#define PLATFORM_TESTING_H

#include <stddef.h>
#include "platform/types.h"

PLATFORM_BEGIN

/* Memory: live handles, and allocations made to fail on demand. */
int PlatformTestLiveHandleCount(void);
/* Copies up to max live handles into out; returns how many are live. */
int PlatformTestListLiveHandles(DHANDLE* out, int max);
/* The n-th allocation from now (1 = the next) fails with ERR_MEMORY; 0 stops
   failing. Counts OSMemAlloc and OSMemoryAllocate calls that pass their
   argument checks, and the memory pool's heap blocks; fires once. */
void PlatformTestFailAllocation(int n);
/* As PlatformTestFailAllocation(n), and the count - 1 allocations after the
   n-th fail too (each counted as fired): a heap that stays exhausted. */
void PlatformTestFailAllocations(int n, int count);
/* Counts one heap allocation against PlatformTestFailAllocation: nonzero
   when it must fail. The memory pool asks it for its heap blocks (a weak
   reference: the real platform has no such call). */
int PlatformTestHeapAllocationFails(void);
/* The n-th lock from now (OSLockObject or OSLockBlock; 1 = the next)
   answers NULL, as a lock of a handle that is not live does; 0 stops
   failing. Fires once. */
void PlatformTestFailLock(int n);

/* Every injected failure (allocation, lock, item append, object write,
   note update) disarmed, and the count of fired failures set to 0. */
void PlatformTestResetFailures(void);
/* Injected failures fired since the last reset: a test shows with it that
   its failure really happened. */
int PlatformTestFailuresFired(void);

/* Server log: the lines written since the last clear, in order, without
   time stamps (the latest 65,536 are kept). A line's text stays valid until
   the log is cleared. */
int PlatformTestLogLineCount(void);
const char* PlatformTestLogLine(int index);
void PlatformTestClearLog(void);

PLATFORM_END

#endif
