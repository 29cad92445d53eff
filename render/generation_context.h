// The state of one rendering call. GenerateHTML and GenerateHTMLToMime make
// it (zero-filled, from the session's pool), hold it in the chunk's private
// record for the length of the call and free it before they return; the
// engine and every writer find it there. Nothing in it outlives the call.
#ifndef RENDER_GENERATION_CONTEXT_H
#define RENDER_GENERATION_CONTEXT_H

#include <stdio.h>

#include "generation/font_override.h"
#include "platform/database.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTChunk;
class TarvoRTItem;
struct record_storage;
struct xml_stack_node;
struct style_mapping;
struct table_level_state;
struct border_class;
struct paragraph_index;

// Size of the own output buffer and of the GenerateHTML result block.
constexpr DWORD GENERATION_BUFFER_SIZE = 65406;
constexpr int GENERATION_FONT_NAMES = 5;
constexpr int GENERATION_PABID_MAP = 256;
constexpr int GENERATION_LIST_REGISTRY = 100;
constexpr int GENERATION_BASE_PATHNAME = 276;  // with its NUL
constexpr int GENERATION_TEMP_NAME = 128;
constexpr int GENERATION_TEMP_PATH = 400;
constexpr int GENERATION_RECORD_LISTS = 256;  // entry 0 stays empty
constexpr int GENERATION_APPLIED_MAPPINGS = 10;
constexpr int GENERATION_BLOCK_LEVELS = 32;
constexpr int GENERATION_SECTION_BARS = 64;  // title bars kept, one per hotspot depth

// Flavours of the output.
enum : WORD {
    FLAVOUR_PLAIN = 0,
    FLAVOUR_HTML = 2,
    FLAVOUR_XHTML = 4,
};

// options1 bits.
enum : DWORD {
    OPT1_FORCE_PARAGRAPHS = 0x1,
    OPT1_FRAGMENT = 0x2,
    OPT1_OWN_IMAGE_DB = 0x4,
    OPT1_STANDARD_FONT_TAGS = 0x8,
    OPT1_LINK_EVENT_DOC = 0x10,
    OPT1_LINK_EVENT_URL = 0x20,
    OPT1_PRESERVE_SPACES = 0x40,
    OPT1_WAI_COMPLIANT = 0x200,
    OPT1_CRLF_LINES = 0x400,
    OPT1_NUL_LINES = 0x800,
    OPT1_TRANSLATION = 0x1000,
    OPT1_OUTPUT_TO_EVENT = 0x2000,
    OPT1_CSS_BORDERS = 0x4000,
    OPT1_MAKE_URL_HOTSPOTS = 0x8000,
};

// options2 bits.
enum : DWORD {
    OPT2_MOVE_STYLES_INLINE = 0x1,
    OPT2_ENCAPSULATE_TABLE = 0x2,
    OPT2_IMAGE_RELATIVE_TO_PAGE = 0x4,
    OPT2_TABBED_TABLES_IN_CSS = 0x100,
    OPT2_SECTIONS_IN_CSS = 0x200,
    OPT2_NO_EXTENDED_SPECIALS = 0x400,
    OPT2_CONSOLIDATE_PABIDS = 0x800,
    OPT2_CID_ICONS = 0x1000,
    OPT2_RESPECT_HIDDEN_FORMULAS = 0x2000,
    OPT2_DOCLINKS_RELATIVE = 0x4000,
    OPT2_URL_ENCODE_FILENAMES = 0x8000,  // also AddNewlinesRestricted
};

// options3 bits.
enum : DWORD {
    OPT3_OUTPUT_ALL_TO_EVENT = 0x1,
    OPT3_AUTO_QUOTE_HTML_PARAMS = 0x2,
    OPT3_FILL_EMPTY_TABLE_CELLS = 0x8,
    OPT3_SUPPRESS_IMAGES = 0x10,
    OPT3_SUPPRESS_ATTACHMENTS = 0x20,
    OPT3_SUPPRESS_LINKS = 0x40,
    OPT3_PREVIEW_MODE = 0x100,
    OPT3_WEB_MODE = 0x200,
    OPT3_MARK_DELIMITED_HTML = 0x400,
    OPT3_USE_XML_ENTITIES = 0x800,
    OPT3_SUPPRESS_FONT_FACE = 0x1000,
    OPT3_SUPPRESS_FONT_SIZE = 0x2000,
    OPT3_SUPPRESS_FONT_ATTRIBUTES = 0x4000,
    OPT3_SUPPRESS_FONT_COLOR = 0x8000,
};

// options4 bits.
enum : DWORD {
    OPT4_SPARSE_TABLE = 0x1,
    OPT4_AUTOTAG_TABLE = 0x2,
    OPT4_AUTOTAG_ROW = 0x4,
    OPT4_AUTOTAG_CELL = 0x8,
    OPT4_AUTOCLASS_TABLE = 0x10,
    OPT4_AUTOCLASS_ROW = 0x20,
    OPT4_AUTOCLASS_COLUMN = 0x40,
    OPT4_AUTOCLASS_SECTION = 0x80,
    OPT4_USE_P_TAGS = 0x100,
    OPT4_ALLOW_EMPTY_DIVS = 0x200,
    OPT4_SUPPRESS_DIV_INFO = 0x400,
    OPT4_RELATIVE_INDENTS = 0x800,
    OPT4_HYBRID_FONT_TAGS = 0x1000,
    OPT4_SPARSE_BY_WIDTH = 0x2000,
};

// options5 bits.
enum : DWORD {
    OPT5_SUPPORT_RICO = 0x1,
    OPT5_SUPPORT_DOJO = 0x2,
    OPT5_OPEN_FORM_DATA = 0x10,
    OPT5_OSTREL_SECTIONS = 0x20,
    OPT5_OSTREL_TABS = 0x40,
    OPT5_PRESET = 0x80,
};

// image_flags bits.
enum : DWORD {
    IMAGE_UNID_AS_FOLDER = 0x1,
    IMAGE_USE_NAME = 0x2,
    IMAGE_NO_OVERWRITE = 0x4,
    IMAGE_RESOURCE_TO_DISK = 0x8,
};

// encoding bits; only quoted-printable is ever set.
enum : DWORD {
    ENCODING_QUOTED_PRINTABLE = 0x1,
    ENCODING_ANY = 0x7,
};

struct html_generation_context {
    LSXLsiSession* session;
    record_storage* current_record;  // the stream writer's cursor
    record_storage* last_record;     // last record of the chunk
    // The output buffer (render/output_buffer.h appends to it): buffer_used
    // is its byte length, always exact (NUL line marks and the NULs of
    // quoted-printable escapes included), write_ptr is buffer + buffer_used,
    // and the byte at write_ptr is NUL. The text before buffer_processed has
    // been encoded and wrapped already and is only waiting for a
    // destination.
    char* write_ptr;
    char* properties;  // tracked copy of the caller's property string
    char* buffer;      // the caller's, or an own tracked block
    DWORD buffer_size;
    DWORD buffer_used;
    DWORD buffer_processed;
    DWORD own_buffer;  // buffer is a tracked block of ours
    // The encoded form of the unprocessed text during one flush pass (C
    // heap); null between passes.
    char* encoded_text;
    DWORD encoded_length;
    WORD max_line_length;  // 0: no wrapping
    DWORD flush_size;      // clamped to the buffer's room
    DWORD temp_file_count;
    DWORD charset_handle;
    DWORD force_font_size;
    DWORD force_font_face;
    DWORD force_font_color;
    DBREPLICAINFO replica_id;
    WORD csid;
    WORD preserve_tabs;
    WORD flavour;
    DWORD mime_mode;
    DWORD newline_on_paragraph;
    DWORD force_direction;
    DWORD use_unid;
    DWORD unid[4];
    WORD image_handling;
    WORD attachment_handling;
    WORD mime_part_number;
    char temp_file_name[GENERATION_TEMP_NAME];
    char temp_file_path[GENERATION_TEMP_PATH];
    char* image_url_directory;
    char* attachment_url_directory;
    char* inplace_image_url_directory;
    char* inplace_attachment_url_directory;
    char* image_directory;
    char* attachment_directory;
    char* default_subdirectory;
    char* attachment_graphic;
    DWORD attachment_text_in_link;
    char* link_url_directory;
    char* broken_link_url;
    char* broken_link_graphic;
    char* collapse_graphic;
    char* expand_graphic;
    char* tab_graphic;
    char* delimited_html_start;
    char* delimited_html_end;
    char* css_bullet_graphic;
    char* css_circle_bullet_graphic;
    char* css_square_bullet_graphic;
    char* css_check_bullet_graphic;
    char* dblink_graphic;
    char* viewlink_graphic;
    char* doclink_graphic;
    char* anchorlink_graphic;
    char* resolve_wiki;
    char* open_database_string;
    char* open_view_string;
    char* open_document_string;
    char* open_image_resource_string;
    char* open_element_string;
    char* inline_style_open;
    char* inline_style_close;
    char* css_tab_nosel_background;
    char* css_tab_nosel_text;
    char* css_tab_sel_background;
    char* css_tab_sel_text;
    char* doclink_text;
    char* blank_alt_string;
    char* file_names_field;
    char* see_attached_msg;
    WORD font_sizes[6];
    DBHANDLE image_db;
    DWORD options1;
    DWORD options2;
    DWORD options3;
    DWORD options4;
    DWORD options5;
    DWORD image_flags;
    DWORD encoding;
    FILE* temp_file;  // open MP file
    FILE* out_file;   // the caller's FILE
    xml_stack_node* tag_stack;
    xml_stack_node* tag_stack_alt;
    DWORD tag_pushes;  // pushes on either stack so far (xml_stack_node::order)

    // Engine hand-over (set up by the engine for action 2419).
    WORD chunk_target_type;
    DWORD render_at_end;  // a sub-definition: each occurrence is one part

    // Stream writer state.
    char* closing_text;
    DWORD table_open;
    DWORD row_open;
    DWORD pending_break;
    char* open_url_start;
    // Printable ASCII bytes as the session's character set measures them,
    // for the text runs' plain stretches: 0 not yet measured, 1 one byte
    // each, 2 longer.
    BYTE ascii_byte_width[0x80];
    WORD table_level;
    WORD layer_depth;
    WORD outer_layer_level;
    record_storage* pabdefs[GENERATION_RECORD_LISTS];
    WORD pabdef_count;
    record_storage* stylenames[GENERATION_RECORD_LISTS];
    WORD stylename_count;
    WORD current_stylename;
    WORD current_pabdef;
    WORD previous_pabdef;
    // Every definition and style name by id (render/paragraph_index.h):
    // the lists above keep only the first ones. current_definition is the
    // definition of the paragraph being written, wherever it stands.
    paragraph_index* paragraph_records;
    const record_storage* current_definition;
    WORD large_paragraph_open;
    WORD section_count;
    WORD section_stack_id;
    WORD last_pabid;
    DWORD head_written;  // "</head><body>" went out (once per rendering)

    char font_names[GENERATION_FONT_NAMES][32];
    char css_font_lists[GENERATION_FONT_NAMES][64];
    WORD pabid_from[GENERATION_PABID_MAP];
    WORD pabid_to[GENERATION_PABID_MAP];
    WORD pabid_count;
    DWORD local_symbols;
    DWORD mime_counters[5];
    font_override th_font[2];
    DWORD th_font_filter[2][FONT_PART_COUNT];
    DWORD th_font_set;
    char base_pathname[GENERATION_BASE_PATHNAME];
    record_storage* list_registry[GENERATION_LIST_REGISTRY];  // list definitions met, from the first slot
    TarvoRTChunk* chunk;
    TarvoRTItem* item;
    // Local date of the call, for the generator comment.
    int month;
    int day;
    int year;

    // Writers' own fields are added below this line.

    // Text runs and fonts (render/text_runs.h). Fonts are FONTIDs: face,
    // attributes, palette colour, point size from the low byte up.
    DWORD base_font;
    DWORD current_font;
    DWORD in_link;        // a link anchor is open
    DWORD basefont_mode;  // the body font is wanted as a basefont tag
    style_mapping* paragraph_style_mapping;
    style_mapping* applied_style_mappings[GENERATION_APPLIED_MAPPINGS];
    WORD applied_style_mapping_count;
    WORD block_level;
    DWORD block_empty[GENERATION_BLOCK_LEVELS];
    // Character sets for numeric references, loaded on first use and
    // unloaded when the outermost stream call ends (NLS_PINFO).
    void* charset_iso;
    void* charset_unicode;
    DWORD charset_loads;
    WORD stream_calls;  // ProcessXMLStream calls running

    // Graphics (render/graphics.h). attachment_in_hotspot is set by the
    // hotspot writer while an attachment hotspot is open: pictures inside
    // it are the attachment's own.
    DWORD attachment_in_hotspot;
    DWORD image_directory_made;  // image_directory exists (made once)

    // Hotspots (render/hotspots.h). section_bars holds the title bar written
    // at each hotspot depth below GENERATION_SECTION_BARS; deeper hotspots
    // keep counting in section_stack_id but store no bar.
    DWORD attachment_directory_made;  // attachment_directory exists (made once)
    record_storage* section_bars[GENERATION_SECTION_BARS];

    // Tables (render/tables.h). The per-level state is one record per
    // table level, grown as tables nest (TableLevel); the border classes
    // are those the style pass met, each code once.
    record_storage* current_cell;     // cell whose markup is open
    record_storage* pretable_record;  // PRETABLEBEGIN of the table being opened
    record_storage* table_record;     // TABLEBEGIN the stream writer met
    WORD table_count;                 // tables opened in this rendering
    WORD data_table_count;            // DovraDataTable= tables opened
    DWORD auto_width;
    DWORD no_borders;
    DWORD section_panel_open;
    table_level_state* table_levels;  // C heap, table_level_capacity records
    DWORD table_level_capacity;
    border_class* border_class_table;  // C heap
    DWORD border_class_count;
    DWORD border_class_capacity;

    // Tabbed tables (render/tabbed_tables.h): the tab icon was written as
    // a "cid:" reference, which the MIME writer then attaches.
    DWORD tab_image_used;

    // Output stage (render/output_stage.h): the longest line its wrapping
    // wrote, the line end not counted; last_pass is set for the pass that
    // ends a rendering without being final (it raises ActOnText or writes
    // a file), so that it keeps no unfinished line back.
    DWORD longest_line;
    DWORD last_pass;
    // Where the text of the next pass starts in the markup: inside a tag,
    // and the quote mark of an attribute's value open there (0 none),
    // inside a closing tag; whether it goes on a line the last pass wrote
    // in part, and how much of that line stands since its last line mark.
    DWORD wrap_in_tag;
    DWORD wrap_quote;
    DWORD wrap_closing;
    DWORD wrap_continues;
    DWORD wrap_line_written;
    // Bytes at the start of the unprocessed text: the unfinished line the
    // last pass kept back for the next one.
    DWORD kept_line;
};

#endif
