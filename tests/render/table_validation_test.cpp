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
#include "tests/support/validation_bodies.h"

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

// A definition with no flags.
Bytes Definition(uint16_t id) {
    Bytes b = cdbytes::PabDefinition(id);
    b[62] = 0;
    b[63] = 0;
    return b;
}

Bytes CellIdName(const std::string& id, const std::string& extra) {
    IdName i;
    i.signature = 0xFF7B;
    i.id = id;
    i.extra = extra;
    return IdNameRecord(i);
}

// The table bodies, with the columns and written rows of their first table.
std::vector<validationbodies::body> Bodies() { return validationbodies::Group(validationbodies::kTables); }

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
    for (const validationbodies::body& body : Bodies()) {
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
    for (const validationbodies::body& body : Bodies()) {
        StoreBody(body.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string text = Render("HTML", options);
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Onsgmls(text), kAllowed), "")
                << body.name << ": " << options << "\n" << text;
        }
    }
}

TEST_F(TableValidation, GridsRebuildFromTheirSpans) {
    for (const validationbodies::body& body : Bodies()) {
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
    for (const validationbodies::body& body : Bodies()) {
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
    for (const validationbodies::body& body : Bodies()) ExpectRenderSeed(std::string("table_") + body.name, body.records);
}

}  // namespace
