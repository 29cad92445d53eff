// The doc-link settings of one mail, read from notes.ini into its context,
// and the decision whether the mail is rendered, held or left alone.
#ifndef GATEWAY_LINK_SETTINGS_H
#define GATEWAY_LINK_SETTINGS_H

#include "platform/types.h"

struct zn_context;

// Loads the settings into ctx and applies them: 1 when rendering may go on,
// 0 when the mail is held, does not come from a limited database or its link
// rewrite failed (the mail is then as it was; ctx->dynamic.rewrite_failed is
// set unless the Body was damaged). modified (may be null) is set to 1 after the link rewrite ran.
int ProcessZarnLinksLogic(DBHANDLE db, NOTEHANDLE note, const char* label, DWORD* modified, zn_context* ctx);

// A notes.ini text translated from ISO-8859-1 into the platform's set, cut
// between characters to size - 1 bytes and always terminated (size 0 writes
// nothing). Returns its length; 0 with an empty buffer when it is missing.
WORD MyGetEnvironmentString(const char* name, char* buffer, WORD size);

#endif
