// Measuring LMBCS text by whole characters.
#include "core/lmbcs_characters.h"

#include <cstring>

#include "platform/nls.h"

DWORD LmbcsCharacterBytes(const BYTE* text, DWORD left) {
    // The platform measures a whole group and may read up to four bytes: it
    // gets a copy that ends in NULs, never the bytes past the text.
    BYTE padded[4] = {0, 0, 0, 0};
    std::memcpy(padded, text, left < sizeof padded ? left : sizeof padded);
    WORD bytes = 0;
    NLS_string_bytes(padded, 1, &bytes, nullptr);
    if (bytes == 0) bytes = 1;
    return bytes > left ? left : bytes;
}

DWORD WholeCharacterBytes(const BYTE* text, DWORD length, DWORD limit) {
    if (length <= limit) return length;
    DWORD taken = 0;
    for (;;) {
        DWORD next = LmbcsCharacterBytes(text + taken, length - taken);
        if (next > limit - taken) return taken;
        taken += next;
    }
}
