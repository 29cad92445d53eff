// Records of targets whose properties are read and applied, written byte by
// byte from their layouts (little-endian; stored form):
//   frame 0xFFF2       u16 name length at 4, zeros to 12, the name
//   field 0xFF8A       36 fixed bytes: the skipped part's length at 22, the
//                      name length at 30; the skipped bytes, then the name
//   border 0xFFFC      60 bytes: u16 style at 8, u16 widths top, left,
//                      bottom, right at 10-17, u16 shadow width at 26
//   positioning 0x6B   byte header (length 67, packed): u8 scheme at 2, i32
//                      z-index at 3, four 11-byte lengths from 7 (u16
//                      flags, f64 value, u8 unit), f64 browser offsets at
//                      51 and 59; in memory the record is 88 bytes (scheme
//                      2, z-index 4, lengths of 16 from 8, offsets 72, 80)
//   box size 0x6A      byte header (length 104, packed): width length at 2,
//                      height at 13, zeros to 104 (in memory 116: width at
//                      4, height at 20)
//   background 0x63    byte header (length 52): u8 repeat at 2, zeros
#ifndef TESTS_SUPPORT_TARGET_PROPERTY_BYTES_H
#define TESTS_SUPPORT_TARGET_PROPERTY_BYTES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace targetbytes {

using Bytes = std::vector<uint8_t>;

Bytes Frame(const std::string& name);
// nameLength given: written in place of the name's own length.
Bytes FrameClaiming(uint16_t nameLength, const std::string& name);
Bytes Field(const std::string& name, uint16_t skipped = 0, int nameLength = -1);
Bytes Border(uint16_t style, uint16_t top);
Bytes Positioning(uint8_t scheme, int32_t zIndex, double top, double left);
Bytes BoxSize(double width, double height);
Bytes Background(uint8_t repeat);

// Units of a stored length.
constexpr uint8_t kPixels = 2;

// Native readers of a record's fields.
uint16_t Word(const std::vector<uint8_t>& record, size_t offset);
uint32_t Dword(const std::vector<uint8_t>& record, size_t offset);
double Double(const std::vector<uint8_t>& record, size_t offset);

}  // namespace targetbytes

#endif
