#include "tests/support/note_items.h"

#include "platform/database.h"

std::vector<std::string> NoteItems(NOTEHANDLE note) {
    std::vector<std::string> items;
    NSFItemScan(
        note,
        [](WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD valueLength, void* parameter) -> STATUS {
            std::string item = std::to_string(flags) + " " + std::string(name, nameLength) + " ";
            item.append(static_cast<const char*>(value), valueLength);
            static_cast<std::vector<std::string>*>(parameter)->push_back(item);
            return NOERROR;
        },
        &items);
    return items;
}
