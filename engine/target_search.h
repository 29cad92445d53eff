// Searches of an item's records for a target by name or by text, answering
// the target's ordinal so that a definition such as "Table 3" can name it.
#ifndef ENGINE_TARGET_SEARCH_H
#define ENGINE_TARGET_SEARCH_H

#include "core/export.h"
#include "generation/font_override.h"
#include "platform/types.h"

class TarvoRTChunk;

// Extended error of a find on a definition it cannot follow.
constexpr WORD FIND_BAD_DEFINITION = 20017;

// Ordinal (from 1, counted from the item's first record) of the first
// table, button or layer whose name matches; 0 when none or for any other
// type. With inside set only records first..last are tested, else only
// records after last; a first or last of 0 finds nothing. A record too
// short for its name does not match.
WORD FindNamedChunkInternal(TarvoRTChunk* chunk, DWORD inside, WORD first, DWORD last, const char* name,
                            WORD nameLength, WORD matchKind, WORD targetType);

// Ordinal of the first text run in the window whose font passes filter
// (with its part flags) and whose text matches; 0 when none.
WORD FindTextChunkInternal(TarvoRTChunk* chunk, DWORD inside, WORD first, WORD last, const char* text,
                           WORD textLength, WORD matchKind, const font_override* filter, const DWORD* filterFlags);

extern "C" {

// Target type of the first record in the window that opens a target, read
// from the item's stored values: with inside set records first + 1 to
// last - 1 (no upper limit when last is 0), else records after last. The
// number of the last record reached goes to the session's found_record. 0
// when none opens, the item is missing or not rich text, or a value does
// not walk. A record that does not convert, or is too short for the words
// its test reads, is passed over.
DOVRA_EXPORT WORD FindNextTarget(TarvoRTChunk* chunk, DWORD inside, WORD first, WORD last);
}

#endif
