#include "htmlimport/tidy_allocator.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/status.h"
#include "htmlimport/import_memory.h"

namespace {

// Every block carries its size (to copy a block the heap would not grow)
// and, while its free is held, the link to the next held block. A heap
// block is also on the allocator's list of heap blocks until its free:
// libtidy does not give back every block (an unended XML declaration with
// an attribute leaves two), and the parse must give back all it took.
struct block_header {
    size_t size;
    void* next_held;
    block_header* prev;
    block_header* next;
};
constexpr size_t kHeader = sizeof(block_header);

block_header* HeaderOf(void* block) { return reinterpret_cast<block_header*>(static_cast<BYTE*>(block) - kHeader); }

bool InReserve(const tidy_allocator* a, const void* header) {
    const BYTE* at = static_cast<const BYTE*>(header);
    return a->reserve && at >= a->reserve && at < a->reserve + a->reserve_size;
}

void Link(tidy_allocator* a, block_header* header) {
    block_header* head = static_cast<block_header*>(a->blocks);
    header->prev = nullptr;
    header->next = head;
    if (head) head->prev = header;
    a->blocks = header;
}

void Unlink(tidy_allocator* a, block_header* header) {
    if (header->prev) header->prev->next = header->next;
    else a->blocks = header->next;
    if (header->next) header->next->prev = header->prev;
}

// A heap block off the list and back to the heap; a reserve block stays.
void Release(tidy_allocator* a, block_header* header) {
    a->live--;
    if (InReserve(a, header)) return;
    Unlink(a, header);
    MemFree(header);
}

tidy_allocator* Self(TidyAllocator* base) { return reinterpret_cast<tidy_allocator*>(base); }

[[noreturn]] void ReserveSpent() {
    // What libtidy's own allocator does for any refused block.
    fputs("Fatal error: Out of memory!\n", stderr);
    exit(2);
}

// A block from the reserve: a bump pointer, nothing is given back to it.
void* FromReserve(tidy_allocator* a, size_t size) {
    const size_t need = (kHeader + size + 7) & ~static_cast<size_t>(7);
    if (need < size || a->reserve_size - a->reserve_used < need) ReserveSpent();
    block_header* header = reinterpret_cast<block_header*>(a->reserve + a->reserve_used);
    a->reserve_used += need;
    header->size = size;
    header->next_held = nullptr;
    header->prev = header->next = nullptr;
    return header + 1;
}

void* TIDY_CALL Alloc(TidyAllocator* base, size_t size) {
    tidy_allocator* a = Self(base);
    a->live++;
    void* raw = size <= SIZE_MAX - kHeader ? MemAlloc(kHeader + size) : nullptr;
    if (!raw) {
        a->failed = 1;
        return FromReserve(a, size);
    }
    block_header* header = static_cast<block_header*>(raw);
    header->size = size;
    header->next_held = nullptr;
    Link(a, header);
    return header + 1;
}

void TIDY_CALL Free(TidyAllocator* base, void* block) {
    if (!block) return;
    tidy_allocator* a = Self(base);
    block_header* header = HeaderOf(block);
    if (a->hold_frees) {
        // Kept until the copy is done, so no address is handed out twice.
        header->next_held = a->held;
        a->held = block;
        return;
    }
    Release(a, header);
}

void* TIDY_CALL Realloc(TidyAllocator* base, void* block, size_t size) {
    if (!block) return Alloc(base, size);
    tidy_allocator* a = Self(base);
    block_header* header = HeaderOf(block);
    if (!InReserve(a, header) && !a->hold_frees && size <= SIZE_MAX - kHeader) {
        Unlink(a, header);
        void* grown = MemRealloc(header, kHeader + size);
        if (grown) {
            header = static_cast<block_header*>(grown);
            header->size = size;
            Link(a, header);
            return header + 1;
        }
        Link(a, header);
        a->failed = 1;
    }
    // A new block and a copy: the heap refused, the old block lies in the
    // reserve, or its address may not be reused yet.
    const size_t old_size = header->size;
    void* moved = Alloc(base, size);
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
    return NOERROR;
}

void ReleaseHeldBlocks(tidy_allocator* allocator) {
    allocator->hold_frees = 0;
    void* block = allocator->held;
    allocator->held = nullptr;
    while (block) {
        block_header* header = HeaderOf(block);
        void* next = header->next_held;
        Release(allocator, header);
        block = next;
    }
}

void DoneTidyAllocator(tidy_allocator* allocator) {
    ReleaseHeldBlocks(allocator);
    while (allocator->blocks) Release(allocator, static_cast<block_header*>(allocator->blocks));
    MemFree(allocator->reserve);
    allocator->reserve = nullptr;
    allocator->reserve_size = allocator->reserve_used = 0;
}

size_t TidyBlockSize(const void* block) {
    return reinterpret_cast<const block_header*>(static_cast<const BYTE*>(block) - kHeader)->size;
}
