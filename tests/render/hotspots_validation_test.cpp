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

namespace {

using cdbytes::Bytes;
using cdbytes::HotspotBegin;
using cdbytes::HotspotEnd;
using cdbytes::Text;
using hotspotbytes::Event;
using hotspotbytes::IdClass;
using hotspotbytes::LinkData;
using hotspotbytes::ScriptPart;
using hotspotbytes::Target;

// The event attributes that hotspots write on a on purpose (kinds 13-21),
// which neither DTD declares there: xmllint names them in XHTML's lower
// case, onsgmls in upper case.
const std::vector<std::string> kAllowed = {
    "attribute onload ",  "attribute onunload ", "attribute header ",   "attribute onsubmit ", "attribute onreset ",
    "attribute onchange ", "attribute onerror ", "attribute onhelp ",    "attribute onselect ", "\"ONLOAD\"",
    "\"ONUNLOAD\"",       "\"HEADER\"",        "\"ONSUBMIT\"",       "\"ONRESET\"",         "\"ONCHANGE\"",
    "\"ONERROR\"",        "\"ONHELP\"",        "\"ONSELECT\"",
};

// One event of each kind that no DTD declares on a.
std::vector<Bytes> EveryUndeclaredEvent() {
    std::vector<Bytes> body = {HotspotBegin(0xFFAD, 2, 0x200000)};
    for (uint16_t kind = 13; kind <= 21; ++kind) {
        body.push_back(Event(kind, 4, 3));
        body.push_back(ScriptPart("f()", 3));
    }
    body.push_back(Text("all events"));
    body.push_back(HotspotEnd(0xAE));
    return body;
}

std::vector<std::vector<Bytes>> Bodies() {
    return {
        {HotspotBegin(0xFFAD, 11, 0x1000, {'h', 't', 't', 'p', ':', '/', '/', 'x', '/', '?', 'a', '&', 'b', ' ', '"'}),
         Target("_blank"), IdClass("l1", "c1", "color: red", "T \"1\""), Text("link"), HotspotEnd(0xAE),
         Text(" after")},
        {HotspotBegin(0xFFAD, 2, 0x200000), Event(1, 4, 10), ScriptPart("alert('x')", 10), Event(13, 4, 3),
         ScriptPart("f()", 3), Text("events"), HotspotEnd(0xAE)},
        {HotspotBegin(0xFFA9, 1, 0, {'t', 'i', 'p', '<', '&'}), Text("pop-up"), HotspotEnd(0xAA)},
        {HotspotBegin(0xFFAD, 11, 0), LinkData(1, 0, "http://y.org/a b"), Target("f"), Text("record"),
         HotspotEnd(0xAE)},
        {HotspotBegin(0xFFA9, 4, 0, {'a', '.', 't', 'x', 't', 0, 'a', '.', 't', 'x', 't'}), Text("file"),
         HotspotEnd(0xAA)},
        {HotspotBegin(0xFFAD, 2, 0x10), IdClass("", "WikiLink", "", "Page \"One\""), Text("wiki"), HotspotEnd(0xAE)},
        {HotspotBegin(0xFFAD, 11, 0x1000, {'u'}), Text("a http://example.org/ b"), HotspotBegin(0xFFA9, 1, 0, {'t'}),
         Text("inner"), HotspotEnd(0xAA), HotspotEnd(0xAE)},
        EveryUndeclaredEvent(),
        {HotspotBegin(0xFFAD, 11, 0x01), cdbytes::DocLink(0), Target("f"), Text("doc"), HotspotEnd(0xAE)},
        {HotspotBegin(0xFFAD, 11, 0), cdbytes::DocLink(0), Text("doc"), HotspotEnd(0xAE), Text(" after")},
    };
}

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
        StoreBody(body, "Everything");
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
