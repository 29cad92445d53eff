/*
 * Makes test text for characters outside the BMP in several spellings: LMBCS through the
 * platform's converter, decimal character references and percent-escaped UTF-8. Only the LMBCS
 * path can fail, and it reports that as a test failure and returns an empty vector.
 */
#include "tests/support/surrogate_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/nls.h"
#include "platform/status.h"

namespace surrogatebytes {

std::vector<uint8_t> FromUtf16(const std::vector<uint16_t>& units) {
    NLS_PINFO info = nullptr;
    if (NLS_load_charset(NLS_CS_UNICODE, &info) != NOERROR) {
        ADD_FAILURE() << "no Unicode converter";
        return {};
    }
    std::vector<uint8_t> source;
    for (uint16_t unit : units) {
        source.push_back(static_cast<uint8_t>(unit & 0xFF));
        source.push_back(static_cast<uint8_t>(unit >> 8));
    }
    BYTE target[256];
    // Goes in as the room in target and comes back as the number of bytes written, which bounds
    // the copy returned.
    WORD size = sizeof target;
    const STATUS status =
        NLS_translate(source.data(), static_cast<WORD>(source.size()), target, &size, NLS_TARGETISLMBCS, info);
    // Unloaded before the status is checked, so a refused text releases the converter too.
    NLS_unload_charset(info);
    if (status != NOERROR) {
        ADD_FAILURE() << "the converter refused the text";
        return {};
    }
    return std::vector<uint8_t>(target, target + size);
}

std::vector<uint8_t> FromPair(const Pair& pair) { return FromUtf16({pair.high, pair.low}); }

std::vector<Pair> ZeroLowBytePairs() {
    // Four values in each list have a zero low byte and two do not. Of the 36 combinations only
    // the 4 with no zero low byte are dropped, leaving 32.
    const uint16_t highs[] = {0xD800, 0xD83D, 0xD900, 0xDA00, 0xDB00, 0xDBFF};
    const uint16_t lows[] = {0xDC00, 0xDC01, 0xDD00, 0xDE00, 0xDF00, 0xDFFF};
    std::vector<Pair> pairs;
    for (uint16_t high : highs)
        for (uint16_t low : lows)
            if ((high & 0xFF) == 0 || (low & 0xFF) == 0) pairs.push_back({high, low});
    return pairs;
}

std::string Reference(uint32_t code) {
    char text[24];
    std::snprintf(text, sizeof text, "&#%u;", static_cast<unsigned>(code));
    return text;
}

std::string Utf8Escapes(uint32_t code) {
    // U+1F600 gives F0 9F 98 80, written as %F0%9F%98%80. The four-byte form is fixed, so code
    // must be at least 0x10000.
    const unsigned char bytes[4] = {static_cast<unsigned char>(0xF0 | code >> 18),
                                    static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F)),
                                    static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F)),
                                    static_cast<unsigned char>(0x80 | (code & 0x3F))};
    std::string out;
    char piece[4];
    for (unsigned char byte : bytes) {
        std::snprintf(piece, sizeof piece, "%%%02X", byte);
        out += piece;
    }
    return out;
}

}  // namespace surrogatebytes
