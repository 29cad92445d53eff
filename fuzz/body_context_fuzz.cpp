// Arbitrary item values loaded into a record list, written back and loaded
// again (a list that holds only part of its item must not be written).
// Input: one option byte (bits 0-1: number of values - 1, bit 2 skip, bit 3
// text side data, bit 4 character references), then the value bytes, split
// evenly between the values (the last takes the odd bytes).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

// Numbers run 1..n across the list, and the body items stay within them.
size_t CheckList(body_context* context) {
    WORD count = 0;
    for (record_storage* node = context->records; node; node = node->next) {
        if (node->count != count + 1 || (node->next && node->next->prev != node)) abort();
        if (!node->data) abort();
        count = node->count;
    }
    if (context->records && context->last_record->count != count) abort();
    for (body_item* value = context->first_body_item; value; value = value->next)
        if (value->last_record > count || value->first_record > value->last_record) abort();
    return count;
}

// The list written back and loaded again holds the same records, byte for
// byte.
void CheckSameRecords(const body_context* a, const body_context* b) {
    const record_storage* x = a->records;
    const record_storage* y = b->records;
    for (; x && y; x = x->next, y = y->next)
        if (x->signature != y->signature || x->length != y->length || memcmp(x->data, y->data, x->length) != 0)
            abort();
    if (x || y) abort();
}

// A graphic inside its value: the offset the loader stored is the one
// computed from the list afterwards (0 for one past 16 bits), with or
// without the records the skip option leaves out.
void CheckImageOffsets(TarvoRTItem* item, body_context* context) {
    body_item* value = context->first_body_item;
    for (record_storage* node = context->records; node && value; node = node->next) {
        while (value && node->count > value->last_record) value = value->next;
        if (!value || node->signature != 0x99 || !node->side_data) continue;
        const record_position_info* at = static_cast<const record_position_info*>(node->side_data);
        DWORD expected = at->offset > 0xFFFF ? 0 : at->offset;
        if (at->sequence == value->sequence && expected != CalculateImageOffsetWord(item, value, node)) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    uint8_t options = data[0];
    ++data;
    --size;
    NSFItemDelete(w.note, "Body", 4);
    NSFItemDelete(w.note, "Copy", 4);
    size_t values = (options & 3) + 1;
    size_t part = size / values;
    for (size_t i = 0; i < values; ++i) {
        size_t length = i + 1 == values ? size - part * i : part;
        NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, data + part * i, static_cast<DWORD>(length));
    }
    body_context* first = StoreItemsAndRecords(w.item, options & 4, 0, nullptr, options & 8, options & 16, w.note,
                                               "Body");
    if (!first) abort();
    CheckList(first);
    CheckImageOffsets(w.item, first);
    first->item_name = "Copy";
    if (first->status != 0 || first->partial) {
        // Only part of the item is in the list: nothing is written.
        if (SaveBodyItems(first, w.item) == 0 || NSFItemIsPresent(w.note, "Copy", 4)) abort();
    } else {
        if (SaveBodyItems(first, w.item) == 0) {
            body_context* second = StoreItemsAndRecords(w.item, 0, 0, nullptr, 0, 0, w.note, "Copy");
            if (!second) abort();
            CheckList(second);
            // What was written back must load again.
            if (second->status != 0) abort();
            CheckSameRecords(first, second);
            DeleteBodyContext(w.session, second);
        }
    }
    DeleteBodyContext(w.session, first);
    return 0;
}
