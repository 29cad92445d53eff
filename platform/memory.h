/* Memory handles of the platform stand-in. Every block is zeroed when made,
   and its address never moves, so a locked address stays valid until the
   handle is freed. Handles are non-zero and are not handed out again until
   about 2^31 later handles, so a stale handle is reported as bad. */
#ifndef PLATFORM_MEMORY_H
#define PLATFORM_MEMORY_H

#include "platform/types.h"

PLATFORM_BEGIN

/* Allocates a block of 0 to 65,535 bytes; larger sizes fail with
   ERR_MEM_TOO_BIG, and ERR_MEMORY when memory runs out. retHandle is
   NULLHANDLE after a failure. */
STATUS OSMemAlloc(WORD blockType, DWORD size, DHANDLE* retHandle);
/* The same handle space without the 64 KiB limit (blocks up to 1 GiB). */
STATUS OSMemoryAllocate(DWORD blockType, DWORD size, DHANDLE* retHandle);
/* Locks a handle (counted) and returns its address; null for a bad handle. */
void* OSLockObject(DHANDLE handle);
/* Undoes one lock; FALSE when the handle is bad or not locked. */
BOOL OSUnlockObject(DHANDLE handle);
/* Frees a handle, locked or not; ERR_BAD_HANDLE when it is not live. */
STATUS OSMemFree(DHANDLE handle);
/* Size in bytes of a live handle's block, as it was asked for. */
STATUS OSMemGetSize(DHANDLE handle, DWORD* retSize);
/* Locks the handle of a block id and returns the handle's address plus the
   block offset; null (and no lock) for a bad handle or an offset past the
   end of the block. */
void* OSLockBlock(BLOCKID blockId);
/* Undoes one lock of the block id's handle. */
BOOL OSUnlockBlock(BLOCKID blockId);

PLATFORM_END

#endif
