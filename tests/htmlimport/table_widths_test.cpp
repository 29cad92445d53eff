// Table and column widths of HTML tables, kept per nesting level in the
// session's generation state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generation/table_builder.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/table_grid.h"
#include "htmlimport/table_widths.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/html_page_fixture.h"

namespace {

using cdbytes::Bytes;

// Fixture that measures one table of a parsed page. Size() fills the context and runs the
// measuring functions; Level() and Widths() then read the outcome from the session's generation
// state, so they tell something about a table after Size() has run for it.
class TableWidthsTest : public HtmlPageFixture {
protected:
    void SetUp() override {
        HtmlPageFixture::SetUp();
        // The flag is global to the process, so it is cleared here and again in TearDown. A 100%
        // table in one test would otherwise still show in the next.
        global_adjustable_table = 0;
    }
    void TearDown() override {
        // The record list is reached through the context, so it is freed before the base class
        // takes its own state down.
        FreeImportRecordList(context_.get());
        global_adjustable_table = 0;
        HtmlPageFixture::TearDown();
    }
    // Measures the table at the level as the walk does, then sizes it.
    int Size(const char* id, LONG depth = 1) {
        html_node* table = ById(id);
        EXPECT_NE(table, nullptr) << id;
        BYTE rows = 0, columns = 0;
        // The counts come back in bytes, so the pages used here must stay below 256 rows and
        // columns.
        CountParsedRowsAndColumns(context_.get(), table->content, &rows, &columns);
        context_->table_rows = rows;
        context_->table_columns = columns;
        // Depth counts from 1 while the grids and levels are indexed from 0. A depth of 0 would
        // reach before the arrays, so tests of such depths must not go through Size().
        context_->table_depth = depth;
        // An earlier table at the same depth may have left its cells in this grid. It is cleared
        // before the span check so that the table starts from an empty grid.
        std::memset(&context_->table_grids[depth - 1], 0, sizeof(html_table_grid));
        CheckParsedRowsAndColumnsForSpans(context_.get(), table->content);
        // Kept for Widths(), which takes its number of columns from here.
        columns_ = columns;
        return SetTableWidths(context_.get(), table, columns);
    }
    html_table_level& Level(LONG depth = 1) { return session_.internal->generation.html_tables[depth - 1]; }
    // Reads as many columns as the last sized table had, whatever depth is passed, so ask for the
    // depth that was just sized.
    std::vector<int> Widths(LONG depth = 1) {
        std::vector<int> out;
        for (int c = 0; c < columns_; ++c) out.push_back(Level(depth).column_widths[c]);
        return out;
    }
    BYTE columns_ = 0;
};

// One page and the numbers expected for it. Widths are in twips, 15 to a pixel, so width=600 gives
// 9000. explicit_width is what SetTableWidths returns: 1 for the absolute widths here, 0 for a
// missing or percent one.
struct WidthCase {
    const char* what;
    const char* page;
    int explicit_width;
    int table_width;
    std::vector<int> columns;
};

TEST_F(TableWidthsTest, TableAndColumnWidths) {
    // Columns of an absolute table are scaled by table width over column sum: cells of 1500 and
    // 3000 add up to 4500, so in a table of 9000 they become 3000 and 6000. Cells of 4485 and 4500
    // add up to 8985, near enough to 9000 to stay. Without a width a column starts from an equal
    // share, 10200 / 3 = 3400 in three columns. In the CSS case 4500 and 1500 add up to 6000 and
    // grow by half to 6750 and 2250.
    const std::vector<WidthCase> cases = {
        {"no width at all", "<table id=t><tr><td>a</td><td>b</td></tr></table>", 0, 10200, {5100, 5100}},
        {"600 pixels scale the cells' 100 and 200",
         "<table id=t width=600><tr><td width=100>a</td><td width=200>b</td></tr></table>", 1, 9000, {3000, 6000}},
        {"cells within 1% of the table stay",
         "<table id=t width=600><tr><td width=299>a</td><td width=300>b</td></tr></table>", 1, 9000, {4485, 4500}},
        {"a percent cell of an absolute table",
         "<table id=t width=600><tr><td width=\"50%\">a</td><td width=\"50%\">b</td></tr></table>", 1, 9000,
         {4500, 4500}},
        {"a percent table keeps the cells' widths",
         "<table id=t width=\"80%\"><tr><td width=100>a</td><td width=200>b</td></tr></table>", 0, 10200,
         {1500, 3000}},
        // The table's width word comes from its attribute, the absolute
        // mark from its CSS; the column without a width scales too.
        {"CSS width before the attribute",
         "<table id=t style=\"width:300px\" width=600><tr><td>a</td><td style=\"width:100px\" width=50>b</td></tr>"
         "</table>",
         1, 9000, {6750, 2250}},
        {"a first row starting with a span is skipped",
         "<table id=t><tr><td colspan=2 width=500>a</td></tr><tr><td width=100>b</td><td width=200>c</td></tr>"
         "</table>",
         0, 10200, {1500, 3000}},
        {"a column without a width keeps its share",
         "<table id=t><tr><td>a</td><td width=100>b</td><td>c</td></tr></table>", 0, 10200, {3400, 1500, 3400}},
        {"a later row fills a column the first left open",
         "<table id=t><tr><td width=100>a</td><td>b</td></tr><tr><td width=900>c</td><td width=200>d</td></tr>"
         "</table>",
         0, 10200, {1500, 3000}},
        // 5000 pixels are 75,000 twips: the width word holds 65,535, and
        // the cells' 60,000 and 15,000 add up past 16 bits.
        {"a width past 16 bits is cut and the cells summed whole",
         "<table id=t width=5000><tr><td width=4000>a</td><td width=1000>b</td></tr></table>", 1, 65535,
         {52428, 13107}},
    };
    for (const WidthCase& c : cases) {
        Parse(c.page);
        EXPECT_EQ(Size("t"), c.explicit_width) << c.what;
        EXPECT_EQ(Level().table_width, c.table_width) << c.what;
        EXPECT_EQ(Widths(), c.columns) << c.what;
        for (int i = 0; i < columns_; ++i) {
            EXPECT_EQ(Level().column_flags[i], 0) << c.what;
            // The context keeps the same widths a second time, indexed by the depth itself and not
            // by depth - 1 as in the session's levels.
            EXPECT_EQ(context_->table_column_widths[1][i], c.columns[i]) << c.what;
        }
    }
}

TEST_F(TableWidthsTest, WidthsOfNothingTakeTheDefault) {
    // Set before parsing and measuring, as both pages of this test carry width=0.
    context_->allow_zero_size = 1;
    // A table width of 0 would leave every column 0 wide (and a width
    // fraction dividing by it).
    Parse("<table id=t width=0><tr><td>a</td><td>b</td></tr></table>");
    // The zero width counts as none: the result is 0, the table takes the default 10200 and the
    // two columns get half each.
    EXPECT_EQ(Size("t"), 0);
    EXPECT_EQ(Level().table_width, 10200);
    EXPECT_EQ(Widths(), (std::vector<int>{5100, 5100}));
    // Cells of no width in an absolute table: a column sum of 0 is not
    // divided by, the widths stay as found.
    Parse("<table id=t width=600><tr><td width=0>a</td><td width=0>b</td></tr></table>");
    EXPECT_EQ(Size("t"), 1);
    EXPECT_EQ(Level().table_width, 9000);
    EXPECT_EQ(Widths(), (std::vector<int>{0, 0}));
}

// The 50% page has to come first. SetUp cleared the flag and nothing clears it between the pages,
// so after the 100% page its 0 could no longer be seen.
TEST_F(TableWidthsTest, HundredPercentMakesTheTableAdjustable) {
    Parse("<table id=t width=\"50%\"><tr><td>a</td></tr></table>");
    Size("t");
    EXPECT_EQ(global_adjustable_table, 0u);
    Parse("<table id=t width=\"100%\"><tr><td>a</td></tr></table>");
    EXPECT_EQ(Size("t"), 0);
    EXPECT_EQ(global_adjustable_table, 1u);
    EXPECT_EQ(Level().table_width, 10200);
}

TEST_F(TableWidthsTest, NestedTablesAreMeasuredAgainstTheirCell) {
    Parse("<table id=o><tr><td><table id=n width=\"50%\"><tr><td>a</td></tr></table></td></tr></table>"
          "<table id=w><tr><td><table id=m width=800><tr><td>a</td><td>b</td></tr></table></td></tr></table>");
    Size("o");
    // Bytes 4 and 5 hold 1440 and bytes 6 and 7 hold 5760, low byte first: 1440 is 0x05A0, stored
    // as A0 05. The distance between the two is 4320, and the nested table's 50% of it is the 2160
    // expected below.
    Bytes cell = cdbytes::TableCell(0, 0);
    cell[4] = 1440 & 0xFF;
    cell[5] = 1440 >> 8;
    cell[6] = 5760 & 0xFF;
    cell[7] = 5760 >> 8;
    ASSERT_EQ(CopyCDUpdatedToRec(cell.data(), 0xA4, static_cast<DWORD>(cell.size()), context_.get()), 0);
    ASSERT_EQ(CopyCDUpdatedToRec(cdbytes::Text("").data(), 0xFF85, 8, context_.get()), 0);
    // The insertion point is moved behind the cell and its text, so the nested table is measured
    // as standing inside that cell.
    context_->insert_after = context_->newest_record;
    // A percent width gives 1 here, whereas the outermost percent tables above give 0.
    EXPECT_EQ(Size("n", 2), 1);
    EXPECT_EQ(Level(2).table_width, 2160);

    // Wider than the enclosing table: the enclosing width.
    Parse("<table id=w width=200><tr><td><table id=m width=800><tr><td>a</td><td>b</td></tr></table></td></tr>"
          "</table>");
    // The outer table must be sized first, since its 200 * 15 = 3000 twips at level 1 limit the
    // inner one. The inner 800 * 15 = 12000 is cut to 3000 and shared as 1500 and 1500.
    Size("w");
    EXPECT_EQ(Level(1).table_width, 3000);
    EXPECT_EQ(Size("m", 2), 1);
    EXPECT_EQ(Level(2).table_width, 3000);
    EXPECT_EQ(Widths(2), (std::vector<int>{1500, 1500}));
}

TEST_F(TableWidthsTest, ANewSessionHasNoCellTexts) {
    for (const html_table_level& level : session_.internal->generation.html_tables) {
        EXPECT_EQ(level.table_width, 0);
        for (const char* text : level.cell_texts) EXPECT_EQ(text, nullptr);
    }
}

// Input and result of TableAvailableWidth, in twips. properties may be null.
struct AvailableCase {
    const char* properties;
    LONG left;
    WORD width;
    int explicit_width;
    LONG available;
};

TEST_F(TableWidthsTest, AvailableWidth) {
    // Without an explicit width the room is 12240 (8.5 inches of 1440) less the left margin: 12240
    // - 1440 = 10800. TableMarginRight is in inches and replaces the right edge: 8 * 1440 - 1440 =
    // 10080. An explicit width wins over both, but not when it is 0, as the last row shows with
    // 12240 - 1080 = 11160. A left margin of 13000 lies past the edge and gives 10200.
    const AvailableCase cases[] = {
        {nullptr, 1440, 9000, 1, 9000},
        {nullptr, 1440, 9000, 0, 10800},
        {"TableMarginRight=8", 1440, 0, 0, 10080},
        {"TableMarginRight=8", 1440, 9000, 1, 9000},
        // Right margins at or left of the left margin leave no room.
        {"TableMarginRight=1", 1440, 0, 0, 10800},
        {"TableMarginRight=0.5", 1440, 0, 0, 10800},
        {"TableMarginRight=-3", 1440, 0, 0, 10800},
        {nullptr, 13000, 0, 0, 10200},
        {nullptr, 1080, 0, 1, 11160},
    };
    for (const AvailableCase& c : cases) {
        EXPECT_EQ(TableAvailableWidth(c.properties, c.left, c.width, c.explicit_width), c.available)
            << (c.properties ? c.properties : "(none)") << " " << c.left << " " << c.width;
    }
}

}  // namespace

namespace {

TEST_F(TableWidthsTest, LevelsWithoutStateAreLeftAlone) {
    Parse("<table id=t width=600><tr><td width=100>a</td></tr></table>");
    // 0 and -1 lie below the first level, 11 and 12 past the last. The functions are called
    // directly because Size() would index the grids with these depths.
    for (LONG depth : {0L, 11L, 12L, -1L}) {
        context_->table_depth = depth;
        EXPECT_EQ(SetTableWidths(context_.get(), ById("t"), 1), 0) << depth;
        FindWidthsPerTable(context_.get(), ById("t"), 1);
        EXPECT_EQ(TableLevel(context_.get(), depth), nullptr) << depth;
    }
    // FindWidthsPerTable has its result unchecked above; a width written to a wrong level by
    // either function shows here.
    for (const html_table_level& level : session_.internal->generation.html_tables)
        EXPECT_EQ(level.table_width, 0);
}

}  // namespace
