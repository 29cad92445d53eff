// The removal actions of the chunk: Remove (2366) deletes everything inside
// the chunk; RemoveHotspots (2389), RemoveLinks (2390) and RemoveSections
// (2391) take away the structure around text and keep the text;
// RemoveFields (2430) deletes field definitions.
#ifndef ENGINE_REMOVAL_H
#define ENGINE_REMOVAL_H

#include "platform/types.h"

struct chunk_process_state;

enum : WORD {
    ACTION_REMOVE = 2366,
    ACTION_REMOVE_HOTSPOTS = 2389,
    ACTION_REMOVE_LINKS = 2390,
    ACTION_REMOVE_SECTIONS = 2391,
    ACTION_REMOVE_FIELDS = 2430,
};

// True for the five actions above.
bool IsRemovalAction(WORD action);

// The per-record case of a removal action on one record inside the chunk:
// length becomes 0 when the record is dropped. Records further on may be
// marked (RECORD_REMOVE) so that a construct that began inside the chunk
// goes as a whole. leave (with status) ends the action: Remove without
// memory to keep a dropped definition.
void RunRemovalCase(chunk_process_state* context, WORD signature, const BYTE* data, DWORD& length, bool& leave,
                    WORD& status);

// After Remove: the paragraph records that the text after the removed
// region needs, by the closing record. The first failing emission's status.
WORD RepairAfterRemove(chunk_process_state* context, const BYTE* data, WORD signature, DWORD length);

// Emits the engine's current PARAGRAPH (PABREFERENCE) into the output; the
// sink's status. The insertion steps write them too.
WORD EmitCurrentParagraph(chunk_process_state* context);
WORD EmitCurrentReference(chunk_process_state* context);

#endif
