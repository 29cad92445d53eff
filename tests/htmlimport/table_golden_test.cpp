// Imported HTML tables against whole record sequences written byte by
// byte from the record layouts: the skeleton of each table, the cells'
// settings and texts, and the paragraphs around the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/record_dump.h"
#include "tests/support/table_records.h"

namespace {

using cdbytes::Bytes;
using namespace tablerecords;

// The records a case expects after the item's own, built up in order.
class Expected {
public:
    explicit Expected(uint16_t first_id) : next_id_(first_id) {}
    Expected& Add(const Bytes& record) {
        records_.push_back(record);
        return *this;
    }
    // A cell's skeleton records: the cell, its paragraph with a new
    // definition of the cell's edges, its empty text; then the cell's text.
    Expected& AddCell(Cell cell, const std::string& text, uint16_t flags68 = 0x494) {
        const uint16_t id = next_id_++;
        Add(TableCell(cell)).Add(cdbytes::Paragraph()).Add(CellDefinition(id, cell.left, cell.right, flags68));
        Add(cdbytes::PabReference(id)).Add(cdbytes::Text(""));
        if (!text.empty()) Add(cdbytes::Text(text));
        return *this;
    }
    // The frame: BEGIN, the pre-table record, the border record, END.
    Expected& AddFrame(const Bytes& pre, const Bytes& border) {
        return Add(cdbytes::Begin(0xFFFB)).Add(pre).Add(border).Add(cdbytes::End(0xFFFB));
    }
    Expected& AddParagraph(uint16_t id) {
        return Add(cdbytes::Paragraph()).Add(cdbytes::PabReference(id)).Add(cdbytes::Text(""));
    }
    const std::vector<Bytes>& records() const { return records_; }

private:
    uint16_t next_id_;
    std::vector<Bytes> records_;
};

struct GoldenCase {
    const char* what;
    const char* body;
    const char* properties;
    std::function<std::vector<Bytes>()> expected;
};

class TableGolden : public EditFixture {
protected:
    void SetUp() override {
        EditFixture::SetUp();
        StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("before")}, "Everything");
    }
    std::vector<Bytes> Records() {
        std::vector<Bytes> out;
        for (const Record& record : Output()) out.push_back(record.bytes);
        return out;
    }
};

// A cell at (row, column) of the given width, without spans or borders.
Cell At(uint8_t row, uint8_t column, uint16_t left, uint16_t width, uint16_t fraction, uint8_t signature = kCell) {
    Cell c;
    c.signature = signature;
    c.row = row;
    c.column = column;
    c.left = left;
    c.right = static_cast<uint16_t>(left + width);
    c.fraction = fraction;
    return c;
}

// Cells of one row: each next cell starts at the previous left edge plus
// the width and the 45-twip gap.
Cell Next(Cell c, uint8_t column) {
    const uint16_t width = static_cast<uint16_t>(c.right - c.left);
    c.column = column;
    c.left = static_cast<uint16_t>(c.left + width + 45);
    c.right = static_cast<uint16_t>(c.left + width);
    return c;
}

Cell WithBorders(Cell c, uint8_t border_byte, uint16_t border_word) {
    c.border_byte = border_byte;
    c.border_word = border_word;
    return c;
}

std::string L(const char* utf8) { return LmbcsFromUtf8(utf8); }

// The default width without a width anywhere: 10200 twips over the
// columns; the width fraction of a table that does not adapt to the
// window is (W / n) x 28800 / W, so 28800 over n.
constexpr uint16_t kWhole = 10200, kHalf = 5100;
constexpr uint16_t kOneColumn = 28800, kTwoColumns = 14400;

// The frame without a border attribute: zero thicknesses, solid.
Bytes PlainFrame() { return BorderInfo(1, 0); }

// A table straight in the body: its own paragraph on the body's
// definition 1 comes first.
Expected InBody() {
    Expected e(2);
    e.Add(cdbytes::Paragraph()).Add(cdbytes::PabReference(1));
    return e;
}

// The end of a table straight in the body: the skeleton's closing
// paragraph, and the walk's after the outermost table (the body is not a
// block).
void EndInBody(Expected& e) { e.Add(TableEnd()).AddParagraph(1).AddParagraph(1); }

// The two rows of a first cell spanning two columns over the cells b and
// c, every cell with the border byte; the covered cell (merged to the
// right, 0x4) with the border word, the filled ones with none. The last
// position of the span holds the column span and the span's text.
void AddSpanRows(Expected& e, uint8_t border_byte, uint16_t covered_word) {
    Cell merged = WithBorders(At(0, 0, 1440, kHalf, kTwoColumns), border_byte, covered_word);
    merged.flags = 0x2 | 0x4;
    Cell last = WithBorders(Next(At(0, 0, 1440, kHalf, kTwoColumns), 1), border_byte, 0);
    last.column_span = 2;
    e.AddCell(merged, "").AddCell(last, L("a"));
    const Cell row = WithBorders(At(1, 0, 1440, kHalf, kTwoColumns), border_byte, 0);
    e.AddCell(row, L("b")).AddCell(Next(row, 1), L("c"));
}

const GoldenCase kCases[] = {
    {"a 2 x 2 table with border=1 after a paragraph",
     "<p>x</p><table border=\"1\"><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", "",
     [] {
         Expected e(3);
         e.Add(BlockDefinition(2, 2)).Add(cdbytes::PabReference(2)).Add(cdbytes::Text("")).Add(cdbytes::Text(L("x")));
         // The table's own paragraph, then the frame with the table's
         // border of 1 on every side.
         e.Add(cdbytes::Paragraph()).Add(cdbytes::PabReference(1));
         e.AddFrame(PreTable(2, 2), BorderInfo(1, 1));
         e.Add(TableBegin(Begin{}));
         const Cell first = WithBorders(At(0, 0, 1440, kHalf, kTwoColumns), 0x55, 0x1111);
         e.AddCell(first, L("a")).AddCell(Next(first, 1), L("b"));
         Cell second = first;
         second.row = 1;
         e.AddCell(second, L("c")).AddCell(Next(second, 1), L("d"));
         e.Add(TableEnd());
         // The skeleton's closing paragraph, and the walk's after the
         // outermost table (the body is not a block).
         e.AddParagraph(1).AddParagraph(1);
         return e.records();
     }},
    {"a nested table",
     "<table><tr><td>a<table><tr><td>b</td></tr></table></td></tr></table>", "",
     [] {
         Expected e = InBody();
         e.AddFrame(PreTable(1, 1), PlainFrame()).Add(TableBegin(Begin{}));
         e.AddCell(At(0, 0, 1440, kWhole, kOneColumn), L("a"));
         e.Add(cdbytes::Paragraph()).Add(cdbytes::PabReference(1));
         e.AddFrame(PreTable(1, 1), PlainFrame());
         Begin nested;
         nested.signature = kNestedBegin;
         e.Add(TableBegin(nested));
         e.AddCell(At(0, 0, 1440, kWhole, kOneColumn, kNestedCell), L("b"));
         e.Add(TableEnd(kNestedEnd));
         // The definition in force in the cell when the nested table
         // began: the cell's own, 2, so "after" text stays in the cell's
         // paragraph.
         e.AddParagraph(2);
         EndInBody(e);
         return e.records();
     }},
    {"a table that ends a div",
     "<div><table><tr><td>a</td></tr></table></div>", "",
     [] {
         Expected e(3);
         // The division's empty paragraph is taken over: the table goes
         // in after its reference, framed.
         e.Add(BlockDefinition(2, 0)).Add(cdbytes::PabReference(2));
         e.AddFrame(PreTable(1, 1), PlainFrame()).Add(TableBegin(Begin{}));
         e.AddCell(At(0, 0, 1440, kWhole, kOneColumn), L("a"));
         // Closing paragraph on the division's definition; the division's
         // own empty text after it follows an empty text and is not stored.
         e.Add(TableEnd()).AddParagraph(2);
         return e.records();
     }},
    {"a table followed by a p",
     "<table><tr><td>a</td></tr></table><p>after</p>", "",
     [] {
         Expected e = InBody();
         e.AddFrame(PreTable(1, 1), PlainFrame()).Add(TableBegin(Begin{}));
         e.AddCell(At(0, 0, 1440, kWhole, kOneColumn), L("a"));
         // No closing paragraph: the p opens its own.
         e.Add(TableEnd()).Add(cdbytes::Paragraph());
         e.Add(BlockDefinition(3, 2)).Add(cdbytes::PabReference(3)).Add(cdbytes::Text("")).Add(cdbytes::Text(L("after")));
         return e.records();
     }},
    {"TableWidth='FIT_TO_WINDOW'",
     "<table><tr><td>a</td><td>b</td></tr></table>", "TableWidth='FIT_TO_WINDOW'",
     [] {
         Expected e = InBody();
         // Adapts to the window (0x1), fitted to it (0x40).
         e.AddFrame(PreTable(1, 2, 0x41), PlainFrame());
         Begin begin;
         begin.left = 1080;
         begin.flags = 0x3;
         e.Add(TableBegin(begin));
         // W = 11520: (11520 / 2) x 28800 / 11520.
         const Cell first = At(0, 0, 1080, kHalf, kTwoColumns);
         e.AddCell(first, L("a")).AddCell(Next(first, 1), L("b"));
         EndInBody(e);
         return e.records();
     }},
    {"cellspacing=3",
     "<table cellspacing=\"3\"><tr><td>a</td></tr></table>", "",
     [] {
         Expected e = InBody();
         e.AddFrame(PreTable(1, 1), PlainFrame());
         // 3 pixels are 60 twips, which also raise the first spacing.
         Begin begin;
         begin.spacing_h = 60;
         begin.second_h = 60;
         e.Add(TableBegin(begin));
         e.AddCell(At(0, 0, 1440 + 60, kWhole, kOneColumn), L("a"));
         EndInBody(e);
         return e.records();
     }},
    {"a cell spanning two columns",
     "<table><tr><td colspan=\"2\">a</td></tr><tr><td>b</td><td>c</td></tr></table>", "",
     [] {
         Expected e = InBody();
         e.AddFrame(PreTable(2, 2), PlainFrame()).Add(TableBegin(Begin{}));
         AddSpanRows(e, 0, 0);
         EndInBody(e);
         return e.records();
     }},
    {"CellBorder='S'",
     "<table><tr><td colspan=\"2\">a</td></tr><tr><td>b</td><td>c</td></tr></table>", "CellBorder='S'",
     [] {
         Expected e = InBody();
         e.AddFrame(PreTable(2, 2), PlainFrame()).Add(TableBegin(Begin{}));
         // Single lines on all four sides in every cell; a cell the walk
         // fills has its border word set again from the HTML (no border
         // there), the covered one keeps it.
         AddSpanRows(e, 0x55, 0x1111);
         EndInBody(e);
         return e.records();
     }},
    {"CellBorder='X'",
     "<table><tr><td colspan=\"2\">a</td></tr><tr><td>b</td><td>c</td></tr></table>", "CellBorder='X'",
     [] {
         Expected e = InBody();
         e.AddFrame(PreTable(2, 2), PlainFrame()).Add(TableBegin(Begin{}));
         // An unknown first character: no borders at all.
         AddSpanRows(e, 0, 0);
         EndInBody(e);
         return e.records();
     }},
    {"a tabbed table labelled First",
     "<table><tr><td><table><tr><td><img src=\"cid:_a_tabletab\">First</td></tr></table></td></tr>"
     "<tr><td>content</td></tr></table>",
     "",
     [] {
         Expected e = InBody();
         // One row per content row, the tabbed viewer kind 4, framed.
         e.AddFrame(PreTable(1, 1, 0, 4), PlainFrame()).Add(TableBegin(Begin{}));
         // The row's label goes in after the cell's content.
         e.AddCell(At(0, 0, 1440, kWhole, kOneColumn), L("content")).Add(TabLabel(L("First"), 2));
         EndInBody(e);
         return e.records();
     }},
};

TEST_F(TableGolden, WholeRecordSequences) {
    for (const GoldenCase& c : kCases) {
        SCOPED_TRACE(c.what);
        StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("before")}, "Everything");
        const std::vector<Bytes> before = Records();
        const std::string page = std::string("<html><body>") + c.body + "</body></html>";
        ASSERT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()),
                                     const_cast<char*>(c.properties)),
                  NOERROR);
        const std::vector<Bytes> after = Records();
        ASSERT_GE(after.size(), before.size());
        // The item's own records stay as they were, the table's follow.
        EXPECT_EQ(std::vector<Bytes>(after.begin(), after.begin() + before.size()), before);
        const std::vector<Bytes> imported(after.begin() + before.size(), after.end());
        const std::vector<Bytes> expected = c.expected();
        EXPECT_EQ(imported, expected) << "got:\n" << DumpRecords(imported) << "expected:\n" << DumpRecords(expected);
    }
}

}  // namespace

// libtidy keeps an empty table that has an attribute: it still imports, as
// a table of one empty cell, never as a table without cells (which the
// sink refuses as a structure error).
TEST_F(TableGolden, ATableWithoutRowsImportsWithOneCell) {
    for (const char* body : {"<table border=\"1\"></table>", "<table x>", "<table<r",
                             "<table><tr><td><table y></table></td></tr></table>"}) {
        SCOPED_TRACE(body);
        StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("before")}, "Everything");
        const std::string page = std::string("<html><body>") + body + "</body></html>";
        EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()), nullptr), NOERROR);
    }
}

