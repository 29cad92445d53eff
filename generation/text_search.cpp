#include "generation/text_search.h"

#include <ctype.h>
#include <string.h>

#include "platform/status.h"

namespace {

constexpr BYTE kUnicodeGroup = 0x14;
// In the Unicode group a zero low byte is written as this byte followed by
// the high byte.
constexpr BYTE kUnicodeZeroLow = 0xF6;
constexpr size_t kUnicodeGroupBytes = 3;
// Room that holds any character of any set with NULs after it: the NLS
// calls read up to four bytes of a character.
constexpr size_t kCharacterRoom = 8;

constexpr DWORD kCompareAccents = 0x0001;
constexpr DWORD kCompareCase = 0x0002;

constexpr size_t kNone = static_cast<size_t>(-1);

// A run of text read one search character at a time, never past its end.
class Text {
public:
    Text(const BYTE* bytes, size_t length, NLS_PINFO info)
        : bytes_(bytes), length_(length), info_(info), pairs_(NLS_isleadbyte(kUnicodeGroup, info) == NOERROR) {}

    const BYTE* At(size_t offset) const { return bytes_ + offset; }
    size_t Length() const { return length_; }

    // Bytes of the search character at offset (offset < length).
    size_t CharacterBytes(size_t offset) const {
        size_t bytes = SetCharacterBytes(offset);
        if (pairs_ && bytes == kUnicodeGroupBytes && IsSurrogate(offset, 0xD8) &&
            offset + 2 * kUnicodeGroupBytes <= length_ &&
            SetCharacterBytes(offset + kUnicodeGroupBytes) == kUnicodeGroupBytes &&
            IsSurrogate(offset + kUnicodeGroupBytes, 0xDC))
            return 2 * kUnicodeGroupBytes;
        return bytes;
    }

    // NLS_isalpha of the character at offset (offset < length), read from
    // a copy so that a character cut by the end is not read past it.
    bool IsLetter(size_t offset) const {
        BYTE copy[kCharacterRoom] = {};
        memcpy(copy, bytes_ + offset, Available(offset, SetCharacterBytes(offset)));
        return NLS_isalpha(copy, info_) == NOERROR;
    }

private:
    size_t Available(size_t offset, size_t wanted) const {
        return length_ - offset < wanted ? length_ - offset : wanted;
    }

    // Bytes of the set's character at offset, as NLS_string_bytes measures
    // it: from a NUL-padded copy when it could reach past the end.
    size_t SetCharacterBytes(size_t offset) const {
        if (NLS_isleadbyte(bytes_[offset], info_) != NOERROR) return 1;
        WORD measured = 0;
        if (length_ - offset >= kCharacterRoom) {
            NLS_string_bytes(bytes_ + offset, 1, &measured, info_);
        } else {
            BYTE copy[kCharacterRoom] = {};
            memcpy(copy, bytes_ + offset, length_ - offset);
            NLS_string_bytes(copy, 1, &measured, info_);
        }
        if (measured == 0) return 1;
        return Available(offset, measured);
    }

    // True when the 0x14 group at offset holds a UTF-16 unit of the
    // surrogate half whose high byte is base to base + 3.
    bool IsSurrogate(size_t offset, BYTE base) const {
        const BYTE* group = bytes_ + offset;
        if (group[0] != kUnicodeGroup) return false;
        BYTE high = group[1] == kUnicodeZeroLow ? group[2] : group[1];
        return high >= base && high <= base + 3;
    }

    const BYTE* bytes_;
    size_t length_;
    NLS_PINFO info_;
    bool pairs_;  // LMBCS-like: 0x14 begins a group, pairs are joined
};

// Characters in bytes bytes of text; the byte length when counting fails.
size_t CountCharacters(const BYTE* text, size_t bytes, NLS_PINFO info) {
    WORD chars = 0;
    if (NLS_string_chars(text, static_cast<WORD>(bytes), &chars, info) != NOERROR) return bytes;
    return chars;
}

// True when the buffer has fewer than needed characters. Only as many
// bytes are counted as can hold needed characters, so that repeated
// searches along one long buffer stay linear.
bool FewerCharacters(const BYTE* buffer, size_t length, size_t needed, NLS_PINFO info) {
    size_t enough = (needed + 1) * kCharacterRoom;
    if (length > enough && CountCharacters(buffer, enough, info) >= needed) return false;
    return CountCharacters(buffer, length, info) < needed;
}

struct Options {
    bool wildcards;
    bool words;
    DWORD flags;  // IntlTextCompare flags
};

class Search {
public:
    Search(const Text& buffer, const Text& pattern, const Options& options)
        : buffer_(buffer), pattern_(pattern), options_(options) {
        if (!options_.wildcards) return;
        for (size_t j = 0; j < pattern_.Length(); j += pattern_.CharacterBytes(j)) {
            if (IsWildcard(j, '*')) {
                star_ = j;
                break;
            }
        }
    }

    // Offset of the first match and its length in *matched, or -1.
    LONG Run(WORD* matched) {
        size_t patternLength = pattern_.Length(), length = buffer_.Length();
        if (star_ != kNone && patternLength - 1 > length) return -1;
        bool afterLetter = false;
        for (size_t i = 0; i < length; i += buffer_.CharacterBytes(i)) {
            size_t bytes;
            if (star_ == kNone) {
                bytes = MatchWhole(i, afterLetter);
            } else {
                // The suffix cannot fit here nor at any later start.
                if (patternLength - star_ - 1 > length - i) return -1;
                bytes = MatchAroundStar(i, afterLetter);
            }
            if (bytes != kNone) {
                if (matched) *matched = static_cast<WORD>(bytes);
                return static_cast<LONG>(i);
            }
            if (options_.words) afterLetter = buffer_.IsLetter(i);
        }
        return -1;
    }

private:
    bool IsWildcard(size_t j, char wildcard) const {
        return options_.wildcards && *pattern_.At(j) == static_cast<BYTE>(wildcard) &&
               pattern_.CharacterBytes(j) == 1;
    }

    // Matches pattern bytes [from, to) at buffer offset k under the collation:
    // the buffer offset after them, or kNone. The first pattern character is
    // refused after a letter unless it is a '?' wildcard.
    size_t MatchCollated(size_t from, size_t to, size_t k, bool afterLetter) const {
        for (size_t j = from; j < to;) {
            if (k >= buffer_.Length()) return kNone;
            size_t patternBytes = pattern_.CharacterBytes(j), bufferBytes = buffer_.CharacterBytes(k);
            if (!IsWildcard(j, '?')) {
                if (options_.words && afterLetter && j == from) return kNone;
                if (IntlTextCompare(pattern_.At(j), static_cast<WORD>(patternBytes), buffer_.At(k),
                                    static_cast<WORD>(bufferBytes), options_.flags) != 0)
                    return kNone;
            }
            j += patternBytes;
            k += bufferBytes;
        }
        return k;
    }

    bool EndsWord(size_t k) const {
        return !options_.words || k >= buffer_.Length() || !buffer_.IsLetter(k);
    }

    // Bytes matched by a pattern without a '*' at i, or kNone.
    size_t MatchWhole(size_t i, bool afterLetter) const {
        size_t end = MatchCollated(0, pattern_.Length(), i, afterLetter);
        if (end == kNone || !EndsWord(end)) return kNone;
        return end - i;
    }

    // Bytes matched by a pattern with a '*' at i, or kNone.
    size_t MatchAroundStar(size_t i, bool afterLetter) {
        size_t prefixEnd = star_ == 0 ? i : MatchCollated(0, star_, i, afterLetter);
        if (prefixEnd == kNone) return kNone;
        if (star_ + 1 == pattern_.Length()) return buffer_.Length() - i;
        size_t suffixEnd = NextFit(prefixEnd);
        return suffixEnd == kNone ? kNone : suffixEnd - i;
    }

    // The buffer offset after the suffix when it fits at p, or kNone: each
    // character compared by its bytes upper-cased, a '?' standing for any one
    // character.
    size_t SuffixEndAt(size_t p) const {
        size_t k = p, length = buffer_.Length();
        for (size_t j = star_ + 1; j < pattern_.Length();) {
            if (k >= length) return kNone;
            size_t patternBytes = pattern_.CharacterBytes(j), bufferBytes = buffer_.CharacterBytes(k);
            if (!IsWildcard(j, '?')) {
                if (patternBytes != bufferBytes) return kNone;
                for (size_t b = 0; b < patternBytes; ++b)
                    if (toupper(*pattern_.At(j + b)) != toupper(*buffer_.At(k + b))) return kNone;
            }
            j += patternBytes;
            k += bufferBytes;
        }
        return EndsWord(k) ? k : kNone;
    }

    // The end of the suffix at its first fit at or after offset from, or
    // kNone. Where the suffix fits does not depend on the start, so the
    // last answer stands for every later start that asks from no further
    // than it: each offset is tried about once for the whole search.
    size_t NextFit(size_t from) {
        size_t suffixBytes = pattern_.Length() - star_ - 1, length = buffer_.Length();
        if (fitKnown_ && from >= fitFrom_ && (fitAt_ == kNone || from <= fitAt_)) return fitEnd_;
        // Offsets from fitFrom_ up to fitAt_ are known not to fit.
        size_t stop = fitKnown_ && from < fitFrom_ ? fitFrom_ : length + 1;
        for (size_t p = from; p < stop && p + suffixBytes <= length; p += buffer_.CharacterBytes(p)) {
            size_t end = SuffixEndAt(p);
            if (end != kNone) {
                fitKnown_ = true;
                fitFrom_ = from;
                fitAt_ = p;
                fitEnd_ = end;
                return end;
            }
        }
        if (!fitKnown_ || from >= fitFrom_) {
            fitKnown_ = true;
            fitAt_ = fitEnd_ = kNone;
        }
        fitFrom_ = from;
        return fitEnd_;
    }

    const Text& buffer_;
    const Text& pattern_;
    Options options_;
    size_t star_ = kNone;  // offset of the first '*' wildcard

    bool fitKnown_ = false;
    size_t fitFrom_ = 0;
    size_t fitAt_ = kNone;
    size_t fitEnd_ = kNone;
};

}  // namespace

size_t SearchCharacterBytes(const BYTE* text, size_t length, size_t offset, NLS_PINFO info) {
    return Text(text, length, info).CharacterBytes(offset);
}

extern "C" LONG SearchBuffer(const BYTE* buffer, WORD length, const BYTE* pattern, WORD patternLength,
                             DWORD wildcards, DWORD caseSensitive, DWORD accentSensitive, DWORD wordBoundaries,
                             DWORD /*regularExpression*/, WORD* matchLength, NLS_PINFO info) {
    if (buffer == nullptr || pattern == nullptr || length == 0 || patternLength == 0) return -1;
    size_t patternChars = CountCharacters(pattern, patternLength, info);
    // With wildcards a '*' may stand for nothing.
    size_t needed = wildcards && patternChars > 0 ? patternChars - 1 : patternChars;
    if (FewerCharacters(buffer, length, needed, info)) return -1;
    if (matchLength) *matchLength = patternLength;

    Options options{wildcards != 0, wordBoundaries != 0,
                    (caseSensitive ? kCompareCase : 0) | (accentSensitive ? kCompareAccents : 0)};
    Text text(buffer, length, info), what(pattern, patternLength, info);
    return Search(text, what, options).Run(matchLength);
}
