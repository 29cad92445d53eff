// libtidy's memory during one parse: blocks from MemAlloc, with a reserve
// taken before the parse. libtidy uses every block it is given unchecked,
// so this allocator never returns null: a block the heap refuses is served
// from the reserve and the failure is noted, so that the input can end and
// the parse be given up. Only when the reserve too is spent does it end
// the process, as libtidy's own allocator does for any refused block.
#ifndef HTMLIMPORT_TIDY_ALLOCATOR_H
#define HTMLIMPORT_TIDY_ALLOCATOR_H

#include <stddef.h>
#include <tidy/tidy.h>

#include "platform/types.h"

// Bytes of the reserve beyond twice the input libtidy is fed: its tables,
// lexer and node blocks made after the failure while it finishes.
constexpr size_t TIDY_RESERVE_MARGIN = 64 * 1024;

struct tidy_allocator {
    TidyAllocator base;  // first: libtidy hands it back as its TidyAllocator
    BYTE* reserve;
    size_t reserve_size;
    size_t reserve_used;
    DWORD failed;    // the heap refused a block
    DWORD panicked;  // libtidy's tree check failed
    DWORD hold_frees;  // frees are kept until ReleaseHeldBlocks
    void* held;        // blocks whose free is held, linked through them
    long live;         // blocks handed out and not freed (held ones count)
    void* blocks;      // heap blocks not yet freed, linked through their headers
};

// Ready for a parse of fed_bytes UTF-8 bytes: takes the reserve (twice
// that plus the margin). 0; 263 when the reserve cannot be had.
STATUS InitTidyAllocator(tidy_allocator* allocator, size_t fed_bytes);
// Frees the held blocks, the heap blocks libtidy never freed and the
// reserve.
void DoneTidyAllocator(tidy_allocator* allocator);
// Frees the blocks whose free was held and stops holding.
void ReleaseHeldBlocks(tidy_allocator* allocator);

// The block's usable size (its request).
size_t TidyBlockSize(const void* block);

#endif
