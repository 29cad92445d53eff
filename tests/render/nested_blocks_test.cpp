// Where blocks and anchors open and close when a paragraph, a table cell or
// a section body meets a link: whole documents checked against the W3C
// DTDs (xmllint, onsgmls), the sections read back with html.parser.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/hotspot_render_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/section_bar_bytes.h"
#include "tests/support/table_render_bytes.h"

namespace {

using cdbytes::Begin;
using cdbytes::Bytes;
using cdbytes::End;
using cdbytes::HotspotBegin;
using cdbytes::HotspotEnd;
using cdbytes::PabDefinition;
using cdbytes::PabReference;
using cdbytes::Text;

Bytes Data(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes UrlLink(const std::string& url) { return HotspotBegin(0xFFAD, 11, 0x1000, Data(url)); }
Bytes Popup(const std::string& tip) { return HotspotBegin(0xFFA9, 1, 0, Data(tip)); }
std::vector<Bytes> Button(const std::string& label) {
    return {HotspotBegin(0xFFAD, 2, 0x200000), hotspotbytes::Event(1, 4, 3), hotspotbytes::ScriptPart("f()", 3),
            Text(label), HotspotEnd(0xAE)};
}

void Append(std::vector<Bytes>* out, const std::vector<Bytes>& records) {
    out->insert(out->end(), records.begin(), records.end());
}

// Script-form sections (SectionsInCSS=) and the table writer's td border
// attribute, as the section and table validations allow it.
const std::vector<std::string> kAllowed = {"attribute border of element td", "there is no attribute \"BORDER\""};

class NestedBlocks : public ChunkOnNoteFixture {
protected:
    // Both DTDs accept the document in both flavours.
    void ExpectValid(const std::string& properties, const std::string& label) {
        const std::string xhtml = dtdcheck::WithLineFeeds(Rendered("xhtml", properties));
        EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Xmllint(xhtml), kAllowed), "") << label << "\n" << xhtml;
        const std::string html = dtdcheck::WithLineFeeds(Rendered("HTML", properties));
        EXPECT_EQ(dtdcheck::WithoutAllowed(dtdcheck::Onsgmls(html), kAllowed), "") << label << "\n" << html;
    }
    // section_tab_check.py over the rendering; "ok" when every text of
    // bodyTexts lies inside its section's expanded block.
    std::string SectionCheck(const char* format, const std::string& properties,
                             const std::vector<std::string>& bodyTexts) {
        ScratchDataDir dir;
        const std::string file = dir.File("rendering.html");
        std::ofstream(file, std::ios::binary) << dtdcheck::WithLineFeeds(Rendered(format, properties));
        std::string command = "python3 " DOVRA_SOURCE_DIR "/tests/render/section_tab_check.py " + file + " --body";
        for (const std::string& text : bodyTexts) command += " '" + text + "'";
        return RunCommand(command);
    }
};

// A link that runs across a paragraph break where no paragraph element was
// open before it: the new paragraph's block opens after the anchor closes.
TEST_F(NestedBlocks, LinkAcrossAParagraphBreakClosesBeforeTheBlock) {
    const struct {
        const char* name;
        std::vector<Bytes> records;
        const char* properties;
        const char* expected;
    } cases[] = {
        {"body starting with text",
         {PabDefinition(1), Text("a"), UrlLink("u"), Text("b"), PabReference(1), Text("c"), HotspotEnd(0xAE),
          Text("d")},
         "",
         "a<a href=\"u\">b</a><div class=\"pabid1\">cd</div>"},
        {"body starting with text, p elements",
         {PabDefinition(1), Text("a"), UrlLink("u"), Text("b"), PabReference(1), Text("c"), HotspotEnd(0xAE),
          Text("d")},
         "UsePTags=Yes",
         "a<a href=\"u\">b</a><p class=\"pabid1\">cd</p>"},
        {"pop-up across the break",
         {PabDefinition(1), Text("a"), Popup("t"), Text("b"), PabReference(1), Text("c"), HotspotEnd(0xAA)},
         "",
         "a<a onclick=\"return false;\" title=\"t\" style=\"text-decoration: none; background: #ffffc2\">b</a>"
         "<div class=\"pabid1\">c</div>"},
        {"in a table cell",
         {PabDefinition(1), tablebytes::Begin(), tablebytes::At(0, 0), Text("a"), UrlLink("u"), Text("b"),
          PabReference(1), Text("c"), HotspotEnd(0xAE), tablebytes::End(), Text("d")},
         "",
         "<td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">a<a href=\"u\">b</a>"
         "<div class=\"pabid1\">c</div></td></tr></table>d"},
    };
    for (const auto& c : cases) {
        StoreBody(c.records, "Everything");
        const std::string properties = std::string("Generation=Fragment ") + c.properties;
        const std::string fragment = Rendered("xhtml", properties);
        EXPECT_NE(fragment.find(c.expected), std::string::npos) << c.name << "\n" << fragment;
        ExpectValid(c.properties, c.name);
    }
}

// A section whose body holds a URL link, a doc link, a pop-up and a button
// before more paragraphs: only the section's own hotspot end closes the
// body, so every paragraph lies inside it and the text after it outside.
TEST_F(NestedBlocks, LinksInsideASectionBodyKeepItOpen) {
    std::vector<Bytes> body = {PabDefinition(1), PabReference(1), Text("before"), Begin(0xFFAD),
                               HotspotBegin(0xFFAD, 12, 8), Begin(0xFFAC), barbytes::Bar(0, "Title"), End(0xFFAC)};
    Append(&body, {PabReference(1), UrlLink("http://x.org/"), Text("url link"), HotspotEnd(0xAE)});
    Append(&body, {PabReference(1), HotspotBegin(0xFFAD, 11, 0x01), cdbytes::DocLink(0), Text("doc link"),
                   HotspotEnd(0xAE)});
    Append(&body, {PabReference(1), Popup("tip"), Text("pop-up"), HotspotEnd(0xAA)});
    body.push_back(PabReference(1));
    Append(&body, Button("button"));
    Append(&body, {PabReference(1), Text("third"), PabReference(1), Text("fourth"), HotspotEnd(0xAE), End(0xFFAD),
                   PabReference(1), Text("after")});
    StoreBody(body, "Everything");
    for (const char* properties : {"SectionsInCSS=Yes", "SectionsInCSS=Yes UsePTags=Yes"}) {
        for (const char* format : {"HTML", "xhtml"})
            EXPECT_EQ(SectionCheck(format, properties, {"url link", "doc link", "pop-up", "button", "third", "fourth"}),
                      "ok\n")
                << properties << " " << format;
        const std::string fragment = Rendered("xhtml", std::string("Generation=Fragment ") + properties);
        const std::string element = std::string(properties).find("UsePTags") != std::string::npos ? "p" : "div";
        EXPECT_NE(fragment.find("fourth</" + element + "></div><" + element + " class=\"pabid1\">after"),
                  std::string::npos)
            << properties << "\n" << fragment;
        ExpectValid(properties, properties);
    }
}

// Section bodies of one, two and three paragraphs under UsePTags=: each
// paragraph closes before the next opens, inside the body's division.
TEST_F(NestedBlocks, SectionBodyParagraphsUnderPTags) {
    for (int paragraphs = 1; paragraphs <= 3; ++paragraphs) {
        std::vector<Bytes> body = {PabDefinition(1), Begin(0xFFAD), HotspotBegin(0xFFAD, 12, 8), Begin(0xFFAC),
                                   barbytes::Bar(barbytes::kExpanded, "Title"), End(0xFFAC)};
        std::vector<std::string> texts;
        std::string expected;
        for (int i = 0; i < paragraphs; ++i) {
            texts.push_back("paragraph " + std::to_string(i + 1));
            Append(&body, {PabReference(1), Text(texts.back())});
            expected += "<p class=\"pabid1\">" + texts.back() + "</p>";
        }
        Append(&body, {HotspotEnd(0xAE), End(0xFFAD), PabReference(1), Text("after")});
        StoreBody(body, "Everything");
        const std::string label = std::to_string(paragraphs) + " paragraphs";
        const std::string fragment = Rendered("xhtml", "Generation=Fragment SectionsInCSS=Yes UsePTags=Yes");
        EXPECT_NE(fragment.find("</a></h3>\n" + expected + "</div><p class=\"pabid1\">after</p>"), std::string::npos)
            << label << "\n" << fragment;
        for (const char* format : {"HTML", "xhtml"})
            EXPECT_EQ(SectionCheck(format, "SectionsInCSS=Yes UsePTags=Yes", texts), "ok\n") << label << " " << format;
        ExpectValid("SectionsInCSS=Yes UsePTags=Yes", label);
    }
}

// A hotspot begun in a cell without its end stops at the next cell of its
// own table: the anchor closes with its cell and the later cells keep
// their text. A nested table inside the hotspot does not end it.
TEST_F(NestedBlocks, HotspotWithoutEndStopsAtItsTablesNextCell) {
    const std::string cell = "<td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">";
    const struct {
        const char* name;
        std::vector<Bytes> records;
        std::string expected;
    } cases[] = {
        {"second cell",
         {tablebytes::Begin(), tablebytes::At(0, 0), Text("one"), UrlLink("u"), Text("link"), tablebytes::At(0, 1),
          Text("two"), tablebytes::End(), Text("after")},
         cell + "one<a href=\"u\">link</a></td>" + cell + "two</td></tr></table>after"},
        {"next row",
         {tablebytes::Begin(), tablebytes::At(0, 0), UrlLink("u"), Text("link"), tablebytes::At(1, 0), Text("two"),
          tablebytes::End()},
         cell + "<a href=\"u\">link</a></td></tr><tr valign='top'>" + cell + "two</td></tr></table>"},
        {"pop-up",
         {tablebytes::Begin(), tablebytes::At(0, 0), Popup("t"), Text("tip"), tablebytes::At(0, 1), Text("two"),
          tablebytes::End()},
         "tip</a></td>" + cell + "two</td>"},
    };
    for (const auto& c : cases) {
        StoreBody(c.records, "Everything");
        const std::string fragment = Rendered("xhtml", "Generation=Fragment");
        EXPECT_NE(fragment.find(c.expected), std::string::npos) << c.name << "\n" << fragment;
        ExpectValid("", c.name);
    }
}

// A hotspot inside another one opens no second anchor: a URL hotspot in a
// pop-up, a URL hotspot in a URL hotspot, an event hotspot in a link.
TEST_F(NestedBlocks, HotspotInsideAHotspotOpensNoSecondAnchor) {
    const std::string popup = "<a onclick=\"return false;\" title=\"t\" style=\"text-decoration: none; background: "
                              "#ffffc2\">";
    std::vector<Bytes> events = {HotspotBegin(0xFFAD, 2, 0x200000), hotspotbytes::Event(1, 4, 3),
                                 hotspotbytes::ScriptPart("f()", 3), Text("l"), HotspotEnd(0xAE)};
    std::vector<Bytes> eventInLink = {Text("a"), UrlLink("u"), Text("p")};
    Append(&eventInLink, events);
    Append(&eventInLink, {Text("q"), HotspotEnd(0xAE), Text("z")});
    const struct {
        const char* name;
        std::vector<Bytes> records;
        std::string expected;
    } cases[] = {
        {"URL in a pop-up",
         {Text("a"), Popup("t"), Text("p"), UrlLink("v"), Text("l"), HotspotEnd(0xAE), Text("q"), HotspotEnd(0xAA),
          Text("z")},
         "a" + popup + "plq</a>z"},
        {"URL in a URL",
         {Text("a"), UrlLink("u"), Text("p"), UrlLink("v"), Text("l"), HotspotEnd(0xAE), Text("q"), HotspotEnd(0xAE),
          Text("z")},
         "a<a href=\"u\">plq</a>z"},
        {"event in a link", eventInLink, "a<a href=\"u\">plq</a>z"},
    };
    for (const auto& c : cases) {
        StoreBody(c.records, "Everything");
        EXPECT_EQ(Rendered("xhtml", "Generation=Fragment"), c.expected) << c.name;
        ExpectValid("", c.name);
    }
}

}  // namespace
