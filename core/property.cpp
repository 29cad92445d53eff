/*
 * Reads, tests and removes key and value pairs held in one NUL-terminated text. A value starts at
 * the byte right after its key, so a separator such as '=' has to be part of the key passed in.
 * The lookups share one path: FindKey picks an occurrence, ReadValue marks the value's span inside
 * the text, and CopyValue puts it into the caller's buffer. The flag and BOOL forms turn that span
 * into an answer of 1, 0 or -1 before copying it. SemiExtractProperty and EliminateProperty
 * instead change the caller's text in place.
 */
#include "core/property.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "core/strings.h"

namespace {

// A value opened by one of these ends at the next occurrence of the same character, so the other
// three may appear inside it: |it's "x"| yields it's "x".
constexpr char kQuotes[] = {'\'', '"', '|', '~'};

bool IsQuote(char c) {
    for (char q : kQuotes)
        if (c == q) return true;
    return false;
}

// The cast keeps bytes above 127 from reaching isalnum as negative numbers, for which its
// behaviour is undefined.
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Which byte before a key occurrence rejects it.
enum class Boundary {
    NotAlnumOrQuote,  // the lookups
    NotAlnum,         // removal: a quote before the key does not reject it
};

// At the start of the text there is no byte before, so at[-1] must not be read. Looking for Name=
// in "UserName=x Name=y", the hit at offset 4 follows an 'r' and is rejected, while the one at
// offset 11 follows a blank and counts.
bool Counts(const char* text, const char* at, Boundary boundary) {
    if (at == text) return true;
    char before = at[-1];
    if (IsAlnum(before)) return false;
    return boundary == Boundary::NotAlnum || !IsQuote(before);
}

// The first occurrence of key at or after from that counts. An empty key
// names nothing and is never found.
const char* FindKey(const char* text, const char* from, const char* key, Boundary boundary) {
    if (!text || !key || !*key) return nullptr;
    // Counts gets text rather than from, so the byte before from is still seen when a search
    // resumes in the middle.
    for (const char* at = stristr(from, key); at; at = stristr(at + 1, key))
        if (Counts(text, at, boundary)) return at;
    return nullptr;
}

// A value found in the text, not yet copied.
struct ValueSpan {
    // Both pointers lead into the searched text, so a span holds only while that text is
    // unchanged. The length leaves out the quotes.
    const char* begin = nullptr;
    size_t length = 0;
    const char* resume = nullptr;  // the closing quote or ending blank; the NUL when the value ran to the end
};

// For 'a b' c the span is the three bytes a b and resume is the closing quote; for a b it is just
// a. Without a quote only a blank ends the value, so a tab or newline belongs to it. A quote that
// is never closed lets the value run to the end of the text.
ValueSpan ReadValue(const char* afterKey) {
    ValueSpan span;
    char first = *afterKey;
    if (IsQuote(first)) {
        span.begin = afterKey + 1;
        const char* close = std::strchr(span.begin, first);
        span.resume = close ? close : span.begin + std::strlen(span.begin);
    } else {
        span.begin = afterKey;
        const char* blank = std::strchr(afterKey, ' ');
        span.resume = blank ? blank : afterKey + std::strlen(afterKey);
    }
    span.length = static_cast<size_t>(span.resume - span.begin);
    return span;
}

// Copies the value, cut to fit; nothing is written without room for the NUL.
void CopyValue(const ValueSpan& span, char* destination, size_t destinationSize) {
    // A size of 0 must leave here, as destinationSize - 1 would wrap to a huge count below.
    if (!destination || destinationSize == 0) return;
    size_t length = span.length < destinationSize - 1 ? span.length : destinationSize - 1;
    // memmove: a caller may extract from a text held in the destination itself.
    std::memmove(destination, span.begin, length);
    destination[length] = '\0';
}

// The span has no NUL of its own, so the lengths are compared first; otherwise "Yesterday" would
// pass for "Yes".
bool SpanEquals(const ValueSpan& span, const char* word) {
    size_t length = std::strlen(word);
    return span.length == length && strncasecmp(span.begin, word, length) == 0;
}

bool SpanStartsWith(const char* begin, size_t length, const char* word) {
    size_t wordLength = std::strlen(word);
    return length >= wordLength && strncasecmp(begin, word, wordLength) == 0;
}

// Finds the key's value and copies it into the buffer (when one is given).
bool LookUp(const char* text, const char* key, char* destination, size_t destinationSize, ValueSpan& span) {
    const char* at = FindKey(text, text, key, Boundary::NotAlnumOrQuote);
    if (!at) return false;
    span = ReadValue(at + std::strlen(key));
    CopyValue(span, destination, destinationSize);
    return true;
}

// Both decide on the value where it lies in the text and only then copy it:
// the text may sit in the buffer that the copy overwrites.

// 1 on "Yes", 0 on "No", -1 on anything else or nothing.
int YesNo(const char* text, const char* key, char* buffer, size_t bufferSize) {
    ValueSpan span;
    // The null destination makes this a search alone. When the key is absent the buffer keeps what
    // it held.
    if (!LookUp(text, key, nullptr, 0, span)) return -1;
    int answer = SpanEquals(span, "Yes") ? 1 : SpanEquals(span, "No") ? 0 : -1;
    CopyValue(span, buffer, bufferSize);
    return answer;
}

// 1 sets the mask, 0 clears it, -1 leaves the flags.
int FlagsAction(const char* text, const char* key, char* buffer, size_t bufferSize, const char* onText,
                const char* offText) {
    ValueSpan span;
    if (!LookUp(text, key, nullptr, 0, span)) return -1;
    // Starting from 0 means that without an offText a non-empty value other than onText clears the
    // mask. With "On" and no offText, "Maybe" gives 0; with "Off" as offText it gives -1.
    int answer = 0;
    if (span.length == 0)
        answer = -1;
    else if (SpanEquals(span, onText ? onText : "Yes"))
        answer = 1;
    else if (offText && !SpanEquals(span, offText))
        answer = -1;
    CopyValue(span, buffer, bufferSize);
    return answer;
}

template <typename Flags>
Flags Apply(int action, Flags mask, Flags flags) {
    if (action == 1) return static_cast<Flags>(flags | mask);
    if (action == 0) return static_cast<Flags>(flags & ~mask);
    return flags;
}

}  // namespace

extern "C" {

// An empty value still counts as found and gives 1, so a caller that needs content has to check
// the first byte itself.
int ExtractPropertySized(const char* text, const char* key, char* destination, size_t destinationSize) {
    ValueSpan span;
    return LookUp(text, key, destination, destinationSize, span) ? 1 : 0;
}

// No size is passed, so the destination must have room for PROPERTY_BUFFER_SIZE bytes.
int ExtractProperty(const char* text, const char* key, char* destination) {
    return ExtractPropertySized(text, key, destination, PROPERTY_BUFFER_SIZE);
}

int ExtractEnvironmentVarOrProperty(const char* text, const char* /*unused*/, const char* key, char* destination) {
    return ExtractProperty(text, key, destination);
}

BOOL ExtractPropertyBOOL(const char* text, const char* key, char* buffer, BOOL defaultValue) {
    return ExtractPropertyBOOLSized(text, key, buffer, PROPERTY_BUFFER_SIZE, defaultValue);
}

DWORD ExtractPropertyDWFlags(const char* text, const char* key, char* buffer, DWORD mask, DWORD flags,
                             const char* onText, const char* offText) {
    return ExtractPropertyDWFlagsSized(text, key, buffer, PROPERTY_BUFFER_SIZE, mask, flags, onText, offText);
}

WORD ExtractPropertyWFlags(const char* text, const char* key, char* buffer, WORD mask, WORD flags, const char* onText,
                           const char* offText) {
    return ExtractPropertyWFlagsSized(text, key, buffer, PROPERTY_BUFFER_SIZE, mask, flags, onText, offText);
}

DWORD ExtractPropertyDWFlagsBOOL(const char* text, const char* key, char* buffer, DWORD mask, DWORD flags) {
    return ExtractPropertyDWFlagsBOOLSized(text, key, buffer, PROPERTY_BUFFER_SIZE, mask, flags);
}

WORD ExtractPropertyWFlagsBOOL(const char* text, const char* key, char* buffer, WORD mask, WORD flags) {
    return ExtractPropertyWFlagsBOOLSized(text, key, buffer, PROPERTY_BUFFER_SIZE, mask, flags);
}

// The result points into text; nothing is copied. Beyond the start of the text, a hit must not
// follow a letter, digit or underscore, nor be followed by a letter or digit: in "NOLOG LOG" the
// word LOG is found at offset 6, not 2.
const char* ExtractFlag(const char* text, const char* word) {
    if (!text || !word || !*word) return nullptr;
    size_t length = std::strlen(word);
    for (const char* at = stristr(text, word); at; at = stristr(at + 1, word)) {
        if (at == text) return at;
        char before = at[-1];
        char after = at[length];
        if (!IsAlnum(before) && before != '_' && (after == '\0' || !IsAlnum(after))) return at;
    }
    return nullptr;
}

// Walks the key's occurrences until a value starts with prefix followed directly by suffix. With
// key Lib=, prefix xy and suffix z, "Lib=abc Lib=xyz1" passes over abc and returns 1 with xyz1.
// Each value tried is copied before it is tested, so after a 0 the destination may hold the last
// one that failed, and it must not overlap the text.
int ExtractIterativePropertySized(const char* text, const char* key, const char* prefix, const char* suffix,
                                  char* destination, size_t destinationSize) {
    const char* from = text;
    while (const char* at = FindKey(text, from, key, Boundary::NotAlnumOrQuote)) {
        ValueSpan span = ReadValue(at + std::strlen(key));
        CopyValue(span, destination, destinationSize);
        if (!prefix || !*prefix) return 1;
        if (SpanStartsWith(span.begin, span.length, prefix)) {
            size_t prefixLength = std::strlen(prefix);
            if (!suffix || !*suffix) return 1;
            if (SpanStartsWith(span.begin + prefixLength, span.length - prefixLength, suffix)) return 1;
        }
        if (*span.resume == '\0') return 0;
        // Resuming at the end of the value keeps key-like text inside it from being taken for the
        // next occurrence.
        from = span.resume;
    }
    return 0;
}

int ExtractIterativeProperty(const char* text, const char* key, const char* prefix, const char* suffix,
                             char* destination) {
    return ExtractIterativePropertySized(text, key, prefix, suffix, destination, PROPERTY_BUFFER_SIZE);
}

// Returns the value where it lies, ended by a NUL written over its closing quote or blank. Writing
// the saved byte back at the result's terminating NUL restores the text.
char* SemiExtractProperty(char* text, const char* key, char* savedByte) {
    char ignored = 0;
    char& saved = savedByte ? *savedByte : ignored;
    saved = '\0';
    if (!text || !key || !*key) return nullptr;
    char* at = stristr(text, key);
    if (!at) return nullptr;
    char* afterKey = at + std::strlen(key);
    if (IsQuote(*afterKey)) {
        char* close = std::strchr(afterKey + 1, *afterKey);
        if (close) {
            saved = *close;
            *close = '\0';
        }
        return afterKey + 1;
    }
    saved = ' ';
    char* blank = std::strchr(afterKey, ' ');
    if (!blank) return nullptr;
    *blank = '\0';
    return afterKey;
}

int EliminateProperty(char* text, const char* key) {
    char* at = const_cast<char*>(FindKey(text, text, key, Boundary::NotAlnum));
    if (!at) return 0;
    size_t keyLength = std::strlen(key);
    char* afterKey = at + keyLength;
    if (IsQuote(*afterKey)) {
        // Blanking from the key through the closing quote leaves the text after it at its old
        // offsets.
        char* close = std::strchr(afterKey + 1, *afterKey);
        std::memset(at, ' ', close ? static_cast<size_t>(close - at) + 1 : keyLength);
    } else if (*afterKey == ' ' || *afterKey == '\0') {
        std::memset(at, ' ', keyLength);
    } else if (char* blank = std::strchr(afterKey, ' ')) {
        // Removing B= from "A=1 B=2 C=3" gives cut = 4: "C=3" moves down to offset 4 and bytes 7
        // to 10 are zeroed, so nothing of the old tail remains. The length must be taken before
        // the move shortens the text.
        size_t textLength = std::strlen(text);
        size_t cut = static_cast<size_t>(blank + 1 - at);
        std::memmove(at, blank + 1, std::strlen(blank + 1) + 1);
        std::memset(text + textLength - cut, '\0', cut);
    } else {
        *at = '\0';
    }
    // Drops the blanks left when the last property was blanked, along with blanks and newlines
    // already at the end. A text of nothing else becomes empty.
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\n')) text[--length] = '\0';
    return 1;
}

int ValidateProperties(const char* /*text*/, WORD /*kind*/) { return 0; }

}  // extern "C"

BOOL ExtractPropertyBOOLSized(const char* text, const char* key, char* buffer, size_t bufferSize,
                              BOOL defaultValue) {
    int answer = YesNo(text, key, buffer, bufferSize);
    // A non-zero default gives way only to "No", and a zero default only to "Yes". A missing key
    // or a value such as "Maybe" therefore yields the default.
    if (defaultValue) return answer == 0 ? 0 : defaultValue;
    return answer == 1 ? 1 : 0;
}

DWORD ExtractPropertyDWFlagsSized(const char* text, const char* key, char* buffer, size_t bufferSize, DWORD mask,
                                  DWORD flags, const char* onText, const char* offText) {
    return Apply<DWORD>(FlagsAction(text, key, buffer, bufferSize, onText, offText), mask, flags);
}

WORD ExtractPropertyWFlagsSized(const char* text, const char* key, char* buffer, size_t bufferSize, WORD mask,
                                WORD flags, const char* onText, const char* offText) {
    return Apply<WORD>(FlagsAction(text, key, buffer, bufferSize, onText, offText), mask, flags);
}

DWORD ExtractPropertyDWFlagsBOOLSized(const char* text, const char* key, char* buffer, size_t bufferSize, DWORD mask,
                                      DWORD flags) {
    // "Yes" sets the mask bits and "No" clears them; with mask 4 and flags 7, "No" gives 3. Other
    // values, or a missing key, return flags as they came.
    return Apply<DWORD>(YesNo(text, key, buffer, bufferSize), mask, flags);
}

WORD ExtractPropertyWFlagsBOOLSized(const char* text, const char* key, char* buffer, size_t bufferSize, WORD mask,
                                    WORD flags) {
    return Apply<WORD>(YesNo(text, key, buffer, bufferSize), mask, flags);
}
