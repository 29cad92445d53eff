// The walk over the values of a MIME item, each a part: one(item, value,
// length) for the first value, then for each following one while the
// answer before it was 546 (first value) or goOn(answer) holds. 546 with
// *ranOut set once every value was seen, or when the item is not a MIME
// one (it holds no part); 546 (ERR_ITEM_NOT_FOUND) without it when there
// is no such item; 0x0100 (STATUS_INTERRUPTED) when a later value is not a
// part; else the failing call's status or the answer that ended the walk.
#ifndef MIME_MIME_PART_WALK_H
#define MIME_MIME_PART_WALK_H

#include <cstring>

#include "core/status.h"
#include "platform/database.h"
#include "platform/status.h"

template <typename OneItem, typename GoOn>
inline STATUS WalkPartItems(NOTEHANDLE note, const char* itemName, OneItem one, GoOn goOn, bool* ranOut) {
    *ranOut = false;
    const size_t nameLength = itemName ? std::strlen(itemName) : 0;
    if (nameLength == 0 || nameLength > 0xFFFF) return STATUS_BAD_ARGUMENT;
    const WORD length = static_cast<WORD>(nameLength);
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD valueLength = 0;
    STATUS status = NSFItemInfo(note, itemName, length, &item, &type, &value, &valueLength);
    if (status == ERR_ITEM_NOT_FOUND) return ERR_ITEM_NOT_FOUND;
    if (status != NOERROR) return status;
    // Not a MIME item: it holds no part, as one whose parts all passed.
    if (type != TYPE_MIME_PART) {
        *ranOut = true;
        return STATUS_NOT_FOUND;
    }
    STATUS result = one(item, value, valueLength);
    if (result != STATUS_NOT_FOUND) return result;
    for (;;) {
        const BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, itemName, length, &item, &type, &value, &valueLength);
        if (status == ERR_ITEM_NOT_FOUND) {
            *ranOut = true;
            return STATUS_NOT_FOUND;
        }
        if (status != NOERROR) return status;
        // Every value of a MIME item is a part.
        if (type != TYPE_MIME_PART) return STATUS_INTERRUPTED;
        result = one(item, value, valueLength);
        if (!goOn(result)) return result;
    }
}

#endif
