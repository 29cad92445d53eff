// Parts of a message named by their Content-Location (RFC 2557): the URL
// each image part stands for, resolved against the base its multiparts
// give, and the base the HTML body's sources resolve against, so that an
// img whose src is that URL shows the part as a "cid:" source does.
#ifndef MIME_CONTENT_LOCATIONS_H
#define MIME_CONTENT_LOCATIONS_H

#include <map>
#include <string>
#include <vector>

#include "mime/mime_part_tree.h"

// The reference resolved against the base as RFC 3986 (section 5.2) says;
// the reference itself without a base (relative locations then match
// only as written).
std::string MimeResolvedUrl(const std::string& base, const std::string& reference);

// The part's Content-Location (blanks of a folded value taken out)
// resolved against its multipart's base; "" without one.
std::string MimePartLocation(const std::vector<MimeTreePart>& parts, int index);

// The base of the part's own references: its location when that is
// absolute, else its Content-Base, else its multipart's; "" without one.
std::string MimePartBase(const std::vector<MimeTreePart>& parts, int index);

// The GIF and JPEG parts of a message its body may show by location: for
// each URL the first such part that is not sent as an attachment.
struct MimeLocatedImages {
    std::string base;                 // the body's
    std::map<std::string, int> parts;  // resolved URL: part index

    // The part a source of the body names by location, or -1.
    int Named(const std::string& source) const;
    // Whether the part is the one its URL names.
    bool Holds(int index) const;
};
MimeLocatedImages MimeImageLocations(const std::vector<MimeTreePart>& parts, int body);

// Whether the part's media is one the import holds as a picture.
bool MimePictureMedia(const std::string& media);

// The content id the import gives a picture named by location: of a form
// no Content-ID takes (a msg-id holds no ':').
std::string MimeLocationContentId(int index);

#endif
