// The end of the document head: the style sheet from definitions and cell
// borders, "</head>" and the body tag.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "render/document_head.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/tables.h"
#include "render/tag_stack.h"
#include "tests/render/head_records.h"

namespace {

// The lowest byte is the face, the next the attributes, then the palette colour, and the top byte
// the size in points (0x0A is 10). 0x0C000001 in the cases below thus differs from this font in
// size alone.
constexpr DWORD kDefaultFont = 0x0A000001;  // face 1, 10 points, as headrecords::Text writes

using headrecords::Bytes;
using headrecords::Cell;
using headrecords::Definition;
using headrecords::RecordList;
using headrecords::Text;

// Holds one generation context and the buffer it writes to. A case sets up in a fixed order:
// SetUp, then Use with a record list, then options and properties, because SetUp replaces the
// context and drops whatever was set on the old one.
class DocumentHeadTest : public ::testing::Test {
protected:
    // gtest calls this once per test, and the table-driven tests call it again at the top of each
    // pass, so that no option, stack entry or output reaches the next row.
    void SetUp() override {
        // Cases call SetUp again for a fresh context: the last one's state goes first.
        if (context_) TearDown();
        context_.reset(new html_generation_context());
        context_->flavour = FLAVOUR_XHTML;
        // The item's default font, as the stream writer sets it.
        context_->base_font = kDefaultFont;
        // Attaching again makes the next output start at the front of the same buffer; the old
        // bytes are not cleared, which is why Output() goes by buffer_used.
        AttachOutputBuffer(context_.get(), buffer_, sizeof(buffer_));
    }
    // Has to run while the context still exists, since the tag stack and the table state are
    // reached through it. It leaves context_ set, and the unique_ptr deletes the context later, in
    // SetUp or with the fixture. The record list of a case is already out of scope by then, so the
    // clean-up must not depend on records.
    void TearDown() override {
        FreeXMLStacks(context_.get());
        FreeTableState(context_.get());
    }
    // Gives the context both ends of the list without handing over ownership. The list must
    // outlive the calls under test; the non-const reference keeps a temporary from being passed.
    void Use(RecordList& records) {
        context_->current_record = records.first();
        context_->last_record = records.last();
    }
    // Takes the length from buffer_used instead of looking for a terminator, so a stray NUL in the
    // output would make a comparison fail. It reads the context's own buffer pointer and so
    // follows a later AttachOutputBuffer.
    std::string Output() const { return std::string(context_->buffer, context_->buffer_used); }

    std::unique_ptr<html_generation_context> context_;
    char buffer_[8192];
};

// Expected strings are the whole output, so "" means that not even an empty style element appears.
// Margins are in 1/1440 inch. A paragraph states its margin in full, 2880 / 1440 = 2.00in, while a
// list leaves out the default inch: (2880 - 1440) / 1440 = 1.00in. In a cell's flag byte each side
// has two bits: 0xA0 is 2, 2, 0, 0, with top and bottom in the upper half, and 0x55 is width 1 on
// all sides, the default that needs no rule.
TEST_F(DocumentHeadTest, StyleSheetRules) {
    const struct {
        const char* name;
        std::vector<Bytes> records;
        DWORD options1;
        DWORD options2;
        const char* expected;
    } cases[] = {
        {"nothing to style", {Text("a")}, 0, 0, ""},
        {"left margin of two inches", {Definition(1, 2880)}, 0, 0,
         "<style type=\"text/css\">div.pabid1 {margin-left: 2.00in; }</style>"},
        {"default margin", {Definition(1, 1440)}, 0, 0, "<style type=\"text/css\">div.pabid1 {}</style>"},
        // A one-and-a-half line spacing declaration keeps its colon.
        {"numbered list spacing", {Definition(2, 1440, 0x1000, 1)}, 0, 0,
         "<style type=\"text/css\">ol.pabid2 {list-style-type: decimal; margin-top: 0; margin-bottom: 0; }"
         "ol.pabid2 LI {line-height: 1.5em; }</style>"},
        {"bulleted list, double spacing", {Definition(3, 2880, 0x0400, 2)}, 0, 0,
         "<style type=\"text/css\">ul.pabid3 {margin-left: 1.00in; list-style-type: disc; margin-top: 0; "
         "margin-bottom: 0; }ul.pabid3 LI {line-height: 2em; }</style>"},
        {"same borders twice", {Cell(0xA0), Cell(0xA0)}, OPT1_CSS_BORDERS, 0,
         "<style type=\"text/css\">td.brdr2020 {border-top:2px solid black; border-left:none; "
         "border-right:none; border-bottom: 2px solid black; }</style>"},
        {"default borders", {Cell(0x55)}, OPT1_CSS_BORDERS, 0, ""},
        {"no borders", {Cell(0)}, OPT1_CSS_BORDERS, 0, "<style type=\"text/css\">td.brdr0000 {border:none; }</style>"},
        {"borders without CSSBorders", {Cell(0xA0)}, 0, 0, ""},
        {"borders with standard font tags", {Cell(0xA0)}, OPT1_CSS_BORDERS | OPT1_STANDARD_FONT_TAGS, 0, ""},
        {"inline styles", {Definition(1, 2880)}, 0, OPT2_MOVE_STYLES_INLINE, ""},
        {"line ends", {Definition(1, 2880)}, OPT1_CRLF_LINES, 0,
         "<style type=\"text/css\">div.pabid1 {margin-left: 2.00in; }\n</style>"},
    };
    for (const auto& c : cases) {
        SetUp();
        RecordList records(c.records);
        Use(records);
        context_->options1 = c.options1;
        context_->options2 = c.options2;
        // EXPECT keeps the loop going after a bad row, and the streamed name tells which row it
        // was.
        EXPECT_EQ(WriteStyleSheet(context_.get()), NOERROR) << c.name;
        EXPECT_EQ(Output(), c.expected) << c.name;
    }
}

// Border widths of 10 and more: the class code has one hex digit per side,
// so two cells whose decimal codes share their first four characters get
// two rules.
TEST_F(DocumentHeadTest, WideBordersGiveDistinctClasses) {
    // top 10, right 1, bottom 1, left 1  /  top 1, right 0, bottom 1, left 1
    RecordList records({Cell(0, 0x1A11, true), Cell(0, 0x1101, true)});
    // With decimal widths the codes would be 10111 and 1011, alike in their first four characters.
    // In hex they are A111 and 1011, always one digit per side in the order top, right, bottom,
    // left.
    Use(records);
    context_->options1 = OPT1_CSS_BORDERS;
    EXPECT_EQ(CellBorderCode(records[0]), "A111");
    EXPECT_EQ(CellBorderCode(records[1]), "1011");
    ASSERT_EQ(WriteStyleSheet(context_.get()), NOERROR);
    const std::string out = Output();
    EXPECT_NE(out.find("td.brdrA111 {border-top:10px solid black; "), std::string::npos) << out;
    EXPECT_NE(out.find("td.brdr1011 {border-top:1px solid black; border-left:1px solid black; "
                       "border-right:none; border-bottom: 1px solid black; }"),
              std::string::npos)
        << out;
}

// A definition with its first-line margin and second flag word.
Bytes Pab(uint16_t id, uint16_t left, uint16_t first, uint16_t flags, uint16_t flags2) {
    // Definition fills in the left margin and the first flag word; the two values it takes no
    // argument for are then written over the finished record at their byte offsets, 18 and 68. A
    // first-line margin equal to the left one means no indent and no hang.
    Bytes b = Definition(id, left, flags);
    headrecords::Put16(b, 18, first);
    headrecords::Put16(b, 68, flags2);
    return b;
}

// List styles, direction and the list margin forms of the class rules.
TEST_F(DocumentHeadTest, ListStylesDirectionAndMargins) {
    // The second flag word is read according to the list kind in the first: 0x0800 is a circle in
    // a bulleted list (0x0400), but together with 0x0002 it is upper roman in a numbered one
    // (0x1000). For the hanging lists, 2880 leaves 1.00in after the default inch, split into
    // 0.25in padding and 0.75in margin. 1728 leaves only 288 / 1440 = 0.20in, which all becomes
    // padding. A hang of 2880 - 2600 = 280 is under a quarter inch (360) and gets no padding.
    const struct {
        const char* name;
        Bytes definition;
        // With relative indents the percentages fit a page of 12240 units (8.5 inches) with the
        // fraction dropped: 2880 / 12240 is 23.5, written as 23. Lists again leave out the default
        // 1440 first: 1800 gives 360 / 12240, or 2%, and 2880 gives 11%, split into 4% margin and
        // 7% padding. Some numbers are padded to three places, hence the extra spaces in the
        // expected rules.
        DWORD options4;
        // Zero leaves the direction to the 0x4000 bit of the definition; 1 writes ltr even though
        // the definition has no direction of its own.
        DWORD forceDirection;
        const char* rule;
    } cases[] = {
        {"lower alpha", Pab(4, 1440, 1440, 0x1000, 0x1802), 0, 0,
         "ol.pabid4 {list-style-type: lower-alpha; margin-top: 0; margin-bottom: 0; }"},
        {"lower roman", Pab(4, 1440, 1440, 0x1000, 0x1002), 0, 0,
         "ol.pabid4 {list-style-type: lower-roman; margin-top: 0; margin-bottom: 0; }"},
        {"upper alpha", Pab(4, 1440, 1440, 0x1000, 0x1800), 0, 0,
         "ol.pabid4 {list-style-type: upper-alpha; margin-top: 0; margin-bottom: 0; }"},
        {"upper roman", Pab(4, 1440, 1440, 0x1000, 0x0802), 0, 0,
         "ol.pabid4 {list-style-type: upper-roman; margin-top: 0; margin-bottom: 0; }"},
        {"circle", Pab(4, 1440, 1440, 0x0400, 0x0800), 0, 0,
         "ul.pabid4 {list-style-type: circle; margin-top: 0; margin-bottom: 0; }"},
        {"square", Pab(4, 1440, 1440, 0x0400, 0x1000), 0, 0,
         "ul.pabid4 {list-style-type: square; margin-top: 0; margin-bottom: 0; }"},
        {"checked", Pab(4, 1440, 1440, 0x0400, 0x0002), 0, 0,
         "ul.pabid4 {list-style-type: disc; margin-top: 0; margin-bottom: 0; }"},
        {"right to left", Pab(5, 1440, 1440, 0, 0x4000), 0, 0, "div.pabid5 { direction: rtl;}"},
        {"forced left to right", Pab(5, 1440, 1440, 0, 0), 0, 1, "div.pabid5 { direction: ltr;}"},
        // A hanging marker sits in a quarter inch of padding, or in the
        // whole margin when that is narrower.
        {"hanging list", Pab(6, 2880, 2160, 0x0400, 0), 0, 0,
         "ul.pabid6 {padding-left: 0.25in; margin-left: 0.75in; list-style-type: disc; margin-top: 0; "
         "margin-bottom: 0; }"},
        {"narrow hanging list", Pab(6, 1728, 1296, 0x0400, 0), 0, 0,
         "ul.pabid6 {margin-left: 0.0in; padding-left: 0.20in; list-style-type: disc; margin-top: 0; "
         "margin-bottom: 0; }"},
        {"short hang", Pab(6, 2880, 2600, 0x0400, 0), 0, 0,
         "ul.pabid6 {margin-left: 1.00in; list-style-type: disc; margin-top: 0; margin-bottom: 0; }"},
        {"relative paragraph", Pab(7, 2880, 2880, 0, 0), OPT4_RELATIVE_INDENTS, 0,
         "div.pabid7 {margin-left:  23%; }"},
        {"relative first line", Pab(7, 1440, 2880, 0, 0), OPT4_RELATIVE_INDENTS, 0,
         "div.pabid7 {text-indent:  11%; }"},
        {"relative list, small", Pab(8, 1800, 1800, 0x1000, 0), OPT4_RELATIVE_INDENTS, 0,
         "ol.pabid8 {margin-left: 2%; list-style-type: decimal; margin-top: 0; margin-bottom: 0; }"},
        {"relative list, middle", Pab(8, 2000, 2000, 0x1000, 0), OPT4_RELATIVE_INDENTS, 0,
         "ol.pabid8 {margin-left: 0%; padding-left:   4%; list-style-type: decimal; margin-top: 0; "
         "margin-bottom: 0; }"},
        {"relative list, wide", Pab(8, 2880, 2880, 0x1000, 0), OPT4_RELATIVE_INDENTS, 0,
         "ol.pabid8 {margin-left:   4%; padding-left: 7%; list-style-type: decimal; margin-top: 0; "
         "margin-bottom: 0; }"},
    };
    for (const auto& c : cases) {
        SetUp();
        RecordList records({c.definition});
        Use(records);
        context_->options4 = c.options4;
        context_->force_direction = c.forceDirection;
        EXPECT_EQ(WriteStyleSheet(context_.get()), NOERROR) << c.name;
        // The style element is added here, so the table holds just the rule; an additional rule
        // from the same definition would fail the comparison too.
        EXPECT_EQ(Output(), std::string("<style type=\"text/css\">") + c.rule + "</style>") << c.name;
    }
}

// Bullet graphics: the list's own graphic, an empty address when only
// another kind has one; characters that would end the address, the style
// attribute or the element are escaped.
TEST_F(DocumentHeadTest, BulletGraphics) {
    // Holds each character that must be escaped: the quote becomes %27, the angle brackets %3C and
    // %3E, the ampersand %26 and the double quote %22. Slash and dot stay as they are.
    char disc[] = "img/dot's<1>&\".gif";
    // The marker keyword stays behind the address in each bulleted rule, because a browser falls
    // back to it when the image cannot be shown. Only the disc graphic is set, so the circle row
    // gets an empty address and not the disc's.
    const struct {
        const char* name;
        Bytes definition;
        const char* rule;
    } cases[] = {
        {"disc", Pab(1, 1440, 1440, 0x0400, 0),
         "ul.pabid1 {list-style: url('img/dot%27s%3C1%3E%26%22.gif') disc; margin-top: 0; margin-bottom: 0; }"},
        {"circle without its own", Pab(1, 1440, 1440, 0x0400, 0x0800),
         "ul.pabid1 {list-style: url('') circle; margin-top: 0; margin-bottom: 0; }"},
        {"numbers take none", Pab(1, 1440, 1440, 0x1000, 0),
         "ol.pabid1 {list-style-type: decimal; margin-top: 0; margin-bottom: 0; }"},
    };
    for (const auto& c : cases) {
        SetUp();
        RecordList records({c.definition});
        Use(records);
        context_->css_bullet_graphic = disc;
        EXPECT_EQ(WriteStyleSheet(context_.get()), NOERROR) << c.name;
        EXPECT_EQ(Output(), std::string("<style type=\"text/css\">") + c.rule + "</style>") << c.name;
    }
}

// Text in a font of its own: face, attributes, colour, size.
Bytes FontText(const std::string& text, uint32_t font) {
    Bytes b = Text(text);
    // Overwrites the font that Text put at bytes 4 to 7, lowest byte first: 0x0C000001 is stored
    // as 01 00 00 0C.
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(font >> (8 * i));
    return b;
}

// The most used face, colour and size (by characters) become the base font:
// a body rule of its own, a font tag in a fragment with standard font tags,
// nothing where neither can carry it.
TEST_F(DocumentHeadTest, BaseFont) {
    // The counts are kept close so that a wrong measure picks the wrong font. In "by characters"
    // the default font has two records but only 2 characters, against 3 in the single 12 point
    // record. In the attributes row 0x0C000301 becomes 0x0C000001: face, colour and size are taken
    // over, the attribute byte is not.
    const struct {
        const char* name;
        std::vector<Bytes> records;
        DWORD options1;
        const char* properties;
        const char* expected;
        // Where neither a body rule nor a font tag can state another font, this stays the default.
        // Text in the base font gets no markup of its own, so a base font that was never written
        // out would lose its size.
        DWORD baseFont;
        // Null means that no closing text was set; EXPECT_STREQ treats two null pointers as equal.
        const char* closing;
    } cases[] = {
        {"default font", {Text("abc"), FontText("x", 0x0C000001)}, 0, "", "", kDefaultFont, nullptr},
        {"larger text", {Text("ab"), FontText("cde", 0x0C000001)}, 0, "",
         "<style type=\"text/css\">body {font-size: 12pt; }</style>", 0x0C000001, nullptr},
        // Characters count, not records.
        {"by characters", {Text("a"), Text("b"), FontText("cde", 0x0C000001)}, 0, "",
         "<style type=\"text/css\">body {font-size: 12pt; }</style>", 0x0C000001, nullptr},
        {"attributes stay the default's", {FontText("abc", 0x0C000301)}, 0, "",
         "<style type=\"text/css\">body {font-size: 12pt; }</style>", 0x0C000001, nullptr},
        {"global style", {Text("abc")}, 0, "OpeningGlobalStyle='margin: 0; '",
         "<style type=\"text/css\">body {margin: 0; }</style>", kDefaultFont, nullptr},
        {"global style and font", {FontText("abc", 0x0C000001)}, 0, "OpeningGlobalStyle='margin: 0; '",
         "<style type=\"text/css\">body {margin: 0; font-size: 12pt; }</style>", 0x0C000001, nullptr},
        // A long value in braces is the whole rule body.
        {"global rule body", {FontText("abc", 0x0C000001)}, 0, "OpeningGlobalStyle='{margin: 0; padding: 0; }'",
         "<style type=\"text/css\">body {margin: 0; padding: 0; }</style>", 0x0C000001, nullptr},
        {"standard font tags", {FontText("abc", 0x0C000001)}, OPT1_STANDARD_FONT_TAGS, "", "", kDefaultFont,
         nullptr},
        {"standard font tags, fragment", {FontText("abc", 0x0C000001)}, OPT1_STANDARD_FONT_TAGS | OPT1_FRAGMENT, "",
         "<font size='3'>", 0x0C000001, "</font>"},
        {"fragment", {FontText("abc", 0x0C000001)}, OPT1_FRAGMENT, "", "", kDefaultFont, nullptr},
    };
    // Twelve points is the third of these steps, which gives size='3' in the font tag row. SetUp
    // made a new context, so the steps are copied in again on each pass.
    const WORD steps[6] = {8, 10, 12, 14, 18, 24};
    for (const auto& c : cases) {
        SetUp();
        std::memcpy(context_->font_sizes, steps, sizeof steps);
        RecordList records(c.records);
        Use(records);
        // The context takes a writable char pointer, so the literal is copied first. The string
        // must stay in scope and keep its size until the call returns; for an empty one
        // &properties[0] points at the terminator.
        std::string properties = c.properties;
        context_->properties = &properties[0];
        context_->options1 = c.options1;
        EXPECT_EQ(WriteBaseFont(context_.get()), NOERROR) << c.name;
        EXPECT_EQ(Output(), c.expected) << c.name;
        EXPECT_EQ(context_->base_font, c.baseFont) << c.name;
        EXPECT_STREQ(context_->closing_text, c.closing) << c.name;
        // A fragment with a font tag is the one case that leaves an entry on the tag stack, next
        // to its closing text. Rows that write a body rule or nothing at all must leave the stack
        // empty.
        EXPECT_EQ(context_->tag_stack == nullptr, !(c.options1 & OPT1_FRAGMENT) || !c.closing) << c.name;
    }
}

// Declarations are measured without touching what the caller has open or
// written.
TEST_F(DocumentHeadTest, FontDeclarationsLeaveNothingBehind) {
    // Output, an open tag and a current font are all put in place first, so that each of them can
    // be checked for changes afterwards.
    ASSERT_EQ(AppendOutputString(context_.get(), "<span style=\"color: red; \">x"), NOERROR);
    ASSERT_NE(PushXMLStack(context_.get(), 0, "</span>"), nullptr);
    // Differs from the base font in colour, so a comparison with the current font instead of the
    // base font would add a colour declaration and fail below.
    context_->current_font = 0x0A020001;
    const std::string before = Output();
    std::string declarations;
    EXPECT_EQ(FontDeclarations(context_.get(), 0x0C000101, nullptr, false, &declarations), NOERROR);
    // The requested 0x0C000101 also has an attribute bit set, but only the size, 12 against 10,
    // shows up in the declarations.
    EXPECT_EQ(declarations, "font-size: 12pt; ");
    EXPECT_EQ(Output(), before);
    EXPECT_EQ(context_->current_font, 0x0A020001u);
    ASSERT_NE(context_->tag_stack, nullptr);
    EXPECT_STREQ(context_->tag_stack->text, "</span>");
    // The caller's entry is still the only one, so nothing pushed while measuring was left behind.
    EXPECT_EQ(context_->tag_stack->next, nullptr);
}

// At full length both records give a rule, as StyleSheetRules shows. Cut to 10 and 5 bytes they
// end before the fields a rule needs and must be passed over without an error.
TEST_F(DocumentHeadTest, ShortRecordsWriteNoRule) {
    Bytes shortCell = Cell(0xA0);
    shortCell.resize(10);
    Bytes shortDefinition = Definition(1, 2880);
    shortDefinition.resize(5);
    RecordList records({shortCell, shortDefinition});
    Use(records);
    // Without this option the cell would be skipped anyway, and its short length would not be
    // tested.
    context_->options1 = OPT1_CSS_BORDERS;
    EXPECT_EQ(WriteStyleSheet(context_.get()), NOERROR);
    EXPECT_EQ(Output(), "");
}

// The caller's text goes into the style element unchanged, and is enough to open one although no
// record asks for a rule.
TEST_F(DocumentHeadTest, ExtraStyleSheetInfo) {
    RecordList records({Text("a")});
    Use(records);
    // The same array serves both contexts, so the second half also relies on the first call
    // leaving the property string intact.
    char properties[] = "AddStyleSheetInfo='p {color: red}'";
    context_->properties = properties;
    EXPECT_EQ(WriteStyleSheet(context_.get()), NOERROR);
    EXPECT_EQ(Output(), "<style type=\"text/css\">p {color: red}</style>");
    // With inline styles the rules still stand in a style element.
    SetUp();
    Use(records);
    context_->properties = properties;
    context_->options2 = OPT2_MOVE_STYLES_INLINE;
    EXPECT_EQ(WriteStyleSheet(context_.get()), NOERROR);
    EXPECT_EQ(Output(), "<style type=\"text/css\">p {color: red}</style>");
}

// Whether "</head>" is written depends on the caller's HeadTag: without one, or with one that
// opens a head, it is; with a bare title only the line end remains. In the quoted-printable row
// the comparison covers the full length, so a NUL added as line end would be noticed.
TEST_F(DocumentHeadTest, HeadEnd) {
    const struct {
        const char* properties;
        DWORD options1;
        DWORD encoding;
        const char* expected;
    } cases[] = {
        {"", 0, 0, "</head>"},
        {"", OPT1_CRLF_LINES, 0, "</head>\n"},
        {"", OPT1_NUL_LINES, ENCODING_QUOTED_PRINTABLE, "</head>"},
        // The frame took the caller's "</head>" off; it comes back here.
        {"HeadTag='<head><title>x</title></head>'", 0, 0, "</head>"},
        {"HeadTag='<title>x</title>'", OPT1_CRLF_LINES, 0, "\n"},
        {"HeadTag='<head><title>x</title>'", 0, 0, "</head>"},
    };
    for (const auto& c : cases) {
        SetUp();
        std::string properties = c.properties;
        context_->properties = &properties[0];
        context_->options1 = c.options1;
        context_->encoding = c.encoding;
        EXPECT_EQ(WriteHeadEnd(context_.get()), NOERROR) << c.properties;
        EXPECT_EQ(Output(), c.expected) << c.properties;
    }
}

// The text colour is the one used most, and the background is fixed. Standard font tags drop the
// text attribute, and a caller's OpeningBody replaces the whole tag, colours included.
TEST_F(DocumentHeadTest, BodyTag) {
    const struct {
        const char* name;
        uint8_t colour;
        DWORD options1;
        const char* properties;
        const char* expected;
    } cases[] = {
        {"black text", 0, 0, "", "<body text='#000000' bgcolor='#ffffff'>"},
        {"red text", 2, 0, "", "<body text='#ff0000' bgcolor='#ffffff'>"},
        {"blue text", 4, 0, "", "<body text='#0000ff' bgcolor='#ffffff'>"},
        {"standard font tags", 2, OPT1_STANDARD_FONT_TAGS, "", "<body bgcolor='#ffffff'>"},
        {"caller's body", 2, 0, "OpeningBody='<body class=\"x\">'", "<body class=\"x\">"},
    };
    for (const auto& c : cases) {
        SetUp();
        // Two records in the row's colour against one in colour 0, so the majority decides and not
        // the last record.
        RecordList records({Text("a", c.colour), Text("b", c.colour), Text("c", 0)});
        Use(records);
        std::string properties = c.properties;
        context_->properties = &properties[0];
        context_->options1 = c.options1;
        EXPECT_EQ(WriteBodyTag(context_.get()), NOERROR) << c.name;
        EXPECT_EQ(Output(), c.expected) << c.name;
    }
}

// The rule comes first, then the end of the head, then the body tag. The second call must return
// NOERROR and add nothing, which head_written makes possible.
TEST_F(DocumentHeadTest, WholeHeadOnceAndNeverInFragments) {
    RecordList records({Definition(1, 2880), Text("a")});
    Use(records);
    ASSERT_EQ(WriteDocumentHead(context_.get()), NOERROR);
    EXPECT_EQ(Output(),
              "<style type=\"text/css\">div.pabid1 {margin-left: 2.00in; }</style></head>"
              "<body text='#000000' bgcolor='#ffffff'>");
    EXPECT_EQ(context_->head_written, 1u);
    ASSERT_EQ(WriteDocumentHead(context_.get()), NOERROR);
    // Comparing lengths is enough here, because the content was checked above and a repeated head
    // would make the output longer.
    EXPECT_EQ(Output().size(), std::string("<style type=\"text/css\">div.pabid1 {margin-left: 2.00in; }</style></head>"
                                           "<body text='#000000' bgcolor='#ffffff'>")
                                   .size());

    // Each pass has one reason to stay silent: the first is a fragment in the XHTML flavour, the
    // second a whole document in the plain flavour. The context is new each time, so the silence
    // does not come from head_written.
    for (const bool fragment : {true, false}) {
        SetUp();
        Use(records);
        if (fragment)
            context_->options1 = OPT1_FRAGMENT;
        else
            context_->flavour = FLAVOUR_PLAIN;
        EXPECT_EQ(WriteDocumentHead(context_.get()), NOERROR);
        EXPECT_EQ(Output(), "");
    }
}

TEST_F(DocumentHeadTest, FullBufferReportsFailure) {
    RecordList records({Definition(1, 2880)});
    Use(records);
    // The opening style tag alone has 23 characters, so the very first piece of the head does not
    // fit.
    char tiny[20];
    AttachOutputBuffer(context_.get(), tiny, sizeof tiny);
    EXPECT_NE(WriteDocumentHead(context_.get()), NOERROR);
    // A head that failed must not count as written, or a later call would skip it.
    EXPECT_EQ(context_->head_written, 0u);
}

}  // namespace
