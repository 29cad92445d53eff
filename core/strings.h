// Byte-string helpers on NUL-terminated texts in the platform's native
// character set, and the comparators of the table row sort. None allocates.
#ifndef CORE_STRINGS_H
#define CORE_STRINGS_H

#include <strings.h>

#include "core/export.h"
#include "platform/types.h"

// One row of a table row sort (16 bytes on i386).
struct sort_entry {
    WORD first_record;  // number of the row's first record; the final tie-break
    WORD last_record;
    const char* key;    // sort key text
    WORD key_length;
    DWORD pinned;       // non-zero: the row keeps its place ahead of keyed rows
};
static_assert(sizeof(sort_entry) == 16, "sort_entry is 16 bytes");

// Collation flags of the text comparators (0x1 accent-, 0x2 case-sensitive).
extern "C" DOVRA_EXPORT DWORD global_IntlFlags;

// strcasecmp itself is declared by <strings.h>; the library exports its own,
// which folds to upper case so that [ \ ] ^ _ ` sort after the letters.
extern "C" {
DOVRA_EXPORT char* stristr(const char* haystack, const char* needle);
DOVRA_EXPORT char* strupr(char* text);
DOVRA_EXPORT char* strlwr(char* text);
DOVRA_EXPORT int cmpsort(const void* a, const void* b);
DOVRA_EXPORT int cmpsortr(const void* a, const void* b);
DOVRA_EXPORT int cmpsortn(const void* a, const void* b);
DOVRA_EXPORT int cmpsortnr(const void* a, const void* b);
}

#endif
