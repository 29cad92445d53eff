// Collapsed sections, quoted replies and layers imported end to end through
// AppendHTML: the item's records read back as an outline (section title
// bars, the texts, where sections and layers open and close), so that what
// lands inside a section or a layer is plain to see.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/status.h"
#include "htmlimport/layer_import.h"
#include "htmlimport/style_lookup.h"
#include "platform/settings.h"
#include "render/generation_context.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/import_check.h"
#include "tests/support/section_bar_bytes.h"
#include "tests/support/validation_bodies.h"
#include "tests/support/walk_context.h"
#include "tests/support/lmbcs_text.h"

namespace {

constexpr WORD kText = 0xFF85;
constexpr WORD kBar = 0xFFAC;
constexpr WORD kHotspotBegin = 0xFFAD;
constexpr WORD kHotspotEnd = 0x00AE;
constexpr WORD kBegin = 0x00DD;
constexpr WORD kEnd = 0x00DE;
constexpr WORD kLayer = 0x006C;
constexpr WORD kIdName = 0xFF7A;
constexpr WORD kSectionHotspot = 12;
constexpr size_t kBarTitleOffset = 14;
constexpr size_t kTextOffset = 8;

const char kHead[] =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>";
const char kTail[] = "</body></html>";

// The mail form of a section bar: the marker image's cell, then the title,
// subject and date cells as given.
std::string SectionRow(const std::string& cells) {
    return "<div><table width='100%' cellspacing='0'><tr valign='middle'><td width='16'>"
           "<img src='cid:_a_collapse' border='0' width='16' height='16' alt='Inactive - section collapsed'>"
           "<br></td>" +
           cells + "</tr></table></div>";
}

class SectionImport : public EditFixture {
protected:
    void SetUp() override {
        EditFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
        StoreBody(before_, "Everything");
    }

    void Import(const std::string& body) {
        const std::string page = kHead + body + kTail;
        ASSERT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()),
                                     const_cast<char*>("")),
                  NOERROR)
            << page;
    }

    // "bar:<title>" for a section's title bar, "{" and "}" around a section,
    // "[" and "]" around a layer, "t:<text>" for each text with text.
    std::vector<std::string> Outline() {
        std::vector<std::string> out;
        std::vector<WORD> hotspots;
        for (const Record& record : Output()) {
            const std::vector<BYTE>& b = record.bytes;
            switch (record.signature) {
            case kText:
                if (b.size() > kTextOffset) out.push_back("t:" + std::string(b.begin() + kTextOffset, b.end()));
                break;
            case kBar:
                if (b.size() > kBarTitleOffset)
                    out.push_back("bar:" + std::string(reinterpret_cast<const char*>(b.data() + kBarTitleOffset)));
                break;
            case kHotspotBegin:
                hotspots.push_back(Word(record, 4));
                if (hotspots.back() == kSectionHotspot) out.push_back("{");
                break;
            case kHotspotEnd:
                if (!hotspots.empty() && hotspots.back() == kSectionHotspot) out.push_back("}");
                if (!hotspots.empty()) hotspots.pop_back();
                break;
            case kBegin:
                if (Word(record, 4) == kLayer) out.push_back("[");
                break;
            case kEnd:
                if (Word(record, 4) == kLayer) out.push_back("]");
                break;
            default:
                break;
            }
        }
        return out;
    }
    // The same outline of the stored item "Imported".
    std::vector<std::string> StoredOutline() {
        std::vector<std::string> out;
        std::vector<WORD> hotspots;
        const cdbytes::Bytes value = importcheck::StoredRecords(note_, "Imported");
        size_t at = 0;
        while (at + 4 <= value.size()) {
            const bool word = value[at + 1] == 0xFF;
            const bool dword = value[at + 1] == 0x00;
            const size_t length = word ? (value[at + 2] | value[at + 3] << 8)
                                  : dword && at + 6 <= value.size()
                                      ? (value[at + 2] | value[at + 3] << 8 | value[at + 4] << 16 |
                                         static_cast<size_t>(value[at + 5]) << 24)
                                      : value[at + 1];
            if (length < 2 || at + length > value.size()) break;
            const std::string r(value.begin() + at, value.begin() + at + length);
            const WORD signature = static_cast<WORD>(word ? 0xFF00 | value[at] : value[at]);
            if (signature == kText && r.size() > kTextOffset) {
                out.push_back("t:" + r.substr(kTextOffset));
            } else if (signature == kBar && r.size() > kBarTitleOffset) {
                out.push_back("bar:" + std::string(r.c_str() + kBarTitleOffset));
            } else if (signature == kHotspotBegin && r.size() >= 6) {
                hotspots.push_back(static_cast<WORD>(static_cast<BYTE>(r[4]) | static_cast<BYTE>(r[5]) << 8));
                if (hotspots.back() == kSectionHotspot) out.push_back("{");
            } else if (signature == kHotspotEnd) {
                if (!hotspots.empty() && hotspots.back() == kSectionHotspot) out.push_back("}");
                if (!hotspots.empty()) hotspots.pop_back();
            }
            at += length + (length & 1);
        }
        return out;
    }
    static std::string Joined(const std::vector<std::string>& outline) {
        std::string out;
        for (const std::string& line : outline) out += line + "\n";
        return out;
    }
    // The outline from the first section bar on, the section's title bar
    // text after the first "t:" of the bar's own empty texts left out.
    std::vector<std::string> TextsAndMarks() {
        std::vector<std::string> out;
        for (const std::string& line : Outline())
            if (line != "t:" && line != "t:before") out.push_back(line);
        return out;
    }
    std::string Bar() {
        for (const std::string& line : Outline())
            if (line.compare(0, 4, "bar:") == 0) return line.substr(4);
        return std::string();
    }
    // Whether the text stands inside a section (between "{" and its "}").
    bool InsideSection(const std::string& text) {
        int depth = 0;
        for (const std::string& line : Outline()) {
            if (line == "{") ++depth;
            else if (line == "}") --depth;
            else if (line == "t:" + text) return depth > 0;
        }
        ADD_FAILURE() << "no text " << text << "\n" << Joined(Outline());
        return false;
    }
    // The item's Body rendered as the MIME writer has it rendered, in the
    // mail form of its section bars.
    std::string MimeRendering(const char* format) {
        return importcheck::RenderedToFile(chunk_, format, "OstrelSections=Yes", true);
    }
    const std::vector<cdbytes::Bytes> before_ = {cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                                 cdbytes::Text("before")};

    bool HasText(const std::string& text) {
        for (const std::string& line : Outline())
            if (line.find(text) != std::string::npos && line.compare(0, 2, "t:") == 0) return true;
        return false;
    }
};

struct BarCase {
    const char* name;
    std::string body;
    std::string title;
};

TEST_F(SectionImport, CollapsedSectionRowsGiveTheirTitles) {
    const std::vector<BarCase> cases = {
        {"three further cells", SectionRow("<td>Ann Lee</td><td>Lunch</td><td>Monday</td>") + "<p>body</p>",
         "Ann Lee---Monday---Lunch"},
        {"one further cell", SectionRow("<td>Ann Lee</td>") + "<p>body</p>", "Ann Lee---"},
        {"an author cell without text", SectionRow("<td></td><td>Lunch</td><td>Monday</td>") + "<p>body</p>",
         "Unknown---Monday---Lunch"},
        {"the marker image outside a table",
         "<div><img src='cid:_a_collapse' alt=''>Earlier thread</div><p>body</p>", "Earlier thread"},
        {"the marker found by its alternative text",
         "<div><table><tr><td><img src='x.gif' alt='inactive - SECTION collapsed'></td><td>Bo</td>"
         "<td>Hi</td><td>Today</td></tr></table></div><p>body</p>",
         "Bo---Today---Hi"},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreBody(before_, "Everything");
        Import(c.body);
        EXPECT_EQ(Bar(), c.title) << Joined(Outline());
        EXPECT_TRUE(InsideSection("body")) << Joined(Outline());
    }
}

TEST_F(SectionImport, HeaderDivisionsOfASectionArePassedOver) {
    // The division holding the marker is the section's first child: its
    // text is the title, not content.
    for (const char* body : {"<div><div><img src='cid:_a_collapse'>Header text</div><p>body</p></div>",
                             "<div><span></span><div><img src='cid:_a_collapse'>Header text</div><p>body</p></div>"}) {
        SCOPED_TRACE(body);
        StoreBody(before_, "Everything");
        Import(body);
        EXPECT_EQ(Bar(), "Header text");
        EXPECT_FALSE(HasText("Header text")) << Joined(Outline());
        EXPECT_TRUE(InsideSection("body")) << Joined(Outline());
    }
}

TEST_F(SectionImport, TableInsideAQuotedReplyKeepsWhatFollowsInTheSection) {
    Import("<div class='gmail_quote'>On Monday, 1 January 2024 at 10:00, <a href='mailto:a@b.c'>Ann Lee</a> "
           "wrote:<blockquote class='gmail_quote'>quoted<table><tr><td>a cell</td></tr></table>after the table"
           "</blockquote></div>");
    EXPECT_TRUE(InsideSection("quoted")) << Joined(Outline());
    EXPECT_TRUE(InsideSection("a cell")) << Joined(Outline());
    EXPECT_TRUE(InsideSection("after the table")) << Joined(Outline());
}

// A section rendered in the mail form (framed bar with its header record,
// the marker image cid:_a_collapse) comes back as a section with its title
// and its body inside it.
TEST_F(SectionImport, MailFormOfARenderedSectionComesBack) {
    std::vector<cdbytes::Bytes> records = {cdbytes::Text("before")};
    validationbodies::AddSection(&records, barbytes::Border(0), "Ann Lee---Monday---Lunch", true);
    StoreBody(records, "Everything");
    for (const char* format : {"xhtml", "HTML"}) {
        SCOPED_TRACE(format);
        const std::string page =
            importcheck::RenderedToFile(chunk_, format, "OstrelSections=Yes CollapseGraphic=cid:_a_collapse");
        ASSERT_NE(page.find("cid:_a_collapse"), std::string::npos) << page;
        NSFItemDelete(note_, "Imported", 8);
        ASSERT_EQ(importcheck::ImportPage(session_, note_, "Imported", page), 0) << page;
        const cdbytes::Bytes stored = importcheck::StoredRecords(note_, "Imported");
        const std::string bytes(stored.begin(), stored.end());
        const size_t bar = bytes.find("Ann Lee---Monday---Lunch");
        ASSERT_NE(bar, std::string::npos) << page;
        const size_t body = bytes.find("body of Ann Lee---Monday---Lunch", bar);
        ASSERT_NE(body, std::string::npos) << page;
        // The section's hotspot ends after its body.
        EXPECT_NE(bytes.find(std::string("\xAE\x02", 2), body), std::string::npos) << page;
    }
}

// The section bars of the rendering's bodies whose titles are author, date
// and subject joined by "---", rendered as the MIME writer has them (mail
// form, marker image cid:_a_collapse) and imported back: a bar of border
// style 0 is written as a division holding the marker (a table of author,
// subject and date cells with the header record), which comes back as a
// section with the same title and its body inside it; a bar of another
// style is written as a table outside any division, which is no section.
TEST_F(SectionImport, MailFormSectionBarsComeBackWithTheirTitles) {
    int checked = 0;
    for (const validationbodies::body& body : validationbodies::Group(validationbodies::kSectionBars)) {
        std::vector<std::string> sections;
        for (const cdbytes::Bytes& r : body.records) {
            if (r.size() <= kBarTitleOffset || r[0] != 0xAC || r[1] != 0xFF) continue;
            const std::string title(reinterpret_cast<const char*>(r.data() + kBarTitleOffset));
            const size_t cut = title.find("---"), cut2 = title.find("---", cut == std::string::npos ? 0 : cut + 3);
            if (cut == std::string::npos || cut2 == std::string::npos || cut == 0 || cut2 == cut + 3 ||
                cut2 + 3 == title.size())
                continue;
            const uint32_t flags = r[4] | r[5] << 8 | r[6] << 16 | static_cast<uint32_t>(r[7]) << 24;
            if ((flags >> 28) == 0) sections.push_back(title);
        }
        if (sections.empty()) continue;
        StoreBody(body.records, "Everything");
        for (const char* format : {"xhtml", "HTML"}) {
            SCOPED_TRACE(body.name + " / " + format);
            const std::string page = MimeRendering(format);
            ASSERT_NE(page.find("alt='Inactive - section collapsed'"), std::string::npos) << page;
            NSFItemDelete(note_, "Imported", 8);
            ASSERT_EQ(importcheck::ImportPage(session_, note_, "Imported", page), 0) << page;
            const std::vector<std::string> outline = StoredOutline();
            std::vector<std::string> bars;
            // The division's title is its first text, which the line break
            // after the marker image starts with a blank.
            for (const std::string& line : outline)
                if (line.compare(0, 4, "bar:") == 0)
                    bars.push_back(line.substr(std::min(line.find_first_not_of(' ', 4), line.size())));
            EXPECT_EQ(bars, sections) << Joined(outline) << page;
            // Each section holds its own body: its bar, then its texts, before it closes.
            for (const std::string& title : sections) {
                bool inside = false;
                int depth = 0, opened = -1;
                for (const std::string& line : outline) {
                    if (line == "{") ++depth;
                    else if (line == "}") --depth;
                    else if (line == "bar:" + title && opened < 0) opened = depth;
                    else if (line == "t:body of " + title && opened > 0 && depth >= opened) inside = true;
                    if (inside) break;
                }
                EXPECT_TRUE(inside) << title << "\n" << Joined(outline);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(SectionImport, DivisionsWithoutTheMarkerAreNoSections) {
    Import("<div><table><tr><td><img src='other.gif'></td><td>Ann</td></tr></table></div><p>body</p>");
    EXPECT_EQ(Bar(), "");
    EXPECT_FALSE(InsideSection("body"));
}

TEST_F(SectionImport, QuotedRepliesThatQualifyBecomeSections) {
    Import(
        "<p>new text</p><div class='gmail_quote'>On Monday, 1 January 2024 at 10:00, "
        "<a href='mailto:ann@example.com'>Ann Lee</a> wrote:<br>"
        "<blockquote class='gmail_quote'>quoted text</blockquote>left out</div>");
    EXPECT_EQ(Bar(), "Ann Lee---Monday, 1 January 2024 at 10:00---On Monday, 1 January 2024 at 10:00, wrote:");
    EXPECT_FALSE(InsideSection("new text"));
    EXPECT_TRUE(InsideSection("quoted text"));
    // What follows the block quotation in its parent is not imported.
    EXPECT_FALSE(HasText("left out")) << Joined(Outline());
}

// The blanks and commas taken off the first text's end are characters of
// their own: U+5320 ends in the byte of a blank, U+4E2C in that of a comma.
TEST_F(SectionImport, QuotedReplyTitleIsPlatformText) {
    for (const char* name : {"Zo\xc3\xab \xc3\x85str\xc3\xb6m", "\u738B\u5320", "\u738B\u4E2C"}) {
        SCOPED_TRACE(name);
        StoreBody(before_, "Everything");
        Import(std::string("<div class='gmail_quote'>On Monday, 1 January 2024 at 10:00, ") + name +
               " <a href='mailto:zoe@example.com'>" + name +
               "</a> wrote:<blockquote class='gmail_quote'>quoted</blockquote></div>");
        const std::string platform = LmbcsFromUtf8(name);
        const std::string first = "On Monday, 1 January 2024 at 10:00, " + platform;
        EXPECT_EQ(Bar(), platform + "---" + first.substr(3) + "---" + first + ", wrote:");
    }
}

TEST_F(SectionImport, QuotedRepliesThatDoNotQualifyAreOrdinaryDivisions) {
    const std::vector<std::string> bodies = {
        // 32 bytes of first text, no more
        "<div class='gmail_quote'>On Monday, 1 Jan 2024, 10:00 AM <a href='mailto:a@b.c'>Ann</a> wrote:"
        "<blockquote>quoted</blockquote></div>",
        "<div class='gmail_quote'>Earlier, on Monday, 1 January 2024, <a href='mailto:a@b.c'>Ann</a> wrote:"
        "<blockquote>quoted</blockquote></div>",
        // no link with text
        "<div class='gmail_quote'>On Monday, 1 January 2024 at 10:00, Ann wrote:<blockquote>quoted</blockquote>"
        "</div>",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        StoreBody(before_, "Everything");
        Import(body);
        EXPECT_EQ(Bar(), "");
        EXPECT_TRUE(HasText("quoted"));
    }
}

TEST_F(SectionImport, LongQuotedReplyTextsAreBounded) {
    const std::string words(5000, 'w');
    const std::string link(5000, 'n');
    Import("<div class='gmail_quote'>On " + words + " <a href='mailto:a@b.c'>" + link +
           "</a> wrote:<blockquote class='gmail_quote'>quoted</blockquote></div>");
    const std::string bar = Bar();
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.compare(0, 4095, std::string(4095, 'n')), 0);
    EXPECT_LT(bar.size(), 3 * 4096u + 20);
    EXPECT_TRUE(InsideSection("quoted"));
}

TEST_F(SectionImport, LayerHoldsItsDivisionsContent) {
    Import("<div style='position:absolute; left:10px; top:20px; width:100px; height:50px'><p>one</p><p>two</p>"
           "</div><p>outside</p>");
    EXPECT_EQ(TextsAndMarks(), (std::vector<std::string>{"[", "t:one", "t:two", "]", "t:outside"}))
        << Joined(Outline());
}

TEST_F(SectionImport, LayerHoldsATableAndTextFollowsOutside) {
    Import("<div style='position:absolute; left:10px'><p>one</p><table><tr><td>cell</td></tr></table>two</div>"
           "<p>outside</p>");
    EXPECT_EQ(TextsAndMarks(), (std::vector<std::string>{"[", "t:one", "t:cell", "t:two", "]", "t:outside"}))
        << Joined(Outline());
}

// A length value of a layer record (flags, then the number at +4 and the
// unit at +12): "<number><unit>" with units 2 px, 3 %.
std::string LengthAt(const std::vector<BYTE>& record, size_t offset) {
    if (record.size() < offset + 16) return "short";
    double value = 0;
    std::memcpy(&value, record.data() + offset + 4, sizeof value);
    const BYTE unit = record[offset + 12];
    return std::to_string(static_cast<long>(value)) + (unit == 2 ? "px" : unit == 3 ? "%" : "?");
}

TEST_F(SectionImport, LayerTakesItsPositionSizeAndColourFromStyle) {
    Import("<div style='position:relative; left:10px; top:20px; width:50%; height:40px; z-index:4; "
           "background-color:#ff0000'>in</div>");
    std::vector<BYTE> positioning, box, colour;
    for (const Record& record : Output()) {
        if (record.signature == 0x6B) positioning = record.bytes;
        if (record.signature == 0x6A) box = record.bytes;
        if (record.signature == 0x72) colour = record.bytes;
    }
    ASSERT_EQ(positioning.size(), 88u);
    EXPECT_EQ(positioning[2], 2u);  // relative
    EXPECT_EQ(positioning[4], 4u);  // z-index
    EXPECT_EQ(LengthAt(positioning, 8), "20px");
    EXPECT_EQ(LengthAt(positioning, 24), "10px");
    ASSERT_GE(box.size(), 36u);
    EXPECT_EQ(LengthAt(box, 4), "50%");
    EXPECT_EQ(LengthAt(box, 20), "40px");
    EXPECT_FALSE(colour.empty());
}

// Layers rendered and imported back: the same nesting, each with its
// position scheme, z-index, top, left, width, height and background colour
// (the body's value), holding its text.
TEST_F(SectionImport, RenderedLayersComeBack) {
    const std::vector<validationbodies::body> bodies = validationbodies::Group(validationbodies::kLayersLinks);
    ASSERT_FALSE(bodies.empty());
    for (const char* format : {"xhtml", "HTML"}) {
        SCOPED_TRACE(format);
        StoreBody(bodies[0].records, "Everything");
        const std::string page = importcheck::RenderedToFile(chunk_, format, "");
        StoreBody(before_, "Everything");
        ASSERT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()),
                                     const_cast<char*>("")),
                  NOERROR);
        EXPECT_EQ(TextsAndMarks(), (std::vector<std::string>{"[", "t:inside one", "[", "t:inside two", "]",
                                                             "t:one again", "]", "[", "]", "t:after"}))
            << Joined(Outline()) << page;
        // Each layer's background colour as the body gave it: flags, red,
        // green, blue (bytes 2 to 6 of the colour record).
        std::vector<std::vector<BYTE>> given, colours;
        for (const cdbytes::Bytes& r : bodies[0].records)
            if (r.size() == 8 && r[0] == 0x72 && r[1] == 8) given.emplace_back(r.begin() + 2, r.begin() + 7);
        ASSERT_EQ(given.size(), 3u);
        size_t layers = 0, boxes = 0;
        for (const Record& record : Output()) {
            if (record.signature == 0x6A) {
                ++boxes;
                EXPECT_EQ(LengthAt(record.bytes, 4), "100px");
                EXPECT_EQ(LengthAt(record.bytes, 20), "50px");
            }
            if (record.signature == 0x72) {
                ASSERT_GE(record.bytes.size(), 7u);
                colours.emplace_back(record.bytes.begin() + 2, record.bytes.begin() + 7);
            }
            if (record.signature != 0x6B) continue;
            ++layers;
            ASSERT_EQ(record.bytes.size(), 88u);
            EXPECT_EQ(record.bytes[2], 1u);  // absolute
            EXPECT_EQ(record.bytes[4], 3u);
            EXPECT_EQ(LengthAt(record.bytes, 8), "10px");
            EXPECT_EQ(LengthAt(record.bytes, 24), "20px");
        }
        EXPECT_EQ(layers, 3u);
        EXPECT_EQ(boxes, 3u);
        EXPECT_EQ(colours, given) << page;
    }
}

struct LayerCase {
    const char* name;
    std::string body;
    bool layer;
};

TEST_F(SectionImport, PositionedDivisionsBecomeLayers) {
    const std::vector<LayerCase> cases = {
        {"z-index 5 alone", "<div style='z-index:5'>in</div>", true},
        {"z-index 999 alone", "<div style='z-index:999'>in</div>", false},
        {"right from a matching rule", "<style type='text/css'>.r { right: 4px }</style><div class='r'>in</div>",
         true},
        {"hidden", "<div style='position:absolute; visibility:hidden'>in</div>", false},
        {"no positioning", "<div style='color:red'>in</div>", false},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreBody(before_, "Everything");
        Import(c.body);
        const std::vector<std::string> expected =
            c.layer ? std::vector<std::string>{"[", "t:in", "]"} : std::vector<std::string>{"t:in"};
        EXPECT_EQ(TextsAndMarks(), expected) << Joined(Outline());
    }
}

TEST_F(SectionImport, LayerClassAndIdArePlatformTextAndBounded) {
    Import("<div style='position:absolute' class='zo\xc3\xab' id='n\xc3\xa4me'>in</div>");
    std::string idName;
    for (const Record& record : Output())
        if (record.signature == kIdName) idName.assign(record.bytes.begin(), record.bytes.end());
    EXPECT_NE(idName.find(LmbcsFromUtf8("zo\xc3\xab")), std::string::npos);
    EXPECT_NE(idName.find(LmbcsFromUtf8("n\xc3\xa4me")), std::string::npos);
    EXPECT_EQ(idName.find("zo\xc3\xab"), std::string::npos);

    // Values keep the quote characters they hold.
    for (const char* value : {"it's", "it's &quot;so&quot;"}) {
        StoreBody(before_, "Everything");
        Import(std::string("<div style='position:absolute' class=\"") + value + "\">in</div>");
        idName.clear();
        for (const Record& record : Output())
            if (record.signature == kIdName) idName.assign(record.bytes.begin(), record.bytes.end());
        const std::string expected = std::string(value) == "it's" ? "it's" : "it's \"so\"";
        EXPECT_NE(idName.find(expected), std::string::npos) << value;
    }

    // A class longer than the property text is left out; the layer is made.
    StoreBody(before_, "Everything");
    Import("<div style='position:absolute' class='" + std::string(3000, 'c') + "' id='kept'>in</div>");
    EXPECT_EQ(TextsAndMarks(), (std::vector<std::string>{"[", "t:in", "]"}));
    idName.clear();
    for (const Record& record : Output())
        if (record.signature == kIdName) idName.assign(record.bytes.begin(), record.bytes.end());
    EXPECT_NE(idName.find("kept"), std::string::npos);
    EXPECT_EQ(idName.find("ccc"), std::string::npos);
}

TEST_F(SectionImport, SectionsAndLayersFirstInThePageTakeNewDefinitionIds) {
    const std::vector<std::string> bodies = {
        "<div style='position:absolute; left:10px'>in</div>",
        "<div><img src='cid:_a_collapse'>Earlier thread</div><p>body</p>",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        StoreBody(before_, "Everything");
        Import(body);
        std::vector<WORD> ids;
        for (const Record& record : Output())
            if (record.signature == 0xFF82) ids.push_back(Word(record, 4));
        ASSERT_GE(ids.size(), 2u);
        EXPECT_EQ(ids[0], 1u);  // the item's own
        for (size_t i = 0; i < ids.size(); ++i)
            for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
    }
}

class LayerProperties : public HtmlPageFixture {};

TEST_F(LayerProperties, ValuesTakeAQuoteTheyDoNotHold) {
    struct Case {
        const char* style;
        const char* text;
    } cases[] = {
        {"left: 4px; top: 5px", "left='4px' top='5px' "},
        {"font-family: &quot;Bob&quot;", "font-family='\"Bob\"' "},
    };
    const char* const names[] = {"left", "top", "font-family", nullptr};
    for (const Case& c : cases) {
        Parse(std::string("<html><body><div style='") + c.style + "'>x</div></body></html>");
        const std::vector<html_node*> divisions = Elements("div");
        ASSERT_EQ(divisions.size(), 1u);
        html_node* division = divisions[0];
        char text[64] = "";
        CreatePropertiesStringFromArgs(division, names, context_->css_rules, context_->second_css_rules, text,
                                       sizeof text);
        EXPECT_STREQ(text, c.text) << c.style;
        // Appended to, and a pair that does not fit whole is left out.
        char small[12] = "a ";
        CreatePropertiesStringFromArgs(division, names, context_->css_rules, context_->second_css_rules, small,
                                       sizeof small);
        const std::string kept = small;
        EXPECT_EQ(kept.compare(0, 2, "a "), 0);
        EXPECT_LT(kept.size(), sizeof small);
        EXPECT_TRUE(kept.size() == 2 || kept.back() == ' ') << kept;
        ForgetStyleLookupMemo();
    }
}

class LayerImport : public WalkContextFixture {
protected:
    static html_node* FirstDivision(html_node* node) {
        for (; node; node = node->next) {
            if (node->element && strcasecmp(node->element, "div") == 0) return node;
            if (html_node* found = FirstDivision(node->content)) return found;
        }
        return nullptr;
    }
};

// A division imported as a layer straight from its element: its class and
// id stand whole in the layer's id record (the quote chosen for each value
// is one it does not hold, so the value reads back whole), and a division
// without any positioning still gives a layer when asked for one.
TEST_F(LayerImport, ClassAndIdReadBackWholeAndUnpositionedDivisionsStillGiveALayer) {
    struct Case {
        const char* what;
        const char* division;
        const char* id;
        const char* cls;
        bool positioned;
    } cases[] = {
        {"an apostrophe", "<div style='position:absolute' id=\"it's\" class='plain'>in</div>", "it's", "plain", true},
        {"both quote kinds", "<div style='left:3px' id='i' class=\"it's &quot;so&quot;\">in</div>", "i",
         "it's \"so\"", true},
        {"no positioning", "<div id='n' class='c'>in</div>", "n", "c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewContext();
        ASSERT_NO_FATAL_FAILURE(Parse(std::string("<html><body>") + c.division + "</body></html>"));
        html_node* division = FirstDivision(context_->document);
        ASSERT_NE(division, nullptr);
        EXPECT_EQ(HasLayerElements(context_, division), c.positioned ? 1 : 0);
        ASSERT_EQ(ImportHTMLLayer(process_, context_, division, 1), NOERROR);
        std::vector<cdbytes::Bytes> idNames;
        size_t layerBegins = 0;
        for (const cdbytes::Bytes& r : Listed()) {
            const WORD signature = r.size() >= 2 && r[1] == 0xFF ? WORD(r[0] | 0xFF00) : r[0];
            if (signature == kIdName) idNames.push_back(r);
            if (signature == kBegin && r.size() >= 6 && (r[4] | r[5] << 8) == kLayer) ++layerBegins;
        }
        EXPECT_EQ(layerBegins, 1u);
        ASSERT_EQ(idNames.size(), 1u);
        const cdbytes::Bytes& r = idNames[0];
        ASSERT_GE(r.size(), 26u);
        const size_t idLength = r[4] | r[5] << 8, classLength = r[6] | r[7] << 8;
        ASSERT_GE(r.size(), 26 + idLength + classLength);
        EXPECT_EQ(std::string(r.begin() + 26, r.begin() + 26 + idLength), c.id);
        EXPECT_EQ(std::string(r.begin() + 26 + idLength, r.begin() + 26 + idLength + classLength), c.cls);
    }
}

}  // namespace
