// Imported records read as a reader of the item meets them: paragraphs in
// order, each with its text and the definition in force, read from the
// native bytes alone.
#ifndef TESTS_SUPPORT_IMPORT_PARAGRAPHS_H
#define TESTS_SUPPORT_IMPORT_PARAGRAPHS_H

#include <cstdint>
#include <string>
#include <vector>

namespace importparagraphs {

using Bytes = std::vector<uint8_t>;

struct record {
    uint16_t signature;
    Bytes bytes;  // native, the header included
};

struct paragraph {
    std::string text;  // the TEXT records' text, a line break as '\n'
    Bytes definition;  // the definition its reference names, or empty
    bool opens_cell;   // begun by a cell (or a table's end) rather than a PARAGRAPH
};

inline uint16_t Word(const Bytes& bytes, size_t offset) {
    return offset + 2 <= bytes.size() ? static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8) : 0;
}

// A paragraph begins at each table cell and table end, and at each
// PARAGRAPH record but the first after one of those; its definition is the last one of the id its last reference names that
// stands before the reference.
inline std::vector<paragraph> Read(const std::vector<record>& records) {
    std::vector<paragraph> out(1);
    std::vector<const Bytes*> definitions(65536, nullptr);
    bool cellOpened = false;
    for (const record& r : records) {
        const bool joins = cellOpened && r.signature == 0x0081;
        cellOpened = false;
        switch (r.signature) {
        case 0x0081:  // PARAGRAPH
            if (!joins) out.push_back({});
            break;
        case 0x00A4:  // TABLECELL
        case 0x00D0:  // NESTEDTABLECELL
        case 0x00A5:  // TABLEEND
        case 0x00D1:  // NESTEDTABLEEND
            out.push_back({});
            out.back().opens_cell = true;
            cellOpened = true;
            break;
        case 0xFF82:  // PABDEFINITION
            definitions[Word(r.bytes, 4)] = &r.bytes;
            break;
        case 0x0083:  // PABREFERENCE
            if (const Bytes* definition = definitions[Word(r.bytes, 2)]) out.back().definition = *definition;
            break;
        case 0xFF85:  // TEXT
        case 0xFFE4:  // TEXT, right to left
            for (size_t i = 8; i < r.bytes.size(); ++i) out.back().text += r.bytes[i] ? char(r.bytes[i]) : '\n';
            break;
        default:
            break;
        }
    }
    return out;
}

// The paragraphs' texts, in order.
inline std::vector<std::string> Texts(const std::vector<paragraph>& paragraphs) {
    std::vector<std::string> out;
    for (const paragraph& p : paragraphs) out.push_back(p.text);
    return out;
}

}  // namespace importparagraphs

#endif
