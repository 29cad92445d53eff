// The grid of an HTML table, measured on the parse tree before its records
// are written: its row and column counts, the spans kept in the grid of its
// nesting level, and the record skeleton position of each cell. Every pass
// places cells through WalkTableCells, so the span marks, the cell lookup
// and the widths agree on where each cell stands.
#ifndef HTMLIMPORT_TABLE_GRID_H
#define HTMLIMPORT_TABLE_GRID_H

#include "core/body_context.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "platform/types.h"

// Rows a table counts at most (the counts are bytes).
constexpr DWORD HTML_TABLE_MAX_ROWS = 255;
// Spans read from an attribute are cut to these (HTML's own bounds).
constexpr DWORD HTML_TABLE_MAX_COLSPAN = 1000;
constexpr DWORD HTML_TABLE_MAX_ROWSPAN = 65534;

// Whether a row (or a table's first row) is a tab row of a tabbed table.
// The tab detection installs it; while null no row is a tab row.
using html_tab_row_test = int (*)(html_import_context* context, html_node* node);
extern html_tab_row_test html_table_tab_row_test;
int TableIsTabRow(html_import_context* context, html_node* node);

// One cell of a table as the placement sees it.
struct html_table_cell_place {
    html_node* cell;      // td or th
    html_node* row_node;  // its tr
    DWORD row;            // rows of the table before it (tab rows left out when skipped)
    // The first column of its row, at or after the end of the cell before
    // it, that no span of an earlier row covers.
    DWORD column;
    // The cell's spans (at least 1), cut at the bounds of the walk; 1 for
    // a cell that stands outside them.
    DWORD row_span;
    DWORD column_span;
};

// Returns non-zero to stop the walk.
using html_table_cell_visit = int (*)(void* data, const html_table_cell_place& place);

// Visits the cells of the table whose first child is first, in document
// order, with their places: rows by tr (tbody, thead and tfoot entered one
// level; table and colgroup passed over), tab rows left out when
// skip_tab_rows is set. Spans cover positions only below row_limit and
// column_limit (at most 256 and 64). 1 when the visit stopped the walk.
int WalkTableCells(html_import_context* context, html_node* first, int skip_tab_rows, DWORD row_limit,
                   DWORD column_limit, html_table_cell_visit visit, void* data);

// Cells of one row from its first child: the cell count (colspans added),
// the smallest and largest rowspan. A tr among them ends the count.
void FindTDsPerTR(html_node* first, BYTE* min_rowspan, BYTE* max_rowspan, BYTE* cell_count);

// Rows (at most 255) and columns (1 to 64) of the table whose first child
// is first; the columns are at least as many as the placement fills.
void CountParsedRowsAndColumns(html_import_context* context, html_node* first, BYTE* rows, BYTE* columns);

// Marks the spans of the table (first child first) in the grid of
// table_depth, cut at the table's counts (table_rows, table_columns), and
// remembers the table and its counts for that level. Nothing outside
// levels 1 to 10.
void CheckParsedRowsAndColumnsForSpans(html_import_context* context, html_node* first);

// The position of a td, th or tr (its first cell) in its table: the row and
// column of its place moved to the last row and column of its span. 1 with
// the position, 0 when the node is not in a table's row.
int TableCellPosition(html_import_context* context, const html_node* cell, int skip_tab_rows, DWORD* row,
                      DWORD* column);

// With row or column given: stores the position (cut to 16 bits) and
// returns null. Else the record after which the cell's content goes: the
// last record of its cell record's run in the table's records; null when
// the node is not in a table or its position has no cell record.
record_storage* FindRelevantTableCell(html_node* cell, html_import_context* context, WORD* row, WORD* column,
                                      int skip_tab_rows);

// The left and right edges (twips) of the cell a nested table stands in,
// read from the cell records of the table around it (across the cell's
// columns when it spans several): 1 with the edges, 0 for a table in no
// cell or in one without records.
int EnclosingCellEdges(html_import_context* context, const html_node* table, WORD* left, WORD* right);

// The td or th of the table whose span covers grid position (row, column),
// counted from 0; null when none does.
html_node* FindRelevantTDNode(html_import_context* context, html_node* table, DWORD row, DWORD column);

// Splits a table the grid cannot hold into further tables that follow it
// as its next siblings, so every cell keeps a cell of its own: the rows past
// the 255th, 255 at a time, each in a table of its own, a cell spanning
// rows past a table's end cut there and, when it stands below column 64,
// going on as an empty cell of the same columns in the next table's first
// row (so the cells after it keep their columns); then the cells that
// stand at column 64 or past, 64 columns at a time (a band), each band in
// a table of its own with a row for each of the table's rows up to its
// last cell's. The further tables copy the table's attributes, their rows
// those of the rows they stand for. A cell spanning past a band's end
// keeps its band, cut at it; within a band cells close up to its left. A
// tabbed table is left whole. 0, or 263 with the tree whole but split only
// in part.
STATUS SplitOversizedTable(html_import_context* context, html_node* table);

#endif
