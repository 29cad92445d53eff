// Record sequences inside a chunk through the text and font methods:
// ReplaceTextQuick over every value place (scope EVERYTHING) and ChangeFont
// with title bars and buttons. Input: records, each a signature word, a
// payload length word and that many bytes (a byte-header signature keeps at
// most 253 of them), written as an item value with their headers.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

std::vector<uint8_t> Value(const uint8_t* data, size_t size) {
    std::vector<uint8_t> value;
    size_t at = 0;
    while (at + 4 <= size) {
        const uint16_t signature = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
        size_t length = static_cast<size_t>(data[at + 2] | data[at + 3] << 8);
        at += 4;
        if (length > size - at) length = size - at;
        const bool word = (signature >> 8) == 0xFF;
        if (!word && length > 253) length = 253;
        if (word) {
            value.push_back(static_cast<uint8_t>(signature));
            value.push_back(0xFF);
            const size_t total = length + 4;
            value.push_back(static_cast<uint8_t>(total));
            value.push_back(static_cast<uint8_t>(total >> 8));
        } else {
            value.push_back(static_cast<uint8_t>(signature));
            value.push_back(static_cast<uint8_t>(length + 2));
        }
        value.insert(value.end(), data + at, data + at + length);
        if (value.size() & 1) value.push_back(0);
        at += length;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzNote& w = TheFuzzNote();
    const std::vector<uint8_t> value = Value(data, size);
    for (int pass = 0; pass < 2; ++pass) {
        NSFItemDelete(w.note, "Body", 4);
        NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size()));
        if (w.item->ConnectBackend(w.note, "Body", 0) != 0) return 0;
        TarvoRTChunk* chunk = w.item->DefineChunk("Everything");
        if (!chunk) return 0;
        chunk->TextWildcards = 1;
        if (pass == 0) {
            chunk->ReplaceTextQuick(const_cast<char*>("a*b"), 3, const_cast<char*>("xyz"), 3,
                                    const_cast<char*>("EVERYTHING"));
            chunk->HighlightText(const_cast<char*>("a"), 0);
            // Matches kept in length, in the host's font from the second
            // event slot.
            chunk->SetEventRetString(2, const_cast<char*>("Blue +Italic"), 12);
            chunk->AlterRichText(2399, 3, 1, 0x1F, 0, const_cast<char*>("xyz"), const_cast<char*>("a"), nullptr,
                                 nullptr);
            chunk->CleanupEventRetString(2);
        } else {
            chunk->ChangeFont(const_cast<char*>("Red +Bold"), nullptr, 1);
            chunk->FontInUse(const_cast<char*>("Bold"));
        }
        delete chunk;
    }
    return 0;
}
