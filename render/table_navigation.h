// Structural questions over the records of one table, answered in list
// order: the next and previous cell, the table's end, the cell record that
// displays a covered position, where spans and rows start, header cells,
// and whether every paragraph of a table is hidden. Walks stay within a
// row or a span (nested tables are stepped over by depth), so a long table
// costs no more per cell than a short one.
#ifndef RENDER_TABLE_NAVIGATION_H
#define RENDER_TABLE_NAVIGATION_H

#include "platform/types.h"

struct html_generation_context;
struct record_storage;

// Signature tests: a cell is a TABLECELL or nested TABLECELL (0xA4, 0xD0),
// and likewise for table begin (0xA3, 0xCF) and end (0xA5, 0xD1).
bool IsTableCell(const record_storage* node);
bool IsTableBegin(const record_storage* node);
bool IsTableEnd(const record_storage* node);

// The fields of a cell record the walks use; false when node is no cell or
// too short to hold them (then the fields are 0, the spans 1).
struct table_cell_fields {
    BYTE row;
    BYTE column;
    BYTE flags;  // 0x04 covered horizontally, 0x08 covered vertically
    BYTE row_span;
    BYTE column_span;
};
bool ReadTableCell(const record_storage* node, table_cell_fields* cell);

// The context is not read by the walks.
record_storage* FindNextTableCell(const html_generation_context* context, record_storage* cell);
record_storage* FindPreviousTableCell(const html_generation_context* context, record_storage* cell);
record_storage* FindEndOfTable(const html_generation_context* context, record_storage* node);
record_storage* FindDisplayedTableCell(const html_generation_context* context, record_storage* cell);
DWORD CellStartsSpan(const html_generation_context* context, const record_storage* cell,
                     const record_storage* displayed);
DWORD CellStartsRow(const html_generation_context* context, record_storage* cell);
DWORD AllRowCellsInvisible(const html_generation_context* context, record_storage* cell);
// The header flag word (0x1 column header, 0x2 row header) of the
// table-cell-data record that follows node in its cell; 0 when none.
DWORD CellIsHeader(const html_generation_context* context, const record_storage* node);

// 1 when RespectHiddenFormulas= is on and every paragraph of the table at
// *node is hidden; *node then moves past the table's end. A table without
// paragraph references is judged by the definition in force where it
// begins (current_pabdef), shown when there is none.
DWORD TableAllHidden(html_generation_context* context, record_storage** node);

// Whether column has the fixed-width bit in the pre-table record
// (FixedColumns for columns 0-31, FixedColumns2 for 32-63; none beyond).
// False for a null record or one too short for the word.
bool ColumnHasFixedWidth(const record_storage* pretable, DWORD column);

#endif
