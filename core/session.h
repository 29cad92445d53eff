// The session: the first object a host makes and the last it deletes. It
// owns the live items and chunks (through its lists), the tracked memory
// pool, the cached work buffers and the text buffers that the whole library
// uses as answer places and scratch.
#ifndef CORE_SESSION_H
#define CORE_SESSION_H

#include <time.h>

#include "core/cd_records.h"
#include "core/export.h"
#include "core/face_remap.h"
#include "platform/types.h"

class TarvoRTItem;
class TarvoRTChunk;
struct tarvo_allocation;
struct pool_index;
struct link_matching_info;

constexpr double DOVRA_VERSION = 4.2;

constexpr int SESSION_RETURN_TEXT_SIZE = 65342;
constexpr int SESSION_ERROR_TEXT_SIZE = 512;
constexpr int SESSION_TEXT_SIZE = 4096;
constexpr int SESSION_PRODUCT_NAME_SIZE = 12;
constexpr int TEMP_DIRECTORY_MAX = 256;  // characters of a configured name

constexpr int RECORD_COPY_AREA_SIZE = 130812;
constexpr int OUTPUT_WORK_AREA_SIZE = 65406;
constexpr int SAVED_DEFINITIONS_MAX = 1000;
constexpr DWORD CACHED_STUFF_CAPACITY = 1048576;

// One cached 1 MiB work buffer; a node of the session's cached list.
struct cached_stuff {
    DWORD capacity;
    DWORD used;
    BYTE* data;  // zeroed when made; the locked address of handle
    cached_stuff* next;
    DHANDLE handle;
};

// One nesting level of the HTML import's tables: its width and column
// widths (twips), the column flags, and the text each cell of a column
// starts with (null: an empty text).
constexpr int HTML_TABLE_LEVEL_SLOTS = 10;
constexpr int HTML_TABLE_LEVEL_COLUMNS = 64;
struct html_table_level {
    WORD table_width;
    WORD column_widths[HTML_TABLE_LEVEL_COLUMNS];
    WORD column_flags[HTML_TABLE_LEVEL_COLUMNS];
    const char* cell_texts[HTML_TABLE_LEVEL_COLUMNS];
};

// The chunk engine's state kept across records and calls. Zero between
// sessions; the engine and the record sink own its meaning.
struct engine_generation_state {
    // Answer words of query actions.
    WORD first_record;
    WORD last_record;
    WORD contains_answer;
    WORD record_type_answer;
    WORD paragraph_id_answer;
    // Chunks found opening inside a hotspot (action 2615).
    WORD inside_hotspot_count;
    // The cell colour a CellColor setter leaves for action 2394.
    DWORD cell_color_value;
    // Paragraph definitions an operation replaced, emptied around every
    // operation: each a 92-byte _CDPABDEFEXT block of the tracked pool.
    void* saved_definitions[SAVED_DEFINITIONS_MAX];
    WORD saved_definition_count;
    // While non-zero, every record the record sink appends is marked
    // (RECORD_SINK_MARKED).
    DWORD marking_switch;
    // Cleared by the engine at each action: the colour word of coloured
    // appended text and the RGB output of the font override.
    WORD text_color;
    DWORD font_override_rgb;
    // Base of the paragraph ids an append gives (action 37).
    WORD append_pab_base;
    // The record number where the last next-target search ended.
    WORD found_record;
    // Property actions: the palette index that action 38 takes from a cell
    // (the RGB colour is cell_color_value), the cell margins of action 35
    // (left, right) and the attachment date of action 65.
    WORD cell_color_index;
    WORD cell_margin_answer[2];
    DWORD file_date_answer[2];
    // The HTML import's tables, nesting level n at n - 1.
    html_table_level html_tables[HTML_TABLE_LEVEL_SLOTS];
};

// Operation slots: a chunk method fills them for one call and the builders
// read them.
constexpr int HOTSPOT_CODE_SLOT_SIZE = 64366;  // a record less its 16-byte hotspot head
constexpr int TABLE_COLUMNS_MAX = 64;
constexpr int TABLE_COLUMN_STRINGS_MAX = 20;  // only these columns carry a string

// The columns of the table being appended.
struct table_column_set {
    WORD total_width;                       // twips
    WORD width[TABLE_COLUMNS_MAX];          // twips
    WORD fixed[TABLE_COLUMNS_MAX];          // 1: the column's Width= was negative
    char* properties[TABLE_COLUMNS_MAX];    // the column's own string, or null
    DWORD text_color;                       // RGB left by the last TextFont=; 0 none
    DWORD text_font;                        // FONTID built by the last TextFont=
    WORD cell_color_index;                  // from the last CellColor=
    DWORD cell_color_rgb;
};

// The session's private record; every field is zero after construction.
struct _internal_SESS {
    void* charset_info;  // NLS character-set information; stays null
    link_matching_info* link_matching;
    WORD open_view_collection;  // HCOLLECTION; 0: none
    // The database and view note open_view_collection was opened for; they
    // mean nothing while it is 0.
    DBHANDLE open_view_database;
    DWORD open_view_note;

    // Key of the link-matching cache; build time 0 means no valid cache.
    char link_server[256];
    char link_database[256];
    char link_view[256];
    char link_reference_field[64];
    char link_result_field[64];
    WORD link_keyword_total;
    BYTE link_view_originator[28];
    time_t link_build_time;

    BYTE record_copy_area[RECORD_COPY_AREA_SIZE];
    engine_generation_state generation;
    face_remap font_remap;
    BYTE output_work_area[OUTPUT_WORK_AREA_SIZE];
    TarvoRTChunk* html_conversion_chunk;

    WORD hotspot_kind;
    DWORD hotspot_code_type;
    WORD hotspot_code_length;  // bytes of hotspot_code in use
    BYTE hotspot_code[HOTSPOT_CODE_SLOT_SIZE];
    const char* operation_properties;  // the running operation's; null afterwards
    // The note link of the link being built (cleared at the start of each
    // link, filled as its ids parse) and the filter note link, only cleared.
    NOTELINK note_link;
    NOTELINK filter_note_link;
    table_column_set table_columns;

    cached_stuff* cached;
    tarvo_allocation* pool;
    pool_index* pool_state;  // the pool's lookup tables and its byte counts
};

class DOVRA_EXPORT LSXLsiSession {
public:
    double compiled_version;
    WORD return_text_length;
    char return_text[SESSION_RETURN_TEXT_SIZE];
    char error_text[SESSION_ERROR_TEXT_SIZE];
    char main_scratch[SESSION_TEXT_SIZE];
    char message_text[SESSION_TEXT_SIZE];
    char property_text[SESSION_TEXT_SIZE];
    char product_name[SESSION_PRODUCT_NAME_SIZE];
    TarvoRTItem* rtitem_list;    // most recently made first
    TarvoRTChunk* rtchunk_list;  // most recently made first
    _internal_SESS* internal;

    LSXLsiSession();
    ~LSXLsiSession();
    LSXLsiSession(const LSXLsiSession&) = delete;
    LSXLsiSession& operator=(const LSXLsiSession&) = delete;

    void AddToRTITEMList(TarvoRTItem* item);
    void RemoveFromRTITEMList(TarvoRTItem* item);
    void AddToRTCHUNKList(TarvoRTChunk* chunk);
    void RemoveFromRTCHUNKList(TarvoRTChunk* chunk);

    // Appends one zeroed 1 MiB buffer to the cached list; 263 (and the list
    // unchanged) when the memory cannot be had.
    STATUS CreateCachedStuff();
    void CleanUpCachedStuff();

    // A design note of the kind with its rich text item connected, or null
    // (core/design_element.h).
    TarvoRTItem* CreateDesignElement(char* kind, char* server, char* database, char* name, char* properties);
};

// Process-wide settings, written by every session that is made.
extern "C" DOVRA_EXPORT double Version;
extern double compiledVersion;
extern char version_string_brief[128];
extern char version_string_long[128];
extern char temp_directory[TEMP_DIRECTORY_MAX + 2];  // ends in '/'
extern int temp_directory_len;
extern int debug_level;

#endif
