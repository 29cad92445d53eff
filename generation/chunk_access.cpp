/*
 * Passes each request on a chunk through one process-wide table of function pointers. Each call
 * loads the pointer once, so the test and the use see the same table; without one, the answer is
 * null, 0, no action or STATUS_BAD_ARGUMENT.
 */
#include "generation/chunk_access.h"

#include <atomic>

#include "core/status.h"

namespace {
// Only the pointer is kept, so the table must outlive every call.
std::atomic<const chunk_access_hooks*> gHooks{nullptr};

const chunk_access_hooks* Hooks() { return gHooks.load(std::memory_order_acquire); }
}  // namespace

// Release pairs with the acquire in Hooks: a thread that sees the pointer also sees the table's
// contents.
void SetChunkAccessHooks(const chunk_access_hooks* hooks) { gHooks.store(hooks, std::memory_order_release); }

BYTE* const* ChunkFieldBuffers(const TarvoRTChunk* chunk) {
    const chunk_access_hooks* hooks = Hooks();
    return hooks ? hooks->field_buffers(chunk) : nullptr;
}

char* const* ChunkEventSlots(const TarvoRTChunk* chunk) {
    const chunk_access_hooks* hooks = Hooks();
    return hooks ? hooks->event_slots(chunk) : nullptr;
}

WORD ChunkEventDataKind(const TarvoRTChunk* chunk) {
    const chunk_access_hooks* hooks = Hooks();
    return hooks ? hooks->event_data_kind(chunk) : 0;
}

void SetChunkEventDataKind(TarvoRTChunk* chunk, WORD kind) {
    if (const chunk_access_hooks* hooks = Hooks()) hooks->set_event_data_kind(chunk, kind);
}

void SetChunkExtendedError(TarvoRTChunk* chunk, WORD error) {
    if (const chunk_access_hooks* hooks = Hooks()) hooks->set_extended_error(chunk, error);
}

STATUS AppendChunkRecords(TarvoRTChunk* chunk, chunk_process_state* context, WORD highest) {
    const chunk_access_hooks* hooks = Hooks();
    return hooks ? hooks->append_chunk_records(chunk, context, highest) : STATUS(STATUS_BAD_ARGUMENT);
}
