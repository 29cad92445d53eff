// BEGIN and END records that bracket a construct, handed to the record sink.
#ifndef GENERATION_EMIT_BRACKETS_H
#define GENERATION_EMIT_BRACKETS_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

extern "C" {

// A 6-byte BEGIN (0xDD) or END (0xDE) with the version and the signature of
// the construct it opens or closes. A bracket naming TEXT (0xFF85) opens or
// closes a text envelope in the sink. The sink's status; 1028 for a null
// state.
DOVRA_EXPORT STATUS GenerateCDBegin(WORD signature, WORD version, record_sink_state* state);
DOVRA_EXPORT STATUS GenerateCDEnd(WORD signature, WORD version, record_sink_state* state);
}

#endif
