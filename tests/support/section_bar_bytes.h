// Section title bars and tab labels in native form, written byte by byte
// for the section and tabbed-table writers' tests.
#ifndef TESTS_SUPPORT_SECTION_BAR_BYTES_H
#define TESTS_SUPPORT_SECTION_BAR_BYTES_H

#include <stdint.h>

#include <string>

#include "tests/support/cd_bytes.h"

namespace barbytes {

using cdbytes::Bytes;

// Bar flags: expanded, border style in bits 28-30.
constexpr uint32_t kExpanded = 0x10;
constexpr uint32_t Border(uint32_t style) { return style << 28; }

// Section title bar 0xFFAC: word header, flags at 4, font at 8, colour word
// at 12, then the title and its NUL from 14 (padded to even length).
Bytes Bar(uint32_t flags, const std::string& title, uint32_t font = cdbytes::kDefaultFont);
// The first length bytes of a bar record (its header claiming length).
Bytes ShortBar(uint16_t length);
// The header record 0x62 (16 bytes, byte header): 1 at 2, marker at 4,
// style at 12.
Bytes BarHeader(uint16_t marker = 0x80, uint32_t style = 1);
// Tab label 0xFFE3 (140 bytes): the label from 4, flags at 138. With
// terminate false the label fills its 128 bytes with no NUL.
Bytes TabLabel(const std::string& label, uint16_t flags = 0x0002, bool terminate = true);

}  // namespace barbytes

#endif
