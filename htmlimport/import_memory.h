// The general heap of the HTML import: the parser's memory and the data of
// the import's record nodes come from here, not from the session pool.
#ifndef HTMLIMPORT_IMPORT_MEMORY_H
#define HTMLIMPORT_IMPORT_MEMORY_H

#include <cstddef>

// A block of size bytes (at least one); null when memory runs out.
void* MemAlloc(size_t size);
// The block resized to size bytes (at least one), its contents kept up to
// the smaller size; a null block is a new block. Null when memory runs out,
// and then the block stays as it was.
void* MemRealloc(void* block, size_t size);
// Frees a block of MemAlloc or MemRealloc; null is ignored.
void MemFree(void* block);

// Blocks handed out and not yet freed: tests compare it before and after an
// import to show that nothing leaked. MemAlloc and MemRealloc also count
// against the platform stand-in's allocation switch, so a test fails the
// n-th call with PlatformTestFailAllocation.
long MemLiveBlockCount();

// For a pool that carves small blocks out of large ones: each carved block
// asks MemCarveRefused, which answers as the allocation switch would for a
// MemAlloc call (always false on the real platform), and the large blocks
// come from MemAllocForPool, which does not ask it. A test then fails the
// n-th block the same way whether it is carved or not.
bool MemCarveRefused();
void* MemAllocForPool(size_t size);

#endif
