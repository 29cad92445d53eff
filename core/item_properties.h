// The item's settings by name: the sorted table that TarvoRTItem's property
// methods are driven by, and the search that such name tables share.
#ifndef CORE_ITEM_PROPERTIES_H
#define CORE_ITEM_PROPERTIES_H

#include <stddef.h>

#include "core/names.h"
#include "platform/types.h"

// Value types of a property.
constexpr WORD PROPERTY_TYPE_NUMBER = 0x0300;
constexpr WORD PROPERTY_TYPE_TEXT = 0x0500;

// Ids of the item's properties.
enum : WORD {
    RTITEM_PROP_AUTO_MERGE_TEXT = 0x709,
    RTITEM_PROP_AUTO_SAVE = 0x70A,
    RTITEM_PROP_CONTAINER_TYPE = 0x70B,
    RTITEM_PROP_FILE_PATH = 0x70D,
    RTITEM_PROP_HANDLE = 0x710,
    RTITEM_PROP_HIGHLIGHT_FONT = 0x711,
    RTITEM_PROP_HYPERLINK_FONT = 0x712,
    RTITEM_PROP_IS_CONNECTED = 0x713,
    RTITEM_PROP_MODIFIED = 0x714,
    RTITEM_PROP_NOTE_ID = 0x715,
    RTITEM_PROP_PERMANENT_PEN = 0x716,
    RTITEM_PROP_PERMANENT_PEN_FONT = 0x717,
    RTITEM_PROP_SERVER = 0x718,
    RTITEM_PROP_URL_FONT = 0x71A,
    RTITEM_PROP_DEFAULT_TABLE_WIDTH = 0x71B,
    RTITEM_PROP_FORCE_TO_WINDOW = 0x71C,
    RTITEM_PROP_CACHE_RECORDS = 0x71D,
    RTITEM_PROP_IMPORT_NATIVE_IMAGES = 0x71E,
    RTITEM_PROP_IMPORT_EXPORT_FILE = 0x71F,
    RTITEM_PROP_ACTION_HOTSPOT_FONT = 0x720,
    RTITEM_PROP_WEB_QUERY_OPEN = 0x721,
    RTITEM_PROP_WEB_QUERY_SAVE = 0x722,
    RTITEM_PROP_SUPPRESS_MESSAGES = 0x723,
    RTITEM_PROP_CACHE_LINK_MATCHING = 0x724,
    RTITEM_PROP_WINDOW_TITLE = 0x725,
    RTITEM_PROP_POP_UP_FONT = 0x727,
    RTITEM_PROP_CLIENT_PREFERENCE = 0x728,
    RTITEM_PROP_AUTO_DECRYPT = 0x729,
    RTITEM_PROP_HTML_HEAD_CONTENT = 0x72A,
};

// One row of rtitem_prop_table.
struct rtitem_prop {
    const char* name;  // null in the row that ends the table
    WORD value_type;   // PROPERTY_TYPE_*
    WORD answer_kind;  // 0 for text rows, 7 for number rows
    WORD id;
    WORD reserved1;
    WORD bulk;  // may be set from a property string
    WORD reserved2;
    DWORD read_only;
    DWORD boolean;
    DWORD enabled;
};

// Sorted by TarvoCompareNames, ended by a row with a null name.
extern const rtitem_prop rtitem_prop_table[];

// Rows a lookup looks at, at most; rows past them are never found.
constexpr int PROPERTY_TABLE_ROWS_MAX = 999;

// The row of a table sorted by TarvoCompareNames (ended by a row whose name
// is null) that carries name, or null. The walk stops at the first greater
// name, so an unsorted table loses rows.
template <typename Row>
const Row* LookupItemProperty(const Row* table, const char* name) {
    if (!table || !name) return nullptr;
    const Row* row = table;
    for (int looked = 0; looked < PROPERTY_TABLE_ROWS_MAX && row->name; ++looked, ++row) {
        int order = TarvoCompareNames(row->name, name);
        if (order == 0) return row;
        if (order > 0) break;
    }
    return nullptr;
}

class LSXLsiSession;

// Formats a property message (format holds one %s, the name) into the
// session's return text, or a local buffer without a session, and sends it
// to the message handler.
void ReportPropertyRow(LSXLsiSession* session, const char* format, const char* name);

// Copies the longest run of whole characters of text (length bytes) that
// leaves room for a NUL in size bytes, and the NUL; the bytes copied.
// Nothing is written for size 0.
WORD CopyWholeCharacters(char* destination, size_t size, const char* text, size_t length);

// Longest formula text the two-argument GetFormulaItem copies, without its
// NUL: the size of the session text buffers that hosts pass, less one.
constexpr size_t FORMULA_TEXT_MAX = 4095;

// The formula item's text for a destination of destinationSize bytes: cut
// at a whole character, NUL-terminated (nothing written for size 0). The
// bytes copied; 0 for a bad name, a missing item or one that is not a
// formula.
WORD GetFormulaItemSized(NOTEHANDLE note, const char* itemName, char* destination, size_t destinationSize);

#endif
