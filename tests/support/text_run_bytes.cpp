/*
 * Builds text-run records by appending each field in layout order to an empty vector. Lengths are
 * worked out from the text sizes before the text is appended, so the constant in each sum must
 * match the fixed fields written around it. No state is kept between calls.
 */
#include "tests/support/text_run_bytes.h"

namespace textbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes FontRecord(uint32_t font) {
    Bytes out;
    PutWord(out, 0xFFC3);
    PutWord(out, 8);
    PutDword(out, font);
    return out;
}

Bytes ColorRecord(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue) {
    Bytes out{0xD2, 8};
    PutWord(out, flags);
    out.insert(out.end(), {red, green, blue, 0});
    return out;
}

Bytes Bar(uint32_t flags, uint32_t font, const std::string& title, uint16_t color) {
    Bytes out;
    PutWord(out, 0xFFAC);
    // The flag decides whether the colour word exists at all, so the fixed part is 14 or 12 bytes.
    // With the title "abc" the record is 17 bytes with the flag and 15 without; color is ignored
    // when it is clear.
    const bool colored = (flags & 0x04000000) != 0;
    PutWord(out, static_cast<uint16_t>((colored ? 14 : 12) + title.size()));
    PutDword(out, flags);
    PutDword(out, font);
    if (colored) PutWord(out, color);
    out.insert(out.end(), title.begin(), title.end());
    return out;
}

Bytes Button(uint32_t font, const std::string& label) {
    Bytes out;
    PutWord(out, 0xFFAB);
    PutWord(out, static_cast<uint16_t>(16 + label.size()));
    PutWord(out, 0);    // flags
    PutWord(out, 100);  // width
    PutWord(out, 20);   // height
    PutWord(out, 1);    // lines
    PutDword(out, font);
    out.insert(out.end(), label.begin(), label.end());
    return out;
}

Bytes PabHide(const Bytes& formula) {
    Bytes out;
    PutWord(out, 0xFFBB);
    // 14 is the 4-byte header plus the 10 zero bytes.
    PutWord(out, static_cast<uint16_t>(14 + formula.size()));
    out.insert(out.end(), 10, 0);
    out.insert(out.end(), formula.begin(), formula.end());
    return out;
}

Bytes TableLabel(const std::string& label) {
    Bytes out;
    PutWord(out, 0xFFE3);
    PutWord(out, 140);
    Bytes room(128, 0);
    // Text past 128 bytes is dropped, which keeps the record at 4 + 128 + 6 + 2 = 140 bytes
    // whatever the label.
    for (size_t i = 0; i < label.size() && i < room.size(); ++i) room[i] = static_cast<uint8_t>(label[i]);
    out.insert(out.end(), room.begin(), room.end());
    out.insert(out.end(), 6, 0);
    PutWord(out, 0);
    return out;
}

Bytes LinkSide(uint16_t signature, uint32_t flags, uint16_t kind, const std::string& run1, const std::string& run2,
               const Bytes& value, int claimedValue) {
    Bytes out;
    PutWord(out, signature);
    // 28 covers the header, the flags, five words and 10 reserved bytes. The total uses the
    // value's real size, so claimedValue can disagree with it.
    PutWord(out, static_cast<uint16_t>(28 + run1.size() + run2.size() + value.size()));
    PutDword(out, flags);
    PutWord(out, kind);
    PutWord(out, 0);  // class
    PutWord(out, static_cast<uint16_t>(claimedValue >= 0 ? claimedValue : static_cast<int>(value.size())));
    PutWord(out, static_cast<uint16_t>(run1.size()));
    PutWord(out, static_cast<uint16_t>(run2.size()));
    out.insert(out.end(), 10, 0);
    out.insert(out.end(), run1.begin(), run1.end());
    out.insert(out.end(), run2.begin(), run2.end());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Cell(uint8_t row, uint8_t column, uint8_t flags, uint8_t rowSpan, uint8_t columnSpan, uint16_t left,
           uint16_t right, uint8_t signature) {
    // The fields below must add up to the 18 stored here: 4 bytes, three words, two bytes, a word,
    // two bytes, a word.
    Bytes out{signature, 18, row, column};
    PutWord(out, left);
    PutWord(out, right);
    PutWord(out, 0);  // width
    out.push_back(0);  // border
    out.push_back(flags);
    PutWord(out, 0);  // v42 border
    out.push_back(rowSpan);
    out.push_back(columnSpan);
    PutWord(out, 0);  // background
    return out;
}

}  // namespace textbytes
