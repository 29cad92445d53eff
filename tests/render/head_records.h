// Native records for the head and paragraph tests, written byte by byte, and
// a linked list of record nodes over them. Every record is kept exactly as
// long as its bytes, so a read past one is caught under the sanitizers.
#ifndef TESTS_RENDER_HEAD_RECORDS_H
#define TESTS_RENDER_HEAD_RECORDS_H

#include <stdint.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "tests/support/pab_bytes.h"

namespace headrecords {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline Bytes Reference(uint16_t id) { return {0x83, 4, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}; }
inline Bytes Paragraph() { return {0x81, 2}; }

// Text record: word header, FONTID (face, attributes, colour, size), text.
inline Bytes Text(const std::string& text, uint8_t colour = 0) {
    Bytes b = {0x85, 0xFF, 0, 0, 1, 0, colour, 10};
    b.insert(b.end(), text.begin(), text.end());
    Put16(b, 2, static_cast<uint16_t>(b.size()));
    return b;
}

// Definition with id, left and first-line margins, flags and line spacing.
inline Bytes Definition(uint16_t id, uint16_t left = 1440, uint16_t flags = 0, uint16_t spacing = 0,
                        uint16_t justify = 0) {
    pabbytes::Pab pab = pabbytes::Zeroed();
    pab.id = id;
    pab.leftMargin = left;
    pab.firstLineMargin = left;
    pab.flags = flags;
    pab.lineSpacing = spacing;
    pab.justify = justify;
    return pabbytes::Native(pab);
}

// Table cell: 2-bit borders (left, right, top, bottom from bit 0), or the
// 4-bit word when v42 is set.
inline Bytes Cell(uint8_t border, uint16_t v42 = 0, bool useV42 = false) {
    Bytes b(18, 0);
    b[0] = 0xA4;
    b[1] = 18;
    b[10] = border;
    b[11] = useV42 ? 0x02 : 0;
    Put16(b, 12, v42);
    return b;
}

// Hide-when record: word header, paragraph id, 8 reserved bytes, formula.
inline Bytes PabHide(uint16_t id, const std::string& formula, size_t cut = 0) {
    Bytes b(14, 0);
    b[0] = 0xBB;
    b[1] = 0xFF;
    Put16(b, 4, id);
    b.insert(b.end(), formula.begin(), formula.end());
    if (cut) b.resize(cut);
    Put16(b, 2, static_cast<uint16_t>(b.size()));
    return b;
}

// Style name: byte header, two padding bytes, flags, paragraph id, name.
inline Bytes StyleName(uint16_t id, const std::string& name, size_t cut = 0) {
    Bytes b(10, 0);
    b[0] = 0xA6;
    Put16(b, 8, id);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    if (cut) b.resize(cut);
    b[1] = static_cast<uint8_t>(b.size());
    return b;
}

class RecordList {
public:
    explicit RecordList(const std::vector<Bytes>& records) : nodes_(records.size()) {
        for (const Bytes& r : records) data_.emplace_back(new uint8_t[r.size()]);
        for (size_t i = 0; i < records.size(); ++i) {
            std::memcpy(data_[i].get(), records[i].data(), records[i].size());
            record_storage& n = nodes_[i];
            n.signature = records[i][1] >= 0xFE ? static_cast<WORD>(records[i][0] | (records[i][1] << 8))
                                                : records[i][0];
            n.length = static_cast<DWORD>(records[i].size());
            n.count = static_cast<WORD>(i + 1);
            n.data = data_[i].get();
            n.prev = i > 0 ? &nodes_[i - 1] : nullptr;
            n.next = i + 1 < records.size() ? &nodes_[i + 1] : nullptr;
        }
    }
    record_storage* operator[](size_t i) { return &nodes_[i]; }
    record_storage* first() { return nodes_.empty() ? nullptr : &nodes_.front(); }
    record_storage* last() { return nodes_.empty() ? nullptr : &nodes_.back(); }
    size_t size() const { return nodes_.size(); }

private:
    std::vector<record_storage> nodes_;
    std::vector<std::unique_ptr<uint8_t[]>> data_;
};

}  // namespace headrecords

#endif
