// Image record groups written byte by byte from the layouts: GRAPHIC (153),
// IMAGEHEADER (125), IMAGESEGMENT (124), the placement records of an
// attached picture and the old bitmap records, in native form (long header
// with two bytes of padding before the length) and, for item values, in
// canonical form (6-byte long header); plus record lists made of them.
#ifndef TESTS_SUPPORT_IMAGE_BYTES_H
#define TESTS_SUPPORT_IMAGE_BYTES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "tests/support/cd_bytes.h"

namespace imgbytes {

using cdbytes::Bytes;

struct Graphic {
    uint16_t dest_width = 0;
    uint16_t dest_height = 0;
    uint16_t resize = 0;
    uint8_t flags = 0;
};
struct Header {
    uint16_t type = 2;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t size = 0;
    uint32_t segments = 0;
};

Bytes NativeGraphic(const Graphic& graphic);   // 32 bytes, version 2
Bytes NativeHeader(const Header& header);      // 32 bytes
// 12-byte head, the data, a zero byte when the data is odd.
Bytes NativeSegment(const Bytes& data);
// The same with the data size word saying dataSize.
Bytes NativeSegmentClaiming(const Bytes& data, uint16_t dataSize);
// GRAPHIC, IMAGEHEADER and segments of at most 10,240 bytes of data.
std::vector<Bytes> NativeGroup(const Bytes& image, const Header& header, const Graphic& graphic = {});

Bytes CanonicalGraphic(const Graphic& graphic);  // 30 bytes
Bytes CanonicalHeader(const Header& header);     // 28 bytes
Bytes CanonicalSegment(const Bytes& data);       // 10 + even data

// Placement records of an attached picture.
Bytes Bracket(uint8_t signature);  // BEGIN 0xDD / END 0xDE, version 1, for 153
Bytes AltText(const std::string& text);
Bytes Border(uint16_t width);
Bytes Attributes(const std::string& text);  // 0xFF7A, text in the extra slot
Bytes Float(uint16_t value);                // 0xE0
Bytes VerticalAlign(uint16_t value);        // 0xDF

// Old bitmap records.
Bytes NativeBitmapHeader();                 // 149, 40 bytes
Bytes NativeBitmapSegment(const Bytes& codes, uint16_t dataSize);  // 150
Bytes NativePatternTable(const Bytes& entries);                   // 152

// Simple picture files.
Bytes Gif(uint16_t width, uint16_t height, size_t size);
// SOI, an APP0 segment, the frame header of the marker, filler to size.
Bytes Jpeg(uint8_t frameMarker, uint16_t width, uint16_t height, size_t size);

uint16_t SignatureOf(const Bytes& nativeRecord);

// A record list of native records, owned; nodes linked in order.
class RecordList {
public:
    explicit RecordList(const std::vector<Bytes>& records);
    ~RecordList();
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;
    record_storage* first() { return nodes_.empty() ? nullptr : nodes_.front(); }
    record_storage* at(size_t i) { return nodes_[i]; }

private:
    std::vector<record_storage*> nodes_;
};

Bytes ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace imgbytes

#endif
