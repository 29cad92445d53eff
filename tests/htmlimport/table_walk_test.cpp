// Tables through the HTML import's tree walk: the record skeleton of a
// table, where each cell's content lands (spans, nested and tabbed
// tables), the settings a cell writes into its record, and tables beyond
// the grids' bounds.
#include "htmlimport/table_walk.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/table_builder.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/sparse_table.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tab_tables.h"
#include "htmlimport/table_grid.h"
#include "htmlimport/tree_walk.h"
#include "platform/status.h"
#include "htmlimport/css_rules.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/import_check.h"
#include "tests/support/note_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/walk_context.h"

namespace {

using cdbytes::Bytes;

constexpr uint16_t kPreTable = 0xFFFB;
constexpr uint16_t kBorderInfo = 0xFFFC;
constexpr uint16_t kText = 0xFF85;
constexpr uint16_t kPabDef = 0xFF82;

uint16_t Word(const Bytes& b, size_t at) { return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0; }

// A record's signature as the list keeps it: byte signatures below 0x100.
uint16_t Signature(const Bytes& b) {
    if (b.empty()) return 0;
    return b[0] == 0xFF ? 0 : (b.size() >= 2 && b[1] == 0xFF) ? Word(b, 0) : b[0];
}


class TableWalkTest : public WalkContextFixture {
protected:
    // A fresh context with the engine's paragraph state (definition 1
    // current); the properties are the import's copy.
    void NewContext(const std::string& properties) {
        WalkContextFixture::NewContext();
        properties_.assign(properties.begin(), properties.end());
        properties_.resize(properties.size() + 8192, '\0');
        context_->properties = properties_.data();
        context_->properties_size = static_cast<DWORD>(properties_.size());
        process_->sink.current_pabref.Header.Signature = 0x83;
        process_->sink.current_pabref.Header.Length = 4;
        process_->sink.current_pabref.PABID = 1;
        process_->highest_pab_id = 1;
        global_adjustable_table = 0;
    }
    void Walk(const std::string& html, const std::string& properties = "") {
        NewContext(properties);
        ASSERT_NO_FATAL_FAILURE(Parse(html));
        RecurseOnParsedHTML(process_, context_, context_->document, 1);
    }
    std::vector<uint16_t> Signatures() const {
        std::vector<uint16_t> out;
        for (record_storage* node = context_->first_record; node; node = node->next) out.push_back(node->signature);
        return out;
    }
    // Records of one signature, in order.
    std::vector<Bytes> Of(uint16_t signature) const {
        std::vector<Bytes> out;
        for (record_storage* node = context_->first_record; node; node = node->next)
            if (node->signature == signature) out.emplace_back(node->data, node->data + node->length);
        return out;
    }
    // Each non-empty text, with the (row,column) of the last cell record of
    // the outermost table before it ("-" outside any cell), nested cells
    // as "outer/inner".
    std::map<std::string, std::string> Placement() const {
        std::map<std::string, std::string> out;
        std::vector<std::string> at;
        for (record_storage* node = context_->first_record; node; node = node->next) {
            const uint16_t s = node->signature;
            if (s == SIG_CD_TABLEBEGIN || s == SIG_CD_NESTEDTABLEBEGIN) at.push_back("?");
            else if ((s == SIG_CD_TABLEEND || s == SIG_CD_NESTEDTABLEEND) && !at.empty()) at.pop_back();
            else if ((s == SIG_CD_TABLECELL || s == SIG_CD_NESTEDTABLECELL) && !at.empty())
                at.back() = std::to_string(node->data[2]) + "," + std::to_string(node->data[3]);
            else if (s == kText && node->length > 8) {
                std::string where;
                for (const std::string& level : at) where += (where.empty() ? "" : "/") + level;
                const std::string text(node->data + 8, node->data + node->length);
                out[text] += (out[text].empty() ? "" : " ") + (where.empty() ? "-" : where);
            }
        }
        return out;
    }
    html_node* Find(const char* name, int index = 0) {
        return FindNth(context_->document, name, &index);
    }
    static html_node* FindNth(html_node* node, const char* name, int* index) {
        for (; node; node = node->next) {
            if (node->element && strcasecmp(node->element, name) == 0 && (*index)-- == 0) return node;
            if (html_node* found = FindNth(node->content, name, index)) return found;
        }
        return nullptr;
    }

    std::vector<char> properties_;
};

std::string Page(const std::string& body) { return "<html><body>" + body + "</body></html>"; }

const char kTwoByTwo[] =
    "<table border=\"1\"><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>";

// The skeleton of a plain 2 x 2 table, field by field from the layouts,
// and each cell's text after its cell's empty text.
TEST_F(TableWalkTest, TwoByTwoSkeleton) {
    Walk(Page(std::string("<p>x</p>") + kTwoByTwo));
    const std::vector<Bytes> records = Listed();
    size_t i = 0;
    // Up to the table: the paragraph's records.
    while (i < records.size() && Signature(records[i]) != SIG_CD_TABLEBEGIN && !(Word(records[i], 0) == kPreTable)) ++i;
    ASSERT_GE(i, 3u);
    // PARAGRAPH, PABREFERENCE 1, BEGIN (0xFFFB) come before the pre-table record.
    EXPECT_EQ(records[i - 3], cdbytes::Paragraph());
    EXPECT_EQ(records[i - 2], cdbytes::PabReference(1));
    EXPECT_EQ(records[i - 1], cdbytes::Begin(kPreTable));
    const Bytes& pre = records[i];
    ASSERT_EQ(pre.size(), 48u);
    EXPECT_EQ(Word(pre, 2), 48);
    EXPECT_EQ(pre[8], 2);
    EXPECT_EQ(pre[9], 2);
    EXPECT_EQ(pre[20], 0);
    EXPECT_EQ(Word(records[i + 1], 0), kBorderInfo);
    EXPECT_EQ(records[i + 1].size(), 60u);
    EXPECT_EQ(records[i + 2], cdbytes::End(kPreTable));
    const Bytes& begin = records[i + 3];
    ASSERT_EQ(begin.size(), 14u);
    EXPECT_EQ(begin[0], 0xA3);
    EXPECT_EQ(Word(begin, 2), 1440);
    EXPECT_EQ(Word(begin, 4), 40);
    EXPECT_EQ(Word(begin, 6), 60);
    i += 4;
    const char* texts[4] = {"a", "b", "c", "d"};
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE(cell);
        ASSERT_LT(i + 5, records.size());
        const Bytes& c = records[i];
        ASSERT_EQ(c.size(), 18u);
        EXPECT_EQ(c[0], 0xA4);
        EXPECT_EQ(c[2], cell / 2);
        EXPECT_EQ(c[3], cell % 2);
        EXPECT_EQ(Word(c, 6) - Word(c, 4), 5100);
        EXPECT_EQ(Word(c, 4), cell % 2 == 0 ? 1440 : 1440 + 5100 + 45);
        EXPECT_EQ(c[11] & 0x0C, 0);
        EXPECT_EQ(c[14], 1);
        EXPECT_EQ(c[15], 1);
        // The table's border attribute 1 on every side of the cell.
        EXPECT_EQ(Word(c, 12), 0x1111);
        EXPECT_EQ(records[i + 1], cdbytes::Paragraph());
        EXPECT_EQ(Word(records[i + 2], 0), kPabDef);
        EXPECT_EQ(Word(records[i + 2], 14), Word(c, 4));
        EXPECT_EQ(Word(records[i + 2], 16), Word(c, 6));
        EXPECT_EQ(Word(records[i + 2], 62), 0x186);
        EXPECT_EQ(Word(records[i + 2], 68), 0x494);
        EXPECT_EQ(Word(records[i + 2], 82), 100);
        EXPECT_EQ(records[i + 3], cdbytes::PabReference(Word(records[i + 2], 4)));
        EXPECT_EQ(records[i + 4], cdbytes::Text(""));
        EXPECT_EQ(records[i + 5], cdbytes::Text(texts[cell]));
        i += 6;
    }
    ASSERT_LT(i, records.size());
    EXPECT_EQ(records[i], cdbytes::TableEnd());
}

// Every cell's text follows the cell record at the last row and column of
// its span, as Python's html.parser model of the HTML table places it.
TEST_F(TableWalkTest, PlacementAgreesWithTheTableModel) {
    const char* bodies[] = {
        "<table><tr><td id=A colspan=2>A</td><td id=B>B</td></tr><tr><td id=C>C</td><td id=D>D</td><td "
        "id=E>E</td></tr></table>",
        "<table><tr><td id=A rowspan=2>A</td><td id=B>B</td></tr><tr><td id=C>C</td></tr></table>",
        "<table><tr><td id=A rowspan=2 colspan=2>A</td><td id=B>B</td></tr><tr><td id=C>C</td></tr>"
        "<tr><td id=D>D</td><td id=E>E</td><td id=F>F</td></tr></table>",
        "<table><tbody><tr><td id=A>A</td><th id=B rowspan=3>B</th></tr><tr><td id=C>C</td></tr>"
        "<tr><td id=D>D</td></tr></tbody></table>",
        "<table><tr><td id=A>A</td><td id=B colspan=3>B</td></tr><tr><td id=C rowspan=2>C</td><td id=D>D</td>"
        "<td id=E>E</td><td id=F>F</td></tr><tr><td id=G>G</td></tr></table>",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const std::string page = Page(body);
        const std::string path = dir_.File("page.html");
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(page.data(), 1, page.size(), file);
        std::fclose(file);
        int status = -1;
        const std::string out =
            RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/table_placement_model.py " + path, &status);
        ASSERT_EQ(status, 0) << out;
        Walk(page);
        const std::map<std::string, std::string> placed = Placement();
        std::istringstream lines(out);
        std::string kind, id;
        int checked = 0;
        while (lines >> kind >> id) {
            if (kind == "table") {
                int r = 0, c = 0;
                lines >> r >> c;
                continue;
            }
            int row = 0, column = 0, rowspan = 0, colspan = 0;
            lines >> row >> column >> rowspan >> colspan;
            const std::string expected = std::to_string(row + rowspan - 1) + "," + std::to_string(column + colspan - 1);
            const auto found = placed.find(id);
            ASSERT_NE(found, placed.end()) << id;
            EXPECT_EQ(found->second, expected) << id;
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

// Real pages with tables that the build's packages install: each cell
// marked by a text of its own at its start, the marked page walked, and each
// marker's text after the cell record at the last row and column of the
// cell's span in the innermost table, as the HTML table model places it.
// Cells of a tenth nested level, or starting outside the grid, have no cell
// record of their own and are passed over; spans are cut at the grid's edge.
TEST_F(TableWalkTest, PlacementAgreesWithTheTableModelOnRealPages) {
    // The pages' pictures are not fetched; the import is not to stop for them.
    OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    int pages = 0;
    for (const char* real :
         {"/usr/share/doc/valgrind/html/faq.html", "/usr/share/doc/libffi8/html/Index.html",
          "/usr/share/doc/time/time.html", "/usr/share/doc/xtrans-dev/xtrans.html",
          "/usr/share/doc/libxslt1-dev/html/index.html", "/usr/share/doc/libxslt1-dev/html/html/libxslt-extra.html",
          "/usr/share/doc/libjs-underscore/index.html"}) {
        if (access(real, R_OK) != 0) continue;
        SCOPED_TRACE(real);
        ++pages;
        const std::string marked = dir_.File("marked.html");
        int status = -1;
        const std::string out = RunCommand(
            "python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/table_cell_markers.py " + std::string(real) + " " + marked,
            &status);
        ASSERT_EQ(status, 0) << out;
        std::ifstream in(marked, std::ios::binary);
        ASSERT_TRUE(in);
        std::ostringstream page;
        page << in.rdbuf();
        Walk(page.str());

        // Where each marker's text stands: the innermost table's last cell
        // record before it, and how many tables are open.
        std::map<int, std::vector<std::string>> found;
        std::vector<std::string> at;
        for (record_storage* node = context_->first_record; node; node = node->next) {
            const uint16_t s = node->signature;
            if (s == SIG_CD_TABLEBEGIN || s == SIG_CD_NESTEDTABLEBEGIN) at.push_back("?");
            else if ((s == SIG_CD_TABLEEND || s == SIG_CD_NESTEDTABLEEND) && !at.empty()) at.pop_back();
            else if ((s == SIG_CD_TABLECELL || s == SIG_CD_NESTEDTABLECELL) && !at.empty() && node->length >= 4)
                at.back() = std::to_string(node->data[2]) + "," + std::to_string(node->data[3]);
            else if (s == kText && node->length > 8) {
                const std::string text(node->data + 8, node->data + node->length);
                for (const int number : importcheck::CellMarkers(text))
                    found[number].push_back(std::to_string(at.size()) + ":" + (at.empty() ? "-" : at.back()));
            }
        }

        std::istringstream lines(out);
        int number = 0, depth = 0, row = 0, column = 0, rowspan = 0, colspan = 0;
        int checked = 0;
        while (lines >> number >> depth >> row >> column >> rowspan >> colspan) {
            SCOPED_TRACE("cell " + std::to_string(number));
            const int rows = static_cast<int>(HTML_TABLE_MAX_ROWS);
            if (depth >= 10 || row >= rows || column >= HTML_TABLE_GRID_COLUMNS) continue;
            const int last_row = std::min(row + rowspan - 1, rows - 1);
            const int last_column = std::min(column + colspan - 1, HTML_TABLE_GRID_COLUMNS - 1);
            const std::vector<std::string> expected = {std::to_string(depth) + ":" + std::to_string(last_row) + "," +
                                                       std::to_string(last_column)};
            EXPECT_EQ(found[number], expected);
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
    OSSetEnvironmentVariable("OstrelNoImageSkip", "0");
    if (pages == 0) GTEST_SKIP() << "no real page with tables installed";
}

// The first cell record's fields after a walk.
struct CellCase {
    const char* what;
    const char* cell;  // the first cell of a one-row table
    const char* table_attributes;
    uint16_t border_word;
    uint8_t flags;  // bits 0x01, 0x20 and 0x80
    uint16_t colour;
};

// Borders, vertical alignment and colour a cell writes into its record.
TEST_F(TableWalkTest, CellSettings) {
    const CellCase cases[] = {
        {"the table's border on every side", "<td>x</td>", " border=\"1\"", 0x1111, 0, 0},
        {"no border anywhere", "<td>x</td>", "", 0, 0, 0},
        {"thick left", "<td style=\"border-left-width:thick\">x</td>", "", 0x0004, 0, 0},
        {"3px bottom", "<td style=\"border-bottom-width:3px\">x</td>", "", 0x3000, 0, 0},
        // Wider than four bits: held to 15, the right side untouched.
        {"20px left", "<td style=\"border-left-width:20px\">x</td>", "", 0x000F, 0, 0},
        {"300px top", "<td style=\"border-top-width:300px\">x</td>", "", 0x0F00, 0, 0},
        {"border 40 on the table", "<td>x</td>", " border=\"40\"", 0xFFFF, 0, 0},
        {"valign middle", "<td valign=\"middle\">x</td>", "", 0, 0x20, 0},
        {"valign bottom from the row", "<td>x</td>", " valign=\"bottom\"", 0, 0x80, 0},
        {"valign top", "<td valign=\"top\">x</td>", "", 0, 0, 0},
        {"a bgcolor", "<td bgcolor=\"#FF0000\">x</td>", "", 0, 0x01, 0xFFFF},
        {"transparent", "<td bgcolor=\"transparent\">x</td>", "", 0, 0, 0},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.what);
        Walk(Page(std::string("<table") + c.table_attributes + "><tr>" + c.cell + "</tr></table>"));
        const std::vector<Bytes> cells = Of(SIG_CD_TABLECELL);
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(Word(cells[0], 12), c.border_word);
        EXPECT_EQ(cells[0][11] & 0xA1, c.flags);
        if (c.colour != 0xFFFF) { EXPECT_EQ(Word(cells[0], 16), c.colour); }
        EXPECT_EQ(Placement()["x"], "0,0");
        EXPECT_EQ(Of(0xD3).size(), (c.flags & 0x01) ? 1u : 0u);
    }
}

// A row's valign for cells without their own, windowtext as the item's
// font colour, a td written without its row, and the adaptable-table switch
// an earlier table left set, which the next table start clears.
TEST_F(TableWalkTest, RowValignWindowtextStrayCellAndAdaptableSwitch) {
    struct Case {
        const char* what;
        const char* table;
        DWORD adjustableBefore;
        uint8_t flags;  // bits 0x01, 0x20 and 0x80 of the cell record
        int colour;     // the cell's palette index, -1 for no colour record
    } cases[] = {
        {"valign bottom on the row", "<table><tr valign=\"bottom\"><td>x</td></tr></table>", 0, 0x80, -1},
        {"valign center on the row", "<table><tr valign=\"center\"><td>x</td></tr></table>", 0, 0x20, -1},
        {"the cell's top over the row's bottom",
         "<table><tr valign=\"bottom\"><td valign=\"top\">x</td></tr></table>", 0, 0, -1},
        {"the row's over the table's", "<table valign=\"bottom\"><tr valign=\"middle\"><td>x</td></tr></table>", 0,
         0x20, -1},
        {"windowtext", "<table><tr><td bgcolor=\"WindowText\">x</td></tr></table>", 0, 0x01, 5},
        {"windowtext from the row's style",
         "<table><tr style=\"background-color: windowtext\"><td>x</td></tr></table>", 0, 0x01, 5},
        {"a td without its tr", "<table><td>x</td></table>", 0, 0, -1},
        {"the switch an earlier table left", "<table><tr><td>x</td></tr></table>", 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewContext("");
        // The item's font in palette colour 5.
        item_->internal->cdtext_template.FontID = (cdbytes::kDefaultFont & ~0x00FF0000u) | 0x00050000u;
        global_adjustable_table = c.adjustableBefore;
        ASSERT_NO_FATAL_FAILURE(Parse(Page(c.table)));
        RecurseOnParsedHTML(process_, context_, context_->document, 1);
        const std::vector<Bytes> cells = Of(SIG_CD_TABLECELL);
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cells[0][11] & 0xA1, c.flags);
        EXPECT_EQ(Placement()["x"], "0,0");
        const std::vector<Bytes> colours = Of(0xD3);
        ASSERT_EQ(colours.size(), c.colour < 0 ? 0u : 1u);
        if (c.colour >= 0) {
            EXPECT_EQ(Word(cells[0], 16), c.colour);
            // The colour parse gives windowtext the kept index's palette
            // colour: entry 5, magenta.
            EXPECT_EQ(colours[0], (Bytes{0xD3, 8, 1, 0, 0xFF, 0x00, 0xFF, 0}));
        }
        EXPECT_EQ(global_adjustable_table, 0u);
        const std::vector<Bytes> pre = Of(SIG_CD_PRETABLEBEGIN);
        ASSERT_EQ(pre.size(), 1u);
        ASSERT_GE(pre[0].size(), 8u);
        EXPECT_EQ(pre[0][4] & 0x01, 0);  // not adapting to the window
    }
}

// A black background is left out only with SuppressBlackBackground; a
// header cell's scope gives its cell data record.
TEST_F(TableWalkTest, BlackBackgroundAndHeaderScope) {
    struct Case {
        const char* cell;
        uint32_t suppress;
        size_t colours;
        uint32_t scope;  // 0: no header record
    } cases[] = {
        {"<td bgcolor=\"#000000\">x</td>", 1, 0, 0},
        {"<td bgcolor=\"#000001\">x</td>", 1, 1, 0},
        {"<td bgcolor=\"#000000\">x</td>", 0, 1, 0},
        {"<th>x</th>", 0, 0, 1},
        {"<th scope=\"rowgroup\">x</th>", 0, 0, 2},
        {"<th scope=\"col\">x</th>", 0, 0, 1},
        {"<th scope=\"row col\">x</th>", 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        NewContext("");
        const std::string page = Page(std::string("<table><tr>") + c.cell + "</tr></table>");
        ASSERT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context_), NOERROR);
        context_->suppress_black_background = c.suppress;
        RecurseOnParsedHTML(process_, context_, context_->document, 1);
        EXPECT_EQ(Of(0xD3).size(), c.colours);
        const std::vector<Bytes> data = Of(0x57);
        ASSERT_EQ(data.size(), c.scope ? 1u : 0u);
        if (c.scope) {
            EXPECT_EQ(Word(data[0], 12), c.scope);
            EXPECT_EQ(Word(data[0], 16) | Word(data[0], 18) << 16, 0x26FF7Bu);
        }
        EXPECT_EQ(Placement()["x"], "0,0");
    }
}

// A cell's colour comes only from a colour: a background image, repeat or
// position, or a word that is no colour name, gives none (the colour parse
// would read it as black: black text on black), and the next source of
// colour (the row's, the bgcolor) is looked at instead.
TEST_F(TableWalkTest, OnlyAColourColoursACell) {
    struct Case {
        const char* what;
        const char* cell;
        const char* row;  // the row's attributes
        Bytes colour;     // the colour record; empty: none
    } cases[] = {
        {"an image", "<td style=\"background-image:url(x.png)\">x</td>", "", {}},
        {"a shorthand without a colour", "<td style=\"background: url(x) no-repeat\">x</td>", "", {}},
        {"a shorthand's repeat and position", "<td style=\"background: repeat-x top left\">x</td>", "", {}},
        {"the shorthand's colour", "<td style=\"background: #ff0 url(x)\">x</td>", "",
         Bytes{0xD3, 8, 1, 0, 0xFF, 0xFF, 0x00, 0}},
        {"the shorthand's colour after the image", "<td style=\"background: url(x) rgb(1, 2, 3)\">x</td>", "",
         Bytes{0xD3, 8, 1, 0, 1, 2, 3, 0}},
        {"not a colour", "<td style=\"background-color: notacolour\">x</td>", "", {}},
        {"an address as a colour", "<td style=\"background-color: url(red.png)\">x</td>", "", {}},
        {"a bgcolor that is no colour", "<td bgcolor=\"notacolour\">x</td>", "", {}},
        {"not a colour, then the bgcolor", "<td style=\"background-color: notacolour\" bgcolor=\"#00FF00\">x</td>",
         "", Bytes{0xD3, 8, 1, 0, 0x00, 0xFF, 0x00, 0}},
        {"an image, then the row's colour", "<td style=\"background-image:url(x.png)\">x</td>",
         " style=\"background-color: blue\"", Bytes{0xD3, 8, 1, 0, 0x00, 0x00, 0xFF, 0}},
        {"a colour name", "<td style=\"background-color: Orange\">x</td>", "",
         Bytes{0xD3, 8, 1, 0, 0xFF, 0xA5, 0x00, 0}},
        {"black itself", "<td style=\"background-color: black\">x</td>", "", Bytes{0xD3, 8, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk(Page(std::string("<table><tr") + c.row + ">" + c.cell + "</tr></table>"));
        const std::vector<Bytes> cells = Of(SIG_CD_TABLECELL);
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cells[0][11] & 0x01, c.colour.empty() ? 0 : 1);
        const std::vector<Bytes> colours = Of(0xD3);
        EXPECT_EQ(colours, c.colour.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.colour});
        EXPECT_EQ(Placement()["x"], "0,0");
    }
}

// A background image by content id names its resource; a reference too
// short to hold a name writes none.
TEST_F(TableWalkTest, BackgroundImageNames) {
    struct Case {
        const char* style;
        const char* name;  // null: no resource record
    } cases[] = {
        {"background-image:url(cid:pic1)", "pic1"},
        {"background-image:url('cid:pic2')", "pic2"},
        {"background-image:url(x)", nullptr},
        {"background-image:url('')", nullptr},
        {"background-image:url(c)", nullptr},
        {"background-image:url(cid:)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Walk(Page(std::string("<table><tr><td style=\"") + c.style + "\">x</td></tr></table>"));
        const std::vector<Bytes> resources = Of(0xFF78);
        ASSERT_EQ(resources.size(), c.name ? 1u : 0u);
        if (c.name) {
            const size_t length = std::strlen(c.name);
            EXPECT_EQ(Word(resources[0], 2), 36 + length);
            EXPECT_EQ(Word(resources[0], 8), 3);
            EXPECT_EQ(Word(resources[0], 10), 19);
            EXPECT_EQ(Word(resources[0], 12), length);
            EXPECT_EQ(std::string(resources[0].begin() + 36, resources[0].begin() + 36 + length), c.name);
        }
        EXPECT_EQ(Placement()["x"], "0,0");
    }
}

std::string Cells(int rows, int columns, const std::string& first_attributes = "") {
    std::string body = "<table>";
    for (int r = 0; r < rows; ++r) {
        body += "<tr>";
        for (int c = 0; c < columns; ++c)
            body += std::string("<td") + (r == 0 && c == 0 ? first_attributes : "") + ">t" + std::to_string(r) + "_" +
                    std::to_string(c) + "</td>";
        body += "</tr>";
    }
    return body + "</table>";
}

// The tables of a walk read from the records' bytes: each table, in the
// order the tables begin, with its row and column counts (its pre-table
// record) and each cell's text (the text records after its cell record up
// to the next cell or the table's end, a paragraph inside the cell as
// "/"); text outside every table in `outside`, a paragraph as "/".
struct ReadTable {
    int rows = 0;
    int columns = 0;
    std::map<std::pair<int, int>, std::string> cells;
};
struct ReadTables {
    std::vector<ReadTable> tables;
    std::string outside;
};

ReadTables ReadCells(const std::vector<Bytes>& records) {
    ReadTables out;
    struct Open {
        size_t table;
        std::pair<int, int> cell;
        bool in_cell;
        bool cell_paragraph_seen;
    };
    std::vector<Open> open;
    int pending_rows = 0, pending_columns = 0;
    for (const Bytes& r : records) {
        const uint16_t s = Signature(r);
        if (s == kPreTable && r.size() >= 10) {
            pending_rows = r[8];
            pending_columns = r[9];
        } else if (s == SIG_CD_TABLEBEGIN || s == SIG_CD_NESTEDTABLEBEGIN) {
            ReadTable table;
            table.rows = pending_rows;
            table.columns = pending_columns;
            out.tables.push_back(table);
            open.push_back({out.tables.size() - 1, {-1, -1}, false, false});
        } else if ((s == SIG_CD_TABLECELL || s == SIG_CD_NESTEDTABLECELL) && !open.empty() && r.size() >= 4) {
            open.back().cell = {r[2], r[3]};
            open.back().in_cell = true;
            open.back().cell_paragraph_seen = false;
            out.tables[open.back().table].cells[open.back().cell];
        } else if ((s == SIG_CD_TABLEEND || s == SIG_CD_NESTEDTABLEEND) && !open.empty()) {
            open.pop_back();
        } else if (s == SIG_CD_PARAGRAPH) {
            if (open.empty()) {
                if (!out.outside.empty() && out.outside.back() != '/') out.outside += '/';
            } else if (open.back().in_cell) {
                std::string& text = out.tables[open.back().table].cells[open.back().cell];
                if (open.back().cell_paragraph_seen && !text.empty() && text.back() != '/') text += '/';
                open.back().cell_paragraph_seen = true;
            }
        } else if (s == kText && r.size() > 8) {
            const std::string text(r.begin() + 8, r.end());
            if (open.empty()) out.outside += text;
            else if (open.back().in_cell) out.tables[open.back().table].cells[open.back().cell] += text;
            else out.outside += "<outside a cell>" + text;
        }
    }
    return out;
}

// A table of rows by columns whose cells hold "r_c" from row first_row and
// column first_column on.
ReadTable ExpectedTable(int rows, int columns, int first_row, int first_column) {
    ReadTable table;
    table.rows = rows;
    table.columns = columns;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            table.cells[{r, c}] = "t" + std::to_string(first_row + r) + "_" + std::to_string(first_column + c);
    return table;
}

// Rows past the 255th and columns past the 64th go on in further tables,
// so every cell's text stands alone in a cell of its own: rows 255 at a
// time in tables of the same columns; columns 64 at a time in tables with
// the same rows, each after the table they go on from.
TEST_F(TableWalkTest, TablesPastTheGridGoOnInFurtherTables) {
    struct Case {
        const char* what;
        int rows;
        int columns;
        // rows, columns, first row, first column of each table
        std::vector<std::array<int, 4>> tables;
    } cases[] = {
        {"300 rows", 300, 2, {{255, 2, 0, 0}, {45, 2, 255, 0}}},
        {"511 rows", 511, 1, {{255, 1, 0, 0}, {255, 1, 255, 0}, {1, 1, 510, 0}}},
        {"70 columns", 3, 70, {{3, 64, 0, 0}, {3, 6, 0, 64}}},
        {"130 columns", 2, 130, {{2, 64, 0, 0}, {2, 64, 0, 64}, {2, 2, 0, 128}}},
        {"256 rows of 3 columns", 256, 3, {{255, 3, 0, 0}, {1, 3, 255, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk(Page("<p>before</p>" + Cells(c.rows, c.columns) + "<p>after</p>"));
        const ReadTables read = ReadCells(Listed());
        ASSERT_EQ(read.tables.size(), c.tables.size());
        for (size_t i = 0; i < c.tables.size(); ++i) {
            SCOPED_TRACE("table " + std::to_string(i));
            const std::array<int, 4>& t = c.tables[i];
            const ReadTable expected = ExpectedTable(t[0], t[1], t[2], t[3]);
            EXPECT_EQ(read.tables[i].rows, expected.rows);
            EXPECT_EQ(read.tables[i].columns, expected.columns);
            EXPECT_EQ(read.tables[i].cells, expected.cells);
        }
        EXPECT_EQ(read.outside, "before/after");
    }
    // Past the grid both ways a table holds more than 16,000 cells, each a
    // cell, a paragraph, a reference and a text that stay (with its
    // definition, some 100,000 records): more than an item holds, so the
    // import would be refused however the table went on. The walk ends
    // where the records pass the limit, in the first piece's texts.
    Walk(Page("<p>before</p>" + Cells(257, 66) + "<p>after</p>"));
    EXPECT_EQ(context_->records_refused, 1u);
    EXPECT_EQ(NumberImportRecords(context_), ERR_ITEM_TOO_BIG);
    const ReadTables read = ReadCells(Listed());
    ASSERT_EQ(read.tables.size(), 1u);
    EXPECT_EQ(read.tables[0].cells.at({0, 0}), "t0_0");
    EXPECT_EQ(read.outside.find("after"), std::string::npos) << read.outside;
}

// A caption shows above its table, in a paragraph of its own and in no
// cell, once; a nested table's caption stands in the outer cell before the
// nested table.
TEST_F(TableWalkTest, CaptionComesBeforeItsTable) {
    struct Case {
        const char* what;
        const char* body;
        const char* outside;
        std::vector<std::map<std::pair<int, int>, std::string>> tables;
    } cases[] = {
        {"after a paragraph", "<p>before</p><table><caption>Cap</caption><tr><td>a</td></tr></table>",
         "before/Cap/", {{{{0, 0}, "a"}}}},
        {"after text", "text<table><caption>Cap <b>bold</b></caption><tr><td>a</td></tr></table>after",
         "text/Cap bold/after", {{{{0, 0}, "a"}}}},
        {"first on the page", "<table><caption>Cap</caption><tr><td>a</td><td>b</td></tr></table>", "Cap/",
         {{{{0, 0}, "a"}, {{0, 1}, "b"}}}},
        {"a nested table's", "<table><tr><td>x<table><caption>Inner</caption><tr><td>in</td></tr></table></td>"
                             "</tr></table>",
         "", {{{{0, 0}, "x/Inner/"}}, {{{0, 0}, "in"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk(Page(c.body));
        const ReadTables read = ReadCells(Listed());
        EXPECT_EQ(read.outside, c.outside);
        ASSERT_EQ(read.tables.size(), c.tables.size());
        for (size_t i = 0; i < c.tables.size(); ++i) EXPECT_EQ(read.tables[i].cells, c.tables[i]) << i;
    }
}

// Cells of a row past the 64th column: a row shorter than the others keeps
// its place in the band's table (an empty row before it), the band keeps
// the rows' attributes, and a band with no text makes no table.
TEST_F(TableWalkTest, ColumnBandsKeepTheirRows) {
    std::string body = "<table border=\"1\"><tr bgcolor=\"#FF0000\">";
    for (int c = 0; c < 66; ++c) body += "<td>a" + std::to_string(c) + "</td>";
    body += "</tr><tr>";
    for (int c = 0; c < 64; ++c) body += "<td>b" + std::to_string(c) + "</td>";
    body += "</tr><tr>";
    for (int c = 0; c < 65; ++c) body += "<td>c" + std::to_string(c) + "</td>";
    body += "<td></td><td></td></tr><tr><td colspan=\"200\">wide</td><td></td></tr></table>";
    Walk(Page(body));
    const ReadTables read = ReadCells(Listed());
    ASSERT_EQ(read.tables.size(), 2u);
    EXPECT_EQ(read.tables[0].rows, 4);
    EXPECT_EQ(read.tables[0].columns, 64);
    EXPECT_EQ(read.tables[0].cells.at({0, 63}), "a63");
    EXPECT_EQ(read.tables[0].cells.at({2, 63}), "c63");
    EXPECT_EQ(read.tables[0].cells.at({3, 63}), "wide");
    EXPECT_EQ(read.tables[1].rows, 3);
    EXPECT_EQ(read.tables[1].columns, 3);
    const std::map<std::pair<int, int>, std::string> band = {
        {{0, 0}, "a64"}, {{0, 1}, "a65"}, {{0, 2}, ""}, {{1, 0}, ""}, {{1, 1}, ""}, {{1, 2}, ""},
        {{2, 0}, "c64"}, {{2, 1}, ""},    {{2, 2}, ""}};
    EXPECT_EQ(read.tables[1].cells, band);
    // The band's first row is red as the row it stands for: a colour record
    // for each cell of the red row, 64 in the first table, 2 in the band's.
    EXPECT_EQ(Of(0xD3).size(), 66u);
    EXPECT_EQ(read.outside, "");
}

// Tables beyond the grid's bounds: every cell's text is imported exactly
// once, in a cell where the grid has one, else at the insertion point.
TEST_F(TableWalkTest, TablesBeyondTheGrid) {
    struct Case {
        const char* what;
        std::string body;
        int texts;
    } cases[] = {
        {"300 rows", Cells(300, 1), 300},
        {"70 columns", Cells(1, 70), 70},
        {"rowspan 1000", Cells(3, 2, " rowspan=\"1000\""), 6},
        {"colspan 300", Cells(2, 3, " colspan=\"300\""), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk(Page(c.body));
        const std::map<std::string, std::string> placed = Placement();
        int texts = 0;
        for (const auto& entry : placed) {
            if (entry.first[0] != 't') continue;
            ++texts;
            EXPECT_EQ(entry.second.find(' '), std::string::npos) << entry.first << " twice: " << entry.second;
        }
        EXPECT_EQ(texts, c.texts);
        const std::vector<Bytes> pre = Of(kPreTable);
        ASSERT_GE(pre.size(), 1u);
        for (const Bytes& table : pre) {
            EXPECT_GE(table[8], 1);
            EXPECT_LE(table[9], 64);
        }
    }
}

// Twelve tables each in the one cell of the one before: the ninth level is
// the deepest written, the deeper ones give only their text, each once.
TEST_F(TableWalkTest, TwelveNestedTables) {
    std::string body;
    for (int level = 1; level <= 12; ++level) body += "<table><tr><td>L" + std::to_string(level);
    for (int level = 12; level >= 1; --level) body += "</td></tr></table>";
    Walk(Page(body));
    EXPECT_EQ(context_->table_depth, 0);
    EXPECT_EQ(context_->tables_passed_over, 0u);
    EXPECT_EQ(Of(SIG_CD_TABLEBEGIN).size(), 1u);
    EXPECT_EQ(Of(SIG_CD_NESTEDTABLEBEGIN).size(), 8u);
    EXPECT_EQ(Of(SIG_CD_NESTEDTABLEEND).size(), 8u);
    const std::map<std::string, std::string> placed = Placement();
    std::string inner = "0,0";
    for (int level = 1; level <= 12; ++level) {
        SCOPED_TRACE(level);
        const auto found = placed.find("L" + std::to_string(level));
        ASSERT_NE(found, placed.end());
        EXPECT_EQ(found->second, inner);
        if (level < 9) inner += "/0,0";
    }
}

// A nested table takes the nested signatures; text after it stays in the
// outer cell, after the nested table's records.
TEST_F(TableWalkTest, NestedTable) {
    Walk(Page("<table><tr><td>a<table><tr><td>in1</td><td>in2</td></tr></table>after</td><td>b</td></tr>"
              "</table>"));
    EXPECT_EQ(Of(SIG_CD_NESTEDTABLEBEGIN).size(), 1u);
    EXPECT_EQ(Of(SIG_CD_NESTEDTABLECELL).size(), 2u);
    EXPECT_EQ(Of(SIG_CD_NESTEDTABLEEND).size(), 1u);
    std::map<std::string, std::string> placed = Placement();
    EXPECT_EQ(placed["a"], "0,0");
    EXPECT_EQ(placed["in1"], "0,0/0,0");
    EXPECT_EQ(placed["in2"], "0,0/0,1");
    EXPECT_EQ(placed["after"], "0,0");
    EXPECT_EQ(placed["b"], "0,1");
    const std::vector<uint16_t> signatures = Signatures();
    size_t nestedEnd = 0, after = 0;
    size_t index = 0;
    for (record_storage* r = context_->first_record; r; r = r->next, ++index) {
        if (r->signature == SIG_CD_NESTEDTABLEEND) nestedEnd = index;
        if (r->signature == kText && r->length == 13 && std::memcmp(r->data + 8, "after", 5) == 0) after = index;
    }
    EXPECT_LT(nestedEnd, after);
    EXPECT_EQ(context_->table_depth, 0);
}

// The skeleton's properties: fitted to the window, cell spacing, cell
// borders, and margins that leave no room.
TEST_F(TableWalkTest, TableProperties) {
    struct Case {
        const char* what;
        const char* properties;
        const char* attributes;
        uint32_t pre_flags;
        uint16_t left, spacing4, spacing8;
        uint8_t border_byte;
        uint16_t border_word;
    } cases[] = {
        {"plain", "", "", 0, 1440, 40, 0, 0, 0},
        {"fit to window", " TableWidth='FIT_TO_WINDOW'", "", 1, 1080, 40, 0, 0, 0},
        {"cellspacing 3", "", " cellspacing=\"3\"", 0, 1440, 60, 60, 0, 0},
        {"CellBorder S", " CellBorder='S'", "", 0, 1440, 40, 0, 0x55, 0x1111},
        {"CellBorder D", " CellBorder='D'", "", 0, 1440, 40, 0, 0xAA, 0x2222},
        {"CellBorder X", " CellBorder='X'", "", 0, 1440, 40, 0, 0, 0},
        {"CellBorder 1N", " CellBorder='1N'", "", 0, 1440, 40, 0, 0x10, 0x0100},
        // Margins beyond the page: the available width takes the default.
        {"left margin 20 inches", " TableMarginLeft='20'", "", 0, 28800, 40, 0, 0, 0},
        {"right margin before left", " TableMarginRight='0.5'", "", 0, 1440, 40, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk(Page(std::string("<table") + c.attributes + "><tr><td>a</td><td>b</td></tr></table>"), c.properties);
        const std::vector<Bytes> pre = Of(kPreTable);
        ASSERT_EQ(pre.size(), 1u);
        EXPECT_EQ(Word(pre[0], 4) & 1u, c.pre_flags);
        const std::vector<Bytes> begin = Of(SIG_CD_TABLEBEGIN);
        ASSERT_EQ(begin.size(), 1u);
        EXPECT_EQ(Word(begin[0], 2), c.left);
        EXPECT_EQ(Word(begin[0], 4), c.spacing4);
        EXPECT_EQ(Word(begin[0], 8), c.spacing8);
        const std::vector<Bytes> cells = Of(SIG_CD_TABLECELL);
        ASSERT_EQ(cells.size(), 2u);
        for (const Bytes& cell : cells) {
            EXPECT_EQ(cell[10], c.border_byte);
            EXPECT_GT(Word(cell, 8), 0);
        }
        if (c.left <= 1440) { EXPECT_EQ(Word(cells[0], 4), c.left + c.spacing8); }
        EXPECT_EQ(Placement()["b"], "0,1");
        // The properties are as they were before the table.
        EXPECT_STREQ(context_->properties, c.properties);
    }
}

// A table that ends a division keeps its closing paragraph; one that a p
// follows leaves it to the p.
TEST_F(TableWalkTest, ClosingParagraph) {
    const std::string table = "<table><tr><td>a</td></tr></table>";
    Walk(Page("<div>" + table + "</div>"));
    std::vector<uint16_t> s = Signatures();
    auto end = std::find(s.begin(), s.end(), SIG_CD_TABLEEND);
    ASSERT_NE(end, s.end());
    ASSERT_GE(s.end() - end, 4);
    EXPECT_EQ(end[1], SIG_CD_PARAGRAPH);
    EXPECT_EQ(end[2], SIG_CD_PABREFERENCE);
    EXPECT_EQ(end[3], kText);
    Walk(Page(table + "<p>next</p>"));
    s = Signatures();
    end = std::find(s.begin(), s.end(), SIG_CD_TABLEEND);
    ASSERT_NE(end, s.end());
    // Only the p's own paragraph between the table and the p's text.
    size_t paragraphs = 0;
    bool reached = false;
    for (record_storage* r = context_->first_record; r; r = r->next) {
        if (r->signature == SIG_CD_TABLEEND) paragraphs = 0;
        if (r->signature == SIG_CD_PARAGRAPH) ++paragraphs;
        if (r->signature == kText && r->length == 12 && std::memcmp(r->data + 8, "next", 4) == 0) {
            reached = true;
            break;
        }
    }
    EXPECT_TRUE(reached);
    EXPECT_EQ(paragraphs, 1u);
    EXPECT_EQ(Placement()["next"], "-");
}

// An outermost table written at an insertion point among records (a
// section's or a layer's) has what follows it written after the table,
// still before the records that followed the insertion point.
TEST_F(TableWalkTest, InsertionGoesOnAfterTheTable) {
    NewContext("");
    const std::string page = Page("<table><tr><td>a</td></tr></table>after");
    ASSERT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context_), NOERROR);
    ASSERT_EQ(GenerateCDTextToRec("head", 4, nullptr, context_), NOERROR);
    record_storage* head = context_->newest_record;
    ASSERT_EQ(GenerateCDTextToRec("tail", 4, nullptr, context_), NOERROR);
    context_->insert_after = head;
    RecurseOnParsedHTML(process_, context_, context_->document, 1);
    std::vector<std::string> texts;
    for (record_storage* r = context_->first_record; r; r = r->next)
        if (r->signature == kText && r->length > 8) texts.emplace_back(r->data + 8, r->data + r->length);
    EXPECT_EQ(texts, (std::vector<std::string>{"head", "a", "after", "tail"}));
}

// The skeleton goes on past a record that cannot be made, and reports that
// failure even when the records after it are made.
TEST_F(TableWalkTest, SkeletonKeepsItsFirstFailure) {
    const std::string page = Page(kTwoByTwo);
    int failing_with_success_after = 0;
    bool finished = false;
    for (int n = 1; n <= 5000 && !finished; ++n) {
        SCOPED_TRACE(n);
        NewContext("");
        ASSERT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context_), NOERROR);
        html_node* table = Find("table");
        ASSERT_NE(table, nullptr);
        BYTE rows = 0, columns = 0;
        CountParsedRowsAndColumns(context_, table->content, &rows, &columns);
        context_->table_depth = 1;
        CheckParsedRowsAndColumnsForSpans(context_, table->content);
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        const STATUS status = GenerateSparseTable(columns, rows, context_, process_, table);
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            finished = true;
            break;
        }
        EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
        if (context_->last_record && context_->last_record->signature == kText) ++failing_with_success_after;
        context_->table_depth = 0;
    }
    // Every allocation of the skeleton was made to fail once.
    EXPECT_TRUE(finished);
    EXPECT_GT(failing_with_success_after, 0);
}

// Tab rows: a cell holding a small table with the marker image and a label.
TEST_F(TableWalkTest, TabDetection) {
    const std::string tab =
        "<tr><td><table><tr><td><img src=\"cid:_a_tabletab\" alt=\"\">First</td></tr></table></td></tr>";
    struct Case {
        const char* what;
        std::string row;  // the table's first row
        int tab;
        const char* label;
    } cases[] = {
        {"src marker", tab, 1, "First"},
        {"alt marker", "<tr><td><table><tr><td><img alt=\"TableTab\">Second</td></tr></table></td></tr>", 1,
         "Second"},
        {"marker through a div", "<tr><td><div><table><tr><td><img alt=\"TableTab\">Third</td></tr></table></div>"
                                 "</td></tr>",
         1, "Third"},
        {"no text", "<tr><td><table><tr><td><img src=\"cid:_a_tabletab\"></td></tr></table></td></tr>", 0, ""},
        {"no marker", "<tr><td><table><tr><td>plain</td></tr></table></td></tr>", 0, ""},
        {"table not first in its cell", "<tr><td>x<table><tr><td><img alt=\"TableTab\">Y</td></tr></table></td></tr>",
         0, ""},
        {"plain row", "<tr><td>plain</td></tr>", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewContext("");
        const std::string page = Page("<table>" + c.row + "<tr><td>content</td></tr></table>");
        ASSERT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context_), NOERROR);
        html_node* row = Find("tr");
        ASSERT_NE(row, nullptr);
        char label[HTML_TAB_LABEL_SIZE] = {};
        EXPECT_EQ(IsTabRow(context_, row, label), c.tab);
        EXPECT_STREQ(label, c.label);
        EXPECT_EQ(IsTabRow(context_, Find("table"), nullptr), c.tab);
    }
}

TEST_F(TableWalkTest, TableRepresentingTab) {
    struct Case {
        const char* what;
        const char* body;
        int tab;
    } cases[] = {
        {"marker and label", "<table><tr><td><img src=\"cid:_a_tabletab\">Lab</td></tr></table>", 1},
        {"no text after", "<table><tr><td>Lab<img src=\"cid:_a_tabletab\"></td></tr></table>", 0},
        {"marker in a deeper table",
         "<table><tr><td><table><tr><td><img alt=\"TableTab\">Lab</td></tr></table></td></tr></table>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewContext("");
        const std::string page = Page(c.body);
        ASSERT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context_), NOERROR);
        char label[HTML_TAB_LABEL_SIZE] = {};
        EXPECT_EQ(IsTableRepresentingTab(context_, Find("table"), label), c.tab);
        if (c.tab) { EXPECT_STREQ(label, "Lab"); }
    }
}

// Rows alternating between a tab row and a content row import as a tabbed
// table: one row per content row, each labelled.
TEST_F(TableWalkTest, TabbedTable) {
    std::string body = "<table>";
    const char* labels[2] = {"First", "Second"};
    for (int i = 0; i < 2; ++i) {
        body += std::string("<tr><td><table><tr><td><img src=\"cid:_a_tabletab\">") + labels[i] +
                "</td></tr></table></td></tr><tr><td>content" + std::to_string(i) + "</td></tr>";
    }
    body += "</table>";
    Walk(Page(body));
    const std::vector<Bytes> pre = Of(kPreTable);
    ASSERT_EQ(pre.size(), 1u);
    EXPECT_EQ(pre[0][20], 4);
    EXPECT_EQ(pre[0][8], 2);
    EXPECT_EQ(Of(SIG_CD_TABLECELL).size(), 2u);
    const std::vector<Bytes> tabs = Of(0xFFE3);
    ASSERT_EQ(tabs.size(), 2u);
    for (int i = 0; i < 2; ++i) EXPECT_STREQ(reinterpret_cast<const char*>(tabs[i].data() + 4), labels[i]);
    std::map<std::string, std::string> placed = Placement();
    EXPECT_EQ(placed["content0"], "0,0");
    EXPECT_EQ(placed["content1"], "1,0");
    EXPECT_EQ(placed.count("First"), 0u);
    EXPECT_EQ(Of(SIG_CD_BEGIN).size(), 1u);
}

// The table of a collapsed section's bar is passed over whole when the
// walk meets it: it writes no skeleton.
TEST_F(TableWalkTest, SectionBarTableIsPassedOver) {
    NewContext("");
    const std::string page = Page(
        "<div><table width='100%' cellspacing='0'><tr valign='middle'><td width='16'>"
        "<img src='cid:_a_collapse' border='0' width='16' height='16' alt='Inactive - section collapsed'>"
        "<br></td><td>Ann</td><td>Subject</td><td>Date</td></tr></table></div>");
    ASSERT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context_), NOERROR);
    html_node* table = Find("table");
    ASSERT_NE(table, nullptr);
    context_->skip_node = 0;
    EXPECT_EQ(ImportTableStart(process_, context_, table), NOERROR);
    EXPECT_EQ(context_->skip_node, 1u);
    EXPECT_EQ(context_->table_depth, 0);
    EXPECT_EQ(context_->first_record, nullptr);
}

// A cell spanning two columns: two cell records in its row, the first
// merged to the right (0x04), the second holding the span; the text in
// the second.
TEST_F(TableWalkTest, TwoColumnSpan) {
    Walk(Page("<table><tr><td colspan=\"2\">wide</td></tr><tr><td>a</td><td>b</td></tr></table>"));
    const std::vector<Bytes> cells = Of(SIG_CD_TABLECELL);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0][11], 0x02 | 0x04);
    EXPECT_EQ(cells[0][14], 1);
    EXPECT_EQ(cells[0][15], 1);
    EXPECT_EQ(cells[1][11], 0x02);
    EXPECT_EQ(cells[1][14], 1);
    EXPECT_EQ(cells[1][15], 2);
    std::map<std::string, std::string> placed = Placement();
    EXPECT_EQ(placed["wide"], "0,1");
    EXPECT_EQ(placed["a"], "1,0");
    EXPECT_EQ(placed["b"], "1,1");
}

// A nested table stands in its cell: it starts at the cell's left edge and
// its columns share the cell's width (not the page's); its closing
// paragraph, which the text after it goes on in, names the definition in
// force in the cell where it began (the cell's own, or that of a block in
// the cell, taken as it is: its margins were fitted to the cell when it
// was written) rather than the body's.
TEST_F(TableWalkTest, NestedTableStandsInItsCell) {
    struct Case {
        const char* what;
        const char* cell;  // the second cell of the outer table, around the nested table
        const char* nested_width;
        int width_percent;  // of the cell's width
    } cases[] = {
        {"a plain cell", "a<table%s><tr><td>in1</td><td>in2</td></tr></table>after", "", 100},
        {"half of the cell", "a<table%s><tr><td>in1</td><td>in2</td></tr></table>after", " width=\"50%\"", 50},
        {"wider than the cell", "a<table%s><tr><td>in1</td><td>in2</td></tr></table>after", " width=\"2000\"", 100},
        {"in a division with a margin",
         "<div style=\"margin-left:3in\">a<table%s><tr><td>in1</td><td>in2</td></tr></table>after</div>", "", 100},
        {"in a division with a small margin",
         "<div style=\"margin-left:0.5in\">a<table%s><tr><td>in1</td><td>in2</td></tr></table>after</div>", "", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char cell[512];
        std::snprintf(cell, sizeof cell, c.cell, c.nested_width);
        Walk(Page(std::string("<table><tr><td>left</td><td>") + cell + "</td></tr></table>"));
        const std::vector<Bytes> records = Listed();
        // The outer table's second cell, the reference in force in it when
        // the nested table begins, the nested table's cells, the closing
        // paragraph's reference.
        int outer_left = -1, outer_right = -1, in_force = -1, closing = -1;
        std::vector<std::pair<int, int>> nested;
        bool in_nested = false;
        for (size_t i = 0; i < records.size(); ++i) {
            const Bytes& r = records[i];
            const uint16_t s = Signature(r);
            if (s == SIG_CD_TABLECELL && r[3] == 1) {
                outer_left = Word(r, 4);
                outer_right = Word(r, 6);
            } else if (s == SIG_CD_PABREFERENCE && outer_left >= 0 && !in_nested && in_force < 0) {
                // The last reference before the nested table's own opening
                // paragraph (PARAGRAPH, reference 1, the frame).
                size_t j = i + 1;
                while (j < records.size() && Word(records[j], 0) != kPreTable && Signature(records[j]) != SIG_CD_BEGIN &&
                       Signature(records[j]) != SIG_CD_PABREFERENCE)
                    ++j;
                if (j + 1 < records.size() && Signature(records[j]) == SIG_CD_PABREFERENCE &&
                    Signature(records[j - 1]) == SIG_CD_PARAGRAPH && Signature(records[j + 1]) == SIG_CD_BEGIN)
                    in_force = Word(r, 2);
            } else if (s == SIG_CD_NESTEDTABLEBEGIN) {
                in_nested = true;
                ASSERT_GE(outer_left, 0);
                EXPECT_EQ(Word(r, 2), outer_left);
            } else if (s == SIG_CD_NESTEDTABLECELL) {
                nested.emplace_back(Word(r, 4), Word(r, 6));
            } else if (s == SIG_CD_NESTEDTABLEEND) {
                in_nested = false;
                ASSERT_LT(i + 3, records.size());
                EXPECT_EQ(Signature(records[i + 1]), SIG_CD_PARAGRAPH);
                ASSERT_EQ(Signature(records[i + 2]), SIG_CD_PABREFERENCE);
                closing = Word(records[i + 2], 2);
                EXPECT_EQ(records[i + 3], cdbytes::Text(""));
                EXPECT_EQ(records[i + 4], cdbytes::Text("after"));
            }
        }
        ASSERT_EQ(nested.size(), 2u);
        EXPECT_EQ(nested[0].first, outer_left);
        const int room = outer_right - outer_left;
        EXPECT_EQ((nested[0].second - nested[0].first) + (nested[1].second - nested[1].first),
                  room * c.width_percent / 100);
        EXPECT_GT(nested[1].first, nested[0].second);
        ASSERT_GT(in_force, 1);
        EXPECT_EQ(closing, in_force);
        if (std::strstr(c.what, "division") == nullptr) {
            // The cell's own definition: the cell's edges as margins.
            int definitions = 0;
            for (const Bytes& r : records) {
                if (Word(r, 0) != kPabDef || Word(r, 4) != closing) continue;
                ++definitions;
                EXPECT_EQ(Word(r, 14), outer_left);
                EXPECT_EQ(Word(r, 16), outer_right);
            }
            EXPECT_EQ(definitions, 1);
        }
        const std::map<std::string, std::string> placed = Placement();
        EXPECT_EQ(placed.at("after"), "0,1");
        EXPECT_EQ(placed.at("in2"), "0,1/0,1");
    }
}

}  // namespace
