// What every writer of the record walk reads of a record: its fields, each
// only when the record holds it, the construct a BEGIN or END brackets, and
// whether a node lies inside the range being rendered.
#ifndef RENDER_RECORD_WALK_H
#define RENDER_RECORD_WALK_H

#include "platform/types.h"

struct html_generation_context;
struct record_storage;

// The field at offset, when the record is long enough to hold it.
bool RecordWord(const record_storage* node, DWORD offset, WORD* value);
bool RecordDword(const record_storage* node, DWORD offset, DWORD* value);
// The field at offset, or fallback when the record is too short for it.
WORD WordOr(const record_storage* node, DWORD offset, WORD fallback);
// The construct a BEGIN or END brackets; 0 for a short record.
WORD RecordConstruct(const record_storage* node);
// The node is set and not past the context's last record.
bool InRenderRange(const html_generation_context* context, const record_storage* node);
// A debug line of the walk, written when OstrelDebug= is above 2.
void RenderTrace(const char* text);

#endif
