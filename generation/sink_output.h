// The output side of a rewrite, as the record sink keeps it: the state's
// item receives the records in its output context, and the state's buffer
// start, write position and capacity follow the current output buffer.
#ifndef GENERATION_SINK_OUTPUT_H
#define GENERATION_SINK_OUTPUT_H

#include "core/export.h"
#include "platform/types.h"

struct record_sink_state;

extern "C" {

// Opens a new BODY_OUTPUT_CAPACITY-byte output buffer for the state's item:
// its output context is made on first use (the item's note and name), the
// buffer becomes a new body item and the context's current buffer, and the
// state's buffer start, write position and capacity point at it. 0; 263
// without memory (the state keeps its old buffer); 1028 without a state,
// session or item.
DOVRA_EXPORT STATUS CreateBodyItem(record_sink_state* state);
// Closes the last output buffer at the state's write position: its size
// becomes the bytes written and its last record the output list's last.
DOVRA_EXPORT void StoreBodyItem(record_sink_state* state);

// After a failed rewrite: frees the platform handles of the state's handle
// table from index first to its count, sets the count to 0, and unlocks and
// frees the state's locked handle; 0. The output context and its buffers
// go with the context (CleanupBodyContext).
DOVRA_EXPORT STATUS CleanupBodyItems(record_sink_state* state, WORD first);

}

#endif
