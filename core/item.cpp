#include "core/item.h"

#include <new>

#include "core/messages.h"
#include "core/session.h"
#include "engine/chunk.h"

TarvoRTItem::TarvoRTItem(LSXLsiSession* owner)
    : session(owner), next(nullptr), default_chunk(nullptr), internal(new (std::nothrow) _internal_RTITEM()) {
    if (!internal) DOVRA_OUT_OF_MEMORY();
    if (session) session->AddToRTITEMList(this);
}

TarvoRTItem::~TarvoRTItem() {
    // The default chunk clears default_chunk itself when deleted.
    delete default_chunk;
    if (session) {
        TarvoRTChunk** link = &session->rtchunk_list;
        while (*link) {
            if ((*link)->item == this)
                delete *link;  // unlinks itself, so *link is now its successor
            else
                link = &(*link)->next;
        }
    }
    delete internal;
    internal = nullptr;
    if (session) session->RemoveFromRTITEMList(this);
}
