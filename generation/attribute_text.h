// The caller's property text that the attribute describers append to: a
// NUL-terminated text in a buffer of known size. Pieces are measured first
// and written only when all of them fit, so a call adds all or nothing.
#ifndef GENERATION_ATTRIBUTE_TEXT_H
#define GENERATION_ATTRIBUTE_TEXT_H

#include <cstddef>
#include <cstring>

#include "platform/types.h"

class AttributeText {
public:
    AttributeText(char* text, DWORD size)
        : text_(text), size_(size), used_(text ? strnlen(text, size) : 0) {}

    // False for a missing text or one without its NUL inside its size.
    bool Valid() const { return text_ && used_ < size_; }
    // Room for length more bytes and the NUL.
    bool Fits(size_t length) const { return Valid() && length < size_ - used_; }

    // Callers check Fits for the whole of what they append first.
    void Append(const char* bytes, size_t length) {
        std::memcpy(text_ + used_, bytes, length);
        used_ += length;
        text_[used_] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }

private:
    char* text_;
    size_t size_;
    size_t used_;
};

// "<key><q><value><q> ": its length, and the piece itself.
inline size_t QuotedLength(size_t keyLength, size_t valueLength) { return keyLength + valueLength + 3; }
inline void AppendQuoted(AttributeText& out, const char* key, char quote, const char* value, size_t valueLength) {
    out.Append(key);
    out.Append(&quote, 1);
    out.Append(value, valueLength);
    out.Append(&quote, 1);
    out.Append(" ", 1);
}

#endif
