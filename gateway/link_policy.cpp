#include "gateway/link_policy.h"

#include <cstdio>

#include "gateway/zn_context.h"

int GetLinkKindZN(const NOTELINK* link, const char* anchor) {
    bool noteNull = link->NoteFile.Innards[0] == 0 && link->NoteFile.Innards[1] == 0 &&
                    link->NoteNote.Innards[0] == 0 && link->NoteNote.Innards[1] == 0;
    bool viewNull = link->ViewFile.Innards[0] == 0 && link->ViewFile.Innards[1] == 0 &&
                    link->ViewNote.Innards[0] == 0 && link->ViewNote.Innards[1] == 0;
    if (!noteNull) return (anchor && anchor[0]) ? ZN_KIND_ANCHOR : ZN_KIND_DOCUMENT;
    return viewNull ? ZN_KIND_DATABASE : ZN_KIND_VIEW;
}

STATUS handle_link(zn_rewrite_state* state, const char* server, const char* comment, const char* anchor,
                   const NOTELINK* link) {
    (void)state;
    (void)server;
    (void)comment;
    (void)anchor;
    (void)link;
    return 0;
}

void get_link_text(const char* server, const char* comment, const char* anchor, const NOTELINK* link,
                   char* buffer, int size) {
    (void)server;
    (void)comment;
    (void)anchor;
    (void)link;
    if (size > 0) buffer[0] = '\0';
}

STATUS PrependMessageText(zn_rewrite_state* state) {
    (void)state;
    return 0;
}

int check_doc_link_limit(zn_context* ctx, NOTEHANDLE note, DWORD link_count) {
    (void)note;
    return ctx->doc_link_limit != 0 && link_count > ctx->doc_link_limit ? 1 : 0;
}
