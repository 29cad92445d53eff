// What the files of the record sink share: one call's working set and the
// handlers of its per-signature steps.
#ifndef GENERATION_SINK_INTERNAL_H
#define GENERATION_SINK_INTERNAL_H

#include "core/body_context.h"
#include "core/little_endian.h"
#include "generation/process_state.h"
#include "platform/types.h"

struct _internal_SESS;
struct _internal_RTITEM;

namespace sink {

// Signatures the sink handles beside those of core/cd_records.h.
enum : WORD {
    SIG_LARGE_PARAGRAPH = 0xFF68,
    SIG_HOTSPOTEND = 0x00AA,
    SIG_V4HOTSPOTEND = 0x00AE,
    SIG_LAYOUT = 0x00B7,
    SIG_HTML_BEGIN = 0xFFCC,
    SIG_HTML_END = 0xFFCD,
    SIG_TEXT_SIDE = 0xFFC3,
};

// One call of CopyCDUpdated.
struct Call {
    record_sink_state* state;
    _internal_SESS* session;
    _internal_RTITEM* item;
    body_context* output;
    BYTE* copy;  // the record: the caller's until its node is made (read only), then the node's copy
    WORD signature;
    DWORD length;
    LONG level;  // the table level L of the per-signature step

    // Planned before anything changes.
    WORD reference_id;        // a PABREFERENCE's id once resolved
    int restore_index;        // deleted-definition store entry it brings back, or -1
    DWORD restore_length;     // bytes of that entry brought back
    bool paragraph_first;     // a PARAGRAPH goes before this table begin
    record_storage* restored; // node of the definition brought back
    record_storage* paragraph;
};

// Reports a structure error: the message to the message handler, extended
// error 20025; returns 1027.
STATUS StructureError(record_sink_state* state, const char* text);

// Table records (sink_tables.cpp).
void TableBegin(Call& call);
STATUS TableCell(Call& call);
STATUS TableEnd(Call& call);
// After a table end: the level's column definitions go and the level falls.
void CloseLevel(record_sink_state* state);
// Margin fitting of a paragraph definition inside a cell of level L.
bool FitsMargins(const record_sink_state* state, LONG level);
WORD CellBase(const record_sink_state* state, LONG level);
WORD CellLimit(const record_sink_state* state, LONG level);

// Paragraph records and the deleted-definition store (sink_paragraphs.cpp).
// The id a PABREFERENCE carrying incoming takes, without taking it.
WORD ResolveReferenceId(const record_sink_state* state, WORD incoming);
// Takes it: clears what it came from.
void TakeReferenceId(record_sink_state* state, WORD incoming);
// Index of the first stored definition of the id, or -1.
int FindStoredDefinition(const _internal_SESS* session, WORD id);
// Bytes of a stored definition that can be brought back: its length word,
// at most the 92 bytes of the copy; 0 when it cannot hold its id.
DWORD StoredDefinitionLength(const _internal_SESS* session, int index);
// Frees and removes one stored definition.
void RemoveStoredDefinition(LSXLsiSession* session, int index);
void Definition(Call& call);
void Reference(Call& call);

}  // namespace sink

#endif
