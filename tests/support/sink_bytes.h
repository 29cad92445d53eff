// Native records the record sink takes and gives back, written byte by byte
// from their layouts (little-endian, i386 alignment), independently of the
// library's structures.
#ifndef TESTS_SUPPORT_SINK_BYTES_H
#define TESTS_SUPPORT_SINK_BYTES_H

#include <stdint.h>

#include <vector>

namespace sinkbytes {

using Bytes = std::vector<uint8_t>;

// Signature of a native record as the record list keeps it: the whole
// first word of a word or long header, the first byte of a byte header.
uint16_t SignatureOf(const Bytes& record);

// Table begin (0xA3, or 0xCF nested), 14 bytes; inset is the V4 horizontal
// inter-cell space at bytes 8-9.
Bytes TableBegin(uint16_t inset = 0, uint8_t signature = 0xA3);
// Table end (0xA5, or 0xD1 nested), 8 bytes.
Bytes TableEnd(uint8_t signature = 0xA5);

// Table cell (0xA4, or 0xD0 nested), 18 bytes.
struct Cell {
    uint8_t signature = 0xA4;
    uint8_t row = 0;
    uint8_t column = 0;
    uint16_t leftMargin = 0;
    uint16_t rightMargin = 0;
    uint16_t width = 0;
    uint8_t border = 0;    // 2 bits a side: left, right, top, bottom
    uint8_t flags = 0;     // 0x02 v42 border, 0x04 and 0x08 covered
    uint16_t v42Border = 0;  // 4 bits a side, bottom in bits 12-15
    uint8_t rowSpan = 1;
    uint8_t columnSpan = 1;
    uint16_t background = 0;
};
Bytes TableCell(const Cell& cell);

// Hotspot begin (0xFFA9, or 0xFFAD), 16 bytes, with its type at bytes 4-5.
Bytes HotspotBegin(uint16_t signature, uint16_t type);
// Hotspot end (0xAA, or 0xAE), 2 bytes.
Bytes HotspotEnd(uint8_t signature);
// Link-data record (0xFFF6, 0xFF71, 0xFF78, 0xFF5A), 28 bytes, kind at 8-9.
Bytes LinkData(uint16_t signature, uint16_t kind);
// A word-header record of length bytes, zero after its header.
Bytes WordRecord(uint16_t signature, uint16_t length);
// A byte-header record of length bytes, zero after its header.
Bytes ByteRecord(uint8_t signature, uint8_t length);

}  // namespace sinkbytes

#endif
