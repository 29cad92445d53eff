// The files of an incoming message that the MIME import keeps: every leaf
// part that is not the body a mail reader shows, another text form of it
// in an alternative, or a GIF or JPEG picture its HTML shows by "cid:" or by
// Content-Location becomes a file
// attachment of the note, its bytes decoded by its transfer encoding as
// mail readers decode it and its name taken from the part's headers. The files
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

// A part's body decoded by its transfer encoding (the header's token, lower
// case) as mail readers decode it: base64; quoted-printable ("=" at the
// end a soft break); x-uuencode, uuencode, uue and x-uue from the "begin"
// line on (the body itself when it cannot be read); any other as it is.
std::string MimeTransferDecoded(const std::string& encoding, std::string body);

// Attaches the kept leaves of the items of that name in note order, each
// under its name or, when it has none or the note holds that name, a free
// one ("<stem>_2<ext>" .., or "file001<ext>" .. by the part's type); a
// name too long for the note is cut before its extension. The
// names made go to *attached; the $FILE items holding bodies the writer
// moved out (flag 4 without 8) to *holders. 0 (also without such an item);
// 257 for a damaged part or a moved body the note lacks; the attachment's
// failure otherwise, and then no file of this call is left in the note.
STATUS AttachMimeLeaves(NOTEHANDLE note, const char* itemName, std::vector<std::string>* attached,
                        std::vector<BLOCKID>* holders);

#endif
