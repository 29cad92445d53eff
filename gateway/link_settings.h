// The doc-link settings of one mail, read from notes.ini into its context,
// and the decision whether the mail is rendered, held or left alone.
#ifndef GATEWAY_LINK_SETTINGS_H
#define GATEWAY_LINK_SETTINGS_H

#include "platform/types.h"

struct zn_context;

// Loads the settings into ctx and applies them: 1 when the mail goes on to
// its link rewrite (RewriteMailLinks) and rendering, 0 when it is held by
// OstrelMode or does not come from a limited database.
int ApplyLinkSettings(NOTEHANDLE note, const char* label, zn_context* ctx);

// The link rewrite of the loaded settings (none for doc-link type 0): 0 when
// it did its work, else its failure (257 for a damaged Body), the mail then
// as it was. The status is kept in ctx->dynamic.rewrite_status, the link
// files attached in ctx->dynamic.link_files; modified (may be null) is set
// to 1 after a rewrite that did its work.
STATUS RewriteMailLinks(zn_context* ctx, NOTEHANDLE note, DWORD* modified);

// Both: 1 when rendering may go on, 0 when the mail is held, does not come
// from a limited database or its link rewrite failed.
int ProcessZarnLinksLogic(DBHANDLE db, NOTEHANDLE note, const char* label, DWORD* modified, zn_context* ctx);

// A notes.ini text translated from ISO-8859-1 into the platform's set, cut
// between characters to size - 1 bytes and always terminated (size 0 writes
// nothing). Returns its length; 0 with an empty buffer when it is missing.
WORD MyGetEnvironmentString(const char* name, char* buffer, WORD size);

#endif
