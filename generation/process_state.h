// The per-action context of the chunk engine. ProcessChunk makes one,
// zero-filled, for every action and deletes it afterwards; its output side,
// record_sink_state, is what the record sink (generation/record_sink.h) and
// the emit primitives receive. Builders that need the action and its
// arguments receive the whole context.
//
// Both are plain structs: value-initialising one (new chunk_process_state())
// gives the zeroed context the engine starts from. Fields are added as the
// engine grows; none is renamed or moved into another struct.
#ifndef GENERATION_PROCESS_STATE_H
#define GENERATION_PROCESS_STATE_H

#include <type_traits>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/paragraph_string.h"
#include "core/strings.h"
#include "generation/font_override.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;
class TarvoRTChunk;
struct chunkdef_info;
struct html_import_context;
struct link_matching_info;

// Table levels the sink keeps state for: 0 outside any table, 1 to 9
// inside nested tables. A begin that would open a tenth level is refused.
constexpr int SINK_TABLE_LEVELS = 10;
constexpr int SINK_MAX_TABLE_LEVEL = SINK_TABLE_LEVELS - 1;
// Column paragraph definitions kept per level: a cell's Column byte indexes
// them, so a column of 64 or more has no slot.
constexpr int SINK_LEVEL_COLUMNS = 64;
// Columns whose last bottom border the border agreement remembers.
constexpr int SINK_BORDER_COLUMNS = 30;
// Platform handles a generation state may hold for CleanupBodyItems.
constexpr int SINK_HANDLE_TABLE_SIZE = 16;
// The link area of the link builders.
constexpr int SINK_LINK_AREA_SIZE = 4096;
// Deepest BEGIN nesting the engine tracks.
constexpr int ENGINE_BEGIN_DEPTH_MAX = 50;
// Property answers the engine remembers per action.
constexpr int ENGINE_DONE_FLAGS = 64;
// Tab positions of a parsed paragraph string.
constexpr int ENGINE_PARSED_TABS = 20;
// A record rebuilt by actions 17 and 55.
constexpr int ENGINE_WORK_AREA_SIZE = 4096;
// Graphics one action may move into CD storage.
constexpr int ENGINE_STORAGE_MAX = 256;

// Text state: the kind of the last record the sink wrote. The engine writes
// a closing empty TEXT at the end of a rewrite while it is SINK_TEXT_OTHER.
enum : BYTE {
    SINK_TEXT_OTHER = 0,
    SINK_TEXT_EMPTY = 1,         // a TEXT of header and FONTID only
    SINK_TEXT_WITH_TEXT = 2,     // a longer TEXT
    SINK_TEXT_ENVELOPE_END = 3,  // the END of a BEGIN/END pair naming TEXT
};

// The output side of one chunk action.
struct record_sink_state {
    LSXLsiSession* session;
    // The current output buffer (of the item's output context).
    BYTE* buffer_start;
    BYTE* write_position;
    DWORD capacity;  // BODY_OUTPUT_CAPACITY
    TarvoRTItem* item;  // whose output context receives the records

    LONG table_level;  // 0 outside any table, else 1 to 9
    // Id of the last PABDEFINITION written; the default id of a
    // PABREFERENCE that carries none.
    WORD last_pab_id;
    // When non-zero, the id the next PABDEFINITION or PABREFERENCE takes.
    WORD pending_pab_id;
    // Per level: last_pab_id when the level's table began.
    WORD table_start_pab_id[SINK_TABLE_LEVELS];
    // Per level: Column and Row bytes given to the last cell.
    WORD cell_column[SINK_TABLE_LEVELS];
    WORD cell_row[SINK_TABLE_LEVELS];
    // When non-zero and no pending_pab_id is set, the id the next
    // PABREFERENCE takes.
    WORD pending_reference_id;
    // last_pab_id when the last qualifying hotspot began, less 1 above 1.
    WORD hotspot_pab_id;
    // Per level: the paragraph definition of each column (slot = Column).
    _CDPABDEFEXT column_pabdef[SINK_TABLE_LEVELS][SINK_LEVEL_COLUMNS];
    // Per level: the V4 inter-cell space of the level's TABLEBEGIN
    // (bytes 8-9), twips.
    WORD table_inset[SINK_TABLE_LEVELS];
    // Per level: margins and span state of the last cell.
    WORD cell_left_margin[SINK_TABLE_LEVELS];
    WORD cell_right_margin[SINK_TABLE_LEVELS];
    DWORD cell_covered[SINK_TABLE_LEVELS];  // cell flag 0x04 or 0x08
    DWORD cell_spans[SINK_TABLE_LEVELS];    // ColumnSpan of 2 or more
    // Bottom border of the last cell seen in each column.
    WORD column_bottom_border[SINK_BORDER_COLUMNS];
    // Border agreement: a cell's top border follows the bottom border of
    // the cell above (set for AppendRow).
    DWORD append_row_mode;
    DWORD in_table[SINK_TABLE_LEVELS];  // a table of this level is open
    // Pass-thru HTML open: set by 0xFFCC, cleared by 0xFFCD.
    DWORD in_passthru;
    DWORD passthru_closed;  // a pass-thru end was written (engine)
    DWORD awaiting_first_cell[SINK_TABLE_LEVELS];
    // Per level: a cell began and its paragraph definition has not come;
    // while set the engine does not take a definition or reference as
    // current.
    DWORD cell_pabdef_pending[SINK_TABLE_LEVELS];
    // Per level: margins in cells are set exactly rather than clamped.
    DWORD force_margins[SINK_TABLE_LEVELS];
    // Per level: PABID of the last PABREFERENCE inside the current cell.
    WORD cell_pab_id[SINK_TABLE_LEVELS];
    DWORD link_open;
    DWORD file_hotspot_open;     // a HOTSPOTBEGIN of type 4
    DWORD v4_file_hotspot_open;  // a V4HOTSPOTBEGIN of type 4
    DWORD popup_open;            // a hotspot of type 1 or 22
    DWORD text_envelope_open;    // a BEGIN naming TEXT without its END
    DWORD table_ended;           // set by a table end, cleared by PARAGRAPH
    // SINK_TEXT_* (the text state; not a flag: four values).
    BYTE last_was_empty_text;
    BYTE row_counter[SINK_TABLE_LEVELS];
    WORD extended_error;  // 20025 after a structure error
    // Margin mode: when non-zero, cell margin fitting applies only at
    // levels whose force_margins is set.
    DWORD pabdef_tracking;
    // The engine's current paragraph definition; its Header.Length gives
    // the bytes in use.
    _CDPABDEFEXT current_pabdef;
    // When non-zero, the next PABREFERENCE marks every earlier output
    // record for removal (the HTML import's replay).
    DWORD restart;
    _CDPABDEFEXT saved_pabdef[SINK_TABLE_LEVELS];
    CDPABREFERENCE current_pabref;  // {0x83, 4, PABID}
    CDPABREFERENCE saved_pabref[SINK_TABLE_LEVELS];
    // Set while an HTML import runs: the sink forwards every record to it.
    html_import_context* import_context;
    // Set while CopyRTItem copies a whole item: records go to the output
    // as they come, without table, cell or paragraph-reference handling.
    DWORD copy_through;

    // Handles that CleanupBodyItems frees from a given index on.
    DHANDLE handle_table[SINK_HANDLE_TABLE_SIZE];
    WORD handle_count;
    DHANDLE locked_handle;  // unlocked and freed by CleanupBodyItems

    // Link builders: cached text lengths of the link being built (0 makes
    // them measure again); pop-up and hint double as a preset width and
    // height of an inline image.
    WORD preset_link_length;
    WORD preset_popup_length;
    WORD preset_hint_length;
    WORD preset_anchor_length;
    // A paragraph id a builder reserved for the record after it.
    WORD pending_paragraph_id;
    DWORD pending_paragraph_flag;
    char link_area[SINK_LINK_AREA_SIZE];
    // Per level: right edge of the last cell written (twips; action 34).
    WORD cell_right_edge[SINK_TABLE_LEVELS];
};

// The engine's context of one action: the session, then the output side.
struct chunk_process_state {
    LSXLsiSession* session;
    record_sink_state sink;

    // The action and its arguments.
    WORD action;
    WORD p1, p2, p3, p4;
    const char* text1;
    const char* text2;
    TarvoRTChunk* chunk;
    TarvoRTChunk* other_chunk;
    TarvoRTItem* chunk_item;
    NOTEHANDLE note_handle;
    const char* item_name;

    // The walk.
    WORD record_number;       // of the record being handled, from 1
    WORD last_record_number;  // taken when its start/stop check is over
    WORD previous_signature;
    record_storage* current_record;
    record_storage* previous_record;
    record_storage* record_before_previous;
    record_storage* chunk_first_record;  // first record inside (action 2419)
    DWORD read_ahead_mark;  // last record a text-run worker consumed
    DWORD image_map_case_record;  // last record the image-map case saw inside the chunk
    WORD copy_mark;         // first record of the pending copy run; 0 none
    WORD record_range[2];   // first and last record that AppendChunk copies
    record_storage* range_first_node;  // the node of record_range[0] when the caller knows it
    DWORD chunk_start;      // from ProcessStartChunk to the chunk's first record
    DWORD chunk_started;    // a chunk opened in this walk
    DWORD first_match;      // once per action
    DWORD rewrites;
    DWORD chunk_open;
    DWORD record_consumed;
    DWORD record_handled;
    DWORD matching_done;  // the stop flag
    DWORD begin_marker;
    chunkdef_info* definition_first;
    chunkdef_info* definition_matched;  // the last satisfied step
    chunkdef_info* definition_cursor;   // the pending step

    // Nesting as the walk sees it.
    LONG hotspot_depth;
    LONG layer_depth;
    LONG table_depth;
    LONG start_table_depth;  // of the chunk's own table
    DWORD pretable_seen;     // the table was begun by 0xFFFB or its BEGIN
    LONG begin_depth;        // 0 to ENGINE_BEGIN_DEPTH_MAX
    WORD begin_stack[ENGINE_BEGIN_DEPTH_MAX + 1];  // by level, 1 to 50
    WORD in_large_paragraph;

    // Paragraphs.
    CDPARAGRAPH current_paragraph;  // {0x81, 2}
    DWORD paragraph_seen;
    DWORD pabdef_seen;
    DWORD pabref_seen;
    CDPABREFERENCE default_pabref;
    _CDPABDEFEXT default_pabdef;
    _CDPABDEFEXT retrieved_pabdef;
    WORD retrieved_pab_id;
    WORD requested_pab_id;
    WORD highest_pab_id;
    WORD new_pab_id;
    WORD changed_pab_id;
    DWORD hide_emitted;  // the hide-written flag
    WORD hide_pab_id;
    WORD reference_pab_id;  // the last reference id
    DWORD answered;
    // A parsed paragraph string (two patterns and their sets).
    _CDPABDEFEXT pattern_pabdef[2];
    WORD flags_add;
    WORD flags_remove;
    WORD flags2_add;
    WORD flags2_remove;
    WORD flags3_add;
    WORD flags3_remove;
    unsigned long lists_wanted[2];
    unsigned long lists_refused[2];
    int shift_left_offset;
    int shift_right_offset;
    int shift_left_percent;
    int shift_right_percent;
    pab_mask pattern_mask[2];
    int parsed_tabs[ENGINE_PARSED_TABS];
    LONG set_implied_properties;  // the implied flag
    WORD min_left_margin;   // 0 = not yet set (action 36)
    WORD max_right_margin;

    // Text. The action's font text parsed into the font that changes a
    // FONTID and the one that filters, with their enable words.
    font_override parsed_font[2];
    DWORD parsed_font_flags[2][FONT_PART_COUNT];
    // First record of the text run being rewritten (a node of the input
    // list), set by the matching actions.
    record_storage* text_run_start;
    DWORD target_found;  // the found flag
    // The chunk's search options: TextWildcards (cleared for the wildcard
    // search actions when text2 holds no '*' or '?'), CaseSensitive,
    // AccentSensitive, SearchWordBoundaries, RegularExpression.
    LONG text_wildcards;
    WORD case_sensitive;
    WORD accent_sensitive;
    WORD search_word_boundaries;
    WORD regular_expression;
    // The text replace's result and last match: NUL-terminated session-pool
    // blocks that grow with the text, owned by the context and released
    // with ReleaseReplaceAreas; replace_status is 0 or why the last replace
    // was refused.
    char* replace_result;
    DWORD replace_result_size;
    char* replace_match;
    DWORD replace_match_size;
    WORD replace_status;
    char wiki_open[3];
    char wiki_close[3];
    link_matching_info* link_cache;

    // Answers and sorting.
    DWORD done_flags[ENGINE_DONE_FLAGS];
    sort_entry* sort_entries;
    WORD sort_entry_count;
    WORD sort_cursor;

    // Graphic and layer marks of action 2437.
    DWORD has_alt_text;
    DWORD has_caption;
    DWORD has_html_ids;
    DWORD has_border;
    DWORD layer_has_html_ids;
    DWORD layer_has_background_image;
    DWORD layer_has_background_color;
    DWORD graphic_begin_open;

    // Palette colour of a new section's title bar, set by the caller (action
    // 2404 from its own parse of text2); 0 when none was given.
    WORD section_title_colour;

    // Merging table cells (action 2405): the definition the first cell's
    // column had, given to the merged cell, and the flag that drops the
    // paragraph records following the last cell.
    _CDPABDEFEXT merge_pabdef;
    DWORD merge_drop;

    // Removal: the node the last backward search for the nearest BEGIN
    // started from and what it found (the BEGIN's node, or null), so that
    // the searches of one walk stay linear.
    record_storage* nearest_begin_from;
    record_storage* nearest_begin;

    BYTE work_area[ENGINE_WORK_AREA_SIZE];  // one rebuilt record

    // CD-file import (AppendImportFile): the shift its paragraph ids take
    // (0: none) and the definition it starts from.
    WORD import_pab_offset;
    _CDPABDEFEXT import_pabdef;

    // Property actions: the table level of the chunk's rows (action 42,
    // 0 until its first cell) and whether a cell colour was taken from a
    // cell and an RGB colour from a cell colour record (action 38).
    LONG property_row_level;
    DWORD property_cell_seen;
    DWORD property_rgb_seen;
    // Graphic storage written by this action (object id and $FILE value),
    // taken back when the action fails after it.
    WORD storage_count;
    DWORD storage_object[ENGINE_STORAGE_MAX];
    DHANDLE storage_item[ENGINE_STORAGE_MAX];
};

static_assert(std::is_trivially_copyable<chunk_process_state>::value &&
                  std::is_standard_layout<chunk_process_state>::value,
              "the context is zeroed and copied as plain data");

// Marks the item a rewriting action writes (the sink's, else the chunk's)
// modified: for a record dropped or changed in place.
void MarkModified(chunk_process_state* context);
// The construct the innermost open BEGIN names; 0 outside any.
WORD InnermostBegin(const chunk_process_state* context);

#endif
