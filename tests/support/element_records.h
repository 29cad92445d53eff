// Records for the attribute, URL and table navigation tests, written byte
// by byte (little-endian, native form) from the record layouts.
#ifndef TESTS_SUPPORT_ELEMENT_RECORDS_H
#define TESTS_SUPPORT_ELEMENT_RECORDS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace elementbytes {

using Bytes = std::vector<uint8_t>;

void SetWord(Bytes& record, size_t offset, uint16_t value);

// Table cell (0xA4, or 0xD0 nested), 18 bytes: Row, Column, margins,
// width, 2-bit borders, Flags, 4-bit borders, RowSpan, ColumnSpan, colour.
Bytes Cell(uint8_t row, uint8_t column, uint8_t flags = 0, uint8_t rowSpan = 1, uint8_t columnSpan = 1,
           uint16_t signature = 0xA4);

// ID and name record (0xFF7A, 0xFF7B for a cell): six lengths (id, class,
// style, title, extra, name), 10 reserved bytes, then the texts.
struct IdTexts {
    std::string id, className, style, title, extra, name;
};
Bytes IdName(const IdTexts& texts, uint16_t signature = 0xFF7A);

// Border record (0xFFFC), 60 bytes.
struct Border {
    uint16_t style = 1;
    uint16_t top = 0, left = 0, bottom = 0, right = 0;
    uint16_t flags = 0;                // 0x0001 drop shadow
    uint16_t inner[4] = {0, 0, 0, 0};  // top, left, bottom, right
    uint16_t outer[4] = {0, 0, 0, 0};
    uint16_t colourFlags = 0;  // 0x0001 RGB
    uint8_t red = 0, green = 0, blue = 0;
};
Bytes BorderInfo(const Border& border);

// Table-cell data (0x57, byte header): count word, kind word, 6 reserved
// bytes, then 32-bit flag words (two flag words make the usual 20 bytes).
Bytes CellData(uint16_t count, uint16_t kind, const std::vector<uint32_t>& flags);

// Pre-table record (0xFFFB), 48 bytes, with the two fixed-column words.
Bytes PreTable(uint32_t fixed, uint32_t fixed2);

Bytes TableBegin(bool nested = false);  // 0xA3 / 0xCF, 14 bytes
Bytes TableEnd(bool nested = false);    // 0xA5 / 0xD1, 8 bytes

}  // namespace elementbytes

#endif
