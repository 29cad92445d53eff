// Arbitrary bytes as the Body of a note on which the chunk's table methods
// run. Input: an operation byte, an argument byte, a length byte n, n bytes
// of property text, then the Body value (composite records). The bit 0x80
// of the operation byte defines the chunk on the table's first row instead
// of the table.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

const char* const kKinds[] = {"TEXT", "SECTION", "OLEFileName", "BUTTON", "TabLabel"};

void Run(TarvoRTChunk* chunk, uint8_t operation, uint8_t argument, std::string& properties) {
    char* text = &properties[0];
    char* columns[4] = {text, nullptr, text, nullptr};
    switch (operation % 9) {
    case 0:
        chunk->SortByRow(argument % 8, argument & 0x08, argument & 0x10, argument & 0x20, text);
        break;
    case 1:
        chunk->AppendRow(argument & 1, static_cast<WORD>(argument >> 1), (argument & 1) ? nullptr : columns);
        break;
    case 2:
        chunk->ChangeTable(text, static_cast<WORD>(properties.size()));
        break;
    case 3: {
        char side[2] = {"LRTBX"[argument % 5], 0};
        chunk->GetCellBorder(side);
        break;
    }
    case 4:
        chunk->GetTableProperties(text);
        break;
    case 5:
        chunk->AppendTable(static_cast<WORD>(argument % 5 + 1), static_cast<WORD>(argument % 4 + 1), argument & 1, text,
                           columns);
        break;
    case 6:
        chunk->AlterRichText(2, 0, 0, 0, 0, nullptr, const_cast<char*>(kKinds[argument % 5]), nullptr, nullptr);
        break;
    case 7:
        chunk->AlterRichText(11, argument % 4, argument & 0x04, argument >> 4, 0, nullptr,
                             const_cast<char*>(kKinds[argument % 5]), nullptr, nullptr);
        chunk->AlterRichText(argument & 0x08 ? 2397 : 2396, 0, 0, 0, 0, nullptr, text, const_cast<char*>("Row *"),
                             chunk);
        break;
    default:
        chunk->AlterRichText(2355, 1, 2, 1, 0, nullptr, nullptr, nullptr, nullptr);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    FuzzNote& w = TheFuzzNote();
    const uint8_t operation = data[0];
    const uint8_t argument = data[1];
    size_t textLength = data[2];
    if (textLength > size - 3) textLength = size - 3;
    std::string properties(reinterpret_cast<const char*>(data + 3), textLength);
    properties = properties.c_str();  // up to its first NUL
    properties.reserve(properties.size() + 1);
    const uint8_t* value = data + 3 + textLength;
    const size_t valueLength = size - 3 - textLength;

    NSFItemDelete(w.note, "Body", 4);
    NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, value, static_cast<DWORD>(valueLength));
    if (w.item->ConnectBackend(w.note, "Body", 0) != 0) return 0;
    TarvoRTChunk* chunk = w.item->DefineChunk(const_cast<char*>(operation & 0x80 ? "Table 1; Row 1" : "Table 1"));
    if (!chunk) return 0;
    Run(chunk, operation & 0x7F, argument, properties);
    delete chunk;
    return 0;
}
