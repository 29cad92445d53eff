// One property of a builder's property string, read into a buffer of the
// session text size (a null string has no properties).
#ifndef GENERATION_PROPERTY_VALUE_H
#define GENERATION_PROPERTY_VALUE_H

#include <string.h>
#include <strings.h>

#include "core/property.h"

struct PropertyValue {
    char text[PROPERTY_BUFFER_SIZE];
    bool present;
    PropertyValue(const char* properties, const char* key) {
        text[0] = '\0';
        present = ExtractProperty(properties, key, text) != 0;
    }
    // The value is word, without regard to case.
    bool Is(const char* word) const { return present && strcasecmp(text, word) == 0; }
    bool IsExactly(const char* word) const { return present && strcmp(text, word) == 0; }
    bool NonEmpty() const { return present && text[0] != '\0'; }
};

#endif
