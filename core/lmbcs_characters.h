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

// Byte length of a whole character that begins with this byte: 1 for a
// byte that stands alone, 2 or 3 for a group byte. For readers that take
// one byte at a time: the bytes after a group byte are the group's, whatever
// their values (blanks, line ends and '<' included).
DWORD LmbcsCharacterBytesFromLead(BYTE lead);

// Offset of the first character of text (length bytes) that is the one
// byte wanted (not a byte inside a group); length when there is none.
DWORD LmbcsFindByte(const BYTE* text, DWORD length, BYTE wanted);

// Length of text (length bytes) without the one-byte characters among drop
// (a NUL-terminated list) that end it; a group whose last byte is one of
// them stays whole. Reads nothing past length.
DWORD LmbcsLengthWithoutTrailing(const BYTE* text, DWORD length, const char* drop);

#endif
