// Table cell data records.
#include "generation/emit_table_cell.h"

#include "core/cd_records.h"
#include "core/status.h"
#include "generation/record_sink.h"

extern "C" STATUS GenerateTableCellData(BYTE signature, DWORD value1, DWORD value2, record_sink_state* state) {
    if (!state) return STATUS_BAD_ARGUMENT;
    // Zeroing the whole record also fills the fields that are not set below, so that no leftover
    // stack bytes reach the sink with the full-size copy.
    CDTABLECELLDATA record = {};
    record.Header.Signature = signature;
    record.Header.Length = sizeof(record);
    record.Word2 = 2;
    record.Word4 = 131;
    record.Value1 = value1;
    record.Value2 = value2;
    return CopyCDUpdated(&record, signature, sizeof(record), state);
}
