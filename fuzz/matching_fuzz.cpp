// Arbitrary bytes as an item's value, walked under a definition of every
// target type: once by a query and once by a rewriting action that changes
// nothing. Input: one option byte (bits 0-2 choose the relation and match
// clause, bits 3-7 with the type the rewritten definition), then the value.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/process_chunk.h"
#include "engine/target_types.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

// A query no chunk handler answers, and a rewrite whose handlers ask
// nothing of the records.
constexpr WORD kWatch = 0;
constexpr WORD kRewrite = 2814;

std::string Definition(WORD type, uint8_t variant) {
    const std::string name = targettype_name_table[type];
    if (type == TARGETTYPE_ROW || type == TARGETTYPE_COLUMN)
        return variant & 1 ? "Table 1; " + name + " 2" : "Table *; " + name + " *";
    static const char* const kForms[] = {"", "Inside ", "Outside ", "Before ", "After ", "Start ", "End ", ""};
    std::string text = kForms[variant & 7] + name;
    if ((variant & 7) == 7) text += " ID 'a'";
    return text + ((variant & 7) == 0 ? " *" : " 2");
}

void Run(FuzzNote& w, const uint8_t* value, size_t size, const std::string& definition, WORD action) {
    NSFItemDelete(w.note, "Body", 4);
    NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, value, static_cast<DWORD>(size));
    if (w.item->ConnectBackend(w.note, "Body", 0) != 0) return;
    TarvoRTChunk* chunk = w.item->DefineChunk(definition.c_str());
    if (!chunk) return;
    ProcessChunk(chunk, w.item->note_handle, w.item->item_name, action, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr,
                 nullptr);
    delete chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    const uint8_t options = data[0];
    for (WORD type = TARGETTYPE_TABLE; type <= TARGETTYPE_LAST; ++type)
        Run(w, data + 1, size - 1, Definition(type, options), kWatch);
    const WORD rewritten = static_cast<WORD>(TARGETTYPE_TABLE + (options >> 3) % TARGETTYPE_LAST);
    Run(w, data + 1, size - 1, Definition(rewritten, options), kRewrite);
    return 0;
}
