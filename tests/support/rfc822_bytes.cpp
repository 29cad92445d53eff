/*
 * Writes seven little-endian words and then the four texts they measure, back to back without
 * terminators.
 */
#include "tests/support/rfc822_bytes.h"

namespace {

void Word(std::vector<uint8_t>* out, unsigned value) {
    out->push_back(static_cast<uint8_t>(value & 0xFF));
    out->push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

}  // namespace

std::vector<uint8_t> Rfc822Value(const std::string& native, const std::string& header, const std::string& body,
                                 long nativeLength) {
    const std::string delimiter = ": ";
    std::vector<uint8_t> value;
    Word(&value, 14);                                  // version: the on-disk length
    Word(&value, 0x0A);                                // flags, low word
    Word(&value, 0);                                   // flags, high word
    // Any negative nativeLength selects the real size. Word keeps the low 16 bits, so 70000 would
    // be stored as 4464.
    Word(&value, nativeLength < 0 ? static_cast<unsigned>(native.size()) : static_cast<unsigned>(nativeLength));
    Word(&value, static_cast<unsigned>(header.size()));
    Word(&value, static_cast<unsigned>(delimiter.size()));
    Word(&value, static_cast<unsigned>(body.size()));
    // Same order as the length words, since a text's start is found by adding up the lengths
    // before it.
    for (const std::string* part : {&native, &header, &delimiter, &body}) value.insert(value.end(), part->begin(), part->end());
    return value;
}
