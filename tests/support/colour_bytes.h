// Colour values and colour records written byte by byte from their layouts:
// a colour value is {u16 flags, red, green, blue, 0}; a colour record is
// the byte-header record 0xD2 holding one (8 bytes), or two when it has a
// gradient (14 bytes).
#ifndef TESTS_SUPPORT_COLOUR_BYTES_H
#define TESTS_SUPPORT_COLOUR_BYTES_H

#include <stdint.h>

#include <vector>

namespace colourbytes {

using Bytes = std::vector<uint8_t>;

Bytes ColorValue(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue);
// 0xD2, length 8.
Bytes ColorRecord(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue);
// 0xD2 with the given length byte; a second colour value at byte 8 when
// the length leaves room for it (its flags 1).
Bytes GradientRecord(uint8_t length, uint16_t flags, uint8_t red, uint8_t green, uint8_t blue, uint8_t red2,
                     uint8_t green2, uint8_t blue2);

// The flags word of a colour value.
uint16_t Flags(const Bytes& value);

}  // namespace colourbytes

#endif
