// The walk state's small shared queries.
#include "generation/process_state.h"

#include "core/item.h"

void MarkModified(chunk_process_state* context) {
    TarvoRTItem* item = context->sink.item ? context->sink.item : context->chunk_item;
    // With neither item set, nothing is marked.
    if (item) item->Modified = 1;
}

WORD InnermostBegin(const chunk_process_state* context) {
    // Slots count from 1, so depth 50 still fits the 51-entry stack; depth 0 or 51 gives 0.
    return context->begin_depth > 0 && context->begin_depth <= ENGINE_BEGIN_DEPTH_MAX
               ? context->begin_stack[context->begin_depth]
               : 0;
}
