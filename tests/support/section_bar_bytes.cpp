/*
 * Packs section bar and tab label records, including cut and unterminated ones for readers to cope
 * with.
 */
#include "tests/support/section_bar_bytes.h"

namespace barbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes Bar(uint32_t flags, const std::string& title, uint32_t font) {
    // Fixed part, title and its terminator, rounded up to even: "ab" gives 17, stored as 18.
    uint16_t length = static_cast<uint16_t>(14 + title.size() + 1);
    if (length & 1) ++length;
    Bytes out;
    PutWord(out, 0xFFAC);
    PutWord(out, length);
    PutDword(out, flags);
    PutDword(out, font);
    PutWord(out, 0);
    out.insert(out.end(), title.begin(), title.end());
    while (out.size() < length) out.push_back(0);
    return out;
}

Bytes ShortBar(uint16_t length) {
    Bytes out = Bar(Border(7), "", cdbytes::kDefaultFont);
    // An empty title makes a 16-byte bar, so a smaller length cuts it and a larger one adds zeros.
    out.resize(length, 0);
    // Below 4 bytes the length word is itself cut, so there is nothing complete to correct.
    if (length >= 4) {
        out[2] = static_cast<uint8_t>(length);
        out[3] = static_cast<uint8_t>(length >> 8);
    }
    return out;
}

Bytes BarHeader(uint16_t marker, uint32_t style) {
    Bytes out = {0x62, 16};
    PutWord(out, 1);
    PutWord(out, marker);
    PutWord(out, 0);
    PutDword(out, 0);
    PutDword(out, style);
    return out;
}

Bytes TabLabel(const std::string& label, uint16_t flags, bool terminate) {
    Bytes out;
    PutWord(out, 0xFFE3);
    PutWord(out, 140);
    for (size_t i = 0; i < 128; ++i) {
        if (i < label.size())
            out.push_back(static_cast<uint8_t>(label[i]));
        else
            out.push_back(terminate ? 0 : 'x');
    }
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, flags);
    return out;
}

}  // namespace barbytes
