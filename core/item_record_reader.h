// Reads the records of an item's rich text values one at a time, in native
// form, straight from the note's values: no record list and no copy of the
// item. A walk that goes once through another item (an append's source)
// saves the list's nodes so. The records come in the order a load stores
// them; a fault where a load stops (a damaged header, a record running past
// its value, a record that does not convert, data after a value's end mark,
// too many records, a value of another type) ends the read where it lies,
// with the load's status (STATUS_PARTIAL_ITEM for data after an end mark),
// so a caller must be able to drop what it did with the records before it.
#ifndef CORE_ITEM_RECORD_READER_H
#define CORE_ITEM_RECORD_READER_H

#include <cstddef>
#include <memory>
#include <string>

#include "core/body_record_codec.h"
#include "platform/types.h"

struct record_view {
    const BYTE* data;  // native record, header included
    WORD signature;
    DWORD length;
};

class item_record_reader {
public:
    item_record_reader() = default;
    ~item_record_reader();
    item_record_reader(const item_record_reader&) = delete;
    item_record_reader& operator=(const item_record_reader&) = delete;

    // Finds the item: 0 (also for an absent item, which has no records), or
    // why it cannot be read. An item whose first value is not rich text
    // gives 0 with text_item() set and no records: a load reads such an
    // item as one text record.
    STATUS Open(NOTEHANDLE note, const char* name);
    bool text_item() const { return text_item_; }

    // The next record: 0; STATUS_NOT_FOUND after the last; or the status
    // a load would stop with. The bytes stay until the next call.
    STATUS Next(record_view* out);
    // Number from 1 of the record Next gave last.
    WORD number() const { return number_; }
    // The first record of signature wanted after the one Next gave last,
    // unless a record of one of the stop signatures comes first: 0 with the
    // record (kept until the next FindAhead), or STATUS_NOT_FOUND.
    STATUS FindAhead(WORD wanted, const WORD* stops, size_t stopCount, record_view* out);

private:
    // A place in the item: a value (locked while read) and an offset in it.
    struct cursor {
        BLOCKID item;
        BLOCKID value;
        DWORD length;  // of the value, its type word included
        DWORD offset;
        const BYTE* bytes;  // the locked value, or null
    };
    // The next canonical record at the cursor, moving past it and into the
    // following values as needed: 0, STATUS_NOT_FOUND after the last, or
    // a fault. Sets *partial for data after a value's end mark.
    STATUS Step(cursor& at, const BYTE** record, WORD* type, DWORD* length, bool* partial) const;
    STATUS NextValue(cursor& at) const;
    static void Release(cursor& at);
    STATUS Native(const BYTE* record, WORD type, DWORD length, std::unique_ptr<BYTE[]>& into, record_view* out);

    NOTEHANDLE note_ = NULLHANDLE;
    std::string name_;
    cursor at_{};
    bool open_ = false;
    std::unique_ptr<BYTE[]> current_, ahead_;  // codec::kCodecBufferSize bytes each, made when first needed
    WORD number_ = 0;
    bool text_item_ = false;
    record_conversion conversion_;
};

#endif
