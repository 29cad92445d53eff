// The table builder: one complete table, in records, into the output of a
// chunk operation (AppendTable). The table's options come from the
// operation's property string (the session's operation_properties), the
// columns' widths, fixed flags and strings from the session's table column
// set, which the caller fills first.
#ifndef GENERATION_TABLE_BUILDER_H
#define GENERATION_TABLE_BUILDER_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

// The limits of AppendTable.
constexpr WORD TABLE_BUILDER_MAX_COLUMNS = 64;
constexpr WORD TABLE_BUILDER_MAX_ROWS = 255;
// Share of the table width a cell's FractionalWidth counts in.
constexpr DWORD TABLE_FRACTION_WHOLE = 28800;

// Process-wide: AppendTable's adjustable argument. Non-zero makes a table
// without property string fit the window and gives cells their share of
// the item's default table width.
extern "C" DOVRA_EXPORT DWORD global_adjustable_table;

extern "C" {

// Writes a table of rows x columns cells. 1028 with nothing written for a
// null context or session, columns outside 1-64, rows outside 1-255, or a
// left edge plus column widths past 65,535 twips; 263 when no work block can
// be had. The table begin, a cell, its PARAGRAPH, definition or reference
// failing ends the table with that status; other records failing do not,
// and the first failure is returned. 0 on success.
DOVRA_EXPORT STATUS GenerateTable(WORD columns, WORD rows, chunk_process_state* context);
}

#endif
