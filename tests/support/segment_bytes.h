// Picture records for the base64 streams, written byte by byte from the
// layouts: image header (0x7D) and image segment (0x7C) in native form for
// record lists made by hand, and in canonical form for item values.
#ifndef TESTS_SUPPORT_SEGMENT_BYTES_H
#define TESTS_SUPPORT_SEGMENT_BYTES_H

#include <stdint.h>

#include <deque>

#include "core/body_context.h"
#include "tests/support/cd_bytes.h"

namespace segbytes {

using cdbytes::Bytes;

// Native: 32 bytes; long header with two bytes of padding before the length.
Bytes NativeImageHeader(uint16_t imageType, uint32_t imageSize, uint32_t segments);
// Native: 12-byte head, the data, a zero byte when the data is odd; the
// data size word says dataSize (the true size unless a damaged one is
// wanted), the segment size is the data size rounded up to even.
Bytes NativeImageSegment(const Bytes& data);
Bytes NativeImageSegmentClaiming(const Bytes& data, uint16_t dataSize);
// Canonical: 28 and 10 + segment size bytes (6-byte long header).
Bytes CanonicalImageHeader(uint16_t imageType, uint32_t imageSize, uint32_t segments);
Bytes CanonicalImageSegment(const Bytes& data);

// A record list of native records held by the object: each node's length
// is its record's byte count, its signature the one given.
class RecordList {
public:
    record_storage* Add(uint16_t signature, const Bytes& record);
    record_storage* first() { return nodes_.empty() ? nullptr : &nodes_.front(); }

private:
    std::deque<Bytes> records_;
    std::deque<record_storage> nodes_;
};

// count bytes of a fixed pseudo-random sequence started by seed.
Bytes RandomBytes(size_t count, uint32_t seed);

}  // namespace segbytes

#endif
