// Field generation: one form field written into the operation's output
// from the five field records of the chunk's field buffers, with a name
// that no item of the note has yet, its LotusScript events in an item of
// the note and its JavaScript events as EVENT and BLOBPART records.
#ifndef GENERATION_FIELD_GENERATION_H
#define GENERATION_FIELD_GENERATION_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

// Names tried for a field whose name the note has: the name and 1 .. 9,999.
constexpr int FIELD_NAME_CANDIDATES = 9999;
// The part of a name that the field keeps.
constexpr size_t FIELD_NAME_MAX = 63;
// Longest LotusScript source item: its value and type word in a u16.
constexpr size_t FIELD_SCRIPT_SOURCE_MAX = 65533;
// Item flags of the field's empty item and of its LotusScript item.
constexpr WORD FIELD_ITEM_FLAGS = 0x0100;
constexpr WORD FIELD_SCRIPT_ITEM_FLAGS = 0x0001;

extern "C" {

// Writes the field of the chunk's field buffers (context->chunk) through
// the context's record sink: with wrap non-zero inside a BEGIN and an END
// and followed by an empty text; the embedded control and the two extended
// records; the field record, named newName (null: its own name; either cut
// to 63 characters), unless mode is "Modify" made unique in the note
// (context->note_handle) and listed in its $Fields with an empty item of
// that name; fontString (null: keep the FONTID) over the item's default
// font; the LotusScript and JavaScript events of the chunk's event slots
// 1 .. event_data_kind; the ID/NAME record.
// 1028 with nothing written and the note unchanged for a null context or
// chunk, stored part lengths that do not add up within the record and its
// buffer, a record, script source or script that would pass its limit, or
// a name for which every candidate exists; 263 likewise when one of the
// first four buffers is missing. Otherwise the first failure of a sink
// write or platform call (no item of a name, no old script item, a $Fields
// duplicate and an unknown event name are not failures), else 0.
DOVRA_EXPORT STATUS GenerateField(const char* newName, const char* fontString, int wrap, const char* mode,
                                  chunk_process_state* context);
}

#endif
