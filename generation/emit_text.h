// Text runs as TEXT records (0xFF85), handed to the record sink.
#ifndef GENERATION_EMIT_TEXT_H
#define GENERATION_EMIT_TEXT_H

#include "core/cd_records.h"
#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

// Text bytes one TEXT record carries at most: with its 8-byte header and
// FONTID the record is as long as the codec converts (64,382 bytes).
constexpr DWORD EMIT_TEXT_MAX_BYTES = 64374;

// Font of a TEXT record made without a template: face 1, no attributes,
// colour 0, 10 points.
constexpr FONTID EMIT_DEFAULT_FONTID = 0x0A000001;

extern "C" {

// Writes length bytes of LMBCS text as TEXT records in the FONTID of
// textTemplate (an 8-byte TEXT header and FONTID of which only the FONTID is
// read; null gives EMIT_DEFAULT_FONTID). Length 0 writes one empty TEXT
// record of 8 bytes. A text longer than EMIT_TEXT_MAX_BYTES goes into
// several records, each cut between two characters.
// The sink's status; at its first non-zero status no further record is
// written. 263 when the session's pool has no work block; 1028 for a
// negative length, a null text of non-zero length or a null state.
DOVRA_EXPORT STATUS GenerateCDText(const BYTE* text, LONG length, const CDTEXT* textTemplate,
                                   record_sink_state* state);
}

#endif
