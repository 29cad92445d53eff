// Copying the records of another rich text (a chunk, an item, a design
// note's body, the chunk's own rows) into the output of the running action.
#ifndef ENGINE_APPEND_CHUNK_H
#define ENGINE_APPEND_CHUNK_H

#include "generation/process_state.h"
#include "platform/types.h"

class TarvoRTChunk;

// Actions whose source AppendChunk copies.
enum : WORD {
    APPEND_ACTION_ROW = 2355,
    APPEND_ACTION_RT_CHUNK = 2356,
    APPEND_ACTION_RT_ITEM = 2357,
    APPEND_ACTION_SUBFORM_BODY = 2358,
    APPEND_ACTION_LINK_MATCHING = 2386,
    APPEND_ACTION_SORT_BY_ROW = 2396,
    APPEND_ACTION_IMAGE_RESOURCE = 2424,
    APPEND_ACTION_FORM_BODY = 2808,
    APPEND_ACTION_PAGE_BODY = 2809,
};

// Extended error of a row that a spanned cell makes impossible to append.
constexpr WORD EXTENDED_SPANNED_ROW = 20017;

// The note that AppendRTItem opened and the name of its item; the source of
// actions 2357 and 2386 (one operation at a time).
struct append_item_source {
    DBHANDLE db;
    NOTEHANDLE note;
    const char* item_name;
};
append_item_source* AppendItemSource();

// Copies the source of the context's action (chunk is the target chunk;
// the other chunk, the note AppendItemSource names or a design note are
// the sources) into the context's output at the current point. highest is
// the target's highest paragraph definition id: copied ids are moved above
// it (0: ids are kept). The caller saves and restores record_number and
// current_record. 0; 1028 without a chunk; 1027 when a moved id would pass
// 65,535; the design-note open's, the font merge's or the first failing
// record's status. Attachments and OLE objects
// carried into the target before a failure are detached again.
STATUS AppendChunk(TarvoRTChunk* chunk, chunk_process_state* context, WORD highest);

// The step of the body appends (2356, 2357, 2358, 2808, 2809) at the
// chunk's start (insert side 0) or stop (any other side): AppendChunk with
// the action's p1, the walk's place kept, the face remap cleared.
bool HasBodyAppendStep(WORD action);
WORD RunBodyAppendStep(chunk_process_state* context, bool atStart);

#endif
