/*
 * Copies the values of one item name into memory blocks of their own and can append those blocks
 * to the note again after a failed rewrite. Take fills the list by a scan of the note, Unchanged
 * checks the note against it by a second scan, and Restore hands the blocks over in order,
 * counting them in put_back_. ReplaceItemValue shows the sequence: save, delete, append, and put
 * back on failure. Failed put-backs are counted per thread.
 */
#include "core/item_values.h"

#include <string.h>
#include <strings.h>

#include <cstring>

#include "core/messages.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {
const WORD kValueBlockType = 0x8000;
const size_t kItemNameMax = 256;
// A put-back's append that fails is tried this often before it gives up.
const int kAppendAttempts = 3;

thread_local unsigned long tPutBackFailures = 0;

WORD NameLength(const std::string& name) { return static_cast<WORD>(name.size()); }
}  // namespace

bool SavedItemValues::IsName(const char* name, WORD nameLength) const {
    // The scanned name is bounded by nameLength, not by a NUL. Case is ignored but the lengths
    // must agree: "BODY" matches a saved "Body", "BodyText" does not.
    return strnlen(name, nameLength) == name_.size() && strncasecmp(name, name_.c_str(), name_.size()) == 0;
}

// Scan callback of Take: items of other names are passed over, and an error status makes Take drop
// what was collected.
STATUS SavedItemValues::Collect(WORD /*spare*/, WORD itemFlags, char* name, WORD nameLength, void* value,
                                DWORD valueLength, void* parameter) {
    SavedItemValues* self = static_cast<SavedItemValues*>(parameter);
    if (!self->IsName(name, nameLength)) return NOERROR;
    DHANDLE handle = NULLHANDLE;
    // A value of 65,535 bytes still goes through OSMemAlloc; one byte more needs the call for
    // larger blocks.
    STATUS status = valueLength <= 0xFFFF ? OSMemAlloc(kValueBlockType, valueLength, &handle)
                                          : OSMemoryAllocate(kValueBlockType, valueLength, &handle);
    if (status != NOERROR) return status;
    void* copy = OSLockObject(handle);
    if (!copy) {
        OSMemFree(handle);
        return ERR_BAD_HANDLE;
    }
    if (valueLength) std::memcpy(copy, value, valueLength);
    OSUnlockObject(handle);
    self->values_.push_back(Value{handle, valueLength, itemFlags});
    return NOERROR;
}

STATUS SavedItemValues::Compare(WORD /*spare*/, WORD itemFlags, char* name, WORD nameLength, void* value,
                                DWORD valueLength, void* parameter) {
    SavedItemValues* self = static_cast<SavedItemValues*>(parameter);
    if (!self->IsName(name, nameLength)) return NOERROR;
    // The note holds more values of this name than were saved.
    if (self->compared_ >= self->values_.size()) return ERR_ITEM_NOT_FOUND;
    const Value& saved = self->values_[self->compared_];
    if (saved.flags != itemFlags || saved.length != valueLength) return ERR_ITEM_NOT_FOUND;
    const void* bytes = OSLockObject(saved.handle);
    if (!bytes) return ERR_BAD_HANDLE;
    const bool same = valueLength == 0 || std::memcmp(bytes, value, valueLength) == 0;
    OSUnlockObject(saved.handle);
    if (!same) return ERR_ITEM_NOT_FOUND;
    ++self->compared_;
    return NOERROR;
}

bool SavedItemValues::Unchanged() {
    // After a partial put-back some saved handles belong to the note, so there is no full set left
    // to compare.
    if (!note_ || put_back_ != 0) return false;
    compared_ = 0;
    // The count catches values missing at the end: with 3 saved and 2 in the note, each comparison
    // succeeds but compared_ stops at 2.
    return NSFItemScan(note_, Compare, this) == NOERROR && compared_ == values_.size();
}

STATUS SavedItemValues::Take(NOTEHANDLE note, const char* name) {
    Discard();
    // No item has a longer name, and its 16-bit length would wrap.
    if (!note || !name || !*name || std::strlen(name) > kItemNameMax) return ERR_BAD_PARAMETER;
    note_ = note;
    name_ = name;
    STATUS status = NSFItemScan(note, Collect, this);
    if (status != NOERROR) Discard();
    return status;
}

STATUS SavedItemValues::Restore() {
    if (!note_) return ERR_BAD_PARAMETER;
    STATUS status = NOERROR;
    // Once a value is back the item holds the saved values in front: only
    // the rest is appended after them.
    if (put_back_ == 0) {
        status = NSFItemDelete(note_, name_.c_str(), NameLength(name_));
        if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
    }
    // put_back_ is the index to resume at: if the second of 3 values fails, it stays 1, and a
    // later Restore skips the delete and starts with that value.
    while (status == NOERROR && put_back_ < values_.size()) {
        Value& value = values_[put_back_];
        // The note takes the handle; nothing is allocated on this path. A
        // failed append leaves the handle with us.
        BLOCKID block = {value.handle, 0};
        for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
            status = NSFItemAppendByBLOCKID(note_, value.flags, name_.c_str(), NameLength(name_), block,
                                            value.length, nullptr);
            if (status == NOERROR) break;
        }
        if (status != NOERROR) break;
        // The note owns the block now; clearing the handle keeps Discard from freeing it.
        value.handle = NULLHANDLE;
        ++put_back_;
    }
    if (status != NOERROR) {
        ++tPutBackFailures;
        ReportItemNotRestored(name_.c_str());
        return status;
    }
    Discard();
    return NOERROR;
}

void SavedItemValues::Discard() {
    for (Value& value : values_)
        if (value.handle) OSMemFree(value.handle);
    values_.clear();
    put_back_ = 0;
    note_ = NULLHANDLE;
    name_.clear();
}

unsigned long ItemPutBackFailures() { return tPutBackFailures; }

STATUS ReplaceItemValue(NOTEHANDLE note, const char* name, WORD dataType, const void* value, DWORD length) {
    SavedItemValues saved;
    STATUS status = saved.Take(note, name);
    if (status != NOERROR) return status;
    status = NSFItemDelete(note, name, static_cast<WORD>(std::strlen(name)));
    if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
    if (status == NOERROR)
        status = NSFItemAppend(note, 0, name, static_cast<WORD>(std::strlen(name)), dataType, value, length);
    // The result of Restore is ignored so that the caller gets the first failure; a failed
    // put-back shows in ItemPutBackFailures.
    if (status != NOERROR) saved.Restore();
    return status;
}
