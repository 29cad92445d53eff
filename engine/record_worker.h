// The per-record worker: the frame that runs the current action on one
// record inside an open chunk, and the answer cases that navigation and the
// chunk properties rest on.
#ifndef ENGINE_RECORD_WORKER_H
#define ENGINE_RECORD_WORKER_H

#include "platform/types.h"

struct chunk_process_state;

// Action codes and locate callers the worker knows by number.
enum : WORD {
    ACTION_LOCATE = 1,
    ACTION_CONTAINS_SOMETHING = 2304,
    ACTION_CONTAINS_TEXT = 2305,
};
enum : WORD {
    LOCATE_FOR_EXISTS = 2315,
    LOCATE_FOR_FIRST_RECORD = 2316,
    LOCATE_FOR_LAST_RECORD = 2321,
    LOCATE_FOR_FIND = 2427,
};

// Runs the current action on one record of the chunk. A record a read-ahead
// already wrote is neither handed to the action nor copied again. On a
// rewriting walk what the case leaves of the record goes to the sink, and a
// dropped record marks the item modified (not for the highlight actions).
// Returns 0, the sink's or the case's status, or STATUS_NOT_FOUND (546)
// when a case has its answer and the walk can stop.
//
// Answers: locate fills the session's first_record (first record inside
// the chunk; a stop at once for Exists and FirstRecord) and last_record;
// the contains tests add 1 to contains_answer and stop at the first hit.
WORD ProcessChunkRecord(BYTE* data, WORD signature, DWORD length, chunk_process_state* context);

#endif
