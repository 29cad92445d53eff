/*
 * Hands out locked platform memory from a per-context list and takes it back for reuse. A request
 * is rounded to a block size and met by the first free block large enough, or by a new one linked
 * in by size, which is then locked and tagged. The tag alone separates used blocks from free ones,
 * so it is set after a successful lock and cleared on release. Release keeps the memory; removal
 * returns it to the platform.
 */
#include "gateway/allocator.h"

#include <stdlib.h>
#include <string.h>

#include "gateway/zn_context.h"
#include "platform/memory.h"
#include "platform/messages.h"

namespace {

constexpr DWORD kMemoryType = 0x8000;

// 101 becomes 102, 0 stays 0, and 65374 or more becomes 65374. Testing the limit first keeps the
// addition from wrapping round for a huge request. A rounded size comes back unchanged, so
// rounding again in the creation is harmless.
DWORD BlockSize(DWORD request) {
    if (request >= ZN_MAX_BLOCK_SIZE) return ZN_MAX_BLOCK_SIZE;
    return (request + 1) & ~static_cast<DWORD>(1);
}

// The tag is the file's own name: a directory would use up the nine
// characters. A missing name still tags the block, or it would look free.
void SetTag(tarvo_zn_allocation* block, const char* file) {
    const char* name = file;
    if (name) {
        const char* slash = strrchr(name, '/');
        if (slash) name = slash + 1;
    }
    if (!name || !*name) name = "?";
    // "gateway/allocator.cpp" is kept as "allocator", exactly nine characters; the field's tenth
    // byte holds the terminator.
    size_t n = strnlen(name, ZN_FILE_TAG_LENGTH);
    memcpy(block->file_tag, name, n);
    block->file_tag[n] = '\0';
}

bool IsFree(const tarvo_zn_allocation* block) { return block->file_tag[0] == '\0'; }

void Unlock(tarvo_zn_allocation* block) {
    if (block->locked) {
        OSUnlockObject(block->memory);
        block->locked = nullptr;
    }
}

}  // namespace

tarvo_zn_allocation* CreateTarvoZNAllocation(zn_context* ctx, DWORD size) {
    if (!ctx) return nullptr;
    auto* block = static_cast<tarvo_zn_allocation*>(calloc(1, sizeof(tarvo_zn_allocation)));
    if (!block) return nullptr;
    block->size = BlockSize(size);
    // A block without memory is never linked: it would be reported as still
    // in use at the event's end.
    if (OSMemoryAllocate(kMemoryType, block->size, &block->memory) != NOERROR || block->memory == NULLHANDLE) {
        free(block);
        return nullptr;
    }

    tarvo_zn_allocation*& head = ctx->dynamic.allocations;
    if (!head || block->size < head->size) {
        block->next = head;
        head = block;
        return block;
    }
    // The new block goes behind those of equal size: 20 added to 10, 20, 40 lands just before 40.
    // The search for a free block relies on this ascending order.
    tarvo_zn_allocation* after = head;
    while (after->next && after->next->size <= block->size) after = after->next;
    block->next = after->next;
    after->next = block;
    return block;
}

void RemoveTarvoZNAllocation(zn_context* ctx, tarvo_zn_allocation* block) {
    if (!ctx || !block) return;
    // Walking the links rather than the blocks lets the head be unlinked like any other block.
    tarvo_zn_allocation** link = &ctx->dynamic.allocations;
    while (*link && *link != block) link = &(*link)->next;
    if (!*link) return;  // not one of this context's blocks
    *link = block->next;
    Unlock(block);
    if (block->memory != NULLHANDLE) OSMemFree(block->memory);
    free(block);
}

tarvo_zn_allocation* TarvoZNAllocate(zn_context* ctx, int line, const char* file, DWORD size) {
    if (!ctx) return nullptr;
    DWORD wanted = BlockSize(size);
    // In ascending order the first fit is also the tightest. With 64 free, 102 in use and 200
    // free, a request for 101 gets the 200 block.
    tarvo_zn_allocation* block = ctx->dynamic.allocations;
    while (block && !(IsFree(block) && block->size >= wanted)) block = block->next;
    if (!block) block = CreateTarvoZNAllocation(ctx, wanted);
    if (!block) return nullptr;

    if (!block->locked) block->locked = OSLockObject(block->memory);
    // A block that cannot be locked is dropped from the list, so later requests do not pick it
    // again.
    if (!block->locked) {
        RemoveTarvoZNAllocation(ctx, block);
        return nullptr;
    }
    block->line = static_cast<WORD>(line);
    SetTag(block, file);
    block->use_count++;
    return block;
}

void TarvoZNDeallocate(zn_context* ctx, tarvo_zn_allocation* block) {
    if (!ctx || !block) return;
    block->line = 0;
    block->file_tag[0] = '\0';
    Unlock(block);
}

void TarvoZNDeallocatePtr(zn_context* ctx, void* ptr) {
    if (!ctx || !ptr) return;
    for (tarvo_zn_allocation* block = ctx->dynamic.allocations; block; block = block->next) {
        if (block->locked == ptr) {
            TarvoZNDeallocate(ctx, block);
            return;
        }
    }
}

void TarvoZNDeallocateAndFreeAll(zn_context* ctx) {
    if (!ctx) return;
    long usage = 0;
    long blocks = 0;
    // Removal moves the head on, which ends the loop; the block's fields must be read before it,
    // since it frees them.
    while (tarvo_zn_allocation* block = ctx->dynamic.allocations) {
        usage += static_cast<long>(block->use_count);
        blocks++;
        if (!IsFree(block))
            AddInLogMessageText("TarvoZNDeallocate all: Freeing item of size %ld allocated at line %d in file %s", 0,
                                static_cast<long>(block->size), static_cast<int>(block->line), block->file_tag);
        RemoveTarvoZNAllocation(ctx, block);
    }
    if (ctx->dynamic.debug >= 4) {
        if (blocks > 0)
            AddInLogMessageText("TarvoZNDeallocate all: Total_usage=%ld, total_blocks=%ld, average=%4.2f", 0, usage,
                                blocks, static_cast<double>(usage) / static_cast<double>(blocks));
        else
            AddInLogMessageText("TarvoZNDeallocate all: Total_usage=%ld, total_blocks=%ld", 0, usage, blocks);
    }
}
