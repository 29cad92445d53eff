// Text search: wildcards, collation, word boundaries and multi-byte text,
// as a table of cases; and a search whose suffix never fits, which must
// take time in proportion to the text.
#include "generation/text_search.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// U+1F600 in LMBCS: two 0x14 groups holding the surrogates D83D and DE00
// (a zero low byte is written 0xF6 and the high byte).
const Bytes kPairHigh = {0x14, 0xD8, 0x3D};
const Bytes kPairLow = {0x14, 0xF6, 0xDE};
const Bytes kPair = kPairHigh + kPairLow;
// U+3041 in group 0x14: its last byte is 'A'.
const Bytes kHiragana = {0x14, 0x30, 0x41};
// The euro in two LMBCS forms, which collate as one character.
const Bytes kEuroUnicode = {0x14, 0x20, 0xAC};
const Bytes kEuro1251 = {0x05, 0x88};
// e acute, code page 850.
const Bytes kEAcute = {0x82};

enum : unsigned { W = 1, CASE = 2, ACCENT = 4, WORDS = 8 };

struct Case {
    const char* what;
    Bytes buffer;
    Bytes pattern;
    unsigned options;
    LONG position;
    WORD length;  // checked when position >= 0
};

const Case kCases[] = {
    {"empty pattern", B("abc"), B(""), W, -1, 0},
    {"empty buffer", B(""), B("a"), W, -1, 0},
    {"pattern longer than the buffer", B("ab"), B("abc"), 0, -1, 0},
    {"a '*' may stand for nothing", B("ab"), B("ab*"), W, 0, 2},
    {"plain", B("xxabcx"), B("abc"), 0, 2, 3},
    {"'?' with wildcards", B("abc"), B("a?c"), W, 0, 3},
    {"'?' without wildcards", B("abc"), B("a?c"), 0, -1, 0},
    {"'?' as itself without wildcards", B("xa?c"), B("a?c"), 0, 1, 3},
    {"trailing '*' runs to the end", B("xxabyy"), B("ab*"), W, 2, 4},
    {"a*c spans the stretch", B("abbbc"), B("a*c"), W, 0, 5},
    {"a*c takes the shortest stretch", B("xabcbc"), B("a*c"), W, 1, 3},
    {"'*' alone is the whole buffer", B("abc"), B("*"), W, 0, 3},
    {"leading '*' starts at 0", B("abcbc"), B("*c"), W, 0, 3},
    {"'*' without wildcards is itself", B("ab*c abc"), B("b*c"), 0, 1, 3},
    {"a later '*' is itself", B("axb*c"), B("a*b*c"), W, 0, 5},
    {"a later '*' is not a wildcard", B("axbyc"), B("a*b*c"), W, -1, 0},
    {"suffix '?' stands for one character", B("abxyz"), B("a*x?z"), W, 0, 5},
    {"prefix follows the case switch", B("ABxCD"), B("AB*cd"), W | CASE, 0, 5},
    {"suffix ignores case", B("ABxcd"), B("AB*cd"), W | CASE, 0, 5},
    {"prefix of the other case", B("abxcd"), B("AB*cd"), W | CASE, -1, 0},
    {"suffix fits nowhere", B("abxc"), B("ab*cd"), W, -1, 0},
    {"suffix beyond the text", B("xxxxab"), B("ab*cd"), W, -1, 0},
    {"case-sensitive Cat", B("cat"), B("Cat"), CASE, -1, 0},
    {"case-blind Cat", B("cat"), B("Cat"), 0, 0, 3},
    {"accents ignored", B("caf") + kEAcute, B("cafe"), 0, 0, 4},
    {"accents compared", B("caf") + kEAcute, B("cafe"), ACCENT, -1, 0},
    {"one character in two forms", B("x") + kEuroUnicode, kEuro1251, ACCENT | CASE, 1, 3},
    {"word: not inside concat", B("concat"), B("cat"), WORDS, -1, 0},
    {"word: not the start of cats", B("cats"), B("cat"), WORDS, -1, 0},
    {"word: a whole word", B("the cat sat"), B("cat"), WORDS, 4, 3},
    {"word: a digit is no letter", B("1cat2"), B("cat"), WORDS, 1, 3},
    {"word: c*t", B("cat sat"), B("c*t"), W | WORDS, 0, 3},
    {"word: c*t skips a fit before a letter", B("cats cut"), B("c*t"), W | WORDS, 0, 8},
    {"word: leading '?' makes no start test", B("scat"), B("?at"), W | WORDS, 1, 3},
    {"word: leading literal '?' does", B("s?at ?at"), B("?at"), WORDS, 5, 3},
    {"word: leading '*' makes no start test", B("scat"), B("*at"), W | WORDS, 0, 4},
    {"word: the prefix after a letter", B("xab ab"), B("ab*"), W | WORDS, 4, 2},
    // Multi-byte text: starts step by character.
    {"no start inside a character", kHiragana, B("A"), 0, -1, 0},
    {"a start after a character", kHiragana + B("A"), B("A"), 0, 3, 1},
    {"a suffix does not start inside a character", kHiragana, B("*A"), W, -1, 0},
    // A character beyond the BMP is one character.
    {"'?' takes the whole pair", B("a") + kPair + B("b"), B("a?b"), W, 0, 8},
    {"'?' alone takes the pair", kPair, B("?"), W, 0, 6},
    {"suffix '?' takes the whole pair", B("a") + kPair + B("b"), B("a*?b"), W, 0, 8},
    {"no start at the pair's second half", kPair, kPairLow, 0, -1, 0},
    {"the pair matches itself", B("x") + kPair, kPair, W | CASE | ACCENT, 1, 6},
    {"half a pair does not match the pair", kPair + B("x"), kPairHigh, 0, -1, 0},
    {"half a pair in a suffix", kPair, B("*") + kPairHigh, W, -1, 0},
    {"word: a pair after a match is no letter", B("cat") + kPair, B("cat"), WORDS, 0, 3},
    // A character cut by the end of the buffer is read no further.
    {"a lead byte last", B("ab\x14"), B("b"), 0, 1, 1},
    {"a cut character last", B("ab\x14\x30"), B("b?"), W, 1, 3},
    {"a cut character after a word", B("a\x14\x30"), B("a"), WORDS, 0, 1},
};

TEST(SearchBuffer, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Exact-size copies: a read past either end is an overrun.
        std::vector<BYTE> buffer(c.buffer), pattern(c.pattern);
        WORD matched = 0xBEEF;
        LONG got = SearchBuffer(buffer.data(), static_cast<WORD>(buffer.size()), pattern.data(),
                                static_cast<WORD>(pattern.size()), c.options & W, c.options & CASE,
                                c.options & ACCENT, c.options & WORDS, 0, &matched, nullptr);
        EXPECT_EQ(got, c.position);
        if (c.position >= 0) {
            EXPECT_EQ(matched, c.length);
        }
    }
}

TEST(SearchBuffer, MatchLengthIsThePatternLengthUntilAMatch) {
    const BYTE text[] = "abc";
    WORD matched = 0;
    EXPECT_EQ(SearchBuffer(text, 3, reinterpret_cast<const BYTE*>("x*"), 2, 1, 0, 1, 0, 0, &matched, nullptr), -1);
    EXPECT_EQ(matched, 2);
    EXPECT_EQ(SearchBuffer(text, 3, reinterpret_cast<const BYTE*>("b"), 1, 0, 0, 1, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(SearchBuffer(nullptr, 3, text, 1, 0, 0, 1, 0, 0, &matched, nullptr), -1);
    EXPECT_EQ(SearchBuffer(text, 3, nullptr, 1, 0, 0, 1, 0, 0, &matched, nullptr), -1);
}

// A text of length bytes in which "zz" never occurs.
std::string PlainText(size_t length) {
    std::string text;
    while (text.size() < length) text += "a quick brown fox jumps over the lay dog ";
    text.resize(length);
    return text;
}

LONG Search(const std::string& text, const std::string& pattern) {
    return SearchBuffer(reinterpret_cast<const BYTE*>(text.data()), static_cast<WORD>(text.size()),
                        reinterpret_cast<const BYTE*>(pattern.data()), static_cast<WORD>(pattern.size()), 1, 0, 1, 0,
                        0, nullptr, nullptr);
}

// The suffix's next fit is found once and reused for later starts; the
// answers are those of trying every start (bench/text_search_bench.cpp
// measures that the cost grows with the text).
TEST(SearchBuffer, SuffixFoundOnceGivesTheAnswersOfEveryStart) {
    const std::string text = PlainText(65535);
    for (const char* pattern : {"*zz", "o*zz"}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(Search(text, pattern), -1);
    }
    std::string ending = PlainText(65533) + "zz";
    EXPECT_EQ(Search(ending, "*zz"), 0);
    EXPECT_EQ(Search(ending, "o*zz"), static_cast<LONG>(ending.find('o')));
}

// The search character at each offset of text, as the search steps.
std::vector<Bytes> Characters(const Bytes& text) {
    std::vector<Bytes> characters;
    for (size_t at = 0; at < text.size();) {
        size_t bytes = SearchCharacterBytes(text.data(), text.size(), at, nullptr);
        characters.push_back(Bytes(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at + bytes)));
        at += bytes;
    }
    return characters;
}

bool IsLetter(const Bytes& character) {
    BYTE copy[8] = {};
    std::copy(character.begin(), character.begin() + std::min<size_t>(character.size(), 3), copy);
    return NLS_isalpha(copy, nullptr) == NOERROR;
}

// The search without a '*' as plainly as it can be put: every start, every
// character through the collation, one call each.
LONG ReferenceSearch(const Bytes& buffer, const Bytes& pattern, unsigned options, WORD* matched) {
    WORD bufferChars = 0, patternChars = 0;
    NLS_string_chars(buffer.data(), static_cast<WORD>(buffer.size()), &bufferChars, nullptr);
    NLS_string_chars(pattern.data(), static_cast<WORD>(pattern.size()), &patternChars, nullptr);
    const size_t needed = (options & W) ? patternChars - 1u : patternChars;
    if (buffer.empty() || pattern.empty() || needed > bufferChars) return -1;
    const DWORD flags = ((options & CASE) ? 2u : 0u) | ((options & ACCENT) ? 1u : 0u);
    const std::vector<Bytes> text = Characters(buffer), what = Characters(pattern);
    size_t offset = 0;
    for (size_t start = 0; start < text.size(); offset += text[start].size(), ++start) {
        const bool afterLetter = (options & WORDS) && start > 0 && IsLetter(text[start - 1]);
        size_t k = start, bytes = 0;
        bool fits = true;
        for (size_t j = 0; j < what.size() && fits; ++j, ++k) {
            if (k >= text.size()) {
                fits = false;
                break;
            }
            const bool wildcard = (options & W) && what[j] == B("?");
            if (!wildcard)
                fits = !(afterLetter && j == 0) &&
                       IntlTextCompare(what[j].data(), static_cast<WORD>(what[j].size()), text[k].data(),
                                       static_cast<WORD>(text[k].size()), flags) == 0;
            bytes += text[k].size();
        }
        if (fits && (options & WORDS) && k < text.size() && IsLetter(text[k])) fits = false;
        if (fits) {
            *matched = static_cast<WORD>(bytes);
            return static_cast<LONG>(offset);
        }
    }
    return -1;
}

// Starts are passed over where the first character cannot match and
// one-byte text is compared a byte at a time: random texts of one-byte and
// longer characters, and patterns cut from them and changed (case, a '?',
// another character), against the plain search above.
TEST(SearchBuffer, QuickStartsAnswerAsThePlainSearch) {
    const std::vector<Bytes> alphabet = {B("a"), B("b"), B("c"), B("A"), B("C"), B("e"), B("E"), B("w"), B(" "),
                                         B("-"), B("1"), B("?"), B("*"), kEAcute, {0x90} /* E acute */,
                                         kEuroUnicode, kEuro1251, kHiragana, kPair};
    uint32_t state = 88172645u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int failures = 0, found = 0;
    for (int round = 0; round < 4000 && failures < 10; ++round) {
        std::vector<Bytes> characters;
        for (uint32_t n = next() % 24; n > 0; --n) characters.push_back(alphabet[next() % alphabet.size()]);
        Bytes buffer;
        for (const Bytes& c : characters) buffer = buffer + c;
        Bytes pattern;
        const size_t length = 1 + next() % 4;
        const size_t from = characters.empty() ? 0 : next() % characters.size();
        for (size_t j = 0; j < length; ++j) {
            Bytes c = from + j < characters.size() ? characters[from + j] : alphabet[next() % alphabet.size()];
            switch (next() % 8) {
                case 0: c = B("?"); break;
                case 1: c = alphabet[next() % alphabet.size()]; break;
                case 2:
                    if (c.size() == 1 && isalpha(c[0])) c[0] = static_cast<BYTE>(c[0] ^ 0x20);
                    break;
                default: break;
            }
            if (c == B("*")) c = B("?");  // the '*' has its own search
            pattern = pattern + c;
        }
        const unsigned options = next() % 16;
        WORD expectedLength = 0, gotLength = 0;
        LONG expected = ReferenceSearch(buffer, pattern, options, &expectedLength);
        LONG got = SearchBuffer(buffer.data(), static_cast<WORD>(buffer.size()), pattern.data(),
                                static_cast<WORD>(pattern.size()), options & W, options & CASE, options & ACCENT,
                                options & WORDS, 0, &gotLength, nullptr);
        if (expected >= 0) ++found;
        if (got != expected || (got >= 0 && gotLength != expectedLength)) {
            ++failures;
            ADD_FAILURE() << "round " << round << " options " << options << ": expected " << expected << "/"
                          << expectedLength << ", got " << got << "/" << gotLength;
        }
    }
    EXPECT_GT(found, 400) << "matches are common enough to test the quick path";
}

}  // namespace
