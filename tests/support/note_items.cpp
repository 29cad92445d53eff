/*
 * Reads a note's items back in two ways: a scan that hands each item to a callback, and a lookup
 * by name that steps from one match to the next.
 */
#include "tests/support/note_items.h"

#include <cstring>

#include "platform/database.h"

std::vector<std::string> NoteItems(NOTEHANDLE note) {
    std::vector<std::string> items;
    NSFItemScan(
        note,
        [](WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD valueLength, void* parameter) -> STATUS {
            // Name and value are copied by their lengths, so NUL bytes inside a value stay in the
            // compared string.
            std::string item = std::to_string(flags) + " " + std::string(name, nameLength) + " ";
            item.append(static_cast<const char*>(value), valueLength);
            static_cast<std::vector<std::string>*>(parameter)->push_back(item);
            return NOERROR;
        },
        &items);
    return items;
}

size_t ItemCount(NOTEHANDLE note, const char* name) {
    size_t count = 0;
    BLOCKID item, value;
    DWORD length;
    WORD type;
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    STATUS status = NSFItemInfo(note, name, nameLength, &item, &type, &value, &length);
    // Any status but NOERROR ends the count, whatever its cause.
    while (status == NOERROR) {
        ++count;
        status = NSFItemInfoNext(note, item, name, nameLength, &item, &type, &value, &length);
    }
    return count;
}
