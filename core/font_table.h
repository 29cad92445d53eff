// The item's copy of its note's font table ($Fonts), and the face-number
// remap that a merge of another table leaves for the append operations.
// The font table methods themselves are members of TarvoRTItem.
#ifndef CORE_FONT_TABLE_H
#define CORE_FONT_TABLE_H

#include <memory>

#include "core/face_remap.h"
#include "platform/types.h"

class LSXLsiSession;
struct _internal_RTITEM;

// The note's font table as the item last read or wrote it, with its faces
// decoded and indexed by name: adding a face reads none of the others
// again while the stored table stays the same.
struct font_table_cache;
struct FontTableCacheRelease {
    void operator()(font_table_cache* cache) const;
};
using font_table_cache_ptr = std::unique_ptr<font_table_cache, FontTableCacheRelease>;

// Faces that the item's face table holds after the built-ins.
constexpr WORD NOTE_FACES_MAX = 247;
// The remap that merges on the session's items write.
face_remap* SessionFaceRemap(LSXLsiSession* session);

// Sets the eight built-in faces and a face count of 8.
void ResetFaceTable(_internal_RTITEM* internal);

// The face of a generic family name of style sheets (matched exactly),
// which no font table entry overrides; false for any other name.
bool GenericFamilyFace(const char* name, BYTE* face);

#endif
