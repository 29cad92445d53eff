// The regular-expression siblings of link matching and their replacement
// builder.
#include "engine/regex_link.h"

#include <cstring>

#include "engine/chunk.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends length bytes of text to out while there is room for the NUL.
void Put(char* out, WORD outSize, WORD& used, const char* text, size_t length) {
    // Keeps used below outSize, so the subtraction below cannot wrap.
    if (used >= outSize) return;
    // One byte is held back for the NUL. With outSize 8 and used 5 the room is 2, so a four-byte
    // text is cut to two and used becomes 7.
    const size_t room = static_cast<size_t>(outSize - 1 - used);
    const size_t take = length < room ? length : room;
    if (take) std::memcpy(out + used, text, take);
    used = static_cast<WORD>(used + take);
}

// The group's text when its offsets lie within the subject.
bool GroupText(const char* subject, WORD subjectLength, const regex_span& span, const char** text, size_t* length) {
    // A group that took no part in the match, with a start of -1, fails here and adds nothing.
    if (span.start < 0 || span.end < span.start || span.end > static_cast<LONG>(subjectLength)) return false;
    *text = subject + span.start;
    *length = static_cast<size_t>(span.end - span.start);
    return true;
}

}  // namespace

extern "C" WORD GenerateBufferFromRegexPattern(char* out, WORD outSize, const char* subject, WORD subjectLength,
                                               const regex_span* matches, WORD count, const char* pattern) {
    // With no room even for the NUL, nothing is written.
    if (!out || !outSize) return 0;
    WORD used = 0;
    out[0] = '\0';
    if (!subject) subjectLength = 0;
    const char* text = nullptr;
    size_t length = 0;
    if (!pattern || !*pattern) {
        // Without a pattern the result is the whole match, group 0.
        if (matches && count && subject && GroupText(subject, subjectLength, matches[0], &text, &length))
            Put(out, outSize, used, text, length);
        out[used] = '\0';
        return used;
    }
    const size_t patternLength = std::strlen(pattern);
    for (size_t i = 0; i < patternLength; ++i) {
        const char c = pattern[i];
        // A dollar sign right after a backslash, or without a digit behind it, is copied like any
        // other character.
        if (c == '$' && i + 1 < patternLength && (i == 0 || pattern[i - 1] != '\\') && IsDigit(pattern[i + 1])) {
            // Two digits when they name a group, else one.
            unsigned group = static_cast<unsigned>(pattern[i + 1] - '0');
            size_t digits = 1;
            if (i + 2 < patternLength && IsDigit(pattern[i + 2])) {
                const unsigned two = group * 10 + static_cast<unsigned>(pattern[i + 2] - '0');
                // With a count of 5, "$12" becomes group 1 followed by a literal 2, since 12 names
                // no group.
                if (two <= REGEX_GROUP_MAX && two < count) {
                    group = two;
                    digits = 2;
                }
            }
            // A group beyond the count falls through and its dollar sign is copied as text; one
            // that exists but has no usable span is consumed and writes nothing.
            if (group <= REGEX_GROUP_MAX && group < count && matches) {
                if (subject && GroupText(subject, subjectLength, matches[group], &text, &length))
                    Put(out, outSize, used, text, length);
                // Skips the digits; the loop's own step passes the dollar sign.
                i += digits;
                continue;
            }
        }
        Put(out, outSize, used, &c, 1);
    }
    // Put never lets used exceed outSize - 1, so this stays inside the buffer even when the text
    // was cut.
    out[used] = '\0';
    return used;
}

WORD TarvoRTChunk::RegexLink(char*, char*, char*, WORD) { return 0; }
WORD TarvoRTChunk::RegexHighlight(char* database, char* view, char* pattern) {
    return RegexLink(database, view, pattern, REGEX_HIGHLIGHT);
}
WORD TarvoRTChunk::RegexKeywords(char* database, char* view, char* pattern) {
    return RegexLink(database, view, pattern, REGEX_KEYWORDS);
}
WORD TarvoRTChunk::RegexPopup(char* database, char* view, char* pattern) {
    return RegexLink(database, view, pattern, REGEX_POPUP);
}
WORD TarvoRTChunk::RegexReplace(char* database, char* view, char* pattern) {
    return RegexLink(database, view, pattern, REGEX_REPLACE);
}
