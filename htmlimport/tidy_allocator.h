// libtidy's memory during one parse: blocks from MemAlloc, with a reserve
// taken before the parse. libtidy uses every block it is given unchecked,
// so this allocator never returns null: a block the heap refuses, or one
// that would take what libtidy holds past the parse's budget, is served
// from the reserve and the refusal is noted, so that the input can end and
// the parse be given up. When the reserve too is spent, the libtidy call
// under way is left through RunTidyStep's escape (libtidy's own allocator
// would end the process): a library inside a server never does.
//
// libtidy takes and frees tens of thousands of small blocks in a parse, so
// small ones are cut from large chunks and freed ones kept by size for the
// next request of that size; larger blocks (the lexer's growing buffer) are
// heap blocks of their own.
#ifndef HTMLIMPORT_TIDY_ALLOCATOR_H
#define HTMLIMPORT_TIDY_ALLOCATOR_H

#include <setjmp.h>
#include <stddef.h>
#include <tidy/tidy.h>

#include "platform/types.h"

// Bytes of the reserve beyond twice the input libtidy is fed: its tables,
// lexer and node blocks made after the failure while it finishes.
constexpr size_t TIDY_RESERVE_MARGIN = 64 * 1024;
// Requests up to this many bytes are cut from chunks of TIDY_CHUNK_SIZE;
// libtidy takes 2 KB blocks hundreds of times in a parse of a large page.
constexpr size_t TIDY_SMALL_LIMIT = 2048;
constexpr size_t TIDY_CHUNK_SIZE = 64 * 1024;
// Small blocks are kept by their size rounded up to 8 bytes.
constexpr size_t TIDY_SMALL_CLASSES = TIDY_SMALL_LIMIT / 8;

struct tidy_allocator {
    TidyAllocator base;  // first: libtidy hands it back as its TidyAllocator
    BYTE* reserve;
    size_t reserve_size;
    size_t reserve_used;
    DWORD failed;    // the heap refused a block
    DWORD over_budget;  // a block would have taken libtidy past the budget
    size_t budget;      // bytes libtidy may hold at once; 0: no bound
    size_t held_bytes;  // bytes of the blocks handed out and not freed
    size_t peak_bytes;  // the most held at once
    jmp_buf* escape;    // armed by RunTidyStep
    DWORD escaped;      // a step was left through the escape
    DWORD past_reserve;  // blocks asked of the heap once the reserve was spent
    DWORD panicked;  // libtidy's tree check failed
    DWORD hold_frees;  // frees are kept until ReleaseHeldBlocks
    void* held;        // blocks whose free is held, linked through them
    long live;         // blocks handed out and not freed (held ones count)
    void* blocks;      // large heap blocks not yet freed, linked through their headers
    void* chunks;      // the chunks small blocks are cut from, linked through their start
    BYTE* bump;        // the newest chunk's room not yet cut
    BYTE* bump_end;
    void* free_small[TIDY_SMALL_CLASSES];  // freed small blocks by rounded size
};

// A block was refused (heap or budget): libtidy is to finish quickly.
inline bool TidyRefused(const tidy_allocator* allocator) { return allocator->failed || allocator->over_budget; }

// Ready for a parse of fed_bytes UTF-8 bytes: takes the reserve (twice
// that plus the margin). 0; 263 when the reserve cannot be had.
STATUS InitTidyAllocator(tidy_allocator* allocator, size_t fed_bytes);
// Frees the held blocks, the chunks, the heap blocks libtidy never freed
// and the reserve. After an escape libtidy's own structures are not
// released (they may be half made): this frees every block of theirs.
void DoneTidyAllocator(tidy_allocator* allocator);
// Runs step(data), a call into libtidy, with the escape armed: true when it
// returned, false when the reserve ran out during it and the call was left
// (escaped is set; the TidyDoc is unusable and is not to be released).
// Between step and the allocator there must be libtidy's C frames and
// frames without destructors only.
bool RunTidyStep(tidy_allocator* allocator, void (*step)(void*), void* data);
// Frees the blocks whose free was held and stops holding.
void ReleaseHeldBlocks(tidy_allocator* allocator);

// The block's usable size (its request).
size_t TidyBlockSize(const void* block);

#endif
