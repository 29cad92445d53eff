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
   argument checks; fires once. */
void PlatformTestFailAllocation(int n);

/* Server log: the lines written since the last clear, in order, without
   time stamps (the latest 65,536 are kept). A line's text stays valid until
   the log is cleared. */
int PlatformTestLogLineCount(void);
const char* PlatformTestLogLine(int index);
void PlatformTestClearLog(void);

PLATFORM_END

#endif
