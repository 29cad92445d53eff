#include "htmlimport/import_memory.h"

#include <atomic>
#include <cstdlib>

// The stand-in can fail heap blocks on demand for tests; the real platform
// has no such call, so the reference is weak and then null.
extern "C" int PlatformTestHeapAllocationFails(void) __attribute__((weak));

namespace {

std::atomic<long> live_blocks{0};

bool InjectedFailure() { return PlatformTestHeapAllocationFails && PlatformTestHeapAllocationFails(); }

}  // namespace

void* MemAllocForPool(size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (block) ++live_blocks;
    return block;
}

void* MemAlloc(size_t size) {
    if (InjectedFailure()) return nullptr;
    return MemAllocForPool(size);
}

bool MemCarveRefused() { return InjectedFailure(); }

void* MemRealloc(void* block, size_t size) {
    if (!block) return MemAlloc(size);
    if (InjectedFailure()) return nullptr;
    // A failed realloc leaves the block alive: the count does not change.
    return std::realloc(block, size ? size : 1);
}

void MemFree(void* block) {
    if (!block) return;
    std::free(block);
    --live_blocks;
}

long MemLiveBlockCount() { return live_blocks.load(); }
