// Helpers shared by the item's source files.
#ifndef CORE_ITEM_INTERNAL_H
#define CORE_ITEM_INTERNAL_H

#include <cstring>
#include <string>

#include "platform/types.h"

// A malloc'd copy of text (of "" for null); null only when memory runs out.
char* OwnedText(const char* text);
// Replaces an owned text by a copy of text.
void SetOwnedText(char** field, const char* text);
void FreeOwnedText(char** field);

// The text, or "" for null, as a string that survives changes to the field
// it came from.
inline std::string TextOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

// Length of an item name as the platform's item calls take it.
WORD ItemNameLength(const char* name);

// Copies text into a field of size bytes, cut and NUL-terminated.
inline void CopyCut(char* field, size_t size, const char* text) {
    size_t length = strnlen(text, size - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

#endif
