// The small pictures a MIME message carries for what the HTML draws with a
// built-in icon: the collapse and tab icons, the unchecked and checked
// boxes, and the four link icons (their bytes from render/link_icons.h).
// Each travels once per message under a fixed Content-ID.
#ifndef MIME_BUILTIN_ICONS_H
#define MIME_BUILTIN_ICONS_H

#include "platform/types.h"

enum mime_icon_kind {
    MIME_ICON_COLLAPSE = 0,
    MIME_ICON_TABLETAB,
    MIME_ICON_UNCHECKED,
    MIME_ICON_CHECKED,
    // In the order of the rendering's link flags (LINK_ICON_* of
    // render/link_icons.h).
    MIME_ICON_DBLINK,
    MIME_ICON_VIEWLINK,
    MIME_ICON_DOCLINK,
    MIME_ICON_ANCHORLINK,
    MIME_ICON_KINDS,
};

struct mime_icon {
    const char* content_id;  // as written after "cid:", without brackets
    const char* file_name;   // the part's name= value
    const BYTE* bytes;       // a GIF
    WORD size;
};

// The icon of the kind; null for another value.
const mime_icon* MimeIcon(int kind);
// The link icon of a link flag's index (0 to 3).
const mime_icon* MimeLinkIcon(int flagIndex);

#endif
