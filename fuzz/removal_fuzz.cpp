// Arbitrary bytes as an item's value, run through the five removal methods
// under one definition. Input: one option byte (bits 0-4 choose the target
// type, bit 5 INSIDE, bit 6 the keep-URL-links flag, bit 7 a named field
// pattern), then the value.
#include <stdint.h>

#include <string>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/target_types.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

TarvoRTChunk* Chunk(FuzzNote& w, const uint8_t* value, size_t size, const std::string& definition) {
    NSFItemDelete(w.note, "Body", 4);
    NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, value, static_cast<DWORD>(size));
    if (w.item->ConnectBackend(w.note, "Body", 0) != 0) return nullptr;
    return w.item->DefineChunk(definition.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    const uint8_t options = data[0];
    const WORD type = static_cast<WORD>((options & 0x1F) % (TARGETTYPE_LAST + 1));
    std::string definition = type == 0 ? "Everything" : std::string(targettype_name_table[type]) + " 1";
    if (type && (options & 0x20)) definition = "Inside " + definition;
    char pattern[] = "a*";
    for (int method = 0; method < 6; ++method) {
        TarvoRTChunk* chunk = Chunk(w, data + 1, size - 1, definition);
        if (!chunk) return 0;
        switch (method) {
        case 0: chunk->Remove(); break;
        case 1: chunk->RemoveHotspots(); break;
        case 2: chunk->RemoveLinks(options & 0x40); break;
        case 3: chunk->RemoveSections(); break;
        case 4: chunk->RemoveFields(options & 0x80 ? pattern : const_cast<char*>("*"), 0); break;
        default: chunk->RemoveFields(nullptr, 0); break;
        }
        delete chunk;
    }
    return 0;
}
