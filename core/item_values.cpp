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

WORD NameLength(const std::string& name) { return static_cast<WORD>(name.size()); }
}  // namespace

STATUS SavedItemValues::Collect(WORD /*spare*/, WORD itemFlags, char* name, WORD nameLength, void* value,
                                DWORD valueLength, void* parameter) {
    SavedItemValues* self = static_cast<SavedItemValues*>(parameter);
    if (strnlen(name, nameLength) != self->name_.size() ||
        strncasecmp(name, self->name_.c_str(), self->name_.size()) != 0)
        return NOERROR;
    DHANDLE handle = NULLHANDLE;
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
    STATUS status = NSFItemDelete(note_, name_.c_str(), NameLength(name_));
    if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
    for (Value& value : values_) {
        // The note takes the handle; nothing is allocated on this path.
        BLOCKID block = {value.handle, 0};
        STATUS appended = NSFItemAppendByBLOCKID(note_, value.flags, name_.c_str(), NameLength(name_), block,
                                                 value.length, nullptr);
        if (appended == NOERROR)
            value.handle = NULLHANDLE;
        else if (status == NOERROR)
            status = appended;
    }
    if (status != NOERROR) ReportItemNotRestored(name_.c_str());
    Discard();
    return status;
}

void SavedItemValues::Discard() {
    for (Value& value : values_)
        if (value.handle) OSMemFree(value.handle);
    values_.clear();
    note_ = NULLHANDLE;
    name_.clear();
}

STATUS ReplaceItemValue(NOTEHANDLE note, const char* name, WORD dataType, const void* value, DWORD length) {
    SavedItemValues saved;
    STATUS status = saved.Take(note, name);
    if (status != NOERROR) return status;
    status = NSFItemDelete(note, name, static_cast<WORD>(std::strlen(name)));
    if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
    if (status == NOERROR)
        status = NSFItemAppend(note, 0, name, static_cast<WORD>(std::strlen(name)), dataType, value, length);
    if (status != NOERROR) saved.Restore();
    return status;
}
