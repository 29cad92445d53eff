// Canonical item values for the item and font table tests, packed byte by
// byte from the record layouts (never by the library's own writers), and a
// reader of an item's stored values. Single records: cd_bytes.h.
#ifndef TESTS_SUPPORT_RICH_TEXT_BYTES_H
#define TESTS_SUPPORT_RICH_TEXT_BYTES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/types.h"
#include "tests/support/cd_bytes.h"

using cdbytes::Bytes;

// The blank rich text value after its type word (composite): a paragraph definition
// (id 1, margins 1440, tab interval 720, Flags 0x0100, Flags2 0x0494) with
// its margin extension, a reference to it, and an empty text record in
// face 1 at 10 points.
Bytes BlankRichTextValue();

struct FaceSpec {
    uint8_t face;
    uint8_t family;
    std::string name;  // at most 31 characters
};

// A CDFONTTABLE record (0xFF8B) and its CDFACE entries: 6 + 34 per face.
// claimedFaces, when not negative, is written as the face count in place
// of the number of faces given.
Bytes FontTableRecord(const std::vector<FaceSpec>& faces, int claimedFaces = -1);

// One value of an item as stored: data type and the bytes after it.
struct StoredValue {
    uint16_t type;
    Bytes bytes;
    bool operator==(const StoredValue& other) const { return type == other.type && bytes == other.bytes; }
};

// Every value of the item name of an open note, in order.
std::vector<StoredValue> ItemValues(NOTEHANDLE note, const char* name);

#endif
