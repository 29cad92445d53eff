/*
 * Builds property records by appending fields in order and padding with zeros up to the next
 * field's offset, and reads single fields back out of record bytes. The order of the appends
 * therefore fixes the layout: adding or dropping one shifts whatever follows it. The readers take
 * an offset and give zero when the field doesn't fit in the record.
 */
#include "tests/support/target_property_bytes.h"

#include <cstring>

#include "tests/support/cd_bytes.h"

namespace targetbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

namespace {

// size is the length to reach, not a number of zeros to add; a longer buffer is left as it is.
void ZerosTo(Bytes& out, size_t size) {
    while (out.size() < size) out.push_back(0);
}

void PutDouble(Bytes& out, double value) {
    uint8_t bytes[8];
    // Copies the host's own representation, so the stored order is little-endian on a
    // little-endian host. Double reads with the same copy.
    std::memcpy(bytes, &value, sizeof bytes);
    out.insert(out.end(), bytes, bytes + 8);
}

// Stored lengths are packed: u16 flags, f64 value, u8 unit.
void PutLength(Bytes& out, double value, uint8_t unit) {
    PutWord(out, 0);
    PutDouble(out, value);
    out.push_back(unit);
}

}  // namespace

Bytes FrameClaiming(uint16_t nameLength, const std::string& name) {
    Bytes out;
    PutWord(out, 0xFFF2);
    // The record length follows the real name even when nameLength claims something else.
    PutWord(out, static_cast<uint16_t>(12 + name.size()));
    PutWord(out, nameLength);
    ZerosTo(out, 12);
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

Bytes Frame(const std::string& name) { return FrameClaiming(static_cast<uint16_t>(name.size()), name); }

Bytes Field(const std::string& name, uint16_t skipped, int nameLength) {
    Bytes out;
    PutWord(out, 0xFF8A);
    PutWord(out, 0);  // set below
    ZerosTo(out, 22);
    PutWord(out, skipped);
    ZerosTo(out, 30);
    PutWord(out, nameLength < 0 ? static_cast<uint16_t>(name.size()) : static_cast<uint16_t>(nameLength));
    ZerosTo(out, 36);
    out.insert(out.end(), skipped, 'x');
    out.insert(out.end(), name.begin(), name.end());
    // Padding goes in before the length is stored, so the length includes it: a 3-byte name with
    // nothing skipped makes 39 bytes, stored as 40.
    if (out.size() % 2) out.push_back(0);
    out[2] = static_cast<uint8_t>(out.size());
    out[3] = static_cast<uint8_t>(out.size() >> 8);
    return out;
}

Bytes Border(uint16_t style, uint16_t top) {
    Bytes out;
    PutWord(out, 0xFFFC);
    PutWord(out, 60);
    PutDword(out, 0);
    PutWord(out, style);
    PutWord(out, top);
    ZerosTo(out, 26);
    PutWord(out, 12);
    ZerosTo(out, 60);
    return out;
}

Bytes Positioning(uint8_t scheme, int32_t zIndex, double top, double left) {
    // 67 is the sum of the parts: 3 bytes here, 4 for the z-index, four lengths of 11 and two
    // doubles of 8.
    Bytes out{0x6B, 67, scheme};
    PutDword(out, static_cast<uint32_t>(zIndex));
    PutLength(out, top, kPixels);
    PutLength(out, left, kPixels);
    PutLength(out, 0, 0);
    PutLength(out, 0, 0);
    PutDouble(out, 0);
    PutDouble(out, 0);
    return out;
}

Bytes BoxSize(double width, double height) {
    Bytes out{0x6A, 104};
    PutLength(out, width, kPixels);
    PutLength(out, height, kPixels);
    ZerosTo(out, 104);
    return out;
}

Bytes Background(uint8_t repeat) {
    Bytes out{0x63, 52, repeat};
    ZerosTo(out, 52);
    return out;
}

uint16_t Word(const std::vector<uint8_t>& record, size_t offset) {
    return offset + 2 <= record.size() ? static_cast<uint16_t>(record[offset] | record[offset + 1] << 8) : 0;
}

uint32_t Dword(const std::vector<uint8_t>& record, size_t offset) {
    // The whole range is checked first, so a record ending halfway through gives 0 and not just
    // the low half.
    return offset + 4 <= record.size() ? static_cast<uint32_t>(Word(record, offset)) | static_cast<uint32_t>(Word(record, offset + 2)) << 16
                                       : 0;
}

double Double(const std::vector<uint8_t>& record, size_t offset) {
    double value = 0;
    if (offset + 8 <= record.size()) std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

}  // namespace targetbytes
