/*
 * Turns UTF-8 test text into LMBCS through the platform's NLS converter, loading the UTF-8 charset
 * for a call and unloading it before that call returns. RepeatedLmbcs converts its character once
 * and repeats the resulting bytes.
 */
#include "tests/support/lmbcs_text.h"

#include <gtest/gtest.h>

#include "platform/nls.h"
#include "platform/status.h"

std::string LmbcsFromUtf8(const std::string& utf8) {
    if (utf8.empty()) return std::string();
    // The converter's lengths are words: a long text goes over in pieces
    // cut between characters.
    const size_t kPiece = 8192;
    NLS_PINFO info = nullptr;
    if (NLS_load_charset(NLS_CS_UTF8, &info) != NOERROR) {
        ADD_FAILURE() << "no UTF-8 converter";
        return std::string();
    }
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        // A cut that lands on a continuation byte (10xxxxxx) moves back to the lead byte: with a
        // three-byte character at 8191, end goes from 8192 to 8191 and the character opens the
        // next piece.
        size_t end = at + kPiece < utf8.size() ? at + kPiece : utf8.size();
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        BYTE target[4 * kPiece];
        WORD size = sizeof target;
        if (NLS_translate(reinterpret_cast<const BYTE*>(utf8.data() + at), static_cast<WORD>(end - at), target, &size,
                          NLS_TARGETISLMBCS, info) != NOERROR) {
            ADD_FAILURE() << "the converter refused the text";
            // Pieces already converted are dropped, so a refusal gives empty text, not half of it;
            // break still reaches the unload.
            out.clear();
            break;
        }
        out.append(reinterpret_cast<const char*>(target), size);
        at = end;
    }
    NLS_unload_charset(info);
    return out;
}

std::string RepeatedLmbcs(const std::string& utf8Character, size_t count) {
    const std::string one = LmbcsFromUtf8(utf8Character);
    std::string out;
    out.reserve(one.size() * count);
    for (size_t i = 0; i < count; ++i) out += one;
    return out;
}
