// Link files (NDL text) for the doc links of a mail: built in memory while
// the body is rewritten, then attached to the mail as "$FILE"s.
#ifndef GATEWAY_LINK_FILES_H
#define GATEWAY_LINK_FILES_H

#include "core/cd_records.h"
#include "platform/types.h"

struct zn_context;

// The $FILE items that append_attachments_to_note attached, so that they can
// be removed again when the mail is not rewritten after all.
struct zn_attached_files {
    BLOCKID items[200];
    WORD count;
};

// Builds the link file text of one link and stores it as the next NDL entry
// of the context. *file_number becomes the entry's number (1..200), or 0 when
// nothing was stored (200 stored already, or no memory). Returns 0 or 263.
STATUS append_ndl_file(zn_context* ctx, WORD link_number, WORD* file_number, const char* server,
                       const char* comment, const char* anchor, const NOTELINK* link, const char* forced_view);

// Attaches every stored link file to the note, each object written before its
// $FILE is appended; the stored texts are freed. attached (may be null)
// receives the items attached. On a failure the files attached by this call
// are removed again, so the note's $FILEs are as they were, and the status
// (without its flag bits) is returned.
STATUS append_attachments_to_note(zn_context* ctx, NOTEHANDLE note, zn_attached_files* attached);

// Removes the attached files again (newest first) and empties the list.
// Returns the first failure, going on with the others.
STATUS detach_attached_files(NOTEHANDLE note, zn_attached_files* attached);

// Frees the link file texts that were not attached and empties the table.
void release_ndl_files(zn_context* ctx);

// 1 when OstrelPreventMultipleProcessing is set and the mail already carries
// a file whose name ends in ".ndl"; else 0.
int check_for_existing_ndl_files(zn_context* ctx, NOTEHANDLE note);

#endif
