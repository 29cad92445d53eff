/*
 * Pins down how key and value pairs are read from, and removed from, one line of text. Most tests
 * are tables: a case struct, a parameterized fixture, one body and a list of rows. The extracting
 * forms copy a value to a buffer, and the Boolean and flag forms turn the same value into a
 * number. Other forms work in the caller's text, by ending the value there or by cutting the pair
 * out. Buffers are filled with a known pattern first, so that a call that writes nothing can be
 * told from one that writes an empty value.
 */
#include "core/property.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A mutable NUL-terminated copy of a text, for the forms that write into it.
std::vector<char> Mutable(const std::string& text) { return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1); }

// The key includes its equals sign. A found value may be empty, so found and value are checked
// separately.
struct ExtractCase {
    const char* text;
    const char* key;
    int found;
    const char* value;  // expected destination; "sentinel" when untouched
};

class ExtractPropertyTable : public testing::TestWithParam<ExtractCase> {};

// A key that is not found must leave the destination alone, so a caller can put a default there
// beforehand. An empty value does overwrite it.
TEST_P(ExtractPropertyTable, FindsValue) {
    const ExtractCase& c = GetParam();
    SCOPED_TRACE(c.text ? c.text : "(null)");
    char destination[PROPERTY_BUFFER_SIZE] = "sentinel";
    EXPECT_EQ(ExtractProperty(c.text, c.key, destination), c.found);
    EXPECT_STREQ(destination, c.value);
}

// The byte before the key decides whether it counts. A letter, a digit or one of the four quote
// characters rejects it; a space, a comma, an underscore or the byte 0xE9 does not. Quoted values
// are not skipped in the search: in "Title='a Font=RED' Font=BLUE" the first Font= follows a
// space, so it is taken, and its value runs to the next space and includes the closing quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractPropertyTable,
    testing::Values(
        // key boundaries
        ExtractCase{"HyperlinkFont=BLUE Font=RED", "Font=", 1, "RED"},
        ExtractCase{"Title='a Font=RED' Font=BLUE", "Font=", 1, "RED'"},
        ExtractCase{"x='Font=RED'", "Font=", 0, "sentinel"},
        ExtractCase{"x=\"Font=RED\"", "Font=", 0, "sentinel"},
        ExtractCase{"x=|Font=RED|", "Font=", 0, "sentinel"},
        ExtractCase{"x=~Font=RED~", "Font=", 0, "sentinel"},
        ExtractCase{"Font=RED", "Font=", 1, "RED"},
        ExtractCase{"1Font=RED", "Font=", 0, "sentinel"},
        ExtractCase{"_Font=RED", "Font=", 1, "RED"},
        ExtractCase{"a,Font=RED", "Font=", 1, "RED"},
        ExtractCase{"\xE9" "Font=RED", "Font=", 1, "RED"},
        ExtractCase{"fONT=red", "Font=", 1, "red"},
        ExtractCase{"A=1 A=2", "A=", 1, "1"},
        ExtractCase{"AA=1 A=2", "A=", 1, "2"},
        ExtractCase{"Font =RED", "Font=", 0, "sentinel"},
        // empty and unclosed values
        ExtractCase{"Key=", "Key=", 1, ""},
        ExtractCase{"Key= Other=1", "Key=", 1, ""},
        ExtractCase{"Key=''", "Key=", 1, ""},
        ExtractCase{"Key='' Other=1", "Key=", 1, ""},
        ExtractCase{"Key='", "Key=", 1, ""},
        ExtractCase{"Key='abc", "Key=", 1, "abc"},
        ExtractCase{"Key='abc def", "Key=", 1, "abc def"},
        // all four quote characters; the other three are ordinary inside
        ExtractCase{"K='a b' X=1", "K=", 1, "a b"},
        ExtractCase{"K=\"a b\" X=1", "K=", 1, "a b"},
        ExtractCase{"K=|a b| X=1", "K=", 1, "a b"},
        ExtractCase{"K=~a b~ X=1", "K=", 1, "a b"},
        ExtractCase{"K='a\"b|c~d' e", "K=", 1, "a\"b|c~d"},
        ExtractCase{"K=~it's~", "K=", 1, "it's"},
        ExtractCase{"K=a'b c", "K=", 1, "a'b"},
        // only the space ends an unquoted value
        ExtractCase{"A=1\tB=2", "A=", 1, "1\tB=2"},
        ExtractCase{"A=1\nB=2", "A=", 1, "1\nB=2"},
        ExtractCase{"A=1  B=2", "A=", 1, "1"},
        // nothing to find
        ExtractCase{"", "A=", 0, "sentinel"},
        ExtractCase{"A=1", "", 0, "sentinel"},
        ExtractCase{"A=1", "B=", 0, "sentinel"}));

// With a null destination the call still reports whether the key exists, so it can serve as a
// plain presence test.
TEST(ExtractProperty, NullArgumentsAreNotFound) {
    char destination[PROPERTY_BUFFER_SIZE] = "sentinel";
    EXPECT_EQ(ExtractProperty(nullptr, "A=", destination), 0);
    EXPECT_EQ(ExtractProperty("A=1", nullptr, destination), 0);
    EXPECT_STREQ(destination, "sentinel");
    EXPECT_EQ(ExtractProperty("A=1", "A=", nullptr), 1);
}

// The second argument has no effect on the result, whether it is a text or null; the value comes
// from the first.
TEST(ExtractProperty, EnvironmentFormReadsTheText) {
    char destination[PROPERTY_BUFFER_SIZE] = "";
    EXPECT_EQ(ExtractEnvironmentVarOrProperty("A=1 B=2", "ignored", "B=", destination), 1);
    EXPECT_STREQ(destination, "2");
    EXPECT_EQ(ExtractEnvironmentVarOrProperty("A=1", nullptr, "B=", destination), 0);
}

// A value longer than the session buffers is cut at 4,095 bytes; the
// destinations are heap arrays of exactly 4,096 bytes so that an overrun
// is caught by the address sanitizer.
class LongValue : public testing::Test {
protected:
    // More than twice the buffer size, so a copy without a bound would run far past the end.
    static constexpr size_t kValueLength = 10000;
    std::string value_ = std::string(kValueLength, 'x');
    std::unique_ptr<char[]> destination_{new char[PROPERTY_BUFFER_SIZE]};

    // The length check shows that the terminator sits in the last byte of the buffer, and the
    // comparison shows that the kept part is the start of the value.
    void ExpectCut() const {
        EXPECT_EQ(std::strlen(destination_.get()), PROPERTY_BUFFER_SIZE - 1);
        EXPECT_EQ(std::string(destination_.get()), value_.substr(0, PROPERTY_BUFFER_SIZE - 1));
    }
};

// The three texts end their value in different ways: at a space, at the closing quote, and at the
// end of the text when the quote is not closed. Each way needs its own bound.
TEST_F(LongValue, UnquotedAndQuotedValuesAreCut) {
    for (const std::string& text : {"K=" + value_ + " B=1", "K='" + value_ + "' B=1", "K=~" + value_}) {
        // Four characters are enough to tell the texts apart; the whole text would put 10,000
        // bytes in the trace.
        SCOPED_TRACE(text.substr(0, 4));
        EXPECT_EQ(ExtractProperty(text.c_str(), "K=", destination_.get()), 1);
        ExpectCut();
    }
}

// The value is neither yes nor no, which also fixes the numbers: the Boolean form returns its
// default 1, the first flag form clears bit 4 and gives 0, and the last keeps its starting 4.
TEST_F(LongValue, EveryUnsizedFormIsBounded) {
    std::string text = "K=" + value_;
    EXPECT_EQ(ExtractEnvironmentVarOrProperty(text.c_str(), nullptr, "K=", destination_.get()), 1);
    ExpectCut();
    EXPECT_EQ(ExtractIterativeProperty(text.c_str(), "K=", "xx", "x", destination_.get()), 1);
    ExpectCut();
    EXPECT_EQ(ExtractPropertyBOOL(text.c_str(), "K=", destination_.get(), 1), 1);
    ExpectCut();
    EXPECT_EQ(ExtractPropertyDWFlags(text.c_str(), "K=", destination_.get(), 4, 0, nullptr, nullptr), 0u);
    ExpectCut();
    EXPECT_EQ(ExtractPropertyWFlagsBOOL(text.c_str(), "K=", destination_.get(), 4, 4), 4);
    ExpectCut();
}

TEST_F(LongValue, CutValueIsNotMistakenForAnotherValue) {
    // "Yes" followed by 9,997 more bytes is not "Yes".
    std::string text = "K=Yes" + value_;
    EXPECT_EQ(ExtractPropertyBOOL(text.c_str(), "K=", destination_.get(), 0), 0);
}

// The size counts the terminator, so 4 leaves room for "abc". Size 1 yields an empty string, and
// size 0 writes nothing at all, yet the key is still reported as found.
TEST(ExtractPropertySized, CutsToTheGivenSize) {
    char destination[8];
    std::memset(destination, '#', sizeof destination);
    EXPECT_EQ(ExtractPropertySized("K=abcdefghij", "K=", destination, 4), 1);
    EXPECT_STREQ(destination, "abc");
    EXPECT_EQ(destination[4], '#');
    EXPECT_EQ(ExtractPropertySized("K=abc", "K=", destination, 1), 1);
    EXPECT_STREQ(destination, "");
    destination[0] = '#';
    EXPECT_EQ(ExtractPropertySized("K=abc", "K=", destination, 0), 1);
    EXPECT_EQ(destination[0], '#');
}

// The default is returned as it stands, so it need not be 0 or 1.
struct BoolCase {
    const char* text;
    BOOL defaultValue;
    BOOL expected;
};

class ExtractPropertyBOOLTable : public testing::TestWithParam<BoolCase> {};

// Only yes and no are recognized, in any case, and they override the default. Other words return
// it: "true" with default 0 gives 0, "false" with default 1 gives 1, and "maybe" with default 7
// gives 7. A near miss such as "yess" or "n" counts as another word.
TEST_P(ExtractPropertyBOOLTable, IsAsymmetric) {
    const BoolCase& c = GetParam();
    SCOPED_TRACE(c.text ? c.text : "(null)");
    char buffer[PROPERTY_BUFFER_SIZE];
    EXPECT_EQ(ExtractPropertyBOOL(c.text, "key=", buffer, c.defaultValue), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractPropertyBOOLTable,
                         testing::Values(BoolCase{"key=yes", 0, 1}, BoolCase{"key=YES", 0, 1},
                                         BoolCase{"key=true", 0, 0}, BoolCase{"key=no", 0, 0},
                                         BoolCase{"key=no", 1, 0}, BoolCase{"key=NO", 1, 0},
                                         BoolCase{"key=false", 1, 1}, BoolCase{"key=yes", 1, 1},
                                         BoolCase{"key=No", 7, 0}, BoolCase{"key=maybe", 7, 7},
                                         BoolCase{"key=", 1, 1}, BoolCase{"key=", 0, 0},
                                         BoolCase{"other=no", 1, 1}, BoolCase{"key='yes'", 0, 1},
                                         BoolCase{"key=yess", 0, 0}, BoolCase{"key=n", 1, 1}));

// The starting value tells the three outcomes apart. In 0x11 one mask bit is set, the other is
// clear, and 0x10 lies outside the mask: setting gives 0x13, clearing gives 0x10 and keeping gives
// 0x11.
struct FlagsCase {
    const char* text;
    const char* onText;
    const char* offText;
    DWORD expected;  // from flags 0x11 with mask 0x3
};

class ExtractPropertyFlagsTable : public testing::TestWithParam<FlagsCase> {};

// A null on-text stands for Yes. Without an off-text, a non-empty value that is not the on-text
// clears the bits, so "key=Yes" with on-text "On" gives 0x10. With an off-text, only the two words
// act and other values keep the flags, so "key=No" with "On" and "Off" stays 0x11. A missing or
// empty value keeps them in both cases.
TEST_P(ExtractPropertyFlagsTable, SetsClearsOrKeeps) {
    const FlagsCase& c = GetParam();
    SCOPED_TRACE(c.text ? c.text : "(null)");
    char buffer[PROPERTY_BUFFER_SIZE];
    EXPECT_EQ(ExtractPropertyDWFlags(c.text, "key=", buffer, 0x3, 0x11, c.onText, c.offText), c.expected);
    // The WORD form must give the same answer as the DWORD form for the same row.
    EXPECT_EQ(ExtractPropertyWFlags(c.text, "key=", buffer, 0x3, 0x11, c.onText, c.offText),
              static_cast<WORD>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractPropertyFlagsTable,
    testing::Values(FlagsCase{"key=Yes", nullptr, nullptr, 0x13}, FlagsCase{"key=yes", nullptr, nullptr, 0x13},
                    FlagsCase{"key=No", nullptr, nullptr, 0x10}, FlagsCase{"key=other", nullptr, nullptr, 0x10},
                    FlagsCase{"key=", nullptr, nullptr, 0x11}, FlagsCase{"nokey=Yes", nullptr, nullptr, 0x11},
                    FlagsCase{"key=On", "On", nullptr, 0x13}, FlagsCase{"key=Yes", "On", nullptr, 0x10},
                    FlagsCase{"key=on", "On", "Off", 0x13}, FlagsCase{"key=OFF", "On", "Off", 0x10},
                    FlagsCase{"key=No", "On", "Off", 0x11}, FlagsCase{"key=Yes", nullptr, "No", 0x13},
                    FlagsCase{"key=Maybe", nullptr, "No", 0x11}, FlagsCase{"key=", "On", "Off", 0x11}));

// Uses the top bit of each width, where a mistake in narrowing or sign extension would show.
// Clearing 0x8000 from 0xFFFF must leave 0x7FFF.
TEST(ExtractPropertyFlags, WordFormKeepsHighBits) {
    char buffer[PROPERTY_BUFFER_SIZE];
    EXPECT_EQ(ExtractPropertyWFlags("k=Yes", "k=", buffer, 0x8000, 0x0001, nullptr, nullptr), 0x8001);
    EXPECT_EQ(ExtractPropertyWFlags("k=No", "k=", buffer, 0x8000, 0xFFFF, nullptr, nullptr), 0x7FFF);
    EXPECT_EQ(ExtractPropertyDWFlags("k=No", "k=", buffer, 0x80000000u, 0xFFFFFFFFu, nullptr, nullptr),
              0x7FFFFFFFu);
}

struct FlagsBoolCase {
    const char* text;
    DWORD expected;  // from flags 0x11 with mask 0x3
};

class ExtractPropertyFlagsBOOLTable : public testing::TestWithParam<FlagsBoolCase> {};

// Differs from the forms with on and off texts in how it treats an unknown word: "key=true" keeps
// 0x11 here, while "key=other" with no texts given clears to 0x10 there.
TEST_P(ExtractPropertyFlagsBOOLTable, YesSetsNoClears) {
    const FlagsBoolCase& c = GetParam();
    SCOPED_TRACE(c.text ? c.text : "(null)");
    char buffer[PROPERTY_BUFFER_SIZE];
    EXPECT_EQ(ExtractPropertyDWFlagsBOOL(c.text, "key=", buffer, 0x3, 0x11), c.expected);
    EXPECT_EQ(ExtractPropertyWFlagsBOOL(c.text, "key=", buffer, 0x3, 0x11), static_cast<WORD>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractPropertyFlagsBOOLTable,
                         testing::Values(FlagsBoolCase{"key=Yes", 0x13}, FlagsBoolCase{"key=NO", 0x10},
                                         FlagsBoolCase{"key=true", 0x11}, FlagsBoolCase{"key=", 0x11},
                                         FlagsBoolCase{"", 0x11}, FlagsBoolCase{"key='no'", 0x10}));

// The Boolean and flag forms answer from the value as it stands in the text,
// also when the text sits in the very buffer that the value is copied to (the
// session's scratch buffer often holds the properties being read). Each reader
// looks up "a=" with the given default or starting flags and mask 0x3.
using Reader = DWORD (*)(const char* text, char* buffer, size_t bufferSize, DWORD start);

// The adapters give each form one signature so that a single table can drive them all. The unsized
// forms take no buffer size, so their rows must use PROPERTY_BUFFER_SIZE.
DWORD Bool(const char* t, char* b, size_t, DWORD start) { return ExtractPropertyBOOL(t, "a=", b, start); }
DWORD DWFlags(const char* t, char* b, size_t, DWORD start) {
    return ExtractPropertyDWFlags(t, "a=", b, 0x3, start, nullptr, nullptr);
}
DWORD DWFlagsOnOff(const char* t, char* b, size_t, DWORD start) {
    return ExtractPropertyDWFlags(t, "a=", b, 0x3, start, "On", "Off");
}
// Narrowing the start loses nothing, since the rows use no start above 0x13.
DWORD WFlags(const char* t, char* b, size_t, DWORD start) {
    return ExtractPropertyWFlags(t, "a=", b, 0x3, static_cast<WORD>(start), nullptr, nullptr);
}
DWORD WFlagsOnOff(const char* t, char* b, size_t, DWORD start) {
    return ExtractPropertyWFlags(t, "a=", b, 0x3, static_cast<WORD>(start), "On", "Off");
}
DWORD DWFlagsBool(const char* t, char* b, size_t, DWORD start) {
    return ExtractPropertyDWFlagsBOOL(t, "a=", b, 0x3, start);
}
DWORD WFlagsBool(const char* t, char* b, size_t, DWORD start) {
    return ExtractPropertyWFlagsBOOL(t, "a=", b, 0x3, static_cast<WORD>(start));
}
// From here on the buffer size is passed through, so the rows may use small buffers.
DWORD BoolSized(const char* t, char* b, size_t size, DWORD start) {
    return ExtractPropertyBOOLSized(t, "a=", b, size, start);
}
// Uses On and Off, while its WORD counterpart uses the default words, so the sized forms cover
// both ways of choosing them.
DWORD DWFlagsSized(const char* t, char* b, size_t size, DWORD start) {
    return ExtractPropertyDWFlagsSized(t, "a=", b, size, 0x3, start, "On", "Off");
}
DWORD WFlagsSized(const char* t, char* b, size_t size, DWORD start) {
    return ExtractPropertyWFlagsSized(t, "a=", b, size, 0x3, static_cast<WORD>(start), nullptr, nullptr);
}
DWORD DWFlagsBoolSized(const char* t, char* b, size_t size, DWORD start) {
    return ExtractPropertyDWFlagsBOOLSized(t, "a=", b, size, 0x3, start);
}
DWORD WFlagsBoolSized(const char* t, char* b, size_t size, DWORD start) {
    return ExtractPropertyWFlagsBOOLSized(t, "a=", b, size, 0x3, static_cast<WORD>(start));
}

// One call of one reader: the text and start go in, and both the number returned and the buffer
// left behind are checked.
struct OverlapCase {
    const char* form;  // for the trace
    Reader read;
    size_t bufferSize;
    const char* text;
    DWORD start;
    DWORD expected;
    const char* value;  // the buffer afterwards
};

// With "a=Yes" in the buffer, the value starts two bytes in and is copied to the front, which
// leaves "Yes", a NUL and the old "s". A form that went back to the value's old place after
// copying would read just "s" and answer wrongly, so the comparison has to come before the copy or
// use the copied value.
const OverlapCase kOverlapCases[] = {
    {"BOOL", Bool, PROPERTY_BUFFER_SIZE, "a=Yes", 0, 1, "Yes"},
    {"BOOL", Bool, PROPERTY_BUFFER_SIZE, "a=No", 1, 0, "No"},
    {"BOOL", Bool, PROPERTY_BUFFER_SIZE, "a='yes' b=2", 0, 1, "yes"},
    {"DWFlags", DWFlags, PROPERTY_BUFFER_SIZE, "a=Yes", 0x11, 0x13, "Yes"},
    {"DWFlags On/Off", DWFlagsOnOff, PROPERTY_BUFFER_SIZE, "a=On", 0x10, 0x13, "On"},
    {"DWFlags On/Off", DWFlagsOnOff, PROPERTY_BUFFER_SIZE, "a=Off", 0x13, 0x10, "Off"},
    {"WFlags", WFlags, PROPERTY_BUFFER_SIZE, "a=Yes", 0x11, 0x13, "Yes"},
    {"WFlags On/Off", WFlagsOnOff, PROPERTY_BUFFER_SIZE, "a=off b=1", 0x13, 0x10, "off"},
    {"DWFlagsBOOL", DWFlagsBool, PROPERTY_BUFFER_SIZE, "a=Yes", 0x11, 0x13, "Yes"},
    {"DWFlagsBOOL", DWFlagsBool, PROPERTY_BUFFER_SIZE, "a=No", 0x13, 0x10, "No"},
    {"WFlagsBOOL", WFlagsBool, PROPERTY_BUFFER_SIZE, "a=yes", 0x11, 0x13, "yes"},
    {"WFlagsBOOL", WFlagsBool, PROPERTY_BUFFER_SIZE, "a=NO", 0x13, 0x10, "NO"},
    {"BOOLSized", BoolSized, 16, "a=Yes", 0, 1, "Yes"},
    {"BOOLSized", BoolSized, 16, "a=No b=1", 1, 0, "No"},
    {"DWFlagsSized", DWFlagsSized, 16, "a=Off", 0x13, 0x10, "Off"},
    {"WFlagsSized", WFlagsSized, 16, "a=Yes", 0x11, 0x13, "Yes"},
    {"DWFlagsBOOLSized", DWFlagsBoolSized, 16, "a=No", 0x13, 0x10, "No"},
    {"WFlagsBOOLSized", WFlagsBoolSized, 16, "a='Yes'", 0x11, 0x13, "Yes"},
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a failing row; without
// it the struct would be shown as raw bytes.
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.form << " on " << c.text; }

// Pairs a row with the place of its text: true puts the text in the destination buffer, false in
// memory of its own.
class PropertyTextPlacement : public testing::TestWithParam<std::tuple<OverlapCase, bool>> {};

TEST_P(PropertyTextPlacement, AnswersFromTheText) {
    const OverlapCase& c = std::get<0>(GetParam());
    bool inBuffer = std::get<1>(GetParam());
    SCOPED_TRACE(std::string(c.form) + " on " + c.text + (inBuffer ? ", text in the buffer" : ", text elsewhere"));
    // The copy into the buffer below has no bound of its own, so the text and its NUL must fit.
    ASSERT_LT(std::strlen(c.text), c.bufferSize);
    // Exactly the given size on the heap, so that an overrun is caught.
    std::unique_ptr<char[]> buffer(new char[c.bufferSize]);
    // Leaves no stray NUL in the buffer, so the string comparison at the end depends on the
    // terminator that the call writes.
    std::memset(buffer.get(), '#', c.bufferSize);
    std::vector<char> elsewhere = Mutable(c.text);
    // strcpy returns its destination, so in the first case text and buffer are the same address.
    const char* text = inBuffer ? std::strcpy(buffer.get(), c.text) : elsewhere.data();
    EXPECT_EQ(c.read(text, buffer.get(), c.bufferSize, c.start), c.expected);
    EXPECT_STREQ(buffer.get(), c.value);
}

// Runs each row with both placements, so an answer that depends on where the text sits fails in
// one of them.
INSTANTIATE_TEST_SUITE_P(Cases, PropertyTextPlacement,
                         testing::Combine(testing::ValuesIn(kOverlapCases), testing::Bool()));

// The size limits what is stored, not what is compared. With size 2 only "Y" is kept but "Yes" is
// still recognized, while "Yesterday" is stored as "Yes" and still counts as another word.
TEST(PropertyBoolAndFlagsSized, AnswerFromTheWholeValue) {
    char buffer[4];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(ExtractPropertyBOOLSized("a=Yes", "a=", buffer, 2, 0), 1);
    EXPECT_STREQ(buffer, "Y");
    EXPECT_EQ(buffer[2], '#');
    // Cut to "Yes", but the value is not "Yes".
    EXPECT_EQ(ExtractPropertyBOOLSized("a=Yesterday", "a=", buffer, sizeof buffer, 0), 0);
    EXPECT_STREQ(buffer, "Yes");
    // A null buffer with size 0 is accepted when only the answer is wanted: 0x13 with the mask
    // bits cleared is 0x10.
    EXPECT_EQ(ExtractPropertyDWFlagsBOOLSized("a=No", "a=", nullptr, 0, 0x3, 0x13), 0x10u);
    EXPECT_EQ(ExtractPropertyWFlagsSized("a=On", "a=", buffer, 0, 0x3, 0x10, "On", nullptr), 0x13);
    // Still the text of the earlier call, since size 0 stores nothing.
    EXPECT_STREQ(buffer, "Yes");
}

// The offset gives the exact place of the match, so a row can tell which of several occurrences
// was taken.
struct FlagCase {
    const char* text;
    const char* word;
    int offset;  // -1: not found
};

class ExtractFlagTable : public testing::TestWithParam<FlagCase> {};

// The result points into the caller's own text, not to a copy, so it is compared by address.
TEST_P(ExtractFlagTable, FindsBareWord) {
    const FlagCase& c = GetParam();
    SCOPED_TRACE(c.text ? c.text : "(null)");
    const char* found = ExtractFlag(c.text, c.word);
    if (c.offset < 0)
        EXPECT_EQ(found, nullptr);
    else
        EXPECT_EQ(found, c.text + c.offset);
}

// In front of the word a letter or an underscore rejects it, unlike in the key search, where an
// underscore is accepted. Behind it a letter or digit rejects it but an underscore does not. A
// word at the very start of the text is taken whatever follows, so "BOLDITALIC" matches at 0 but
// "LEFT BOLDITALIC" does not match. In "XBOLDX BOLDY BOLD," the first two occurrences fail and the
// third is found at 13.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractFlagTable,
                         testing::Values(FlagCase{"LEFT HIDE_READ+HIDE_EDIT", "HIDE_READ", 5},
                                         FlagCase{"LEFT HIDE_READ+HIDE_EDIT", "HIDE_EDIT", 15},
                                         FlagCase{"LEFT XHIDE_READ", "HIDE_READ", -1},
                                         FlagCase{"LEFT _HIDE_READ", "HIDE_READ", -1},
                                         FlagCase{"LEFT BOLDITALIC", "BOLD", -1},
                                         FlagCase{"BOLDITALIC", "BOLD", 0},
                                         FlagCase{"LEFT BOLD", "bold", 5},
                                         FlagCase{"LEFT BOLD2", "BOLD", -1},
                                         FlagCase{"LEFT BOLD_X", "BOLD", 5},
                                         FlagCase{"BOLDX BOLD", "BOLD", 0},
                                         FlagCase{"XBOLDX BOLDY BOLD,", "BOLD", 13},
                                         FlagCase{"'indent'", "indent", 1},
                                         FlagCase{"\xE9" "BOLD\xE9", "BOLD", 1},
                                         FlagCase{"LEFT", "", -1},
                                         FlagCase{"", "BOLD", -1}));

TEST(ExtractFlag, NullArgumentsAreNotFound) {
    EXPECT_EQ(ExtractFlag(nullptr, "A"), nullptr);
    EXPECT_EQ(ExtractFlag("A", nullptr), nullptr);
}

// The key is the same in all rows; prefix and suffix choose among its values.
struct IterativeCase {
    const char* text;
    const char* prefix;
    const char* suffix;
    int found;
    const char* value;  // the destination afterwards; "sentinel" when untouched
};

class ExtractIterativeTable : public testing::TestWithParam<IterativeCase> {};

// Values are tried in text order, and each one is copied to the destination before it is judged.
// With prefix "b" and suffix "3", a1 fails on the prefix, b2 on the suffix, and b3 is returned.
// When none qualifies the destination holds the last one tried, so its content means nothing
// unless the call returns 1. Without a prefix the first value wins and the suffix is not
// consulted: suffix "3" still gives a1.
TEST_P(ExtractIterativeTable, TakesFirstQualifyingValue) {
    const IterativeCase& c = GetParam();
    SCOPED_TRACE(c.text ? c.text : "(null)");
    char destination[PROPERTY_BUFFER_SIZE] = "sentinel";
    EXPECT_EQ(ExtractIterativeProperty(c.text, "F=", c.prefix, c.suffix, destination), c.found);
    EXPECT_STREQ(destination, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractIterativeTable,
    testing::Values(IterativeCase{"F=a1 F=b2 F=b3", nullptr, nullptr, 1, "a1"},
                    IterativeCase{"F=a1 F=b2 F=b3", "", "3", 1, "a1"},
                    IterativeCase{"F=a1 F=b2 F=b3", "B", nullptr, 1, "b2"},
                    IterativeCase{"F=a1 F=b2 F=b3", "b", "", 1, "b2"},
                    IterativeCase{"F=a1 F=b2 F=b3", "b", "3", 1, "b3"},
                    IterativeCase{"F=a1 F=b2 F=b3", "c", nullptr, 0, "b3"},
                    IterativeCase{"F=a1 F=b2", "b", "23", 0, "b2"},
                    IterativeCase{"F='x y' F='b z'", "B", " Z", 1, "b z"},
                    IterativeCase{"F=a F='x", "z", nullptr, 0, "x"},
                    IterativeCase{"F=a F=", "z", nullptr, 0, ""},
                    IterativeCase{"F= F=b", "b", nullptr, 1, "b"},
                    IterativeCase{"F='' F=b", "b", nullptr, 1, "b"},
                    // the next search starts at the closing quote: the quote rejects what follows
                    IterativeCase{"F='a'F=b", "b", nullptr, 0, "a"},
                    // an occurrence inside an earlier value is never seen again
                    IterativeCase{"F='c F=b' ", "b", nullptr, 0, "c F=b"},
                    IterativeCase{"XF=b F=c", "b", nullptr, 0, "c"},
                    IterativeCase{"G=b", nullptr, nullptr, 0, "sentinel"}));

// Each search goes on from where the last stopped, so many rejected
// occurrences or candidates cost one pass.
TEST(PropertyScans, ManyOccurrences) {
    std::string rejected, candidates, words;
    for (int i = 0; i < 20000; ++i) {
        rejected += "xF=a ";
        candidates += "F=a ";
        // The first form fails on the letter in front of the word and the second on the letter
        // behind it, so both boundary checks are exercised.
        words += "xWORD WORDx ";
    }
    words += "WORD";
    rejected += "F=b";
    candidates += "F='b c'";
    char destination[PROPERTY_BUFFER_SIZE];
    EXPECT_EQ(ExtractProperty(rejected.c_str(), "F=", destination), 1);
    EXPECT_STREQ(destination, "b");
    EXPECT_EQ(ExtractIterativeProperty(candidates.c_str(), "F=", "b", " c", destination), 1);
    EXPECT_STREQ(destination, "b c");
    EXPECT_EQ(ExtractFlag(words.c_str(), "word"), words.c_str() + words.size() - 4);
}

// Prefix and suffix are matched against the whole value. "bcdefg" qualifies by its final g,
// although only "bcd" fits in the four-byte destination.
TEST(ExtractIterativeProperty, NullTextAndSizedForm) {
    char destination[4] = "abc";
    EXPECT_EQ(ExtractIterativeProperty(nullptr, "F=", nullptr, nullptr, destination), 0);
    EXPECT_EQ(ExtractIterativePropertySized("F=abcdef F=bcdefg", "F=", "bcdef", "g", destination, sizeof destination),
              1);
    EXPECT_STREQ(destination, "bcd");
}

// Saved is the byte that the call overwrote to end the value; the caller needs it to repair the
// text.
struct SemiCase {
    const char* text;
    const char* key;
    const char* value;  // nullptr: no result
    char saved;
};

class SemiExtractTable : public testing::TestWithParam<SemiCase> {};

// The value is not copied: the call writes a NUL into the text behind it. For "A=1 B=2" the result
// points at index 2 and the space at index 3 becomes the NUL. Putting the saved byte back at the
// value's end must restore the text exactly, and a null result must mean that the text was not
// changed.
TEST_P(SemiExtractTable, ReturnsValueInPlaceAndRestores) {
    const SemiCase& c = GetParam();
    SCOPED_TRACE(c.text ? c.text : "(null)");
    std::vector<char> text = Mutable(c.text);
    // A value that no row expects, so a call that leaves saved unset fails.
    char saved = 'Q';
    char* value = SemiExtractProperty(text.data(), c.key, &saved);
    EXPECT_EQ(saved, c.saved);
    if (!c.value) {
        EXPECT_EQ(value, nullptr);
        EXPECT_STREQ(text.data(), c.text);
        return;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, c.value);
    value[std::strlen(value)] = saved;
    EXPECT_STREQ(text.data(), c.text);
}

// The search is looser than in the copying forms, since "XA=1" matches A= despite the letter in
// front. An unquoted value must be followed by a space: "B=2 A=1" gives no result although the key
// is there, and saved is then a space rather than NUL. An unclosed quote does give a value, up to
// the end of the text.
INSTANTIATE_TEST_SUITE_P(Cases, SemiExtractTable,
                         testing::Values(SemiCase{"A=1 B=2", "A=", "1", ' '},
                                         SemiCase{"B=2 A=1", "A=", nullptr, ' '},
                                         SemiCase{"XA=1 B=2", "A=", "1", ' '},
                                         SemiCase{"a=1 B=2", "A=", "1", ' '},
                                         SemiCase{"A= B=2", "A=", "", ' '},
                                         SemiCase{"A='x y' B=2", "A=", "x y", '\''},
                                         SemiCase{"A=|x y| B=2", "A=", "x y", '|'},
                                         SemiCase{"A='' B=2", "A=", "", '\''},
                                         SemiCase{"A='x y", "A=", "x y", '\0'},
                                         SemiCase{"A='", "A=", "", '\0'},
                                         SemiCase{"B=2", "A=", nullptr, '\0'},
                                         SemiCase{"B=2", "", nullptr, '\0'}));

// Saved is set even when the text is null. It may itself be null, but then the caller is not told
// which byte was replaced by the NUL.
TEST(SemiExtractProperty, NullArguments) {
    char saved = 'Q';
    EXPECT_EQ(SemiExtractProperty(nullptr, "A=", &saved), nullptr);
    EXPECT_EQ(saved, '\0');
    std::vector<char> text = Mutable("A=1 B=2");
    EXPECT_EQ(SemiExtractProperty(text.data(), nullptr, &saved), nullptr);
    EXPECT_STREQ(SemiExtractProperty(text.data(), "A=", nullptr), "1");
}

// The result is the whole text after the call, blanks included, because the rows differ in how
// much blank space is left.
struct EliminateCase {
    const char* text;
    const char* key;
    int removed;
    const char* result;
};

class EliminateTable : public testing::TestWithParam<EliminateCase> {};

// The text is edited in place and has to be writable, hence the copy of the literal.
TEST_P(EliminateTable, RemovesPair) {
    const EliminateCase& c = GetParam();
    SCOPED_TRACE(c.text ? c.text : "(null)");
    std::vector<char> text = Mutable(c.text);
    EXPECT_EQ(EliminateProperty(text.data(), c.key), c.removed);
    EXPECT_STREQ(text.data(), c.result);
}

// An unquoted pair is cut out and the rest moves up, while a quoted one is overwritten with
// blanks. In "A=1 B='x y' C=3" the seven bytes of the pair and the spaces around them leave nine
// blanks, and C=3 stays where it was. Only the first match goes, so "B=1 B=2" becomes "B=2".
// Blanks and newlines at the end are stripped only when something was removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, EliminateTable,
    testing::Values(
        // cut out with its blank
        EliminateCase{"A=1 B=2 C=3", "B=", 1, "A=1 C=3"}, EliminateCase{"B=2 C=3", "B=", 1, "C=3"},
        EliminateCase{"a=1 b=2 c=3", "B=", 1, "a=1 c=3"}, EliminateCase{"B=1 B=2", "B=", 1, "B=2"},
        // cut off at the end, then the trailing blank stripped
        EliminateCase{"A=1 B=2", "B=", 1, "A=1"}, EliminateCase{"B=2", "B=", 1, ""},
        EliminateCase{"A=1 B=2 \n \n", "A=", 1, "B=2"},
        // quoted: blanked through the closing quote, or only the key when unclosed
        EliminateCase{"A=1 B='x y' C=3", "B=", 1, "A=1         C=3"},
        EliminateCase{"A=1 B=~x y~", "B=", 1, "A=1"}, EliminateCase{"A=1 B='x y", "B=", 1, "A=1   'x y"},
        EliminateCase{"A=1 B='' C=3", "B=", 1, "A=1      C=3"},
        // empty value: only the key blanked
        EliminateCase{"A=1 B= C=3", "B=", 1, "A=1    C=3"}, EliminateCase{"A=1 B=", "B=", 1, "A=1"},
        // boundaries: a quote does not reject the key here, a letter does
        EliminateCase{"'B=2 C=3", "B=", 1, "'C=3"}, EliminateCase{"XB=2 C=3", "B=", 0, "XB=2 C=3"},
        EliminateCase{"XB=2 B=3 C", "B=", 1, "XB=2 C"},
        // not found: nothing changes, not even trailing blanks
        EliminateCase{"A=1 ", "Z=", 0, "A=1 "}, EliminateCase{"A=1", "", 0, "A=1"}));

// Compares the whole 13-byte array, not just the string. Removing "B=22 " frees five bytes, which
// together with the old terminator make six NULs after the seven bytes kept.
TEST(EliminateProperty, BytesFreedByTheCutAreNul) {
    std::vector<char> text = Mutable("A=1 B=22 C=3");
    ASSERT_EQ(EliminateProperty(text.data(), "B="), 1);
    EXPECT_EQ(std::string(text.data(), text.size()), std::string("A=1 C=3\0\0\0\0\0\0", 13));
}

// Nothing is removed and a text passed with a null key is left as it was.
TEST(EliminateProperty, NullArguments) {
    EXPECT_EQ(EliminateProperty(nullptr, "A="), 0);
    std::vector<char> text = Mutable("A=1");
    EXPECT_EQ(EliminateProperty(text.data(), nullptr), 0);
    EXPECT_STREQ(text.data(), "A=1");
}

// An unclosed quote and a null text both give 0, so these results tell a caller nothing about the
// text.
TEST(ValidateProperties, AcceptsEverything) {
    EXPECT_EQ(ValidateProperties("anything at all='", 3), 0);
    EXPECT_EQ(ValidateProperties(nullptr, 0), 0);
}

}  // namespace
