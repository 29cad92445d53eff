#include "render/surrogate_pairs.h"

#include "core/lmbcs_characters.h"
#include "platform/nls.h"

namespace {

constexpr BYTE kUnicodeGroup = 0x14;
constexpr DWORD kGroupBytes = 3;
constexpr DWORD kReplacement = 0xFFFD;

// The platform's reading of length bytes as UTF-8; a half of a surrogate
// pair alone reads as "?".
WORD AsUtf8(const BYTE* text, DWORD length, unsigned char* out, WORD room) {
    return OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, reinterpret_cast<const char*>(text), static_cast<WORD>(length),
                       reinterpret_cast<char*>(out), room);
}

}  // namespace

DWORD SurrogatePairBytes(const BYTE* text, DWORD left, DWORD bytes, DWORD* code) {
    *code = 0;
    // Only a whole group of the Unicode set can hold a half.
    if (bytes != kGroupBytes || left < kGroupBytes || text[0] != kUnicodeGroup) return bytes;
    unsigned char utf8[8];
    if (AsUtf8(text, kGroupBytes, utf8, sizeof utf8) != 1 || utf8[0] != '?') return bytes;
    *code = kReplacement;
    const DWORD pair = 2 * kGroupBytes;
    if (left < pair || text[kGroupBytes] != kUnicodeGroup ||
        LmbcsCharacterBytes(text + kGroupBytes, left - kGroupBytes) != kGroupBytes)
        return bytes;
    // A high half and a low half read as one four-byte character.
    if (AsUtf8(text, pair, utf8, sizeof utf8) != 4 || (utf8[0] & 0xF8) != 0xF0) return bytes;
    *code = static_cast<DWORD>(utf8[0] & 0x07) << 18 | static_cast<DWORD>(utf8[1] & 0x3F) << 12 |
            static_cast<DWORD>(utf8[2] & 0x3F) << 6 | static_cast<DWORD>(utf8[3] & 0x3F);
    return pair;
}
