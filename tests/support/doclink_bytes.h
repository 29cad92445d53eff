// Doc-link records and the $Links table written byte by byte from their
// layouts (little-endian, packed), for the gateway's link rewrite.
#ifndef TESTS_SUPPORT_DOCLINK_BYTES_H
#define TESTS_SUPPORT_DOCLINK_BYTES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/cd_bytes.h"

namespace doclinkbytes {

using cdbytes::Bytes;

// Replica id (two words: the second is written first in texts), view UNID
// and note UNID (four words each: file part then note part); 40 bytes.
struct LinkIds {
    uint32_t replica[2];
    uint32_t view[4];
    uint32_t note[4];
};
Bytes NoteLink(const LinkIds& ids);

// 0xFF92: word header, the note link, then the comment, the server and
// (when not empty) the anchor, each with its NUL.
Bytes LinkExport(const LinkIds& ids, const std::string& comment, const std::string& server,
                 const std::string& anchor = "");
// 0xFFF6 of the note-link kind (2, target 1): flags (2 = the note link
// stands in the record), anchor length, hint length, file-hint length, ten
// reserved bytes, then the hint, the file hint, the note link or a 2-byte
// $Links index, the anchor.
Bytes LinkData(const std::string& hint, const std::string& fileHint, const LinkIds* ids, uint16_t index,
               const std::string& anchor = "");
// 0xFFF6 of another kind (a URL link, kind 1), data after the fixed part.
Bytes UrlLinkData(const std::string& url);

// The URL hotspot begin the gateway writes: 0xFFAD, type 11, flags 0x1008,
// data length URL + 1, the URL and three zero bytes.
Bytes UrlHotspotBegin(const std::string& url);

// A $Links value without its type word: the count and the note links.
Bytes LinksTable(const std::vector<LinkIds>& links);

// An item value: the type word 1 and the records, each padded to even length.
Bytes CompositeValue(const std::vector<Bytes>& records);

}  // namespace doclinkbytes

#endif
