/* Memory handles of the platform stand-in. Addresses never move, so a
   locked address stays valid until the handle is freed. */
#ifndef PLATFORM_MEMORY_H
#define PLATFORM_MEMORY_H

#include "platform/types.h"

PLATFORM_BEGIN

/* Allocates a block of up to 65,535 bytes; larger sizes fail. */
STATUS OSMemAlloc(WORD blockType, DWORD size, DHANDLE* retHandle);
/* The same handle space without the 64 KiB limit. */
STATUS OSMemoryAllocate(DWORD blockType, DWORD size, DHANDLE* retHandle);
/* Locks a handle (counted) and returns its address; null for a bad handle. */
void* OSLockObject(DHANDLE handle);
/* Undoes one lock; FALSE when the handle is bad or not locked. */
BOOL OSUnlockObject(DHANDLE handle);
/* Frees a handle, locked or not. */
STATUS OSMemFree(DHANDLE handle);
/* Size in bytes of a live handle's block. */
STATUS OSMemGetSize(DHANDLE handle, DWORD* retSize);
/* Locks the handle of a block id and returns the address of the block. */
void* OSLockBlock(BLOCKID blockId);
BOOL OSUnlockBlock(BLOCKID blockId);

PLATFORM_END

#endif
