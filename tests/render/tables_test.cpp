// The table writer on records written byte by byte: table tags, rows with
// their groups and cells with spans, widths, headers, borders, colours and
// background images, the mends of its faults and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "platform/testing.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/tables.h"
#include "render/tag_stack.h"
#include "render/xml_stream.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/render_records.h"
#include "tests/support/table_render_bytes.h"

namespace {

using cdbytes::Bytes;
using cdbytes::PabReference;
using cdbytes::Text;
using renderbytes::Rendering;
using namespace tablebytes;

// What a test sets in the generation context before a walk. The defaults ask for HTML as a
// fragment, so the output is the table markup alone and can be compared as a whole string, with no
// page around it.
struct Options {
    WORD flavour = FLAVOUR_HTML;
    DWORD options1 = OPT1_FRAGMENT;
    DWORD options2 = 0;
    DWORD options3 = 0;
    DWORD options4 = 0;
    const char* styleOpen = nullptr;
    const char* styleClose = nullptr;
    WORD targetType = 0;
};

// Copies each option into the context of r, sets the records and runs one walk over them. The
// caller owns r and so its table state too, and can look at the context afterwards. status may be
// null when a test compares only the text. The text is returned even if the walk fails, which lets
// a test check what was written before the failure.
std::string Render(Rendering& r, const std::vector<Bytes>& records, const Options& o, STATUS* status = nullptr,
                   DWORD mode = XML_STREAM_WHOLE) {
    html_generation_context* c = r.context();
    c->flavour = o.flavour;
    c->options1 = o.options1;
    c->options2 = o.options2;
    c->options3 = o.options3;
    c->options4 = o.options4;
    // The context fields are plain char pointers while the tests pass literals, hence the casts. A
    // null pointer, the default, is passed on as null.
    c->inline_style_open = const_cast<char*>(o.styleOpen);
    c->inline_style_close = const_cast<char*>(o.styleClose);
    c->chunk_target_type = o.targetType;
    r.SetRecords(records);
    const STATUS s = ProcessXMLStream(c, 0, 0, mode);
    if (status) *status = s;
    return r.Output();
}

// Renders on a context of its own, for tests that need nothing but the text and the status.
std::string Render(const std::vector<Bytes>& records, const Options& o = Options(), STATUS* status = nullptr) {
    Rendering r;
    const std::string out = Render(r, records, o, status);
    // The table state hangs on the context, which goes away with r at the return, so it has to be
    // freed here, after the output has been copied into out.
    FreeTableState(r.context());
    return out;
}

// A cell with its content.
void AddCell(std::vector<Bytes>& records, const Bytes& cell, const std::string& text) {
    records.push_back(cell);
    records.push_back(Text(text));
}

// Builds the cell record of a span. row and column name its last position, so the left edge is
// counted back from there: Spanning(1, 1, 2, 2) gives left (1 - 2 + 1) * 1440 = 0 and right 2 *
// 1440 = 2880. columns must not exceed column + 1, or left turns negative and wraps in the 16-bit
// field.
Cell Spanning(uint8_t row, uint8_t column, uint8_t rows, uint8_t columns) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.rowSpan = rows;
    cell.columnSpan = columns;
    cell.left = static_cast<uint16_t>((column - columns + 1) * 1440);
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    return cell;
}

// The record of a position that a span covers. It has the edges of its own single column, and
// flags says how it is merged: the tests pass 0x08 where only rows are joined and 0x0C where rows
// and columns are.
Bytes Covered(uint8_t row, uint8_t column, uint8_t flags) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.flags = flags;
    cell.left = static_cast<uint16_t>(column * 1440);
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    return CellRecord(cell);
}

}  // namespace

// One case of the table-driven test. expected is compared with the whole output, so attribute
// order, blanks and the kind of quotes count. name only labels a failure.
struct MarkupCase {
    const char* name;
    std::vector<Bytes> records;
    Options options;
    std::string expected;
};

// Puts a table together in the order the writer reads it: the records that describe the coming
// table (id names, table properties, border info), the begin record with the table flags, the
// cells, the end record. Records in before have to precede the begin record, because they apply to
// the table that it opens.
std::vector<Bytes> Table(std::vector<Bytes> before, std::vector<Bytes> cells, uint16_t flags = 0) {
    std::vector<Bytes> r = before;
    r.push_back(Begin(flags));
    r.insert(r.end(), cells.begin(), cells.end());
    r.push_back(End());
    return r;
}

// Adds the given bits to the defaults. OPT1_FRAGMENT is set whatever o1 holds, so a test that
// wants a full page has to clear that bit in the result.
Options With(DWORD o1, DWORD o2 = 0, DWORD o3 = 0, DWORD o4 = 0, WORD flavour = FLAVOUR_HTML) {
    Options o;
    o.options1 = OPT1_FRAGMENT | o1;
    o.options2 = o2;
    o.options3 = o3;
    o.options4 = o4;
    o.flavour = flavour;
    return o;
}

// A one-column cell with chosen borders and colour. border holds two bits for each side: 0x55 is
// width 1 on the four sides, 0xAA is width 2, and 0x11 is width 1 on the top and left only. With
// flag 0x02 the widths are taken from v42 instead, which has four bits for a side.
Bytes CellWith(uint8_t row, uint8_t column, uint8_t border, uint8_t flags = 0, uint16_t v42 = 0, uint16_t bg = 0) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.left = static_cast<uint16_t>(column * 1440);
    // Each column is 1440 wide, which comes out as 96 in the width attribute before borders are
    // taken off. The right edge fits its 16 bits up to column 44 (45 * 1440 = 64800); column 45
    // would wrap.
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    cell.border = border;
    cell.flags = flags;
    cell.v42 = v42;
    cell.background = bg;
    return CellRecord(cell);
}

// Builds the cases compared by RenderToExpectedMarkup. The record settings come first because
// several cases share one. Where two sources could give the same value, the expected text still
// shows which was used, mostly by the quotes round an attribute.
std::vector<MarkupCase> Cases() {
    // Characters with a meaning in markup are put into the id name texts. The attributes are
    // written in double quotes, so & < > and the double quote must come out as entities while an
    // apostrophe may stand. The caption inside extra loses its own quotes and is escaped as
    // element text.
    IdName hostile;
    hostile.id = "t1";
    hostile.cls = "a'b";
    hostile.style = "color: red";
    hostile.title = "<T&'\"";
    hostile.extra = "Caption=\"<Cap & 'x'>\"";
    // Flag 0x01 fits the table to the window: the table gets width='100%' and its cells get shares
    // of it, 50% each for two equal columns.
    PreTable fit;
    fit.flags = 0x01;
    PreTable fixed = fit;
    // One bit for each column, counted from bit 0. 0x2 therefore fixes column 1, which keeps its
    // width of 95 while column 0 still gets its 50%.
    fixed.fixed = 0x2;
    IdName width;
    // A width= in the extra text takes the place of the width='100%' that fitting to the window
    // would write. The tag must not have both, and the cells keep their percentages.
    width.extra = "width=50%";
    IdName dataTable;
    dataTable.extra = "DovraDataTable=1";
    PreTable styled;
    // The lowest byte is red, so 0x0000FF is written as #ff0000. The case that uses this also has
    // a cell with palette colour 2, which is red as well: that one is written in single quotes and
    // the table colour in double quotes.
    styled.tableColour = 0x0000FF;  // red
    styled.bodyColour = 0x00FF00;   // green
    Border border;
    border.top = border.left = border.bottom = border.right = 2;
    Border outer;
    // Only the outer distances are set, so the border width stays 0. The 3 and 4 appear twice, as
    // vspace and hspace and as the margin 3 0 0 4, whose order is top, right, bottom, left.
    outer.outerTop = 3;
    outer.outerLeft = 4;
    // Some expected values need working out. The spacings 144 and 288 are 1440ths of an inch and
    // become padding of 0.1000in and 0.2000in. In the image name a\b "<c>".gif|x the backslash
    // becomes an underscore, the blank, quotes and angle brackets become percent codes, and the
    // text from the bar on is dropped. After a right-to-left table the next one states dir='ltr'
    // outright, where a table with none before it has no dir at all.
    return {
        {"cells of one row and a second row", Grid(2, 2), Options(), 
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">r0c0</td><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">r0c1</td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">r1c0</td><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">r1c1</td></tr></table>"},
        {"xhtml", Grid(1, 1), With(0, 0, 0, 0, FLAVOUR_XHTML), 
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">r0c0</td></tr></table>"},
        {"escaped idname texts and caption", Table({IdNameRecord(hostile)}, {At(0, 0), Text("x")}), Options(), 
         "<table id=\"t1\" class=\"a'b\" style=\"color: red\" title=\"&lt;T&amp;'&quot;\" border='1'><caption>&lt;Cap &amp; 'x'&gt;</caption><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">x</td></tr></table>"},
        {"idname lengths past the record give nothing", Table({[] { IdName b; b.id = "gone"; b.extraClaim = 300; return IdNameRecord(b); }()}, {At(0, 0), Text("x")}), Options(), 
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">x</td></tr></table>"},
        {"fit to window", Table({PreTableRecord(fit)}, {At(0, 0), Text("a"), At(0, 1), Text("b")}), Options(), 
         "<table width='100%' border='1'><tr valign='top'><td width='50%' border=\"1\" valign='top' style=\"border: 1px solid black; \">a</td><td width='50%' border=\"1\" valign='top' style=\"border: 1px solid black; \">b</td></tr></table>"},
        {"fit to window with width=", Table({PreTableRecord(fit), IdNameRecord(width)}, {At(0, 0), Text("a")}), Options(), 
         "<table width=50% border='1'><tr valign='top'><td width='100%' border=\"1\" valign='top' style=\"border: 1px solid black; \">a</td></tr></table>"},
        {"fixed column", Table({PreTableRecord(fixed)}, {At(0, 0), Text("a"), At(0, 1), Text("b")}), Options(), 
         "<table width='100%' border='1'><tr valign='top'><td width='50%' border=\"1\" valign='top' style=\"border: 1px solid black; \">a</td><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">b</td></tr></table>"},
        {"right to left then left to right", [] { auto a = Table({}, {At(0, 0), Text("a")}, 0x0010); auto b = Table({}, {At(0, 0), Text("b")}); a.insert(a.end(), b.begin(), b.end()); return a; }(), Options(), 
         "<table border='1' dir='rtl'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">a</td></tr></table><table border='1' dir='ltr'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">b</td></tr></table>"},
        {"data table kind 1", Table({IdNameRecord(dataTable)}, {At(0, 0), Text("h0"), At(0, 1), Text("h1"), At(1, 0), Text("a"), At(1, 1), Text("b")}), Options(), 
         "<table border='1'><tr valign='top'><th width='95' id='c1' border=\"1\" valign='top' style=\"border: 1px solid black; \">h0</th><th width='95' id='c2' border=\"1\" valign='top' style=\"border: 1px solid black; \">h1</th></tr><tr valign='top'><td width='95' headers=\"c1\" border=\"1\" valign='top' style=\"border: 1px solid black; \">a</td><td width='95' headers=\"c2\" border=\"1\" valign='top' style=\"border: 1px solid black; \">b</td></tr></table>"},
        {"palette, colour record and table colour", Table({PreTableRecord(styled)}, {CellWith(0, 0, 0x55, 0, 0, 2), Text("a"), At(0, 1), CellColour(1, 2, 3), Text("b"), At(0, 2), Text("c"), At(1, 0), Text("d")}, 0x0100), Options(), 
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" bgcolor='#ff0000' valign='top' style=\"border: 1px solid black; \">a</td><td width='95' border=\"1\" bgcolor=\"#010203\" valign='top' style=\"border: 1px solid black; \">b</td><td width='95' border=\"1\" bgcolor=\"#ff0000\" valign='top' style=\"border: 1px solid black; \">c</td></tr><tr valign='top'><td width='95' border=\"1\" bgcolor=\"#00ff00\" valign='top' style=\"border: 1px solid black; \">d</td></tr></table>"},
        {"css borders all single", Grid(1, 2), With(OPT1_CSS_BORDERS), 
         "<table cellspacing='0' cellpadding='0' style='border-collapse: collapse; '><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">r0c0</td><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">r0c1</td></tr></table>"},
        {"css borders mixed", Table({}, {CellWith(0, 0, 0x11), Text("a"), CellWith(0, 1, 0x55), Text("b")}), With(OPT1_CSS_BORDERS), 
         "<table cellspacing='0' cellpadding='0' border='0' style='border-collapse: separate; '><tr valign='top'><td width='95' class='brdr1001' valign='top'>a</td><td width='95' class='brdr1111' valign='top'>b</td></tr></table>"},
        {"css borders none", Table({}, {CellWith(0, 0, 0), Text("a")}), With(OPT1_CSS_BORDERS), 
         "<table cellspacing='0' cellpadding='0' border='0'><tr valign='top'><td width='96' border=\"0\" valign='top' style=\"border: 0px solid black; \">a</td></tr></table>"},
        {"css borders with borderinfo", Table({BorderRecord(border)}, {At(0, 0), Text("a")}), With(OPT1_CSS_BORDERS), 
         "<table cellspacing='0' cellpadding='0' style='border-collapse: collapse; border-style:solid;border-width:2;'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">a</td></tr></table>"},
        {"borderinfo margins", Table({BorderRecord(outer)}, {At(0, 0), Text("a")}), With(OPT1_CSS_BORDERS), 
         "<table cellspacing='0' cellpadding='0' vspace=\"3\" hspace=\"4\" style='border-collapse: collapse; border-style:solid;border-width:0;margin: 3 0 0 4;'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">a</td></tr></table>"},
        {"3d borders", Table({}, {CellWith(0, 0, 0x11), Text("a"), At(0, 1), Text("b")}, 0x0008), With(OPT1_CSS_BORDERS), 
         "<table cellspacing='0' cellpadding='0' border='0' style='border-collapse: separate; '><tr valign='top'><td width='95' valign='top' style=\"border-top: 1px ridge black; border-left: 1px ridge black; border-right: none; border-bottom: none;\">a</td><td width='95' valign='top' style=\"border: 1px ridge black;\">b</td></tr></table>"},
        {"sparse table", Grid(1, 2), With(OPT1_CSS_BORDERS, 0, 0, OPT4_SPARSE_TABLE), 
         "<table><tr><td border=\"1\" style=\"border: 1px solid black; \">r0c0</td><td border=\"1\" style=\"border: 1px solid black; \">r0c1</td></tr></table>"},
        {"fill empty cells", Table({}, {At(0, 0), At(0, 1), Text("b")}), With(0, 0, OPT3_FILL_EMPTY_TABLE_CELLS), 
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \"><br></td><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">b</td></tr></table>"},
        {"autotag nested", [] {
             // The inner table stands in cell 0,0 of the outer one, between that cell's text and
             // the next cell. Its id n2tbl2 means level 2, second table. The outer table's count
             // must survive the inner one, so the cell after it is tbl1_r1_c2.
             std::vector<Bytes> r = {Begin(), At(0, 0), Text("a"), Begin(0, 0, 0, true), At(0, 0, true), Text("n"), End(true), At(0, 1), Text("b"), End()};
             return r; }(), With(0, 0, 0, OPT4_AUTOTAG_TABLE | OPT4_AUTOTAG_ROW | OPT4_AUTOTAG_CELL), 
         "<table id='tbl1' border='1'><tr id='tbl1_r1' valign='top'><td width='95' id='tbl1_r1_c1' border=\"1\" valign='top' style=\"border: 1px solid black; \">a<table id='n2tbl2' border='1'><tr id='n2tbl2_r1' valign='top'><td width='95' id='n2tbl2_r1_c1' border=\"1\" valign='top' style=\"border: 1px solid black; \">n</td></tr></table></td><td width='95' id='tbl1_r1_c2' border=\"1\" valign='top' style=\"border: 1px solid black; \">b</td></tr></table>"},
        {"header from cell data", Table({}, {At(0, 0), CellData(0x1), Text("h"), At(0, 1), CellData(0x2), Text("r")}), Options(), 
         "<table border='1'><tr valign='top'><th scope=\"col\" width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">h</th><th scope=\"row\" width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">r</th></tr></table>"},
        {"row groups", Table({}, {At(0, 0), IdNameRecord([] { IdName i; i.signature = 0xFF7B; i.extra = "DovraTHEAD=Yes"; return i; }()), Text("h"), At(1, 0), IdNameRecord([] { IdName i; i.signature = 0xFF7B; i.extra = "DovraTBODY=Yes"; return i; }()), Text("b")}), Options(), 
         "<table border='1'><thead><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">h</td></tr></thead><tbody><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">b</td></tr></tbody></table>"},
        {"background image", Table({}, {At(0, 0), ImageReference("a\\b \"<c>\".gif|x"), Repeat(3), Text("a")}), Options(), 
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"background-image: url(cid:a_b%20%22%3Cc%3E%22.gif);background-repeat:repeat-x;background-position:left top;border: 1px solid black; \">a</td></tr></table>"},
        {"background image, no repeat record", Table({}, {At(0, 0), ImageReference("pic.gif"), Text("a")}), Options(), 
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"background-image: url(cid:pic.gif);background-repeat:repeat;border: 1px solid black; \">a</td></tr></table>"},
        {"cell spacing becomes padding", [] { std::vector<Bytes> r = {Begin(0, 144, 288), At(0, 0), Text("a"), End()}; return r; }(), Options(), 
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; padding: 0.1000in 0.2000in; \">a</td></tr></table>"},
    };
}


// Compares each case with its whole expected text and checks that the walk ended well.
TEST(Tables, RenderToExpectedMarkup) {
    for (const MarkupCase& c : Cases()) {
        // Starts as a value other than NOERROR, so the check below passes only if the walk has
        // really stored its status.
        STATUS status = 1;
        EXPECT_EQ(Render(c.records, c.options, &status), c.expected) << c.name;
        EXPECT_EQ(status, NOERROR) << c.name;
    }
}

// The break that fills an empty cell has to be closed in XHTML. Without the option an empty cell
// stays empty.
TEST(Tables, XhtmlBreaksInEmptyCells) {
    const std::vector<Bytes> records = Table({}, {At(0, 0)});
    EXPECT_NE(Render(records, With(0, 0, OPT3_FILL_EMPTY_TABLE_CELLS, 0, FLAVOUR_XHTML)).find("<br /></td>"),
              std::string::npos);
    EXPECT_EQ(Render(records).find("<br"), std::string::npos);
}

// A span's record stands at its last row and column, after the positions
// it covers.
std::vector<Bytes> TwoByTwoSpan() {
    // A 3 x 3 table whose top left four positions are one cell. The covered positions 0,0, 0,1 and
    // 1,0 come first and the record with the content stands at 1,1, after r0c2 has gone by. The
    // writer therefore has to look ahead from 0,0 to find what belongs there.
    std::vector<Bytes> r = {Begin()};
    r.push_back(Covered(0, 0, 0x0C));
    r.push_back(Covered(0, 1, 0x0C));
    AddCell(r, At(0, 2), "r0c2");
    r.push_back(Covered(1, 0, 0x0C));
    AddCell(r, CellRecord(Spanning(1, 1, 2, 2)), "r0c0");
    AddCell(r, At(1, 2), "r1c2");
    AddCell(r, At(2, 0), "r2c0");
    AddCell(r, At(2, 1), "r2c1");
    AddCell(r, At(2, 2), "r2c2");
    r.push_back(End());
    return r;
}

// Both cells of row 0 span two rows: row 1 holds only covered positions.
std::vector<Bytes> CoveredRow() {
    // Four rows of two columns. The spans of rows 0 and 1 leave row 1 with no cell of its own to
    // write, since both of its records belong at row 0. In rows 2 and 3 only column 1 is joined,
    // so both of those rows keep a cell.
    std::vector<Bytes> r = {Begin()};
    r.push_back(Covered(0, 0, 0x08));
    r.push_back(Covered(0, 1, 0x08));
    AddCell(r, CellRecord(Spanning(1, 0, 2, 1)), "r0c0");
    AddCell(r, CellRecord(Spanning(1, 1, 2, 1)), "r0c1");
    AddCell(r, At(2, 0), "r2c0");
    // This record goes in at 3,1, the last place of the span, but its text is r2c1 because the
    // cell is written in row 2.
    Cell tall = Spanning(3, 1, 2, 1);
    r.push_back(Covered(2, 1, 0x08));
    AddCell(r, At(3, 0), "r3c0");
    AddCell(r, CellRecord(tall), "r2c1");
    r.push_back(End());
    return r;
}

// Makes a std::string of a literal so that + can join it to the literal in front; two bare
// literals can't be added. The text itself is unchanged.
std::string Plain(const std::string& td) { return td; }

// Checks the 2 x 2 span against the whole output. The joined cell is first in row 0 with width
// 191, from its 2880 (192) less the border, and in row 1 only r1c2 is left, with nothing written
// for the covered positions.
TEST(Tables, SpansAreWrittenAtTheirFirstPosition) {
    const std::string cell = "border=\"1\" valign='top' style=\"border: 1px solid black; \">";
    EXPECT_EQ(Render(TwoByTwoSpan()),
              "<table border='1'><tr valign='top'><td width='191' " + Plain("border=\"1\" valign='top' colspan='2' "
              "rowspan='2' style=\"border: 1px solid black; \">") + "r0c0</td><td width='95' " + cell +
                  "r0c2</td></tr><tr valign='top'><td width='95' " + cell + "r1c2</td></tr><tr valign='top'><td "
                  "width='95' " + cell + "r2c0</td><td width='95' " + cell + "r2c1</td><td width='95' " + cell +
                  "r2c2</td></tr></table>");
}

// A row made only of covered positions is not written (a tr needs a cell),
// and a rowspan counts the rows written.
TEST(Tables, RowOfCoveredPositionsIsNotWritten) {
    const std::string out = Render(CoveredRow());
    // An empty row would show in one of two forms, with or without the valign attribute, so both
    // are looked for.
    EXPECT_EQ(out.find("<tr valign='top'></tr>"), std::string::npos) << out;
    EXPECT_EQ(out.find("<tr></tr>"), std::string::npos) << out;
    // Rows 0, 2 and 3 are written; the span over rows 2-3 keeps its two.
    size_t rows = 0;
    // Going on from at + 1 keeps the search from finding the same tag again.
    for (size_t at = out.find("<tr"); at != std::string::npos; at = out.find("<tr", at + 1)) ++rows;
    EXPECT_EQ(rows, 3u) << out;
    EXPECT_EQ(out.find("rowspan='2'>r0c"), std::string::npos) << out;
    // Rows 2 and 3 are both written, so this span must not be shortened along with the ones over
    // the dropped row.
    EXPECT_NE(out.find("rowspan='2' style=\"border: 1px solid black; \">r2c1"), std::string::npos) << out;
}

// Later data tables of a rendering number their header ids, and headers
// name the id that the header cell was given.
TEST(Tables, DataTableIdsStayUnique) {
    IdName kind1;
    kind1.extra = "DovraDataTable=1";
    IdName ownId;
    // This signature makes the id name record describe the cell it follows; the records without it
    // stand before a table and describe that table.
    ownId.signature = 0xFF7B;
    ownId.id = "price";
    std::vector<Bytes> records = Table({IdNameRecord(kind1)}, {At(0, 0), Text("h"), At(1, 0), Text("a")});
    // The second table has one header with a made-up id and one with an id of its own, so both
    // ways for a data cell to name its header are covered: b must refer to t2c1 and c to price.
    const std::vector<Bytes> second =
        Table({IdNameRecord(kind1)}, {At(0, 0), Text("h"), At(0, 1), IdNameRecord(ownId), Text("p"), At(1, 0),
                                      Text("b"), At(1, 1), Text("c")});
    // A record of another kind between the tables, so that the numbering has to last beyond the
    // end of the first table.
    records.push_back(PabReference(1));
    records.insert(records.end(), second.begin(), second.end());
    const std::string out = Render(records);
    EXPECT_NE(out.find("<th width='95' id='c1'"), std::string::npos) << out;
    EXPECT_NE(out.find("headers=\"c1\""), std::string::npos) << out;
    EXPECT_NE(out.find("<th width='95' id='t2c1'"), std::string::npos) << out;
    EXPECT_NE(out.find("headers=\"t2c1\""), std::string::npos) << out;
    EXPECT_NE(out.find("id=\"price\""), std::string::npos) << out;
    EXPECT_NE(out.find("headers=\"price\""), std::string::npos) << out;
    // The quote in front of c matters in these searches: id='c1' doesn't match inside id='t2c1'.
    // Column 2 has only the id price, so no plain c2 may turn up.
    EXPECT_EQ(out.find("id='c2'"), std::string::npos) << out;
    // Each id once.
    EXPECT_EQ(out.find("id='c1'"), out.rfind("id='c1'")) << out;
}

// Each kind is checked by a piece of markup it must give and one it must not. Kind 2 makes column
// headers and kind 3 row headers by scope, kind 4 ties cells to the id of their row header, and 9,
// a number with no meaning to the writer, leaves plain td cells.
TEST(Tables, DataTableKindsTwoToFour) {
    const struct {
        const char* kind;
        const char* expected;
        const char* absent;
    } cases[] = {
        {"DovraDataTable=2", "<th width='95' scope='col'", "<th width='95' scope='row'"},
        {"DovraDataTable=3", "<th width='95' scope='row'", "scope='col'"},
        {"DovraDataTable=4", "<td width='95' headers=\"r1\"", "id='c1'"},
        {"DovraDataTable=9", "<td width='95' border", "<th"},
    };
    for (const auto& c : cases) {
        IdName idname;
        idname.extra = c.kind;
        const std::string out =
            Render(Table({IdNameRecord(idname)}, {At(0, 0), Text("a"), At(0, 1), Text("b"), At(1, 0), Text("c")}));
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.kind << "\n" << out;
        EXPECT_EQ(out.find(c.absent), std::string::npos) << c.kind << "\n" << out;
        // The setting steers the writer and is taken out of the extra text, so it must not show up
        // as an attribute of the table tag.
        EXPECT_EQ(out.find("DovraDataTable"), std::string::npos) << out;
    }
}

// With UseCurlyBracesInline= the border declarations stand inside the
// braces, where a reader takes them.
TEST(Tables, BorderDeclarationsBeforeTheClosingBrace) {
    Border border;
    border.top = border.left = border.bottom = border.right = 2;
    Options o = With(OPT1_CSS_BORDERS);
    // The context keeps only these pointers during the walk. They are literals and so outlive it.
    o.styleOpen = "{";
    o.styleClose = "}";
    const std::string out = Render(Table({BorderRecord(border)}, {At(0, 0), Text("a")}), o);
    // The search takes in both braces and the quotes round them, so a declaration written after
    // the closing brace would make it fail.
    EXPECT_NE(out.find("style='{border-collapse: collapse; border-style:solid;border-width:2;}'"), std::string::npos)
        << out;
}

// Tables nest past the ten levels the writer once held; ids keep the true
// level.
TEST(Tables, DeepNestingGrows) {
    constexpr int kDepth = 14;
    std::vector<Bytes> records;
    // Opens each table inside the cell of the one before. Only level 0 is not nested, and its
    // records must say so, as the nested mark is part of the begin, cell and end records alike.
    for (int level = 0; level < kDepth; ++level) {
        records.push_back(Begin(0, 0, 0, level > 0));
        records.push_back(CellRecord([level] {
            Cell cell;
            cell.nested = level > 0;
            cell.background = 2;
            return cell;
        }()));
        records.push_back(Text("L" + std::to_string(level + 1)));
    }
    // The ends come innermost first. The last one, for level 0, is the only end without the nested
    // mark.
    for (int level = kDepth - 1; level >= 0; --level) records.push_back(End(level > 0));
    STATUS status = 1;
    const std::string out = Render(records, With(0, 0, 0, OPT4_AUTOTAG_TABLE | OPT4_AUTOTAG_CELL), &status);
    EXPECT_EQ(status, NOERROR);
    // Level 14 and table 14 coincide because each level has one table. The first level has no n
    // prefix, so the outermost id is tbl1.
    EXPECT_NE(out.find("<table id='n14tbl14'"), std::string::npos) << out;
    EXPECT_NE(out.find("id='n14tbl14_r1_c1'"), std::string::npos) << out;
    // Counts the closing tags: each level kept by the writer has to be closed by its own end
    // record, including those past the tenth.
    size_t closed = 0;
    for (size_t at = out.find("</table>"); at != std::string::npos; at = out.find("</table>", at + 1)) ++closed;
    EXPECT_EQ(closed, static_cast<size_t>(kDepth));
}

// A cell's style of any length: a long image name is written whole.
TEST(Tables, LongCellStyleIsWrittenWhole) {
    // 600 characters are far more than an ordinary style needs. The declarations that follow the
    // name are searched for as well, so a style cut off at some length would fail even if the name
    // were complete.
    const std::string name(600, 'n');
    Options o = With(0);
    const std::string out = Render(Table({}, {At(0, 0), ImageReference(name + ".gif"), Repeat(6), Text("a")}), o);
    EXPECT_NE(out.find("url(cid:" + name + ".gif);background-repeat:no-repeat;background-position:center;border: 1px "
                       "solid black; \""),
              std::string::npos)
        << out;
}

// Background image names are URL text: quotes, angle brackets, blanks and
// platform multi-byte characters are escaped, in the style and in the
// background attribute of a 3D table.
TEST(Tables, BackgroundImageNamesAreEncoded) {
    const std::string name = "x\"><script>&'() .gif";
    // Flag 0x0004 makes this a 3D table, which writes the image a second time as a background
    // attribute. The one name thus passes through both ways of escaping.
    const std::string out = Render(Table({}, {At(0, 0), ImageReference(name), Repeat(5), Text("a")}, 0x0004));
    // Inside url() without quotes an apostrophe or a parenthesis would end or break the value, so
    // they become %27, %28 and %29. The ampersand is escaped for the attribute around the style.
    EXPECT_NE(out.find("url(cid:x%22%3E%3Cscript%3E&amp;%27%28%29%20.gif);background-position:left top;"
                       "background-size:100%;"),
              std::string::npos)
        << out;
    // This attribute is in double quotes, where apostrophes and parentheses do no harm and stay as
    // they are. The double quote and the angle brackets are still coded.
    EXPECT_NE(out.find(" background=\"cid:x%22%3E%3Cscript%3E&amp;'() .gif\""), std::string::npos) << out;
    EXPECT_EQ(out.find("<script>"), std::string::npos) << out;
}

TEST(Tables, ComputedBackgroundImageName) {
    Rendering r;
    Options o;
    // A formula giving a name; one that does not compile gives no image and
    // ends the walk with its status after the cell's tag.
    std::string out = Render(r, Table({}, {At(0, 0), ImageReference("\"dir/pic\" + \".gif\"", 1), Text("a")}), o);
    // The formula joins its two strings to dir/pic.gif, and the slash becomes an underscore just
    // as in a name given directly.
    EXPECT_NE(out.find("url(cid:dir_pic.gif)"), std::string::npos) << out;
    Rendering bad;
    // Starts as NOERROR because here the walk has to store a failure.
    STATUS status = NOERROR;
    out = Render(bad, Table({}, {At(0, 0), ImageReference("@Bad((", 1), Text("a"), At(0, 1), Text("b")}), o, &status);
    EXPECT_NE(status, NOERROR);
    EXPECT_EQ(out.find("url("), std::string::npos) << out;
    EXPECT_NE(out.find("<td width='95'"), std::string::npos) << out;
    // The letter is searched for with its brackets, since a bare b also occurs in table and
    // border. The second cell comes after the failure and must not be reached.
    EXPECT_EQ(out.find(">b<"), std::string::npos) << out;
}

// More than 20 different cell borders: under MoveStylesInline= every cell
// still gets its declarations, and without it each rule is written once.
TEST(Tables, EveryBorderCodeIsKept) {
    std::vector<Bytes> cells;
    for (int i = 0; i < 25; ++i) {
        // The shift binds tighter than the bar, so the lowest four bits are the left width and the
        // highest four the bottom width. i = 5 gives 0x2005 and i = 24 gives 0x3008. Changing the
        // bottom width from 2 to 3 at i = 16 keeps the 25 codes different although the left width
        // starts again at 0.
        const uint16_t v42 = static_cast<uint16_t>((i % 16) | (i < 16 ? 0x0200 : 0x0300) << 4);
        cells.push_back(CellWith(0, static_cast<uint8_t>(i), 0, 0x02, v42));
        cells.push_back(Text("c" + std::to_string(i)));
    }
    const std::vector<Bytes> records = Table({}, cells);
    Options inlineStyles = With(OPT1_CSS_BORDERS, OPT2_MOVE_STYLES_INLINE);
    // A fragment leaves the class rules out, so the bit is cleared to have them in the output
    // where they can be looked for. The same is done for the second rendering.
    inlineStyles.options1 &= ~OPT1_FRAGMENT;
    std::string out = Render(records, inlineStyles);
    // Cell 24: bottom 3, left 8, the 25th code.
    EXPECT_NE(out.find("style=\"border-top:none; border-left:8px solid black; border-right:none; "
                       "border-bottom: 3px solid black; \">c24"),
              std::string::npos)
        << out;
    // With the styles on the cells themselves no class rule may be left in the page.
    EXPECT_EQ(out.find("td.brdr"), std::string::npos) << out;
    Options classes = With(OPT1_CSS_BORDERS);
    classes.options1 &= ~OPT1_FRAGMENT;
    out = Render(records, classes);
    // The four digits are the widths at the top, right, bottom and left, so bottom 3 and left 8
    // give brdr0038.
    EXPECT_NE(out.find("class='brdr0038' valign='top'>c24"), std::string::npos) << out;
    // First and last place being equal means one rule at most. It would also hold if the rule were
    // absent, so the next check asks for the rule itself.
    EXPECT_EQ(out.find("td.brdr0038"), out.rfind("td.brdr0038")) << out;
    EXPECT_NE(out.find("td.brdr0038 {"), std::string::npos) << out;
}

// A chunk that starts mid-row and runs into the next row: the encapsulating
// row is closed before the next one opens.
TEST(Tables, EncapsulatedChunkRunningIntoTheNextRow) {
    Rendering r;
    const std::vector<Bytes> records = Grid(2, 2);
    Options o = With(0, OPT2_ENCAPSULATE_TABLE);
    // Has to come before the calls of Node, which pick out records of the set given here.
    r.SetRecords(records);
    html_generation_context* c = r.context();
    c->flavour = o.flavour;
    c->options1 = o.options1;
    c->options2 = o.options2;
    // The begin record is node 0 and each cell of this grid takes three nodes: 1 to 3 for cell
    // 0,0, 4 to 6 for 0,1 and 7 to 9 for 1,0. Starting at 4 skips the begin record, so the writer
    // has to supply the table and the row itself.
    c->current_record = r.Node(4);  // cell 0,1
    c->last_record = r.Node(9);     // text of cell 1,0
    EXPECT_EQ(ProcessXMLStream(c, 0, 0, XML_STREAM_WHOLE), NOERROR);
    const std::string cell = "border=\"1\" valign='top' style=\"border: 1px solid black; \">";
    // The supplied row is a bare tr. Row 1 starts inside the chunk and gets its usual
    // valign='top', which tells the two apart.
    EXPECT_EQ(r.Output(), "<table id='tbl0' border='1'><tr><td width='95' " + cell +
                              "r0c1</td></tr><tr valign='top'><td width='95' " + cell + "r1c0</td></tr></table>");
}

// One chunk in several calls (a sub-definition): the encapsulating table
// and its open row go on from call to call, and the finishing call closes
// them.
TEST(Tables, EncapsulatedTableOverSeveralCalls) {
    Rendering r;
    r.SetRecords(Grid(2, 2));
    html_generation_context* c = r.context();
    c->options2 = OPT2_ENCAPSULATE_TABLE;
    // Cells 0,1, 1,0 and 1,1, one in each call. The first call starts in the middle of row 0 and
    // the second moves on to row 1, so an open row has to be both closed and carried over between
    // calls.
    const size_t parts[][2] = {{4, 6}, {7, 9}, {10, 12}};
    for (const auto& part : parts) {
        c->current_record = r.Node(part[0]);
        c->last_record = r.Node(part[1]);
        EXPECT_EQ(ProcessXMLStream(c, 0, 0, XML_STREAM_PART), NOERROR);
    }
    // The range is still that of the last part, but this call only closes what is open: r1c1
    // appears once in the output. Without it the row and the table would stay open.
    EXPECT_EQ(ProcessXMLStream(c, 0, 0, XML_STREAM_FINISH), NOERROR);
    const std::string cell = "<td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">";
    EXPECT_EQ(r.Output(), "<table id='tbl0' border='1'><tr>" + cell + "r0c1</td></tr><tr valign='top'>" + cell +
                              "r1c0</td>" + cell + "r1c1</td></tr></table>");
}

// Occurrences rendered whole one after the other: a table already handed
// out is not reopened, the next occurrence gets a table of its own.
TEST(Tables, EncapsulatedOccurrencesRenderedWhole) {
    Rendering r;
    r.SetRecords(Grid(2, 2));
    html_generation_context* c = r.context();
    c->options2 = OPT2_ENCAPSULATE_TABLE;
    const size_t parts[][2] = {{4, 6}, {7, 9}};
    for (const auto& part : parts) {
        c->current_record = r.Node(part[0]);
        c->last_record = r.Node(part[1]);
        // Each call is complete in itself and closes its own table, so nothing may be carried
        // over. The second chunk begins at column 0 and opens its row with valign='top', while the
        // first, starting at column 1, gets the bare tr.
        EXPECT_EQ(ProcessXMLStream(c, 0, 0, XML_STREAM_WHOLE), NOERROR);
    }
    const std::string cell = "<td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">";
    EXPECT_EQ(r.Output(), "<table id='tbl0' border='1'><tr>" + cell + "r0c1</td></tr></table><table id='tbl0' "
                          "border='1'><tr valign='top'>" + cell + "r1c0</td></tr></table>");
}

// A Column chunk writes its cells in one row, column 0 too.
TEST(Tables, ColumnChunkOfColumnZeroHasARow) {
    Rendering r;
    r.SetRecords(Grid(2, 2));
    html_generation_context* c = r.context();
    c->options2 = OPT2_ENCAPSULATE_TABLE;
    // Target type 6 is the Column chunk. The range is cell 0,0, which would otherwise start a row
    // of its own; here the expected row is the bare tr supplied with the encapsulating table.
    c->chunk_target_type = 6;
    c->current_record = r.Node(1);
    c->last_record = r.Node(3);
    EXPECT_EQ(ProcessXMLStream(c, 0, 0, XML_STREAM_WHOLE), NOERROR);
    EXPECT_EQ(r.Output(), "<table id='tbl0' border='1'><tr><td width='95' border=\"1\" valign='top' "
                          "style=\"border: 1px solid black; \">r0c0</td></tr></table>");
}

// Records shorter than their fixed part or whose lengths run past them:
// nothing is read past a record and the rendering goes on.
TEST(Tables, BadRecordsAreReadWithinTheirLength) {
    // Shortens a record. The second byte holds the length of a short record and is changed to
    // match, so the record is consistent but lacks part of its fields. With 0xFF there the length
    // is held elsewhere and stays as it was, so the record then claims more bytes than it has. The
    // lengths passed must fit one byte.
    auto cut = [](Bytes b, size_t length) {
        b.resize(length);
        if (b.size() > 1 && b[1] != 0xFF) b[1] = static_cast<uint8_t>(length);
        return b;
    };
    Border border;
    // Besides cut records and false lengths, the last two bodies have the wrong order or a missing
    // partner: cells with no begin record, and a covered position whose span never comes.
    const std::vector<std::vector<Bytes>> bodies = {
        {cut(Begin(), 2), At(0, 0), Text("a"), End()},
        {Begin(), cut(At(0, 0), 4), Text("a"), End()},
        {cut(BorderRecord(border), 12), Begin(), At(0, 0), Text("a"), End()},
        {Begin(), At(0, 0), CellData(0x1, 0, 40, 14), Text("a"), End()},
        {Begin(), At(0, 0), CellData(0x1, 0, 2, 6), Text("a"), End()},
        {Begin(), At(0, 0), ImageReference("pic.gif", 0, 400), Text("a"), End()},
        {Begin(), At(0, 0), cut(ImageReference("pic.gif"), 20), Text("a"), End()},
        {Begin(), At(0, 0), cut(Repeat(3), 4), Text("a"), End()},
        {[] { IdName i; i.extra = "Caption=x"; i.extraClaim = 2000; return IdNameRecord(i); }(), Begin(), At(0, 0),
         Text("a"), End()},
        {cut(PreTableRecord(PreTable()), 6), Begin(1), At(0, 0), Text("a"), End()},
        {Begin(), At(0, 0), cut(CellColour(1, 2, 3), 5), Text("a"), End()},
        {At(0, 0), Text("a"), End()},
        {Begin(), Covered(0, 0, 0x0C), Text("a"), End()},
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Each body is rendered twice because under CSS borders the cells are also surveyed ahead
        // to choose the table's style, so the same bad record is read by more code.
        for (DWORD options : {DWORD(0), DWORD(OPT1_CSS_BORDERS)}) {
            STATUS status = 1;
            const std::string out = Render(bodies[i], With(options), &status);
            EXPECT_EQ(status, NOERROR) << i << "\n" << out;
            // The two bodies with this name have a damaged image record, so the image must be
            // dropped as a whole, not written in part.
            EXPECT_EQ(out.find("pic.gif"), std::string::npos) << i << "\n" << out;
        }
    }
}

// A failed tracked copy of the table's extra text or caption ends the
// rendering with 263.
TEST(Tables, FailedCopyOfTheExtraTextReturns263) {
    IdName idname;
    idname.extra = "Caption=Prices";
    Rendering r;
    Options o;
    // Set after the Rendering has been made, so that its own set-up can't use up the failure.
    PlatformTestFailAllocation(1);
    STATUS status = NOERROR;
    Render(r, Table({IdNameRecord(idname)}, {At(0, 0), Text("a")}), o, &status);
    // Switched off before the check. The setting belongs to no object and would otherwise carry
    // over into the tests that follow.
    PlatformTestFailAllocation(0);
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
}

// The table colour styles other than "top" colour each cell of a 3 x 3
// table with the table colour (F, StyleColor1) or the body colour (S,
// StyleColor2), rows from the top.
TEST(Tables, ColourStylesColourTheirCells) {
    // The stated size matches the 3 x 3 cells made below. The right-hand styles colour column 2,
    // the last one.
    PreTable styled;
    styled.rows = 3;
    styled.columns = 3;
    styled.tableColour = 0x0000FF;  // red
    styled.bodyColour = 0x00FF00;   // green
    // pattern has one letter for each cell, row after row, so cell 1,2 is letter 1 * 3 + 2 = 5.
    // The flags of solid, 0x6F80, are the bits of the seven other styles together: a writer that
    // looked at single bits first would take solid for one of those.
    const struct {
        const char* name;
        uint16_t flags;
        const char* pattern;
    } cases[] = {
        {"alternating columns", 0x0400, "SFSSFSSFS"}, {"alternating rows", 0x0800, "SSSFFFSSS"},
        {"left-top", 0x0080, "FFFFSSFSS"},            {"left", 0x0200, "FSSFSSFSS"},
        {"right-top", 0x2000, "FFFSSFSSF"},           {"right", 0x4000, "SSFSSFSSF"},
        {"solid", 0x6F80, "FFFFFFFFF"},               {"top", 0x0100, "FFFSSSSSS"},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> cells;
        std::string expected = "<table border='1'>";
        for (int row = 0; row < 3; ++row) {
            expected += "<tr valign='top'>";
            for (int column = 0; column < 3; ++column) {
                const std::string text = "r" + std::to_string(row) + "c" + std::to_string(column);
                // Four sides of width 1 and no palette colour, so the background can come only
                // from the table's style.
                cells.push_back(CellWith(static_cast<uint8_t>(row), static_cast<uint8_t>(column), 0x55));
                cells.push_back(Text(text));
                const bool first = c.pattern[row * 3 + column] == 'F';
                expected += std::string("<td width='95' border=\"1\" bgcolor=\"") + (first ? "#ff0000" : "#00ff00") +
                            "\" valign='top' style=\"border: 1px solid black; \">" + text + "</td>";
            }
            expected += "</tr>";
        }
        expected += "</table>";
        STATUS status = 1;
        EXPECT_EQ(Render(Table({PreTableRecord(styled)}, cells, c.flags), Options(), &status), expected) << c.name;
        EXPECT_EQ(status, NOERROR) << c.name;
    }
}

// The border survey under CSS borders: cells whose sides are all 2 wide
// are not "all single" (the table is separate, each cell takes its class),
// nor "no borders"; one such cell among single ones makes the same choice.
// A cell's width is its span less its left and right border widths.
TEST(Tables, BorderSurveyWithWidthTwoBorders) {
    // Both cases must open the table this way: separate borders and border='0', as the cells carry
    // their borders by class. A collapsed table here would mean that width 2 was counted as
    // single.
    const char* separate = "<table cellspacing='0' cellpadding='0' border='0' style='border-collapse: separate; '>";
    // In the second case the widths differ within one row: the 0x55 cell has 95 and the 0xAA cell
    // 94, each worked out from its own borders and not from those of its neighbour.
    const struct {
        const char* name;
        std::vector<Bytes> cells;
        std::string expected;
    } cases[] = {
        {"all sides 2",
         {CellWith(0, 0, 0xAA), Text("a"), CellWith(0, 1, 0xAA), Text("b")},
         std::string(separate) + "<tr valign='top'><td width='94' class='brdr2222' valign='top'>a</td>"
                                 "<td width='94' class='brdr2222' valign='top'>b</td></tr></table>"},
        {"one cell of 2 among single ones",
         {CellWith(0, 0, 0x55), Text("a"), CellWith(0, 1, 0xAA), Text("b")},
         std::string(separate) + "<tr valign='top'><td width='95' class='brdr1111' valign='top'>a</td>"
                                 "<td width='94' class='brdr2222' valign='top'>b</td></tr></table>"},
    };
    for (const auto& c : cases) {
        STATUS status = 1;
        EXPECT_EQ(Render(Table({}, c.cells), With(OPT1_CSS_BORDERS), &status), c.expected) << c.name;
        EXPECT_EQ(status, NOERROR) << c.name;
    }
}
