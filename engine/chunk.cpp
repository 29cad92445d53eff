#include "engine/chunk.h"

#include <new>

#include "core/item.h"
#include "core/messages.h"
#include "core/session.h"

TarvoRTChunk::TarvoRTChunk(LSXLsiSession* owner, TarvoRTItem* ofItem)
    : session(owner), item(ofItem), next(nullptr), internal(new (std::nothrow) _internal_RTCHUNK()) {
    if (internal)
        internal->tag = RTCHUNK_TAG;
    else
        DOVRA_OUT_OF_MEMORY();
    if (session) session->AddToRTCHUNKList(this);
}

TarvoRTChunk::~TarvoRTChunk() {
    // Never leave the item pointing at a deleted default chunk.
    if (item && item->default_chunk == this) item->default_chunk = nullptr;
    delete internal;
    internal = nullptr;
    if (session) session->RemoveFromRTCHUNKList(this);
}
