// Canonical records of files kept in rich text and of merged table cells,
// written byte by byte from the record layouts (little-endian, packed).
#ifndef TESTS_SUPPORT_RETRIEVAL_BYTES_H
#define TESTS_SUPPORT_RETRIEVAL_BYTES_H

#include <stdint.h>

#include <string>

#include "tests/support/cd_bytes.h"

namespace cdbytes {

// 0x61, long header, 26 bytes and the extension: the file's size, its
// segment count and extension.
Bytes FileHeader(uint32_t fileSize, uint32_t segments = 1, const std::string& extension = "");
// 0x60, long header, 18 bytes and the data padded to even: its data size
// and segment size.
Bytes FileSegment(const std::string& data);
// A segment whose data size word claims dataSize while only data follows.
Bytes FileSegmentClaiming(uint16_t dataSize, const std::string& data);
// 0xA4, 18 bytes: a cell with its spans and flags (0x04 and 0x08: covered
// by a span).
Bytes MergedCell(uint8_t row, uint8_t column, uint8_t rowSpan, uint8_t columnSpan, uint8_t flags = 0);

}  // namespace cdbytes

#endif
