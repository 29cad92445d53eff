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

// What the character set says of single bytes, asked once a byte for a
// search: whether a byte begins a longer character, and whether a byte that
// is a character of its own is a letter.
class ByteFacts {
public:
    explicit ByteFacts(NLS_PINFO info) : info_(info) {}

    bool IsLead(BYTE byte) const {
        if (!lead_[byte]) lead_[byte] = NLS_isleadbyte(byte, info_) == NOERROR ? kYes : kNo;
        return lead_[byte] == kYes;
    }

    // For a byte that is not a lead byte.
    bool IsLetter(BYTE byte) const {
        if (!letter_[byte]) {
            BYTE copy[kCharacterRoom] = {byte};
            letter_[byte] = NLS_isalpha(copy, info_) == NOERROR ? kYes : kNo;
        }
        return letter_[byte] == kYes;
    }

    NLS_PINFO Info() const { return info_; }

private:
    enum : BYTE { kUnknown = 0, kYes = 1, kNo = 2 };
    NLS_PINFO info_;
    mutable BYTE lead_[256] = {};
    mutable BYTE letter_[256] = {};
};

// A run of text read one search character at a time, never past its end.
class Text {
public:
    Text(const BYTE* bytes, size_t length, ByteFacts& facts)
        : bytes_(bytes), length_(length), info_(facts.Info()), facts_(facts), pairs_(facts.IsLead(kUnicodeGroup)) {}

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

    // True when the byte at offset (offset < length) is a character of its own.
    bool IsSingle(size_t offset) const { return !facts_.IsLead(bytes_[offset]); }

    // NLS_isalpha of the character at offset (offset < length), read from
    // a copy so that a character cut by the end is not read past it.
    bool IsLetter(size_t offset) const {
        if (IsSingle(offset)) return facts_.IsLetter(bytes_[offset]);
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
        if (!facts_.IsLead(bytes_[offset])) return 1;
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
    ByteFacts& facts_;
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
        memset(slotOf_, kNoSlot, sizeof slotOf_);
        if (options_.wildcards) {
            for (size_t j = 0; j < pattern_.Length(); j += pattern_.CharacterBytes(j)) {
                if (IsWildcard(j, '*')) {
                    star_ = j;
                    break;
                }
            }
        }
        // A match begins with a character equal to the pattern's first,
        // unless that is a wildcard.
        skip_ = star_ != 0 && !IsWildcard(0, '?');
        // A pattern of one-byte characters without a '*' is tried byte by
        // byte where the text holds one-byte characters too.
        bool single = star_ == kNone && pattern_.Length() <= sizeof wild_;
        for (size_t j = 0; single && j < pattern_.Length(); ++j) {
            single = pattern_.IsSingle(j);
            if (single) wild_[j] = IsWildcard(j, '?');
        }
        quick_ = single;
    }

    // Offset of the first match and its length in *matched, or -1.
    LONG Run(WORD* matched) {
        size_t patternLength = pattern_.Length(), length = buffer_.Length();
        if (star_ != kNone && patternLength - 1 > length) return -1;
        bool afterLetter = false;
        for (size_t i = 0; i < length; i += buffer_.CharacterBytes(i)) {
            if (skip_) {
                // Bytes passed over are characters of their own.
                size_t from = i;
                i = NextStart(i);
                if (i >= length) return -1;
                if (options_.words && i > from) afterLetter = buffer_.IsLetter(i - 1);
            }
            size_t bytes;
            Quick quick = quick_ ? QuickMatch(i, afterLetter) : kUnsure;
            if (quick == kMatched) {
                bytes = pattern_.Length();
            } else if (quick == kNoMatch) {
                bytes = kNone;
            } else if (star_ == kNone) {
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
                if (patternBytes == 1 && bufferBytes == 1 && pattern_.IsSingle(j) && buffer_.IsSingle(k)) {
                    if (!SingleEqual(*pattern_.At(j), *buffer_.At(k))) return kNone;
                } else if (IntlTextCompare(pattern_.At(j), static_cast<WORD>(patternBytes), buffer_.At(k),
                                           static_cast<WORD>(bufferBytes), options_.flags) != 0) {
                    return kNone;
                }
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

    enum Quick { kMatched, kNoMatch, kUnsure };

    // The match at i of a pattern of one-byte characters, where the text
    // from i holds as many one-byte characters: compared as MatchWhole
    // compares them. Unsure where it holds a longer character.
    Quick QuickMatch(size_t i, bool afterLetter) const {
        const size_t patternLength = pattern_.Length();
        if (patternLength > buffer_.Length() - i) return kUnsure;
        const BYTE* text = buffer_.At(i);
        const BYTE* pattern = pattern_.At(0);
        for (size_t j = 0; j < patternLength; ++j) {
            if (!buffer_.IsSingle(i + j)) return kUnsure;
            if (!wild_[j] && !SingleEqual(pattern[j], text[j])) return kNoMatch;
        }
        if (options_.words && afterLetter && !wild_[0]) return kNoMatch;
        return EndsWord(i + patternLength) ? kMatched : kNoMatch;
    }

    // The first offset from i on where a match may begin: a lead byte, or a
    // byte that collates as the pattern's first character. Each byte's
    // answer is asked of the collation once a search.
    size_t NextStart(size_t i) {
        const BYTE* bytes = buffer_.At(0);
        const size_t length = buffer_.Length();
        while (i < length) {
            while (i < length && start_[bytes[i]] == kPassOver) ++i;
            if (i >= length) break;
            BYTE& known = start_[bytes[i]];
            if (known == kUnasked) {
                BYTE byte = bytes[i];
                const bool passOver = buffer_.IsSingle(i) &&
                                      IntlTextCompare(pattern_.At(0), static_cast<WORD>(pattern_.CharacterBytes(0)),
                                                      &byte, 1, options_.flags) != 0;
                known = passOver ? kPassOver : kMayStart;
            }
            if (known == kMayStart) return i;
        }
        return length;
    }

    // IntlTextCompare of two one-byte characters, asked once a pair for the
    // first few distinct pattern bytes.
    bool SingleEqual(BYTE pattern, BYTE byte) const {
        BYTE slot = slotOf_[pattern];
        if (slot == kNoSlot && slots_ < kSlots) {
            slot = slotOf_[pattern] = slots_++;
            memset(equal_[slot], kUnasked, sizeof equal_[slot]);
        }
        if (slot == kNoSlot) return IntlTextCompare(&pattern, 1, &byte, 1, options_.flags) == 0;
        BYTE& known = equal_[slot][byte];
        if (known == kUnasked) known = IntlTextCompare(&pattern, 1, &byte, 1, options_.flags) == 0 ? kEqual : kUnequal;
        return known == kEqual;
    }

    enum : BYTE { kUnasked = 0, kPassOver, kMayStart, kEqual, kUnequal };
    static constexpr BYTE kNoSlot = 0xFF;
    static constexpr BYTE kSlots = 16;

    const Text& buffer_;
    const Text& pattern_;
    Options options_;
    size_t star_ = kNone;  // offset of the first '*' wildcard
    bool skip_ = false;    // starts pass over bytes that cannot begin a match

    bool quick_ = false;   // QuickMatch applies
    bool wild_[64] = {};   // for QuickMatch: the pattern byte is a '?' wildcard
    BYTE start_[256] = {};
    // Answers kept while the search runs.
    mutable BYTE slotOf_[256];
    mutable BYTE slots_ = 0;
    mutable BYTE equal_[kSlots][256];

    bool fitKnown_ = false;
    size_t fitFrom_ = 0;
    size_t fitAt_ = kNone;
    size_t fitEnd_ = kNone;
};

}  // namespace

size_t SearchCharacterBytes(const BYTE* text, size_t length, size_t offset, NLS_PINFO info) {
    ByteFacts facts(info);
    return Text(text, length, facts).CharacterBytes(offset);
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
    ByteFacts facts(info);
    Text text(buffer, length, facts), what(pattern, patternLength, facts);
    return Search(text, what, options).Run(matchLength);
}
