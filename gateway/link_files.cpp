/*
 * Answers each link file request with success while storing, attaching and removing nothing; file
 * numbers and counts come back as zero.
 */
#include "gateway/link_files.h"

#include "gateway/zn_context.h"

STATUS append_ndl_file(zn_context* ctx, WORD link_number, WORD* file_number, const char* server,
                       const char* comment, const char* anchor, const NOTELINK* link, const char* forced_view) {
    (void)ctx;
    (void)link_number;
    (void)server;
    (void)comment;
    (void)anchor;
    (void)link;
    (void)forced_view;
    *file_number = 0;
    // Status 0 with file number 0 lets handle_link go on, and where a marker is wanted it writes
    // the broken-link one.
    return 0;
}

STATUS append_attachments_to_note(zn_context* ctx, NOTEHANDLE note, zn_attached_files* attached) {
    (void)ctx;
    (void)note;
    if (attached) attached->count = 0;
    return 0;
}

STATUS detach_attached_files(NOTEHANDLE note, zn_attached_files* attached) {
    (void)note;
    attached->count = 0;
    return 0;
}

void release_ndl_files(zn_context* ctx) {
    ctx->dynamic.ndl_count = 0;
}

int check_for_existing_ndl_files(zn_context* ctx, NOTEHANDLE note) {
    (void)ctx;
    (void)note;
    return 0;
}
