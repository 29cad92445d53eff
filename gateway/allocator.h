// The gateway's per-event allocator: platform memory blocks tagged with the
// requesting source file and line, kept in a list sorted by size (the list
// head lives in the context's dynamic part), reused while the event lasts and
// all freed at its end, with a report of blocks still in use.
#ifndef GATEWAY_ALLOCATOR_H
#define GATEWAY_ALLOCATOR_H

#include "platform/types.h"

struct zn_context;

constexpr DWORD ZN_MAX_BLOCK_SIZE = 65374;
constexpr int ZN_FILE_TAG_LENGTH = 9;

struct tarvo_zn_allocation {
    DWORD size;        // request rounded up to even; 0 when never allocated
    DWORD use_count;   // times handed out
    WORD line;         // source line of the current user; 0 when free
    char file_tag[ZN_FILE_TAG_LENGTH + 1];  // empty when free
    DHANDLE memory;
    void* locked;      // address while locked, else null
    tarvo_zn_allocation* next;
};

// A block whose locked pointer is the memory to use, or null. Requests above
// ZN_MAX_BLOCK_SIZE get a block of that size: callers bound their requests.
tarvo_zn_allocation* TarvoZNAllocate(zn_context* ctx, int line, const char* file, DWORD size);
// Marks the block free and unlocks it; its memory stays for reuse.
void TarvoZNDeallocate(zn_context* ctx, tarvo_zn_allocation* block);
// Frees the block whose locked pointer is ptr; nothing when none is.
void TarvoZNDeallocatePtr(zn_context* ctx, void* ptr);
// Frees every block, logging those still in use.
void TarvoZNDeallocateAndFreeAll(zn_context* ctx);
// Makes a block of the given size and links it into the list; null when even
// the header cannot be made or the platform allocation failed (nothing is
// left in the list then).
tarvo_zn_allocation* CreateTarvoZNAllocation(zn_context* ctx, DWORD size);
// Unlocks and frees the block's memory, unlinks it and frees the header.
void RemoveTarvoZNAllocation(zn_context* ctx, tarvo_zn_allocation* block);

#define ZN_ALLOCATE(ctx, size) TarvoZNAllocate((ctx), __LINE__, __FILE__, (size))

#endif
