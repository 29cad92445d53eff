/*
 * Assembles colour records from one shared six-byte value layout: ColorRecord puts a header before
 * a single value, and GradientRecord extends that record with a second.
 */
#include "tests/support/colour_bytes.h"

#include <cstddef>

namespace colourbytes {

Bytes ColorValue(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue) {
    return {static_cast<uint8_t>(flags & 0xFF), static_cast<uint8_t>(flags >> 8), red, green, blue, 0};
}

Bytes ColorRecord(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue) {
    Bytes record = {0xD2, 8};
    Bytes value = ColorValue(flags, red, green, blue);
    record.insert(record.end(), value.begin(), value.end());
    return record;
}

Bytes GradientRecord(uint8_t length, uint16_t flags, uint8_t red, uint8_t green, uint8_t blue, uint8_t red2,
                     uint8_t green2, uint8_t blue2) {
    Bytes record = ColorRecord(flags, red, green, blue);
    record[1] = length;
    Bytes second = ColorValue(1, red2, green2, blue2);
    // The length byte decides how much of the second value is written: 14 holds it all, 10 only
    // its flags, and 16 adds two zeros after it. A length of 8 or less adds nothing.
    for (std::size_t i = 0; record.size() < length; ++i) record.push_back(i < second.size() ? second[i] : 0);
    return record;
}

uint16_t Flags(const Bytes& value) { return static_cast<uint16_t>(value[0] | value[1] << 8); }

}  // namespace colourbytes
