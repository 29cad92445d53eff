/*
 * Builds attribute records and reads little-endian numbers back out of byte vectors. The Claiming
 * builders write the length words just as passed, even if they disagree with the text; the plain
 * text builders work out matching lengths, call them, and patch bytes that differ.
 */
#include "tests/support/attribute_bytes.h"

#include "tests/support/cd_bytes.h"

namespace attributebytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

namespace {

// Pads only: a buffer already at or past size is left alone.
void PutZerosTo(Bytes& out, size_t size) {
    while (out.size() < size) out.push_back(0);
}

// fixed is the offset where the text starts; the bytes between the text length word and that
// offset are zero.
Bytes TextRecord(uint16_t signature, size_t fixed, uint16_t textLength, uint16_t length, const std::string& text) {
    Bytes out;
    PutWord(out, signature);
    PutWord(out, length);
    PutWord(out, textLength);
    PutZerosTo(out, fixed);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

}  // namespace

Bytes IdNameClaiming(const std::array<uint16_t, 6>& lengths, uint16_t length, const std::string& texts) {
    Bytes out;
    PutWord(out, 0xFF7A);
    PutWord(out, length);
    for (uint16_t each : lengths) PutWord(out, each);
    // Header and six lengths take 4 + 12 = 16 bytes, so ten zeros follow.
    PutZerosTo(out, 26);
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

Bytes IdName(const Texts& texts, uint16_t signature) {
    std::array<uint16_t, 6> lengths;
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        lengths[i] = static_cast<uint16_t>(texts[i].size());
        joined += texts[i];
    }
    // Texts of 2 and 3 bytes with four empty ones give a length of 26 + 5 = 31.
    Bytes out = IdNameClaiming(lengths, static_cast<uint16_t>(26 + joined.size()), joined);
    // IdNameClaiming has a fixed signature, so another one is written over it, low byte first.
    out[0] = static_cast<uint8_t>(signature);
    out[1] = static_cast<uint8_t>(signature >> 8);
    return out;
}

Bytes AltTextClaiming(uint16_t textLength, uint16_t length, const std::string& text) {
    return TextRecord(0xFFCA, 12, textLength, length, text);
}

Bytes AltText(const std::string& text) {
    return AltTextClaiming(static_cast<uint16_t>(text.size()), static_cast<uint16_t>(12 + text.size()), text);
}

Bytes CaptionClaiming(uint16_t textLength, uint16_t length, const std::string& text) {
    return TextRecord(0xFF76, 32, textLength, length, text);
}

Bytes Caption(const std::string& text, uint8_t position) {
    Bytes out = CaptionClaiming(static_cast<uint16_t>(text.size()), static_cast<uint16_t>(32 + text.size()), text);
    // Offset 6 directly follows the text length word and was zero until now.
    out[6] = position;
    return out;
}

Bytes Rule(uint32_t flags, uint16_t width, uint16_t height, uint16_t color, uint16_t gradient) {
    Bytes out;
    PutWord(out, 0xFFC9);
    PutWord(out, 16);
    PutDword(out, flags);
    PutWord(out, width);
    PutWord(out, height);
    PutWord(out, color);
    PutWord(out, gradient);
    return out;
}

// at() throws std::out_of_range when the vector is too short, so a bad offset fails the test
// instead of reading past the end.
uint16_t WordAt(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// The low word comes first: bytes 78 56 34 12 give 0x12345678.
uint32_t DwordAt(const Bytes& bytes, size_t offset) {
    return static_cast<uint32_t>(WordAt(bytes, offset)) | static_cast<uint32_t>(WordAt(bytes, offset + 2)) << 16;
}

}  // namespace attributebytes
