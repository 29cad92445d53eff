// The parts of a message a note holds as part items, read into a tree (each
// part's parent found by its boundary line), and the questions a mail
// reader asks of it: which part is the body it shows, which text parts
// are only other forms of that body, and which of the message's images
// the body's HTML shows.
#ifndef MIME_MIME_PART_TREE_H
#define MIME_MIME_PART_TREE_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "platform/types.h"

// One part item as the tree holds it.
struct MimeTreePart {
    BYTE type = 0;
    DWORD flags = 0;
    std::string delimiter;  // of its boundary line, "" without one
    std::string headers;
    std::string body;       // empty unless the bodies were asked for
    std::string media;      // lower case; "text/plain" without a Content-Type
    std::string declared;   // the boundary a multipart part declares
    int parent = -1;
};

// Reads every part item of the name in note order (with their bodies when
// asked) and relates them. 0; 546 when the first item is not a part item
// or there is no such item (ERR_ITEM_NOT_FOUND); 257 for a damaged part.
STATUS ReadMimePartTree(NOTEHANDLE note, const char* itemName, bool withBodies, std::vector<MimeTreePart>* parts);

// A body part with headers that is not a multipart.
bool MimeTreeLeaf(const MimeTreePart& part);
// The value of the part's header of that name ("" without it).
std::string MimeTreeField(const MimeTreePart& part, const char* name);
// The disposition's token, lower case ("attachment", "inline" or "").
std::string MimeTreeDisposition(const MimeTreePart& part);

// The body a mail reader shows, searched as Python's email package does
// with get_body(('html', 'plain')): from the first part, parts sent as
// attachments passed over, every part of a multipart looked into except
// that of a multipart/related only its start (or first) part is; the first
// text/html found, else the first text/plain. Its index, or -1.
int MimeChosenBody(const std::vector<MimeTreePart>& parts);

// The parts the body stands in for: the text/html and text/plain parts the
// same search finds inside each multipart/alternative around the body (the
// body among them). A third alternative of another kind (a calendar) is not
// one of them.
std::vector<bool> MimeBodyForms(const std::vector<MimeTreePart>& parts, int body);

// The content id of an image part as the import lists it: the value after
// "Content-ID:" up to a blank or line end, angle brackets taken off. False
// without one.
bool MimePartContentId(const unsigned char* headers, size_t length, std::string* id);

// The "cid:" sources (after "cid:", lower case) of the img elements of an
// HTML text; a UTF-16 text is read by its ASCII characters.
std::set<std::string> MimeHtmlContentIds(const std::string& html);

// The src of an img element: where its value stands in the text, and the
// value with "&amp;" read as "&".
struct MimeImageSource {
    size_t at;
    size_t length;
    std::string value;
};
// The sources of the img elements of an HTML text, in text order (only the
// first src of an element counts for a reader; every one is listed).
std::vector<MimeImageSource> MimeHtmlImageSources(const std::string& text);

#endif
