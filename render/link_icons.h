// The four built-in link icons (database, view, note and anchor links):
// one copy of their GIF bytes, written as files by the doc-link writer and
// attached by the MIME writer for its "cid:" link icons.
#ifndef RENDER_LINK_ICONS_H
#define RENDER_LINK_ICONS_H

#include "platform/types.h"

// In the order of the link kinds' use counters.
enum : int {
    LINK_ICON_DATABASE = 0,
    LINK_ICON_VIEW = 1,
    LINK_ICON_NOTE = 2,
    LINK_ICON_ANCHOR = 3,
    LINK_ICON_KINDS = 4,
};

struct link_icon {
    const char* file_name;   // as LocalRizuroSymbols= names it
    const char* content_id;  // after "cid:" in the MIME part's HTML
    const BYTE* bytes;
    WORD size;
};

// The icon of the kind; null for another value.
const link_icon* LinkIcon(int kind);

#endif
