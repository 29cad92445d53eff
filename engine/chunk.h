// A located region of a rich text item. A chunk registers itself in its
// session's chunk list for its whole life.
#ifndef ENGINE_CHUNK_H
#define ENGINE_CHUNK_H

#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;
struct chunkdef_info;

// Tag word of a live chunk's private record.
constexpr WORD RTCHUNK_TAG = 2633;

// The chunk's private state.
struct _internal_RTCHUNK {
    WORD tag;
    chunkdef_info* steps;     // the parsed definition; owned
    DWORD simple_definition;  // every step plain: CONTAINS, one occurrence
};

// Number of event slots of a chunk.
constexpr int CHUNK_EVENT_SLOTS = 6;

class DOVRA_EXPORT TarvoRTChunk {
public:
    LSXLsiSession* session;
    TarvoRTItem* item;
    TarvoRTChunk* next;  // link of the session's chunk list
    char* definition;            // owned (malloc'd) text of the definition
    char* unzoomed_definition;   // owned; null when not zoomed
    WORD target_type;            // of the innermost step
    char* event_slots[CHUNK_EVENT_SLOTS];  // owned copies, slots 1 to 6
    _internal_RTCHUNK* internal;

    TarvoRTChunk(LSXLsiSession* session, TarvoRTItem* item);
    ~TarvoRTChunk();
    TarvoRTChunk(const TarvoRTChunk&) = delete;
    TarvoRTChunk& operator=(const TarvoRTChunk&) = delete;

    // Writes the definition text of a step chain into text (4,096 bytes).
    void CalculateDefinition(const chunkdef_info* steps, char* text);
};

#endif
