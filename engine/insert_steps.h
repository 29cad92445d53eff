// The start and stop steps of the paragraph, insertion and removal
// actions: what the engine writes when the chunk opens (insertions before
// the chunk, the hide-when and change-paragraph steps) and when it closes
// (insertions after the chunk, the paragraph repair after Remove).
#ifndef ENGINE_INSERT_STEPS_H
#define ENGINE_INSERT_STEPS_H

#include "platform/types.h"

struct chunk_process_state;

enum : WORD {
    ACTION_APPEND_ANCHOR = 2351,
    ACTION_APPEND_NEW_LINES = 2354,
    ACTION_APPEND_TABS = 2360,
    ACTION_APPEND_TEXT = 2361,
    ACTION_APPEND_PAGE_BREAK = 2409,
    ACTION_APPEND_HTML = 2448,
};

// HTML modes of action 2448 (p1).
enum : WORD {
    HTML_MODE_FILE = 1,
    HTML_MODE_URL = 2,
    HTML_MODE_INLINE = 3,
    HTML_MODE_BODY_CONTEXT = 4,
};

// Extended error of a failed import.
constexpr WORD EXTENDED_IMPORT_FAILED = 20014;

// Most characters one new-lines or tabs insertion writes.
constexpr WORD INSERT_MAX_CHARACTERS = 32;

// True when the action has a step here at the chunk's start (stop).
bool HasInsertStartStep(WORD action);
bool HasInsertStopStep(WORD action);

// The steps; the record is the chunk's first (the closing) record. 0, or
// the first failing emission's status.
WORD RunInsertStartStep(chunk_process_state* context, BYTE* data, WORD signature, DWORD length);
WORD RunInsertStopStep(chunk_process_state* context, BYTE* data, WORD signature, DWORD length);

#endif
