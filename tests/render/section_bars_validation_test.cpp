// Section title bars in whole documents, checked against the W3C DTDs:
// XHTML 1.0 with xmllint, HTML 4.01 with onsgmls, in the script, plain and
// mail forms under the option sets of the validation set and both presets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/render_records.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/section_bar_bytes.h"
#include "tests/support/table_render_bytes.h"
#include "tests/support/validation_bodies.h"

namespace {

using barbytes::kExpanded;
using cdbytes::Bytes;
using cdbytes::Text;
using validationbodies::AddSection;

// The closing rules of a mail-form section carry the bar's colour on hr
// on purpose (the mail client's look); neither DTD declares it there.
const std::vector<std::string> kAllowed = {
    "No declaration for attribute color of element hr",  // xmllint
    "there is no attribute \"COLOR\"",                   // onsgmls
    // The table writer's border on td (the cell's left border width), as
    // the table validation allows it.
    "attribute border of element td",
    "there is no attribute \"BORDER\"",
};

std::vector<validationbodies::body> Bodies() { return validationbodies::Group(validationbodies::kSectionBars); }

const char* const kOptionSets[] = {
    "",
    "SectionsInCSS=Yes",
    "SectionsInCSS=Yes UsePTags=Yes",
    "SectionsInCSS=Yes SectionIncludeTitle=Yes",
    "SectionIncludeTitle=Yes UsePTags=Yes",
    "OstrelSections=Yes",
    "OstrelSections=Yes UsePTags=Yes",
    "OstrelSections=Yes StandardFontTags=Yes",
    "OstrelSections=Yes AddNewlines=Yes",
    "Ostrel=Yes Generation=Document",
    "ZarnEditor=Yes Generation=Document",
    "Ostrel=Yes Generation=Document OstrelSections=Yes",
    "SectionsInCSS=Yes TabbedTablesInCSS=Yes SupportRico=Yes",
};

class SectionBarValidation : public ChunkOnNoteFixture {
protected:
    std::string Render(const char* format, const std::string& properties) {
        return dtdcheck::WithLineFeeds(Rendered(format, properties));
    }
};

TEST_F(SectionBarValidation, DocumentsValidate) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << "checkers" << dtdcheck::kInstallHint;
    for (const auto& body : Bodies()) {
        StoreBody(body.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string xhtml = Render("xhtml", options);
            // The bars are there to be checked.
            const std::string set = options;
            if (set.find("SectionsInCSS") != std::string::npos) {
                EXPECT_NE(xhtml.find("expandCollapseSection(2,'c')"), std::string::npos) << options;
            }
            if (set.find("OstrelSections") != std::string::npos) {
                EXPECT_NE(xhtml.find("alt='Click to collapse section'"), std::string::npos) << options;
            }
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Xmllint(xhtml), kAllowed), "") << options << "\n" << xhtml;
            const std::string html = Render("HTML", options);
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Onsgmls(html), kAllowed), "") << options << "\n" << html;
        }
    }
}

// Python's html.parser reads the sections back: each c/e pair and its
// calls, each body inside its expanded block, balanced divisions, and the
// mail-form icon where the HTML import looks for it.
TEST_F(SectionBarValidation, SectionsReadBack) {
    std::vector<Bytes> body;
    for (uint32_t i = 0; i < 3; ++i) AddSection(&body, i == 1 ? kExpanded : 0, "Sec" + std::to_string(i), true);
    body.push_back(Text("tail"));
    StoreBody(body, "Everything");
    const struct {
        const char* options;
        const char* checks;
    } runs[] = {
        {"SectionsInCSS=Yes", " --body 'body of Sec0' 'body of Sec1' 'body of Sec2'"},
        {"SectionsInCSS=Yes UsePTags=Yes", " --body 'body of Sec0' 'body of Sec1' 'body of Sec2'"},
        {"OstrelSections=Yes", " --mail"},
    };
    for (const auto& run : runs) {
        for (const char* format : {"HTML", "xhtml"}) {
            ScratchDataDir dir;
            const std::string file = dir.File("rendering.html");
            std::ofstream(file, std::ios::binary) << Render(format, run.options);
            EXPECT_EQ(RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/render/section_tab_check.py " + file + run.checks),
                      "ok\n")
                << run.options << " " << format;
        }
    }
}

}  // namespace
