// Hotspot code and image records through the chunk's graphic operations.
// Input: one mode byte. Modes 0 and 1: the rest is three texts split at
// NUL bytes (type or code type, code, shape or label) for AppendHotspot or
// SetImageHotspot on a one-paragraph item. Modes 2 and 3: the rest is an
// item value run through graphic export (2367) or bitmap conversion (2807).
#include <stdint.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/graphic_operations.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

// A paragraph of text "a", a GRAPHIC bracket around nothing, text "b".
const uint8_t kSmallBody[] = {
    0x85, 0xFF, 0x09, 0x00, 0x01, 0x00, 0x00, 0x0A, 'a', 0x00,  // TEXT "a" (padded)
    0xDD, 0x06, 0x01, 0x00, 0x99, 0x00,                          // BEGIN 0x99
    0xDE, 0x06, 0x01, 0x00, 0x99, 0x00,                          // END 0x99
    0x85, 0xFF, 0x09, 0x00, 0x01, 0x00, 0x00, 0x0A, 'b', 0x00,  // TEXT "b"
};

TarvoRTChunk* Chunk(FuzzNote& w, const uint8_t* value, size_t size, const char* definition) {
    NSFItemDelete(w.note, "Body", 4);
    NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, value, static_cast<DWORD>(size));
    if (w.item->ConnectBackend(w.note, "Body", 0) != 0) return nullptr;
    return w.item->DefineChunk(definition);
}

std::vector<std::string> Split(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 3) parts.emplace_back();
        else parts.back().push_back(static_cast<char>(data[i]));
    }
    parts.resize(3);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    const uint8_t mode = data[0] & 3;
    if (mode < 2) {
        std::vector<std::string> parts = Split(data + 1, size - 1);
        TarvoRTChunk* chunk = Chunk(w, kSmallBody, sizeof kSmallBody, mode ? "Graphic 1" : "Text 1");
        if (!chunk) return 0;
        const WORD codeLength = static_cast<WORD>(parts[1].size() > 0xFFFF ? 0xFFFF : parts[1].size());
        const WORD textLength = static_cast<WORD>(parts[2].size() > 0xFFFF ? 0xFFFF : parts[2].size());
        if (mode == 0)
            chunk->AppendHotspot(&parts[0][0], &parts[1][0], codeLength, nullptr, &parts[2][0], textLength);
        else
            chunk->SetImageHotspot(&parts[0][0], &parts[1][0], codeLength, nullptr, &parts[2][0], textLength);
        delete chunk;
        return 0;
    }
    TarvoRTChunk* chunk = Chunk(w, data + 1, size - 1, "Everything");
    if (!chunk) return 0;
    if (mode == 2) {
        std::string out = w.dir + "/export.gif";
        chunk->ExportGraphic(&out[0], nullptr);
        std::remove(out.c_str());
    } else {
        chunk->AlterRichText(GRAPHIC_ACTION_BITMAPS_TO_GIF, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    delete chunk;
    return 0;
}
