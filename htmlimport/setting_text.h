// Appending settings to a property text buffer of fixed capacity (bytes with
// the NUL): a text goes in whole or not at all; a quoted value is cut so
// that the text after it (its closing quote) still fits, and loses the
// characters that would end the quoted value early.
#ifndef HTMLIMPORT_SETTING_TEXT_H
#define HTMLIMPORT_SETTING_TEXT_H

#include <stddef.h>

#include <cstring>

// Bytes the buffer holds before its NUL; a buffer without NUL counts full.
inline size_t SettingLength(const char* buffer, size_t capacity) {
    const void* end = capacity ? std::memchr(buffer, '\0', capacity) : nullptr;
    return end ? static_cast<size_t>(static_cast<const char*>(end) - buffer) : capacity;
}

inline void AppendSettingText(char* buffer, size_t capacity, const char* text) {
    const size_t used = SettingLength(buffer, capacity);
    const size_t length = std::strlen(text);
    if (used >= capacity || length > capacity - used - 1) return;
    std::memcpy(buffer + used, text, length + 1);
}

// prefix, value (without the characters of drop, at most valueMax of them,
// cut further to the room left), suffix. Nothing when prefix and suffix
// alone do not fit.
inline void AppendSettingValue(char* buffer, size_t capacity, const char* prefix, const char* value,
                               const char* suffix, const char* drop = "'", size_t valueMax = static_cast<size_t>(-1)) {
    const size_t used = SettingLength(buffer, capacity);
    const size_t fixed = std::strlen(prefix) + std::strlen(suffix);
    if (used >= capacity || fixed > capacity - used - 1) return;
    size_t room = capacity - used - 1 - fixed;
    if (room > valueMax) room = valueMax;
    char* out = buffer + used;
    std::memcpy(out, prefix, std::strlen(prefix));
    out += std::strlen(prefix);
    for (const char* in = value ? value : ""; *in && room > 0; ++in) {
        if (std::strchr(drop, *in)) continue;
        *out++ = *in;
        --room;
    }
    std::memcpy(out, suffix, std::strlen(suffix) + 1);
}

#endif
