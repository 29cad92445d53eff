// Attributes from ID-and-name records and CSS from border records.
#include "render/element_attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "platform/testing.h"
#include "render/generation_context.h"
#include "tests/support/element_records.h"
#include "tests/support/render_records.h"

namespace {

using elementbytes::Border;
using elementbytes::Bytes;
using elementbytes::IdTexts;
using renderbytes::Rendering;

// Runs one record through CalculateXMLIDName on a rendering of its own, so no output or option
// carries over between calls. Without a status pointer the helper itself expects NOERROR, which is
// why callers that look just at the text still check the result. It uses EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
std::string IdAttributes(const Bytes& record, DWORD options3 = 0, char* extra = nullptr, STATUS* status = nullptr) {
    Rendering r;
    r.context()->options3 = options3;
    const STATUS s = CalculateXMLIDName(record.data(), static_cast<DWORD>(record.size()), r.context(), extra);
    if (status)
        *status = s;
    else
        EXPECT_EQ(s, NOERROR);
    return r.Output();
}

// The texts are given as id, class, style, title, extra, name, but the output order is id, name,
// class, style, title, extra: "n1" comes last in the input and second in the output. Every
// attribute brings its own leading blank, and an extra text that already starts with a blank does
// not get a second one. Writer keys such as DovraTH, Caption and src are dropped before quoting,
// so a text made of nothing else leaves no stray blank.
TEST(IdName, WritesTheAttributesInOrder) {
    const struct {
        const char* name;
        IdTexts texts;
        DWORD options3;
        const char* expected;
    } cases[] = {
        {"only a title", {"", "", "", "Tip", "", ""}, 0, " title=\"Tip\""},
        {"all texts",
         {"i1", "c1", "color:red", "t1", "", "n1"},
         0,
         " id=\"i1\" name=\"n1\" class=\"c1\" style=\"color:red\" title=\"t1\""},
        {"hostile texts escaped",
         {"", "a'b", "x<y", "say \"hi\" & go", "", ""},
         0,
         " class=\"a'b\" style=\"x&lt;y\" title=\"say &quot;hi&quot; &amp; go\""},
        {"extra text after the others", {"i", "", "", "", "width=5", ""}, 0, " id=\"i\" width=5"},
        {"extra text starting with a blank", {"", "", "", "", " width=5", ""}, 0, " width=5"},
        {"writer keys removed", {"", "", "", "", "DovraTH=Yes width=5 Caption=x src=a.gif", ""}, 0, " width=5"},
        {"only writer keys", {"", "", "", "", "DovraTHEAD=Yes", ""}, 0, ""},
        {"auto quote", {"", "", "", "", "a=b c=d", ""}, OPT3_AUTO_QUOTE_HTML_PARAMS, " a=\"b\" c=\"d\""},
        {"auto quote without writer keys", {"", "", "", "", "DovraTH=Yes a=b", ""}, OPT3_AUTO_QUOTE_HTML_PARAMS,
         " a=\"b\""},
        {"auto quote of writer keys only", {"", "", "", "", "Caption=x", ""}, OPT3_AUTO_QUOTE_HTML_PARAMS, ""},
        {"empty record", {"", "", "", "", "", ""}, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IdAttributes(elementbytes::IdName(c.texts), c.options3), c.expected) << c.name;
}

// The lengths are checked as a whole before anything is written: the id and title here would still
// fit, yet they are left out too. IdAttributes also expects NOERROR, so a malformed record costs
// its attributes and not the rendering.
TEST(IdName, LengthsRunningPastTheRecordWriteNothing) {
    // The texts are there, but the record ends before the last one: its
    // lengths are not to be trusted, so nothing of it is written.
    const Bytes record = elementbytes::IdName({"id1", "", "", "title", "", "nm"});
    EXPECT_EQ(IdAttributes(Bytes(record.begin(), record.end() - 1)), "");
    // The same with only the name's length raised past the end.
    Bytes raised = record;
    // The word at offset 14 is the name's length. "nm" has 2 bytes, so 3 claims one byte beyond
    // the record while the other texts stay in range.
    elementbytes::SetWord(raised, 14, 3);
    EXPECT_EQ(IdAttributes(raised), "");
    // Shorter than the fixed part, and no record at all.
    EXPECT_EQ(IdAttributes(Bytes(record.begin(), record.begin() + 25)), "");
    // A null record counts as nothing to write and returns NOERROR, whereas a null context is the
    // caller's error and returns STATUS_BAD_ARGUMENT.
    Rendering r;
    EXPECT_EQ(CalculateXMLIDName(static_cast<const record_storage*>(nullptr), r.context(), nullptr), NOERROR);
    EXPECT_EQ(CalculateXMLIDName(record.data(), static_cast<DWORD>(record.size()), nullptr, nullptr),
              STATUS_BAD_ARGUMENT);
}

TEST(IdName, ReadsTheTexts) {
    // The lengths run from 1 to 6 and each text has its own letter, so two swapped fields or a
    // wrong running offset would show in at least one comparison.
    const Bytes record = elementbytes::IdName({"a", "bb", "ccc", "dddd", "eeeee", "ffffff"});
    idname_texts texts;
    ASSERT_TRUE(ReadIDNameTexts(record.data(), static_cast<DWORD>(record.size()), &texts));
    // The texts are rebuilt from pointer and length, so the comparison does not depend on a
    // terminating zero after each one.
    EXPECT_EQ(std::string(texts.id, texts.id_length), "a");
    EXPECT_EQ(std::string(texts.class_name, texts.class_length), "bb");
    EXPECT_EQ(std::string(texts.style, texts.style_length), "ccc");
    EXPECT_EQ(std::string(texts.title, texts.title_length), "dddd");
    EXPECT_EQ(std::string(texts.extra, texts.extra_length), "eeeee");
    EXPECT_EQ(std::string(texts.name, texts.name_length), "ffffff");
    // The same struct still holds the six texts of the successful call. A failed read has to clear
    // them, so that a caller cannot go on with old pointers, and it leaves an empty string rather
    // than null in the name.
    EXPECT_FALSE(ReadIDNameTexts(record.data(), static_cast<DWORD>(record.size() - 1), &texts));
    EXPECT_EQ(texts.name_length, 0);
    EXPECT_STREQ(texts.name, "");
}

// The argument takes the place of the record's extra text, so "ignored=1" does not appear, while
// the id still comes from the record. The argument is filtered like the record's text: src and
// DovraDataTable go, and the quoted alt value keeps its inner blank.
TEST(IdName, ExtraTextArgumentReplacesTheRecords) {
    char extra[] = "src=x.gif alt='a b' DovraDataTable=1";
    const Bytes record = elementbytes::IdName({"p", "", "", "", "ignored=1", ""});
    EXPECT_EQ(IdAttributes(record, 0, extra), " id=\"p\" alt='a b'");
}

TEST(IdName, FailedCopyOfTheExtraTextReturns263) {
    Rendering r;
    const Bytes record = elementbytes::IdName({"i", "", "", "", "width=5", ""});
    // The failure is set up after the rendering and the record are built, so that it falls inside
    // the call under test. It is reset before the checks, and the fired count is read ahead of
    // that reset.
    PlatformTestResetFailures();
    PlatformTestFailAllocation(1);
    const STATUS status = CalculateXMLIDName(record.data(), static_cast<DWORD>(record.size()), r.context(), nullptr);
    const bool fired = PlatformTestFailuresFired() > 0;
    PlatformTestResetFailures();
    EXPECT_TRUE(fired);
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    // The id was written before the extra text was copied, and it stays: a failure does not take
    // back attributes already in the output.
    EXPECT_EQ(r.Output(), " id=\"i\"");
}

// Values that already have quotes are kept, blanks and "=" inside them included, and a quote left
// open is closed with the same character. An unquoted value runs to the next blank, so in
// "href=page?x=1&y=2 t=3" just the first "=" separates name and value. A name without "=" stays
// bare, while "a=" gets an empty quoted value.
TEST(AutoQuote, RewritesUnquotedValues) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a=b c=d", "a=\"b\" c=\"d\""},
        {"a=b", "a=\"b\""},
        {"a=\"x y\" b=z", "a=\"x y\" b=\"z\""},
        {"a='x=y' b", "a='x=y' b"},
        {"v=it's", "v=\"it&quot;s\""},
        {"h=<b>", "h=\"&lt;b&gt;\""},
        {"href=page?x=1&y=2 t=3", "href=\"page?x=1&y=2\" t=\"3\""},
        {"nowrap", "nowrap"},
        {"a=", "a=\"\""},
        {"a='open", "a='open'"},
    };
    for (const auto& c : cases) EXPECT_EQ(AutoQuoteHTMLParams(c.text, std::strlen(c.text)), c.expected) << c.text;
}

std::string BorderCss(const Bytes& record) {
    Rendering r;
    // The border text is returned in the session's message_text and not in the output. The old
    // content makes a call that leaves the buffer alone, or appends to it, fail the comparison.
    std::strcpy(r.session()->message_text, "stale");
    EXPECT_EQ(CalculateXMLBorderString(record.data(), static_cast<DWORD>(record.size()), r.context(), 0), NOERROR);
    return r.session()->message_text;
}

// The arguments follow the record's order top, left, bottom, right. CSS wants top, right, bottom,
// left, so widths 1, 2, 3, 4 come out as "1 4 3 2".
Border Widths(uint16_t style, uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t flags = 0) {
    Border b;
    b.style = style;
    b.top = top;
    b.left = left;
    b.bottom = bottom;
    b.right = right;
    b.flags = flags;
    return b;
}

TEST(BorderString, BuildsTheDeclarations) {
    Border rgb = Widths(2, 1, 1, 1, 1);
    rgb.colourFlags = 1;
    rgb.red = 10;
    rgb.green = 20;
    rgb.blue = 30;
    // A stored black under a drop shadow gives the same light grey, rgb(211,211,211), as a shadow
    // with no colour at all. With widths of 3 the right and bottom sides grow to 12px; widths that
    // are already 12 stay as they are.
    Border shadowBlack = Widths(0, 3, 3, 3, 3, 1);
    shadowBlack.colourFlags = 1;
    Border margins = Widths(8, 1, 1, 1, 1);
    // Four equal outer widths shorten to "margin:5", while the inner widths 1, 2, 3, 4 are
    // reordered to "1 4 3 2" just as the border widths are.
    margins.outer[0] = margins.outer[1] = margins.outer[2] = margins.outer[3] = 5;
    margins.inner[0] = 1;
    margins.inner[1] = 2;
    margins.inner[2] = 3;
    margins.inner[3] = 4;
    const struct {
        const char* name;
        Border border;
        const char* expected;
    } cases[] = {
        {"solid, equal widths", Widths(1, 2, 2, 2, 2), " border-style:solid;border-width:2;"},
        {"rgb colour", rgb, " border-style:double;border-color:rgb(10,20,30);border-width:1;"},
        {"unequal widths", Widths(5, 1, 2, 3, 4), " border-style:ridge;border-width: 1 4 3 2;"},
        {"drop shadow, unequal widths", Widths(6, 1, 2, 3, 4, 1),
         " border-style:groove;border-color:rgb(211,211,211);border-width:0px 12px 12px 0px;"},
        {"drop shadow, narrow", Widths(1, 3, 3, 3, 3, 1),
         " border-style:inset;border-color:rgb(211,211,211);border-width: 3px 12px 12px 3px;"},
        {"drop shadow, black rgb", shadowBlack,
         " border-style:inset;border-color:rgb(211,211,211);border-width: 3px 12px 12px 3px;"},
        {"drop shadow, wide", Widths(4, 12, 12, 12, 12, 1),
         " border-style:outset;border-color:rgb(211,211,211);border-width:12;"},
        {"unknown style", Widths(99, 0, 0, 0, 0), " border-style:solid;border-width:0;"},
        {"none", Widths(0, 0, 0, 0, 0), " border-style:none;border-width:0;"},
        {"margins and padding", margins, " border-style:dashed;border-width:1;margin:5;padding: 1 4 3 2;"},
    };
    for (const auto& c : cases) EXPECT_EQ(BorderCss(elementbytes::BorderInfo(c.border)), c.expected) << c.name;
}

// Optional parts are judged one by one by the record's size. Cut to 48 bytes the record loses its
// colour and keeps its margin, so the colour lies behind the outer widths; cut to 40 it loses the
// margin as well.
TEST(BorderString, ShortRecordsWriteOnlyWhatTheyHold) {
    Border b = Widths(1, 2, 2, 2, 2);
    b.colourFlags = 1;
    b.red = 1;
    b.outer[0] = 7;
    const Bytes whole = elementbytes::BorderInfo(b);
    EXPECT_EQ(BorderCss(whole), " border-style:solid;border-color:rgb(1,0,0);border-width:2;margin: 7 0 0 0;");
    // Without the colour bytes: no colour; without the outer widths: no margin.
    EXPECT_EQ(BorderCss(Bytes(whole.begin(), whole.begin() + 48)),
              " border-style:solid;border-width:2;margin: 7 0 0 0;");
    EXPECT_EQ(BorderCss(Bytes(whole.begin(), whole.begin() + 40)), " border-style:solid;border-width:2;");
    // With the fixed part incomplete no declaration is written, but the buffer is still set to a
    // single blank, which replaces the old text.
    EXPECT_EQ(BorderCss(Bytes(whole.begin(), whole.begin() + 25)), " ");
    Rendering r;
    EXPECT_EQ(CalculateXMLBorderString(nullptr, 0, r.context(), 0), NOERROR);
    EXPECT_STREQ(r.session()->message_text, " ");
    EXPECT_EQ(CalculateXMLBorderString(whole.data(), 60, nullptr, 0), STATUS_BAD_ARGUMENT);
}

}  // namespace
