// Widths of an HTML table and its columns, in twips, settled before its
// records are written and kept per nesting level in the session's
// generation state (html_tables), where a nested table finds the width of
// the table that holds it.
#ifndef HTMLIMPORT_TABLE_WIDTHS_H
#define HTMLIMPORT_TABLE_WIDTHS_H

#include "core/session.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "platform/types.h"

// Width of a table that gives none, and the page width that an available
// width is measured from (twips).
constexpr LONG HTML_TABLE_DEFAULT_WIDTH = 10200;
constexpr LONG HTML_TABLE_PAGE_WIDTH = 12240;
constexpr LONG HTML_TABLE_DEFAULT_LEFT = 1440;

// The level's state in the session; null outside levels 1 to 10 or
// without a session.
html_table_level* TableLevel(html_import_context* context, LONG level);

// Settles the width of the table at table_depth and, through
// FindWidthsPerTable, its column widths; sets the level's tab-table flag.
// Returns 1 when the table's width is explicit (given in twips or measured
// from the cell around it), else 0.
int SetTableWidths(html_import_context* context, html_node* table, WORD columns);

// Fills the column widths of table_depth from the cells' widths, scaled to
// the table's width when that is absolute; copies them to the context's
// table_column_widths of the level.
void FindWidthsPerTable(html_import_context* context, html_node* table, WORD columns);

// The width a table may take, from the left margin: the explicit table
// width when there is one, else TableMarginRight= of the properties (inches
// from the page's left edge) less the left margin, else the page width less
// it. A result of 0 or less takes the page width less the left margin, and
// when that too is 0 or less, the default table width.
LONG TableAvailableWidth(const char* properties, LONG left_margin, WORD table_width, int explicit_width);

#endif
