/*
 * Packs one header record front to back; both length words count the text's NUL, and neither
 * counts the pad byte.
 */
#include "tests/support/header_bytes.h"

namespace cdbytes {

Bytes HeaderRecordValue(const std::string& text, uint32_t font, const std::string& faceName) {
    Bytes out;
    PutWord(out, 0xFF8E);
    PutWord(out, static_cast<uint16_t>(kHeaderFixedLength + text.size() + 1));
    out.push_back(0x20);
    std::string face = faceName.substr(0, 31);
    out.insert(out.end(), face.begin(), face.end());
    out.insert(out.end(), 32 - face.size(), 0);
    PutDword(out, font);
    PutWord(out, static_cast<uint16_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    // A text of three characters gives 47 in the length word and 48 bytes in all.
    if (out.size() % 2) out.push_back(0);
    return out;
}

}  // namespace cdbytes
