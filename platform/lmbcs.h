// The LMBCS codec: the platform's native text set. Every character is one
// byte, or a group byte with one or two following bytes. A character never
// contains a NUL byte: a group cut short by a NUL or by the end of the text
// ends before it.
#ifndef PLATFORM_LMBCS_H
#define PLATFORM_LMBCS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace lmbcs {

const uint32_t kReplacement = '?';

struct Char {
    uint32_t code;  // a UTF-16 code unit; kReplacement when not valid
    size_t length;  // bytes consumed, 1 to 3
    bool valid;
};

// True when the byte begins a character of more than one byte.
bool IsLeadByte(BYTE byte);

// Byte length of the character at text; available (at least 1) bounds it.
size_t CharLength(const BYTE* text, size_t available);

// Decodes the character at text; unknown and truncated sequences give '?'
// and consume their bytes.
Char Decode(const BYTE* text, size_t available);

// Appends the LMBCS form of a code point (ASCII, code page 850, groups 0x01
// and 0x02, else the Unicode group 0x14); '?' for what cannot be held.
void Encode(uint32_t code, std::string& out);

// Walks LMBCS text as code points, joining surrogate pairs of group 0x14.
class Reader {
public:
    Reader(const BYTE* text, size_t length) : text_(text), length_(length) {}
    bool AtEnd() const { return position_ >= length_; }
    size_t Position() const { return position_; }
    // The next code point and the bytes it took.
    Char Next();

private:
    const BYTE* text_;
    size_t length_;
    size_t position_ = 0;
};

}  // namespace lmbcs

#endif
