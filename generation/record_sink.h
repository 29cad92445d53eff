// The record sink: the one path by which a generated or copied record
// reaches the output of a chunk action. It appends a copy of each record to
// the output record list of the state's item and keeps that output
// structurally valid on the way: table nesting, row numbers, paragraph ids,
// definitions an earlier step removed, margins inside cells.
#ifndef GENERATION_RECORD_SINK_H
#define GENERATION_RECORD_SINK_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

// Extended error of a structure error.
constexpr WORD SINK_EXTENDED_STRUCTURE_ERROR = 20025;
// Longest record the sink takes: what the codec can write back.
constexpr DWORD SINK_MAX_RECORD_LENGTH = 64382;
// The buffer is closed and a new one opened when a record would pass
// capacity less this.
constexpr DWORD SINK_FLUSH_RESERVE = 16384;

// Process-wide: signature of the last record the sink placed in the output;
// never reset between actions.
extern "C" WORD previous_record_type;

extern "C" {

// Appends a copy of the native record (length bytes) to the output of the
// state's item, under signature; the record itself is never changed.
// 0 (also when the record is dropped), 1027 on a structure error (message
// "DOVRA: ... Operation failed!" to the message handler, extended error
// 20025; nothing appended), 1028 for a null argument, a record over
// SINK_MAX_RECORD_LENGTH or one too short for the fields its signature
// makes the sink read (before any state changes), 263 when memory runs
// out, ERR_ITEM_TOO_BIG past 65,535 output records, or the status of
// StoreBodyItem, CreateBodyItem or, while an import runs, of
// CopyCDUpdatedToRec. A state without an open output buffer gets one
// (CreateBodyItem) before the first record is appended.
DOVRA_EXPORT STATUS CopyCDUpdated(const void* record, WORD signature, DWORD length, record_sink_state* state);
}

#endif
