/*
 * Builds table, border and name records as little-endian byte vectors for tests. Word and Dword
 * append values in field order, and resize fills reserved space with zeros up to a fixed offset or
 * the record's full size. SetWord patches a finished record in place, so a test can alter one
 * field without rebuilding the rest.
 */
#include "tests/support/element_records.h"

namespace elementbytes {

namespace {

void Word(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Dword(Bytes& out, uint32_t value) {
    Word(out, static_cast<uint16_t>(value));
    Word(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace

// Overwrites two bytes, low byte first (0x1234 becomes 34 12); offset + 1 must lie inside the
// record, as nothing is checked or grown.
void SetWord(Bytes& record, size_t offset, uint16_t value) {
    record[offset] = static_cast<uint8_t>(value);
    record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

Bytes Cell(uint8_t row, uint8_t column, uint8_t flags, uint8_t rowSpan, uint8_t columnSpan, uint16_t signature) {
    Bytes out = {static_cast<uint8_t>(signature), 18, row, column};
    Word(out, 0);      // left margin
    Word(out, 1440);   // right margin
    Word(out, 0);      // width
    out.push_back(0);  // 2-bit borders
    out.push_back(flags);
    Word(out, 0);  // 4-bit borders
    out.push_back(rowSpan);
    out.push_back(columnSpan);
    Word(out, 0);  // background colour
    return out;
}

Bytes IdName(const IdTexts& texts, uint16_t signature) {
    Bytes out;
    Word(out, signature);
    // One array drives both the lengths and the texts, which keeps the two in the same order.
    const std::string* order[6] = {&texts.id, &texts.className, &texts.style, &texts.title, &texts.extra, &texts.name};
    // The fixed part is 4 header bytes, 12 of lengths and 10 reserved; id "a" and name "bc" give a
    // total of 29.
    size_t total = 26;
    for (const std::string* text : order) total += text->size();
    Word(out, static_cast<uint16_t>(total));
    for (const std::string* text : order) Word(out, static_cast<uint16_t>(text->size()));
    out.resize(26, 0);
    for (const std::string* text : order) out.insert(out.end(), text->begin(), text->end());
    return out;
}

Bytes BorderInfo(const Border& b) {
    Bytes out;
    Word(out, 0xFFFC);
    Word(out, 60);
    Dword(out, 0);  // flags
    Word(out, b.style);
    Word(out, b.top);
    Word(out, b.left);
    Word(out, b.bottom);
    Word(out, b.right);
    for (int i = 0; i < 3; ++i) Word(out, 0);  // spare
    Word(out, b.flags);
    Word(out, 0);  // drop shadow width
    for (uint16_t w : b.inner) Word(out, w);
    for (uint16_t w : b.outer) Word(out, w);
    Word(out, b.colourFlags);
    out.push_back(b.red);
    out.push_back(b.green);
    out.push_back(b.blue);
    out.push_back(0);
    // The fields end at byte 50, so ten zero bytes complete the 60 announced in the header.
    out.resize(60, 0);
    return out;
}

Bytes CellData(uint16_t count, uint16_t kind, const std::vector<uint32_t>& flags) {
    Bytes out = {0x57, 0};
    Word(out, count);
    Word(out, kind);
    out.resize(12, 0);
    for (uint32_t f : flags) Dword(out, f);
    // The length byte is set last, once the flags are in: two flags give 12 + 8 = 20. One byte can
    // count at most 60 flags (252 bytes).
    out[1] = static_cast<uint8_t>(out.size());
    return out;
}

Bytes PreTable(uint32_t fixed, uint32_t fixed2) {
    Bytes out;
    Word(out, 0xFFFB);
    Word(out, 48);
    // Zeros from byte 4 put the two fixed-column values at offsets 12 and 16.
    out.resize(12, 0);
    Dword(out, fixed);
    Dword(out, fixed2);
    out.resize(48, 0);
    return out;
}

Bytes TableBegin(bool nested) {
    Bytes out = {static_cast<uint8_t>(nested ? 0xCF : 0xA3), 14};
    out.resize(14, 0);
    return out;
}

Bytes TableEnd(bool nested) {
    Bytes out = {static_cast<uint8_t>(nested ? 0xD1 : 0xA5), 8};
    out.resize(8, 0);
    return out;
}

}  // namespace elementbytes
