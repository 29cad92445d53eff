/*
 * Replaces the C library's allocation functions with versions that forward to glibc's __libc_
 * entry points and keep a running total of live bytes. Blocks are added after allocation and
 * subtracted before release, both by malloc_usable_size, so the two cancel whatever size was
 * requested. The peak rises only when a block is added.
 */
#include "bench/heap_meter.h"

#include <errno.h>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

// The benchmarks run on one thread; the counts need no lock.
size_t live = 0;
size_t peak = 0;

void* Counted(void* block) {
    if (block) {
        live += malloc_usable_size(block);
        if (live > peak) peak = live;
    }
    return block;
}

void Uncount(void* block) {
    if (block) live -= malloc_usable_size(block);
}

}  // namespace

size_t HeapLiveBytes() { return live; }
size_t HeapPeakBytes() { return peak; }
void HeapResetPeak() { peak = live; }

extern "C" {

void* malloc(size_t size) { return Counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }

void* realloc(void* block, size_t size) {
    if (!block) return malloc(size);
    if (!size) {
        free(block);
        return nullptr;
    }
    // Read before the call, because a successful realloc may release the old block.
    const size_t before = malloc_usable_size(block);
    void* moved = __libc_realloc(block, size);
    if (!moved) return nullptr;  // the block stays as it was
    // Subtracting first keeps the sizes from overlapping: a lone block grown from 100 to 150
    // usable bytes peaks at 150, not 250.
    live -= before;
    return Counted(moved);
}

void free(void* block) {
    Uncount(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    // A power of two shares no bit with its predecessor; 24 & 23 gives 16, so 24 is refused.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
    void* block = memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(size_t size) { return memalign(4096, size); }

}  // extern "C"
