// Whole documents with tables, rendered by GenerateHTML under every option
// set of the validation set and the table options, checked against the
// W3C DTDs (xmllint for XHTML 1.0, onsgmls for HTML 4.01) and by a grid
// check that rebuilds each table from its spans (table_grid_check.py).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/render_fixtures.h"
#include "tests/support/run_command.h"
#include "tests/support/table_render_bytes.h"

namespace {

using cdbytes::Bytes;
using cdbytes::PabReference;
using cdbytes::Text;
using namespace tablebytes;

// What both checkers report for the attributes the table writer puts
// where the DTDs have none, on purpose, and nothing else.
const std::vector<std::string> kAllowed = {
    // vspace and hspace on table: the BORDERINFO's outer margins.
    "attribute vspace of element table",
    "attribute hspace of element table",
    "there is no attribute \"VSPACE\"",
    "there is no attribute \"HSPACE\"",
    // name on table, td and th: the name text of the IDNAME records.
    "attribute name of element table",
    "attribute name of element td",
    "attribute name of element th",
    "there is no attribute \"NAME\"",
    // border on td and th: the cell's left border width.
    "attribute border of element td",
    "attribute border of element th",
    "there is no attribute \"BORDER\"",
    // background on td and th: the cell's background image.
    "attribute background of element td",
    "attribute background of element th",
    "there is no attribute \"BACKGROUND\"",
};

Bytes Definition(uint16_t id, uint16_t flags = 0, uint16_t justify = 0) {
    Bytes b = cdbytes::PabDefinition(id);
    b[6] = static_cast<uint8_t>(justify);
    b[62] = static_cast<uint8_t>(flags);
    b[63] = static_cast<uint8_t>(flags >> 8);
    return b;
}

void AddCell(std::vector<Bytes>& r, const Bytes& cell, const std::string& text, uint16_t pab = 1) {
    r.push_back(cell);
    r.push_back(PabReference(pab));
    r.push_back(Text(text));
}

Bytes Covered(uint8_t row, uint8_t column, uint8_t flags) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.flags = flags;
    cell.left = static_cast<uint16_t>(column * 1440);
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    return CellRecord(cell);
}

Bytes Spanning(uint8_t row, uint8_t column, uint8_t rows, uint8_t columns, bool nested = false) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.rowSpan = rows;
    cell.columnSpan = columns;
    cell.left = static_cast<uint16_t>((column - columns + 1) * 1440);
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    cell.nested = nested;
    return CellRecord(cell);
}

Bytes Bordered(uint8_t row, uint8_t column, uint8_t border, uint16_t background = 0) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.left = static_cast<uint16_t>(column * 1440);
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    cell.border = border;
    cell.background = background;
    return CellRecord(cell);
}

Bytes CellIdName(const std::string& id, const std::string& extra, const std::string& name = "") {
    IdName i;
    i.signature = 0xFF7B;
    i.id = id;
    i.extra = extra;
    i.name = name;
    return IdNameRecord(i);
}

struct Body {
    const char* name;
    std::vector<Bytes> records;
    int columns;  // of the first table
    int rows;     // written rows of the first table
};

std::vector<Bytes> Grid(int rows, int columns) {
    std::vector<Bytes> r = {Definition(1), PabReference(1), Text("before"), Begin()};
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            AddCell(r, At(static_cast<uint8_t>(row), static_cast<uint8_t>(column)),
                    "r" + std::to_string(row) + "c" + std::to_string(column));
    r.push_back(End());
    r.push_back(PabReference(1));
    r.push_back(Text("after"));
    return r;
}

std::vector<Body> Bodies() {
    std::vector<Body> bodies;
    bodies.push_back({"grid", Grid(2, 3), 3, 2});
    {
        std::vector<Bytes> r = {Definition(1), Begin()};
        r.push_back(Covered(0, 0, 0x0C));
        r.push_back(Covered(0, 1, 0x0C));
        AddCell(r, At(0, 2), "r0c2");
        r.push_back(Covered(1, 0, 0x0C));
        AddCell(r, Spanning(1, 1, 2, 2), "r0c0");
        AddCell(r, At(1, 2), "r1c2");
        for (uint8_t c = 0; c < 3; ++c) AddCell(r, At(2, c), "r2c" + std::to_string(c));
        r.push_back(End());
        bodies.push_back({"2x2 span", r, 3, 3});
    }
    {
        std::vector<Bytes> r = {Definition(1), Begin()};
        r.push_back(Covered(0, 0, 0x08));
        r.push_back(Covered(0, 1, 0x08));
        AddCell(r, Spanning(1, 0, 2, 1), "r0c0");
        AddCell(r, Spanning(1, 1, 2, 1), "r0c1");
        AddCell(r, At(2, 0), "r2c0");
        r.push_back(Covered(2, 1, 0x08));
        AddCell(r, At(3, 0), "r3c0");
        AddCell(r, Spanning(3, 1, 2, 1), "r2c1");
        r.push_back(End());
        bodies.push_back({"row of covered positions", r, 2, 3});
    }
    {
        std::vector<Bytes> r = {Definition(1), Begin()};
        AddCell(r, At(0, 0), "r0c0");
        r.push_back(Begin(0, 0, 0, true));
        AddCell(r, At(0, 0, true), "nested a");
        AddCell(r, At(0, 1, true), "nested b");
        AddCell(r, At(1, 0, true), "nested c");
        AddCell(r, At(1, 1, true), "nested d");
        r.push_back(End(true));
        AddCell(r, At(0, 1), "r0c1");
        r.push_back(End());
        bodies.push_back({"nested table", r, 2, 1});
    }
    {
        IdName kind1;
        kind1.extra = "DovraDataTable=1";
        IdName kind4;
        kind4.extra = "DovraDataTable=4";
        std::vector<Bytes> r = {Definition(1), IdNameRecord(kind1), Begin()};
        AddCell(r, At(0, 0), "r0c0");
        AddCell(r, At(0, 1), "r0c1");
        AddCell(r, At(1, 0), "r1c0");
        AddCell(r, At(1, 1), "r1c1");
        r.push_back(End());
        for (const IdName* kind : {&kind1, &kind4}) {
            r.push_back(PabReference(1));
            r.push_back(IdNameRecord(*kind));
            r.push_back(Begin());
            r.push_back(At(0, 0));
            r.push_back(CellIdName(kind == &kind1 ? "own1" : "own4", ""));
            r.push_back(PabReference(1));
            r.push_back(Text("r0c0"));
            AddCell(r, At(0, 1), "r0c1");
            AddCell(r, At(1, 0), "r1c0");
            AddCell(r, At(1, 1), "r1c1");
            r.push_back(End());
        }
        bodies.push_back({"data tables", r, 2, 2});
    }
    {
        std::vector<Bytes> r = {Definition(1), Begin(0x0010)};
        AddCell(r, At(0, 0), "r0c0");
        r.push_back(End());
        r.push_back(PabReference(1));
        r.push_back(Begin());
        AddCell(r, At(0, 0), "r0c0");
        r.push_back(End());
        bodies.push_back({"right to left, then left to right", r, 1, 1});
    }
    {
        PreTable fit;
        fit.flags = 0x01;
        fit.fixed = 0x2;
        IdName width;
        width.extra = "width='80%'";
        std::vector<Bytes> r = {Definition(1), PreTableRecord(fit), Begin()};
        AddCell(r, At(0, 0), "r0c0");
        AddCell(r, At(0, 1), "r0c1");
        r.push_back(End());
        r.push_back(PabReference(1));
        r.push_back(PreTableRecord(fit));
        r.push_back(IdNameRecord(width));
        r.push_back(Begin());
        AddCell(r, At(0, 0), "r0c0");
        r.push_back(End());
        bodies.push_back({"fit to window", r, 2, 1});
    }
    {
        IdName hostile;
        hostile.id = "prices";
        hostile.cls = "a'b<&\"";
        hostile.style = "color: red";
        hostile.title = "<T&'\" \x82";
        hostile.name = "n1";
        hostile.extra = "Caption=\"<Cap & 'x' \x82>\"";
        std::vector<Bytes> r = {Definition(1), IdNameRecord(hostile), Begin()};
        r.push_back(At(0, 0));
        r.push_back(CellIdName("c-own", "", "cellname"));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c0"));
        r.push_back(End());
        bodies.push_back({"caption and escaped texts", r, 1, 1});
    }
    {
        std::vector<Bytes> r = {Definition(1), Begin()};
        r.push_back(At(0, 0));
        r.push_back(CellIdName("", "DovraTHEAD=Yes"));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c0"));
        r.push_back(At(1, 0));
        r.push_back(CellIdName("", "DovraTFOOT=Yes"));
        r.push_back(PabReference(1));
        r.push_back(Text("r1c0"));
        r.push_back(At(2, 0));
        r.push_back(CellIdName("", "DovraTBODY=Yes"));
        r.push_back(PabReference(1));
        r.push_back(Text("r2c0"));
        r.push_back(End());
        bodies.push_back({"row groups", r, 1, 3});
    }
    {
        std::vector<Bytes> r = {Definition(1), Begin()};
        r.push_back(At(0, 0));
        r.push_back(CellData(0x1));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c0"));
        r.push_back(At(0, 1));
        r.push_back(CellData(0x2));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c1"));
        r.push_back(At(1, 0));
        r.push_back(CellIdName("", "DovraTH=Yes"));
        r.push_back(PabReference(1));
        r.push_back(Text("r1c0"));
        AddCell(r, At(1, 1), "r1c1");
        r.push_back(End());
        bodies.push_back({"header cells", r, 2, 2});
    }
    {
        PreTable styled;
        styled.tableColour = 0x0000FF;
        styled.bodyColour = 0x00FF00;
        styled.borderFlags = 1;
        styled.red = 0x20;
        std::vector<Bytes> r = {Definition(1), PreTableRecord(styled), Begin(0x0080 | 0x0004, 144, 144)};
        AddCell(r, Bordered(0, 0, 0x55, 2), "r0c0");
        r.push_back(At(0, 1));
        r.push_back(CellColour(1, 2, 3));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c1"));
        AddCell(r, At(1, 0), "r1c0");
        AddCell(r, At(1, 1), "r1c1");
        r.push_back(End());
        bodies.push_back({"colours and 3D", r, 2, 2});
    }
    {
        std::vector<Bytes> r = {Definition(1), Begin()};
        const uint8_t repeats[] = {2, 3, 4, 5, 6, 1};
        for (uint8_t i = 0; i < 6; ++i) {
            r.push_back(At(0, i));
            r.push_back(ImageReference("images\\pic " + std::to_string(i) + "'(x)\".gif|16"));
            if (i < 5) r.push_back(Repeat(repeats[i]));
            r.push_back(PabReference(1));
            r.push_back(Text("r0c" + std::to_string(i)));
        }
        r.push_back(End());
        bodies.push_back({"background images", r, 6, 1});
    }
    {
        Border border;
        border.top = border.left = border.bottom = border.right = 2;
        border.outerTop = 4;
        border.outerLeft = 3;
        std::vector<Bytes> r = {Definition(1), BorderRecord(border), Begin()};
        AddCell(r, Bordered(0, 0, 0x11), "r0c0");
        AddCell(r, Bordered(0, 1, 0x00), "r0c1");
        AddCell(r, Bordered(1, 0, 0xAA), "r1c0");
        AddCell(r, Bordered(1, 1, 0x55), "r1c1");
        r.push_back(End());
        bodies.push_back({"borders", r, 2, 2});
    }
    {
        std::vector<Bytes> r = {Definition(1), Begin()};
        for (uint8_t i = 0; i < 25; ++i) {
            Cell cell;
            cell.column = i;
            cell.left = static_cast<uint16_t>(i * 400);
            cell.right = static_cast<uint16_t>(i * 400 + 400);
            cell.flags = 0x02;
            cell.v42 = static_cast<uint16_t>((i % 16) | (i < 16 ? 0x2000 : 0x3000));
            AddCell(r, CellRecord(cell), "r0c" + std::to_string(i));
        }
        r.push_back(End());
        bodies.push_back({"25 border codes", r, 25, 1});
    }
    {
        std::vector<Bytes> r = {Definition(1), Definition(2, 0x10), Begin()};
        AddCell(r, At(0, 0), "hidden a", 2);
        AddCell(r, At(0, 1), "hidden b", 2);
        r.push_back(End());
        r.push_back(PabReference(1));
        r.push_back(Text("between"));
        r.push_back(Begin());
        r.push_back(At(0, 0));
        r.push_back(At(0, 1));
        AddCell(r, At(1, 0), "r1c0");
        AddCell(r, At(1, 1), "r1c1");
        r.push_back(End());
        bodies.push_back({"hidden table and empty cells", r, 2, 1});
    }
    {
        // Hidden by a hide-when formula (definition flag 0x0800 and its
        // PABHIDE record: word header, paragraph id, 8 reserved bytes, the
        // formula), then a visible table.
        Bytes hide = {0xBB, 0xFF, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, '1', ' ', '+', ' ', '1'};
        hide[2] = static_cast<uint8_t>(hide.size());
        std::vector<Bytes> r = {Definition(1), Definition(3, 0x0800), hide, Begin()};
        AddCell(r, At(0, 0), "formula hidden", 3);
        r.push_back(End());
        r.push_back(PabReference(1));
        r.push_back(Begin());
        AddCell(r, At(0, 0), "r0c0");
        r.push_back(End());
        bodies.push_back({"table hidden by a formula", r, 1, 1});
    }
    return bodies;
}

const char* const kOptionSets[] = {
    "",
    "StandardFontTags=Yes",
    "UsePTags=Yes",
    "MoveStylesInline=Yes",
    "WAICompliant=Yes",
    "AddNewlines=Yes",
    "Ostrel=Yes Generation=Document",
    "ZarnEditor=Yes Generation=Document",
    "CSSBorders=Yes",
    "CSSBorders=Yes MoveStylesInline=Yes",
    "SparseTable=Yes",
    "AutoTag=All",
    "EncapsulateTable=Yes",
    "FillEmptyTableCells=Yes",
    "RespectHiddenFormulas=Yes",
};

class TableValidation : public ChunkOnNoteFixture {
protected:
    std::string Render(const char* format, const std::string& properties) {
        return dtdcheck::WithLineFeeds(Rendered(format, properties));
    }
};

// The grid check's faults for a document; empty when it passes.
std::string GridFaults(const std::string& document, int columns, int rows) {
    char name[] = "/tmp/dovra-grid-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return "cannot make a temporary file";
    const bool written = write(fd, document.data(), document.size()) == static_cast<ssize_t>(document.size());
    close(fd);
    std::string faults = written ? "" : "cannot write";
    int status = -1;
    faults += RunCommand(std::string("python3 ") + DOVRA_SOURCE_DIR + "/tests/render/table_grid_check.py " + name +
                             " " + std::to_string(columns) + " " + std::to_string(rows) + " 2>&1",
                         &status);
    if (status != 0 && faults.empty()) faults = "grid check failed";
    unlink(name);
    return faults;
}

TEST_F(TableValidation, XhtmlDocumentsValidate) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << dtdcheck::kInstallHint;
    for (const Body& body : Bodies()) {
        StoreBody(body.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string text = Render("xhtml", options);
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Xmllint(text), kAllowed), "")
                << body.name << ": " << options << "\n" << text;
        }
    }
}

TEST_F(TableValidation, HtmlDocumentsValidate) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << dtdcheck::kInstallHint;
    for (const Body& body : Bodies()) {
        StoreBody(body.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string text = Render("HTML", options);
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Onsgmls(text), kAllowed), "")
                << body.name << ": " << options << "\n" << text;
        }
    }
}

TEST_F(TableValidation, GridsRebuildFromTheirSpans) {
    for (const Body& body : Bodies()) {
        StoreBody(body.records, "Everything");
        for (const char* options : {"", "AutoTag=All", "CSSBorders=Yes", "SparseTable=Yes"}) {
            const std::string text = Render("xhtml", options);
            EXPECT_EQ(GridFaults(text, body.columns, body.rows), "") << body.name << ": " << options << "\n" << text;
        }
    }
}

// A table whose paragraphs are all hidden is left out; the visible text
// around it stays.
TEST_F(TableValidation, HiddenTablesAreLeftOut) {
    for (const Body& body : Bodies()) {
        if (std::string(body.name).find("hidden") == std::string::npos) continue;
        StoreBody(body.records, "Everything");
        std::string text = Render("xhtml", "RespectHiddenFormulas=Yes");
        EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
        EXPECT_NE(text.find("r"), std::string::npos) << text;
        EXPECT_EQ(text.find("<table", text.find("<table") + 1), std::string::npos) << text;
        text = Render("xhtml", "");
        EXPECT_NE(text.find("hidden"), std::string::npos) << text;
    }
}

// An id from the record that is no name token is the author's: the
// document stays well-formed and reads back.
TEST_F(TableValidation, AuthorsIdsStayWellFormed) {
    IdName odd;
    odd.id = "1 <&\"'";
    odd.title = "\x82t";
    std::vector<Bytes> r = {Definition(1), IdNameRecord(odd), Begin()};
    r.push_back(At(0, 0));
    r.push_back(CellIdName("2 \"x\"", "DovraTH=Yes"));
    r.push_back(PabReference(1));
    r.push_back(Text("r0c0"));
    r.push_back(End());
    StoreBody(r, "Everything");
    const std::string text = Render("xhtml", "");
    EXPECT_EQ(dtdcheck::XmllintWellFormed(text), "") << text;
    EXPECT_EQ(GridFaults(text, 1, 1), "") << text;
}

// The render fuzz target's seeds hold these bodies; DOVRA_WRITE_CORPUS=1
// rewrites them after a body changes.
TEST(TableFixtures, FuzzCorpusHoldsTheBodies) {
    for (const Body& body : Bodies()) ExpectRenderSeed(std::string("table_") + body.name, body.records);
}

}  // namespace
