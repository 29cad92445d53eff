/*
 * Writes into the output the scripts and style rules that section and tab markup calls by name.
 * Three option bits each select one block, written in a fixed order: accordion libraries, section
 * script, tab script with its rules. For each block a property of the context may supply the text,
 * which then replaces the built-in one as a whole. Built-in texts are assembled as strings first
 * and appended in one call, and the first failed append ends the work.
 */
#include "render/head_scripts.h"

#include <string>

#include "core/property.h"
#include "core/status.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"

namespace {

// On false the caller's string keeps its old content, so it may be read only after true. A context
// without properties answers false for every key, which selects the built-in texts.
bool Property(const html_generation_context* context, const char* key, std::string* value) {
    if (!context->properties) return false;
    char buffer[PROPERTY_BUFFER_SIZE];
    if (!ExtractPropertySized(context->properties, key, buffer, sizeof buffer)) return false;
    *value = buffer;
    return true;
}

// Each line after a line feed, and one line feed at the end.
std::string Lines(std::initializer_list<std::string> lines) {
    // The elements "a" and "b" give "\na\nb\n", so two results joined together have an empty line
    // between them.
    std::string out;
    for (const std::string& line : lines) out += "\n" + line;
    return out + "\n";
}

// Both blocks of a section are hidden before one is shown, so the previous state doesn't matter:
// for i=3 and ch='e', sctn3e and sctn3c are hidden, then sctn3e appears. The markup must use these
// ids.
std::string SectionScript() {
    return Lines({"<script language=\"javascript\" type=\"text/javascript\">", "<!--",
                  "function expandCollapseSection(i,ch){", "  if (document.getElementById){",
                  "    document.getElementById('sctn'+i+'e').style.display='none';",
                  "    document.getElementById('sctn'+i+'c').style.display='none';",
                  "    document.getElementById('sctn'+i+ch).style.display='block';", "", "  }", "}", "-->",
                  "</script>"});
}

// The loop resets every tab, the chosen one included, so the selected state has to be set after
// it. switchTab(3,2,1) hides ttbl2row1 to ttbl2row3 and gives t2link1 to t2link3 the unselected
// colours, then shows ttbl2row1 and recolours t2link1.
std::string TabScript(const html_generation_context* c) {
    const std::string noselBackground = TabColour(c->css_tab_nosel_background, "#999966");
    const std::string noselText = TabColour(c->css_tab_nosel_text, "#333333");
    const std::string selBackground = TabColour(c->css_tab_sel_background, "#cccc99");
    const std::string selText = TabColour(c->css_tab_sel_text, "#ffffcc");
    return Lines({"<script language=\"javascript\" type=\"text/javascript\">", "<!--",
                  "function switchTab(numberOfTabs, tbl, i){", "  if (document.getElementById){",
                  "    for (f=1;f<numberOfTabs+1;f++){",
                  "      document.getElementById('ttbl'+tbl+'row'+f).style.display='none';",
                  "      document.getElementById('t'+tbl+'link'+f).style.background='" + noselBackground + "';",
                  "      document.getElementById('t'+tbl+'link'+f).style.color='" + noselText + "';", "    }",
                  "    document.getElementById('ttbl'+tbl+'row'+i).style.display='block';",
                  "    document.getElementById('t'+tbl+'link'+i).style.background='" + selBackground + "';",
                  "    document.getElementById('t'+tbl+'link'+i).style.color='" + selText + "';", "  }", "}", "-->",
                  "</script>"}) +
           Lines({"<style type=\"text/css\">", "ul#tabnav {", "font: bold 11px verdana, arial, sans-serif;",
                  "list-style-type: none;", "padding-bottom: 24px;", "border-bottom:1px solid #6c6;", "margin: 0;", "}",
                  "ul#tabnav li {", "float: left;", "height: 21px;", "background-color: #cfc;",
                  "margin: 2px 2px 0 2px;", "border: 1px solid #6c6;", "}", "body#tab1 li.tab1, body#tab2 li.tab2,",
                  "body#tab3 li.tab3, body#tab4 li.tab4 {", "border-bottom: 1px solid #fff;",
                  "background-color: #fff;", "}", "body#tab1 li.tab1 a, body#tab2 li.tab2 a,",
                  "body#tab3 li.tab3 a, body#tab4 li.tab4 a {", "color: #000;", "}", "#tabnav a {", "float: left;",
                  "display: block;", "color: #666;", "text-decoration: none;", "padding: 4px;", "}",
                  "#tabnav a:hover {", "background: #fff;", "}", "</style>"});
}

}  // namespace

// An empty option counts as unset, like null. The result is one of the two pointers passed in, not
// a copy, so it lives only as long as that argument.
const char* TabColour(const char* option, const char* fallback) { return option && option[0] ? option : fallback; }

STATUS WriteHeadScripts(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    if (context->options1 & OPT1_FRAGMENT) return NOERROR;
    std::string head;
    // Goes on only when the caller's head is opened but not closed: "<head><meta>" passes, while
    // "<title>x</title>" and "<head></head>" return with success and no output. The search is
    // case-sensitive.
    if (Property(context, "HeadTag=", &head) &&
        (head.find("<head>") == std::string::npos || head.find("</head>") != std::string::npos))
        return NOERROR;
    STATUS status = NOERROR;
    std::string value;
    // prototype.js comes before rico.js because Rico builds on Prototype. Both paths are relative,
    // so the browser resolves them against the page's base URL.
    if (context->options5 & OPT5_SUPPORT_RICO) {
        if (Property(context, "RicoHeader=", &value))
            status = AppendOutputString(context, value.c_str());
        else
            status = AppendOutputString(context,
                                        "<script type=\"text/javascript\" src=\"prototype-1.4.0/dist/prototype.js\">"
                                        "</script><script type=\"text/javascript\" src=\"rico.js\"></script>");
    }
    if (status == NOERROR && (context->options2 & OPT2_SECTIONS_IN_CSS)) {
        if (Property(context, "SectionCSSHeader=", &value))
            status = AppendOutputString(context, value.c_str());
        else
            status = AppendOutputString(context, SectionScript().c_str());
    }
    // TabbedCSSHeader= replaces the script and the style rules together, so its text has to bring
    // both.
    if (status == NOERROR && (context->options2 & OPT2_TABBED_TABLES_IN_CSS)) {
        if (Property(context, "TabbedCSSHeader=", &value))
            status = AppendOutputString(context, value.c_str());
        else
            status = AppendOutputString(context, TabScript(context).c_str());
    }
    return status;
}
