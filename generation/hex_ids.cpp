/*
 * Converts replica ids and UNIDs between DWORD words and hexadecimal text. Parsing checks the
 * shape of the text, then reads eight digits for each word; formatting writes the words in the
 * same swapped order, so a parsed id comes back as the same digits in upper case.
 */
#include "generation/hex_ids.h"

#include <stdio.h>
#include <string.h>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 32-bit word of eight digits; false when one is not a digit.
bool Word8(const char* digits, DWORD* word) {
    DWORD value = 0;
    for (int i = 0; i < 8; ++i) {
        int digit = HexValue(digits[i]);
        if (digit < 0) return false;
        // The first digit ends in the top four bits: "0000001F" gives 31.
        value = (value << 4) | static_cast<DWORD>(digit);
    }
    *word = value;
    return true;
}

bool Shaped(const char* text, size_t length, size_t digits, hex_id_match match) {
    if (text == nullptr || length < digits) return false;
    return match == HEX_ID_PREFIX || length == digits;
}

}  // namespace

int ParseReplicaIdHex(const char* text, size_t length, hex_id_match match, DWORD id[2]) {
    DWORD words[2] = {0, 0};
    // Shaped stands first in the chain, so no digit is read from a text that is too short.
    // "0000000100000002" gives id[0] = 2 and id[1] = 1.
    int ok = Shaped(text, length, 16, match) && Word8(text + 8, &words[0]) && Word8(text, &words[1]);
    id[0] = ok ? words[0] : 0;
    id[1] = ok ? words[1] : 0;
    return ok;
}

int ParseUnidHex(const char* text, size_t length, hex_id_match match, DWORD id[4]) {
    DWORD words[4] = {0, 0, 0, 0};
    int ok = Shaped(text, length, 32, match) && Word8(text, &words[1]) && Word8(text + 8, &words[0]) &&
             Word8(text + 16, &words[3]) && Word8(text + 24, &words[2]);
    // One bad digit in any group clears all four words.
    for (int i = 0; i < 4; ++i) id[i] = ok ? words[i] : 0;
    return ok;
}

void FormatReplicaIdHex(const DWORD id[2], char destination[17]) {
    snprintf(destination, 17, "%.8lX%.8lX", static_cast<unsigned long>(id[1]), static_cast<unsigned long>(id[0]));
}

void FormatUnidHex(const DWORD id[4], char destination[33]) {
    snprintf(destination, 33, "%.8lX%.8lX%.8lX%.8lX", static_cast<unsigned long>(id[1]),
             static_cast<unsigned long>(id[0]), static_cast<unsigned long>(id[3]), static_cast<unsigned long>(id[2]));
}
