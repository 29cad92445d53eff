// What the tree walk does for table, tr, td and th: a table's whole record
// skeleton is written when the walk meets it; each cell then moves the
// insertion point into its place in the skeleton, writes its settings into
// its cell record (alignment, borders, vertical alignment, background image
// and colour, header scope, tab label) and has its children visited there;
// the table's end puts the insertion point after the table. Each entry
// keeps its status in the context (out_of_memory too) and returns it; a
// node to pass over is marked with the context's skip flags.
#ifndef HTMLIMPORT_TABLE_WALK_H
#define HTMLIMPORT_TABLE_WALK_H

#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;
struct html_node;

// Nesting depth at which tables stop being written: from there on a table,
// its rows and its cells only have their children visited.
constexpr LONG HTML_TABLE_WRITTEN_LEVELS = 9;

// A cell's border side takes at most this width (4 bits).
constexpr WORD HTML_CELL_BORDER_MAX = 15;

STATUS ImportTableStart(chunk_process_state* state, html_import_context* context, html_node* node);
// A caption of a table being written was walked before the table's
// records (ImportTableStart): it is passed over.
STATUS ImportTableCaption(chunk_process_state* state, html_import_context* context, html_node* node);
STATUS ImportTableRow(chunk_process_state* state, html_import_context* context, html_node* node);
STATUS ImportTableCell(chunk_process_state* state, html_import_context* context, html_node* node);
STATUS ImportTableEnd(chunk_process_state* state, html_import_context* context, html_node* node);

#endif
