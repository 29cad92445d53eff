#include "engine/chunk.h"

#include <cstdlib>
#include <new>

#include "core/item.h"
#include "core/messages.h"
#include "core/session.h"
#include "engine/definition.h"

TarvoRTChunk::TarvoRTChunk(LSXLsiSession* owner, TarvoRTItem* ofItem)
    : session(owner),
      item(ofItem),
      next(nullptr),
      definition(nullptr),
      unzoomed_definition(nullptr),
      target_type(0),
      event_slots{},
      internal(new (std::nothrow) _internal_RTCHUNK()) {
    if (internal)
        internal->tag = RTCHUNK_TAG;
    else
        DOVRA_OUT_OF_MEMORY();
    if (session) session->AddToRTCHUNKList(this);
}

TarvoRTChunk::~TarvoRTChunk() {
    // Never leave the item pointing at a deleted default chunk.
    if (item && item->default_chunk == this) item->default_chunk = nullptr;
    // A default chunk that its item detached still has the item's pointer.
    if (session)
        for (TarvoRTItem* other = session->rtitem_list; other; other = other->next)
            if (other->default_chunk == this) other->default_chunk = nullptr;
    if (internal) {
        FreeDefinitionSteps(internal->steps);
        internal->steps = nullptr;
    }
    std::free(definition);
    std::free(unzoomed_definition);
    for (char*& slot : event_slots) {
        std::free(slot);
        slot = nullptr;
    }
    delete internal;
    internal = nullptr;
    if (session) session->RemoveFromRTCHUNKList(this);
}
