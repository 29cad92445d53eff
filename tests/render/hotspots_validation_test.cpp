// Hotspot markup in whole documents, checked against the W3C DTDs: XHTML
// 1.0 with xmllint, HTML 4.01 with onsgmls, under the option sets of the
// validation set and both presets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/hotspot_render_bytes.h"
#include "tests/support/validation_bodies.h"

namespace {

using cdbytes::Bytes;
using cdbytes::HotspotBegin;
using cdbytes::HotspotEnd;
using cdbytes::Text;

// The event attributes that hotspots write on a on purpose (kinds 13-21),
// which neither DTD declares there: xmllint names them in XHTML's lower
// case, onsgmls in upper case.
const std::vector<std::string> kAllowed = {
    "attribute onload ",  "attribute onunload ", "attribute header ",   "attribute onsubmit ", "attribute onreset ",
    "attribute onchange ", "attribute onerror ", "attribute onhelp ",    "attribute onselect ", "\"ONLOAD\"",
    "\"ONUNLOAD\"",       "\"HEADER\"",        "\"ONSUBMIT\"",       "\"ONRESET\"",         "\"ONCHANGE\"",
    "\"ONERROR\"",        "\"ONHELP\"",        "\"ONSELECT\"",
};

std::vector<validationbodies::body> Bodies() { return validationbodies::Group(validationbodies::kHotspots); }

const char* const kOptionSets[] = {
    "",
    "StandardFontTags=Yes",
    "UsePTags=Yes",
    "MoveStylesInline=Yes",
    "WAICompliant=Yes",
    "AddNewlines=Yes",
    "MakeURLHotspots=Yes",
    "UseJavaScript=Yes",
    "AttachmentHandling=NAME",
    "AttachmentHandling=NAME AttachmentGraphic=/icons/a.gif AttachmentTextInLink=Yes",
    "Ostrel=Yes Generation=Document",
    "ZarnEditor=Yes Generation=Document",
};

class HotspotValidation : public ChunkOnNoteFixture {
protected:
    std::string Render(const char* format, const std::string& properties) {
        return dtdcheck::WithLineFeeds(Rendered(format, properties));
    }
};

TEST_F(HotspotValidation, DocumentsValidate) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << "checkers" << dtdcheck::kInstallHint;
    for (const auto& body : Bodies()) {
        StoreBody(body.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string xhtml = Render("xhtml", options);
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Xmllint(xhtml), kAllowed), "") << options << "\n" << xhtml;
            const std::string html = Render("HTML", options);
            EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Onsgmls(html), kAllowed), "") << options << "\n" << html;
        }
    }
}

// An anchor named after a file whose name is no name token cannot be valid
// XHTML however it is escaped; it stays well-formed and reads back whole.
TEST_F(HotspotValidation, AttachmentNamesThatAreNoNameTokensStayWellFormed) {
    ASSERT_TRUE(dtdcheck::Have("xmllint")) << "xmllint" << dtdcheck::kInstallHint;
    const std::string data = std::string("a.txt") + '\0' + "GPL 3 \"it's\" <x>&y.txt";
    StoreBody({HotspotBegin(0xFFA9, 4, 0, Bytes(data.begin(), data.end())), Text("file"), HotspotEnd(0xAA)},
              "Everything");
    const std::string xhtml = Render("xhtml", "AttachmentHandling=NAME");
    EXPECT_EQ(dtdcheck::XmllintWellFormed(xhtml), "") << xhtml;
    EXPECT_NE(xhtml.find("<a name=\"GPL 3 &quot;it's&quot; &lt;x&gt;&amp;y.txt\"></a>"), std::string::npos) << xhtml;
}

}  // namespace
