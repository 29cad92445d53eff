// Reading a MIME message that a note holds as part items: its HTML body
// decoded into text for the HTML import, its GIF and JPEG images for the
// import's "cid:" sources (an img the body names by a part's
// Content-Location made such a source), and its other parts made into file
// attachments of the note. Every part value is read through the part-item
// reader; a damaged one gives 257 and ends the walk.
#ifndef MIME_MIME_IMPORT_H
#define MIME_MIME_IMPORT_H

#include <string>
#include <vector>

#include "engine/chunk.h"
#include "platform/types.h"

class LSXLsiSession;

// Import properties the HTML part extraction leaves for the HTML import:
// "Charset='<set>" (the value runs to the end), "CharEncoding='raw' " once
// the text was translated, or "". Process-wide; every extraction rewrites it.
constexpr size_t REPLACEMENT_PROPERTIES_SIZE = 132;
extern char replacementproperties[REPLACEMENT_PROPERTIES_SIZE];

// A flag-4 body names its attachment in at most this many characters.
constexpr size_t MIME_ATTACHMENT_NAME_MAX = 255;
// Image and attachment parts with a longer body are passed over.
constexpr WORD MIME_INLINE_BODY_MAX = 65341;

// The decoded text (a malloc'd block of *length bytes and a NUL) of the
// first body part of the items of that name whose headers hold contentType;
// a UTF-16 part's text is made UTF-8 ("Charset='utf-8" left for the import).
// 0 with the text (no text when the item does not exist); 546 when no part
// matched or the item is not MIME; 5081 for a part that cannot be taken (an
// image source that is not "cid:" without $DelayedImagesOK "ok"); 257 for a
// damaged part, a part kept in a file the note lacks, or a character set
// that cannot be loaded; the reading's failure for a file it cannot read;
// 263 when memory runs out.
STATUS ExtractMimePart(NOTEHANDLE note, const char* itemName, const char* contentType, char** text, DWORD* length);
// The same for one part item; 546 when it holds no matching part.
STATUS ExtractMIMEPart_OneItem(NOTEHANDLE note, BLOCKID item, BLOCKID value, DWORD valueLength,
                               const char* contentType, char** text, DWORD* length);

// The decoded text (as ExtractMimePart gives it) of the body a mail reader
// shows (MimeChosenBody, mime/mime_part_tree.h) when that is an HTML part;
// 546 when it is a plain text part or the message has no body (the message
// stays MIME), or the item is not MIME; 0 and no text without the item;
// the other results as ExtractMimePart's.
STATUS ExtractMimeBody(NOTEHANDLE note, const char* itemName, char** text, DWORD* length);

// What the image walk gathers.
struct mime_image_extraction {
    LSXLsiSession* session;
    mime_image_storage* head;  // the list so far; owned by the caller
    const char* filter;        // content type the headers must hold, or null
};

// The GIF and JPEG images of the items of that name, in note order (null
// when none; free with FreeMimeImages); one the body names by its
// Content-Location is listed again right after it under
// MimeLocationContentId's id (mime/content_locations.h). Other images
// (PNG, SVG..) are not listed: the file keeping keeps them. *status: 0;
// 257 for a damaged part; or the platform's status from reading an
// attached file.
mime_image_storage* ExtractMimeImages(NOTEHANDLE note, const char* itemName, const char* filter, STATUS* status,
                                      LSXLsiSession* session);
// One part item: appends at most one image to the extraction's list; 546
// when the item holds no GIF or JPEG part the body may show.
STATUS ExtractMIMEImages_OneItem(NOTEHANDLE note, BLOCKID item, BLOCKID value, DWORD valueLength,
                                 mime_image_extraction* extraction);

// The files of the message the items of that name hold made into file
// attachments of the note (AttachMimeLeaves, mime/mime_part_attachments.h):
// the names made added to *attached (may be null), so that a caller can
// take them away again, and the $FILE items holding part bodies the writer
// moved out into *holders (may be null), to go with the parts. 0 (also
// without such an item); 257 for a damaged part; the attachment's failure
// otherwise, with no file of the call left.
STATUS ExtractMimeAttachments(NOTEHANDLE note, const char* itemName, LSXLsiSession* session,
                              std::vector<std::string>* attached = nullptr, std::vector<BLOCKID>* holders = nullptr);

#endif
