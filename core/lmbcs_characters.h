// Measuring LMBCS text by whole characters, so that nothing the library cuts
// or copies ends inside a character. The library's own; not exported.
#ifndef CORE_LMBCS_CHARACTERS_H
#define CORE_LMBCS_CHARACTERS_H

#include "platform/types.h"

// Byte length of the character at text, within left (at least 1) bytes: a
// group cut short by the end of the text counts as the bytes that are there.
// Reads nothing past left.
DWORD LmbcsCharacterBytes(const BYTE* text, DWORD left);

// Bytes of the longest run of whole characters at the start of text (length
// bytes) that is at most limit bytes long: length itself when it is within
// limit. Reads nothing past length.
DWORD WholeCharacterBytes(const BYTE* text, DWORD length, DWORD limit);

#endif
