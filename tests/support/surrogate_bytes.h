// Characters beyond the BMP as the platform writes them: the stand-in's
// converter turns UTF-16 into LMBCS (two 0x14 groups; a half whose low
// byte is 0 is written 0x14 0xF6 and its high byte).
#ifndef TESTS_SUPPORT_SURROGATE_BYTES_H
#define TESTS_SUPPORT_SURROGATE_BYTES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace surrogatebytes {

struct Pair {
    uint16_t high;
    uint16_t low;
    uint32_t code() const { return 0x10000u + ((high - 0xD800u) << 10) + (low - 0xDC00u); }
};

// The LMBCS bytes the converter writes for the code units; empty (and a
// test failure) when it refuses them.
std::vector<uint8_t> FromUtf16(const std::vector<uint16_t>& units);
std::vector<uint8_t> FromPair(const Pair& pair);

// Every high and every low half whose low byte is 0, each beside halves of
// both kinds (zero low byte or not): the pairs whose LMBCS form holds 0xF6.
std::vector<Pair> ZeroLowBytePairs();

// "&#N;" of a code point.
std::string Reference(uint32_t code);
// The %XX escapes of the UTF-8 bytes of a code point beyond the BMP.
std::string Utf8Escapes(uint32_t code);

}  // namespace surrogatebytes

#endif
