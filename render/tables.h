// Tables as HTML: the table tag with its attributes, rows with their row
// groups, and cells with their spans, widths, borders, colours and
// background images. The stream writer hands a table to ProcessXMLTable at
// its pre-table or begin record, or at a cell when the rendered chunk starts
// inside a table; the cell contents go back to the stream writer one level
// deeper.
#ifndef RENDER_TABLES_H
#define RENDER_TABLES_H

#include "platform/types.h"

struct html_generation_context;
struct record_storage;
struct table_header_ids;

// The state of the table open at one table level.
struct table_level_state {
    WORD table_number;      // used in ids
    DWORD tabbed_table;     // ViewerType 4
    DWORD accordion_table;  // ViewerType 8 with SupportRico=
    DWORD cell_empty;       // the open cell has written nothing yet
    record_storage* resume_record;  // where the walk goes on after a row-spanning cell
    DWORD row_span_open;
    WORD cell_spacing[2];  // horizontal, vertical (twips)
    WORD table_width;      // twips, fit-to-window tables
    WORD border_state;     // 0xFFFF per-cell CSS borders, 0 none, 1 all single
    // Background colour of the cell enclosing the table at this level.
    char cell_colour[20];
    record_storage* table_begin;
    record_storage* pretable;
    WORD data_kind;         // DovraDataTable= kind, 0-4
    WORD data_table_index;  // 1 for the first data table of the rendering
    WORD open_row;          // position row of the open tr, plus 1; 0 none
    DWORD fit_to_window;
    DWORD last_column;
    // Rows in which some cell or span begins: only they are written (all
    // of them while rows_marked is 0).
    DWORD written_rows[8];
    DWORD rows_marked;
    table_header_ids* header_ids;  // ids of the header cells, by column and row
};

// One border class of the style pass: the code (one hex digit per side,
// top, right, bottom, left) and its declarations.
struct border_class {
    char code[8];
    char* rule;  // C heap
};

// The state of level (grown as needed, new levels zero); null when memory
// runs out.
table_level_state* TableLevel(html_generation_context* context, DWORD level);
// Clears the state of every level in use (the top call's start).
void ResetTableLevels(html_generation_context* context);
// The stream writer wrote something into the open cell.
void ClearCellEmpty(html_generation_context* context);
// Frees the per-level state and the border classes.
void FreeTableState(html_generation_context* context);

// Keeps a border code with its declarations (once); the rule text of a
// code, or null when the style pass did not meet it.
STATUS AddBorderClass(html_generation_context* context, const char* code, const char* rule);
const char* FindBorderClass(const html_generation_context* context, const char* code);

// Writes the table at current_record (a pre-table, table begin or cell
// record) and what follows it in the same table. 0; 257 when a row opens
// with no record after it; 263 when a tracked copy or the output fails; or
// the status of a nested level that ended the walk.
STATUS ProcessXMLTable(html_generation_context* context, WORD stopSignature, WORD depth);

// The end of the stream for an encapsulating table: "</tr>" when its row is
// open, then "</table>".
STATUS CloseEncapsulatingTable(html_generation_context* context);
// A later top-level call continues the encapsulating table: takes back the
// trailing "</table>" (and "</tr>" before it when its row is open).
void ReopenEncapsulatingTable(html_generation_context* context);

#endif
