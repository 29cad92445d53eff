// Records of the emit primitives written byte by byte from their layouts
// (little-endian; these byte-header and word-header records have the same
// bytes in native and canonical form), and a hand-linked record list to
// walk as an item's input.
#ifndef TESTS_SUPPORT_EMIT_BYTES_H
#define TESTS_SUPPORT_EMIT_BYTES_H

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "core/body_context.h"

namespace emitbytes {

using Bytes = std::vector<uint8_t>;

// Colour record: signature, length 8, flags word, red, green, blue, 0.
Bytes Colour(uint8_t signature, uint16_t flags, uint8_t red, uint8_t green, uint8_t blue);
// Table cell data: signature, length 20, words 2 and 131, six zero bytes,
// the two values.
Bytes TableCellData(uint8_t signature, uint32_t value1, uint32_t value2);
// TABLELABEL 0xFFE3 of 140 bytes: label bytes (at most 127 taken as given)
// with zeros up to byte 131, six zero bytes, flags.
Bytes TabLabel(uint16_t flags, const std::string& label);
// A long text of count bytes: the byte pattern "abc...z" repeated.
std::string Letters(size_t count);

// Nodes linked by hand over copies of the given records, as a loaded input
// list holds them: signature as the list classifies it, the native length,
// numbered from 1. Owns nodes and bytes.
class RecordChain {
public:
    // Appends a node; returns it.
    record_storage* Add(uint16_t signature, const Bytes& record);
    record_storage* First() { return nodes_.empty() ? nullptr : &nodes_.front(); }

private:
    std::deque<Bytes> data_;
    std::deque<record_storage> nodes_;
};

}  // namespace emitbytes

#endif
