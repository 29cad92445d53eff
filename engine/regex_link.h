// The regular-expression forms of link matching: present for hosts that
// call them, they change nothing. The replacement builder stands ready for
// them.
#ifndef ENGINE_REGEX_LINK_H
#define ENGINE_REGEX_LINK_H

#include "core/export.h"
#include "platform/types.h"

// One group of a match: offsets into the subject, end past the last byte.
struct regex_span {
    LONG start;
    LONG end;
};

// Action codes the sibling methods pass to RegexLink.
enum : WORD {
    REGEX_LINK = 2819,
    REGEX_HIGHLIGHT = 2817,
    REGEX_KEYWORDS = 2818,
    REGEX_POPUP = 2820,
    REGEX_REPLACE = 2821,
};

// Most groups a pattern may name.
constexpr WORD REGEX_GROUP_MAX = 33;

extern "C" {

// The replacement text of one match into out (outSize bytes, NUL included;
// always terminated when outSize is non-zero): an empty pattern copies the
// whole match (group 0); otherwise the pattern, where a '$' not after a
// backslash followed by one or two digits n names group n (n at most 33 and
// below count) and becomes its text. A group whose offsets do not lie within
// the subject (0 <= start <= end <= subjectLength) gives nothing; a '$'
// that names no usable group is copied as it is. Text that does not fit is
// cut. Returns the output length.
DOVRA_EXPORT WORD GenerateBufferFromRegexPattern(char* out, WORD outSize, const char* subject, WORD subjectLength,
                                                 const regex_span* matches, WORD count, const char* pattern);
}

#endif
