// Tabbed and accordion tables in whole documents, checked against the W3C
// DTDs: XHTML 1.0 with xmllint, HTML 4.01 with onsgmls, under the tab
// options, the validation set's options and both presets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/section_bar_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_render_bytes.h"
#include "tests/support/validation_bodies.h"

namespace {

using cdbytes::Bytes;

// What the table writer puts on td on purpose, as the table validation
// allows it.
const std::vector<std::string> kAllowed = {
    "attribute border of element td",
    "there is no attribute \"BORDER\"",
};

// The tab list's id="tabnav", which the head's rules and a caller's
// TabbedCSSHeader= select, repeats with a second tabbed table.
const std::vector<std::string> kAllowedTwoTables = {
    "attribute border of element td",
    "there is no attribute \"BORDER\"",
    "ID tabnav already defined",        // xmllint
    "ID \"TABNAV\" already defined",    // onsgmls
    "ID \"TABNAV\" first defined here",  // onsgmls, the note on the first
};

// The tabbed bodies: tables of three rows with tab labels, each viewer
// kind (4 tabbed, 8 accordion) in the order of the name.
const std::vector<Bytes>& Body(const char* name) {
    return validationbodies::Named(validationbodies::kTabbedTables, name).records;
}

const char* const kOptionSets[] = {
    "TabbedTablesInCSS=Yes",
    "OstrelTabs=Yes",
    "TabbedTablesInCSS=Yes OstrelTabs=Yes",
    "TabbedTablesInCSS=Yes UsePTags=Yes",
    "TabbedTablesInCSS=Yes OstrelTabs=Yes StandardFontTags=Yes",
    "SupportRico=Yes",
    "SupportRico=Yes UsePTags=Yes",
    "SupportRico=Yes TabbedTablesInCSS=Yes AddNewlines=Yes",
    "Ostrel=Yes Generation=Document TabbedTablesInCSS=Yes OstrelTabs=Yes",
    "ZarnEditor=Yes Generation=Document SupportRico=Yes",
};

class TabbedTableValidation : public ChunkOnNoteFixture {
protected:
    std::string Render(const char* format, const std::string& properties) {
        return dtdcheck::WithLineFeeds(Rendered(format, properties));
    }
    void Validate(const std::vector<std::string>& allowed) {
        for (const char* options : kOptionSets) {
            const std::string xhtml = Render("xhtml", options);
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Xmllint(xhtml), allowed), "") << options << "\n" << xhtml;
            const std::string html = Render("HTML", options);
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Onsgmls(html), allowed), "") << options << "\n" << html;
        }
    }
};

TEST_F(TabbedTableValidation, DocumentsValidate) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << "checkers" << dtdcheck::kInstallHint;
    StoreBody(Body("tabbed, then accordion"), "Everything");
    // The markup is there to be checked.
    EXPECT_NE(Render("xhtml", "TabbedTablesInCSS=Yes").find("switchTab(2, 1, 2)"), std::string::npos);
    EXPECT_NE(Render("xhtml", "SupportRico=Yes").find("ricoTbl2Row3"), std::string::npos);
    Validate(kAllowed);
}

TEST_F(TabbedTableValidation, TwoTabbedTablesRepeatOnlyTheListId) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << "checkers" << dtdcheck::kInstallHint;
    StoreBody(Body("two tabbed"), "Everything");
    Validate(kAllowedTwoTables);
}

// Python's html.parser reads the tabs back: the tab ids, the switchTab
// arguments and the row divisions, the text after an accordion outside it,
// balanced divisions and the tab header rows' icon.
TEST_F(TabbedTableValidation, TabsReadBack) {
    StoreBody(Body("tabbed, accordion, tabbed"), "Everything");
    for (const char* options : {"TabbedTablesInCSS=Yes OstrelTabs=Yes SupportRico=Yes", "TabbedTablesInCSS=Yes UsePTags=Yes"}) {
        for (const char* format : {"HTML", "xhtml"}) {
            ScratchDataDir dir;
            const std::string file = dir.File("rendering.html");
            const std::string rendering = Render(format, options);
            std::ofstream(file, std::ios::binary) << rendering;
            const bool ostrel = std::string(options).find("OstrelTabs") != std::string::npos;
            EXPECT_EQ(RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/render/section_tab_check.py " + file +
                                 " --outside after" + (ostrel ? " --tabs" : "")),
                      "ok\n")
                << options << " " << format << "\n" << rendering;
            EXPECT_NE(rendering.find("switchTab(2, 3, 2)"), std::string::npos) << options;
        }
    }
}

}  // namespace
