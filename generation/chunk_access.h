// The parts of the chunk an action runs on that the generators use: its
// field buffers, its event slots and their kind, its extended error, and the
// copy of another rich text's records into the output. The chunk belongs to
// the engine, which fills these hooks when it makes a chunk
// (engine/chunk_access.cpp), so that generation calls up into it without
// depending on it and sees no more of it than this.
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

struct chunk_access_hooks {
    BYTE* const* (*field_buffers)(const TarvoRTChunk* chunk);
    char* const* (*event_slots)(const TarvoRTChunk* chunk);
    WORD (*event_data_kind)(const TarvoRTChunk* chunk);
    void (*set_event_data_kind)(TarvoRTChunk* chunk, WORD kind);
    void (*set_extended_error)(TarvoRTChunk* chunk, WORD error);
    STATUS (*append_chunk_records)(TarvoRTChunk* chunk, chunk_process_state* context, WORD highest);
};

// Sets the hooks (the same table each time). Until a chunk has been made
// there are none: the calls below then answer as for a null chunk.
void SetChunkAccessHooks(const chunk_access_hooks* hooks);

// The chunk's locked field buffers, CHUNK_FIELD_BUFFERS of them; null
// without a chunk or its private record.
BYTE* const* ChunkFieldBuffers(const TarvoRTChunk* chunk);
// Event slots 1 to CHUNK_EVENT_SLOTS (index 0 holds slot 1); null without a
// chunk.
char* const* ChunkEventSlots(const TarvoRTChunk* chunk);
// The kind of the event data the slots hold; 0 without a chunk.
WORD ChunkEventDataKind(const TarvoRTChunk* chunk);
void SetChunkEventDataKind(TarvoRTChunk* chunk, WORD kind);
// Sets the chunk's extended error (the 20000 range); nothing without a chunk.
void SetChunkExtendedError(TarvoRTChunk* chunk, WORD error);
// Copies the source of the context's action into its output at the current
// point, as the engine's AppendChunk does (engine/append_chunk.h); 1028
// when no chunk has been made.
STATUS AppendChunkRecords(TarvoRTChunk* chunk, chunk_process_state* context, WORD highest);

#endif
