// Table navigation over record lists: cells, ends, spans, rows, header
// cells, fixed-width columns and hidden tables.
#include "render/table_navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "render/generation_context.h"
#include "tests/render/head_records.h"
#include "tests/support/element_records.h"
#include "tests/support/render_records.h"

namespace {

using elementbytes::Bytes;
using elementbytes::Cell;
using elementbytes::CellData;
using elementbytes::TableBegin;
using elementbytes::TableEnd;
using renderbytes::Rendering;

constexpr uint8_t kAcross = 0x04;
constexpr uint8_t kDown = 0x08;

// Three rows of two columns; a 2x2 span over rows 0-1 stands at (1,1).
std::vector<Bytes> SpanTable() {
    return {TableBegin(),         // 0
            Cell(0, 0, kAcross),  // 1 top-left position of the span
            Cell(0, 1, kAcross),  // 2
            Cell(1, 0, kDown),    // 3
            Cell(1, 1, 0, 2, 2),  // 4 the span's record
            Cell(2, 0),           // 5
            Cell(2, 1),           // 6
            TableEnd()};          // 7
}

// A table whose second cell holds a nested table.
std::vector<Bytes> NestedTable() {
    return {TableBegin(),               // 0
            Cell(0, 0),                 // 1
            Cell(0, 1),                 // 2
            TableBegin(true),           // 3
            Cell(0, 0, 0, 1, 1, 0xD0),  // 4
            Cell(0, 1, 0, 1, 1, 0xD0),  // 5
            TableEnd(true),             // 6
            TableEnd()};                // 7
}

TEST(TableNavigation, NextPreviousAndEnd) {
    Rendering r;
    r.SetRecords(NestedTable());
    html_generation_context* c = r.context();
    EXPECT_EQ(FindNextTableCell(c, r.Node(1)), r.Node(2));
    // From the last cell the nested table is stepped over.
    EXPECT_EQ(FindNextTableCell(c, r.Node(2)), r.Node(7));
    EXPECT_EQ(FindNextTableCell(c, r.Node(4)), r.Node(5));
    EXPECT_EQ(FindNextTableCell(c, r.Node(5)), r.Node(6));
    EXPECT_EQ(FindNextTableCell(c, r.Node(7)), nullptr);
    EXPECT_EQ(FindPreviousTableCell(c, r.Node(7)), r.Node(2));
    EXPECT_EQ(FindPreviousTableCell(c, r.Node(4)), r.Node(3));
    EXPECT_EQ(FindPreviousTableCell(c, r.Node(1)), r.Node(0));
    EXPECT_EQ(FindEndOfTable(c, r.Node(0)), r.Node(7));
    EXPECT_EQ(FindEndOfTable(c, r.Node(1)), r.Node(7));
    EXPECT_EQ(FindEndOfTable(c, r.Node(4)), r.Node(6));
    EXPECT_EQ(FindEndOfTable(c, r.Node(7)), r.Node(7));
    EXPECT_EQ(FindNextTableCell(c, nullptr), nullptr);
}

TEST(TableNavigation, DisplayedCellsAndSpans) {
    Rendering r;
    r.SetRecords(SpanTable());
    html_generation_context* c = r.context();
    // A plain cell shows itself; the span's first position shows the span.
    EXPECT_EQ(FindDisplayedTableCell(c, r.Node(5)), r.Node(5));
    EXPECT_EQ(FindDisplayedTableCell(c, r.Node(1)), r.Node(4));
    EXPECT_EQ(FindDisplayedTableCell(c, r.Node(2)), nullptr);
    EXPECT_EQ(FindDisplayedTableCell(c, r.Node(3)), nullptr);
    EXPECT_EQ(FindDisplayedTableCell(c, r.Node(0)), nullptr);
    EXPECT_TRUE(CellStartsSpan(c, r.Node(1), r.Node(4)));
    EXPECT_TRUE(CellStartsSpan(c, r.Node(5), r.Node(5)));
    EXPECT_FALSE(CellStartsSpan(c, r.Node(4), r.Node(4)));
    EXPECT_FALSE(CellStartsSpan(c, r.Node(2), r.Node(4)));
    EXPECT_FALSE(CellStartsSpan(c, r.Node(0), r.Node(4)));
}

TEST(TableNavigation, RowStarts) {
    Rendering r;
    r.SetRecords(SpanTable());
    html_generation_context* c = r.context();
    EXPECT_TRUE(CellStartsRow(c, r.Node(1)));
    EXPECT_TRUE(CellStartsRow(c, r.Node(5)));
    EXPECT_FALSE(CellStartsRow(c, r.Node(6)));
    // Nothing before (0,1) but a covered position: the row starts there.
    EXPECT_TRUE(CellStartsRow(c, r.Node(2)));
    // Row 1 starts at its span record: the position before it is covered.
    EXPECT_TRUE(CellStartsRow(c, r.Node(4)));
    EXPECT_FALSE(CellStartsRow(c, r.Node(7)));
}

TEST(TableNavigation, RowsOfCoveredPositions) {
    Rendering r;
    // Row 1 holds only positions covered from above; row 2 holds the
    // records of the two vertical spans.
    r.SetRecords({TableBegin(), Cell(0, 0, kAcross), Cell(0, 1, kAcross), Cell(1, 0, kDown), Cell(1, 1, kDown),
                  Cell(2, 0, 0, 3, 1), Cell(2, 1, 0, 3, 1), TableEnd()});
    html_generation_context* c = r.context();
    EXPECT_TRUE(AllRowCellsInvisible(c, r.Node(3)));
    // Not covered, or not in column 0.
    EXPECT_FALSE(AllRowCellsInvisible(c, r.Node(5)));
    EXPECT_FALSE(AllRowCellsInvisible(c, r.Node(4)));
    // A row whose span record stands in it is not invisible.
    Rendering s;
    s.SetRecords(SpanTable());
    EXPECT_FALSE(AllRowCellsInvisible(s.context(), s.Node(3)));
}

TEST(TableNavigation, HeaderFlags) {
    const struct {
        const char* name;
        std::vector<Bytes> records;
        DWORD expected;
    } cases[] = {
        {"row header", {Cell(0, 0), CellData(2, 131, {0, 2}), Cell(0, 1)}, 2},
        {"column header word kept whole", {Cell(0, 0), CellData(2, 131, {0x101, 0}), Cell(0, 1)}, 0x101},
        {"other kind", {Cell(0, 0), CellData(2, 7, {1, 1}), Cell(0, 1)}, 0},
        {"belongs to the next cell", {Cell(0, 0), Cell(0, 1), CellData(2, 131, {1, 0})}, 0},
        {"inside a nested table",
         {Cell(0, 0), TableBegin(true), Cell(0, 0, 0, 1, 1, 0xD0), CellData(2, 131, {1, 0}), TableEnd(true)},
         0},
        {"after a nested table", {Cell(0, 0), TableBegin(true), TableEnd(true), CellData(2, 131, {2, 0})}, 2},
        {"no flag words", {Cell(0, 0), CellData(0, 131, {1, 1})}, 0},
        {"record too short for its kind", {Cell(0, 0), Bytes{0x57, 4, 2, 0}}, 0},
    };
    for (const auto& c : cases) {
        Rendering r;
        r.SetRecords(c.records);
        EXPECT_EQ(CellIsHeader(r.context(), r.Node(1)), c.expected) << c.name;
    }
}

TEST(TableNavigation, HeaderFlagCountDoesNotReachPastTheRecord) {
    // The count claims three words; the record, cut after its first, holds
    // the header flag only in bytes that are not its own.
    Bytes data = CellData(3, 131, {0, 2, 2});
    record_storage node{};
    node.signature = 0x57;
    node.data = data.data();
    node.length = 16;
    EXPECT_EQ(CellIsHeader(nullptr, &node), 0u);
    node.length = 20;
    EXPECT_EQ(CellIsHeader(nullptr, &node), 2u);
}

TEST(TableNavigation, FixedWidthColumns) {
    record_storage node{};
    Bytes pretable = elementbytes::PreTable(0x80000001u, 0x80000001u);
    node.signature = 0xFFFB;
    node.data = pretable.data();
    node.length = static_cast<DWORD>(pretable.size());
    const struct {
        DWORD column;
        bool fixed;
    } cases[] = {{0, true}, {1, false}, {31, true}, {32, true}, {33, false}, {63, true}, {64, false}, {95, false}};
    for (const auto& c : cases) EXPECT_EQ(ColumnHasFixedWidth(&node, c.column), c.fixed) << c.column;
    // A record that ends before the second word has no bit there.
    node.length = 18;
    EXPECT_TRUE(ColumnHasFixedWidth(&node, 0));
    EXPECT_FALSE(ColumnHasFixedWidth(&node, 32));
    EXPECT_FALSE(ColumnHasFixedWidth(nullptr, 0));
}

TEST(TableNavigation, FirstPositionCellsWalkOnlyTheirSpan) {
    // A covered position with no span over it: the walk stops at the next
    // row instead of running to the table's end.
    Rendering r;
    std::vector<Bytes> records = {TableBegin(), Cell(0, 0, kAcross), Cell(0, 1)};
    for (uint8_t row = 1; row < 200; ++row) {
        records.push_back(Cell(row, 0));
        records.push_back(Cell(row, 1));
    }
    records.push_back(Cell(199, 1, 0, 200, 2));  // a span record that claims to start at (0,0)
    records.push_back(TableEnd());
    r.SetRecords(records);
    EXPECT_EQ(FindDisplayedTableCell(r.context(), r.Node(1)), nullptr);
}

using headrecords::Definition;
using headrecords::PabHide;
using headrecords::Reference;
using headrecords::Text;

TEST(TableAllHidden, JudgesEveryParagraph) {
    const auto table = [](std::vector<Bytes> head, std::vector<Bytes> inside) {
        std::vector<Bytes> out = head;
        out.push_back(TableBegin());
        out.push_back(Cell(0, 0));
        out.insert(out.end(), inside.begin(), inside.end());
        out.push_back(TableEnd());
        out.push_back(Text("after"));
        return out;
    };
    const struct {
        const char* name;
        std::vector<Bytes> records;
        DWORD options2;
        DWORD options3;
        DWORD hidden;
    } cases[] = {
        {"hidden when reading", table({Definition(1, 1440, 0x10)}, {Reference(1), Text("a")}),
         OPT2_RESPECT_HIDDEN_FORMULAS, 0, 1},
        {"option off", table({Definition(1, 1440, 0x10)}, {Reference(1), Text("a")}), 0, 0, 0},
        {"visible paragraph", table({Definition(1, 1440, 0x10), Definition(2)}, {Reference(1), Reference(2)}),
         OPT2_RESPECT_HIDDEN_FORMULAS, 0, 0},
        {"preview mode reads its own bit", table({Definition(1, 1440, 0x10)}, {Reference(1)}),
         OPT2_RESPECT_HIDDEN_FORMULAS, OPT3_PREVIEW_MODE, 0},
        {"hidden in preview", table({Definition(1, 1440, 0x40)}, {Reference(1)}), OPT2_RESPECT_HIDDEN_FORMULAS,
         OPT3_PREVIEW_MODE, 1},
        {"hidden on the web", table({Definition(1, 1440, 0x8000)}, {Reference(1)}), OPT2_RESPECT_HIDDEN_FORMULAS, 0, 1},
        {"hide-when true", table({Definition(1, 1440, 0x800), PabHide(1, "1")}, {Reference(1)}),
         OPT2_RESPECT_HIDDEN_FORMULAS, 0, 1},
        {"hide-when false", table({Definition(1, 1440, 0x800), PabHide(1, "0")}, {Reference(1)}),
         OPT2_RESPECT_HIDDEN_FORMULAS, 0, 0},
        {"hide-when that does not compile shows",
         table({Definition(1, 1440, 0x800), PabHide(1, "@Nope(")}, {Reference(1)}), OPT2_RESPECT_HIDDEN_FORMULAS, 0, 0},
        {"definition not found", table({}, {Reference(9)}), OPT2_RESPECT_HIDDEN_FORMULAS, 0, 0},
        {"nested table's paragraphs count",
         table({Definition(1, 1440, 0x10), Definition(2)},
               {Reference(1), TableBegin(true), Cell(0, 0, 0, 1, 1, 0xD0), Reference(2), TableEnd(true)}),
         OPT2_RESPECT_HIDDEN_FORMULAS, 0, 0},
        {"short reference shows", table({Definition(1, 1440, 0x10)}, {Bytes{0x83, 2}}), OPT2_RESPECT_HIDDEN_FORMULAS, 0,
         0},
    };
    for (const auto& c : cases) {
        Rendering r;
        r.SetRecords(c.records);
        r.context()->options2 = c.options2;
        r.context()->options3 = c.options3;
        size_t begin = 0;
        while (r.Node(begin)->signature != 0xA3) ++begin;
        record_storage* node = r.Node(begin);
        EXPECT_EQ(TableAllHidden(r.context(), &node), c.hidden) << c.name;
        if (c.hidden)
            EXPECT_EQ(node, r.Node(c.records.size() - 1)) << c.name;
        else
            EXPECT_EQ(node, r.Node(begin)) << c.name;
    }
}

TEST(TableAllHidden, TableWithoutReferencesFollowsTheDefinitionInForce) {
    // Without a definition in force the table's text shows.
    Rendering r;
    r.SetRecords({Definition(1, 1440, 0x10), Definition(2), TableBegin(), Cell(0, 0), Text("a"), TableEnd()});
    r.context()->options2 = OPT2_RESPECT_HIDDEN_FORMULAS;
    record_storage* node = r.Node(2);
    EXPECT_EQ(TableAllHidden(r.context(), &node), 0u);
    EXPECT_EQ(node, r.Node(2));

    // A visible definition in force: shown.
    r.context()->current_definition = r.Node(1);
    EXPECT_EQ(TableAllHidden(r.context(), &node), 0u);
    EXPECT_EQ(node, r.Node(2));

    // A hidden one: the table goes with it.
    r.context()->current_definition = r.Node(0);
    EXPECT_EQ(TableAllHidden(r.context(), &node), 1u);
    EXPECT_EQ(node, nullptr);
}

TEST(TableAllHidden, UnendedTableShows) {
    Rendering r;
    r.SetRecords({Definition(1, 1440, 0x10), TableBegin(), Cell(0, 0), Reference(1)});
    r.context()->options2 = OPT2_RESPECT_HIDDEN_FORMULAS;
    record_storage* node = r.Node(1);
    EXPECT_EQ(TableAllHidden(r.context(), &node), 0u);
    EXPECT_EQ(TableAllHidden(r.context(), nullptr), 0u);
}

}  // namespace
