// The engine entry: one chunk action over the records of the chunk's item.
// ProcessChunk makes the action's context, loads the records, runs the
// action's pre-passes, walks the records and, for a rewriting action,
// installs and commits the new record list.
#ifndef ENGINE_PROCESS_CHUNK_H
#define ENGINE_PROCESS_CHUNK_H

#include "core/export.h"
#include "generation/retrieval.h"
#include "platform/types.h"

class TarvoRTChunk;
struct chunkdef_info;
struct chunk_process_state;
struct record_storage;

// Runs one action. extraSteps is a chain parsed for this call only, walked
// after the chunk's own steps (the caller keeps and frees it); notUsed is
// always 0, and so is the item name, which the item already gives. Returns
// 0, STATUS_READ_ONLY_DONE after a query, or why the action failed; a
// failed action leaves the item's records and the note as they were.
WORD ProcessChunk(TarvoRTChunk* chunk, NOTEHANDLE noteHandle, char* itemName, WORD action, WORD p1, WORD p2,
                  WORD p3, WORD p4, char* text1, char* text2, DWORD notUsed, chunkdef_info* extraSteps,
                  TarvoRTChunk* otherChunk);

// One record of the walk; a non-zero status ends the walk.
WORD Process_OneCDRecord(BYTE* data, WORD signature, DWORD length, chunk_process_state* context);

// Unlinks a node from its neighbours, frees what it owns and destroys it;
// returns the node that followed it. The caller mends a list head or tail
// that pointed at it.
record_storage* ConsumeRecord(record_storage* node);

// Start and stop matching (engine/matching.cpp) and the per-record work of
// an action (engine/chunk_handlers.h, engine/record_worker.h).
WORD CheckStartStop(BYTE* data, WORD signature, DWORD length, chunk_process_state* context);
WORD ProcessStartChunk(BYTE* data, WORD signature, DWORD length, chunk_process_state* context);
WORD ProcessChunkRecord(BYTE* data, WORD signature, DWORD length, chunk_process_state* context);
WORD ProcessStopChunk(BYTE* data, WORD signature, DWORD length, chunk_process_state* context);

// Copies the pending run of records outside the chunk (from copy_mark up
// to the record before the current one) through the sink; copy_mark
// becomes 0. 0 or the sink's status.
WORD FlushCopyRun(chunk_process_state* context);

// The host's interruption hook, polled every 100 records of a walk; a
// non-zero answer stops the action with STATUS_INTERRUPTED.
extern "C" DOVRA_EXPORT WORD (*ControlBreak)(void);

// Set by the font override's users when a colour is given; cleared at
// each action.
extern DWORD global_rgb_set;

#endif
