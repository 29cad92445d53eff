/*
 * Each record is packed field by field in stored order, with its length worked out before the data
 * is added. A plain segment is a claiming segment whose claim is the true size, so padding and
 * lengths are settled in one place.
 */
#include "tests/support/retrieval_bytes.h"

namespace cdbytes {

Bytes FileHeader(uint32_t fileSize, uint32_t segments, const std::string& extension) {
    Bytes out;
    PutWord(out, 0x0061);
    // 26 is the fixed part, counting the signature word and this length itself; a three-letter
    // extension makes it 29.
    PutDword(out, static_cast<uint32_t>(26 + extension.size()));
    PutWord(out, static_cast<uint16_t>(extension.size()));  // FileExtLen
    PutWord(out, 0);  // keeps the size on its 4-byte place, as stored
    PutDword(out, fileSize);                                 // FileDataSize
    PutDword(out, segments);                                 // SegCount
    PutDword(out, 0);                                        // Flags
    PutDword(out, 0);                                        // Reserved
    out.insert(out.end(), extension.begin(), extension.end());
    return out;
}

Bytes FileSegmentClaiming(uint16_t dataSize, const std::string& data) {
    // Rounded up to even to match the zero byte pushed last: 5 data bytes give a segment size of 6
    // and a record length of 24.
    const uint16_t segmentSize = static_cast<uint16_t>(data.size() + (data.size() & 1));
    Bytes out;
    PutWord(out, 0x0060);
    PutDword(out, static_cast<uint32_t>(18 + segmentSize));
    PutWord(out, dataSize);     // DataSize
    PutWord(out, segmentSize);  // SegSize
    PutDword(out, 0);           // Flags
    PutDword(out, 0);           // Reserved
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
    return out;
}

Bytes FileSegment(const std::string& data) {
    return FileSegmentClaiming(static_cast<uint16_t>(data.size()), data);
}

Bytes MergedCell(uint8_t row, uint8_t column, uint8_t rowSpan, uint8_t columnSpan, uint8_t flags) {
    // The length is a single byte here and counts these two header bytes.
    Bytes out{0xA4, 18};
    out.push_back(row);
    out.push_back(column);
    PutWord(out, 0);     // LeftMargin
    PutWord(out, 0);     // RightMargin
    PutWord(out, 0);     // Width
    out.push_back(0);    // Border
    out.push_back(flags);
    PutWord(out, 0);     // v42Border
    out.push_back(rowSpan);
    out.push_back(columnSpan);
    PutWord(out, 0);     // BackgroundColor
    return out;
}

}  // namespace cdbytes
