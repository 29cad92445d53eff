// The state of one HTML import: made zeroed by a driver, filled from the
// import's properties, parsed into, walked and written out, then released.
// Every part of the import reads and writes its own fields here under the
// names below; later parts fill fields, they do not redefine the record.
#ifndef HTMLIMPORT_IMPORT_CONTEXT_H
#define HTMLIMPORT_IMPORT_CONTEXT_H

#include "core/body_context.h"
#include "core/cd_records.h"
#include "platform/types.h"

class LSXLsiSession;
// The parser's lexer of the import (its text buffer, warning and error
// counts) and the parse tree's node: both the parser's own types.
struct html_lexer;
struct html_node;
// One rule of the import's style rule list.
struct css_rule;

// Table nesting levels with a grid of their own (1 to 10).
constexpr int HTML_TABLE_LEVELS = 10;
// Positions of one table grid: so a table has at most 256 rows and 64
// columns.
constexpr int HTML_TABLE_GRID_ROWS = 256;
constexpr int HTML_TABLE_GRID_COLUMNS = 64;
// Entries of the font stack (its first entry is the import's base font).
constexpr int HTML_FONT_STACK_SIZE = 10;
// List nesting depths with a paragraph definition record of their own.
constexpr int HTML_LIST_BASE_SIZE = 50;
// Faces that font elements have already defined in the item.
constexpr int HTML_FACE_CACHE_SIZE = 10;
// Face names kept in the face cache, without the terminating zero.
constexpr int HTML_FACE_NAME_LENGTH = 32;
// Entries of html_font_sizes: the fallback, then HTML sizes 1 to 7.
constexpr int HTML_FONT_SIZE_ENTRIES = 8;
// BasePathname= values are read into the 4,096-byte property value buffer
// and a path to open is at most PATH_MAX, so this holds either whole.
constexpr int HTML_BASE_PATHNAME_SIZE = 4096;
constexpr int HTML_IMAGE_VIEW_SIZE = 32;
constexpr int HTML_FONT_COLOUR_NAME_SIZE = 64;
// Colour texts whose reading the text look keeps.
constexpr int HTML_COLOUR_ANSWERS = 8;
// 32 hexadecimal digits and the terminating zero.
constexpr int HTML_VIEW_UNID_SIZE = 33;
// Open headings whose font the end restores (deeper ones share the last),
// and the room of one restore text ("255pt -BOLD").
constexpr int HTML_HEADING_RESTORE_DEPTH = 8;
constexpr int HTML_HEADING_RESTORE_SIZE = 16;

// Spans of one table nesting level, cleared when the walk enters a table.
struct html_table_grid {
    // Column and row span of a spanning cell, at the position of its
    // bottom-right cell; 0 elsewhere.
    BYTE span_columns[HTML_TABLE_GRID_ROWS][HTML_TABLE_GRID_COLUMNS];
    BYTE span_rows[HTML_TABLE_GRID_ROWS][HTML_TABLE_GRID_COLUMNS];
    // 0x2 top-left of a spanning cell, 0x4 merged with the right
    // neighbour, 0x8 merged with the position below.
    WORD span_flags[HTML_TABLE_GRID_ROWS][HTML_TABLE_GRID_COLUMNS];
};

// The table whose spans a level's grid holds, its counts (the bounds its
// spans were cut at), whether its tab rows were left out, and the row the
// last cell lookup stood in, with where the rows after it go on.
struct html_table_grid_state {
    html_node* table;
    BYTE rows;
    BYTE columns;
    BYTE skip_tab_rows;
    html_node* row;
    DWORD row_index;
    html_node* next_at;
    html_node* next_group;
    // The cell of row last placed and the column after it: the walk asks
    // for a row's cells in order, so the next is found from there.
    html_node* placed_cell;
    DWORD placed_next_column;
};

// What the skeleton of a level's table wrote: each cell's record by row and
// column (cell records are never removed while the table is open, so a
// cell's place is found without walking the table's records), the last
// record written, and whether the table went in at an insertion point.
struct html_table_skeleton {
    const html_node* table;
    BYTE rows;
    BYTE columns;
    DWORD inserted;
    record_storage* last;
    // rows x columns cell records, row by row; kept for the level's next
    // table and freed with the import (null when it could not be had).
    record_storage** cells;
    DWORD cells_room;
};

struct html_face_cache_entry {
    char face_name[HTML_FACE_NAME_LENGTH + 1];
    BYTE face_id;
};

// Paragraph texts whose reading into an empty change set is kept, and the
// longest text kept.
constexpr int HTML_PARAGRAPH_ANSWERS = 8;
constexpr int HTML_PARAGRAPH_ANSWER_TEXT = 256;

// A paragraph text as ParseParagraphString read it into an empty change
// set: the first pattern, its mask and the sets it gave.
struct html_paragraph_answer {
    char text[HTML_PARAGRAPH_ANSWER_TEXT];  // empty for an unused entry
    _CDPABDEFEXT pattern;
    int mask[21];
    WORD flags[6];  // add and remove of flags, flags2 and flags3
    unsigned long lists_wanted;
    unsigned long lists_refused;
    int shifts[4];  // left and right offset, left and right percent
};

// Family texts whose face the text look keeps.
constexpr int HTML_FAMILY_FACES = 8;
// The room of a face name and its NUL, as the item's face table has it.
constexpr int HTML_FAMILY_FACE_NAME_SIZE = 32;

// A family text, the face name it gave and where the item's face table
// held that name.
struct html_family_face {
    char family[HTML_FONT_COLOUR_NAME_SIZE];  // empty for an unused entry
    const void* item;
    WORD charset;
    WORD index;
    char name[HTML_FAMILY_FACE_NAME_SIZE];
};

// The item's faces after the built-ins by name (face_index.h): each slot
// holds a position in the item's face table, 0 when free.
constexpr int HTML_FACE_INDEX_SLOTS = 512;
struct html_face_index {
    const void* item;
    WORD indexed;  // the positions below it are in the slots
    BYTE highest;  // the highest face number among them
    BYTE slots[HTML_FACE_INDEX_SLOTS];
};

// A colour text as ParseColorString read it (from entry index 0).
struct html_colour_answer {
    char text[HTML_FONT_COLOUR_NAME_SIZE];  // empty for an unused entry
    WORD status;
    WORD index;
    DWORD rgb;
};

// Large (the table grids alone take 640 KB): make it on the heap, zeroed.
struct html_import_context {
    LSXLsiSession* session;
    html_lexer* lexer;
    html_node* document;  // root of the parse tree

    // The import record list: the node after which the next node goes
    // (null: at the end), the ends of the list, the node collected last.
    record_storage* insert_after;
    record_storage* last_record;
    record_storage* first_record;
    record_storage* newest_record;
    // Blocks the list's small nodes are carved from, chained through their
    // first word, and the bytes taken of the newest; freed with the list.
    void* record_blocks;
    DWORD record_block_used;
    // Records of the list that no later pass takes out (all but paragraph
    // definitions). Past the BODY_MAX_RECORDS an item holds, the import
    // cannot be written: records_refused is set, the list takes no more
    // and the walk ends.
    DWORD kept_records;
    DWORD records_refused;

    WORD charset_id;  // the page's character set; 0 when none was found

    // Walk flags, 0 or 1.
    DWORD resolve_local_resources;
    DWORD resolve_doclinks;
    DWORD auto_attach_files;
    DWORD suppress_black_background;
    DWORD allow_zero_size;
    DWORD right_to_left;
    DWORD word2000_document;
    DWORD skip_children;     // the node's children are not visited
    DWORD skip_node;         // neither its children nor its closing handling
    DWORD end_sibling_chain; // the node's following siblings are not visited
    DWORD in_head;
    DWORD in_style_element;  // text is style-sheet text
    DWORD link_open;         // a hotspot waits for the a element's end
    DWORD skip_next_image;
    DWORD text_consumed;     // the link text is written already
    DWORD passthru_active;
    DWORD preformatted;

    // Tables: open tables (0 outside any), the counts of the table being
    // measured, and per nesting level (indexed by table_depth) the tabbed
    // flag and the paragraph definition id in force when it was entered.
    LONG table_depth;
    BYTE table_rows;
    BYTE table_columns;
    DWORD tab_table_flags[HTML_TABLE_LEVELS + 1];
    WORD table_pabdef_ids[HTML_TABLE_LEVELS + 1];
    // Per nesting level, what the grid code keeps beside the grid.
    html_table_grid_state table_grid_states[HTML_TABLE_LEVELS + 1];
    // Per nesting level (indexed by table_depth), what its skeleton wrote;
    // tables nested below the deepest level with a grid of its own, whose
    // rows and cells only have their children visited.
    html_table_skeleton table_skeletons[HTML_TABLE_LEVELS + 1];
    DWORD tables_passed_over;
    // The current cell's border attribute (Word 2000 documents), whether a
    // side of its border word was set, and the width found for one side.
    WORD table_border_attribute;
    DWORD cell_border_set;
    WORD cell_border_width;

    // The import's copy of the caller's property string (session pool);
    // the walk appends computed settings to it. properties_size is the
    // copy's size in bytes, so an append knows when to grow it.
    char* properties;
    DWORD properties_size;
    char* blank_alt_string;  // memory-text import only
    DWORD body_start;

    // Status of the tree walk: each emitter or specialist overwrites it.
    WORD status;
    // Sticky: set on every out-of-memory failure of the walk and of the
    // list's emitters, so that a later success cannot hide it.
    DWORD out_of_memory;

    // Grid of table nesting level n at index n - 1.
    html_table_grid table_grids[HTML_TABLE_LEVELS];

    char base_pathname[HTML_BASE_PATHNAME_SIZE];
    // Set by the file import: base_pathname is the folder of the page's
    // own path (empty: the current folder), the one folder its pictures
    // and sheets are read from. Other imports read only under the absolute
    // folder their caller names (htmlimport/local_files.h).
    DWORD page_is_file;
    char image_view[HTML_IMAGE_VIEW_SIZE];

    // Lists: open lists; entry 0 the paragraph definition record in force
    // before the outermost list, entry d that of the list at depth d; a
    // cell's empty paragraph taken over by a list start.
    WORD list_depth;
    record_storage* list_base[HTML_LIST_BASE_SIZE];
    DWORD list_reused_paragraph;
    // Per list depth, while one of the list's items is open: the table
    // depth it opened at, plus 1 (0 while none is open). The item's further
    // blocks go on in its paragraph; those of a table cell in it do not.
    LONG list_item_table_depth[HTML_LIST_BASE_SIZE];

    DWORD preserve_image_notes;
    DWORD attachment_icon_image;  // the link's image is the attachment icon
    // The node in hand; while it is a text node the link builders import it
    // as the link text.
    html_node* current_node;
    // Read at most once per import; empty until first needed.
    char default_view_unid[HTML_VIEW_UNID_SIZE];
    // Colour (link font) text of the innermost font element or the link
    // builder; empty when none.
    char font_colour_name[HTML_FONT_COLOUR_NAME_SIZE];
    FONTID font_stack[HTML_FONT_STACK_SIZE];
    DWORD font_rgb_stack[HTML_FONT_STACK_SIZE];
    WORD font_depth;  // index of the top entry, 0 to 9
    // The page's few colour texts come back for most texts: read once.
    html_colour_answer colour_answers[HTML_COLOUR_ANSWERS];
    WORD colour_answer_next;  // the entry the next new text replaces
    // A page names its few families for most of its texts.
    html_family_face family_faces[HTML_FAMILY_FACES];
    WORD family_face_next;  // the entry the next new family replaces
    html_face_index face_index;
    // Block starts give the same few paragraph texts again and again.
    html_paragraph_answer paragraph_answers[HTML_PARAGRAPH_ANSWERS];
    WORD paragraph_answer_next;  // the entry the next new text replaces
    html_face_cache_entry face_cache[HTML_FACE_CACHE_SIZE];
    WORD face_cache_count;
    // The face a font element's face value last gave in the item: the walk
    // and the element's texts ask it of the same value in turn.
    const TarvoRTItem* face_memo_item;
    char face_memo_value[2 * HTML_FACE_NAME_LENGTH + 1];
    BYTE face_memo_face;
    WORD heading_point_size;  // 0 outside headings
    // Font text that restores the font in force before each open heading,
    // innermost at heading_depth - 1.
    char heading_restore_font[HTML_HEADING_RESTORE_DEPTH][HTML_HEADING_RESTORE_SIZE];
    WORD heading_depth;
    // The item's highest paragraph definition id has been read: the item's
    // records do not change while the import collects its own.
    DWORD item_pab_ids_read;
    // Per table nesting level (indexed by table_depth), the width of each
    // column in twips; 0 when not known.
    WORD table_column_widths[HTML_TABLE_LEVELS + 1][HTML_TABLE_GRID_COLUMNS];

    char* local_resource_prefix;
    // The import's style rules, and a second list that nothing fills: it
    // is handed to every style lookup as its second list.
    css_rule* css_rules;
    css_rule* second_css_rules;
    // Bytes of linked sheets read by this import (CSS_LINKED_SHEETS_MAX
    // at most).
    DWORD linked_sheet_bytes;
    // Bytes of local picture files read by this import
    // (LOCAL_PICTURES_MAX at most).
    DWORD local_picture_bytes;

    WORD paragraph_number;
    BYTE html_font_sizes[HTML_FONT_SIZE_ENTRIES];
    FONTID default_font;
    DWORD paragraph_text_size;  // text collected since the last paragraph break
    // The body's page colour, stored in the note only once the import's
    // records are written, so that a failed import leaves the note alone.
    DWORD page_colour_set;
    WORD page_colour_index;
    DWORD page_colour_rgb;

    float pixel_multiplier;
    float em_multiplier;
    float inches_per_cm;
    float inches_per_mm;
    float inches_per_point;

    char* passthru_start;
    char* passthru_end;
    char* doclink_text;  // memory-text import only
    // The rich text items the image import has loaded to copy graphics
    // from, with their indexes; freed with the import (image_import.h).
    struct html_image_sources* image_sources;

    // The engine's two words of a rich-text import: the body context whose
    // TEXT records are read, and the one the graphics import searches.
    body_context* source_body_context;
    body_context* companion_body_context;

    // Collapsed-section images of the page: 0 not looked for yet, 1 none,
    // 2 some.
    DWORD collapse_images;
};

#endif
