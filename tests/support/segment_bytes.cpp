/*
 * Builds image header and segment records by appending little-endian fields in order, so the order
 * of the Put calls is the layout. The native builders add padding words that the canonical ones
 * leave out, which accounts for their different stated lengths. RecordList then links such records
 * into a doubly linked list and owns both the bytes and the nodes.
 */
#include "tests/support/segment_bytes.h"

namespace segbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes NativeImageHeader(uint16_t imageType, uint32_t imageSize, uint32_t segments) {
    Bytes out;
    PutWord(out, 0x007D);
    PutWord(out, 0);  // padding
    PutDword(out, 32);
    PutWord(out, imageType);
    PutWord(out, 16);  // width
    PutWord(out, 32);  // height
    PutWord(out, 0);   // padding
    PutDword(out, imageSize);
    PutDword(out, segments);
    PutDword(out, 0);  // flags
    PutDword(out, 0);  // reserved
    return out;
}

Bytes NativeImageSegmentClaiming(const Bytes& data, uint16_t dataSize) {
    // Rounds up to even: 5 data bytes give a segment size of 6 and a record length of 18. dataSize
    // changes only its own word, so a false claim leaves the rest of the record consistent.
    const uint16_t segmentSize = static_cast<uint16_t>((data.size() + 1) & ~size_t{1});
    Bytes out;
    PutWord(out, 0x007C);
    PutWord(out, 0);  // padding
    PutDword(out, 12u + segmentSize);
    PutWord(out, dataSize);
    PutWord(out, segmentSize);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
    return out;
}

Bytes NativeImageSegment(const Bytes& data) {
    return NativeImageSegmentClaiming(data, static_cast<uint16_t>(data.size()));
}

Bytes CanonicalImageHeader(uint16_t imageType, uint32_t imageSize, uint32_t segments) {
    Bytes out;
    PutWord(out, 0x007D);
    PutDword(out, 28);
    PutWord(out, imageType);
    PutWord(out, 16);
    PutWord(out, 32);
    PutDword(out, imageSize);
    PutDword(out, segments);
    PutDword(out, 0);
    PutDword(out, 0);
    return out;
}

Bytes CanonicalImageSegment(const Bytes& data) {
    const uint16_t segmentSize = static_cast<uint16_t>((data.size() + 1) & ~size_t{1});
    Bytes out;
    PutWord(out, 0x007C);
    PutDword(out, 10u + segmentSize);
    PutWord(out, static_cast<uint16_t>(data.size()));
    PutWord(out, segmentSize);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
    return out;
}

// Appending to a deque leaves references to its existing elements valid, so earlier nodes, their
// links and their data pointers survive later calls. The returned node belongs to the list, and
// its count is its position starting from 1.
record_storage* RecordList::Add(uint16_t signature, const Bytes& record) {
    records_.push_back(record);
    nodes_.emplace_back();
    record_storage* node = &nodes_.back();
    node->signature = signature;
    node->length = static_cast<DWORD>(records_.back().size());
    node->count = static_cast<WORD>(nodes_.size());
    node->data = records_.back().data();
    if (nodes_.size() > 1) {
        record_storage* previous = &nodes_[nodes_.size() - 2];
        previous->next = node;
        node->prev = previous;
    }
    return node;
}

Bytes RandomBytes(size_t count, uint32_t seed) {
    Bytes out(count);
    // A xorshift state of zero would stay zero for good, so seed 0 gives the same bytes as seed 1.
    uint32_t x = seed ? seed : 1;
    for (uint8_t& byte : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

}  // namespace segbytes
