// Record matching: which records of an item open, continue and close the
// chunk that a definition names. CheckStartStop runs for every record of a
// walk (Process_OneCDRecord) and calls the action's chunk handlers.
#ifndef ENGINE_MATCHING_H
#define ENGINE_MATCHING_H

#include "platform/types.h"

struct chunkdef_info;
struct chunk_process_state;

// 1 when the record begins a wanted occurrence of the step's target, else 0.
// oneRecord receives whether the record is the whole target. Every field
// read is bounded by length: a record too short for a test does not match.
DWORD MatchInitiator(chunkdef_info* step, const BYTE* data, WORD signature, DWORD length, WORD previousSignature,
                     DWORD* oneRecord, chunk_process_state* context);

// 1 when the record ends the target of the step. stopBefore receives whether
// the record is left out of the chunk; inRange whether the step's occurrence
// is a wanted one; initiatorSeen tells whether MatchInitiator accepted the
// same record for the step.
DWORD MatchTerminator(chunkdef_info* step, const BYTE* data, WORD signature, DWORD length, WORD previousSignature,
                      DWORD* inRange, DWORD* stopBefore, DWORD initiatorSeen, chunk_process_state* context);

// Where the chunk opens and closes relative to the record being checked.
enum : int {
    CHUNK_EDGE_START = 1,        // opens here; the record is inside
    CHUNK_EDGE_STOP_BEFORE = 2,  // closes before this record
    CHUNK_EDGE_STOP_AFTER = 3,   // closes after this record, its last
};

// Told of every opening and closing that matching decides (the one at the
// end of a walk is the engine's); null unless a tracer sets it.
extern void (*chunk_edge_observer)(const chunk_process_state* context, int edge);

#endif
