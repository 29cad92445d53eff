/*
 * Turns a definition text into a chain of steps, prints such a chain back as text, and tests a
 * text against a step's match clause. Both public parsers go through Parse, which cuts an
 * upper-cased copy at semicolons and hands the pieces in order to ParseStep; that reads relation,
 * target, match clause and last the occurrences. Order matters, because a Column or Row step is
 * checked against the step before it. A chain owns its match texts and is released from its head
 * by FreeDefinitionSteps. The printer's words must stay readable by the keyword tables, so a
 * change to one side needs the other.
 */
#include "engine/definition.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/lmbcs_characters.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/chunk.h"
#include "engine/target_types.h"
#include "generation/text_search.h"
#include "platform/nls.h"

namespace {

// Stands both for an empty chain and for a step whose relation is Everything.
const char kEverything[] = "Everything";

// A word in upper case and the WORD that is stored in the step when the text begins with it.
struct KeywordValue {
    const char* word;
    WORD value;
};

// Tried in this order; the first prefix of the step wins.
const KeywordValue kRelationWords[] = {
    {"EVERYTHING", RELATION_EVERYTHING}, {"CONTAINS", RELATION_CONTAINS}, {"INSIDE", RELATION_INSIDE},
    {"OUTSIDE", RELATION_OUTSIDE},       {"BEFORE", RELATION_BEFORE},     {"AFTER", RELATION_AFTER},
    {"START", RELATION_START},           {"END", RELATION_END},
};

// Tried in this order, so that a longer word comes before a word it begins
// with ("PARAGRAPHLIST" before "PARAGRAPH"). "HR" is what the printer
// writes for a horizontal rule.
const KeywordValue kTargetWords[] = {
    {"EVERYTHING", TARGETTYPE_EVERYTHING},
    {"TABLE", TARGETTYPE_TABLE},
    {"HOTSPOT", TARGETTYPE_HOTSPOT},
    {"COLUMN", TARGETTYPE_COLUMN},
    {"ROW", TARGETTYPE_ROW},
    {"BUTTON", TARGETTYPE_BUTTON},
    {"SECTION", TARGETTYPE_SECTION},
    {"DOCLINK", TARGETTYPE_DOCLINK},
    {"FILE", TARGETTYPE_FILE},
    {"RECORD", TARGETTYPE_RECORD},
    {"RAWTEXT", TARGETTYPE_RAWTEXT},
    {"OLEOBJECT", TARGETTYPE_OLEOBJECT},
    {"ANCHOR", TARGETTYPE_ANCHOR},
    {"GRAPHICHOTSPOT", TARGETTYPE_GRAPHICHOTSPOT},
    {"GRAPHIC", TARGETTYPE_GRAPHIC},
    {"HYPERLINK", TARGETTYPE_HYPERLINK},
    {"POPUP", TARGETTYPE_POPUP},
    {"ACTIONHOTSPOT", TARGETTYPE_ACTIONHOTSPOT},
    {"FIELD", TARGETTYPE_FIELD},
    {"STYLIZEDTEXT", TARGETTYPE_STYLIZEDTEXT},
    {"EVENT", TARGETTYPE_EVENT},
    {"PARAGRAPHLIST", TARGETTYPE_PARAGRAPHLIST},
    {"PARAGRAPH", TARGETTYPE_PARAGRAPH},
    {"XML", TARGETTYPE_XML},
    {"HTML", TARGETTYPE_HTML},
    {"XHTML", TARGETTYPE_XHTML},
    {"SUBFORM", TARGETTYPE_SUBFORM},
    {"COMPUTEDTEXT", TARGETTYPE_COMPUTEDTEXT},
    {"HORIZONTALRULE", TARGETTYPE_HR},
    {"HR", TARGETTYPE_HR},
    {"PASSTHRUHTML", TARGETTYPE_PASSTHRUHTML},
    {"LAYER", TARGETTYPE_LAYER},
    {"LAYOUT", TARGETTYPE_LAYOUTREGION},
    {"URLLINK", TARGETTYPE_URLLINK},
    {"IMAGEHOTSPOT", TARGETTYPE_GRAPHICHOTSPOT},
    {"IMAGEMAP", TARGETTYPE_IMAGEMAP},
    {"IGNORE", TARGETTYPE_IGNORED},
    {"DELIMITEDHTML", TARGETTYPE_DELIMITEDHTML},
    {"TEXT", TARGETTYPE_TEXT},
    {"NONBLANKTEXT", TARGETTYPE_NONBLANKTEXT},
};

// Words are compared as prefixes, so "SUBSTR" also reads the "Substring " that MatchWord prints.
const KeywordValue kMatchWords[] = {
    {"STARTS", MATCH_STARTS}, {"ENDS", MATCH_ENDS}, {"SUBSTR", MATCH_SUBSTRING},
    {"ID", MATCH_ID},         {"NAME", MATCH_NAME},
};

// Selects the match clause parser in ParseStep; the rest of a step is read alike in both syntaxes.
enum class Syntax { kPlain, kHTML };

// Only the space counts as a blank; a tab is ordinary text and does not separate words.
bool IsBlank(char c) { return c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsQuote(char c) { return c == '\'' || c == '"' || c == '|'; }

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

// Null means that no blank is left before the end of the text, so callers test it before they go
// on to a next word.
const char* FindBlank(const char* p) {
    while (*p && !IsBlank(*p)) ++p;
    return *p ? p : nullptr;
}

// A prefix test that ignores case: "TABLES" begins with "TABLE" and is taken for it.
bool BeginsWith(const char* text, const char* word) { return strncasecmp(text, word, std::strlen(word)) == 0; }

// The first hit wins, which makes the order of a table part of the grammar.
const KeywordValue* FindKeyword(const char* text, const KeywordValue* words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (BeginsWith(text, words[i].word)) return &words[i];
    return nullptr;
}

// The leading decimal number of [p, end), blanks before it allowed; 0 when
// there is none. False when it does not fit 16 bits.
bool ReadNumber(const char* p, const char* end, WORD* value) {
    while (p < end && IsBlank(*p)) ++p;
    DWORD number = 0;
    for (; p < end && IsDigit(*p); ++p) {
        number = number * 10 + static_cast<DWORD>(*p - '0');
        // Testing after each digit keeps number at 655,359 or less before it is refused, so the
        // DWORD cannot wrap.
        if (number > 0xFFFF) return false;
    }
    *value = static_cast<WORD>(number);
    return true;
}

// Fills the occurrence arrays from the rest of a step. "2-4,7" gives a count of 2, occurrences 2
// and 7, and range ends 4 and 0.
STATUS ParseOccurrences(const char* list, chunkdef_info* step) {
    // Without a list the step means its first occurrence, not all of them.
    if (!*list) {
        step->occurrence_count = 1;
        step->occurrences[0] = 1;
        return NOERROR;
    }
    // One star anywhere in the list means all occurrences, stored as a count of 0; numbers beside
    // it are dropped.
    if (std::strchr(list, '*')) {
        step->occurrence_count = 0;
        return NOERROR;
    }
    WORD count = 0;
    const char* item = list;
    for (;;) {
        const char* end = std::strchr(item, ',');
        if (!end) end = item + std::strlen(item);
        // Tested before the arrays are written: the 100th entry still fits and the 101st is
        // refused.
        if (count == DEFINITION_OCCURRENCES_MAX) return STATUS_BAD_ARGUMENT;
        WORD value = 0;
        WORD rangeEnd = 0;
        if (!ReadNumber(item, end, &value)) return STATUS_BAD_ARGUMENT;
        // An entry shorter than two characters has no room for a range. The test also keeps the
        // length given to memchr from going negative for an empty entry, as in "1,,2", which is
        // stored as 0.
        if (end - item > 1) {
            const char* dash = static_cast<const char*>(std::memchr(item + 1, '-', end - item - 1));
            // A dash with nothing after it, as in "3-", leaves the range end at 0, which means no
            // range.
            if (dash && dash + 1 < end && !ReadNumber(dash + 1, end, &rangeEnd)) return STATUS_BAD_ARGUMENT;
        }
        step->occurrences[count] = value;
        step->range_ends[count] = rangeEnd;
        ++count;
        if (!*end) break;
        item = end + 1;
    }
    step->occurrence_count = count;
    return NOERROR;
}

// A new owned copy of length bytes of text.
char* CopyText(const char* text, size_t length) {
    // malloc rather than new, because FreeDefinitionSteps releases the match text with free.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The match clause of the plain syntax at p (blanks skipped). The match
// text is copied from the caller's text, which lies at the same offset
// from original as the copy from upper. Sets *list to the occurrence list.
STATUS ParsePlainMatch(const char* p, const char* upper, const char* original, chunkdef_info* step,
                       const char** list) {
    const char* quote = nullptr;
    // A digit or star here already begins the occurrence list, so the step has no match clause and
    // match_kind stays MATCH_NONE from the zeroed step.
    if (IsDigit(*p) || *p == '*') {
        *list = p;
        return NOERROR;
    }
    // A quote without a word before it asks for an exact match; MatchWord prints nothing for that
    // kind, so the two agree.
    if (IsQuote(*p)) {
        step->match_kind = MATCH_EXACT;
        quote = p;
    } else {
        // An unknown word before a quote also counts as exact. The loop below then passes over the
        // rest of the word up to a quote, a digit, a star or the end.
        const KeywordValue* word = FindKeyword(p, kMatchWords, sizeof kMatchWords / sizeof kMatchWords[0]);
        step->match_kind = word ? word->value : static_cast<WORD>(MATCH_EXACT);
        while (*p && *p != '*' && !IsDigit(*p) && !IsQuote(*p)) ++p;
        // A match word counts only with a quoted text after it: in "Text Starts 2" the word is
        // dropped and "2" is the list.
        if (!IsQuote(*p)) {
            step->match_kind = MATCH_NONE;
            *list = p;
            return NOERROR;
        }
        quote = p;
    }
    const char* text = quote + 1;
    // Only the same character closes the text, so the other two kinds of quote may appear inside
    // it. Without a closing quote the text runs to the end of the step and the list is empty,
    // which gives occurrence 1.
    const char* close = std::strchr(text, *quote);
    const char* end = close ? close : text + std::strlen(text);
    // Offsets are equal in both buffers, so the text is found at its typed case: for Text Starts
    // "Abc" 2 the copy holds "ABC" but the step gets "Abc".
    step->match_text = CopyText(original + (text - upper), static_cast<size_t>(end - text));
    if (!step->match_text) return STATUS_OUT_OF_MEMORY;
    step->quoted = 1;
    *list = SkipBlanks(close ? close + 1 : end);
    return NOERROR;
}

// The match text of the HTML syntax: text drops its first character and
// trailing blanks, then one closing ' (or } with braces).
STATUS TakeHTMLMatchText(const char* text, chunkdef_info* step) {
    // Remembered first, since the opening character is skipped on the next line and decides which
    // closing character may be removed.
    bool braces = *text == '{';
    const char* begin = *text ? text + 1 : text;
    const char* end = begin + std::strlen(begin);
    while (end > begin && IsBlank(end[-1])) --end;
    // At most one closing character goes, so a second one before it stays part of the text.
    if (end > begin && end[-1] == (braces ? '}' : '\'')) --end;
    if (braces) step->quoted = 1;
    // Nothing between the delimiters leaves match_text null, as in a step without a match text.
    if (end == begin) return NOERROR;
    step->match_text = CopyText(begin, static_cast<size_t>(end - begin));
    return step->match_text ? static_cast<STATUS>(NOERROR) : static_cast<STATUS>(STATUS_OUT_OF_MEMORY);
}

// The match clause of the HTML syntax at p (blanks skipped); only a Text
// step has one. The list it points to may be a token cut off in upper.
STATUS ParseHTMLMatch(char* p, chunkdef_info* step, const char** list) {
    // For other targets, all that follows the target word is the occurrence list.
    if (step->target_type != TARGETTYPE_TEXT) {
        *list = p;
        return NOERROR;
    }
    // With the text first there is no list after it: the rest of the step is the text, and the
    // step covers all occurrences.
    if (*p == '\'' || *p == '{') {
        *list = "*";
        return TakeHTMLMatchText(p, step);
    }
    *list = p;
    // p points into the writable copy made by Parse, so dropping const is allowed. The cut is
    // needed because ParseOccurrences reads to the NUL: in "2 'a*b'" it would otherwise see the
    // star and take all occurrences.
    char* blank = const_cast<char*>(FindBlank(p));
    if (!blank) return NOERROR;
    *blank = '\0';
    const char* text = SkipBlanks(blank + 1);
    if (!*text) return NOERROR;
    return TakeHTMLMatchText(text, step);
}

// One step: upper is its upper-cased text, cut off at its end, and
// original the caller's whole text, upper's offsets counting from base.
STATUS ParseStep(char* upper, const char* base, const char* original, const chunkdef_info* previous, Syntax syntax,
                 chunkdef_info* step) {
    const char* s = SkipBlanks(upper);
    // A step needs a blank after its first word unless it is Everything: "Table" alone is refused,
    // and so is a step made only of blanks.
    if (!FindBlank(s) && !BeginsWith(s, "EVERYTHING")) return STATUS_BAD_ARGUMENT;

    // The relation word is optional; without one the step means Contains and its first word is the
    // target.
    const char* target = s;
    step->relation = RELATION_CONTAINS;
    const KeywordValue* relation = FindKeyword(s, kRelationWords, sizeof kRelationWords / sizeof kRelationWords[0]);
    if (relation) {
        step->relation = relation->value;
        // Whatever follows the word is ignored, since this relation takes no target, match clause
        // or list.
        if (relation->value == RELATION_EVERYTHING) {
            step->target_type = TARGETTYPE_EVERYTHING;
            step->occurrence_count = 0;
            return NOERROR;
        }
        // FindBlank cannot give null here: the check at the top let only a step beginning with
        // Everything pass without a blank, and that one has returned.
        target = SkipBlanks(FindBlank(s));
        // "Starts With" and "Ends With" are two words. Past "WITH" one more character is skipped,
        // then any blanks, so that target stands on the target word.
        if ((relation->value == RELATION_START || relation->value == RELATION_END) && BeginsWith(target, "WITH")) {
            target += 4;
            if (*target) ++target;
            target = SkipBlanks(target);
        }
    }

    const KeywordValue* type = FindKeyword(target, kTargetWords, sizeof kTargetWords / sizeof kTargetWords[0]);
    if (!type) return STATUS_BAD_ARGUMENT;
    step->target_type = type->value;
    // Columns and rows are counted inside a plain table, row or column step.
    if (type->value == TARGETTYPE_COLUMN || type->value == TARGETTYPE_ROW) {
        // A Column may follow a Table or a Row, and a Row a Table or a Column; a Column directly
        // inside a Column is refused, as is a Row inside a Row.
        WORD other = type->value == TARGETTYPE_COLUMN ? TARGETTYPE_ROW : TARGETTYPE_COLUMN;
        if (!previous || previous->relation != RELATION_CONTAINS ||
            (previous->target_type != TARGETTYPE_TABLE && previous->target_type != other))
            return STATUS_BAD_ARGUMENT;
    }

    // Stays empty when nothing follows the target word, which ParseOccurrences reads as occurrence
    // 1.
    const char* list = "";
    const char* blank = FindBlank(target);
    if (blank) {
        // Going through the offset from upper gives a writable pointer, which ParseHTMLMatch needs
        // to cut the list.
        char* p = upper + (SkipBlanks(blank) - upper);
        // base, not upper, is passed for the offsets, as original is the whole text. In Table 1;
        // Text "Ab" the A is at 15 in both buffers, but only 7 past the start of its own step.
        STATUS status = syntax == Syntax::kPlain ? ParsePlainMatch(p, base, original, step, &list)
                                                 : ParseHTMLMatch(p, step, &list);
        if (status != NOERROR) return status;
    }
    return ParseOccurrences(list, step);
}

// A missing range end is 0 and passes the last test, so "3" is simple, and so is "3-3"; "2-4" and
// "*" are not.
bool StepIsSimple(const chunkdef_info* step) {
    return step->relation == RELATION_CONTAINS && step->occurrence_count == 1 &&
           step->range_ends[0] <= step->occurrences[0];
}

STATUS Parse(const chunkdef_info* preceding, const char* definition, chunkdef_info** steps, DWORD* simple,
             Syntax syntax) {
    // The outputs are set before any check, so *steps is null on each failing return and an empty
    // text gives null with simple 1.
    if (steps) *steps = nullptr;
    if (simple) *simple = 1;
    size_t length = definition ? std::strlen(definition) : 0;
    // The length limit also guards the array below: 4,095 bytes and the NUL fill it exactly.
    if (!steps || !definition || length > static_cast<size_t>(DEFINITION_TEXT_MAX)) {
        if (simple) *simple = 0;
        return STATUS_BAD_ARGUMENT;
    }
    // A copy of our own: the caller's text may sit in a session scratch
    // buffer, and the match texts are taken from it in the case typed.
    char upper[DEFINITION_TEXT_MAX + 1];
    std::memcpy(upper, definition, length + 1);
    strupr(upper);

    chunkdef_info* head = nullptr;
    chunkdef_info* last = nullptr;
    DWORD allSimple = 1;
    STATUS status = NOERROR;
    char* cursor = upper;
    while (*cursor) {
        char* end = std::strchr(cursor, ';');
        if (end) *end = '\0';
        // An empty piece, as between ";;" or after a last semicolon, is skipped. A piece of blanks
        // is not empty and fails in ParseStep.
        if (*cursor) {
            // The parentheses zero the whole step, and the parsers rely on that for match_text,
            // match_kind, quoted and the range ends they do not set.
            chunkdef_info* step = new (std::nothrow) chunkdef_info();
            if (!step) {
                status = STATUS_OUT_OF_MEMORY;
                break;
            }
            // The step is linked before it is parsed, so that a failure in ParseStep frees it and
            // its match text with the rest of the chain.
            if (last) {
                last->next = step;
                step->previous = last;
            } else {
                head = step;
            }
            // Only the first step looks at preceding. It is read but not linked in, so the new
            // head's previous stays null and the two chains can be freed apart.
            status = ParseStep(cursor, upper, definition, last ? last : preceding, syntax, step);
            last = step;
            if (status != NOERROR) break;
            if (!StepIsSimple(step)) allSimple = 0;
        }
        if (!end) break;
        cursor = end + 1;
    }
    if (status != NOERROR) {
        // Frees the steps finished so far along with the failing one; head is null if the first
        // allocation failed.
        FreeDefinitionSteps(head);
        if (simple) *simple = 0;
        return status;
    }
    *steps = head;
    if (simple) *simple = allSimple;
    return NOERROR;
}

// Appends to a bounded text, remembering whether anything was cut off.
class DefinitionWriter {
public:
    DefinitionWriter(char* text, size_t size) : text_(text), size_(size) {
        if (size_) text_[0] = '\0';
    }

    void Append(const char* part) {
        size_t length = std::strlen(part);
        // With no buffer nothing may be written, not even a NUL; only the loss is recorded.
        if (!size_) {
            cut_ = cut_ || length;
            return;
        }
        // What fits is still written, so a cut text is the longest beginning that leaves a byte
        // for the NUL.
        if (length > Room()) {
            length = Room();
            cut_ = true;
        }
        std::memcpy(text_ + used_, part, length);
        used_ += length;
        text_[used_] = '\0';
    }

    void Append(char c) {
        char part[2] = {c, '\0'};
        Append(part);
    }

    void AppendNumber(unsigned number) {
        // Room for the ten digits of a 32-bit number and the NUL, filled from the back because the
        // lowest digit comes first.
        char digits[12];
        size_t i = sizeof digits;
        digits[--i] = '\0';
        // The loop runs at least once, so 0 is printed as "0".
        do {
            digits[--i] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number);
        Append(digits + i);
    }

    bool Fits() const { return size_ && !cut_; }

private:
    // One byte is kept for the NUL: an empty buffer of 8 takes 7 characters. Size 0 is handled
    // first, as the subtraction would wrap.
    size_t Room() const { return size_ ? size_ - 1 - used_ : 0; }

    char* text_;
    size_t size_;
    size_t used_ = 0;
    bool cut_ = false;
};

// The words end in a blank because the parser finds the end of a word by it.
const char* RelationWord(const chunkdef_info* step) {
    switch (step->relation) {
        case RELATION_EVERYTHING: return kEverything;
        // Written out only before Everything, which alone would read back
        // as the relation.
        case RELATION_CONTAINS: return step->target_type == TARGETTYPE_EVERYTHING ? "Contains " : "";
        case RELATION_INSIDE: return "Inside ";
        case RELATION_OUTSIDE: return "Outside ";
        case RELATION_BEFORE: return "Before ";
        case RELATION_AFTER: return "After ";
        // ParseStep reads this through the prefix "START" and then skips "WITH".
        case RELATION_START: return "Starts With ";
        case RELATION_END: return "Ends With ";
        default: return "Error ";
    }
}

const char* MatchWord(WORD kind) {
    switch (kind) {
        case MATCH_STARTS: return "Starts ";
        case MATCH_ENDS: return "Ends ";
        case MATCH_SUBSTRING: return "Substring ";
        case MATCH_ID: return "ID ";
        case MATCH_NAME: return "Name ";
        default: return "";
    }
}

// The quote that the match text does not hold, so that it reads back whole.
char MatchQuote(const char* text) {
    if (!std::strchr(text, '"')) return '"';
    if (!std::strchr(text, '\'')) return '\'';
    if (!std::strchr(text, '|')) return '|';
    return '"';
}

}  // namespace

STATUS ParseDefinition(LSXLsiSession* /*session*/, const chunkdef_info* preceding, const char* definition,
                       chunkdef_info** steps, DWORD* simple) {
    return Parse(preceding, definition, steps, simple, Syntax::kPlain);
}

STATUS ParseHTMLDefinition(LSXLsiSession* /*session*/, const chunkdef_info* preceding, const char* definition,
                           chunkdef_info** steps, DWORD* simple) {
    return Parse(preceding, definition, steps, simple, Syntax::kHTML);
}

namespace {

// Whether pattern, which occurs in text but not at its end, is also its
// tail: the last patternLength bytes, starting on a character boundary
// (and after a non-letter with word boundaries). Patterns with active
// wildcards keep the first occurrence's answer.
bool EndMatch(const char* text, WORD textLength, const char* pattern, WORD patternLength, DWORD textWildcards,
              DWORD caseSensitive, DWORD accentSensitive, DWORD wordBoundaries, DWORD regularExpression,
              WORD* matched, NLS_PINFO info) {
    // A pattern as long as the text could only match at 0, which the caller's search has already
    // tried, and a longer one cannot be a tail.
    if (patternLength >= textLength) return false;
    if (textWildcards && (std::memchr(pattern, '?', patternLength) || std::memchr(pattern, '*', patternLength)))
        return false;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text);
    const DWORD start = textLength - patternLength;
    DWORD at = 0, previous = 0;
    // Character lengths are known only from the front, so the text is walked from its beginning.
    // For "ing" in "singing" start is 4, and the walk ends with at 4 and previous 3, the "g"
    // before the tail.
    while (at < start) {
        previous = at;
        at += LmbcsCharacterBytes(bytes + at, textLength - at);
    }
    // The walk passed over start, so the tail would begin in the middle of a multibyte character.
    if (at != start) return false;
    if (wordBoundaries && start > 0) {
        // Holds the character before the tail, zero-padded. NOERROR from NLS_isalpha marks a
        // letter, so with word boundaries "ing" does not end "singing".
        BYTE character[4] = {0, 0, 0, 0};
        std::memcpy(character, bytes + previous, start - previous < 4 ? start - previous : 4);
        if (NLS_isalpha(character, info) == NOERROR) return false;
    }
    WORD tail = 0;
    // Searching the tail alone with the same options lets case and accents count as they did
    // before; the hit must start at 0 and cover the whole tail.
    LONG found = SearchBuffer(bytes + start, patternLength, reinterpret_cast<const BYTE*>(pattern), patternLength,
                              textWildcards, caseSensitive, accentSensitive, wordBoundaries, regularExpression, &tail,
                              info);
    if (found != 0 || tail != patternLength) return false;
    *matched = tail;
    return true;
}

}  // namespace

DWORD MatchStringInBuffer(const char* text, WORD textLength, const char* pattern, WORD patternLength,
                          WORD matchKind, DWORD textWildcards, DWORD caseSensitive, DWORD accentSensitive,
                          DWORD wordBoundaries, DWORD regularExpression, WORD* matchedLength, NLS_PINFO info) {
    // A step without a match clause accepts any text. No search is made, and matchedLength is not
    // written.
    if (matchKind == MATCH_NONE) return 1;
    LONG position = 0;
    WORD matched = 0;
    // An empty pattern is not searched and stands at position 0 with length 0: it starts and is
    // contained in any text, but equals only an empty one.
    if (patternLength) {
        position = SearchBuffer(reinterpret_cast<const BYTE*>(text), textLength,
                                reinterpret_cast<const BYTE*>(pattern), patternLength, textWildcards, caseSensitive,
                                accentSensitive, wordBoundaries, regularExpression, &matched, info);
    }
    // For "ing" in "singing" the search gives position 1, and 1 + 3 is not 7, so the tail is
    // tried; success moves position to 7 - 3 = 4. The sign is tested before the cast, as a
    // negative position would become a huge DWORD.
    if (matchKind == MATCH_ENDS && position >= 0 && static_cast<DWORD>(position) + matched != textLength) {
        // The first place the pattern occurs need not be the last: "ing"
        // ends "singing". A pattern without wildcards can only end the text
        // as its own last bytes.
        if (!EndMatch(text, textLength, pattern, patternLength, textWildcards, caseSensitive, accentSensitive,
                      wordBoundaries, regularExpression, &matched, info))
            position = -1;
        else
            position = textLength - matched;
    }
    if (matchedLength) *matchedLength = matched;
    switch (matchKind) {
        // Starting at 0 is not enough: the match must also reach the end of the text.
        case MATCH_EXACT: return position == 0 && matched >= textLength;
        case MATCH_STARTS: return position == 0;
        case MATCH_ENDS: return position >= 0 && static_cast<DWORD>(position) + matched == textLength;
        case MATCH_SUBSTRING: return position >= 0;
        // Kinds without a text test here, such as MATCH_ID, MATCH_NAME and MATCH_EVENT, pass
        // whatever the search found.
        default: return 1;
    }
}

chunkdef_info* GetChunkDefFromChunk(const TarvoRTChunk* chunk) {
    if (!chunk || !chunk->internal) return nullptr;
    // This is the chunk's own chain and not a copy, so a caller that frees it leaves the chunk
    // with a dangling pointer.
    return chunk->internal->steps;
}

void FreeDefinitionSteps(chunkdef_info* steps) {
    while (steps) {
        // Read before the step is deleted. Only next is followed, so steps before the one passed
        // in are not freed.
        chunkdef_info* next = steps->next;
        std::free(steps->match_text);
        delete steps;
        steps = next;
    }
}

const chunkdef_info* LastDefinitionStep(const chunkdef_info* steps) {
    while (steps && steps->next) steps = steps->next;
    return steps;
}

// Prints the steps from the outermost in, in the order in which ParseStep reads their parts:
// relation, target, match clause, occurrences.
STATUS TarvoRTChunk::CalculateDefinition(const chunkdef_info* steps, char* text, size_t size) {
    if (!text) return STATUS_BAD_ARGUMENT;
    DefinitionWriter out(text, size);
    // No steps mean the whole item, so the text says Everything rather than being empty.
    if (!steps) out.Append(kEverything);
    for (const chunkdef_info* step = steps; step; step = step->next) {
        out.Append(RelationWord(step));
        // Skipped only when relation and target are both Everything, because the relation word has
        // then said it all.
        if (step->target_type != TARGETTYPE_EVERYTHING || step->relation != RELATION_EVERYTHING) {
            const char* name = LookupTargetTypeName(step->target_type, nullptr);
            out.Append(name ? name : "Unknown");
            out.Append(' ');
        }
        // A match kind without a text prints nothing, since the parser accepts a match word only
        // before a quote.
        if (step->match_kind != MATCH_NONE && step->match_text) {
            char quote = MatchQuote(step->match_text);
            out.Append(MatchWord(step->match_kind));
            out.Append(quote);
            out.Append(step->match_text);
            out.Append(quote);
            out.Append(' ');
        }
        if (step->relation != RELATION_EVERYTHING) {
            if (step->occurrence_count == 0) out.Append('*');
            WORD count = step->occurrence_count;
            // Keeps the loop inside the two arrays whatever count the step carries.
            if (count > DEFINITION_OCCURRENCES_MAX) count = DEFINITION_OCCURRENCES_MAX;
            for (WORD i = 0; i < count; ++i) {
                if (i) out.Append(',');
                out.AppendNumber(step->occurrences[i]);
                // Occurrences 2 and 7 with range ends 4 and 0 print as "2-4,7". A range end that
                // is not above its start is left out, so "3-3" comes back as "3".
                if (step->range_ends[i] > step->occurrences[i]) {
                    out.Append('-');
                    out.AppendNumber(step->range_ends[i]);
                }
            }
        }
        // The semicolon separates the steps, and ParseStep skips the blank after it.
        if (step->next) out.Append("; ");
    }
    // A text that did not fit fails here, though its beginning stays in the buffer with a NUL.
    return out.Fits() ? static_cast<STATUS>(NOERROR) : static_cast<STATUS>(STATUS_BAD_ARGUMENT);
}
