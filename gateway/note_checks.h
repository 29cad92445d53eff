// Tests of a note by formula, and the list of attachment names the gateway
// keeps on a note.
#ifndef GATEWAY_NOTE_CHECKS_H
#define GATEWAY_NOTE_CHECKS_H

#include "platform/types.h"

struct zn_context;

// 1 when "@IsDocBeingEdited" holds for the note, else 0 (also when the
// formula does not compile).
int check_is_doc_being_edited(NOTEHANDLE note);

// 1 when the compiled formula is empty (null or no bytes) or does not
// evaluate to 0 on the note; 0 when it evaluates to the number 0 (or a
// number range starting with 0).
int check_match_formula(zn_context* ctx, NOTEHANDLE note, const char* formula);

// Appends name to the note's text list OstrelAttachments. The status; count
// gets the entries of the list after success, 0 on failure.
STATUS temp_store_attchment_name_to_note(void* unused, NOTEHANDLE note, const char* name, WORD* count);

#endif
