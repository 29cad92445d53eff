// A rich text item of one note, bound to a session. It registers itself in
// the session's item list for its whole life and takes its chunks with it
// when deleted.
#ifndef CORE_ITEM_H
#define CORE_ITEM_H

#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTChunk;

// The item's private state.
struct _internal_RTITEM {
    WORD item_mode;
};

class DOVRA_EXPORT TarvoRTItem {
public:
    LSXLsiSession* session;
    TarvoRTItem* next;  // link of the session's item list
    TarvoRTChunk* default_chunk;
    _internal_RTITEM* internal;

    explicit TarvoRTItem(LSXLsiSession* session);
    ~TarvoRTItem();
    TarvoRTItem(const TarvoRTItem&) = delete;
    TarvoRTItem& operator=(const TarvoRTItem&) = delete;
};

#endif
