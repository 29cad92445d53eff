/*
 * Gives the generators access to a chunk through one constant table of functions that read its
 * field buffers and event slots and set its event kind and error word. The accessors defined here
 * accept a null chunk: they read as null or 0 and store nothing.
 */
#include "engine/chunk_access.h"

#include "engine/append_chunk.h"
#include "engine/chunk.h"
#include "generation/chunk_access.h"

namespace {

BYTE* const* FieldBuffers(const TarvoRTChunk* chunk) {
    return chunk && chunk->internal ? chunk->internal->field_buffers : nullptr;
}

char* const* EventSlots(const TarvoRTChunk* chunk) { return chunk ? chunk->event_slots : nullptr; }

WORD EventDataKind(const TarvoRTChunk* chunk) { return chunk ? chunk->event_data_kind : 0; }

void SetEventDataKind(TarvoRTChunk* chunk, WORD kind) {
    if (chunk) chunk->event_data_kind = kind;
}

void SetExtendedError(TarvoRTChunk* chunk, WORD error) {
    if (chunk) chunk->extended_error = error;
}

// The entries are positional, so their order has to follow the members of chunk_access_hooks.
const chunk_access_hooks kChunkAccessHooks = {FieldBuffers,     EventSlots,       EventDataKind,
                                              SetEventDataKind, SetExtendedError, AppendChunk};

}  // namespace

void InstallChunkAccessHooks() { SetChunkAccessHooks(&kChunkAccessHooks); }
