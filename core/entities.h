// The HTML entity table, shared by the HTML rendering (names of the
// characters it writes as entities) and the MIME extraction (names of the
// stray bytes it writes as references). The HTML import leaves character
// references to libtidy.
#ifndef CORE_ENTITIES_H
#define CORE_ENTITIES_H

#include "platform/nls.h"
#include "platform/types.h"

// One row: the entity's name, its Unicode code and its character in LMBCS
// (lmbcs_length 0 when the row has none).
struct html_entity {
    const char* name;
    DWORD code;
    BYTE lmbcs_length;
    BYTE lmbcs[4];  // NUL after the character
};

// The 252 rows of HTML 4.01, in the order of its entity sets. "nbsp" has
// code 32 and no LMBCS column, so no character is written by its name.
const html_entity* EntityTable();
DWORD EntityTableSize();

// The name of the first row with that code, or null.
const char* EntityName(DWORD code);

// The name of the entity that is exactly the LMBCS character given (length
// bytes at text, one character in any of its forms), or null: a name is
// never given for a character that only collates like the entity's, nor
// for U+2329 and U+232A ("lang" and "rang" are other characters in HTML5,
// so a reader might take them for those). With a null info (LMBCS) the
// answer comes from an index of the table by code; with a loaded set, from
// the table scan.
const char* lookupExtended(NLS_PINFO info, const BYTE* text, WORD length);

// The table scan itself, row by row: the row's LMBCS column (measured in
// the given set) with the same bytes, or decoding to the same character.
// What the index must agree with.
const char* lookupExtendedScan(NLS_PINFO info, const BYTE* text, WORD length);

#endif
