// A note's rich text item read straight from the database: its type and
// its values joined. Header only: the programs that reach the library
// through the simulated router use it without the support library.
#ifndef TESTS_SUPPORT_BODY_VALUE_BYTES_H
#define TESTS_SUPPORT_BODY_VALUE_BYTES_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/database.h"
#include "platform/memory.h"

// The type of the item's first value; 0 when there is no such item.
inline WORD StoredItemType(NOTEHANDLE note, const char* name = "Body") {
    WORD type = 0;
    if (NSFItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, &type, nullptr, nullptr) != NOERROR)
        return 0;
    return type;
}

// Every value of the item, type words dropped, back to back; nothing when a
// value cannot be locked.
inline std::vector<uint8_t> StoredItemBytes(NOTEHANDLE note, const char* name = "Body") {
    std::vector<uint8_t> out;
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    BLOCKID item{}, value{};
    DWORD length = 0;
    for (STATUS s = NSFItemInfo(note, name, nameLength, &item, nullptr, &value, &length); s == NOERROR;
         s = NSFItemInfoNext(note, item, name, nameLength, &item, nullptr, &value, &length)) {
        const BYTE* v = static_cast<const BYTE*>(OSLockBlock(value));
        if (!v) return {};
        out.insert(out.end(), v + 2, v + length);
        OSUnlockBlock(value);
    }
    return out;
}

#endif
