#include "core/pool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <unordered_map>

#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/memory.h"
#include "platform/messages.h"

// The stand-in can fail heap blocks on demand for tests; the real platform
// has no such call, so the reference is weak and then null.
extern "C" int PlatformTestHeapAllocationFails(void) __attribute__((weak));

// Lookup tables over the pool list, so that no request or release walks
// the whole list: the blocks after the first in list order (large to small,
// among blocks of one size the earlier linked first), the free ones among
// them in the same order, and every block by its data. With the bytes held
// by free blocks and by blocks in use.
struct pool_index {
    struct ListOrder {
        bool operator()(const tarvo_allocation* a, const tarvo_allocation* b) const {
            return a->size != b->size ? a->size > b->size : a->link_order < b->link_order;
        }
    };
    std::set<tarvo_allocation*, ListOrder> listed;
    std::set<tarvo_allocation*, ListOrder> free;
    std::unordered_map<const void*, tarvo_allocation*> by_data;
    DWORD next_order = 0;
    unsigned long long free_bytes = 0;
    unsigned long long used_bytes = 0;
};

namespace {

bool HeapAllocationInjectedFailure() {
    return PlatformTestHeapAllocationFails && PlatformTestHeapAllocationFails();
}

constexpr WORD POOL_BLOCK_TYPE = 0x8000;
constexpr const char* ALLOCATION_ERROR = "Quennimore: Memory allocation error";

tarvo_allocation*& PoolHead(LSXLsiSession* session) { return session->internal->pool; }

// The session's tables, made on first use; null when they cannot be made.
pool_index* Index(LSXLsiSession* session) {
    pool_index*& index = session->internal->pool_state;
    if (!index) index = new (std::nothrow) pool_index();
    return index;
}

bool InUse(const tarvo_allocation* block) { return block->file[0] != '\0'; }

// Takes the block off the list and out of the tables.
void Unlink(LSXLsiSession* session, tarvo_allocation* block) {
    tarvo_allocation*& head = PoolHead(session);
    pool_index* index = session->internal->pool_state;
    if (!index) return;
    if (block->data) {
        auto known = index->by_data.find(block->data);
        if (known != index->by_data.end() && known->second == block) index->by_data.erase(known);
    }
    (InUse(block) ? index->used_bytes : index->free_bytes) -= block->size;
    if (block == head) {
        head = block->next;
        block->next = nullptr;
        // The next block becomes the first, which the tables leave out.
        if (head) {
            index->listed.erase(head);
            index->free.erase(head);
        }
        return;
    }
    auto at = index->listed.find(block);
    if (at == index->listed.end()) return;
    tarvo_allocation* before = at == index->listed.begin() ? head : *std::prev(at);
    before->next = block->next;
    block->next = nullptr;
    index->listed.erase(at);
    index->free.erase(block);
}

void FreeMemory(tarvo_allocation* block) {
    if (block->platform_memory) {
        if (block->handle) {
            if (block->data) OSUnlockObject(block->handle);
            OSMemFree(block->handle);
        }
    } else {
        std::free(block->data);
    }
    block->handle = NULLHANDLE;
    block->data = nullptr;
}

void ReportNoBlock(int line, const char* file) {
    AddInLogMessageText("Quennimore: Memory allocation error at %d in %s", STATUS_OUT_OF_MEMORY, line,
                        file ? file : "");
    SendToMessageHandler(ALLOCATION_ERROR);
}

// The first block stays at the head; the rest run from large to small, a
// block behind those of its size. Throws only before anything changed.
void Link(LSXLsiSession* session, tarvo_allocation* block) {
    tarvo_allocation*& head = PoolHead(session);
    pool_index* index = Index(session);
    if (!index) throw std::bad_alloc();
    tarvo_allocation* before = nullptr;
    if (head) {
        block->link_order = index->next_order++;
        auto at = index->listed.insert(block).first;
        try {
            if (!InUse(block)) index->free.insert(block);
            if (block->data) index->by_data[block->data] = block;
        } catch (const std::bad_alloc&) {
            index->listed.erase(at);
            index->free.erase(block);
            throw;
        }
        before = at == index->listed.begin() ? head : *std::prev(at);
    } else if (block->data) {
        index->by_data[block->data] = block;
    }
    (InUse(block) ? index->used_bytes : index->free_bytes) += block->size;
    if (!before) {
        head = block;
        return;
    }
    block->next = before->next;
    before->next = block;
}

// Frees and deletes a block already off the list.
void Destroy(tarvo_allocation* block) {
    FreeMemory(block);
    delete block;
}

// Gives back free blocks other than the first, largest first, while the
// free bytes pass both the bytes in use and the floor.
void Trim(LSXLsiSession* session) {
    pool_index* index = session->internal->pool_state;
    if (!index) return;
    while (!index->free.empty() && index->free_bytes > POOL_KEEP_FREE_MIN &&
           index->free_bytes > index->used_bytes) {
        tarvo_allocation* largest = *index->free.begin();
        Unlink(session, largest);
        Destroy(largest);
    }
}

// Hands out a free block of the pool and counts it as in use.
void* Take(LSXLsiSession* session, tarvo_allocation* block, int line, const char* file, int zeroFill) {
    pool_index* index = session->internal->pool_state;
    index->free.erase(block);
    index->free_bytes -= block->size;
    index->used_bytes += block->size;
    void* data = block->Allocate(session, line, file, zeroFill);
    // A platform block's data are known once it is locked.
    if (data && index->by_data.find(data) == index->by_data.end()) {
        try {
            index->by_data.emplace(data, block);
        } catch (const std::bad_alloc&) {
        }
    }
    return data;
}

// Returns a block to the free ones, then keeps the free bytes in bounds.
void Release(LSXLsiSession* session, tarvo_allocation* block) {
    pool_index* index = session->internal->pool_state;
    if (!index || !InUse(block)) {
        block->Deallocate(session);
        return;
    }
    block->Deallocate(session);
    index->used_bytes -= block->size;
    index->free_bytes += block->size;
    if (block != PoolHead(session)) {
        try {
            index->free.insert(block);
        } catch (const std::bad_alloc&) {
            // Not handed out again; freed with the pool.
        }
    }
    Trim(session);
}

// Formats one line in the session's main scratch buffer and logs it.
template <typename... Args>
void LogInScratch(LSXLsiSession* session, const char* format, Args... args) {
    std::snprintf(session->main_scratch, sizeof session->main_scratch, format, args...);
    AddInLogMessageText("%s", 0, session->main_scratch);
}

}  // namespace

tarvo_allocation::tarvo_allocation(LSXLsiSession* owner, unsigned long requested)
    : size(0), use_count(0), line(0), file{}, platform_memory(0), session(owner), handle(NULLHANDLE),
      data(nullptr), next(nullptr), link_order(0) {
    // Rounded in 64 bits: an odd request near 4 GiB must not wrap to 0.
    uint64_t rounded = static_cast<uint64_t>(requested) + (requested & 1u);
    bool tooLarge = rounded > POOL_SIZE_CUT;
    if (tooLarge) rounded = POOL_SIZE_CUT;
    size = static_cast<DWORD>(rounded);

    if (size <= POOL_PLATFORM_LIMIT) {
        platform_memory = 1;
        STATUS status = OSMemAlloc(POOL_BLOCK_TYPE, size, &handle);
        if (status != NOERROR) {
            handle = NULLHANDLE;
            AddInLogMessageText("Quennimore: Unable to allocate %lu bytes of memory", status,
                                static_cast<unsigned long>(size));
            SendToMessageHandler(ALLOCATION_ERROR);
        }
    } else {
        // A request beyond the cut cannot be served in full: never hand out
        // a block smaller than was asked for.
        data = tooLarge || HeapAllocationInjectedFailure() ? nullptr : std::malloc(size);
        if (!data) {
            AddInLogMessageText("Quennimore: Unable to successfully allocate %lu bytes of memory",
                                STATUS_OUT_OF_MEMORY, static_cast<unsigned long>(size));
            SendToMessageHandler(ALLOCATION_ERROR);
            size = 0;
        }
    }

    try {
        Link(owner, this);
    } catch (const std::bad_alloc&) {
        // Unlinked and without memory: the caller drops it.
        FreeMemory(this);
        size = 0;
    }
}

void* tarvo_allocation::Allocate(LSXLsiSession* owner, int sourceLine, const char* sourceFile, int zeroFill) {
    session = owner;
    line = static_cast<WORD>(sourceLine);
    std::strncpy(file, sourceFile ? sourceFile : "", POOL_TAG_SIZE - 1);
    file[POOL_TAG_SIZE - 1] = '\0';
    // An empty tag means free: a holder without a name still holds it.
    if (file[0] == '\0') std::strcpy(file, "?");
    ++use_count;
    if (platform_memory) {
        if (!handle)
            data = nullptr;
        else if (!data)
            data = OSLockObject(handle);
    }
    if (zeroFill && data) std::memset(data, 0, size);
    return data;
}

void tarvo_allocation::Deallocate(LSXLsiSession* owner) {
    session = owner;
    line = 0;
    std::memset(file, 0, sizeof file);
}

tarvo_allocation* TarvoAllocate(LSXLsiSession* session, int line, const char* file, DWORD size, int zeroFill) {
    if (!session) return nullptr;
    // A session whose private record could not be made has no pool.
    if (!session->internal) {
        ReportNoBlock(line, file);
        return nullptr;
    }
    pool_index* index = Index(session);
    if (!index) {
        ReportNoBlock(line, file);
        return nullptr;
    }
    // The walk of the list in its order: the first block, then the largest
    // free block, which is the first free one after the first.
    tarvo_allocation* head = PoolHead(session);
    tarvo_allocation* found = nullptr;
    if (head && !InUse(head) && head->size >= size)
        found = head;
    else if (!index->free.empty() && (*index->free.begin())->size >= size)
        found = *index->free.begin();
    if (found) {
        Take(session, found, line, file, zeroFill);
        return found;
    }

    tarvo_allocation* block = new (std::nothrow) tarvo_allocation(session, size);
    if (!block) {
        ReportNoBlock(line, file);
        return nullptr;
    }
    if (Take(session, block, line, file, zeroFill)) return block;

    // A block without memory would sit in the pool as a false leak and
    // could later be handed out with no data: drop it.
    Unlink(session, block);
    Destroy(block);
    return nullptr;
}

void* TarvoAllocatePtr(LSXLsiSession* session, int line, const char* file, DWORD size, int zeroFill) {
    tarvo_allocation* block = TarvoAllocate(session, line, file, size, zeroFill);
    return block ? block->data : nullptr;
}

char* TarvoAllocatePtrAndCopy(LSXLsiSession* session, int line, const char* file, const char* text,
                              DWORD length) {
    if (!text) return nullptr;
    size_t wanted = length ? length : std::strlen(text);
    if (wanted >= POOL_SIZE_CUT) {
        LogOutOfMemory(line, file ? file : "");
        return nullptr;
    }
    char* copy = static_cast<char*>(TarvoAllocatePtr(session, line, file, static_cast<DWORD>(wanted + 1), 0));
    if (!copy) return nullptr;
    std::strncpy(copy, text, wanted);
    copy[wanted] = '\0';
    return copy;
}

char* TarvoAllocatePtrExtractProperty(LSXLsiSession* session, int line, const char* file, const char* properties,
                                      const char* key) {
    if (!session) return nullptr;
    // The properties may themselves sit in the scratch buffer: not cleared first.
    if (!ExtractPropertySized(properties, key, session->main_scratch, sizeof session->main_scratch) ||
        session->main_scratch[0] == '\0')
        return nullptr;
    return TarvoAllocatePtrAndCopy(session, line, file, session->main_scratch, 0);
}

void TarvoDeallocate(LSXLsiSession* session, tarvo_allocation* block) {
    if (!block) return;
    if (session && session->internal)
        Release(session, block);
    else
        block->Deallocate(session);
}

void TarvoDeallocatePtr(LSXLsiSession* session, const void* data) {
    if (!data || !session || !session->internal) return;
    if (pool_index* index = session->internal->pool_state) {
        auto known = index->by_data.find(data);
        if (known != index->by_data.end()) {
            Release(session, known->second);
            return;
        }
    }

    static const char* const unknown = "Attempted to deallocate a pointer not allocated through system.";
    AddInLogMessageText("%s", 0, unknown);
    SendToMessageHandler(unknown);
    uintptr_t address = reinterpret_cast<uintptr_t>(data);
    int count = 0;
    for (tarvo_allocation* block = PoolHead(session); block; block = block->next) {
        if (!block->data) continue;
        uintptr_t start = reinterpret_cast<uintptr_t>(block->data);
        // 64-bit end: a block near the top of the address space must not wrap.
        if (start < address && address <= static_cast<uint64_t>(start) + block->size + 100) {
            ++count;
            LogInScratch(session, "%d) Might be related to %x --> item of size %ld allocated at line %d in file %s",
                         count, static_cast<unsigned>(start), static_cast<long>(block->size),
                         static_cast<int>(block->line), block->file);
        }
    }
}

void* TarvoGrowPtr(LSXLsiSession* session, int line, const char* file, void* data, DWORD size) {
    if (!session || !session->internal || !data || !session->internal->pool_state) return nullptr;
    pool_index* index = session->internal->pool_state;
    auto known = index->by_data.find(data);
    if (known == index->by_data.end() || !InUse(known->second)) return nullptr;
    tarvo_allocation* block = known->second;
    if (block->size >= size) return data;
    const uint64_t rounded = static_cast<uint64_t>(size) + (size & 1u);
    if (!block->platform_memory && rounded <= POOL_SIZE_CUT) {
        // A heap block grows where it is: a large one is remapped, not copied.
        void* grown = HeapAllocationInjectedFailure() ? nullptr : std::realloc(block->data, rounded);
        if (!grown) {
            ReportNoBlock(line, file);
            return nullptr;
        }
        // Off the list while its size, its place in the order, changes.
        const bool first = block == PoolHead(session);
        if (!first) Unlink(session, block);
        else {
            index->by_data.erase(data);
            index->used_bytes -= block->size;
        }
        block->data = grown;
        block->size = static_cast<DWORD>(rounded);
        if (!first) {
            try {
                Link(session, block);
            } catch (const std::bad_alloc&) {
                // Held by its holder alone; given back when it is released.
                block->next = nullptr;
            }
        } else {
            index->used_bytes += block->size;
            try {
                index->by_data.emplace(grown, block);
            } catch (const std::bad_alloc&) {
            }
        }
        return grown;
    }
    void* fresh = TarvoAllocatePtr(session, line, file, size, 0);
    if (!fresh) return nullptr;
    std::memcpy(fresh, data, block->size);
    Release(session, block);
    return fresh;
}

void TarvoDeallocateAndFreeAll(LSXLsiSession* session, int onlyWhenInUse) {
    if (!session || !session->internal) return;
    if (onlyWhenInUse) {
        bool anyInUse = false;
        for (tarvo_allocation* block = PoolHead(session); block && !anyInUse; block = block->next)
            anyInUse = InUse(block);
        if (!anyInUse) return;
    }
    while (tarvo_allocation* block = PoolHead(session)) {
        PoolHead(session) = block->next;
        if (InUse(block))
            LogInScratch(session, "TarvoDeallocate all: Freeing item of size %ld allocated at line %d in file %s",
                         static_cast<long>(block->size), static_cast<int>(block->line), block->file);
        Destroy(block);
    }
    delete session->internal->pool_state;
    session->internal->pool_state = nullptr;
}
