// Colour records.
#include "generation/emit_colour.h"

#include "core/cd_records.h"
#include "core/status.h"
#include "generation/record_sink.h"

extern "C" STATUS GenerateCDColorValue(BYTE signature, DWORD rgb, WORD flags, record_sink_state* state) {
    if (!state) return STATUS_BAD_ARGUMENT;
    CDCOLOR record = {};
    record.Header.Signature = signature;
    record.Header.Length = sizeof(record);
    record.Flags = static_cast<WORD>(flags | COLOR_VALUE_FLAGS_ISRGB);
    // Red sits in the lowest byte of rgb: 0x00332211 gives Red 0x11, Green 0x22 and Blue 0x33. The
    // masks drop whatever the top byte holds, so it never reaches the record.
    record.Red = static_cast<BYTE>(rgb & 0xFF);
    record.Green = static_cast<BYTE>((rgb >> 8) & 0xFF);
    record.Blue = static_cast<BYTE>((rgb >> 16) & 0xFF);
    return CopyCDUpdated(&record, signature, sizeof(record), state);
}
