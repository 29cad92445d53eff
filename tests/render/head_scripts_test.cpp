// The head's scripts and tab rules for sections, tabbed tables and the
// accordion.
#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "render/generation_context.h"
#include "render/head_scripts.h"
#include "tests/support/render_records.h"

namespace {

using renderbytes::Rendering;

// The expected section script, character for character. The function hides both divs of section i,
// 'sctn'+i+'e' and 'sctn'+i+'c', and then shows the one whose suffix is ch, so exactly one is left
// visible.
const char kSectionScript[] =
    "\n<script language=\"javascript\" type=\"text/javascript\">\n<!--\nfunction expandCollapseSection(i,ch){\n"
    "  if (document.getElementById){\n    document.getElementById('sctn'+i+'e').style.display='none';\n"
    "    document.getElementById('sctn'+i+'c').style.display='none';\n"
    "    document.getElementById('sctn'+i+ch).style.display='block';\n\n  }\n}\n-->\n</script>\n";

// Builds the expected tab script and style sheet around four colours. The first two sit in the
// loop that hides the rows and resets the links of tabs 1 to numberOfTabs; the last two follow the
// loop and mark the chosen tab. The style sheet has fixed colours of its own that the arguments do
// not change.
std::string TabScript(const char* noselBackground, const char* noselText, const char* selBackground,
                      const char* selText) {
    return std::string(
               "\n<script language=\"javascript\" type=\"text/javascript\">\n<!--\n"
               "function switchTab(numberOfTabs, tbl, i){\n  if (document.getElementById){\n"
               "    for (f=1;f<numberOfTabs+1;f++){\n"
               "      document.getElementById('ttbl'+tbl+'row'+f).style.display='none';\n"
               "      document.getElementById('t'+tbl+'link'+f).style.background='") +
           noselBackground + "';\n      document.getElementById('t'+tbl+'link'+f).style.color='" + noselText +
           "';\n    }\n    document.getElementById('ttbl'+tbl+'row'+i).style.display='block';\n"
           "    document.getElementById('t'+tbl+'link'+i).style.background='" +
           selBackground + "';\n    document.getElementById('t'+tbl+'link'+i).style.color='" + selText +
           "';\n  }\n}\n-->\n</script>\n"
           "\n<style type=\"text/css\">\nul#tabnav {\nfont: bold 11px verdana, arial, sans-serif;\n"
           "list-style-type: none;\npadding-bottom: 24px;\nborder-bottom:1px solid #6c6;\nmargin: 0;\n}\n"
           "ul#tabnav li {\nfloat: left;\nheight: 21px;\nbackground-color: #cfc;\nmargin: 2px 2px 0 2px;\n"
           "border: 1px solid #6c6;\n}\nbody#tab1 li.tab1, body#tab2 li.tab2,\nbody#tab3 li.tab3, body#tab4 li.tab4 {\n"
           "border-bottom: 1px solid #fff;\nbackground-color: #fff;\n}\nbody#tab1 li.tab1 a, body#tab2 li.tab2 a,\n"
           "body#tab3 li.tab3 a, body#tab4 li.tab4 a {\ncolor: #000;\n}\n#tabnav a {\nfloat: left;\ndisplay: block;\n"
           "color: #666;\ntext-decoration: none;\npadding: 4px;\n}\n#tabnav a:hover {\nbackground: #fff;\n}\n"
           "</style>\n";
}

// Scripts load in document order, and prototype.js comes first because Rico is built on it.
const char kRico[] =
    "<script type=\"text/javascript\" src=\"prototype-1.4.0/dist/prototype.js\"></script>"
    "<script type=\"text/javascript\" src=\"rico.js\"></script>";

// One row of the table: three option words, the property string and the exact output expected from
// WriteHeadScripts.
struct HeadCase {
    const char* name;
    DWORD options1;
    DWORD options2;
    DWORD options5;
    const char* properties;
    std::string expected;
};

TEST(HeadScripts, WrittenByOption) {
    const DWORD sections = OPT2_SECTIONS_IN_CSS, tabs = OPT2_TABBED_TABLES_IN_CSS, rico = OPT5_SUPPORT_RICO;
    // Covers the order (Rico, sections, tabs), the three header properties that replace the
    // built-in blocks, and the reasons to write nothing. A HeadTag with its closing tag, or one
    // that is just a meta tag, suppresses the scripts; a HeadTag whose head is still open gets
    // them.
    const HeadCase cases[] = {
        {"none", 0, 0, 0, "", ""},
        {"sections", 0, sections, 0, "", kSectionScript},
        {"tabs in the default colours", 0, tabs, 0, "", TabScript("#999966", "#333333", "#cccc99", "#ffffcc")},
        {"rico, sections and tabs in order", 0, sections | tabs, rico, "",
         kRico + std::string(kSectionScript) + TabScript("#999966", "#333333", "#cccc99", "#ffffcc")},
        {"own headers", 0, sections | tabs, rico, "RicoHeader=<r/> SectionCSSHeader=<s/> TabbedCSSHeader=<t/>",
         "<r/><s/><t/>"},
        {"a fragment has no head", OPT1_FRAGMENT, sections | tabs, rico, "", ""},
        {"a caller's complete head", 0, sections | tabs, rico, "HeadTag=\"<meta name='x'>\"", ""},
        {"a caller's closed head", 0, sections, 0, "HeadTag=\"<head><title>t</title></head>\"", ""},
        {"a caller's open head", 0, sections, 0, "HeadTag=\"<head><title>t</title>\"", kSectionScript},
    };
    for (const HeadCase& c : cases) {
        // A new context per row keeps options and output of one case from reaching the next.
        // NOERROR is expected even where nothing is written.
        Rendering r;
        r.context()->options1 = c.options1;
        r.context()->options2 = c.options2;
        r.context()->options5 = c.options5;
        r.context()->properties = const_cast<char*>(c.properties);
        EXPECT_EQ(WriteHeadScripts(r.context()), NOERROR) << c.name;
        EXPECT_EQ(r.Output(), c.expected) << c.name;
    }
}

// Four different values are used so that two swapped colours, or one written in both places, would
// change the output. With the context's defaults in place the table above expects #999966,
// #333333, #cccc99 and #ffffcc instead.
TEST(HeadScripts, TabColoursFromTheOptions) {
    Rendering r;
    r.context()->options1 = 0;
    r.context()->options2 = OPT2_TABBED_TABLES_IN_CSS;
    r.context()->css_tab_nosel_background = const_cast<char*>("#010101");
    r.context()->css_tab_nosel_text = const_cast<char*>("#020202");
    r.context()->css_tab_sel_background = const_cast<char*>("#030303");
    r.context()->css_tab_sel_text = const_cast<char*>("#040404");
    EXPECT_EQ(WriteHeadScripts(r.context()), NOERROR);
    EXPECT_EQ(r.Output(), TabScript("#010101", "#020202", "#030303", "#040404"));
}

}  // namespace
