#include "generation/chunk_access.h"

#include "engine/append_chunk.h"
#include "engine/chunk.h"

BYTE* const* ChunkFieldBuffers(const TarvoRTChunk* chunk) {
    return chunk && chunk->internal ? chunk->internal->field_buffers : nullptr;
}

char* const* ChunkEventSlots(const TarvoRTChunk* chunk) { return chunk ? chunk->event_slots : nullptr; }

WORD ChunkEventDataKind(const TarvoRTChunk* chunk) { return chunk ? chunk->event_data_kind : 0; }

void SetChunkEventDataKind(TarvoRTChunk* chunk, WORD kind) {
    if (chunk) chunk->event_data_kind = kind;
}

STATUS AppendChunkRecords(TarvoRTChunk* chunk, chunk_process_state* context, WORD highest) {
    return AppendChunk(chunk, context, highest);
}
