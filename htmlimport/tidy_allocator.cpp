#include "htmlimport/tidy_allocator.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/memory_poison.h"
#include "core/status.h"
#include "htmlimport/import_memory.h"

namespace {

// Room no block owns (a chunk's uncut room, a freed block, a header, the
// bytes past a request) is poisoned, so a stray access into it is caught
// as it would be around a block of its own.
//
// Right before every block: its request (to copy a block that moves) and a
// link word. The link chains a block whose free is held, or a freed small
// block kept for reuse; its low bits tell where the block lives and whether
// libtidy has freed it.
struct block_header {
    size_t size;
    uintptr_t link;
};
constexpr size_t kHeader = sizeof(block_header);
static_assert(kHeader % 8 == 0, "blocks stay 8-byte aligned");

constexpr uintptr_t kInChunk = 0;
constexpr uintptr_t kLarge = 1;
constexpr uintptr_t kInReserve = 2;
constexpr uintptr_t kPlace = 3;
constexpr uintptr_t kFreed = 4;
constexpr uintptr_t kLinkBits = 7;

// A large block is a heap block of its own, on the allocator's list of them
// until its free: libtidy does not give back every block (an unended XML
// declaration with an attribute leaves two), and the parse must give back
// all it took.
struct large_header {
    large_header* prev;
    large_header* next;
    block_header block;
};
constexpr size_t kLargeHeader = sizeof(large_header);
static_assert(kLargeHeader % 8 == 0, "blocks stay 8-byte aligned");

// A chunk starts with the link to the previous chunk, padded so that its
// blocks stay 8-byte aligned.
constexpr size_t kChunkHeader = 8;

size_t Rounded(size_t size) { return size ? (size + 7) & ~static_cast<size_t>(7) : 8; }

block_header* Open(const void* block) {
    block_header* header = reinterpret_cast<block_header*>(static_cast<BYTE*>(const_cast<void*>(block)) - kHeader);
    UnpoisonMemory(header, kHeader);
    return header;
}
void Close(block_header* header) { PoisonMemory(header, kHeader); }

void* NextOf(uintptr_t link) { return reinterpret_cast<void*>(link & ~kLinkBits); }
uintptr_t LinkTo(void* next) { return reinterpret_cast<uintptr_t>(next); }

large_header* LargeOf(block_header* header) {
    return reinterpret_cast<large_header*>(reinterpret_cast<BYTE*>(header) - offsetof(large_header, block));
}

void Link(tidy_allocator* a, large_header* large) {
    large_header* head = static_cast<large_header*>(a->blocks);
    large->prev = nullptr;
    large->next = head;
    if (head) head->prev = large;
    a->blocks = large;
}

void Unlink(tidy_allocator* a, large_header* large) {
    if (large->prev) large->prev->next = large->next;
    else a->blocks = large->next;
    if (large->next) large->next->prev = large->prev;
}

// The block handed out: its header written and closed, its request open.
void* HandOut(block_header* header, size_t size, uintptr_t place) {
    header->size = size;
    header->link = place;
    Close(header);
    void* block = header + 1;
    UnpoisonMemory(block, size);
    return block;
}

[[gnu::noinline]] void FreeLarge(tidy_allocator* a, block_header* header) {
    large_header* large = LargeOf(header);
    Unlink(a, large);
    MemFree(large);
}

// A freed block back where it came from: a small one to its size's list,
// a large one to the heap; a reserve block stays spent. The header is open.
void Release(tidy_allocator* a, void* block, block_header* header) {
    a->live--;
    a->held_bytes -= Rounded(header->size);
    switch (header->link & kPlace) {
    case kLarge:
        FreeLarge(a, header);
        return;
    default: {
        const size_t rounded = Rounded(header->size);
        if ((header->link & kPlace) == kInChunk) {
            void** list = &a->free_small[rounded / 8 - 1];
            header->link = LinkTo(*list) | kInChunk | kFreed;
            *list = block;
        } else {
            header->link = kInReserve | kFreed;
        }
        Close(header);
        PoisonMemory(block, rounded);
        return;
    }
    }
}

tidy_allocator* Self(TidyAllocator* base) { return reinterpret_cast<tidy_allocator*>(base); }

void* LargeBlockOf(tidy_allocator* a, large_header* large, size_t size);

// libtidy's own allocator ends the process here. Inside a step the call
// into libtidy is left instead. Outside one only the copy reads libtidy's
// texts, and it stops at the first refusal, whose block the reserve holds
// (twice the input and more); should it come to this all the same, the
// heap is asked once more past the test switch.
[[gnu::noinline]] void* ReserveSpent(tidy_allocator* a, size_t size) {
    a->escaped = 1;
    if (a->escape) longjmp(*a->escape, 1);
    a->past_reserve++;
    if (size > SIZE_MAX - kLargeHeader) return nullptr;
    return LargeBlockOf(a, static_cast<large_header*>(MemAllocForPool(kLargeHeader + size)), size);
}

// A block from the reserve: a bump pointer, nothing is given back to it.
[[gnu::noinline]] void* FromReserve(tidy_allocator* a, size_t size) {
    const size_t need = kHeader + Rounded(size);
    if (size > SIZE_MAX - kHeader - 8 || a->reserve_size - a->reserve_used < need) return ReserveSpent(a, size);
    block_header* header = reinterpret_cast<block_header*>(a->reserve + a->reserve_used);
    a->reserve_used += need;
    UnpoisonMemory(header, kHeader);
    return HandOut(header, size, kInReserve);
}

// The rest of the newest chunk is left uncut: less than one block. Out of
// line, as are the other rare paths, to keep the common ones short.
[[gnu::noinline]] bool NewChunk(tidy_allocator* a) {
    BYTE* chunk = static_cast<BYTE*>(MemAlloc(TIDY_CHUNK_SIZE));
    if (!chunk) return false;
    *reinterpret_cast<void**>(chunk) = a->chunks;
    a->chunks = chunk;
    a->bump = chunk + kChunkHeader;
    a->bump_end = chunk + TIDY_CHUNK_SIZE;
    PoisonMemory(a->bump, TIDY_CHUNK_SIZE - kChunkHeader);
    return true;
}

// A small block: a freed one of the same rounded size, else cut from the
// newest chunk, else from a new chunk. Null when the heap refuses a chunk.
void* SmallBlock(tidy_allocator* a, size_t size) {
    const size_t rounded = Rounded(size);
    void** list = &a->free_small[rounded / 8 - 1];
    if (void* block = *list) {
        block_header* header = Open(block);
        *list = NextOf(header->link);
        return HandOut(header, size, kInChunk);
    }
    const size_t need = kHeader + rounded;
    if (static_cast<size_t>(a->bump_end - a->bump) < need && !NewChunk(a)) return nullptr;
    block_header* header = reinterpret_cast<block_header*>(a->bump);
    a->bump += need;
    UnpoisonMemory(header, kHeader);
    return HandOut(header, size, kInChunk);
}

void* LargeBlockOf(tidy_allocator* a, large_header* large, size_t size) {
    if (!large) return nullptr;
    Link(a, large);
    return HandOut(&large->block, size, kLarge);
}

[[gnu::noinline]] void* LargeBlock(tidy_allocator* a, size_t size) {
    if (size > SIZE_MAX - kLargeHeader) return nullptr;
    return LargeBlockOf(a, static_cast<large_header*>(MemAlloc(kLargeHeader + size)), size);
}

// Whether libtidy may hold size bytes more.
bool WithinBudget(const tidy_allocator* a, size_t size) {
    return !a->budget || (size <= a->budget && a->held_bytes <= a->budget - size);
}

void Hold(tidy_allocator* a, size_t size) {
    a->held_bytes += Rounded(size);
    if (a->held_bytes > a->peak_bytes) a->peak_bytes = a->held_bytes;
}

void* TIDY_CALL Alloc(TidyAllocator* base, size_t size) {
    tidy_allocator* a = Self(base);
    void* block = nullptr;
    // The first refusal names the cause.
    if (!WithinBudget(a, size)) {
        if (!a->failed) a->over_budget = 1;
    } else {
        block = size <= TIDY_SMALL_LIMIT ? SmallBlock(a, size) : LargeBlock(a, size);
        if (!block && !a->over_budget) a->failed = 1;
    }
    if (!block) block = FromReserve(a, size);
    if (!block) return nullptr;  // only when even the last heap request failed
    a->live++;
    Hold(a, size);
    return block;
}

void TIDY_CALL Free(TidyAllocator* base, void* block) {
    if (!block) return;
    tidy_allocator* a = Self(base);
    block_header* header = Open(block);
    if (header->link & kFreed) {
#ifdef DOVRA_POISON_MEMORY
        fputs("libtidy freed a block twice\n", stderr);
        abort();
#else
        Close(header);
        return;
#endif
    }
    if (a->hold_frees) {
        // Kept until the copy is done, so no address is handed out twice.
        const size_t rounded = Rounded(header->size);
        header->link = LinkTo(a->held) | (header->link & kPlace) | kFreed;
        a->held = block;
        Close(header);
        PoisonMemory(block, rounded);
        return;
    }
    Release(a, block, header);
}

void* TIDY_CALL Realloc(TidyAllocator* base, void* block, size_t size) {
    if (!block) return Alloc(base, size);
    tidy_allocator* a = Self(base);
    block_header* header = Open(block);
    const uintptr_t place = header->link & kPlace;
    const size_t old_size = header->size;
    const size_t growth = Rounded(size) > Rounded(old_size) ? Rounded(size) - Rounded(old_size) : 0;
    if (!a->hold_frees && place == kLarge && size <= SIZE_MAX - kLargeHeader && WithinBudget(a, growth)) {
        large_header* large = LargeOf(header);
        Unlink(a, large);
        void* grown = MemRealloc(large, kLargeHeader + size);
        if (grown) {
            large = static_cast<large_header*>(grown);
            Link(a, large);
            a->held_bytes = a->held_bytes - Rounded(old_size) + Rounded(size);
            if (a->held_bytes > a->peak_bytes) a->peak_bytes = a->held_bytes;
            return HandOut(&large->block, size, kLarge);
        }
        Link(a, large);
        if (!a->over_budget) a->failed = 1;
    } else if (!a->hold_frees && place == kInChunk && size <= TIDY_SMALL_LIMIT &&
               Rounded(size) == Rounded(old_size)) {
        // Its room already fits.
        PoisonMemory(block, Rounded(size));
        return HandOut(header, size, kInChunk);
    }
    Close(header);
    // A new block and a copy: the heap refused, the block lies in a chunk
    // or the reserve, or its address may not be reused yet.
    void* moved = Alloc(base, size);
    if (!moved) return nullptr;
    memcpy(moved, block, old_size < size ? old_size : size);
    Free(base, block);
    return moved;
}

void TIDY_CALL Panic(TidyAllocator* base, ctmbstr) {
    Self(base)->panicked = 1;
}

const TidyAllocatorVtbl kVtbl = {Alloc, Realloc, Free, Panic};

}  // namespace

STATUS InitTidyAllocator(tidy_allocator* allocator, size_t fed_bytes) {
    memset(allocator, 0, sizeof *allocator);
    allocator->base.vtbl = &kVtbl;
    if (fed_bytes > (SIZE_MAX - TIDY_RESERVE_MARGIN) / 2) return STATUS_OUT_OF_MEMORY;
    allocator->reserve_size = 2 * fed_bytes + TIDY_RESERVE_MARGIN;
    allocator->reserve = static_cast<BYTE*>(MemAlloc(allocator->reserve_size));
    if (!allocator->reserve) {
        allocator->reserve_size = 0;
        return STATUS_OUT_OF_MEMORY;
    }
    PoisonMemory(allocator->reserve, allocator->reserve_size);
    return NOERROR;
}

bool RunTidyStep(tidy_allocator* allocator, void (*step)(void*), void* data) {
    jmp_buf escape;
    jmp_buf* const outer = allocator->escape;
    if (setjmp(escape) != 0) {
        allocator->escape = outer;
        return false;
    }
    allocator->escape = &escape;
    step(data);
    allocator->escape = outer;
    return true;
}

void ReleaseHeldBlocks(tidy_allocator* allocator) {
    allocator->hold_frees = 0;
    void* block = allocator->held;
    allocator->held = nullptr;
    while (block) {
        block_header* header = Open(block);
        void* next = NextOf(header->link);
        Release(allocator, block, header);
        block = next;
    }
}

void DoneTidyAllocator(tidy_allocator* allocator) {
    ReleaseHeldBlocks(allocator);
    while (large_header* large = static_cast<large_header*>(allocator->blocks)) {
        UnpoisonMemory(&large->block, kHeader);
        Unlink(allocator, large);
        MemFree(large);
    }
    while (BYTE* chunk = static_cast<BYTE*>(allocator->chunks)) {
        allocator->chunks = *reinterpret_cast<void**>(chunk);
        UnpoisonMemory(chunk, TIDY_CHUNK_SIZE);
        MemFree(chunk);
    }
    allocator->bump = allocator->bump_end = nullptr;
    memset(allocator->free_small, 0, sizeof allocator->free_small);
    // Blocks in chunks that libtidy never freed went with their chunks.
    allocator->live = 0;
    allocator->held_bytes = 0;
    if (allocator->reserve) UnpoisonMemory(allocator->reserve, allocator->reserve_size);
    MemFree(allocator->reserve);
    allocator->reserve = nullptr;
    allocator->reserve_size = allocator->reserve_used = 0;
}

size_t TidyBlockSize(const void* block) {
    block_header* header = Open(block);
    const size_t size = header->size;
    Close(header);
    return size;
}
