// The records of an imported HTML table, written byte by byte from the
// record layouts (little-endian), each field named at its offset; nothing
// here comes from the library's own builders.
#ifndef TESTS_SUPPORT_TABLE_RECORDS_H
#define TESTS_SUPPORT_TABLE_RECORDS_H

#include <stdint.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/cd_bytes.h"

namespace tablerecords {

using cdbytes::Bytes;

inline void Set16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
    Set16(b, at, static_cast<uint16_t>(v));
    Set16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline Bytes Zeroed(size_t length) { return Bytes(length, 0); }

constexpr uint8_t kTableBegin = 0xA3, kCell = 0xA4, kTableEnd = 0xA5;
constexpr uint8_t kNestedBegin = 0xCF, kNestedCell = 0xD0, kNestedEnd = 0xD1;

// PRETABLEBEGIN 0xFFFB, 48 bytes: flags at 4, rows at 8, columns at 9,
// column mask at 12, viewer kind at 20, the cell border colour's flag
// word at 36 (1 when no colour is given).
inline Bytes PreTable(uint8_t rows, uint8_t columns, uint32_t flags = 0, uint8_t viewer = 0) {
    Bytes b = Zeroed(48);
    Set16(b, 0, 0xFFFB);
    Set16(b, 2, 48);
    Set32(b, 4, flags);
    b[8] = rows;
    b[9] = columns;
    b[20] = viewer;
    Set16(b, 36, 1);
    return b;
}

// BORDERINFO 0xFFFC, 60 bytes: style at 8, widths top, left, bottom,
// right at 10..16, flags at 24, shadow width at 26.
inline Bytes BorderInfo(uint16_t style, uint16_t width, uint16_t shadow = 12) {
    Bytes b = Zeroed(60);
    Set16(b, 0, 0xFFFC);
    Set16(b, 2, 60);
    Set16(b, 8, style);
    for (size_t at = 10; at <= 16; at += 2) Set16(b, at, width);
    Set16(b, 26, shadow);
    return b;
}

// TABLEBEGIN (or its nested form), 14 bytes.
struct Begin {
    uint8_t signature = kTableBegin;
    uint16_t left = 1440;
    uint16_t spacing_h = 40, spacing_v = 60, second_h = 0, second_v = 0;
    uint16_t flags = 0x2;
};
inline Bytes TableBegin(const Begin& f) {
    Bytes b = Zeroed(14);
    b[0] = f.signature;
    b[1] = 14;
    Set16(b, 2, f.left);
    Set16(b, 4, f.spacing_h);
    Set16(b, 6, f.spacing_v);
    Set16(b, 8, f.second_h);
    Set16(b, 10, f.second_v);
    Set16(b, 12, f.flags);
    return b;
}

// TABLECELL (or its nested form), 18 bytes.
struct Cell {
    uint8_t signature = kCell;
    uint8_t row = 0, column = 0;
    uint16_t left = 0, right = 0, fraction = 0;
    uint8_t border_byte = 0, flags = 0x2;
    uint16_t border_word = 0;
    uint8_t row_span = 1, column_span = 1;
    uint16_t colour = 0;
};
inline Bytes TableCell(const Cell& f) {
    Bytes b = Zeroed(18);
    b[0] = f.signature;
    b[1] = 18;
    b[2] = f.row;
    b[3] = f.column;
    Set16(b, 4, f.left);
    Set16(b, 6, f.right);
    Set16(b, 8, f.fraction);
    b[10] = f.border_byte;
    b[11] = f.flags;
    Set16(b, 12, f.border_word);
    b[14] = f.row_span;
    b[15] = f.column_span;
    Set16(b, 16, f.colour);
    return b;
}

// A cell's PABDEFINITION 0xFF82 in its 92-byte form: id at 4, left and
// first-line margins at 14 and 18, right margin at 16, 0x186 at 62, the
// flags word at 68, 100 at 82.
inline Bytes CellDefinition(uint16_t id, uint16_t left, uint16_t right, uint16_t flags68 = 0x494) {
    Bytes b = Zeroed(92);
    Set16(b, 0, 0xFF82);
    Set16(b, 2, 92);
    Set16(b, 4, id);
    Set16(b, 14, left);
    Set16(b, 16, right);
    Set16(b, 18, left);
    Set16(b, 62, 0x186);
    Set16(b, 68, flags68);
    Set16(b, 82, 100);
    return b;
}

// The 84-byte PABDEFINITION of a block (p, div): id at 4, spacing before
// at 10, left and first-line margins 1440 at 14 and 18, tab interval 720
// at 22, flags 0x100 at 62, 0x94 at 68, the margin offsets 1440 at 72 and
// 76, 100 at 82.
inline Bytes BlockDefinition(uint16_t id, uint16_t spacing_before) {
    Bytes b = Zeroed(84);
    Set16(b, 0, 0xFF82);
    Set16(b, 2, 84);
    Set16(b, 4, id);
    Set16(b, 10, spacing_before);
    Set16(b, 14, 1440);
    Set16(b, 18, 1440);
    Set16(b, 22, 720);
    Set16(b, 62, 0x100);
    Set16(b, 68, 0x94);
    Set16(b, 72, 1440);
    Set16(b, 76, 1440);
    Set16(b, 82, 100);
    return b;
}

// TABLELABEL 0xFFE3, 140 bytes: the label from 4, NUL-terminated, the
// kind at 138.
inline Bytes TabLabel(const std::string& label, uint16_t kind) {
    Bytes b = Zeroed(140);
    Set16(b, 0, 0xFFE3);
    Set16(b, 2, 140);
    std::memcpy(b.data() + 4, label.data(), label.size() < 127 ? label.size() : 127);
    Set16(b, 138, kind);
    return b;
}

inline Bytes TableEnd(uint8_t signature = kTableEnd) {
    Bytes b = Zeroed(8);
    b[0] = signature;
    b[1] = 8;
    return b;
}

}  // namespace tablerecords

#endif
