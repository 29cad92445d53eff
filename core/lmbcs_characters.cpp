// Measuring LMBCS text by whole characters.
#include "core/lmbcs_characters.h"

#include <cstring>

#include "platform/nls.h"

DWORD LmbcsCharacterBytes(const BYTE* text, DWORD left) {
    // Every byte from 0x20 up is a character of its own: no group to measure.
    if (left && text[0] >= 0x20) return 1;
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

DWORD LmbcsCharacterBytesFromLead(BYTE lead) {
    // No data byte of a group is NUL: ones of any other value measure it.
    const BYTE probe[4] = {lead, 0xFF, 0xFF, 0xFF};
    return LmbcsCharacterBytes(probe, sizeof probe);
}

DWORD LmbcsFindByte(const BYTE* text, DWORD length, BYTE wanted) {
    for (DWORD at = 0; at < length; at += LmbcsCharacterBytes(text + at, length - at))
        if (text[at] == wanted) return at;
    return length;
}

DWORD LmbcsLengthWithoutTrailing(const BYTE* text, DWORD length, const char* drop) {
    // Only a forward walk finds where characters start: a group's data
    // bytes may look like anything.
    DWORD kept = 0;
    for (DWORD at = 0; at < length;) {
        const DWORD n = LmbcsCharacterBytes(text + at, length - at);
        if (n != 1 || text[at] == 0 || !std::strchr(drop, text[at])) kept = at + n;
        at += n;
    }
    return kept;
}
