// Arbitrary $Fonts values and font table records through the item's font
// table: loading, a merge and an added face, with the face table and the
// remap kept within their arrays.
// Input: one byte n, then the note's $Fonts value (its first n * 4 bytes
// of what follows, at most all of it), then the record to merge.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/font_table.h"
#include "core/item.h"
#include "core/session.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

void Check(TarvoRTItem* item) {
    if (item->internal->face_count < BUILTIN_FACE_COUNT || item->internal->face_count > FACE_TABLE_SIZE) abort();
    if (SessionFaceRemap(item->session)->count > FACE_REMAP_SIZE) abort();
    char name[FACE_NAME_SIZE];
    for (int face = 0; face < 256; ++face)
        if (item->FindFaceByID(static_cast<BYTE>(face), name) && !memchr(name, 0, sizeof name)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote("Body");
    size_t split = static_cast<size_t>(data[0]) * 4;
    ++data;
    --size;
    if (split > size) split = size;
    NSFItemDelete(w.note, "$Fonts", 6);
    if (split) NSFItemAppend(w.note, 0, "$Fonts", 6, TYPE_COMPOSITE, data, static_cast<DWORD>(split));
    w.item->InitialFontTable();
    Check(w.item);
    w.item->MergeWithCDFONTTABLE(reinterpret_cast<const char*>(data + split), 0xFF8B,
                                 static_cast<DWORD>(size - split));
    Check(w.item);
    w.item->AddToFontTable("Fuzzed Face", 1);
    Check(w.item);
    return 0;
}
