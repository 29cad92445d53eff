// Colour records (text colour 0xD2, cell colour 0xD3, layer background
// 0x72), handed to the record sink.
#ifndef GENERATION_EMIT_COLOUR_H
#define GENERATION_EMIT_COLOUR_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

extern "C" {

// An 8-byte colour record under the byte signature: the flags word with
// COLOR_VALUE_FLAGS_ISRGB always set (the value is always RGB), then red,
// green and blue of rgb (0x00BBGGRR) and a zero byte. The sink's status;
// 1028 for a null state.
DOVRA_EXPORT STATUS GenerateCDColorValue(BYTE signature, DWORD rgb, WORD flags, record_sink_state* state);
}

#endif
