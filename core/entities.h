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

// The name of the entity whose LMBCS character is the one given (length
// bytes at text), or null: the same bytes, or another form of a character
// that collates equal (IntlTextCompare, accents and case counted) and has a
// byte length other than the row's; failing that, a single byte that is the
// second byte of a row in group 0x01. With a null info (LMBCS) the answer
// comes from an index of the table; with a loaded set, from the table scan.
const char* lookupExtended(NLS_PINFO info, const BYTE* text, WORD length);

// The table scan itself, row by row with a comparison on each: what the
// index must agree with.
const char* lookupExtendedScan(NLS_PINFO info, const BYTE* text, WORD length);

#endif
