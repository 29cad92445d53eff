// A located region of a rich text item. A chunk registers itself in its
// session's chunk list for its whole life.
#ifndef ENGINE_CHUNK_H
#define ENGINE_CHUNK_H

#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;

// Tag word of a live chunk's private record.
constexpr WORD RTCHUNK_TAG = 2633;

// The chunk's private state.
struct _internal_RTCHUNK {
    WORD tag;
};

class DOVRA_EXPORT TarvoRTChunk {
public:
    LSXLsiSession* session;
    TarvoRTItem* item;
    TarvoRTChunk* next;  // link of the session's chunk list
    _internal_RTCHUNK* internal;

    TarvoRTChunk(LSXLsiSession* session, TarvoRTItem* item);
    ~TarvoRTChunk();
    TarvoRTChunk(const TarvoRTChunk&) = delete;
    TarvoRTChunk& operator=(const TarvoRTChunk&) = delete;
};

#endif
