// Table records for the table writer's tests, written byte by byte from
// the record layouts (little-endian, packed), never by the table builder.
#ifndef TESTS_SUPPORT_TABLE_RENDER_BYTES_H
#define TESTS_SUPPORT_TABLE_RENDER_BYTES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/cd_bytes.h"

namespace tablebytes {

using cdbytes::Bytes;

// PRETABLEBEGIN 0xFFFB (48 bytes): flags at 4, rows 8, columns 9, the two
// fixed-width column words at 12 and 16, viewer type 20, body colour 28,
// table colour 32, inner border colour flags 36 and red, green, blue 38-40.
struct PreTable {
    uint32_t flags = 0;
    uint8_t rows = 0;
    uint8_t columns = 0;
    uint32_t fixed = 0;
    uint32_t fixed2 = 0;
    uint8_t viewer = 0;
    uint32_t bodyColour = 0;
    uint32_t tableColour = 0;
    uint16_t borderFlags = 0;
    uint8_t red = 0, green = 0, blue = 0;
};
Bytes PreTableRecord(const PreTable& pre);

// TABLEBEGIN 0xA3 or nested 0xCF (14 bytes): V4 spaces at 8 and 10, flags 12.
Bytes Begin(uint16_t flags = 0, uint16_t hspace = 0, uint16_t vspace = 0, bool nested = false);
// TABLEEND 0xA5 or nested 0xD1 (8 bytes).
Bytes End(bool nested = false);

// TABLECELL 0xA4 or nested 0xD0 (18 bytes).
struct Cell {
    uint8_t row = 0;
    uint8_t column = 0;
    uint16_t left = 0;   // twips
    uint16_t right = 1440;
    uint8_t border = 0x55;  // 2-bit sides, all single
    uint8_t flags = 0;
    uint16_t v42 = 0;
    uint8_t rowSpan = 1;
    uint8_t columnSpan = 1;
    uint16_t background = 0;
    bool nested = false;
};
Bytes CellRecord(const Cell& cell);
// A plain cell at row, column: 1,440 twips wide, single borders.
Bytes At(uint8_t row, uint8_t column, bool nested = false);

// IDNAME (0xFF7A for a table, 0xFF7B for a cell): the six texts.
struct IdName {
    std::string id, cls, style, title, extra, name;
    uint16_t signature = 0xFF7A;
    int extraClaim = -1;  // a length to claim for the extra text instead
};
Bytes IdNameRecord(const IdName& idname);

// BORDERINFO 0xFFFC (60 bytes).
struct Border {
    uint16_t style = 1;
    uint16_t top = 0, left = 0, bottom = 0, right = 0;
    uint16_t flags = 0;
    uint16_t outerTop = 0, outerLeft = 0, outerBottom = 0, outerRight = 0;
    uint16_t colourFlags = 0;
    uint8_t red = 0, green = 0, blue = 0;
};
Bytes BorderRecord(const Border& border);

// Cell colour 0xD3 (8 bytes): RGB flag, red, green, blue.
Bytes CellColour(uint8_t red, uint8_t green, uint8_t blue);
// Table-cell-data record 0x57 (20 bytes): count at 2, kind 131 at 4, flag
// words from 12; count may claim more words than the record holds.
Bytes CellData(uint32_t first, uint32_t second = 0, uint16_t count = 2, size_t length = 20);
// Image reference (0xFF78) of kind 3, class 19: fixed part, the 8-byte
// replica id, then the name (a formula text with flag 0x1). dataClaim
// overrides the stored data length.
Bytes ImageReference(const std::string& name, uint32_t flags = 0, int dataClaim = -1);
// Background repeat 0xFFEE (12 bytes): repeat byte at 4.
Bytes Repeat(uint8_t repeat);

// A simple table: rows x columns plain cells, each with a paragraph
// reference and the text "r<row>c<column>".
std::vector<Bytes> Grid(int rows, int columns, uint16_t beginFlags = 0);

}  // namespace tablebytes

#endif
