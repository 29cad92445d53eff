#include "htmlimport/face_index.h"

#include <strings.h>

#include <cstring>

#include "core/face_remap.h"
#include "core/font_table.h"
#include "core/item.h"
#include "htmlimport/import_context.h"

namespace {

// Names compare on the characters the note's font table compares.
constexpr size_t kCompared = FACE_NAME_SIZE - 1;

DWORD NameHash(const char* name) {
    DWORD hash = 2166136261u;
    for (size_t i = 0; i < kCompared && name[i]; ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
        hash = (hash ^ static_cast<BYTE>(c)) * 16777619u;
    }
    return hash;
}

bool SameName(const _internal_RTITEM* internal, WORD at, const char* name) {
    return strncasecmp(internal->faces[at].Name, name, kCompared) == 0;
}

// The slot of the name: its entry, or the free slot where it would go. The
// table holds fewer than half as many faces as there are slots.
BYTE* Slot(html_face_index& index, const _internal_RTITEM* internal, const char* name) {
    DWORD at = NameHash(name) % HTML_FACE_INDEX_SLOTS;
    while (index.slots[at] && !SameName(internal, index.slots[at], name)) at = (at + 1) % HTML_FACE_INDEX_SLOTS;
    return &index.slots[at];
}

static_assert(FACE_TABLE_SIZE <= HTML_FACE_INDEX_SLOTS / 2, "the slots never fill");
static_assert(FACE_TABLE_SIZE <= 255 && BUILTIN_FACE_COUNT > 0, "a position is a byte and 0 marks a free slot");

// The index brought up to the item's table, which only grows while the
// item stays the same; made afresh for another item or a smaller table.
html_face_index& Synced(html_import_context* context, const TarvoRTItem* item) {
    html_face_index& index = context->face_index;
    const _internal_RTITEM* internal = item->internal;
    const WORD count = internal->face_count < FACE_TABLE_SIZE ? internal->face_count : FACE_TABLE_SIZE;
    if (index.item != item || index.indexed > count || index.indexed < BUILTIN_FACE_COUNT) {
        std::memset(&index, 0, sizeof index);
        index.item = item;
        index.indexed = BUILTIN_FACE_COUNT;
        index.highest = STANDARD_FACE_LAST;
    }
    for (; index.indexed < count; ++index.indexed) {
        const WORD at = index.indexed;
        // A second face of the same name stays behind the first.
        BYTE* slot = Slot(index, internal, internal->faces[at].Name);
        if (!*slot) *slot = static_cast<BYTE>(at);
        if (internal->faces[at].Face > index.highest) index.highest = internal->faces[at].Face;
    }
    return index;
}

}  // namespace

int FindItemFace(html_import_context* context, const TarvoRTItem* item, const char* name) {
    if (!context || !item || !item->internal || !name) return -1;
    html_face_index& index = Synced(context, item);
    const BYTE at = *Slot(index, item->internal, name);
    return at ? at : -1;
}

BYTE DefineItemFace(html_import_context* context, TarvoRTItem* item, const char* name) {
    if (!item || !item->IsConnected || !name || !*name) return 0;
    if (!context || !item->internal) return item->DefineFont(name);
    BYTE generic = 0;
    if (GenericFamilyFace(name, &generic)) return generic;
    const int found = FindItemFace(context, item, name);
    if (found >= 0) return item->internal->faces[found].Face;
    // As the item's table takes no more: a full table, or no face number left.
    const html_face_index& index = context->face_index;
    if (index.indexed >= BUILTIN_FACE_COUNT + NOTE_FACES_MAX || index.highest >= FACE_NONE - 1) return 0;
    return item->DefineFont(name);
}
