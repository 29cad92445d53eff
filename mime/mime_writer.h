// The MIME writer's entry points (TarvoRTItem::ConvertToMIME, ExportToMIME,
// GenerateMIMEForRTItem and their worker SaveAsMimeInternal, declared in
// core/item.h) and buffer mode's default sink.
//
// File mode writes the message as mime/export_target.h describes: for a
// regular file, into a new file beside it that replaces it once whole, so a
// failure leaves the target as it was.
//
// Item mode replaces the target all or nothing: every part value is built
// first, the old values of the target, of the $FILEs and of the items the
// writer sets are copied aside, and a failure puts them back and takes away
// every $FILE the call attached. With ForceSave the note is saved once, with
// the replaced parts' files gone; a save that fails puts the note back as
// it was, files included, and the database keeps its copy.
#ifndef MIME_MIME_WRITER_H
#define MIME_MIME_WRITER_H

#include "core/item.h"
#include "platform/types.h"

class TarvoRTChunk;

// Part 0's copy holds less than this many bytes.
constexpr DWORD MIME_BUFFER_PART0_LIMIT = 65405;
// Extended error of a file that cannot be opened for the message.
constexpr WORD MIME_EXTENDED_ERROR_FILE = 546;

// The default piece sink of buffer mode: appends the piece to the last of
// the session's cached buffers, a new one after "Event Restart"; a node too
// small for the piece is grown. 0; 263 (also the item's last status) when
// memory for a node cannot be had.
WORD ActOnGenerateMIMEForRTItem(TarvoRTChunk* chunk, char* text, WORD length);

// The RFC 822 value of MIME_Version (descriptor in canonical form, the
// native text, header name, delimiter and body), without the type word.
void MimeVersionValue(unsigned char* out, DWORD* length);

#endif
