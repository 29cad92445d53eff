/*
 * Maps each byte to two digits, high half first: 0x0A gives 0a.
 */
#include "tests/support/hex_text.h"

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned keeps bytes from 0x80 up from indexing negatively.
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}
