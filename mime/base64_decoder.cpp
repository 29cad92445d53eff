/*
 * Turns base64 text into bytes by looking up each character in a table fixed at compile time and
 * gathering the 6-bit values in a small accumulator. cvt_ascii reads the same table, so both agree
 * on the alphabet.
 */
#include "mime/base64_decoder.h"

namespace {

// cvt_ascii for every byte.
struct ValueTable {
    signed char values[256];
    constexpr ValueTable() : values() {
        for (int c = 0; c < 256; ++c) values[c] = -1;
        for (int c = 'A'; c <= 'Z'; ++c) values[c] = static_cast<signed char>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c) values[c] = static_cast<signed char>(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<signed char>(c - '0' + 52);
        values[static_cast<int>('+')] = 62;
        values[static_cast<int>('/')] = 63;
        values[static_cast<int>('=')] = -2;
    }
};
constexpr ValueTable kValues{};

}  // namespace

extern "C" {

int cvt_ascii(BYTE c) {
    return kValues.values[c];
}

DWORD B64ToBinaryL(BYTE* in, BYTE* out, DWORD length) {
    if (!in || !out) return 0;
    DWORD i = 0;
    while (i < length && kValues.values[in[i]] == -1) ++i;
    DWORD accumulator = 0;
    DWORD pending = 0;
    DWORD written = 0;
    for (; i < length; ++i) {
        int value = kValues.values[in[i]];
        if (value < 0) continue;
        accumulator = (accumulator << 6) | static_cast<DWORD>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            // For "TWFu" the values are 19, 22, 5 and 46: the second completes 77 ('M') and leaves
            // 4 bits, the third 97 ('a') with 2 left, the fourth 110 ('n').
            out[written++] = static_cast<BYTE>(accumulator >> pending);
            accumulator &= (1u << pending) - 1;
        }
    }
    return written;
}

}  // extern "C"
