// The character sets that NLS_load_charset knows, by platform identifier,
// and how text in each is measured, read and written. LMBCS, ASCII,
// ISO-8859-1, UTF-8 and Unicode are handled here; the rest through iconv.
#ifndef PLATFORM_CHARSET_H
#define PLATFORM_CHARSET_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace charset {

enum class Kind : uint8_t {
    Lmbcs,
    Ascii,
    Latin1,
    Utf8,
    Unicode,     // UTF-16 little-endian
    SingleByte,  // iconv, one byte a character
    DoubleByte,  // iconv, lead bytes lead_low..lead_high take one more byte
    EucJapan,    // iconv, 0x8E and 0xA1..0xFE take two bytes, 0x8F three
    EucTaiwan,   // iconv, 0x8E takes four bytes, 0xA1..0xFE two
    Stateful,    // iconv, shift sequences: measured one byte at a time
};

struct Set {
    WORD csid;
    Kind kind;
    const char* iconv_name;
    BYTE lead_low;
    BYTE lead_high;
};

// The set of a platform identifier, or null when it is not known.
const Set* Find(WORD csid);

// Whether the set can be read and written: true for the native sets, and
// for the others when their iconv converter opens. The first converter that
// opens stays open for the process, so that its module is loaded once rather
// than again for every text.
bool Available(const Set& set);

// Byte length of the character at text in the set; available (at least 1)
// bounds it and a NUL byte ends a character cut short.
size_t CharLength(const Set& set, const BYTE* text, size_t available);

// Decodes text in the set into code points ('?' for what cannot be read).
// For sets that go through iconv, false when the converter cannot be opened.
bool ToUnicode(const Set& set, const BYTE* text, size_t length, std::u32string& out);

// Encodes one code point in the set, '?' when the set cannot hold it.
// State of a stateful set is kept in the converter between calls.
class Writer {
public:
    explicit Writer(const Set& set);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    bool Ready() const;
    void Put(uint32_t code, std::string& out);
    // Bytes that return a stateful set to its initial state.
    void Finish(std::string& out);

private:
    const Set& set_;
    void* converter_;
};

// Letter test and case mapping shared by the NLS calls and collation.
bool IsLetter(uint32_t code);
uint32_t ToLower(uint32_t code);
uint32_t ToUpper(uint32_t code);
// Collation weights: the lower-case letter without accents, the accent.
uint32_t BaseOf(uint32_t code);
uint32_t AccentOf(uint32_t code);

}  // namespace charset

#endif
