// Replacing every occurrence of an action's search text (text2) in a run of
// text by its replacement (text1), with the chunk's search options.
//
// The result and the last match are built in pool blocks that the engine
// context owns (replace_result and replace_match), sized to the text and
// grown with it: a run is up to 65,535 bytes, and replacement can make it
// longer. A result that would pass 65,535 bytes is refused; the caller then
// leaves the run as it was.
#ifndef GENERATION_TEXT_REPLACE_H
#define GENERATION_TEXT_REPLACE_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

// Longest result: the length of a text run is a 16-bit word.
constexpr DWORD REPLACE_RESULT_MAX = 65535;
// The action that puts back as many bytes of text1 as each match has, in
// place of text1 whole.
constexpr WORD REPLACE_MATCH_LENGTH_ACTION = 2399;

extern "C" {

// Replaces, left to right and without overlap, every match of text2 (p2
// bytes, its strlen when p2 is 0) in length bytes of buffer by text1 (p1
// bytes, its strlen when p1 is 0; an empty text when null). The search
// takes the context's text_wildcards and the chunk's search options copied
// into it. Returns the result's length; the result, NUL-terminated, is in
// state->replace_result. The last match, NUL-terminated, is in
// state->replace_match, and in the session's main scratch as far as it
// fits there (cut between characters); without a match both keep what
// they held.
//
// state->replace_status is 0 on success. Otherwise the return is 0, and
// the status says why: 1028 when the result would pass REPLACE_RESULT_MAX
// bytes or an argument is missing, 263 when no memory could be had. The
// buffer is never written.
DOVRA_EXPORT WORD ReplaceTextInBuffer(char* buffer, WORD length, chunk_process_state* state);
}

// Returns the context's result and match blocks to the session's pool and
// clears their fields; whoever deletes a context calls it first.
void ReleaseReplaceAreas(chunk_process_state* state);

#endif
