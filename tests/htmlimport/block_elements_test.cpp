// Paragraphs, breaks and block elements of the HTML import: the records that
// br, hr, pre, dl, the headings and p, div, center and blockquote leave in
// the import list, compared byte by byte with records written from the
// layouts; the 16,000-byte paragraph limit, the places where a br adds no
// line, the first paragraph of the body, the heading font and its restore,
// the block-quotation shift, nesting that makes one paragraph, and the
// paragraph a block or heading makes at the start of a table cell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "htmlimport/block_elements.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"
#include "tests/support/block_walk.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/pab_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPlain10 = 0x0A000001;  // face 1, plain, colour 0, 10 point
constexpr uint32_t kPlain12 = 0x0C000001;  // the list's own default font
constexpr uint32_t kBold20 = 0x14000101;
constexpr uint32_t kBold16 = 0x10000101;
constexpr uint32_t kBold12 = 0x0C000101;

Bytes Para() { return cdbytes::Paragraph(); }
Bytes Ref(uint16_t id) { return cdbytes::PabReference(id); }
Bytes Text(const std::string& text, uint32_t font = kPlain10) { return cdbytes::Text(text, font); }
Bytes Empty(uint32_t font = kPlain10) { return cdbytes::Text("", font); }
Bytes LineBreak(uint32_t font = kPlain10) { return cdbytes::Text(std::string(1, '\0'), font); }

// The horizontal rule: flags 13, width 100, height 25, both colours 0xFFFF.
Bytes Rule() {
    Bytes out;
    cdbytes::PutWord(out, 0xFFC9);
    cdbytes::PutWord(out, 16);
    cdbytes::PutDword(out, 13);
    cdbytes::PutWord(out, 100);
    cdbytes::PutWord(out, 25);
    cdbytes::PutWord(out, 0xFFFF);
    cdbytes::PutWord(out, 0xFFFF);
    return out;
}

// A definition made from the import's starting one (84 bytes, margins one
// inch in both forms, the right margin at 100 percent).
pabbytes::Pab Made(uint16_t id) {
    pabbytes::Pab pab;
    pab.id = id;
    pab.leftOffset = 1440;
    pab.firstLineOffset = 1440;
    pab.rightPercent = 100;
    return pab;
}
// A block's: its settings name the right margin's percent, so it is no
// longer the default right margin (Flags2 0x0400 goes).
pabbytes::Pab Block(uint16_t id) {
    pabbytes::Pab pab = Made(id);
    pab.flags2 = 0x0094;
    return pab;
}
// A p's: spacing above doubled (2).
pabbytes::Pab Paragraph(uint16_t id) {
    pabbytes::Pab pab = Block(id);
    pab.above = 2;
    return pab;
}
Bytes Def(const pabbytes::Pab& pab) {
    Bytes out = pabbytes::Native(pab);
    out.resize(pab.length);
    return out;
}

class BlockElementsTest : public BlockWalkFixture {
protected:
    chunk_process_state* state() { return state_.get(); }
    html_import_context* context() { return context_.get(); }
};

struct PageCase {
    const char* name;
    const char* page;
    std::vector<Bytes> records;
};

TEST_F(BlockElementsTest, PagesImportToTheirRecordSequences) {
    pabbytes::Pab quoted = Block(2);
    quoted.leftMargin = 1800;  // a block quotation indents a quarter inch
    quoted.firstLineMargin = 1800;
    quoted.flags = 0x0100;
    quoted.leftOffset = 1800;
    quoted.firstLineOffset = 1800;
    pabbytes::Pab shiftedBack = quoted;
    shiftedBack.id = 3;
    shiftedBack.leftMargin = 1440;
    shiftedBack.rightMargin = 360;
    shiftedBack.firstLineMargin = 1440;
    shiftedBack.leftOffset = 1440;
    shiftedBack.firstLineOffset = 1440;
    pabbytes::Pab afterDivision = Block(3);

    std::vector<PageCase> cases = {
        {"two paragraphs: the first opens the body without a paragraph record",
         "<html><body><p>one</p><p>two</p></body></html>",
         {Def(Paragraph(2)), Ref(2), Empty(), Text("one"), Para(), Def(Paragraph(3)), Ref(3), Empty(), Text("two")}},
        {"br and hr inside one paragraph",
         "<html><body>a<br>b<hr>c</body></html>",
         {Text("a"), LineBreak(), Text("b"), Empty(), Rule(), Empty(), Text("c")}},
        {"a heading, one right after it, then text in the restored font",
         "<html><body><h2>Head</h2><h3>Sub</h3>text</body></html>",
         {Para(), Ref(1), Empty(kBold16), Text("Head", kBold16), Para(), Ref(1), Empty(kBold12), Text("Sub", kBold12),
          Para(), Ref(1), Empty(), Text("text")}},
        {"the block quotation's shift is taken back at its end",
         "<html><body>x<blockquote>q</blockquote>y</body></html>",
         {Text("x"), Para(), Def(quoted), Ref(2), Empty(), Text("q"), Para(), Def(shiftedBack), Ref(3), Empty(),
          Text("y")}},
        {"pre starts a paragraph; dl breaks the line before and after",
         "<html><body>x<pre>a b</pre>y<dl><dt>t</dt><dd>d</dd></dl>z</body></html>",
         {Text("x"), Para(), Ref(1), Empty(), Text("a b"), Text("y"), LineBreak(), Text("t"), Text("d"), LineBreak(),
          Text("z")}},
        {"a p first in a division makes one paragraph; the division's end makes another in the list font",
         "<html><body><div class=\"c\"><p>text</p></div>after</body></html>",
         {Def(Block(2)), Ref(2), Empty(), Text("text"), Para(), Def(afterDivision), Ref(3), Empty(kPlain12),
          Text("after")}},
    };
    cases.push_back({"a p first in a table cell makes no paragraph of its own",
                     "<html><body>x<table><tr><td><p>c</p></td></tr></table></body></html>",
                     {Text("x"), Text("c")}});
    // The division's end copies the definition in force: the division's.
    for (const PageCase& c : cases) {
        Import(c.page);
        ExpectRecords(c.records, c.name);
    }
}

TEST_F(BlockElementsTest, FirstParagraphOfTheBodySetsBodyStart) {
    Import("<html><body><p>one</p></body></html>");
    EXPECT_EQ(context()->body_start, 1u);
    Import("<html><body>x<p>one</p></body></html>");
    EXPECT_EQ(context()->body_start, 0u);
}

TEST_F(BlockElementsTest, ParagraphTextLimitTurnsALineBreakIntoAParagraphBreak) {
    Parse("<html><body>a<br>b</body></html>");
    html_node* br = Elements("br")[0];
    struct Limit {
        DWORD collected;
        std::vector<Bytes> records;
        DWORD after;
    };
    const Limit limits[] = {
        {16000, {LineBreak()}, 16000 + 1 + 20},
        {16001, {Para(), Ref(1), Empty()}, 0},
    };
    for (const Limit& limit : limits) {
        ResetState();
        context()->paragraph_text_size = limit.collected;
        EXPECT_EQ(ImportLineBreak(state(), context(), br), 0);
        ExpectRecords(limit.records, std::to_string(limit.collected));
        EXPECT_EQ(context()->paragraph_text_size, limit.after) << limit.collected;
    }
}

TEST_F(BlockElementsTest, LineBreakThatWouldDoubleABlockAddsNoLine) {
    struct Place {
        const char* page;
        const char* id;  // of the br
    };
    const Place places[] = {
        {"<html><body><div class=\"d\"><br id=\"b\">x</div></body></html>", "b"},
        {"<html><body><div class=\"d\"><span class=\"s\"><br id=\"b\">x</span></div></body></html>", "b"},
        {"<html><body>a<br id=\"b\"><p>x</p></body></html>", "b"},
    };
    for (const Place& place : places) {
        Parse(place.page);
        html_node* br = ById(place.id);
        ASSERT_NE(br, nullptr) << place.page;
        // Nothing at the insertion point: nothing is made.
        ResetState();
        EXPECT_EQ(ImportLineBreak(state(), context(), br), 0);
        ExpectRecords({}, place.page);
        // A text record there already: nothing either.
        ResetState();
        Collect(Text("a"), 0xFF85);
        ImportLineBreak(state(), context(), br);
        ExpectRecords({Text("a")}, place.page);
        // Another record: an empty text makes sure of one.
        ResetState();
        Collect(Ref(1), 0x83);
        ImportLineBreak(state(), context(), br);
        ExpectRecords({Ref(1), Empty()}, place.page);
    }
}

TEST_F(BlockElementsTest, HeadingEndBreaksTheParagraphOnlyBeforeInlineContent) {
    const PageCase cases[] = {
        {"a p follows", "<html><body><h1>H</h1><p>x</p></body></html>",
         {Para(), Ref(1), Empty(kBold20), Text("H", kBold20), Para(), Def(Paragraph(2)), Ref(2), Empty(), Text("x")}},
        {"text follows", "<html><body><h1>H</h1>x</body></html>",
         {Para(), Ref(1), Empty(kBold20), Text("H", kBold20), Para(), Ref(1), Empty(), Text("x")}},
        {"nothing follows", "<html><body><h1>H</h1></body></html>",
         {Para(), Ref(1), Empty(kBold20), Text("H", kBold20)}},
    };
    for (const PageCase& c : cases) {
        Import(c.page);
        ExpectRecords(c.records, c.name);
        EXPECT_EQ(context()->heading_point_size, 0) << c.name;
        EXPECT_EQ(item_->internal->cdtext_template.FontID, kPlain10) << c.name;
    }
}

TEST_F(BlockElementsTest, HeadingRestoresABoldFontAsBold) {
    Parse("<html><body><h4>H</h4></body></html>");
    ResetState();
    item_->internal->cdtext_template.FontID = 0x0E000101;  // bold 14 point
    html_node* heading = Elements("h4")[0];
    ImportHeadingStart(state(), context(), heading);
    EXPECT_EQ(context()->heading_point_size, 10);
    EXPECT_EQ(item_->internal->cdtext_template.FontID, 0x0A000101u);
    ImportHeadingEnd(state(), context(), heading);
    EXPECT_EQ(item_->internal->cdtext_template.FontID, 0x0E000101u);
}

TEST_F(BlockElementsTest, DirectionOfTheBlockChoosesTheTextRecord) {
    struct Direction {
        const char* page;
        DWORD rtl;
    };
    const Direction directions[] = {
        {"<html><body><p dir=\"RTL\">x</p></body></html>", 1},
        {"<html><body><p style=\"direction: rtl\">x</p></body></html>", 1},
        {"<html><body><p dir=\"ltr\" style=\"direction: rtl\">x</p></body></html>", 0},
        {"<html><body><p>x</p></body></html>", 0},
    };
    for (const Direction& d : directions) {
        Import(d.page);
        EXPECT_EQ(context()->right_to_left, d.rtl) << d.page;
        const std::vector<Bytes> records = Records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(Get(records.back(), 0), d.rtl ? 0xFFE4 : 0xFF85) << d.page;
    }
}

TEST_F(BlockElementsTest, ParagraphAndDivisionEndsLeaveOutDoubledBreaks) {
    const PageCase cases[] = {
        {"a p before a table", "<html><body>a<p>x</p><table><tr><td>c</td></tr></table></body></html>",
         {Text("a"), Para(), Def(Paragraph(2)), Ref(2), Empty(), Text("x"), Text("c")}},
        {"the last p", "<html><body>a<p>x</p></body></html>",
         {Text("a"), Para(), Def(Paragraph(2)), Ref(2), Empty(), Text("x")}},
        {"a p before text goes back to the import's definition",
         "<html><body>a<p>x</p>b</body></html>",
         {Text("a"), Para(), Def(Paragraph(2)), Ref(2), Empty(), Text("x"), Para(), Ref(1), Empty(), Text("b")}},
        {"a division before a br and a block",
         "<html><body><div class=\"c\">x</div><br><p>y</p></body></html>",
         {Def(Block(2)), Ref(2), Empty(), Text("x"), Para(), Def(Paragraph(3)), Ref(3), Empty(), Text("y")}},
    };
    for (const PageCase& c : cases) {
        Import(c.page);
        ExpectRecords(c.records, c.name);
    }
}

// A table cell as the skeleton leaves it: the cell, its own definition
// and an empty text, the insertion point on that text.
class CellFixture : public BlockElementsTest {
protected:
    void Cell(uint8_t column, LONG depth = 1) {
        ResetState();
        context()->table_depth = depth;
        Collect(cdbytes::TableCell(0, column), 0xA4);
        pabbytes::Pab cell = Made(7);
        cell.length = 92;
        cell_ = Collect(Def(cell), 0xFF82);
        Collect(Empty(), 0xFF85);
    }
    record_storage* cell_ = nullptr;
};

TEST_F(CellFixture, BlockOpeningACellReplacesTheCellsDefinition) {
    Parse("<html><body><table><tr><td><p align=\"center\">x</p></td></tr></table></body></html>");
    html_node* p = Elements("p")[0];
    struct Column {
        uint8_t column;
        LONG depth;
        uint16_t right;  // the right margin the paragraph takes
    };
    const Column columns[] = {
        {3, 1, 2880},  // the width recorded for column 3
        {63, 1, 4321},
        {64, 1, 0},    // no width slot: none taken
        {70, 1, 0},
        {70, 2, 0},
    };
    for (const Column& c : columns) {
        Cell(c.column, c.depth);
        std::memset(context()->table_column_widths, 0, sizeof context()->table_column_widths);
        context()->table_column_widths[1][3] = 2880;
        context()->table_column_widths[1][63] = 4321;
        // What a column byte past the 64 slots would reach.
        context()->table_column_widths[2][0] = 1111;
        context()->table_column_widths[2][6] = 2222;
        context()->table_column_widths[3][6] = 3333;
        context()->list_base[0] = cell_;
        context()->list_base[3] = cell_;
        EXPECT_EQ(ImportBlockStart(state(), context(), p), 0);

        pabbytes::Pab block = Block(2);
        block.above = 0;  // a p in a cell has no spacing of its own
        block.justify = 3;
        block.rightMargin = c.right;
        block.leftOffset = 0;  // one inch less inside a table
        block.firstLineOffset = 0;
        ExpectRecords({cdbytes::TableCell(0, c.column), Para(), Def(block), Ref(2), Empty(), Empty()},
                      std::to_string(c.column));
        // The removed definition is named nowhere afterwards.
        EXPECT_EQ(context()->list_base[0], nullptr);
        EXPECT_EQ(context()->list_base[3], nullptr);
    }
}

// A block's definition in a cell is made from the one in force, whose
// offsets count the page's inch: a first line indented by a percent has no
// offset of its own, and the one it keeps loses that inch.
TEST_F(CellFixture, BlockInACellLosesThePagesInch) {
    Parse("<html><body><table><tr><td><div style=\"text-indent: 10%\">x</div></td></tr></table></body></html>");
    Cell(0);
    ASSERT_EQ(Get(DefaultDefinition(), 76), 1440);
    EXPECT_EQ(ImportBlockStart(state(), context(), Elements("div")[0]), 0);
    std::vector<Bytes> definitions;
    for (const Bytes& record : Records())
        if (Get(record, 0) == 0xFF82) definitions.push_back(record);
    ASSERT_EQ(definitions.size(), 1u) << Dump(Records());
    EXPECT_EQ(Get(definitions[0], 4), 2);
    EXPECT_EQ(static_cast<int16_t>(Get(definitions[0], 72)), 0);
    EXPECT_EQ(static_cast<int16_t>(Get(definitions[0], 76)), 0) << "the first line's offset";
}

TEST_F(CellFixture, HeadingOpeningACellWithTextUpdatesTheCellsDefinitionInPlace) {
    Parse("<html><body><table><tr><td><h1 align=\"right\">H</h1></td></tr></table></body></html>");
    html_node* heading = Elements("h1")[0];
    // Text before the insertion point (the cell's empty text).
    ResetState();
    context()->table_depth = 1;
    Collect(cdbytes::TableCell(0, 0), 0xA4);
    pabbytes::Pab cell = Made(7);
    cell.length = 92;
    Collect(Def(cell), 0xFF82);
    Collect(Text("earlier"), 0xFF85);
    Collect(Empty(), 0xFF85);
    EXPECT_EQ(ImportHeadingStart(state(), context(), heading), 0);
    cell.justify = 1;
    cell.flags2 = 0x0094;
    cell.leftOffset = 0;  // a cell's margins count no page margin
    cell.firstLineOffset = 0;
    ExpectRecords({cdbytes::TableCell(0, 0), Def(cell), Text("earlier"), Empty()}, "updated in place");
    EXPECT_EQ(item_->internal->cdtext_template.FontID, kBold20);
    ImportHeadingEnd(state(), context(), heading);
    EXPECT_EQ(item_->internal->cdtext_template.FontID, kPlain10);

    // An empty cell: its definition goes and the heading makes the paragraph.
    Cell(0);
    EXPECT_EQ(ImportHeadingStart(state(), context(), heading), 0);
    ExpectRecords({cdbytes::TableCell(0, 0), Para(), Ref(1), Empty(kBold20), Empty()}, "removed");
    ImportHeadingEnd(state(), context(), heading);
}

TEST_F(BlockElementsTest, Word2000DivisionsOpenedByAParagraphMakeOneParagraph) {
    const char* page = "<html><body>x<div class=\"Section1\"><p class=\"MsoNormal\">a</p></div>y</body></html>";
    // Elsewhere the p makes a paragraph of its own and the division's end
    // another.
    Import(page);
    size_t definitions = 0;
    for (const Bytes& record : Records()) definitions += Get(record, 0) == 0xFF82;
    EXPECT_EQ(definitions, 3u) << Dump(Records());

    Parse(page);
    ResetState();
    context()->word2000_document = 1;
    Walk(context()->document);
    const std::vector<Bytes> records = Records();
    EXPECT_EQ(records, (std::vector<Bytes>{Text("x"), Para(), Def(Block(2)), Ref(2), Empty(), Text("a"), Text("y")}))
        << Dump(records);
}

TEST_F(BlockElementsTest, BlockWithABorderHasItsBorderRecord) {
    Import("<html><body>x<div style=\"border: 2px solid\">a</div></body></html>");
    const std::vector<Bytes> records = Records();
    ASSERT_EQ(records.size(), 7u) << Dump(records);
    EXPECT_EQ(records[3], Ref(2));
    EXPECT_EQ(Get(records[4], 0), 0xFFFC);
    EXPECT_EQ(Get(records[4], 2), 60);
    EXPECT_EQ(records[5], Empty());
    // Without a border no such record.
    Import("<html><body>x<div class=\"c\">a</div></body></html>");
    for (const Bytes& record : Records()) EXPECT_NE(Get(record, 0), 0xFFFC);
}

TEST_F(BlockElementsTest, FailedEmitterLeavesItsStatusAndTheStickyFlag) {
    Parse("<html><body>a<hr>b</body></html>");
    ResetState();
    PlatformTestFailAllocation(2);  // the rule record
    const STATUS status = ImportHorizontalRule(state(), context(), Elements("hr")[0]);
    PlatformTestResetFailures();
    EXPECT_EQ(status, 263);
    EXPECT_EQ(context()->status, 263);
    EXPECT_EQ(context()->out_of_memory, 1u);
}

TEST_F(BlockElementsTest, NullArgumentsAreRefused) {
    Parse("<html><body><p>x</p></body></html>");
    html_node* p = Elements("p")[0];
    for (auto entry : {ImportLineBreak, ImportHorizontalRule, ImportPreformattedStart, ImportDefinitionListBreak,
                       ImportHeadingStart, ImportHeadingEnd, ImportBlockStart, ImportParagraphEnd,
                       ImportBlockquoteEnd, ImportDivisionEnd}) {
        EXPECT_EQ(entry(nullptr, context(), p), 1028);
        EXPECT_EQ(entry(state(), nullptr, p), 1028);
        EXPECT_EQ(entry(state(), context(), nullptr), 1028);
    }
    EXPECT_TRUE(Records().empty());
}

}  // namespace
