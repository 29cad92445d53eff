// The item's face table searched by name in constant time during an import,
// and the faces a page names defined in it: a page that names many faces
// neither walks the table for each nor reads the note's font item for each.
#ifndef HTMLIMPORT_FACE_INDEX_H
#define HTMLIMPORT_FACE_INDEX_H

#include "platform/types.h"

class TarvoRTItem;
struct html_import_context;

// The position in the item's face table of the first face after the
// built-ins with that name (platform text; case aside, as the note's font
// table compares names), or -1.
int FindItemFace(html_import_context* context, const TarvoRTItem* item, const char* name);

// As TarvoRTItem::DefineFont: a generic family's face, else the face of
// that name, else a new face of the item. When the item's table can take
// no more faces, a name it does not hold gets the default face (0) at once,
// without the note's font item being read; 0 too when the item is not
// connected or the face cannot be defined.
BYTE DefineItemFace(html_import_context* context, TarvoRTItem* item, const char* name);

#endif
