// The files of an incoming message that the MIME import keeps: every leaf
// part that is not the HTML part, an alternative of it or a picture it
// shows becomes a file attachment of the note, its bytes decoded by its
// transfer encoding and its name taken from the part's headers. The files
// the MIME writer moved part bodies into are found too, to go with their
// parts.
#ifndef MIME_MIME_PART_ATTACHMENTS_H
#define MIME_MIME_PART_ATTACHMENTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

// Whether an image part is a picture the HTML shows: it is unless its
// disposition is "attachment", and then only when its file name names a
// file the note holds, which the picture stands for (the name into
// *fileName, may be null), into *shown. The status of reading the note's
// file names; a failure leaves *shown true.
STATUS MimeImagePartIsShown(NOTEHANDLE note, const unsigned char* headers, size_t length, std::string* fileName,
                            bool* shown);

// The part's file name as the note stores it: the decoded filename (or,
// without one, the Content-Type name) as UTF-8, made safe (no directory,
// control characters made '_'); "" when it has none that is usable.
std::string MimePartFileName(const unsigned char* headers, size_t length);

// Attaches the kept leaves of the items of that name in note order, each
// under its name or, when it has none or the note holds that name, a free
// one ("<stem>_2<ext>" .., or "file001<ext>" .. by the part's type). The
// names made go to *attached; the $FILE items holding bodies the writer
// moved out (flag 4 without 8) to *holders. 0 (also without such an item);
// 257 for a damaged part or a moved body the note lacks; the attachment's
// failure otherwise, and then no file of this call is left in the note.
STATUS AttachMimeLeaves(NOTEHANDLE note, const char* itemName, std::vector<std::string>* attached,
                        std::vector<BLOCKID>* holders);

#endif
