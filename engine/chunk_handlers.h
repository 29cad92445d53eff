// The chunk start and stop handlers: what the running action does when a
// chunk opens (after the pending run of records before it is copied) and
// when it closes.
#ifndef ENGINE_CHUNK_HANDLERS_H
#define ENGINE_CHUNK_HANDLERS_H

#include "platform/types.h"

struct chunk_process_state;

// The chunk's first record. Sets chunk_started and the chunk-start flag,
// copies the pending run on a rewriting walk, then runs the action's start
// step. 0 to go on, STATUS_NOT_FOUND (546) when the answer is complete, or
// why the action fails (the run's or the step's status).
//
// Steps: locate for Exists marks the chunk's last error 1298; sort keys
// add one entry per occurrence (263 without memory); set row label and
// set CellColor prepare their state; get PassthruHTML answers "TRUE" or
// "FALSE" in main_scratch and stops; set PassthruHTML opens or closes
// pass-thru before the chunk; get RecordType answers the first record's
// signature; the cell queries (CellIsMerged, TargetColumn, TargetRow)
// answer in property_text; InsideHotspot counts a chunk that opens inside
// a hotspot. A cell too short for its query leaves the answer as it was.
WORD ProcessStartChunk(BYTE* data, WORD signature, DWORD length, chunk_process_state* context);

// The record after the chunk (the closing record; after the walk, the
// item's current-font TEXT header). Runs the action's stop step: sort keys
// complete their entry; the margin queries answer "%5.3f" inches in
// property_text; set row label and set CellColor add their record once;
// set PassthruHTML closes or resumes pass-thru after the chunk. 0, or the
// status of a failing emission.
WORD ProcessStopChunk(BYTE* data, WORD signature, DWORD length, chunk_process_state* context);

#endif
