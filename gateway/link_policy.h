// What each doc link of a mail becomes: excluded or passed, a URL as text or
// hotspot, a description, a link file with its marker; the notice at the top
// of the body, the doc-link limit and the refusal of mails that already carry
// link files.
#ifndef GATEWAY_LINK_POLICY_H
#define GATEWAY_LINK_POLICY_H

#include "core/cd_records.h"
#include "platform/types.h"

struct zn_context;
struct zn_rewrite_state;

// Link kinds, from the NOTELINK and the anchor.
constexpr int ZN_KIND_DATABASE = 1;
constexpr int ZN_KIND_VIEW = 2;
constexpr int ZN_KIND_DOCUMENT = 3;
constexpr int ZN_KIND_ANCHOR = 4;

// Size of a description text buffer for get_link_text.
constexpr int ZN_LINK_TEXT_SIZE = 1024;

int GetLinkKindZN(const NOTELINK* link, const char* anchor);

// Writes what the link becomes into the rewrite's output (the link's
// records are in the state's reserve). Sets the context's link-skipped flag
// for a link that stays as the mail had it or is excluded. Returns 0 or the
// status of a failed write (263 out of memory).
STATUS handle_link(zn_rewrite_state* state, const char* server, const char* comment, const char* anchor,
                   const NOTELINK* link);

// The description text of the link ("DB-Link (...) notes://..."), cut to
// size - 1 characters.
void get_link_text(const char* server, const char* comment, const char* anchor, const NOTELINK* link,
                   char* buffer, int size);

// Writes the notice paragraphs before the first text of the body.
STATUS PrependMessageText(zn_rewrite_state* state);

// 1 when the mail has more links than the limit allows (the mail is then
// copied to OstrelLogDb when that is set); else 0.
int check_doc_link_limit(zn_context* ctx, NOTEHANDLE note, DWORD link_count);

#endif
