// Records of text runs and of the values text replacement reaches, written
// byte by byte from their layouts (little-endian, canonical form as an item
// stores them; every one here reads back natively the same, except the
// hotspot begin of cd_bytes.h).
#ifndef TESTS_SUPPORT_TEXT_RUN_BYTES_H
#define TESTS_SUPPORT_TEXT_RUN_BYTES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/cd_bytes.h"

namespace textbytes {

using cdbytes::Bytes;

// Font record 0xFFC3, 8 bytes: word header, FONTID.
Bytes FontRecord(uint32_t font);
// Text colour record 0xD2, 8 bytes: byte header, flags, red, green, blue, 0.
Bytes ColorRecord(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue);
// Section title bar 0xFFAC: word header, flags, FONTID, a colour word when
// flags has 0x04000000, then the title.
Bytes Bar(uint32_t flags, uint32_t font, const std::string& title, uint16_t color = 0);
// Button 0xFFAB: word header, flags, width, height, lines, FONTID, label.
Bytes Button(uint32_t font, const std::string& label);
// Hide-when 0xFFBB: word header, 10 zero bytes, the formula.
Bytes PabHide(const Bytes& formula);
// Table label 0xFFE3, 140 bytes: word header, 128 label bytes (the text,
// then zeros; no NUL when the text fills them), 6 reserved, flags.
Bytes TableLabel(const std::string& label);
// Link side record (0xFFF6, 0xFF71, 0xFF78, 0xFF5A): word header, flags,
// kind, class, value length, the two run lengths, 10 reserved; the runs;
// the value. claimedValue, when not negative, goes in the length word.
Bytes LinkSide(uint16_t signature, uint32_t flags, uint16_t kind, const std::string& run1, const std::string& run2,
               const Bytes& value, int claimedValue = -1);
// Table cell 0xA4 (or 0xD0), 18 bytes.
Bytes Cell(uint8_t row, uint8_t column, uint8_t flags = 0, uint8_t rowSpan = 1, uint8_t columnSpan = 1,
           uint16_t left = 0, uint16_t right = 0, uint8_t signature = 0xA4);

Bytes Of(const std::string& text);

}  // namespace textbytes

#endif
