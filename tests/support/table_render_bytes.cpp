/*
 * Builds table records in zero-filled buffers: the header goes in first, then fields are
 * overwritten at fixed offsets, so bytes that no setter touches stay zero. Records that carry text
 * are extended afterwards and get their length word last. The builders share no state, so calls
 * may come in whatever order suits the caller. Grid strings their results into a whole table:
 * begin, cells with their contents, end.
 */
#include "tests/support/table_render_bytes.h"

namespace tablebytes {

namespace {

using cdbytes::PutDword;
using cdbytes::PutWord;

// Overwrites two bytes in place, low byte first, with no bounds check, so at + 1 must already lie
// inside b. 0x1234 at offset 4 gives b[4] = 0x34 and b[5] = 0x12.
void SetWord(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void SetDword(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A word-header record: signature low byte, 0xFF, length word.
Bytes WordRecord(uint16_t signature, size_t size) {
    // size counts the header too, so it must be at least 4 and fit in 16 bits. The high byte of
    // signature is dropped and 0xFF stored: 0xFFFB with size 48 starts FB FF 30 00.
    Bytes b(size, 0);
    b[0] = static_cast<uint8_t>(signature);
    b[1] = 0xFF;
    SetWord(b, 2, static_cast<uint16_t>(size));
    return b;
}

Bytes ByteRecord(uint8_t signature, size_t size) {
    Bytes b(size, 0);
    b[0] = signature;
    // The length has one byte here, so this form suits records of 2 to 255 bytes.
    b[1] = static_cast<uint8_t>(size);
    return b;
}

}  // namespace

Bytes PreTableRecord(const PreTable& pre) {
    Bytes b = WordRecord(0xFFFB, 48);
    SetDword(b, 4, pre.flags);
    b[8] = pre.rows;
    b[9] = pre.columns;
    SetDword(b, 12, pre.fixed);
    SetDword(b, 16, pre.fixed2);
    b[20] = pre.viewer;
    SetDword(b, 28, pre.bodyColour);
    SetDword(b, 32, pre.tableColour);
    SetWord(b, 36, pre.borderFlags);
    b[38] = pre.red;
    b[39] = pre.green;
    b[40] = pre.blue;
    return b;
}

Bytes Begin(uint16_t flags, uint16_t hspace, uint16_t vspace, bool nested) {
    Bytes b = ByteRecord(nested ? 0xCF : 0xA3, 14);
    SetWord(b, 8, hspace);
    SetWord(b, 10, vspace);
    SetWord(b, 12, flags);
    return b;
}

Bytes End(bool nested) { return ByteRecord(nested ? 0xD1 : 0xA5, 8); }

Bytes CellRecord(const Cell& cell) {
    Bytes b = ByteRecord(cell.nested ? 0xD0 : 0xA4, 18);
    b[2] = cell.row;
    b[3] = cell.column;
    SetWord(b, 4, cell.left);
    SetWord(b, 6, cell.right);
    b[10] = cell.border;
    b[11] = cell.flags;
    SetWord(b, 12, cell.v42);
    b[14] = cell.rowSpan;
    b[15] = cell.columnSpan;
    SetWord(b, 16, cell.background);
    return b;
}

Bytes At(uint8_t row, uint8_t column, bool nested) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    // Column 2 runs from 2880 to 4320. The edges are 16-bit: column 44 ends at 64,800, and a
    // higher column would wrap in the cast.
    cell.left = static_cast<uint16_t>(column * 1440);
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    cell.nested = nested;
    return CellRecord(cell);
}

Bytes IdNameRecord(const IdName& idname) {
    Bytes b(26, 0);
    b[0] = static_cast<uint8_t>(idname.signature);
    b[1] = 0xFF;
    SetWord(b, 4, static_cast<uint16_t>(idname.id.size()));
    SetWord(b, 6, static_cast<uint16_t>(idname.cls.size()));
    SetWord(b, 8, static_cast<uint16_t>(idname.style.size()));
    SetWord(b, 10, static_cast<uint16_t>(idname.title.size()));
    // A claim of 0 or more replaces just this length word; the real extra text is still appended
    // below.
    SetWord(b, 12, static_cast<uint16_t>(idname.extraClaim >= 0 ? idname.extraClaim : idname.extra.size()));
    SetWord(b, 14, static_cast<uint16_t>(idname.name.size()));
    // The texts follow the 26 fixed bytes in the same order as their length words at 8-bit offsets
    // 4 to 14, which is how a reader can split them.
    for (const std::string* text : {&idname.id, &idname.cls, &idname.style, &idname.title, &idname.extra, &idname.name})
        b.insert(b.end(), text->begin(), text->end());
    // Stored after the texts are in, so it is the true total: id "ab" and name "n" give 29.
    SetWord(b, 2, static_cast<uint16_t>(b.size()));
    return b;
}

Bytes BorderRecord(const Border& border) {
    Bytes b = WordRecord(0xFFFC, 60);
    SetWord(b, 8, border.style);
    SetWord(b, 10, border.top);
    SetWord(b, 12, border.left);
    SetWord(b, 14, border.bottom);
    SetWord(b, 16, border.right);
    SetWord(b, 24, border.flags);
    SetWord(b, 36, border.outerTop);
    SetWord(b, 38, border.outerLeft);
    SetWord(b, 40, border.outerBottom);
    SetWord(b, 42, border.outerRight);
    SetWord(b, 44, border.colourFlags);
    b[46] = border.red;
    b[47] = border.green;
    b[48] = border.blue;
    return b;
}

Bytes CellColour(uint8_t red, uint8_t green, uint8_t blue) {
    Bytes b = ByteRecord(0xD3, 8);
    SetWord(b, 2, 1);
    b[4] = red;
    b[5] = green;
    b[6] = blue;
    return b;
}

Bytes CellData(uint32_t first, uint32_t second, uint16_t count, size_t length) {
    Bytes b = ByteRecord(0x57, 20);
    SetWord(b, 2, count);
    SetWord(b, 4, 131);
    SetDword(b, 12, first);
    SetDword(b, 16, second);
    // Resizing comes after the field writes because those need the full 20 bytes. A shorter length
    // cuts fields off and a longer one adds zeros; it must be at least 2 for the length byte
    // below.
    b.resize(length);
    b[1] = static_cast<uint8_t>(length);
    return b;
}

Bytes ImageReference(const std::string& name, uint32_t flags, int dataClaim) {
    Bytes b(28, 0);
    b[0] = 0x78;
    b[1] = 0xFF;
    SetDword(b, 4, flags);
    SetWord(b, 8, 3);
    SetWord(b, 10, 19);
    // Counts the name without the replica id. "logo.gif" stores 8 here, while the record's own
    // length is 28 + 8 + 8 = 44.
    SetWord(b, 12, static_cast<uint16_t>(dataClaim >= 0 ? dataClaim : name.size()));
    b.insert(b.end(), 8, 0x11);  // replica id
    b.insert(b.end(), name.begin(), name.end());
    SetWord(b, 2, static_cast<uint16_t>(b.size()));
    return b;
}

Bytes Repeat(uint8_t repeat) {
    Bytes b = WordRecord(0xFFEE, 12);
    b[4] = repeat;
    return b;
}

std::vector<Bytes> Grid(int rows, int columns, uint16_t beginFlags) {
    // A 1 x 2 grid gives 8 records: begin, three per cell, end. The cells refer to paragraph 1,
    // whose definition is left to the caller.
    std::vector<Bytes> records = {Begin(beginFlags)};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            records.push_back(At(static_cast<uint8_t>(r), static_cast<uint8_t>(c)));
            records.push_back(cdbytes::PabReference(1));
            records.push_back(cdbytes::Text("r" + std::to_string(r) + "c" + std::to_string(c)));
        }
    records.push_back(End());
    return records;
}

}  // namespace tablebytes
