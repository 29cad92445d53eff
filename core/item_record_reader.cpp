// Records of an item read one at a time, refused as a load refuses them.
#include "core/item_record_reader.h"

#include <cstring>
#include <new>

#include "core/body_context.h"
#include "core/record_codec.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"

// Gives back the lock when a reader is dropped before its last record; after the end or a fault,
// Next has already released it.
item_record_reader::~item_record_reader() { Release(at_); }

// A non-null bytes pointer stands for one held lock. Clearing it makes a second call do nothing,
// so error paths can release freely.
void item_record_reader::Release(cursor& at) {
    if (at.bytes) OSUnlockBlock(at.value);
    at.bytes = nullptr;
}

STATUS item_record_reader::Open(NOTEHANDLE note, const char* name) {
    // The unlock must come before the cursor is cleared, since the clearing forgets which block is
    // locked.
    Release(at_);
    at_ = cursor{};
    open_ = false;
    number_ = 0;
    text_item_ = false;
    // The platform calls take the name's length as a WORD; a longer name would be cut by the casts
    // below.
    if (!name || !name[0] || std::strlen(name) > 0xFFFF) return STATUS_BAD_ARGUMENT;
    try {
        name_ = name;
    } catch (const std::bad_alloc&) {
        return STATUS_OUT_OF_MEMORY;
    }
    note_ = note;
    WORD type = 0;
    STATUS status = NSFItemInfo(note, name, static_cast<WORD>(name_.size()), &at_.item, &type, &at_.value,
                                &at_.length);
    // open_ is still false here, so for an absent item Next answers STATUS_NOT_FOUND at once.
    if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
    if (status != NOERROR) return status;
    if (type != TYPE_COMPOSITE) {
        text_item_ = true;
        return NOERROR;
    }
    at_.bytes = static_cast<const BYTE*>(OSLockBlock(at_.value));
    if (!at_.bytes) return ERR_BAD_HANDLE;
    // Each value starts with its type word; the records begin behind it.
    at_.offset = ODSLength(_WORD);
    open_ = true;
    return NOERROR;
}

// Moves the cursor to the start of the item's next value.
STATUS item_record_reader::NextValue(cursor& at) const {
    Release(at);
    // at.item is also the output of the call below, so the item to continue from is copied first.
    const BLOCKID previous = at.item;
    WORD type = 0;
    STATUS status = NSFItemInfoNext(note_, previous, name_.c_str(), static_cast<WORD>(name_.size()), &at.item,
                                    &type, &at.value, &at.length);
    if (status == ERR_ITEM_NOT_FOUND) return STATUS_NOT_FOUND;
    if (status != NOERROR) return status;
    // A value of another type among rich text values cannot be kept.
    if (type != TYPE_COMPOSITE) return ERR_BAD_ITEM_TYPE;
    at.bytes = static_cast<const BYTE*>(OSLockBlock(at.value));
    if (!at.bytes) return ERR_BAD_HANDLE;
    at.offset = ODSLength(_WORD);
    return NOERROR;
}

// Loops until a record is found, the values run out or a fault occurs. A cursor without a locked
// value counts as the end.
STATUS item_record_reader::Step(cursor& at, const BYTE** record, WORD* type, DWORD* length, bool* partial) const {
    for (;;) {
        if (!at.bytes) return STATUS_NOT_FOUND;
        // The first test keeps the unsigned subtraction from wrapping. Fewer than 2 bytes left
        // cannot start a record, so the walk goes on to the next value.
        if (at.length >= at.offset && at.length - at.offset >= 2) {
            const BYTE* here = at.bytes + at.offset;
            const DWORD left = at.length - at.offset;
            STATUS status = GetBodyRecordChecked(here, left, length, type);
            if (status == NOERROR) {
                // Records start at even distances: one of 7 bytes moves the offset by 8. If those
                // 7 bytes are the last of the value, the step is trimmed to 7 and the offset lands
                // on the value's end.
                DWORD advance = *length + (*length & 1);
                if (advance > left) advance = left;
                at.offset += advance;
                *record = here;
                return NOERROR;
            }
            if (status != STATUS_NOT_FOUND) return status;
            // The value's records end at the mark; anything but padding
            // after it would be lost.
            if (!OnlyPaddingFollows(here, left)) *partial = true;
        }
        STATUS status = NextValue(at);
        if (status != NOERROR) return status;
    }
}

// Puts the native form into the caller's buffer, made on first use and then reused, so a view
// lasts only until the next record goes into the same buffer.
STATUS item_record_reader::Native(const BYTE* record, WORD type, DWORD length, std::unique_ptr<BYTE[]>& into,
                                  record_view* out) {
    if (!into) into.reset(new (std::nothrow) BYTE[codec::kCodecBufferSize]);
    if (!into) return STATUS_OUT_OF_MEMORY;
    DWORD nativeLength = length;
    if (conversion_.Identity(record, type, length, true)) {
        std::memcpy(into.get(), record, length);
    } else {
        STATUS status = codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(record), type, &nativeLength,
                                                        reinterpret_cast<char*>(into.get()), codec::kCodecBufferSize);
        if (status != NOERROR) return status;
    }
    *out = record_view{into.get(), type, nativeLength};
    return NOERROR;
}

STATUS item_record_reader::Next(record_view* out) {
    if (!open_) return STATUS_NOT_FOUND;
    const BYTE* record = nullptr;
    WORD type = 0;
    DWORD length = 0;
    bool partial = false;
    STATUS status = Step(at_, &record, &type, &length, &partial);
    // Data after an end mark fails the read once it is met, as a load of
    // the item would fail.
    if (partial && (status == NOERROR || status == STATUS_NOT_FOUND)) status = STATUS_PARTIAL_ITEM;
    if (status == NOERROR) status = Native(record, type, length, current_, out);
    // Tested before counting: the record numbered BODY_MAX_RECORDS is still given, the one after
    // it fails.
    if (status == NOERROR && number_ >= BODY_MAX_RECORDS) status = ERR_ITEM_TOO_BIG;
    if (status != NOERROR) {
        // Nothing is read after the end or a fault.
        Release(at_);
        open_ = false;
        return status;
    }
    ++number_;
    return NOERROR;
}

// Walks a copy of the cursor, so neither the place of Next nor number() moves.
STATUS item_record_reader::FindAhead(WORD wanted, const WORD* stops, size_t stopCount, record_view* out) {
    if (!open_) return STATUS_NOT_FOUND;
    cursor at = at_;
    at.bytes = nullptr;  // the ahead cursor locks values of its own
    if (at_.bytes) {
        at.bytes = static_cast<const BYTE*>(OSLockBlock(at.value));
        if (!at.bytes) return STATUS_NOT_FOUND;
    }
    const BYTE* record = nullptr;
    WORD type = 0;
    DWORD length = 0;
    bool partial = false;
    STATUS found = STATUS_NOT_FOUND;
    // Nothing past data after an end mark: the read stops there.
    while (Step(at, &record, &type, &length, &partial) == NOERROR && !partial) {
        // The wanted signature is tested before the stops, so one that is in both counts as found.
        // Using ahead_ leaves the record that Next gave intact.
        if (type == wanted) {
            found = Native(record, type, length, ahead_, out);
            break;
        }
        bool stop = false;
        for (size_t i = 0; i < stopCount; ++i) stop = stop || type == stops[i];
        if (stop) break;
    }
    Release(at);
    // Faults met ahead, a failed conversion included, become STATUS_NOT_FOUND; Next reports them
    // itself if the caller reads that far.
    return found == NOERROR ? NOERROR : static_cast<STATUS>(STATUS_NOT_FOUND);
}
