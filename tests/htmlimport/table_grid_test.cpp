// Table measuring on the parse tree: row and column counts, span marks in
// the level's grid, cell positions and the cell record a cell's content
// goes after; placement checked against html.parser's table model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "htmlimport/import_record_list.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/table_grid.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

using cdbytes::Bytes;

std::string Rows(int count, const std::string& row) {
    std::string out;
    for (int i = 0; i < count; ++i) out += row;
    return out;
}

std::string Cells(int count, const std::string& cell) { return Rows(count, cell); }

class TableGridTest : public HtmlPageFixture {
protected:
    // A case may set a tab row test of its own; the library's goes back
    // after it, for whatever runs next in this process.
    void SetUp() override {
        HtmlPageFixture::SetUp();
        installed_tab_row_test_ = html_table_tab_row_test;
    }
    void TearDown() override {
        html_table_tab_row_test = installed_tab_row_test_;
        FreeImportRecordList(context_.get());
        HtmlPageFixture::TearDown();
    }
    html_node* Table(const char* id = "t") {
        html_node* table = ById(id);
        EXPECT_NE(table, nullptr) << id;
        return table;
    }
    // Counts and marks the table as the walk does on entering it.
    void Measure(html_node* table, LONG depth = 1) {
        CountParsedRowsAndColumns(context_.get(), table->content, &rows_, &columns_);
        context_->table_rows = rows_;
        context_->table_columns = columns_;
        context_->table_depth = depth;
        std::memset(&context_->table_grids[depth - 1], 0, sizeof(html_table_grid));
        CheckParsedRowsAndColumnsForSpans(context_.get(), table->content);
    }
    html_table_grid& Grid(LONG depth = 1) { return context_->table_grids[depth - 1]; }
    // Position as "row,column", or "none".
    std::string At(const char* id) {
        WORD row = 0xEEEE;
        WORD column = 0xEEEE;
        html_node* cell = ById(id);
        EXPECT_NE(cell, nullptr) << id;
        EXPECT_EQ(FindRelevantTableCell(cell, context_.get(), &row, &column, 0), nullptr);
        if (row == 0xEEEE && column == 0xEEEE) return "none";
        return std::to_string(row) + "," + std::to_string(column);
    }
    record_storage* Collect(const Bytes& record) {
        const WORD signature = record[1] == 0xFF
                                   ? static_cast<WORD>(record[0] | record[1] << 8)
                                   : record[0];
        EXPECT_EQ(CopyCDUpdatedToRec(record.data(), signature, static_cast<DWORD>(record.size()), context_.get()),
                  0);
        return context_->newest_record;
    }
    BYTE rows_ = 0;
    BYTE columns_ = 0;
    html_tab_row_test installed_tab_row_test_ = nullptr;
};

struct RowCase {
    const char* row;
    int smallest;
    int largest;
    int cells;
};

TEST_F(TableGridTest, CellsOfOneRow) {
    const std::vector<RowCase> cases = {
        {"<td>a</td><td>b</td>", 1, 1, 2},
        {"<td>a</td><td colspan=3>b</td>", 1, 1, 4},
        {"<td rowspan=2>a</td><td rowspan=3>b</td>", 2, 3, 2},
        {"<td rowspan=2>a</td><td>b</td>", 1, 2, 2},
        {"<th>a</th><td colspan=0>b</td><td colspan=x>c</td>", 1, 1, 3},
        // A colspan beyond a byte saturates rather than wrapping to 44.
        {"<td colspan=300>a</td>", 1, 1, 255},
        {"<td colspan=200>a</td><td colspan=200>b</td>", 1, 1, 255},
        {"<td rowspan=1000>a</td>", 255, 255, 1},
    };
    // The grid's own count of the spans as written: without the pass that
    // cuts row spans to the rows that follow.
    const html_parse_passes passes = html_parse_pass_slots;
    html_parse_pass_slots.clean_row_span = nullptr;
    for (const RowCase& c : cases) {
        Parse(std::string("<table id=t><tr id=r>") + c.row + "</tr></table>");
        BYTE smallest = 9, largest = 9, cells = 9;
        FindTDsPerTR(ById("r")->content, &smallest, &largest, &cells);
        EXPECT_EQ(smallest, c.smallest) << c.row;
        EXPECT_EQ(largest, c.largest) << c.row;
        EXPECT_EQ(cells, c.cells) << c.row;
    }
    html_parse_pass_slots = passes;
}

struct CountCase {
    const char* what;
    std::string table;
    int rows;
    int columns;
};

TEST_F(TableGridTest, RowsAndColumnsOfTables) {
    const std::vector<CountCase> cases = {
        {"empty table", "<table id=t></table>", 0, 1},
        {"colspan 2 then three cells", "<table id=t><tr><td colspan=2>a</td><td>b</td></tr><tr><td>c</td><td>d</td>"
                                       "<td>e</td></tr></table>", 2, 3},
        {"rowspan 2 then one cell", "<table id=t><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
         2, 2},
        {"every cell rowspan 2, then an empty row absorbed",
         "<table id=t><tr><td rowspan=2>a</td><td rowspan=2>b</td></tr><tr><td></td></tr></table>", 2, 2},
        {"row groups are transparent",
         "<table id=t><thead><tr><td>a</td></tr></thead><tbody><tr><td>b</td><td>c</td></tr></tbody>"
         "<tfoot><tr><td>d</td></tr></tfoot></table>", 3, 2},
        {"a span of an earlier row pushes a cell into a third column",
         "<table id=t><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", 2, 3},
        // Counts are bytes: 300 rows wrapped to 44 and 70 columns ran past
        // the grid's 64.
        {"300 rows", "<table id=t>" + Rows(300, "<tr><td>x</td></tr>") + "</table>", 255, 1},
        {"70 columns", "<table id=t><tr>" + Cells(70, "<td>x</td>") + "</tr></table>", 1, 64},
        {"colspan 300", "<table id=t><tr><td colspan=300>x</td></tr></table>", 1, 64},
    };
    for (const CountCase& c : cases) {
        Parse(c.table);
        BYTE rows = 9, columns = 9;
        CountParsedRowsAndColumns(context_.get(), Table()->content, &rows, &columns);
        EXPECT_EQ(rows, c.rows) << c.what;
        EXPECT_EQ(columns, c.columns) << c.what;
    }
}

TEST_F(TableGridTest, SpanMarks) {
    Parse("<table id=t><tr><td colspan=2>a</td><td>b</td></tr><tr><td>c</td><td>d</td><td>e</td></tr></table>");
    Measure(Table());
    EXPECT_EQ(Grid().span_flags[0][0], 0x2 | 0x4);
    EXPECT_EQ(Grid().span_flags[0][1], 0);
    EXPECT_EQ(Grid().span_columns[0][1], 2);
    EXPECT_EQ(Grid().span_rows[0][1], 1);
    EXPECT_EQ(Grid().span_columns[0][0], 0);

    Parse("<table id=t><tr><td rowspan=2 colspan=2>a</td><td>b</td></tr><tr><td>c</td></tr>"
          "<tr><td>d</td><td>e</td><td>f</td></tr></table>");
    Measure(Table());
    EXPECT_EQ(Grid().span_flags[0][0], 0x2 | 0x8);
    EXPECT_EQ(Grid().span_flags[0][1], 0x8);
    EXPECT_EQ(Grid().span_flags[1][0], 0x4);
    EXPECT_EQ(Grid().span_flags[1][1], 0);
    EXPECT_EQ(Grid().span_rows[1][1], 2);
    EXPECT_EQ(Grid().span_columns[1][1], 2);
    EXPECT_EQ(Grid().span_flags[1][2], 0);  // c stands there, unmarked
}

// Spans are cut at the table's counts, so no mark lands outside the grid
// (or past the table's own rows and columns).
TEST_F(TableGridTest, HugeSpansStayInsideTheTable) {
    Parse("<table id=t><tr><td rowspan=1000 colspan=300>a</td><td id=b>b</td></tr><tr><td id=c>c</td></tr>"
          "<tr><td>d</td></tr></table>");
    Measure(Table());
    ASSERT_EQ(rows_, 3);
    ASSERT_EQ(columns_, 64);
    EXPECT_EQ(Grid().span_rows[2][63], 3);
    EXPECT_EQ(Grid().span_columns[2][63], 64);
    EXPECT_EQ(Grid().span_flags[0][0], 0x2 | 0x8);
    EXPECT_EQ(Grid().span_flags[2][62], 0x4);
    for (int r = 3; r < HTML_TABLE_GRID_ROWS; ++r) {
        for (int c = 0; c < HTML_TABLE_GRID_COLUMNS; ++c) {
            ASSERT_EQ(Grid().span_flags[r][c], 0) << r << "," << c;
            ASSERT_EQ(Grid().span_rows[r][c], 0) << r << "," << c;
        }
    }
    // b and c stand outside the 64 columns, so no cell record is theirs.
    EXPECT_EQ(At("b"), "0,300");
    EXPECT_EQ(At("c"), "1,64");
    EXPECT_EQ(FindRelevantTableCell(ById("c"), context_.get(), nullptr, nullptr, 0), nullptr);
}

struct PlaceCase {
    const char* what;
    const char* table;
    std::vector<std::pair<const char*, const char*>> cells;  // id, "row,column" of the span's last cell
};

TEST_F(TableGridTest, CellPositions) {
    const std::vector<PlaceCase> cases = {
        {"plain", "<table id=t><tr><td id=a>a</td><td id=b>b</td></tr><tr><td id=c>c</td><td id=d>d</td></tr></table>",
         {{"a", "0,0"}, {"b", "0,1"}, {"c", "1,0"}, {"d", "1,1"}}},
        {"a colspan goes to its last column",
         "<table id=t><tr><td id=a colspan=2>a</td><td id=b>b</td></tr><tr><td id=c>c</td><td>d</td><td id=e>e</td>"
         "</tr></table>",
         {{"a", "0,1"}, {"b", "0,2"}, {"c", "1,0"}, {"e", "1,2"}}},
        {"a covered position is passed over",
         "<table id=t><tr><td id=a rowspan=2>a</td><td id=b>b</td></tr><tr><td id=c>c</td></tr></table>",
         {{"a", "1,0"}, {"b", "0,1"}, {"c", "1,1"}}},
        // f starts in a free column and runs over b's: the places are the
        // HTML model's, overlaps and all.
        {"covered positions between cells",
         "<table id=t><tr><td id=a>a</td><td id=b rowspan=3>b</td><td id=c>c</td></tr>"
         "<tr><td id=d>d</td><td id=e>e</td></tr><tr><td id=f colspan=2>f</td><td id=g>g</td></tr></table>",
         {{"b", "2,1"}, {"d", "1,0"}, {"e", "1,2"}, {"f", "2,1"}, {"g", "2,2"}}},
        {"a span started in the same row does not shift the cells after it",
         "<table id=t><tr><td id=a rowspan=2 colspan=2>a</td><td id=b>b</td></tr><tr><td id=c>c</td></tr></table>",
         {{"a", "1,1"}, {"b", "0,2"}, {"c", "1,2"}}},
        {"row groups count rows across the table",
         "<table id=t><thead><tr><th id=h>h</th></tr></thead><tbody><tr><td id=a>a</td></tr><tr><td id=b>b</td>"
         "</tr></tbody></table>",
         {{"h", "0,0"}, {"a", "1,0"}, {"b", "2,0"}}},
        {"a rowspan past the last row ends at it",
         "<table id=t><tr><td id=a>a</td><td id=b rowspan=5>b</td></tr><tr><td id=c>c</td></tr></table>",
         {{"b", "1,1"}, {"c", "1,0"}}},
    };
    for (const PlaceCase& c : cases) {
        Parse(c.table);
        Measure(Table());
        for (const auto& cell : c.cells) EXPECT_EQ(At(cell.first), cell.second) << c.what << ": " << cell.first;
    }
}

TEST_F(TableGridTest, NodesOutsideATableHaveNoPosition) {
    Parse("<p id=p>x</p><table id=t><tr id=r><td id=a>a</td></tr></table><div><span id=s>s</span></div>");
    Measure(Table());
    EXPECT_EQ(At("p"), "none");
    EXPECT_EQ(At("s"), "none");
    EXPECT_EQ(At("t"), "none");
    EXPECT_EQ(At("r"), "0,0");  // a row stands for its first cell
    EXPECT_EQ(FindRelevantTableCell(nullptr, context_.get(), nullptr, nullptr, 0), nullptr);
}

// Tab rows are left out of the rows of a tabbed table by every pass.
int MarkedTabRow(html_import_context*, html_node* node) {
    if (!node || !node->element) return 0;
    if (std::strcmp(node->element, "tr") != 0) node = node->content;
    while (node && (!node->element || std::strcmp(node->element, "tr") != 0)) node = node->next;
    const html_attr* mark = node ? FindHtmlAttr(node, "class") : nullptr;
    return mark && mark->value && std::strcmp(mark->value, "tab") == 0;
}

TEST_F(TableGridTest, TabRowsAreLeftOutOfATabbedTable) {
    html_table_tab_row_test = MarkedTabRow;
    Parse("<table id=t><tr class=tab><td>First</td></tr><tr><td id=a>a</td><td id=b>b</td></tr>"
          "<tr class=tab><td>Second</td></tr><tr><td id=c>c</td><td id=d>d</td></tr></table>");
    BYTE rows = 0, columns = 0;
    CountParsedRowsAndColumns(context_.get(), Table()->content, &rows, &columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 2);
    Measure(Table());
    WORD row = 0, column = 0;
    FindRelevantTableCell(ById("c"), context_.get(), &row, &column, 1);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
    FindRelevantTableCell(ById("c"), context_.get(), &row, &column, 0);
    EXPECT_EQ(row, 3);
}

TEST_F(TableGridTest, CoveringCellOfAPosition) {
    Parse("<table id=t><tr><td id=a rowspan=2 colspan=2>a</td><td id=b>b</td></tr><tr><td id=c>c</td></tr></table>");
    Measure(Table());
    struct Case {
        DWORD row, column;
        const char* id;
    };
    const Case cases[] = {{0, 0, "a"}, {1, 1, "a"}, {0, 2, "b"}, {1, 2, "c"}, {2, 0, nullptr}, {0, 3, nullptr}};
    for (const Case& c : cases) {
        EXPECT_EQ(FindRelevantTDNode(context_.get(), Table(), c.row, c.column), c.id ? ById(c.id) : nullptr)
            << c.row << "," << c.column;
    }
    EXPECT_EQ(FindRelevantTDNode(context_.get(), ById("a"), 0, 0), nullptr);
}

// The skeleton of a 2 x 3 table with a nested table already in its first
// cell: each later cell's content goes after the last record of its own run.
TEST_F(TableGridTest, CellRecordOfEachCell) {
    Parse("<table id=t><tr><td id=a>a</td><td id=b colspan=2>b</td></tr><tr><td id=c>c</td><td id=d>d</td>"
          "<td id=e>e</td></tr></table>");
    Measure(Table());
    record_storage* before = Collect(cdbytes::Paragraph());
    Table()->table_anchor = before;
    Collect(cdbytes::TableBegin());
    std::map<std::string, record_storage*> last;
    const char* names[2][3] = {{"a", "x", "b"}, {"c", "d", "e"}};
    for (uint8_t r = 0; r < 2; ++r) {
        for (uint8_t c = 0; c < 3; ++c) {
            Collect(cdbytes::TableCell(r, c));
            Collect(cdbytes::Paragraph());
            Collect(cdbytes::PabReference(1));
            last[names[r][c]] = Collect(cdbytes::Text(""));
            if (r == 0 && c == 0) {
                // A nested table written into the first cell: its cell
                // records (0xD0) at 0,1 must not be taken for the outer one.
                Bytes begin = cdbytes::TableBegin();
                begin[0] = 0xCF;
                Collect(begin);
                for (uint8_t nc = 0; nc < 3; ++nc) {
                    Bytes cell = cdbytes::TableCell(0, nc);
                    cell[0] = 0xD0;
                    Collect(cell);
                    Collect(cdbytes::Text("n"));
                }
                Bytes end = cdbytes::TableEnd();
                end[0] = 0xD1;
                Collect(end);
                Collect(cdbytes::Text("after the nested table"));
            }
        }
    }
    Collect(cdbytes::TableEnd());
    Collect(cdbytes::Paragraph());
    for (const char* id : {"b", "c", "d", "e"})
        EXPECT_EQ(FindRelevantTableCell(ById(id), context_.get(), nullptr, nullptr, 0), last[id]) << id;

    // Without its anchor the search starts at the list's first record.
    Table()->table_anchor = nullptr;
    EXPECT_EQ(FindRelevantTableCell(ById("e"), context_.get(), nullptr, nullptr, 0), last["e"]);
}

TEST_F(TableGridTest, CellsBeyondTheGridHaveNoCellRecord) {
    std::string page = "<table id=t>";
    for (int r = 0; r < 300; ++r) page += "<tr><td id=r" + std::to_string(r) + ">x</td></tr>";
    Parse(page + "</table>");
    Measure(Table());
    ASSERT_EQ(rows_, 255);
    Table()->table_anchor = Collect(cdbytes::Paragraph());
    Collect(cdbytes::TableBegin());
    for (int r = 0; r < 255; ++r) {
        Collect(cdbytes::TableCell(static_cast<uint8_t>(r), 0));
        Collect(cdbytes::Text(""));
    }
    Collect(cdbytes::TableEnd());
    EXPECT_EQ(At("r254"), "254,0");
    EXPECT_NE(FindRelevantTableCell(ById("r254"), context_.get(), nullptr, nullptr, 0), nullptr);
    // Row 256 must not be read as row 0 of the bytes of the cell records.
    EXPECT_EQ(FindRelevantTableCell(ById("r256"), context_.get(), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(FindRelevantTableCell(ById("r299"), context_.get(), nullptr, nullptr, 0), nullptr);
}

// Cell places against html.parser's table model: for every cell, the
// model's first row and column, and its spans cut at our counts.
TEST_F(TableGridTest, PlacementAgreesWithTheHtmlTableModel) {
    const std::vector<std::string> tables = {
        "<tr><td id=a>a</td><td id=b>b</td></tr><tr><td id=c>c</td><td id=d>d</td></tr>",
        "<tr><td id=a rowspan=2>a</td><td id=b>b</td><td id=c rowspan=3>c</td></tr><tr><td id=d>d</td></tr>"
        "<tr><td id=e>e</td><td id=f>f</td></tr>",
        "<tr><td id=a colspan=2 rowspan=2>a</td><td id=b>b</td></tr><tr><td id=c>c</td></tr>"
        "<tr><td id=d>d</td><td id=e colspan=2>e</td></tr>",
        "<tr><td id=a>a</td><td id=b rowspan=2>b</td></tr><tr><td id=c colspan=3>c</td><td id=d>d</td></tr>",
        "<thead><tr><th id=a>a</th><th id=b colspan=2>b</th></tr></thead><tbody><tr><td id=c rowspan=2>c</td>"
        "<td id=d>d</td><td id=e>e</td></tr><tr><td id=f>f</td><td id=g>g</td></tr></tbody>",
        "<tr><td id=a rowspan=2>a</td><td id=b rowspan=2>b</td><td id=c>c</td></tr><tr><td id=d>d</td></tr>"
        "<tr><td id=e>e</td><td id=f>f</td><td id=g>g</td><td id=h>h</td></tr>",
        "<tr>" + Cells(70, "<td>x</td>") + "<td id=far>far</td></tr><tr><td id=a colspan=80>a</td></tr>",
    };
    ScratchDataDir dir;
    for (const std::string& body : tables) {
        const std::string page = "<html><body><table id=t>" + body + "</table></body></html>";
        const std::string path = dir.File("page.html");
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(page.data(), 1, page.size(), file);
        std::fclose(file);
        int status = -1;
        const std::string out =
            RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/table_placement_model.py " + path, &status);
        ASSERT_EQ(status, 0) << out;
        Parse(page);
        Measure(Table());
        std::istringstream lines(out);
        std::string kind, id;
        int checked = 0;
        while (lines >> kind >> id) {
            if (kind == "table") {
                int model_rows = 0, model_columns = 0;
                lines >> model_rows >> model_columns;
                EXPECT_GE(rows_, model_rows) << body;
                EXPECT_EQ(columns_, std::min(model_columns, 64)) << body;
                continue;
            }
            int row = 0, column = 0, rowspan = 0, colspan = 0;
            lines >> row >> column >> rowspan >> colspan;
            std::string expected = "none";
            if (row < rows_ && column < columns_) {
                const int last_row = row + std::min(rowspan, rows_ - row) - 1;
                const int last_column = column + std::min(colspan, columns_ - column) - 1;
                expected = std::to_string(last_row) + "," + std::to_string(last_column);
            }
            const std::string got = At(id.c_str());
            if (expected == "none") {
                EXPECT_TRUE(got == "none" || std::stoi(got.substr(got.find(',') + 1)) >= 64) << body << ": " << id;
            } else {
                EXPECT_EQ(got, expected) << body << ": " << id;
            }
            ++checked;
        }
        EXPECT_GT(checked, 0) << out;
    }
}

}  // namespace

namespace {

// An eleventh nested table (or a call outside any) has no grid: nothing
// is marked or remembered, and nothing beyond the ten grids is touched.
TEST_F(TableGridTest, LevelsWithoutAGridAreLeftAlone) {
    Parse("<table id=t><tr><td rowspan=2 colspan=2>a</td></tr></table>");
    for (LONG depth : {0L, 11L, 12L, -1L}) {
        context_->table_rows = 2;
        context_->table_columns = 2;
        context_->table_depth = depth;
        CheckParsedRowsAndColumnsForSpans(context_.get(), Table()->content);
        for (int level = 0; level <= HTML_TABLE_LEVELS; ++level)
            EXPECT_EQ(context_->table_grid_states[level].table, nullptr) << depth;
        for (int level = 0; level < HTML_TABLE_LEVELS; ++level)
            EXPECT_EQ(context_->table_grids[level].span_flags[0][0], 0) << depth;
    }
}

}  // namespace

namespace {

int CollectPlace(void* data, const html_table_cell_place& place) {
    static_cast<std::vector<html_table_cell_place>*>(data)->push_back(place);
    return 0;
}

// The lookup reads a marked table's places from its grid and remembers its
// last row; asked in any order it answers what a walk over the whole table
// finds.
TEST_F(TableGridTest, GridPlacesAgreeWithTheWalk) {
    const std::vector<std::string> tables = {
        "<tr><td rowspan=2>a</td><td>b</td><td rowspan=3>c</td></tr><tr><td>d</td></tr><tr><td>e</td><td>f</td>"
        "</tr>",
        "<thead><tr><th colspan=2 rowspan=2>a</th><th>b</th></tr></thead><tbody><tr><td>c</td><td>d</td></tr>"
        "<tr><td>e</td><td rowspan=9>f</td><td>g</td></tr></tbody><tfoot><tr><td>h</td></tr></tfoot>",
        "<tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3>c</td><td>d</td></tr><tr><td>e</td></tr>",
        "<tr>" + Cells(66, "<td rowspan=2>x</td>") + "</tr><tr><td>y</td></tr>",
    };
    for (const std::string& body : tables) {
        Parse("<table id=t>" + body + "</table>");
        Measure(Table());
        std::vector<html_table_cell_place> places;
        WalkTableCells(context_.get(), Table()->content, 0, rows_, columns_, CollectPlace, &places);
        ASSERT_FALSE(places.empty());
        std::vector<size_t> order;
        for (size_t i = 0; i < places.size(); ++i) order.push_back(i);
        for (size_t i = places.size(); i-- > 0;) order.push_back(i);
        for (size_t i = 0; i < places.size(); i += 2) order.push_back(i);
        for (size_t i : order) {
            const html_table_cell_place& p = places[i];
            DWORD row = 0, column = 0;
            ASSERT_EQ(TableCellPosition(context_.get(), p.cell, 0, &row, &column), 1) << body << " #" << i;
            EXPECT_EQ(row, p.row + p.row_span - 1) << body << " #" << i;
            EXPECT_EQ(column, p.column + p.column_span - 1) << body << " #" << i;
        }
    }
}

}  // namespace

namespace {

// The rows of a table from row first on, "/" between rows: each cell its
// id ("-" for one without), with "^" and its rowspan, ">" and its colspan
// when it has them.
std::string RowsFrom(html_node* table, size_t first) {
    std::string out;
    size_t row = 0;
    for (html_node* tr = table->content; tr; tr = tr->next) {
        if (!IsHtmlElement(tr) || std::strcmp(tr->element, "tr") != 0 || row++ < first) continue;
        if (!out.empty()) out += "/";
        std::string cells;
        for (html_node* cell = tr->content; cell; cell = cell->next) {
            if (!IsHtmlElement(cell)) continue;
            const html_attr* id = FindHtmlAttr(cell, "id");
            const html_attr* rowspan = FindHtmlAttr(cell, "rowspan");
            const html_attr* colspan = FindHtmlAttr(cell, "colspan");
            if (!cells.empty()) cells += " ";
            cells += id && id->value ? id->value : "-";
            if (rowspan) cells += std::string("^") + (rowspan->value ? rowspan->value : "");
            if (colspan) cells += std::string(">") + (colspan->value ? colspan->value : "");
        }
        out += cells;
    }
    return out;
}

// A cell spanning rows past the 255th is cut at the table's end and goes
// on in the next table's first row as an empty cell of its columns, placed
// so that it keeps its column (an empty cell holds a gap before it open).
// A span across two ends goes on in each. A cell past column 64 does not
// go on (its band's table closes up its cells); the walk cuts its span.
TEST_F(TableGridTest, SpansGoOnInFurtherTables) {
    const struct {
        const char* name;
        std::string rows;  // rows 253 on
        std::vector<std::string> expected;  // rows 253 and 254, then the first two rows of each further table
    } cases[] = {
        {"among the next row's cells",
         "<tr><td id=a>a</td><td id=b rowspan=4 colspan=2>b</td><td id=c>c</td></tr><tr><td id=d>d</td>"
         "<td id=e>e</td></tr><tr><td id=f>f</td><td id=g>g</td></tr><tr><td id=h>h</td><td id=i>i</td></tr>",
         {"a b^2>2 c/d e", "f -^2>2 g/h i"}},
        {"past the next row's cells",
         "<tr><td id=a>a</td><td id=b>b</td><td id=c rowspan=3>c</td></tr><tr><td id=d>d</td><td id=e>e</td></tr>"
         "<tr></tr><tr><td id=f>f</td><td id=g>g</td><td id=h>h</td></tr>",
         {"a b c^2/d e", "- ->1 -^1/f g h"}},  // libtidy gives the empty row an empty cell
        {"in a band",
         "<tr><td id=a colspan=66>a</td><td id=b rowspan=3>b</td></tr><tr><td id=c colspan=66>c</td></tr>"
         "<tr><td id=d>d</td></tr><tr><td id=e colspan=66>e</td><td id=f>f</td></tr>",
         {"a>66/c>66", "b^3", "d/e>66 f"}},  // the first table's band, then the next table
        {"across two ends",
         "<tr><td id=a rowspan=300>a</td><td id=b>b</td></tr>" + Rows(260, "<tr><td id=x>x</td></tr>"),
         {"a^2 b/x", "-^255 x/x", "-^4 x/x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parse("<table id=t>" + Rows(253, "<tr><td>x</td></tr>") + c.rows + "</table>");
        html_node* table = Table();
        ASSERT_EQ(SplitOversizedTable(context_.get(), table), NOERROR);
        std::vector<std::string> got = {RowsFrom(table, 253)};
        for (html_node* piece = table->next; piece && IsHtmlElement(piece) && std::strcmp(piece->element, "table") == 0;
             piece = piece->next) {
            const std::string rows = RowsFrom(piece, 0);
            got.push_back(rows.substr(0, rows.find('/', rows.find('/') + 1)));  // its first two rows
        }
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
