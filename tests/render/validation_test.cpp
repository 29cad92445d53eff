// Whole documents of every flavour and option set checked against the W3C
// DTDs: XHTML 1.0 with xmllint, HTML 4.01 with onsgmls. Both run offline
// from the catalogs that w3c-sgml-lib installs. Any message fails.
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
#include "tests/support/validation_bodies.h"

namespace {

using dtdcheck::Have;
using dtdcheck::kSgmlCatalog;
using dtdcheck::Onsgmls;
using dtdcheck::Xmllint;
const char* const kHint = dtdcheck::kInstallHint;

// Patches a stock definition record in place, so that record must reach at least byte 63. Words
// are stored low byte first: a left of 1440 (0x05A0) puts 0xA0 at 14 and 0x05 at 15, and the same
// pair again at 18 and 19. Only the low byte of justify is stored, so it must stay below 256.
cdbytes::Bytes Definition(uint16_t id, uint16_t left, uint16_t flags, uint16_t justify = 0) {
    cdbytes::Bytes b = cdbytes::PabDefinition(id);
    b[6] = static_cast<uint8_t>(justify);
    b[7] = 0;
    b[14] = static_cast<uint8_t>(left);
    b[15] = static_cast<uint8_t>(left >> 8);
    b[18] = b[14];
    b[19] = b[15];
    b[62] = static_cast<uint8_t>(flags);
    b[63] = static_cast<uint8_t>(flags >> 8);
    return b;
}

// The paragraph bodies: margins and alignment, fonts, a numbered and a
// bulleted list, a rule, hidden paragraphs.
std::vector<validationbodies::body> Bodies() { return validationbodies::Group(validationbodies::kParagraphs); }

class Validation : public ChunkOnNoteFixture {
protected:
    // Line ends of AddNewlines= are NULs in the result.
    std::string Render(const char* format, const std::string& properties) {
        return dtdcheck::WithLineFeeds(Rendered(format, properties));
    }
};

// Both document tests render every body once with each of these strings, so one more entry adds a
// run per body to each test.
const char* const kOptionSets[] = {
    "",
    "StandardFontTags=Yes",
    "UsePTags=Yes",
    "MoveStylesInline=Yes",
    "WAICompliant=Yes",
    "AddNewlines=Yes",
    "RespectHiddenFormulas=Yes",
    "Ostrel=Yes Generation=Document",
    "ZarnEditor=Yes Generation=Document",
    "RelativeIndents=Yes CSSBulletGraphic=dot.gif ForceDirection=Yes",
    "AllowEmptyDivs=No SuppressDivInfo=Yes",
    "MoveStylesInline=Yes AddStyleSheetInfo='p {color: red}' OpeningGlobalStyle='margin: 0; '",
};

TEST_F(Validation, XhtmlDocumentsValidate) {
    // A missing checker fails the test instead of skipping it, so a machine without the tools
    // cannot report a pass. The catalog directory is tested as well, because the DTDs are read
    // from disk.
    ASSERT_TRUE(Have("xmllint")) << "xmllint" << kHint;
    ASSERT_EQ(access("/usr/share/xml/w3c-sgml-lib", F_OK), 0) << "w3c-sgml-lib" << kHint;
    for (const auto& body : Bodies()) {
        // Stored once per body; the option sets below change only the rendering, not the note.
        StoreBody(body.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string text = Render("xhtml", options);
            // An empty string means the checker had nothing to say. On a failure the option set
            // and the whole document are printed, enough to repeat the check by hand.
            EXPECT_EQ(Xmllint(text), "") << options << "\n" << text;
        }
    }
}

TEST_F(Validation, HtmlDocumentsValidate) {
    ASSERT_TRUE(Have("onsgmls")) << "onsgmls" << kHint;
    ASSERT_EQ(access(kSgmlCatalog, F_OK), 0) << "w3c-sgml-lib" << kHint;
    for (const auto& body : Bodies()) {
        StoreBody(body.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string text = Render("HTML", options);
            EXPECT_EQ(Onsgmls(text), "") << options << "\n" << text;
        }
    }
}

// Past the 255 definitions the prepass lists, the last paragraphs keep
// their alignment and hide flags.
TEST_F(Validation, ManyDefinitionsKeepTheirFormatting) {
    // 300 definitions are 45 more than the 255 listed, and both paragraphs use ids from that tail.
    // Only 299 carries the flag 0x10, so the two differ in hiding alone and share justify 3.
    std::vector<cdbytes::Bytes> body;
    for (uint16_t id = 1; id <= 300; ++id) body.push_back(Definition(id, 1440, id == 299 ? 0x10 : 0, 3));
    body.push_back(cdbytes::PabReference(299));
    body.push_back(cdbytes::Text("secret"));
    body.push_back(cdbytes::Paragraph());
    body.push_back(cdbytes::PabReference(300));
    body.push_back(cdbytes::Text("shown"));
    StoreBody(body, "Everything");
    const std::string text = Render("xhtml", "RespectHiddenFormulas=Yes");
    // The hidden text must be gone, which shows that the flag of 299 was found. The next check
    // wants the centring from justify 3 on the visible paragraph of 300.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("<div align='center' class=\"pabid300\">shown</div>"), std::string::npos) << text;
    // The checker is optional here, as the two text searches above already prove the point without
    // it.
    if (Have("xmllint")) {
        EXPECT_EQ(Xmllint(text), "");
    }
}

// The checkers catch what they are here for.
TEST_F(Validation, CheckersReportFaults) {
    ASSERT_TRUE(Have("xmllint") && Have("onsgmls")) << "checkers" << kHint;
    const std::string xhtml =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title></title></head><body>";
    // The sound document comes first: without it, the faulty ones below could fail because of the
    // frame around them and prove nothing.
    EXPECT_EQ(Xmllint(xhtml + "<div>a</div></body></html>"), "");
    EXPECT_NE(Xmllint(xhtml + "<div vspace=\"1\">a</div></body></html>"), "");
    EXPECT_NE(Xmllint(xhtml + "<table><tr></tr></table></body></html>"), "");
    const std::string html =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head><title></title>";
    EXPECT_EQ(Onsgmls(html + "</head><body><div>a</div></body></html>"), "");
    EXPECT_NE(Onsgmls(html + "</head><body><div vspace=\"1\">a</div></body></html>"), "");
    // In SGML the slash already ends the tag, so the '>' after it becomes character data, which a
    // head may not hold.
    EXPECT_NE(Onsgmls(html + "<meta name=\"a\" content=\"b\" /></head><body></body></html>"), "");
    // An allowed message goes with its context lines; the others stay.
    const std::string both = Xmllint(xhtml + "<div vspace=\"1\">a</div><table><tr></tr></table></body></html>");
    // Two faults go in and one is allowed, so the filter must drop the vspace message and still
    // leave the one about the empty tr.
    const std::string left = dtdcheck::WithoutAllowed(both, {"attribute vspace"});
    EXPECT_EQ(left.find("attribute vspace"), std::string::npos) << left;
    EXPECT_NE(left.find("element tr"), std::string::npos) << left;
    // The name is in capitals because onsgmls reports HTML names folded to upper case.
    EXPECT_EQ(dtdcheck::WithoutAllowed(Onsgmls(html + "</head><body><div vspace=\"1\">a</div></body></html>"),
                                       {"\"VSPACE\""}),
              "");
}

}  // namespace
