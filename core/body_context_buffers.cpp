// Output buffers of a rewrite, and release of a context's records and
// buffers.
#include <new>

#include "core/body_context.h"
#include "core/body_context_internal.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/status.h"
#include "platform/memory.h"

namespace {

// The end of the range counts as inside, because a write pointer stands one past the last byte
// when the buffer is full. A null pointer, or an item without a buffer, never matches.
bool PointsInto(const BYTE* pointer, const body_item* value) {
    return pointer && value->buffer_start && pointer >= value->buffer_start &&
           pointer <= value->buffer_start + value->size;
}

// Frees one body item and its buffer; the context's buffer pointers that
// pointed into it are cleared.
void ReleaseBodyItem(LSXLsiSession* session, body_context* context, body_item* value) {
    // Both checks come before the frees, while the item's range can still be read. A buffer_start
    // left pointing here would be freed a second time by CleanupBodyContext.
    if (PointsInto(context->current_buffer, value)) context->current_buffer = nullptr;
    if (PointsInto(context->buffer_start, value)) context->buffer_start = nullptr;
    if (value->buffer_start) POOL_FREE(session, value->buffer_start);
    POOL_FREE(session, value);
}

}  // namespace

extern "C" {

// The new context has no buffer until OpenOutputBuffer adds one. The caller owns it and ends it
// with DeleteBodyContext; null means memory ran out.
body_context* NewOutputBodyContext(NOTEHANDLE note, const char* itemName) {
    body_context* context = new (std::nothrow) body_context();
    if (!context) {
        DOVRA_OUT_OF_MEMORY();
        return nullptr;
    }
    context->note_handle = note;
    context->item_name = itemName;
    context->output_flag = 1;
    return context;
}

// Adds one more fixed-size buffer at the end of the context's chain and makes it the current one.
// Both allocations are made before the context is touched, so a failure leaves the chain as it
// was.
STATUS OpenOutputBuffer(LSXLsiSession* session, body_context* context) {
    if (!session || !context) return STATUS_BAD_ARGUMENT;
    BYTE* buffer = static_cast<BYTE*>(POOL_ALLOC(session, BODY_OUTPUT_CAPACITY, 0));
    body_item* value = buffer ? static_cast<body_item*>(POOL_ALLOC(session, sizeof(body_item), 1)) : nullptr;
    if (!value) {
        if (buffer) POOL_FREE(session, buffer);
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }
    body_item* previous = context->last_body_item;
    value->buffer = buffer;
    value->buffer_start = buffer;
    value->size = BODY_OUTPUT_CAPACITY;
    if (previous) {
        // Numbering continues from the previous item: if that one ended at record 40, this one
        // starts at 41. Its last_record is provisional until CloseOutputBuffer sets it, so the
        // previous buffer has to be closed first.
        value->sequence = static_cast<WORD>(previous->sequence + 1);
        value->first_record = static_cast<WORD>(previous->last_record + 1);
        value->last_record = value->first_record;
        previous->next = value;
    } else {
        value->sequence = 1;
        value->first_record = 1;
        value->last_record = 1;
        context->first_body_item = value;
    }
    context->last_body_item = value;
    context->current_buffer = buffer;
    context->buffer_start = buffer;
    context->value_length = BODY_OUTPUT_CAPACITY;
    return NOERROR;
}

// Trims the last item to what was written: a write pointer 120 bytes past the start gives size
// 120. A pointer outside the buffer leaves the size alone, and last_record changes only if the
// list has records.
void CloseOutputBuffer(body_context* context, const BYTE* writePointer) {
    if (!context || !context->last_body_item) return;
    body_item* value = context->last_body_item;
    if (PointsInto(writePointer, value)) value->size = static_cast<DWORD>(writePointer - value->buffer_start);
    if (context->last_record) value->last_record = context->last_record->count;
}

// Frees the records, then the chain of body items, but keeps the context itself for reuse.
STATUS ReleaseItemsRecords(LSXLsiSession* session, body_context* context) {
    if (!context) return NOERROR;
    FreeListRecords(context);

    body_item* last = context->last_body_item;
    bool lastReached = false;
    for (body_item* value = context->first_body_item; value;) {
        body_item* next = value->next;
        if (value == last) lastReached = true;
        ReleaseBodyItem(session, context, value);
        value = next;
    }
    // A last item that the chain from first_body_item does not lead to is freed here; lastReached
    // keeps it from being freed twice.
    if (last && !lastReached) ReleaseBodyItem(session, context, last);
    context->first_body_item = nullptr;
    context->last_body_item = nullptr;
    return NOERROR;
}

// Keeps the first items of the chain and frees the rest: with three items and first 1, the second
// and third go. With first 0 the chain ends up empty. The record list is not touched.
STATUS DiscardOutputBuffers(LSXLsiSession* session, body_context* context, WORD first) {
    if (!context) return NOERROR;
    body_item* kept = nullptr;
    body_item* value = context->first_body_item;
    for (WORD index = 0; value && index < first; ++index) {
        kept = value;
        value = value->next;
    }
    while (value) {
        body_item* next = value->next;
        ReleaseBodyItem(session, context, value);
        value = next;
    }
    if (kept) kept->next = nullptr; else context->first_body_item = nullptr;
    context->last_body_item = kept;
    return NOERROR;
}

STATUS CleanupBodyContext(LSXLsiSession* session, body_context* context) {
    if (!context) return NOERROR;
    // Must run first: it clears buffer_start when a body item owned that memory, so whatever is
    // still set afterwards belongs to the context alone.
    ReleaseItemsRecords(session, context);
    // A buffer that no body item held.
    if (context->buffer_start) POOL_FREE(session, context->buffer_start);
    context->buffer_start = nullptr;
    context->current_buffer = nullptr;
    return NOERROR;
}

void DeleteBodyContext(LSXLsiSession* session, body_context* context) {
    if (!context) return;
    CleanupBodyContext(session, context);
    delete context;
}

}  // extern "C"
