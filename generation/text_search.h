// Finding a pattern in a run of platform text (LMBCS, or the set that the
// character-set information names), through the platform's collation.
//
// A search character is one character of the set, except that a character
// beyond the BMP, which LMBCS holds as two 0x14 groups (a surrogate pair),
// is one search character: no start, '?' or word-boundary test falls between
// its halves. The NLS calls count such a pair as two characters.
//
// Wildcards: '?' stands for any one character. The first '*' stands for the
// shortest stretch after which the rest of the pattern (its suffix) fits, or
// for the rest of the text when it ends the pattern; a later '*' is a plain
// character. The part before the '*' compares under the case and accent
// switches; the suffix compares its bytes upper-cased (toupper), whatever
// the switches say.
//
// Word boundaries: a match may not begin right after a letter (unless the
// pattern begins with a '?' or '*' wildcard) nor end right before one.
// Letters are what NLS_isalpha calls letters.
#ifndef GENERATION_TEXT_SEARCH_H
#define GENERATION_TEXT_SEARCH_H

#include <stddef.h>

#include "core/export.h"
#include "platform/nls.h"
#include "platform/types.h"

extern "C" {

// Byte offset of the first match of pattern in buffer, or -1: also when
// either length is 0, an argument is null, or the pattern has more
// characters than the buffer (one fewer counts with wildcards). The match
// length out (may be null) is set to patternLength before the search and to
// the bytes matched on success. regularExpression is not used. info is the
// character-set information; null stands for LMBCS.
DOVRA_EXPORT LONG SearchBuffer(const BYTE* buffer, WORD length, const BYTE* pattern, WORD patternLength,
                               DWORD wildcards, DWORD caseSensitive, DWORD accentSensitive, DWORD wordBoundaries,
                               DWORD regularExpression, WORD* matchLength, NLS_PINFO info);
}

// Bytes of the search character at offset in text (offset < length): at
// least 1, never past length. Reads no byte at or past length.
size_t SearchCharacterBytes(const BYTE* text, size_t length, size_t offset, NLS_PINFO info);

#endif
