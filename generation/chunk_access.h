// The parts of the chunk an action runs on that the generators use: its
// field buffers, its event slots and their kind, and the copy of another
// rich text's records into the output. The chunk belongs to the engine,
// which defines these (engine/chunk_access.cpp), so that generation sees no
// more of it than this.
#ifndef GENERATION_CHUNK_ACCESS_H
#define GENERATION_CHUNK_ACCESS_H

#include "platform/types.h"

class TarvoRTChunk;
struct chunk_process_state;

// Working buffers of the field action: each a zeroed, locked block of
// platform memory.
constexpr int CHUNK_FIELD_BUFFERS = 5;
constexpr DWORD CHUNK_FIELD_BUFFER_SIZE = 65406;
constexpr WORD CHUNK_FIELD_BUFFER_TYPE = 0x8000;
// Number of event slots of a chunk.
constexpr int CHUNK_EVENT_SLOTS = 6;

// The chunk's locked field buffers, CHUNK_FIELD_BUFFERS of them; null
// without a chunk or its private record.
BYTE* const* ChunkFieldBuffers(const TarvoRTChunk* chunk);
// Event slots 1 to CHUNK_EVENT_SLOTS (index 0 holds slot 1); null without a
// chunk.
char* const* ChunkEventSlots(const TarvoRTChunk* chunk);
// The kind of the event data the slots hold; 0 without a chunk.
WORD ChunkEventDataKind(const TarvoRTChunk* chunk);
void SetChunkEventDataKind(TarvoRTChunk* chunk, WORD kind);
// Copies the source of the context's action into its output at the current
// point, as the engine's AppendChunk does (engine/append_chunk.h).
STATUS AppendChunkRecords(TarvoRTChunk* chunk, chunk_process_state* context, WORD highest);

#endif
