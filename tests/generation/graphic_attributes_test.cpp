// Alternative text and caption records described as property text: the
// quote chosen for the text, the codes and done flag, and records whose text
// length runs past them.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/property.h"
#include "core/status.h"
#include "generation/attribute_records.h"
#include "tests/support/attribute_bytes.h"

namespace {

using attributebytes::Bytes;

// None of the expected texts contains this character, so a guard byte that changed can't go
// unnoticed.
constexpr char kGuard = '#';

enum class Kind { AltText, Caption };

struct Described {
    STATUS status;
    std::string text;
    DWORD done;
};

// Runs the call for the given kind on a text that already holds before, and returns everything the
// call can change. size is the limit the call is told; the real block is 16 bytes longer, and
// those bytes must come back untouched.
Described Describe(Kind kind, const Bytes& record, WORD code, DWORD done = 0, const char* before = "",
                   DWORD size = 512) {
    Described d;
    d.done = done;
    std::vector<char> text(size + 16, kGuard);
    // The description is appended after what the text already holds, so the string must be there,
    // with its NUL, before the call.
    std::strcpy(text.data(), before);
    if (kind == Kind::AltText)
        d.status = CalculateGraphicAttributesALTTEXTString(reinterpret_cast<const CDALTTEXT*>(record.data()),
                                                           text.data(), size, code, &d.done);
    else
        d.status = CalculateGraphicAttributesCAPTIONString(reinterpret_cast<const CDCAPTION*>(record.data()),
                                                           text.data(), size, code, &d.done);
    for (size_t i = size; i < text.size(); ++i) EXPECT_EQ(text[i], kGuard);
    d.text = text.data();
    return d;
}

Bytes Record(Kind kind, const std::string& text) {
    return kind == Kind::AltText ? attributebytes::AltText(text) : attributebytes::Caption(text, 1);
}

// Includes the equals sign, because the same string serves as the start of the expected text and
// as the name passed to ExtractProperty.
std::string Key(Kind kind) { return kind == Kind::AltText ? "AltText=" : "Caption="; }

struct QuoteCase {
    std::string text;
    std::string quoted;
};

// googletest finds these by argument-dependent lookup, so they must stay in the same namespace as
// their types. Without them, a failing case would be shown by its raw value or bytes.
void PrintTo(Kind kind, std::ostream* os) { *os << (kind == Kind::AltText ? "AltText" : "Caption"); }
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.text; }

class GraphicTextQuoting : public ::testing::TestWithParam<std::tuple<Kind, QuoteCase>> {};

// Written with the first quote the text lacks, and read back whole.
TEST_P(GraphicTextQuoting, QuotedAndReadBack) {
    Kind kind = std::get<0>(GetParam());
    const QuoteCase& c = std::get<1>(GetParam());
    Described d = Describe(kind, Record(kind, c.text), GRAPHIC_PROPERTY_ALL);
    EXPECT_EQ(d.status, 0u);
    // The space after the closing quote is part of what is written; it separates this property
    // from the next one.
    EXPECT_EQ(d.text, Key(kind) + c.quoted + " ");
    EXPECT_EQ(d.done, 1u);
    std::vector<char> value(d.text.size() + 1);
    // "Next=1" is added so that reading has to stop at the closing quote. The value can't be
    // longer than the text it came from, which is why that length sizes the buffer.
    ASSERT_EQ(ExtractProperty((d.text + "Next=1").c_str(), Key(kind).c_str(), value.data()), 1);
    EXPECT_EQ(std::string(value.data()), c.text);
}

// The quotes are tried in the order ', ", | and ~. "Jo's house" holds the first, so it gets the
// second; a text holding the first three gets ~. Each text runs for both kinds, ten tests in all.
INSTANTIATE_TEST_SUITE_P(Table, GraphicTextQuoting,
                         ::testing::Combine(::testing::Values(Kind::AltText, Kind::Caption),
                                            ::testing::Values(QuoteCase{"A red house", "'A red house'"},
                                                              QuoteCase{"", "''"},
                                                              QuoteCase{"Jo's house", "\"Jo's house\""},
                                                              QuoteCase{"Jo's \"house\"", "|Jo's \"house\"|"},
                                                              QuoteCase{"'\"|", "~'\"|~"})));

struct CodeCase {
    Kind kind;
    WORD code;
    // The flag's value before the call. A flag already set means the property was written earlier
    // and must not be repeated.
    DWORD done;
    bool written;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    PrintTo(c.kind, os);
    *os << " code " << c.code << " done " << c.done;
}

class GraphicTextCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(GraphicTextCodes, WrittenForItsCodeOnceOnly) {
    const CodeCase& c = GetParam();
    Described d = Describe(c.kind, Record(c.kind, "x"), c.code, c.done, "Before=1 ");
    EXPECT_EQ(d.status, 0u);
    // Whatever the outcome, the text that was there stays in front; when nothing is due, not even
    // a space is added.
    EXPECT_EQ(d.text, c.written ? "Before=1 " + Key(c.kind) + "'x' " : std::string("Before=1 "));
    // The flag changes only when something was written, so 0 stays 0 for a code that belongs to
    // the other kind.
    EXPECT_EQ(d.done, c.written ? 1u : c.done);
}

// Alternative text answers to code 0 and a caption to code 1, while 17 writes either. The rows
// with done set to 1 use codes that would otherwise write.
INSTANTIATE_TEST_SUITE_P(Table, GraphicTextCodes,
                         ::testing::Values(CodeCase{Kind::AltText, 0, 0, true}, CodeCase{Kind::AltText, 17, 0, true},
                                           CodeCase{Kind::AltText, 1, 0, false},
                                           CodeCase{Kind::AltText, 2, 0, false},
                                           CodeCase{Kind::AltText, 0, 1, false},
                                           CodeCase{Kind::Caption, 1, 0, true}, CodeCase{Kind::Caption, 17, 0, true},
                                           CodeCase{Kind::Caption, 0, 0, false},
                                           CodeCase{Kind::Caption, 17, 1, false}));

struct DamagedCase {
    Kind kind;
    Bytes record;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    PrintTo(c.kind, os);
    *os << " of " << c.record.size() << " bytes claiming " << attributebytes::WordAt(c.record, 4);
}

class GraphicTextDamaged : public ::testing::TestWithParam<DamagedCase> {};

// A text length that runs past the record's length is never read.
TEST_P(GraphicTextDamaged, RefusedWithTextUnchanged) {
    const DamagedCase& c = GetParam();
    Described d = Describe(c.kind, c.record, GRAPHIC_PROPERTY_ALL, 0, "Keep=1 ");
    // Refusal is complete: the status reports it, and both the text and the done flag keep their
    // earlier values, so a caller can go on with what it had.
    EXPECT_EQ(d.status, STATUS_BAD_ARGUMENT);
    EXPECT_EQ(d.text, "Keep=1 ");
    EXPECT_EQ(d.done, 0u);
}

// A claim of 4 over the three characters of "abc" is the nearest miss, one byte too far. The
// claims of 0 are refused as well, so a record can be too short even when there is no text to
// read.
INSTANTIATE_TEST_SUITE_P(Table, GraphicTextDamaged,
                         ::testing::Values(DamagedCase{Kind::AltText, attributebytes::AltTextClaiming(400, 15, "abc")},
                                           DamagedCase{Kind::AltText, attributebytes::AltTextClaiming(4, 15, "abc")},
                                           DamagedCase{Kind::AltText, attributebytes::AltTextClaiming(0, 10, "")},
                                           DamagedCase{Kind::Caption, attributebytes::CaptionClaiming(300, 35, "abc")},
                                           DamagedCase{Kind::Caption, attributebytes::CaptionClaiming(0, 30, "")}));

// The text stops at a NUL inside it, as "%.*s" would.
TEST(GraphicText, StopsAtANulInsideTheText) {
    // The length 5 keeps the NUL inside the string. The quote after it must not count either: the
    // text is still written in single quotes, so the search for a free quote stops at the NUL too.
    Described d = Describe(Kind::AltText, attributebytes::AltText(std::string("ab\0'c", 5)), 0);
    EXPECT_EQ(d.text, "AltText='ab' ");
}

// Only what fits the caller's text is written, all of it or nothing.
TEST(GraphicText, BoundedByTheCallersText) {
    const std::string alt(300, 'a');
    const std::string piece = "AltText='" + alt + "' ";
    // The piece is 9 + 300 + 2 = 311 characters and follows 4 already there, so a size of 315
    // holds them all but not the closing NUL. One byte more, 316, is enough for the second call.
    Described d = Describe(Kind::AltText, attributebytes::AltText(alt), 0, 0, "X=1 ",
                           static_cast<DWORD>(4 + piece.size()));
    EXPECT_EQ(d.status, STATUS_BAD_ARGUMENT);
    EXPECT_EQ(d.text, "X=1 ");
    EXPECT_EQ(d.done, 0u);
    d = Describe(Kind::AltText, attributebytes::AltText(alt), 0, 0, "X=1 ", static_cast<DWORD>(5 + piece.size()));
    EXPECT_EQ(d.status, 0u);
    EXPECT_EQ(d.text, "X=1 " + piece);
}

TEST(GraphicText, MissingArgumentsRefused) {
    char text[16] = "";
    DWORD done = 0;
    EXPECT_EQ(CalculateGraphicAttributesALTTEXTString(nullptr, text, sizeof text, 0, &done), STATUS_BAD_ARGUMENT);
    Bytes record = attributebytes::Caption("x");
    EXPECT_EQ(CalculateGraphicAttributesCAPTIONString(reinterpret_cast<const CDCAPTION*>(record.data()), nullptr, 8,
                                                      1, &done),
              STATUS_BAD_ARGUMENT);
    // Without done flags the text is still written.
    EXPECT_EQ(CalculateGraphicAttributesCAPTIONString(reinterpret_cast<const CDCAPTION*>(record.data()), text,
                                                      sizeof text, 1, nullptr),
              0u);
    EXPECT_STREQ(text, "Caption='x' ");
}

TEST(GraphicRecord, TakesNoProperties) {
    // The call reports success without changing a byte, so callers can't take status 0 as a sign
    // that the property was applied.
    Bytes record = attributebytes::AltText("x");
    Bytes before = record;
    EXPECT_EQ(ApplyPropertiesToGraphicRecord(nullptr, record.data(), "AltText=y"), 0u);
    EXPECT_EQ(record, before);
}

}  // namespace
