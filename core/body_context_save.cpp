// Writing a record list back as composite item values. The values are made
// in memory first, so a record that cannot be written fails before the note
// is touched.
#include <new>
#include <string.h>

#include "core/body_context.h"
#include "core/body_record_codec.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

// The value being filled, and the values made so far.
struct value_builder {
    BYTE* buffer;  // BODY_SAVE_BUFFER_SIZE bytes
    DWORD fill;
    body_value* first;
    body_value* last;
    record_conversion conversion;
};

STATUS Close(value_builder& out) {
    if (out.fill == 0) return NOERROR;
    body_value* value = new (std::nothrow) body_value();
    BYTE* data = value ? new (std::nothrow) BYTE[out.fill] : nullptr;
    if (!data) {
        delete value;
        return STATUS_OUT_OF_MEMORY;
    }
    memcpy(data, out.buffer, out.fill);
    value->data = data;
    value->length = out.fill;
    if (out.last)
        out.last->next = value;
    else
        out.first = value;
    out.last = value;
    out.fill = 0;
    return NOERROR;
}

// Each record is converted straight into the value being filled; one that
// would pass the value limit is moved to the start of the next value.
STATUS BuildValues(const body_context* context, value_builder& out) {
    for (const record_storage* node = context->records; node; node = node->next) {
        if (!node->data) return STATUS_BAD_ARGUMENT;
        DWORD length = node->length;
        STATUS status = out.conversion.ToCanonical(node->data, node->signature, &length, out.buffer + out.fill,
                                                   BODY_SAVE_BUFFER_SIZE - out.fill);
        DWORD padded = length + (length & 1);
        bool fits = status == NOERROR && padded <= BODY_SAVE_BUFFER_SIZE - out.fill;
        if (out.fill > 0 && (!fits || out.fill + padded > BODY_VALUE_LIMIT)) {
            DWORD at = out.fill;
            STATUS closed = Close(out);
            if (closed != NOERROR) return closed;
            if (fits) {
                memmove(out.buffer, out.buffer + at, length);
            } else {
                // It did not fit behind the others: convert it again alone.
                length = node->length;
                status = out.conversion.ToCanonical(node->data, node->signature, &length, out.buffer,
                                                    BODY_SAVE_BUFFER_SIZE);
                padded = length + (length & 1);
            }
        }
        if (status != NOERROR) return status;
        if (padded > BODY_SAVE_BUFFER_SIZE - out.fill) return ERR_CD_TOO_LONG;
        if (length & 1) out.buffer[out.fill + length] = 0;
        out.fill += padded;
    }
    return Close(out);
}

}  // namespace

extern "C" {

STATUS BuildBodyValues(const body_context* context, body_value** values) {
    if (!values) return STATUS_BAD_ARGUMENT;
    *values = nullptr;
    if (!context) return STATUS_BAD_ARGUMENT;
    // A partly loaded list would write a shortened item.
    if (context->partial) return STATUS_PARTIAL_ITEM;
    if (context->status != NOERROR) return context->status;
    value_builder* builder = new (std::nothrow) value_builder();
    BYTE* buffer = builder ? new (std::nothrow) BYTE[BODY_SAVE_BUFFER_SIZE] : nullptr;
    if (!buffer) {
        delete builder;
        return STATUS_OUT_OF_MEMORY;
    }
    value_builder& out = *builder;
    out.buffer = buffer;
    STATUS status = BuildValues(context, out);
    delete[] out.buffer;
    body_value* first = out.first;
    delete builder;
    if (status != NOERROR) {
        FreeBodyValues(first);
        return status;
    }
    *values = first;
    return NOERROR;
}

STATUS AppendBodyValues(NOTEHANDLE note, const char* itemName, const body_value* values, DWORD* appended) {
    if (appended) *appended = 0;
    // Names longer than the platform's 16-bit name length would wrap.
    if (note == NULLHANDLE || !itemName || !itemName[0] || strlen(itemName) > 0xFFFF) return STATUS_BAD_ARGUMENT;
    WORD nameLength = static_cast<WORD>(strlen(itemName));
    for (const body_value* value = values; value; value = value->next) {
        STATUS status = NSFItemAppend(note, 0, itemName, nameLength, TYPE_COMPOSITE, value->data, value->length);
        if (status != NOERROR) return status;
        if (appended) ++*appended;
    }
    return NOERROR;
}

void FreeBodyValues(body_value* values) {
    while (values) {
        body_value* next = values->next;
        delete[] values->data;
        delete values;
        values = next;
    }
}

STATUS SaveBodyItemsCounted(body_context* context, TarvoRTItem* /*item*/, DWORD* valuesAppended) {
    if (valuesAppended) *valuesAppended = 0;
    if (!context || context->note_handle == NULLHANDLE || !context->item_name || !context->item_name[0])
        return STATUS_BAD_ARGUMENT;
    body_value* values = nullptr;
    STATUS status = BuildBodyValues(context, &values);
    if (status == NOERROR) status = AppendBodyValues(context->note_handle, context->item_name, values, valuesAppended);
    FreeBodyValues(values);
    return status;
}

STATUS SaveBodyItems(body_context* context, TarvoRTItem* item) { return SaveBodyItemsCounted(context, item, nullptr); }

}  // extern "C"
