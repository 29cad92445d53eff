#include "core/pool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/memory.h"
#include "platform/messages.h"

// The stand-in can fail heap blocks on demand for tests; the real platform
// has no such call, so the reference is weak and then null.
extern "C" int PlatformTestHeapAllocationFails(void) __attribute__((weak));

namespace {

bool HeapAllocationInjectedFailure() {
    return PlatformTestHeapAllocationFails && PlatformTestHeapAllocationFails();
}

constexpr WORD POOL_BLOCK_TYPE = 0x8000;
constexpr const char* ALLOCATION_ERROR = "Quennimore: Memory allocation error";

tarvo_allocation*& PoolHead(LSXLsiSession* session) { return session->internal->pool; }

void Unlink(LSXLsiSession* session, tarvo_allocation* block) {
    for (tarvo_allocation** link = &PoolHead(session); *link; link = &(*link)->next) {
        if (*link == block) {
            *link = block->next;
            block->next = nullptr;
            return;
        }
    }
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

bool InUse(const tarvo_allocation* block) { return block->file[0] != '\0'; }

// The first block stays at the head; the rest run from large to small.
void Link(LSXLsiSession* session, tarvo_allocation* block, unsigned long size) {
    tarvo_allocation*& head = PoolHead(session);
    if (!head) {
        head = block;
        return;
    }
    tarvo_allocation* at = head;
    while (at->next && at->next->size >= size) at = at->next;
    block->next = at->next;
    at->next = block;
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
      data(nullptr), next(nullptr) {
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

    Link(owner, this, requested);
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
    for (tarvo_allocation* block = PoolHead(session); block; block = block->next) {
        if (!InUse(block) && block->size >= size) {
            block->Allocate(session, line, file, zeroFill);
            return block;
        }
    }

    tarvo_allocation* block = new (std::nothrow) tarvo_allocation(session, size);
    if (!block) {
        ReportNoBlock(line, file);
        return nullptr;
    }
    if (block->Allocate(session, line, file, zeroFill)) return block;

    // A block without memory would sit in the pool as a false leak and
    // could later be handed out with no data: drop it.
    Unlink(session, block);
    FreeMemory(block);
    delete block;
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
    if (block) block->Deallocate(session);
}

void TarvoDeallocatePtr(LSXLsiSession* session, const void* data) {
    if (!data || !session || !session->internal) return;
    for (tarvo_allocation* block = PoolHead(session); block; block = block->next) {
        if (block->data == data) {
            block->Deallocate(session);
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
    if (!session || !session->internal || !data) return nullptr;
    tarvo_allocation* block = PoolHead(session);
    while (block && !(block->data == data && InUse(block))) block = block->next;
    if (!block) return nullptr;
    if (block->size >= size) return data;
    const uint64_t rounded = static_cast<uint64_t>(size) + (size & 1u);
    if (!block->platform_memory && rounded <= POOL_SIZE_CUT) {
        // A heap block grows where it is: a large one is remapped, not copied.
        void* grown = HeapAllocationInjectedFailure() ? nullptr : std::realloc(block->data, rounded);
        if (!grown) {
            ReportNoBlock(line, file);
            return nullptr;
        }
        block->data = grown;
        block->size = static_cast<DWORD>(rounded);
        if (block != PoolHead(session)) {
            Unlink(session, block);
            Link(session, block, block->size);
        }
        return grown;
    }
    void* fresh = TarvoAllocatePtr(session, line, file, size, 0);
    if (!fresh) return nullptr;
    std::memcpy(fresh, data, block->size);
    block->Deallocate(session);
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
        FreeMemory(block);
        delete block;
    }
}
