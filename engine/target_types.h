// Target types: the kinds of region a definition step can name, their names
// as definitions write them, and the conversions between the two.
#ifndef ENGINE_TARGET_TYPES_H
#define ENGINE_TARGET_TYPES_H

#include "platform/types.h"

enum : WORD {
    TARGETTYPE_EVERYTHING = 0,
    TARGETTYPE_TABLE = 1,
    TARGETTYPE_HOTSPOT = 2,
    TARGETTYPE_BUTTON = 3,
    TARGETTYPE_SECTION = 4,
    TARGETTYPE_ROW = 5,
    TARGETTYPE_COLUMN = 6,
    TARGETTYPE_FILE = 7,
    TARGETTYPE_DOCLINK = 8,
    TARGETTYPE_TEXT = 9,
    TARGETTYPE_STYLIZEDTEXT = 10,
    TARGETTYPE_RAWTEXT = 11,
    TARGETTYPE_RECORD = 12,
    TARGETTYPE_OLEOBJECT = 13,
    TARGETTYPE_ANCHOR = 14,
    TARGETTYPE_GRAPHIC = 15,
    TARGETTYPE_HYPERLINK = 16,
    TARGETTYPE_ACTIONHOTSPOT = 17,
    TARGETTYPE_POPUP = 18,
    TARGETTYPE_FIELD = 19,
    TARGETTYPE_EVENT = 20,
    TARGETTYPE_PARAGRAPH = 21,
    TARGETTYPE_XML = 22,
    TARGETTYPE_SUBFORM = 23,
    TARGETTYPE_COMPUTEDTEXT = 24,
    TARGETTYPE_HTML = 25,
    TARGETTYPE_XHTML = 26,
    TARGETTYPE_HR = 27,
    TARGETTYPE_PASSTHRUHTML = 28,
    TARGETTYPE_LAYER = 29,
    TARGETTYPE_LAYOUTREGION = 30,
    TARGETTYPE_URLLINK = 31,
    TARGETTYPE_IMAGEMAP = 32,
    TARGETTYPE_GRAPHICHOTSPOT = 33,
    TARGETTYPE_IGNORED = 34,
    TARGETTYPE_NONBLANKTEXT = 35,
    TARGETTYPE_PARAGRAPHLIST = 36,
    TARGETTYPE_DELIMITEDHTML = 37,
};

constexpr WORD TARGETTYPE_LAST = TARGETTYPE_DELIMITEDHTML;
constexpr int TARGETTYPE_COUNT = TARGETTYPE_LAST + 1;

// The name of each target type, indexed by type, as the definition printer
// writes it; a null entry follows the last.
extern const char* const targettype_name_table[TARGETTYPE_COUNT + 1];

// The target type whose table name the text begins with (case ignored).
// Where several do ("GraphicHotspot" begins with "Graphic" too) the longest
// wins; 0 (Everything) when none does or text is null.
WORD LookupTargetType(const char* text);

// The table name of the type, or fallback (which may be null) for a type
// beyond the table.
const char* LookupTargetTypeName(WORD targetType, const char* fallback);

#endif
