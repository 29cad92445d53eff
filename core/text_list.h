// A text list value (a count, the lengths, the texts) joined into one text.
#ifndef CORE_TEXT_LIST_H
#define CORE_TEXT_LIST_H

#include "platform/types.h"

// Joins the entries of a text list (listLength bytes: a count, the
// lengths, the texts) into destination (capacity bytes, NUL included) with
// separator between them, and sets *length (may be null) to the joined
// length. 0; a platform error with its top two bits cleared; ERR_LIST_DAMAGED
// (likewise) when the counts and lengths run past listLength; 263 when the
// text does not fit (destination then holds the entries that fitted whole);
// 1028 for a null or empty destination.
STATUS ExtractTextList(const void* list, DWORD listLength, char* destination, DWORD capacity,
                       const char* separator, WORD* length);

#endif
