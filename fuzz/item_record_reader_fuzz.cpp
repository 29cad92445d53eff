// Any item values read record by record and loaded into a record list: the
// reader must give the list's records, in order and byte for byte, and stop
// where the load stops, with its status.
// Input: one option byte (bits 0-1: number of values - 1; bit 2: the last
// of several values is text; bit 3: the first value is text; bits 4-7: how
// far ahead to look), then a length word for each value but the last (cut
// to the bytes left), then the value bytes; the last value takes the rest.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/body_context.h"
#include "core/item_record_reader.h"
#include "core/status.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

bool Same(const record_view& view, const record_storage* node) {
    return node && view.signature == node->signature && view.length == node->length &&
           memcmp(view.data, node->data, view.length) == 0;
}

// Where FindAhead must land in a list that holds the whole item: the index
// of the first record of wanted after index from, or -1 past a stop.
long Expected(const std::vector<const record_storage*>& list, size_t from, WORD wanted, WORD stop) {
    for (size_t i = from + 1; i < list.size(); ++i) {
        if (list[i]->signature == wanted) return static_cast<long>(i);
        if (list[i]->signature == stop) return -1;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    const uint8_t options = data[0];
    ++data;
    --size;
    NSFItemDelete(w.note, "Body", 4);
    const size_t values = (options & 3) + 1;
    std::vector<size_t> lengths;
    for (size_t i = 0; i + 1 < values; ++i) {
        size_t length = 0;
        if (size >= 2) {
            length = data[0] | (data[1] << 8);
            data += 2;
            size -= 2;
        }
        lengths.push_back(length);
    }
    for (size_t i = 0; i < values; ++i) {
        const size_t length = i < lengths.size() ? lengths[i] : 0;
        const size_t take = i + 1 == values || length > size ? size : length;
        const bool text = (i == 0 && (options & 8)) || (i + 1 == values && i > 0 && (options & 4));
        NSFItemAppend(w.note, 0, "Body", 4, text ? TYPE_TEXT : TYPE_COMPOSITE, data, static_cast<DWORD>(take));
        data += take;
        size -= take;
    }

    body_context* context = StoreItemsAndRecords(w.item, 0, 0, nullptr, 0, 0, w.note, "Body");
    if (!context) __builtin_trap();
    std::vector<const record_storage*> list;
    for (record_storage* node = GetNextCDRecord(context, nullptr); node; node = GetNextCDRecord(context, node))
        list.push_back(node);
    const bool clean = context->status == NOERROR && !context->partial;

    item_record_reader reader;
    if (reader.Open(w.note, "Body") != NOERROR) __builtin_trap();  // the load opened it
    record_view view{};
    if (reader.text_item()) {
        if (context->value_type == TYPE_COMPOSITE || reader.Next(&view) != STATUS_NOT_FOUND) __builtin_trap();
        DeleteBodyContext(w.session, context);
        return 0;
    }
    const WORD stop = list.empty() ? 0 : list[options % list.size()]->signature;
    size_t count = 0;
    STATUS status;
    while ((status = reader.Next(&view)) == NOERROR) {
        if (count >= list.size() || !Same(view, list[count])) __builtin_trap();
        ++count;
        if (static_cast<size_t>(reader.number()) != count) __builtin_trap();
        // Looking ahead finds what the whole list holds there, and moves
        // nothing (the comparison of the next records shows it). Only from
        // the first records: each look walks the rest of the item.
        if (count > 64) continue;
        const size_t ahead = count + (options >> 4);
        const WORD wanted = ahead < list.size() ? list[ahead]->signature : static_cast<WORD>(0xFF85);
        const WORD stops[] = {stop};
        record_view found{};
        const STATUS look = reader.FindAhead(wanted, stops, 1, &found);
        if (clean) {
            const long at = Expected(list, count - 1, wanted, stop);
            if (at < 0 ? look != STATUS_NOT_FOUND : look != NOERROR || !Same(found, list[at])) __builtin_trap();
        }
        if (!Same(view, list[count - 1])) __builtin_trap();
    }
    if (status == STATUS_NOT_FOUND) {
        // A clean end: the load read the whole item, no more.
        if (!clean || count != list.size()) __builtin_trap();
    } else if (status == STATUS_PARTIAL_ITEM) {
        if (!context->partial) __builtin_trap();
    } else {
        // The load stopped at the same record with the same status; a record
        // past its value or shorter than its header leaves the list as part
        // of the item.
        if (status != context->status || count != list.size()) __builtin_trap();
        if ((status == ERR_CD_TRUNCATED || status == ERR_CD_BAD_LENGTH) && !context->partial) __builtin_trap();
    }
    if (reader.Next(&view) != STATUS_NOT_FOUND) __builtin_trap();
    DeleteBodyContext(w.session, context);
    return 0;
}
