// Section title bars on records written byte by byte: the script form, the
// plain form, the mail form's border styles with and without the header
// record, their closing rules, bars in table cells and bad records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/status.h"
#include "render/generation_context.h"
#include "render/section_bars.h"
#include "render/xml_stream.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/render_records.h"
#include "tests/support/section_bar_bytes.h"
#include "tests/support/table_render_bytes.h"

namespace {

using barbytes::Bar;
using barbytes::BarHeader;
using barbytes::Border;
using barbytes::kExpanded;
using barbytes::ShortBar;
using cdbytes::Begin;
using cdbytes::Bytes;
using cdbytes::End;
using cdbytes::HotspotBegin;
using cdbytes::HotspotEnd;
using cdbytes::Text;
using renderbytes::Rendering;
using renderbytes::TextColour;

// Signature handed to Begin, HotspotBegin and End for the outer bracket around a whole section. An
// opening record and its closing record have to carry the same value, so both ends take it from
// here.
constexpr uint16_t kV4 = 0xFFAD;
// Signature of the inner bracket that holds the title bar and its companion records. It differs
// from kV4, so the end of the bar's bracket cannot be taken for the end of the section around it.
constexpr uint16_t kBarSig = 0xFFAC;

// Appends the parts in the order given, and an empty part adds nothing. Single records have to be
// wrapped in braces to count as a part: three sections of nine records each plus {Text("after")}
// give 28 records.
std::vector<Bytes> Join(std::initializer_list<std::vector<Bytes>> parts) {
    std::vector<Bytes> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A section as the section builder writes it: the hotspot, the bar in its
// bracket (with the header record when asked), the body and the end.
std::vector<Bytes> Section(uint32_t flags, const std::string& title, const std::string& body, bool header = false) {
    // The bracket of the bar opens inside the hotspot, so the bar belongs to that hotspot and the
    // hotspot's end can find it again when it closes the body. Cases that need a bar outside a
    // hotspot list their records by hand instead of calling this.
    std::vector<Bytes> out = {Begin(kV4), HotspotBegin(kV4, 12, 8), Begin(kBarSig), Bar(flags, title)};
    // The header goes directly behind the bar, ahead of the colour. That order shows in the
    // output: with a header in between, the expected colours read rgb(0,0,0), and without one they
    // read #000000, taken from the colour record that then follows the bar.
    if (header) out.push_back(BarHeader());
    // Black in all three channels. Cases that must prove the colour is really read from this
    // record use other values, such as 1, 2, 3, which comes out as #010203.
    out.push_back(TextColour(1, 0, 0, 0));
    // The bracket closes before the body text, so the body is part of the hotspot but not of the
    // title bar.
    out.push_back(End(kBarSig));
    out.push_back(Text(body));
    // This is the point where the body's closing markup is due: the closing division of the script
    // form, or the closing rule of the mail form. Text that follows the section, like "after" in
    // the first case, must therefore appear behind that markup.
    out.push_back(HotspotEnd(0xAE));
    out.push_back(End(kV4));
    return out;
}

// One rendering: the context settings, the records fed in and the markup wanted. The cases fill it
// by position, so adding or moving a field means changing every initialiser, and the three
// neighbouring DWORDs would swap without a compiler error.
struct BarCase {
    // Printed with a failed expectation. The cases run in one loop, so this is what tells which of
    // them broke.
    const char* name;
    WORD flavour;
    // The three option words are copied into the context as they are. They are not derived from
    // the properties text, so a case that wants the script or mail form has to set the bit here.
    DWORD options2;
    DWORD options4;
    DWORD options5;
    // Settings that are looked up as text, such as SectionIncludeTitle=Yes. Each case passes a
    // string literal, so the pointer stays valid for the whole rendering.
    const char* properties;
    std::vector<Bytes> records;
    // The whole output, compared byte for byte, line feeds and quote style included. Tests that
    // call Render themselves and check the result in their own way leave it empty.
    std::string expected;
};

// Runs one case and returns what was written, whatever the status was. Each call builds its own
// Rendering, so section numbers start at 1 again and no open section or kept bar is carried from
// one case to the next. The status pointer may be left out when only the output matters.
std::string Render(const BarCase& c, STATUS* status = nullptr) {
    Rendering r;
    // All settings go into the context before the stream is processed, since they decide which
    // form the first bar takes.
    r.context()->flavour = c.flavour;
    r.context()->options2 = c.options2;
    r.context()->options4 = c.options4;
    r.context()->options5 = c.options5;
    // The cast only drops const to fit the context's field. The text behind it is a string
    // literal, so code that gets the context may read the properties but must not write to them.
    r.context()->properties = const_cast<char*>(c.properties);
    r.SetRecords(c.records);
    // Goes through the general stream entry point and not straight to the bar code, so brackets,
    // hotspots, tables and paragraphs around a bar are handled as they are in a real rendering.
    const STATUS s = ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE);
    if (status) *status = s;
    return r.Output();
}

// Checks status and markup of every case separately. The expectations do not abort, so one broken
// case still lets the rest of the table run.
void Check(const std::vector<BarCase>& cases) {
    for (const BarCase& c : cases) {
        // Starts with a value other than success, so the check below passes only if Render has
        // stored the status it got from the stream.
        STATUS status = 1;
        const std::string out = Render(c, &status);
        EXPECT_EQ(status, NOERROR) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}


// The option words choose the form: the CSS bit gives the script form, the mail bit the mail form,
// and neither gives a plain hr. Titles are escaped, so "T<3" must come out as "T&lt;3". The
// sections in a document share one running number, including bars in table cells: in the case with
// a bar before a table and another in its cell, the second gets sctn2.
TEST(SectionBars, RenderToExpectedMarkup) {
    // The script form writes each section as two blocks, sctn1c with the title alone and sctn1e
    // with title and body. A flag value of 0 shows the c block and hides the e block, and
    // kExpanded swaps the two. With SectionOpenTag and SectionCloseTag set, those tags replace
    // both blocks and no closing division follows the body; the title stands between them only
    // with SectionIncludeTitle.
    const DWORD css = OPT2_SECTIONS_IN_CSS;
    // In the mail form the border style picks the bar's frame and the rule after the body. Without
    // a header, style 1 has no rule, styles 0 and 7 have 1px, 3 has 2px, 4 has 3px, and 5 has a
    // 1px rule, a break and a second rule. With a header, style 0 splits the title at "---":
    // "Ann---12/12/2026---Hello" fills the cells with Ann, Hello and the date, and a bare "Ann"
    // gets "No Subject" and "No Date".
    const DWORD mail = OPT5_OSTREL_SECTIONS;
    // With paragraph tags on, a paragraph may be open when a bar arrives. The cases expect its
    // closing tag before the bar's markup in all three forms, because an hr, table or div may not
    // stand inside a p.
    const DWORD p = OPT4_USE_P_TAGS;
    // The table cases pin down nesting. A body opened by a bar in a cell closes before that cell
    // does, giving "c</div></td>", while the section around the table stays open until its own
    // hotspot ends, giving "y</div>z". Style 7 with a header fills its last cell with the colour
    // of the surrounding table cell, #112233 in one case, and falls back to #ffffff in a cell
    // without a colour or outside a table.
    Check({
        {"three sections, the second expanded", FLAVOUR_HTML, css, 0, 0, "",
         Join({Section(0, "One", "a"), Section(kExpanded, "Two", "b"), Section(0, "T<3", "c"), {Text("after")}}),
         "\n<div id=\"sctn1c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0'>\nOne</a></h3></div>\n\n<div id=\"sctn1e\" style=\"display: none\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0'>"
         "\nOne</a></h3>\na</div>\n<div id=\"sctn2c\" style=\"display: none\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(2,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0'>\nTwo</a></h3></div>\n\n<div id=\"sctn2e\" style=\"display: block\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(2,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0'>"
         "\nTwo</a></h3>\nb</div>\n<div id=\"sctn3c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(3,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0'>\nT&lt;3</a></h3></div>\n\n<div id=\"sctn3e\" style=\"display: none\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(3,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0'>"
         "\nT&lt;3</a></h3>\nc</div>after"},
        {"script form in XHTML", FLAVOUR_XHTML, css, 0, 0, "",
         Section(kExpanded, "One", "a"),
         "\n<div id=\"sctn1c\" style=\"display: none\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0' />\nOne</a></h3></div>\n\n<div id=\"sctn1e\" style=\"display: block\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0' />"
         "\nOne</a></h3>\na</div>"},
        {"bars before their hotspots end at the next bar", FLAVOUR_HTML, css, 0, 0, "",
         {Begin(kBarSig), Bar(0, "A"), End(kBarSig), Text("x"), Begin(kBarSig), Bar(0, "B"), End(kBarSig), Text("y")},
         "\n<div id=\"sctn1c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0'>\nA</a></h3></div>\n\n<div id=\"sctn1e\" style=\"display: none\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0'>"
         "\nA</a></h3>\nx</div>\n<div id=\"sctn2c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(2,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0'>\nB</a></h3></div>\n\n<div id=\"sctn2e\" style=\"display: none\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(2,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0'>"
         "\nB</a></h3>\ny</div>"},
        {"own open and close tags with the title", FLAVOUR_HTML, css, 0, 0, "SectionOpenTag=<h2> SectionCloseTag=</h2> SectionIncludeTitle=Yes",
         Section(0, "One", "a"),
         "<h2>One</h2>a"},
        {"own open and close tags without the title", FLAVOUR_HTML, css, 0, 0, "SectionOpenTag=<h2> SectionCloseTag=</h2>",
         Section(0, "One", "a"),
         "<h2></h2>a"},
        {"plain form", FLAVOUR_HTML, 0, 0, 0, "",
         Section(0, "One", "a"),
         "<hr>a"},
        {"plain form with the title in XHTML", FLAVOUR_XHTML, 0, 0, 0, "SectionIncludeTitle=yes",
         Section(0, "One", "a"),
         "<hr /><h3>One</h3>a"},
        {"mail style 0", FLAVOUR_HTML, 0, 0, mail, "",
         Section(Border(0), "Title", "a"),
         "<div style='border-left: 1px solid #000000; border-top: 1px solid #000000; border-right: 3px solid #000000; border-bottom: 2px solid #000000;'>"
         "<img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>Title</div>"
         "a<hr width='100%' size='1px' color='#000000' style='margin-top: 0.25em;'>"},
        {"mail style 0 with header", FLAVOUR_HTML, 0, 0, mail, "",
         Join({Section(Border(0), "Ann---12/12/2026---Hello", "a", true), {Text("after")}}),
         "<div id='sctn1p' style='border-top: none; border-left: none; border-right: none; border-bottom: 1px solid rgb(0,0,0);'>"
         "<table width='100%' cellspacing='0' style='border-collapse: collapse; '><tr valign='middle'><td width='16' style='padding: 0.0000in 0.0403in; border-top: 1px solid rgb(0,0,0); border-left: 1px solid rgb(0,0,0); border-right: none; border-bottom: 1px solid rgb(0,0,0);'>"
         "<img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'><br>"
         "</td><td width='22%' style='padding: 0.0000in 0.0403in; border-top: 1px solid rgb(0,0,0); border-left: none; border-right: 1px solid rgb(0,0,0); border-bottom: 1px solid rgb(0,0,0);'>"
         "Ann</td><td width='53%' style='padding: 0.0000in 0.0403in; border: 1px solid rgb(0,0,0); border-right: none;' bgcolor='#e0f1ff' valign='middle'>"
         "<span style='font-size: 10pt; color: rgb(66,66,130); font-family: sans-serif; '>Hello</span></td><td width='192' style='padding: 0.0000in 0.0403in; border: 1px solid rgb(0,0,0); border-left: none;' bgcolor='#e0f1ff' valign='middle'>"
         "<span style='font-size: 10pt; color: rgb(66,66,130); font-family: sans-serif; '>12/12/2026</span></td>"
         "</tr></table>a</div><hr width='100%' size='1px' color='rgb(0,0,0)' style='margin-top: 0.25em;'>after"},
        {"mail style 0 with header, no parts, XHTML", FLAVOUR_XHTML, 0, 0, mail, "",
         Section(Border(0), "Ann", "a", true),
         "<div id='sctn1p' style='border-top: none; border-left: none; border-right: none; border-bottom: 1px solid rgb(0,0,0);'>"
         "<table width='100%' cellspacing='0' style='border-collapse: collapse; '><tr valign='middle'><td width='16' style='padding: 0.0000in 0.0403in; border-top: 1px solid rgb(0,0,0); border-left: 1px solid rgb(0,0,0); border-right: none; border-bottom: 1px solid rgb(0,0,0);'>"
         "<img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section' /><br />"
         "</td><td width='22%' style='padding: 0.0000in 0.0403in; border-top: 1px solid rgb(0,0,0); border-left: none; border-right: 1px solid rgb(0,0,0); border-bottom: 1px solid rgb(0,0,0);'>"
         "Ann</td><td width='53%' style='padding: 0.0000in 0.0403in; border: 1px solid rgb(0,0,0); border-right: none;' bgcolor='#e0f1ff' valign='middle'>"
         "<span style='font-size: 10pt; color: rgb(66,66,130); font-family: sans-serif; '>No Subject</span></td>"
         "<td width='192' style='padding: 0.0000in 0.0403in; border: 1px solid rgb(0,0,0); border-left: none;' bgcolor='#e0f1ff' valign='middle'>"
         "<span style='font-size: 10pt; color: rgb(66,66,130); font-family: sans-serif; '>No Date</span></td></tr>"
         "</table>a</div><hr width='100%' size='1px' color='rgb(0,0,0)' style='margin-top: 0.25em;' />"},
        {"mail style 1: no closing rule", FLAVOUR_HTML, 0, 0, mail, "",
         Section(Border(1), "T", "a"),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a"},
        {"mail style 2", FLAVOUR_HTML, 0, 0, mail, "",
         Section(Border(2), "T", "a", true),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a<hr width='100%' size='1px' color='rgb(0,0,0)' style='margin-top: 0.25em;'>"},
        {"mail style 3", FLAVOUR_HTML, 0, 0, mail, "",
         Section(Border(3), "T", "a"),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a<hr width='100%' size='2px' color='#000000' style='margin-top: 0.25em;'>"},
        {"mail style 4 in XHTML", FLAVOUR_XHTML, 0, 0, mail, "",
         Section(Border(4), "T", "a"),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section' />"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a<hr width='100%' size='3px' color='#000000' style='margin-top: 0.25em;' />"},
        {"mail style 5", FLAVOUR_HTML, 0, 0, mail, "",
         Section(Border(5), "T", "a"),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a<hr width='100%' size='1px' color='#000000' style='margin-top: 0.25em;'>"
         "<br><hr width='100%' size='1px' color='#000000'>"},
        {"mail style 5 in XHTML", FLAVOUR_XHTML, 0, 0, mail, "",
         Section(Border(5), "T", "a"),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section' />"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a<hr width='100%' size='1px' color='#000000' style='margin-top: 0.25em;' />"
         "<br /><hr width='100%' size='1px' color='#000000' />"},
        {"mail style 6", FLAVOUR_HTML, 0, 0, mail, "",
         Section(Border(6), "T", "a", true),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a<hr width='100%' size='1px' color='rgb(0,0,0)' style='margin-top: 0.25em;'>"},
        {"mail style 7", FLAVOUR_HTML, 0, 0, mail, "",
         Section(Border(7), "T", "a"),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a<hr width='100%' size='1px' color='#000000' style='margin-top: 0.25em;'>"},
        {"mail style 7 with header", FLAVOUR_HTML, 0, 0, mail, "",
         Section(Border(7), "T", "a", true),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td width='1%'>&nbsp;</td><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='40%' bgcolor='rgb(0,0,0)' style='border: none; '>T</td><td width='59%' bgcolor='#ffffff'>"
         "&nbsp;</td></tr><tr><td colspan='3' bgcolor='rgb(0,0,0)' height='2px'></td></tr></table>a<hr width='100%' size='1px' color='rgb(0,0,0)' style='margin-top: 0.25em;'>"},
        {"mail style 7 with header in XHTML", FLAVOUR_XHTML, 0, 0, mail, "",
         Section(Border(7), "T", "a", true),
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td width='1%'>&nbsp;</td><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section' />"
         "&nbsp;</td><td width='40%' bgcolor='rgb(0,0,0)' style='border: none; '>T</td><td width='59%' bgcolor='#ffffff'>"
         "&nbsp;</td></tr><tr><td colspan='3' bgcolor='rgb(0,0,0)' height='2px'></td></tr></table>a<hr width='100%' size='1px' color='rgb(0,0,0)' style='margin-top: 0.25em;' />"},
        {"header record one further", FLAVOUR_HTML, 0, 0, mail, "",
         {Begin(kBarSig), Bar(Border(7), "T"), TextColour(1, 1, 2, 3), BarHeader(), End(kBarSig)},
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td width='1%'>&nbsp;</td><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='40%' bgcolor='#010203' style='border: none; '>T</td><td width='59%' bgcolor='#ffffff'>"
         "&nbsp;</td></tr><tr><td colspan='3' bgcolor='#010203' height='2px'></td></tr></table>"},
        {"header record with another marker", FLAVOUR_HTML, 0, 0, mail, "",
         {Bar(Border(7), "T"), BarHeader(0x81)},
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>"},
        {"colour from the title font", FLAVOUR_HTML, 0, 0, mail, "",
         {Bar(Border(2), "T", 0x0A020001)},
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '><span style=\"color: rgb(255,0,0); \">T</span></td>"
         "</tr></table>"},
        {"plain bar under UsePTags", FLAVOUR_HTML, 0, p, 0, "",
         {cdbytes::PabDefinition(1), cdbytes::PabReference(1), Text("x"), Bar(0, "T"), Text("y")},
         "<p class=\"pabid1\">x</p><hr>y"},
        {"mail bar and rule under UsePTags", FLAVOUR_HTML, 0, p, mail, "",
         Join({{cdbytes::PabDefinition(1), cdbytes::PabReference(1), Text("x")}, Section(Border(3), "T", "a")}),
         "<p class=\"pabid1\">x</p><table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a<hr width='100%' size='2px' color='#000000' style='margin-top: 0.25em;'>"},
        {"script bar under UsePTags", FLAVOUR_XHTML, css, p, 0, "",
         Join({{cdbytes::PabDefinition(1), cdbytes::PabReference(1), Text("x")}, Section(0, "T", "a")}),
         "<p class=\"pabid1\">x</p>\n<div id=\"sctn1c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0' />\nT</a></h3></div>\n\n<div id=\"sctn1e\" style=\"display: none\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0' />"
         "\nT</a></h3>\na</div>"},
        {"bar of 4 bytes", FLAVOUR_HTML, 0, 0, mail, "",
         {ShortBar(4), Text("z")},
         "<div style='border-left: 1px solid #006400; border-top: 1px solid #006400; border-right: 3px solid #006400; border-bottom: 2px solid #006400;'>"
         "<img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'><span style='font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; '>"
         "</span></div>z"},
        {"bar of 12 bytes", FLAVOUR_HTML, css, 0, 0, "",
         {ShortBar(12), Text("z")},
         "\n<div id=\"sctn1c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0'>\n</a></h3></div>\n\n<div id=\"sctn1e\" style=\"display: none\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0'>"
         "\n</a></h3>\nz</div>"},
        {"bar of 14 bytes in the mail form", FLAVOUR_HTML, 0, 0, mail, "",
         {ShortBar(14), Text("z")},
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='100%' style='border: none; '></td></tr></table>z"},
        {"bar of 15 bytes", FLAVOUR_HTML, css, 0, 0, "",
         {ShortBar(15), Text("z")},
         "\n<div id=\"sctn1c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0'>\n</a></h3></div>\n\n<div id=\"sctn1e\" style=\"display: none\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0'>"
         "\n</a></h3>\nz</div>"},
        {"mail style 7 with header in a coloured cell", FLAVOUR_HTML, 0, 0, mail, "",
         {tablebytes::Begin(), tablebytes::At(0, 0), tablebytes::CellColour(0x11, 0x22, 0x33), Begin(kBarSig),
          Bar(Border(7), "T"), BarHeader(), End(kBarSig), Text("c"), tablebytes::End(), Text("z")},
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" bgcolor=\"#112233\" valign='top' style=\"border: 1px solid black; \">"
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td width='1%'>&nbsp;</td><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='40%' bgcolor='rgb(0,0,0)' style='border: none; '>T</td><td width='59%' bgcolor='#112233'>"
         "&nbsp;</td></tr><tr><td colspan='3' bgcolor='rgb(0,0,0)' height='2px'></td></tr></table>c</td></tr></table>"
         "z"},
        {"mail style 7 with header in a plain cell", FLAVOUR_HTML, 0, 0, mail, "",
         {tablebytes::Begin(), tablebytes::At(0, 0), Begin(kBarSig), Bar(Border(7), "T"), BarHeader(),
          End(kBarSig), tablebytes::End()},
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td width='1%'>&nbsp;</td><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section'>"
         "&nbsp;</td><td width='40%' bgcolor='rgb(0,0,0)' style='border: none; '>T</td><td width='59%' bgcolor='#ffffff'>"
         "&nbsp;</td></tr><tr><td colspan='3' bgcolor='rgb(0,0,0)' height='2px'></td></tr></table></td></tr></table>"},
        {"a bar in a cell leaves the body outside the table open", FLAVOUR_HTML, css, 0, 0, "",
         {Begin(kV4), HotspotBegin(kV4, 12, 8), Begin(kBarSig), Bar(0, "A"), End(kBarSig), Text("x"),
          tablebytes::Begin(), tablebytes::At(0, 0), Begin(kBarSig), Bar(0, "B"), End(kBarSig), Text("c"),
          tablebytes::End(), Text("y"), HotspotEnd(0xAE), End(kV4), Text("z")},
         "\n<div id=\"sctn1c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0'>\nA</a></h3></div>\n\n<div id=\"sctn1e\" style=\"display: none\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0'>"
         "\nA</a></h3>\nx<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "\n<div id=\"sctn2c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(2,'e')\">"
         "\n<img src='/icons/expand.gif' alt='expand section' border='0'>\nB</a></h3></div>\n\n<div id=\"sctn2e\" style=\"display: none\">"
         "\n<h3><a href=\"#\" onclick=\"expandCollapseSection(2,'c')\">\n<img src='/icons/collapse.gif' alt='collapse section' border='0'>"
         "\nB</a></h3>\nc</div></td></tr></table>y</div>z"},
        {"a section inside a cell", FLAVOUR_XHTML, 0, 0, mail, "",
         Join({{tablebytes::Begin(), tablebytes::At(0, 0)}, Section(Border(3), "T", "a"), {tablebytes::End()}}),
         "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td><img src='/icons/graycol.gif' border='0' width='16' height='16' alt='Click to collapse section' />"
         "&nbsp;</td><td width='100%' style='border: none; '>T</td></tr></table>a<hr width='100%' size='2px' color='#000000' style='margin-top: 0.25em;' />"
         "</td></tr></table>"},
    });
}

// A bar met by the hotspot walk itself (no bracket) is kept for the
// hotspot's closing rules too.
TEST(SectionBars, BareBarInItsHotspotGetsItsRules) {
    // No bracket records surround the bar here. Style 4 is used because its 3px rule is the only
    // one of that width, and the colour bytes AB, CD, EF differ from each other, so a swapped
    // channel would show.
    BarCase c{"bare", FLAVOUR_HTML, 0, 0, OPT5_OSTREL_SECTIONS, "",
              {HotspotBegin(kV4, 12, 8), Bar(Border(4), "T"), TextColour(1, 0xAB, 0xCD, 0xEF), Text("a"),
               HotspotEnd(0xAE), Text("b")},
              ""};
    const std::string out = Render(c);
    // Only the end of the section is compared. The "a" in front and the "b" behind fix the place
    // of the rule: after the body and before the text that follows the hotspot. The style gives
    // 3px and the colour record gives #abcdef.
    EXPECT_NE(out.find("a<hr width='100%' size='3px' color='#abcdef' style='margin-top: 0.25em;'>b"),
              std::string::npos)
        << out;
}

// The title ends at the record: a last byte that is no NUL is still the
// terminator's place and is not written.
TEST(SectionBars, TitleWithoutTerminatorEndsAtTheRecord) {
    // Flags of 0 and no form option keep this to the plain form, where the title is simply put
    // between h3 tags.
    Bytes bar = Bar(0, "abc");  // 18 bytes: "abc", NUL
    // The title fills bytes 14 to 17. Replacing the "c" here and the NUL on the next line leaves
    // "abYZ", with no terminator anywhere in the record.
    bar[16] = 'Y';
    bar[17] = 'Z';
    // The title is asked for through the properties, since the plain form would otherwise write
    // only the hr and the test would see nothing of it.
    BarCase c{"no NUL", FLAVOUR_HTML, 0, 0, 0, "SectionIncludeTitle=Yes", {bar}, ""};
    // "Y" in byte 16 is still title text, while "Z" sits in the last byte, where the terminator
    // belongs, and is dropped. A reader that looked for a NUL instead of counting would run on
    // past the record.
    EXPECT_EQ(Render(c), "<hr><h3>abY</h3>");
}

// Hotspots nest deeper than the bars kept: the depth keeps counting and
// nothing past the array is written or read.
TEST(SectionBars, DeepHotspotsStoreNoBarPastTheArray) {
    // The last slot of the array, the first index past it, the one after that, and the highest
    // value a WORD can hold. The casts give the list one element type. When the array size
    // changes, the limits move along with the constant.
    for (WORD id : {WORD(GENERATION_SECTION_BARS - 1), WORD(GENERATION_SECTION_BARS), WORD(GENERATION_SECTION_BARS + 1),
                    WORD(0xFFFF)}) {
        // A new rendering for each depth, so the search for a rule further down sees only the
        // output of this depth.
        Rendering r;
        html_generation_context* context = r.context();
        // The mail form with style 3 is chosen because the bar itself contains no hr and its
        // closing does. An hr in the output can then only come from the closing rules.
        context->options5 = OPT5_OSTREL_SECTIONS;
        r.SetRecords({Bar(Border(3), "T"), Text("z")});
        // Sets the depth directly instead of nesting that many hotspots. It must come before the
        // bar is processed, because the bar is filed under the current depth.
        context->section_stack_id = id;
        // A known record pointer, put into two context fields that have nothing to do with keeping
        // bars. If storing a bar at a large depth spilled into either of them, the comparison
        // below would show it.
        record_storage* const sentinel = r.Node(1);
        context->current_cell = sentinel;
        context->pretable_record = sentinel;
        // Calls the bar code without the stream around it, so no hotspot changes the depth that
        // was just set. A bar that finds no room is still written and is not an error.
        EXPECT_EQ(ProcessXMLSectionBar(context, 1, 1), NOERROR) << id;
        // The stream has to end up on the text record behind the bar at every depth. Skipping the
        // store must not change how far the reading position moves.
        EXPECT_EQ(context->current_record, r.Node(1)) << id;
        EXPECT_EQ(context->current_cell, sentinel) << id;
        EXPECT_EQ(context->pretable_record, sentinel) << id;
        // Depths count as kept up to the array size minus one. The same flag decides below whether
        // a rule is expected at all.
        const bool kept = id < GENERATION_SECTION_BARS;
        // The guard is for the test itself: indexing with one of the larger depths would read
        // outside the array.
        if (kept) {
            EXPECT_EQ(context->section_bars[id], r.Node(0)) << id;
        }
        // Closing at a depth without a slot must succeed as well and write nothing, since hotspots
        // nested that deeply still end in the normal way.
        EXPECT_EQ(WriteSectionClosingRules(context), NOERROR) << id;
        // One check for both outcomes: a kept bar must give a rule, and a bar that was not kept
        // must give none. Output written for the bar itself does not disturb this, as it has no
        // hr.
        EXPECT_EQ(r.Output().find("<hr") != std::string::npos, kept) << id;
        if (kept) {
            // Writing the rules empties the slot. A later hotspot at the same depth without a bar
            // of its own then does not find the old bar and repeat its rule.
            EXPECT_EQ(context->section_bars[id], nullptr) << id;
        }
    }
}

}  // namespace
