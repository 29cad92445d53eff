// Characters beyond the BMP in the platform's text: two 0x14 groups that
// hold the halves of a surrogate pair. The platform measures and reads each
// group (a zero low byte is written 0xF6 and then the high byte, so no
// group holds a NUL); to the writers a pair is one character.
#ifndef RENDER_SURROGATE_PAIRS_H
#define RENDER_SURROGATE_PAIRS_H

#include "platform/types.h"

// The character at text (left bytes), whose first platform character is
// bytes long as the platform measures it. A surrogate pair gives 6 and its
// code point in *code; a half of a pair alone gives bytes and U+FFFD; any
// other character gives bytes and 0. Reads nothing past left.
DWORD SurrogatePairBytes(const BYTE* text, DWORD left, DWORD bytes, DWORD* code);

#endif
