// The end of the document head: the style sheet from definitions and cell
// borders, "</head>" and the body tag.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "render/document_head.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/tag_stack.h"
#include "tests/render/head_records.h"

namespace {

using headrecords::Bytes;
using headrecords::Cell;
using headrecords::Definition;
using headrecords::RecordList;
using headrecords::Text;

class DocumentHeadTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_.reset(new html_generation_context());
        context_->flavour = FLAVOUR_XHTML;
        AttachOutputBuffer(context_.get(), buffer_, sizeof(buffer_));
    }
    void TearDown() override { FreeXMLStacks(context_.get()); }
    void Use(RecordList& records) {
        context_->current_record = records.first();
        context_->last_record = records.last();
    }
    std::string Output() const { return std::string(context_->buffer, context_->buffer_used); }

    std::unique_ptr<html_generation_context> context_;
    char buffer_[8192];
};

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

TEST_F(DocumentHeadTest, ShortRecordsWriteNoRule) {
    Bytes shortCell = Cell(0xA0);
    shortCell.resize(10);
    Bytes shortDefinition = Definition(1, 2880);
    shortDefinition.resize(5);
    RecordList records({shortCell, shortDefinition});
    Use(records);
    context_->options1 = OPT1_CSS_BORDERS;
    EXPECT_EQ(WriteStyleSheet(context_.get()), NOERROR);
    EXPECT_EQ(Output(), "");
}

TEST_F(DocumentHeadTest, ExtraStyleSheetInfo) {
    RecordList records({Text("a")});
    Use(records);
    char properties[] = "AddStyleSheetInfo='p {color: red}'";
    context_->properties = properties;
    EXPECT_EQ(WriteStyleSheet(context_.get()), NOERROR);
    EXPECT_EQ(Output(), "<style type=\"text/css\">p {color: red}</style>");
}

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
        RecordList records({Text("a", c.colour), Text("b", c.colour), Text("c", 0)});
        Use(records);
        std::string properties = c.properties;
        context_->properties = &properties[0];
        context_->options1 = c.options1;
        EXPECT_EQ(WriteBodyTag(context_.get()), NOERROR) << c.name;
        EXPECT_EQ(Output(), c.expected) << c.name;
    }
}

TEST_F(DocumentHeadTest, WholeHeadOnceAndNeverInFragments) {
    RecordList records({Definition(1, 2880), Text("a")});
    Use(records);
    ASSERT_EQ(WriteDocumentHead(context_.get()), NOERROR);
    EXPECT_EQ(Output(),
              "<style type=\"text/css\">div.pabid1 {margin-left: 2.00in; }</style></head>"
              "<body text='#000000' bgcolor='#ffffff'>");
    EXPECT_EQ(context_->head_written, 1u);
    ASSERT_EQ(WriteDocumentHead(context_.get()), NOERROR);
    EXPECT_EQ(Output().size(), std::string("<style type=\"text/css\">div.pabid1 {margin-left: 2.00in; }</style></head>"
                                           "<body text='#000000' bgcolor='#ffffff'>")
                                   .size());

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
    char tiny[20];
    AttachOutputBuffer(context_.get(), tiny, sizeof tiny);
    EXPECT_NE(WriteDocumentHead(context_.get()), NOERROR);
    EXPECT_EQ(context_->head_written, 0u);
}

}  // namespace
