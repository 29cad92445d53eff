// The chunk's properties by name: the sorted table that TarvoRTChunk's
// property methods are driven by.
#ifndef ENGINE_CHUNK_PROPERTIES_TABLE_H
#define ENGINE_CHUNK_PROPERTIES_TABLE_H

#include "core/item_properties.h"
#include "platform/types.h"

// Where the answer of a property is prepared and read.
enum : WORD {
    CHUNK_ANSWER_RETURN_TEXT = 0,     // the session's return text
    CHUNK_ANSWER_SCRATCH1 = 1,        // text in scratch buffer 1, 2 or 3
    CHUNK_ANSWER_SCRATCH2 = 2,
    CHUNK_ANSWER_SCRATCH3 = 3,
    CHUNK_ANSWER_RETURN_TEXT_ONLY = 10,  // no row uses it
    CHUNK_ANSWER_TRUE_SCRATCH1 = 11,  // yes when scratch 1 reads "TRUE"
    CHUNK_ANSWER_ZERO_SCRATCH2 = 12,  // no row uses it
    CHUNK_ANSWER_TRUE_SCRATCH3 = 13,  // yes when scratch 3 reads "TRUE"
    CHUNK_ANSWER_CONTAINS = 14,       // the engine's contains count
    CHUNK_ANSWER_FIRST_RECORD = 15,
    CHUNK_ANSWER_LAST_RECORD = 16,
    CHUNK_ANSWER_SEARCH_OPTION = 17,  // one of the chunk's search options
    CHUNK_ANSWER_RECORD_TYPE = 18,
    CHUNK_ANSWER_NUMBER_SCRATCH3 = 19,  // scratch 3 read as a number
    CHUNK_ANSWER_PAB_ID = 20,
};

// Ids of the chunk's properties (an action's first number names them).
enum : WORD {
    RTCHUNK_PROP_ACTION_FORMULA = 2301,
    RTCHUNK_PROP_ANCHOR_TEXT = 2302,
    RTCHUNK_PROP_BUTTON_TEXT = 2303,
    RTCHUNK_PROP_CONTAINS_SOMETHING = 2304,
    RTCHUNK_PROP_CONTAINS_TEXT = 2305,
    RTCHUNK_PROP_DEFINITION = 2306,
    RTCHUNK_PROP_EXISTS = 2315,
    RTCHUNK_PROP_FIRST_RECORD = 2316,
    RTCHUNK_PROP_FONT = 2317,
    RTCHUNK_PROP_FONT_COLOR = 2318,
    RTCHUNK_PROP_FONT_FACE = 2319,
    RTCHUNK_PROP_HOTSPOT_BORDER = 2320,
    RTCHUNK_PROP_LAST_RECORD = 2321,
    RTCHUNK_PROP_LINK_NOTE_UNIVERSAL_ID = 2322,
    RTCHUNK_PROP_LINK_REPLICA_ID = 2323,
    RTCHUNK_PROP_LINK_VIEW_UNIVERSAL_ID = 2324,
    RTCHUNK_PROP_PARAGRAPH_STYLE = 2327,
    RTCHUNK_PROP_POINT_SIZE = 2328,
    RTCHUNK_PROP_RECORD_TYPE = 2330,
    RTCHUNK_PROP_SECTION_TITLE = 2331,
    RTCHUNK_PROP_TEXT = 2332,
    RTCHUNK_PROP_HIDE_FORMULA = 2333,  // TextAttributes carries it too
    RTCHUNK_PROP_TEXT_WILDCARDS = 2334,
    RTCHUNK_PROP_UNZOOMED_DEFINITION = 2335,
    RTCHUNK_PROP_FILE_NAME = 2337,
    RTCHUNK_PROP_LINK_ANCHOR_TEXT = 2338,
    RTCHUNK_PROP_LINK_HINT_SERVER = 2339,
    RTCHUNK_PROP_LINK_POPUP_TEXT = 2340,  // PopupText carries it too
    RTCHUNK_PROP_LINK_URL = 2341,
    RTCHUNK_PROP_PAB_ID = 2343,
    RTCHUNK_PROP_STYLE_NAME = 2344,
    RTCHUNK_PROP_GRAPHIC_HEIGHT = 2345,
    RTCHUNK_PROP_GRAPHIC_WIDTH = 2346,
    RTCHUNK_PROP_TABLE_FIT_TO_WINDOW = 2347,
    RTCHUNK_PROP_TARGET_TYPE = 2348,
    RTCHUNK_PROP_CELL_IS_MERGED = 2601,
    RTCHUNK_PROP_TARGET_COLUMN = 2602,
    RTCHUNK_PROP_TARGET_ROW = 2603,
    RTCHUNK_PROP_MAX_RIGHT_MARGIN = 2604,
    RTCHUNK_PROP_MIN_LEFT_MARGIN = 2605,
    RTCHUNK_PROP_CELL_COLOR = 2606,
    RTCHUNK_PROP_IMAGE_IN_PIXELS = 2607,
    RTCHUNK_PROP_ROW_LABEL = 2608,
    RTCHUNK_PROP_TARGET_FRAME = 2609,
    RTCHUNK_PROP_UNFORMATTED_TEXT = 2610,
    RTCHUNK_PROP_CASE_SENSITIVE = 2611,
    RTCHUNK_PROP_PASSTHRU_HTML = 2612,
    RTCHUNK_PROP_SEARCH_WORD_BOUNDARIES = 2613,
    RTCHUNK_PROP_SIMPLE_PARAGRAPH_STYLE = 2614,
    RTCHUNK_PROP_INSIDE_HOTSPOT = 2615,
    RTCHUNK_PROP_SET_IMPLIED_PROPERTIES = 2616,
    RTCHUNK_PROP_GRAPHIC_FORMAT = 2617,
    RTCHUNK_PROP_GRAPHIC_OFFSET = 2618,
    RTCHUNK_PROP_GRAPHIC_RATIO = 2619,
    RTCHUNK_PROP_GRAPHIC_UNIT = 2620,
    RTCHUNK_PROP_ORIGINAL_FILE_NAME = 2621,  // OLEFileName carries it too
    RTCHUNK_PROP_ACCENT_SENSITIVE = 2622,
    RTCHUNK_PROP_TARGET_NTH = 2623,
    RTCHUNK_PROP_FILE_SIZE = 2629,
    RTCHUNK_PROP_GRAPHIC_STORAGE = 2630,
    RTCHUNK_PROP_REGULAR_EXPRESSION = 2632,
};

// One row of rtchunk_prop_table.
struct rtchunk_prop {
    const char* name;  // null in the row that ends the table
    WORD value_type;   // PROPERTY_TYPE_NUMBER or PROPERTY_TYPE_TEXT
    WORD answer_kind;  // CHUNK_ANSWER_*
    WORD id;
    WORD get_action;  // 0: none
    WORD set_action;  // 0: none
    WORD reserved;
    DWORD read_only;
    DWORD reserved_flag;  // read by nothing
    DWORD chunk_held;     // the chunk answers or sets it, not the actions
};

// Sorted by TarvoCompareNames, ended by a row with a null name.
extern const rtchunk_prop rtchunk_prop_table[];

// The row that carries the name (case ignored), or null.
const rtchunk_prop* LookupChunkProperty(const char* name);

#endif
