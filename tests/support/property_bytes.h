// Canonical records for the property, link and graphic storage tests,
// written byte by byte from their layouts (little-endian, packed).
#ifndef TESTS_SUPPORT_PROPERTY_BYTES_H
#define TESTS_SUPPORT_PROPERTY_BYTES_H

#include <stdint.h>

#include <string>

#include "tests/support/cd_bytes.h"

namespace propbytes {

using cdbytes::Bytes;

// A word-header record: signature, length 4 + payload, the payload.
Bytes WordRecord(uint16_t signature, const Bytes& payload);
// Bytes of a text, without a NUL.
Bytes Text(const std::string& text);
Bytes Zeros(size_t n);
void PutWordAt(Bytes& out, size_t offset, uint16_t value);
void PutDwordAt(Bytes& out, size_t offset, uint32_t value);

// GRAPHIC (0x99), 30 bytes: destination size, resize word, version, flags.
Bytes Graphic(uint16_t width, uint16_t height, uint16_t resize, uint8_t flags);
// Image header (0x7D), 28 bytes.
Bytes ImageHeader(uint16_t type, uint16_t width, uint16_t height, uint32_t segments);
// Image segment (0x7C): 10-byte head, the data (padded to even).
Bytes ImageSegment(const Bytes& data);
// Bitmap header (0x95), 38 bytes, its width and height.
Bytes BitmapHeader(uint16_t width, uint16_t height);
// Bitmap segment (0x96): 18-byte head, the data.
Bytes BitmapSegment(const Bytes& data);
// Link-data record (0xFFF6): flags, kind, target or class, the texts; last
// is the anchor, URL or name; link is the 40-byte note link or the 2-byte
// index (doc link) or the 8-byte replica id (resource).
Bytes LinkData(uint32_t flags, uint16_t kind, uint16_t target, const std::string& hint, const std::string& popup,
               const Bytes& link, const std::string& last);
// A 40-byte note link from five pairs of words (replica, view file, view
// note, note file, note note), each pair first word first.
Bytes NoteLink(const uint32_t (&words)[10]);
// Doc links: 0xFF91 with an index, 0xFF92 with a note link; then the texts
// NUL-separated.
Bytes DocLinkIndex(uint16_t index, const Bytes& texts);
Bytes DocLinkNote(const Bytes& link, const Bytes& texts);
// The $Links value (without the type word): count, then the links.
Bytes LinkTable(std::initializer_list<Bytes> links);
// Section title (0xFFAC): 14-byte head, the title.
Bytes SectionTitle(const std::string& title);
// Button (0xFFAB): 16-byte head (flags, width, height, lines, font), text.
Bytes Button(const std::string& text);
// Anchor (0xFFCB): 10-byte head (12 native), text length at 4.
Bytes Anchor(const std::string& text);
// Target frame (0xFFF2): 12-byte head, name length at 4.
Bytes Frame(const std::string& name);
// Style name (0xA6): byte header, two pad bytes, flags, paragraph id at 8,
// the name and its NUL from 10.
Bytes StyleName(uint16_t id, const std::string& name);
// Row label (0xFFE3), 140 bytes.
Bytes RowLabel(const std::string& label);
// Storage link (0xFFC4): 24-byte head, type, name.
Bytes StorageLink(uint16_t type, const std::string& name);
// Colour record (0xD2 or 0xD3), 8 bytes: flags 0, red, green, blue, 0.
Bytes Colour(uint8_t signature, uint8_t red, uint8_t green, uint8_t blue);
// Pass-thru begin (0xFFCC) or end (0xFFCD), 8 bytes.
Bytes Passthru(uint16_t signature);
// Table cell with margins, width, flags and colour (0xA4), 18 bytes.
Bytes Cell(uint8_t row, uint8_t column, uint16_t left, uint16_t right, uint16_t width, uint8_t flags = 0,
           uint16_t colour = 0);
// A data record (0xFF65 or 0xFFDC): kind at 4, length at 6, data from 18.
Bytes DataRecord(uint16_t signature, uint16_t kind, const Bytes& data);

}  // namespace propbytes

#endif
