// The table cell data record that the HTML import writes for header cells,
// handed to the record sink.
#ifndef GENERATION_EMIT_TABLE_CELL_H
#define GENERATION_EMIT_TABLE_CELL_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

extern "C" {

// A 20-byte record under the byte signature (SIG_CD_TABLECELLDATA from the
// import): the words 2 and 131, zeros, then value1 and value2 as given. The
// sink's status; 1028 for a null state.
DOVRA_EXPORT STATUS GenerateTableCellData(BYTE signature, DWORD value1, DWORD value2, record_sink_state* state);
}

#endif
