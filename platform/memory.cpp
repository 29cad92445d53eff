// Memory handles: each handle's block is its own heap allocation, so an
// address stays put while the handle lives. Handle numbers run upward and
// wrap only after 2^31 - 1 handles, so a stale handle is found bad instead
// of naming a newer block.
#include "platform/memory.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/failure_switches.h"
#include "platform/status.h"
#include "platform/testing.h"

namespace {

const DWORD kMaxSmallBlock = 65535;
// A 32-bit process cannot hold more; a length read from damaged data must
// not exhaust the address space.
const DWORD kMaxLargeBlock = 0x40000000;
// Handles with the top bit set are left to other kinds of handle.
const DHANDLE kLastMemoryHandle = 0x7FFFFFFF;

struct MemoryBlock {
    unsigned char* data;
    DWORD size;
    DWORD blockType;
    DWORD locks;
};

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<DHANDLE, MemoryBlock> blocks;
    DHANDLE next = 1;
};

// Never destroyed: handles may still be freed from other static destructors.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

DHANDLE TakeHandleNumber(HandleTable& table) {
    for (;;) {
        DHANDLE candidate = table.next;
        table.next = candidate >= kLastMemoryHandle ? 1 : candidate + 1;
        if (table.blocks.find(candidate) == table.blocks.end()) return candidate;
    }
}

MemoryBlock* FindBlock(HandleTable& table, DHANDLE handle) {
    auto it = table.blocks.find(handle);
    return it == table.blocks.end() ? nullptr : &it->second;
}

STATUS AllocateBlock(DWORD blockType, DWORD size, DHANDLE* retHandle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    // A refused size is not an allocation: it does not use up an injected failure.
    if (size > kMaxLargeBlock) return ERR_MEMORY;
    if (failure_switches::Fires(failure_switches::kAllocation)) return ERR_MEMORY;
    // Zeroed, and at least one byte so that a 0-byte block has an address.
    unsigned char* data = static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
    if (!data) return ERR_MEMORY;
    DHANDLE handle = TakeHandleNumber(table);
    table.blocks[handle] = MemoryBlock{data, size, blockType, 0};
    *retHandle = handle;
    return NOERROR;
}

}  // namespace

extern "C" {

STATUS OSMemAlloc(WORD blockType, DWORD size, DHANDLE* retHandle) {
    if (!retHandle) return ERR_BAD_PARAMETER;
    *retHandle = NULLHANDLE;
    if (size > kMaxSmallBlock) return ERR_MEM_TOO_BIG;
    return AllocateBlock(blockType, size, retHandle);
}

STATUS OSMemoryAllocate(DWORD blockType, DWORD size, DHANDLE* retHandle) {
    if (!retHandle) return ERR_BAD_PARAMETER;
    *retHandle = NULLHANDLE;
    return AllocateBlock(blockType, size, retHandle);
}

void* OSLockObject(DHANDLE handle) {
    if (failure_switches::Fires(failure_switches::kLock)) return nullptr;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    MemoryBlock* block = FindBlock(table, handle);
    if (!block) return nullptr;
    ++block->locks;
    return block->data;
}

BOOL OSUnlockObject(DHANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    MemoryBlock* block = FindBlock(table, handle);
    if (!block || block->locks == 0) return FALSE;
    --block->locks;
    return TRUE;
}

STATUS OSMemFree(DHANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.blocks.find(handle);
    if (it == table.blocks.end()) return ERR_BAD_HANDLE;
    std::free(it->second.data);
    table.blocks.erase(it);
    return NOERROR;
}

STATUS OSMemGetSize(DHANDLE handle, DWORD* retSize) {
    if (!retSize) return ERR_BAD_PARAMETER;
    *retSize = 0;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    MemoryBlock* block = FindBlock(table, handle);
    if (!block) return ERR_BAD_HANDLE;
    *retSize = block->size;
    return NOERROR;
}

// An offset past the end of the block is refused (and nothing is locked).
void* OSLockBlock(BLOCKID blockId) {
    if (failure_switches::Fires(failure_switches::kLock)) return nullptr;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    MemoryBlock* block = FindBlock(table, blockId.pool);
    if (!block || blockId.block > block->size) return nullptr;
    ++block->locks;
    return block->data + blockId.block;
}

BOOL OSUnlockBlock(BLOCKID blockId) {
    return OSUnlockObject(blockId.pool);
}

int PlatformTestLiveHandleCount(void) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    return static_cast<int>(table.blocks.size());
}

int PlatformTestListLiveHandles(DHANDLE* out, int max) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    std::vector<DHANDLE> handles;
    handles.reserve(table.blocks.size());
    for (const auto& entry : table.blocks) handles.push_back(entry.first);
    std::sort(handles.begin(), handles.end());
    for (int i = 0; out && i < max && i < static_cast<int>(handles.size()); ++i) out[i] = handles[i];
    return static_cast<int>(handles.size());
}

void PlatformTestFailAllocation(int n) { failure_switches::Arm(failure_switches::kAllocation, n); }
void PlatformTestFailAllocations(int n, int count) {
    failure_switches::ArmRun(failure_switches::kAllocation, n, count);
}
void PlatformTestFailLock(int n) { failure_switches::Arm(failure_switches::kLock, n); }

}  // extern "C"
