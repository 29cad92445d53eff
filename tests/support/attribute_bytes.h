// Attribute records written byte by byte from their layouts (little-endian;
// native and canonical forms are the same for these):
//   ID/NAME 0xFF7A   u16 signature, u16 length, six u16 text lengths (id,
//                    class, style, title, other, name), zeros to 26, then
//                    the texts back to back
//   ALTTEXT 0xFFCA   u16 text length at 4, zeros to 12, the text
//   CAPTION 0xFF76   u16 text length at 4, u8 position at 6, FONTID at 8,
//                    colour value at 12, zeros to 32, the text
//   rule 0xFFC9      u32 flags at 4, u16 width, height, colour, gradient
#ifndef TESTS_SUPPORT_ATTRIBUTE_BYTES_H
#define TESTS_SUPPORT_ATTRIBUTE_BYTES_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace attributebytes {

using Bytes = std::vector<uint8_t>;
using Texts = std::array<std::string, 6>;  // id, class, style, title, other, name

// Length word 26 + the texts.
Bytes IdName(const Texts& texts, uint16_t signature = 0xFF7A);
// The given length words and length word over the texts as given.
Bytes IdNameClaiming(const std::array<uint16_t, 6>& lengths, uint16_t length, const std::string& texts);

Bytes AltText(const std::string& text);
// Text length word and record length word as given, the text after 12.
Bytes AltTextClaiming(uint16_t textLength, uint16_t length, const std::string& text);
Bytes Caption(const std::string& text, uint8_t position = 0);
Bytes CaptionClaiming(uint16_t textLength, uint16_t length, const std::string& text);

Bytes Rule(uint32_t flags, uint16_t width, uint16_t height, uint16_t color, uint16_t gradient);

uint16_t WordAt(const Bytes& bytes, size_t offset);
uint32_t DwordAt(const Bytes& bytes, size_t offset);

}  // namespace attributebytes

#endif
