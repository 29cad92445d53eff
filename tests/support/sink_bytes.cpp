/*
 * Builds fixed-length records by zero-filling the full length, writing the header, then setting
 * fields at their offsets. Bytes not set stay zero, and unlike an appending writer the order of
 * the field writes does not matter.
 */
#include "tests/support/sink_bytes.h"

#include <stddef.h>

namespace sinkbytes {

namespace {

void PutWord(Bytes& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

uint16_t SignatureOf(const Bytes& record) {
    uint16_t first = static_cast<uint16_t>(record[0] | (record[1] << 8));
    uint8_t high = static_cast<uint8_t>(first >> 8);
    // A high byte of 0x00 or 0xFF marks a whole-word signature. A table begin starts A3 0E, read
    // as 0x0EA3, so its 0x0E is a length and the result is 0xA3; 0xFFA9 is returned whole.
    return high == 0x00 || high == 0xFF ? first : record[0];
}

Bytes ByteRecord(uint8_t signature, uint8_t length) {
    // The length must be at least 2, as both header bytes are written by index.
    Bytes out(length, 0);
    out[0] = signature;
    out[1] = length;
    return out;
}

Bytes WordRecord(uint16_t signature, uint16_t length) {
    Bytes out(length, 0);
    PutWord(out, 0, signature);
    PutWord(out, 2, length);
    return out;
}

Bytes TableBegin(uint16_t inset, uint8_t signature) {
    Bytes out = ByteRecord(signature, 14);
    PutWord(out, 8, inset);
    return out;
}

Bytes TableEnd(uint8_t signature) { return ByteRecord(signature, 8); }

Bytes TableCell(const Cell& cell) {
    Bytes out = ByteRecord(cell.signature, 18);
    out[2] = cell.row;
    out[3] = cell.column;
    PutWord(out, 4, cell.leftMargin);
    PutWord(out, 6, cell.rightMargin);
    PutWord(out, 8, cell.width);
    out[10] = cell.border;
    out[11] = cell.flags;
    PutWord(out, 12, cell.v42Border);
    out[14] = cell.rowSpan;
    out[15] = cell.columnSpan;
    PutWord(out, 16, cell.background);
    return out;
}

Bytes HotspotBegin(uint16_t signature, uint16_t type) {
    Bytes out = WordRecord(signature, 16);
    PutWord(out, 4, type);
    return out;
}

Bytes HotspotEnd(uint8_t signature) { return ByteRecord(signature, 2); }

Bytes LinkData(uint16_t signature, uint16_t kind) {
    Bytes out = WordRecord(signature, 28);
    PutWord(out, 8, kind);
    return out;
}

}  // namespace sinkbytes
