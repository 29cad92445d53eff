// The record skeleton of one HTML table, written at the import's insertion
// point before any cell content exists: the records that open the table, a
// cell record with its own paragraph definition and an empty text for every
// position of the grid (spans remove none), the table end and a paragraph
// after the table. The walk then puts each cell's content after its cell's
// records.
#ifndef HTMLIMPORT_SPARSE_TABLE_H
#define HTMLIMPORT_SPARSE_TABLE_H

#include "core/body_context.h"
#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;
struct html_node;

// Writes the skeleton of the table at table_depth (raised, its grid marked
// and its cell border text appended to properties by the caller) with the
// counts of CountParsedRowsAndColumns. Each cell record is remembered in
// the level's table_skeletons entry. Returns the first failure of the
// records written (generation goes on past it), else 0; 1028 for a missing
// argument or a level outside 1 to 10.
STATUS GenerateSparseTable(WORD columns, WORD rows, html_import_context* context, chunk_process_state* state,
                           html_node* table);

// 1 when the table's skeleton is open, with *record the cell record it
// wrote at (row, column) (null for a position without one); else 0.
int SkeletonCellRecord(const html_import_context* context, const html_node* table, DWORD row, DWORD column,
                       record_storage** record);

#endif
