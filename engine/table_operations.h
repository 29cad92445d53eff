// Table operations of the chunk: the per-record work of the row sort keys
// (11), the occurrence sort keys (2), the row sort (2396, 2397), the row
// append (2355), the cell border (2407), the table change (2413) and the
// table properties (2414), with the start and stop steps of the table
// appends (2359, 2443) and of 2355, 2396 and 2397.
#ifndef ENGINE_TABLE_OPERATIONS_H
#define ENGINE_TABLE_OPERATIONS_H

#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

enum : WORD {
    TABLE_ACTION_OCCURRENCE_KEYS = 2,
    TABLE_ACTION_ROW_KEYS = 11,
    TABLE_ACTION_APPEND_ROW = 2355,
    TABLE_ACTION_APPEND_TABLE = 2359,
    TABLE_ACTION_SORT_BY_ROW = 2396,
    TABLE_ACTION_SORT_BY_ROW_NEXT = 2397,
    TABLE_ACTION_CELL_BORDER = 2407,
    TABLE_ACTION_CHANGE_TABLE = 2413,
    TABLE_ACTION_TABLE_PROPERTIES = 2414,
    TABLE_ACTION_TABLE = 2443,
};

// Extended errors of the table methods.
constexpr WORD TABLE_ERROR_OUT_OF_RANGE = 20017;
constexpr WORD TABLE_ERROR_NOT_TABLE_OR_ROW = 20016;
constexpr WORD TABLE_ERROR_NOT_TABLE = 20023;

// Longest sort key taken from a TEXT record.
constexpr WORD TABLE_SORT_KEY_MAX = 1023;

// The record cases. record and length may be replaced by a rebuilt record
// held in *temporary (freed by the caller); length 0 withholds the record.
bool IsTableAction(WORD action);
void RunTableCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                  tarvo_allocation*& temporary, bool& leave, WORD& status);

// The chunk start and stop steps.
bool HasTableStartStep(WORD action);
WORD RunTableStartStep(chunk_process_state* context);
bool HasTableStopStep(WORD action);
WORD RunTableStopStep(chunk_process_state* context, WORD signature);

// Makes room for one more sort entry: the array grows geometrically (from
// 256 entries), so a chunk of many occurrences is not copied once per
// entry. 263 when memory fails, the entries kept.
WORD ReserveSortEntry(chunk_process_state* context);

#endif
