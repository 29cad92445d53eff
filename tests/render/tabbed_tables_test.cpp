// Tabbed and accordion tables on records written byte by byte: the tab
// list, the row divisions, the tab header rows, the accordion panels and
// bad tab labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "render/generation_context.h"
#include "render/tabbed_tables.h"
#include "render/output_buffer.h"
#include "render/tag_stack.h"
#include "render/xml_stream.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/render_records.h"
#include "tests/support/section_bar_bytes.h"
#include "tests/support/table_render_bytes.h"

namespace {

using barbytes::TabLabel;
using cdbytes::Bytes;
using cdbytes::Text;
using renderbytes::Rendering;

// A table of three rows of two cells; row 1 (from 0) has no label; a
// nested table in row 0 has a label of its own, which does not count.
std::vector<Bytes> ThreeRows() {
    // The tests address these records by position: the labels One and T<3> are nodes 2 and 13, the
    // nested label is node 6, and the rows start at 1, 9 and 12. A record added or removed here
    // shifts the numbers that follow. The trailing true marks the records of the nested table.
    return {tablebytes::Begin(),
            tablebytes::At(0, 0),
            TabLabel("One"),
            Text("a"),
            tablebytes::Begin(0, 0, 0, true),
            tablebytes::At(0, 0, true),
            TabLabel("nested"),
            tablebytes::End(true),
            tablebytes::At(0, 1),
            tablebytes::At(1, 0),
            Text("b"),
            tablebytes::At(1, 1),
            tablebytes::At(2, 0),
            TabLabel("T<3>"),
            tablebytes::At(2, 1),
            tablebytes::End(),
            Text("after")};
}

// Only the last byte is dropped and nothing else in the record is adjusted, which leaves a label
// record that ends inside its fixed part. The record must not be empty, since pop_back needs an
// element.
Bytes Shortened(Bytes record) {
    record.pop_back();
    return record;
}

// Indexes of the records above.
constexpr size_t kBegin = 0, kRow0 = 1, kRow1 = 9, kRow2 = 12, kNestedLabel = 6;

TEST(TabbedTables, TabList) {
    // Every case starts with the table's begin record, so kBegin fits them all, not just the ones
    // built by ThreeRows.
    struct Case {
        const char* name;
        WORD flavour;
        std::vector<Bytes> records;
        std::string expected;
    };
    // The arguments of switchTab are the number of labels, the table number and the position of
    // the tab. ThreeRows gives two tabs for table 3, so the first link calls switchTab(2, 3, 1):
    // the row without a label and the nested label are not counted. The first tab takes the
    // selected colours, the others the unselected ones. A label without a NUL is cut at 127
    // characters, here L and 126 filler characters. The flag 0x0002 marks a usable label, so the
    // one with 0x0001 is passed over and the search goes on to ok.
    const std::vector<Case> cases = {
        {"HTML", FLAVOUR_HTML, ThreeRows(), "<a name=\"ttbl3\"></a><ul id=\"tabnav\"><li class=\"tab1\"><a href=\"#ttbl3\" id='t3link1' onClick=\"switchTab(2, 3, 1)\" style=\"color: #ffffcc; background: #cccc99\">"
         "One</a></li><li class=\"tab2\"><a href=\"#ttbl3\" id='t3link2' onClick=\"switchTab(2, 3, 2)\" style=\"color: #333333; background: #999966\">"
         "T&lt;3&gt;</a></li></ul>"},
        {"XHTML", FLAVOUR_XHTML, ThreeRows(), "<a name=\"ttbl3\"></a><ul id=\"tabnav\"><li class=\"tab1\"><a href=\"#ttbl3\" id='t3link1' onclick=\"switchTab(2, 3, 1)\" style=\"color: #ffffcc; background: #cccc99\">"
         "One</a></li><li class=\"tab2\"><a href=\"#ttbl3\" id='t3link2' onclick=\"switchTab(2, 3, 2)\" style=\"color: #333333; background: #999966\">"
         "T&lt;3&gt;</a></li></ul>"},
        {"no labels: the anchor only", FLAVOUR_HTML, {tablebytes::Begin(), tablebytes::At(0, 0), tablebytes::End()},
         "<a name=\"ttbl3\"></a>"},
        {"labels without NUL end at the record", FLAVOUR_HTML,
         {tablebytes::Begin(), tablebytes::At(0, 0), TabLabel("L", 0x0002, false), tablebytes::End()}, "<a name=\"ttbl3\"></a><ul id=\"tabnav\"><li class=\"tab1\"><a href=\"#ttbl3\" id='t3link1' onClick=\"switchTab(1, 3, 1)\" style=\"color: #ffffcc; background: #cccc99\">" +
             std::string("L") + std::string(126, 'x') + "</a></li></ul>"},
        {"a label record too short for its flags, or without the label flag", FLAVOUR_HTML,
         {tablebytes::Begin(), tablebytes::At(0, 0), Shortened(TabLabel("S")),
          TabLabel("F", 0x0001), TabLabel("ok"), tablebytes::End()},
         "<a name=\"ttbl3\"></a><ul id=\"tabnav\"><li class=\"tab1\"><a href=\"#ttbl3\" id='t3link1' onClick=\"switchTab(1, 3, 1)\" style=\"color: #ffffcc; background: #cccc99\">"
         "ok</a></li></ul>"},
    };
    for (const Case& c : cases) {
        Rendering r;
        r.context()->flavour = c.flavour;
        r.SetRecords(c.records);
        // The last argument is the table number, which turns up in the anchor name, in the link
        // ids and in switchTab.
        EXPECT_EQ(WriteTabList(r.context(), r.Node(kBegin), 3), NOERROR) << c.name;
        EXPECT_EQ(r.Output(), c.expected) << c.name;
    }
}

TEST(TabbedTables, TabListColours) {
    Rendering r;
    // Colours set in the context replace the built-in ones and are written just as given, whether
    // a name or a hex value. The sel pair goes to the first tab and the nosel pair to the second.
    // The strings are literals, so the pointers stay valid for the whole test.
    r.context()->css_tab_sel_text = const_cast<char*>("red");
    r.context()->css_tab_sel_background = const_cast<char*>("#000001");
    r.context()->css_tab_nosel_text = const_cast<char*>("blue");
    r.context()->css_tab_nosel_background = const_cast<char*>("#000002");
    r.SetRecords(ThreeRows());
    EXPECT_EQ(WriteTabList(r.context(), r.Node(kBegin), 1), NOERROR);
    EXPECT_EQ(r.Output(), "<a name=\"ttbl1\"></a><ul id=\"tabnav\"><li class=\"tab1\"><a href=\"#ttbl1\" id='t1link1' onClick=\"switchTab(2, 1, 1)\" style=\"color: red; background: #000001\">"
         "One</a></li><li class=\"tab2\"><a href=\"#ttbl1\" id='t1link2' onClick=\"switchTab(2, 1, 2)\" style=\"color: blue; background: #000002\">"
         "T&lt;3&gt;</a></li></ul>");
}

TEST(TabbedTables, RowLabelsStayInTheirRow) {
    Rendering r;
    r.SetRecords(ThreeRows());
    EXPECT_EQ(CellTabLabel(r.Node(kRow0)), r.Node(2));
    // The search from row 1 has to stop before it reaches row 2, whose label at node 13 would
    // otherwise be shown for the wrong row.
    EXPECT_EQ(CellTabLabel(r.Node(kRow1)), nullptr);
    EXPECT_EQ(CellTabLabel(r.Node(kRow2)), r.Node(13));
    const char* text = nullptr;
    WORD length = 0;
    // ReadTabLabel judges the one record it is given, so it reads the nested label as well.
    // Leaving nested labels out is up to the code that walks the records. The text comes back as a
    // pointer and a length, and the test uses the length instead of looking for a NUL.
    EXPECT_TRUE(ReadTabLabel(r.Node(kNestedLabel), &text, &length));
    EXPECT_EQ(std::string(text, length), "nested");
}

TEST(TabbedTables, RowDivisions) {
    Rendering r;
    // The row is counted from 0 and written from 1, so row 0 of table 4 becomes ttbl4row1. Only
    // row 0 is displayed at first; row 2 gets display: none.
    EXPECT_EQ(WriteTabbedRowDivision(r.context(), 4, 0, 2), NOERROR);
    // The last argument of WriteTabbedRowDivision is stored as the id of the closing tag on the
    // stack, so the lookup gives back 2.
    EXPECT_EQ(TagOnXMLStackWithID(r.context(), 0, "</div>", 1), 2);
    // The writer does not close the division before it. The second one therefore opens inside the
    // first, and ending a row is left to the caller.
    EXPECT_EQ(WriteTabbedRowDivision(r.context(), 4, 2, 2), NOERROR);
    // The asterisk ends every open tag, which writes both closing tags at once.
    PopXMLStack(r.context(), 0, "*", 1, 0, 0, 0, 0);
    EXPECT_EQ(r.Output(), "<div id=\"ttbl4row1\" style=\"display: block\"><div id=\"ttbl4row3\" style=\"display: none\">"
         "</div></div>");
}

TEST(TabbedTables, TabHeaderRows) {
    struct Case {
        const char* name;
        WORD flavour;
        // In MIME mode the icon is referred to by a cid: address instead of a path, and the
        // context records that the image is needed.
        DWORD mime;
        // Null selects the default folder icon. A path given here is escaped for an attribute in
        // single quotes, so the apostrophe in the fourth case becomes &#39;.
        const char* graphic;
        std::vector<Bytes> records;
        // The colour of the surroundings fills the outer cell around the tab. An empty string
        // makes it white, #ffffff.
        const char* enclosing;
        // The table colour fills the tab itself, as the last case shows for a cell that has no
        // colour of its own.
        std::string tableColour;
        std::string expected;
    };
    tablebytes::Cell coloured;
    // Palette entry 2 is red, so this cell's tab must come out with bgcolor #ff0000.
    coloured.background = 2;
    // The tab's width depends on the label: the expected values fit 16 plus a fifth of its length,
    // rounded down. 20 characters give 20%, and one or three give 16%. The length is taken before
    // escaping, since a&b counted as a&amp;b would have 7 characters and give 17%. Without a label
    // the width is 10% and a placeholder text is shown. In that case the row does hold a label,
    // but in its second cell, and only the first cell's label counts.
    const std::vector<Case> cases = {
        {"label of 20 characters", FLAVOUR_HTML, 0, nullptr,
         {tablebytes::At(0, 0), TabLabel("abcdefghijklmnopqrst"), tablebytes::At(0, 1)}, "", "", "<tr style='padding-top: 4px; '><td width='100%' style='border: none; ' bgcolor='#ffffff'><div style='margin-left: 5px; position: relative; top: 1px; '>"
         "<table cellspacing='0' cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; border-right: 2px solid #000000; border-top: 1px solid #000000; ' width='20%'>"
         "<tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \"><img src='/icons/folderp.gif' border='0' width='10' height='9' alt='TableTab'>"
         "abcdefghijklmnopqrst&nbsp;</span></td></tr></table></div></td></tr>"},
        {"no label", FLAVOUR_XHTML, 0, nullptr, {tablebytes::At(1, 0), Text("x"), tablebytes::At(1, 1), TabLabel("n")},
         "", "", "<tr style='padding-top: 4px; '><td width='100%' style='border: none; ' bgcolor='#ffffff'><div style='margin-left: 5px; position: relative; top: 1px; '>"
         "<table cellspacing='0' cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; border-right: 2px solid #000000; border-top: 1px solid #000000; ' width='10%'>"
         "<tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \"><img src='/icons/folderp.gif' border='0' width='10' height='9' alt='TableTab' />"
         "&lt;No&nbsp;tab&nbsp;label&gt;&nbsp;</span></td></tr></table></div></td></tr>"},
        {"cell colour record, enclosing colour, MIME icon", FLAVOUR_HTML, 1, nullptr,
         {tablebytes::At(0, 0), tablebytes::CellColour(1, 2, 3), TabLabel("L")}, "#abcdef", "", "<tr style='padding-top: 4px; '><td width='100%' style='border: none; ' bgcolor='#abcdef'><div style='margin-left: 5px; position: relative; top: 1px; '>"
         "<table cellspacing='0' cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; border-right: 2px solid #000000; border-top: 1px solid #000000; ' bgcolor=\"#010203\" width='16%'>"
         "<tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \"><img src='cid:_a_tabletab' border='0' width='10' height='9' alt='TableTab'>"
         "L&nbsp;</span></td></tr></table></div></td></tr>"},
        {"palette background, own icon", FLAVOUR_HTML, 0, "/t'.gif", {tablebytes::CellRecord(coloured), TabLabel("L")},
         "", "", "<tr style='padding-top: 4px; '><td width='100%' style='border: none; ' bgcolor='#ffffff'><div style='margin-left: 5px; position: relative; top: 1px; '>"
         "<table cellspacing='0' cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; border-right: 2px solid #000000; border-top: 1px solid #000000; ' bgcolor='#ff0000' width='16%'>"
         "<tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \"><img src='/t&#39;.gif' border='0' width='10' height='9' alt='TableTab'>"
         "L&nbsp;</span></td></tr></table></div></td></tr>"},
        {"table colour", FLAVOUR_HTML, 0, nullptr, {tablebytes::At(0, 0), TabLabel("a&b")}, "", "#102030", "<tr style='padding-top: 4px; '><td width='100%' style='border: none; ' bgcolor='#ffffff'><div style='margin-left: 5px; position: relative; top: 1px; '>"
         "<table cellspacing='0' cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; border-right: 2px solid #000000; border-top: 1px solid #000000; ' bgcolor=\"#102030\" width='16%'>"
         "<tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \"><img src='/icons/folderp.gif' border='0' width='10' height='9' alt='TableTab'>"
         "a&amp;b&nbsp;</span></td></tr></table></div></td></tr>"},
    };
    for (const Case& c : cases) {
        Rendering r;
        r.context()->flavour = c.flavour;
        r.context()->mime_mode = c.mime;
        r.context()->tab_graphic = const_cast<char*>(c.graphic);
        r.SetRecords(c.records);
        // Node 0 is the first cell of the row in every case, and that is where the search for
        // label and colour begins.
        EXPECT_EQ(WriteTabHeaderRow(r.context(), r.Node(0), 1, c.enclosing, c.tableColour), NOERROR) << c.name;
        EXPECT_EQ(r.Output(), c.expected) << c.name;
        // mime_mode is 0 or 1 here, so it doubles as the expected flag: the image counts as used
        // only when it has to travel with the message.
        EXPECT_EQ(r.context()->tab_image_used, c.mime) << c.name;
    }
}

// Three panels, the second without a caption; what follows the table
// stays outside the accordion.
TEST(TabbedTables, Accordion) {
    Rendering r;
    r.SetRecords(ThreeRows());
    html_generation_context* c = r.context();
    // The begin call opens the outer division, the row calls add one panel each, and the end call
    // closes what is left and writes the script. This order is needed because the open tags are
    // kept on the context's tag stack.
    ASSERT_EQ(WriteAccordionBegin(c, 2), NOERROR);
    const size_t rows[] = {kRow0, kRow1, kRow2};
    for (DWORD row = 0; row < 3; ++row) {
        // The last argument tells whether a panel is already open. It is false for row 0 and true
        // afterwards, when the table and the two divisions of the panel before must be closed
        // first. The row number is counted from 0 and shown from 1 in the ids, so row 1 without
        // its label writes only ricoTbl2Content2 and no Caption2.
        ASSERT_EQ(WriteAccordionRowStart(c, r.Node(rows[row]), 2, row, row > 0), NOERROR);
        // The table writer's row inside the panel table.
        AppendOutputString(c, "<tr><td>cell</td></tr>");
    }
    // The last panel has no following row to close it, so its table is ended here, before the end
    // call closes the divisions around it.
    PopXMLStack(c, 0, "</table>", 1, 1, 0, 0, 0);
    ASSERT_EQ(WriteAccordionEnd(c, 2, 1), NOERROR);
    // Nothing may be left open at this point, or the text appended next would still belong to the
    // accordion.
    EXPECT_EQ(c->tag_stack, nullptr);
    AppendOutputString(c, "after");
    EXPECT_EQ(r.Output(), "<div id=\"accordionTblDiv2\"><div id=\"ricoTbl2Row1\"><div id=\"ricoTbl2Caption1\" class=\"accordionTabTitleBar\">"
         "One</div><div id=\"ricoTbl2Content1\" class=\"accordionTabContentBox\"><table border=\"0\">"
         "<tr><td>cell</td></tr></table></div></div><div id=\"ricoTbl2Row2\"><div id=\"ricoTbl2Content2\" class=\"accordionTabContentBox\">"
         "<table border=\"0\"><tr><td>cell</td></tr></table></div></div><div id=\"ricoTbl2Row3\"><div id=\"ricoTbl2Caption3\" class=\"accordionTabTitleBar\">"
         "T&lt;3&gt;</div><div id=\"ricoTbl2Content3\" class=\"accordionTabContentBox\"><table border=\"0\">"
         "<tr><td>cell</td></tr></table></div></div></div><script type=\"text/javascript\">{new Rico.Accordion( $('accordionTblDiv2') );}</script>"
         "after");
}

TEST(TabbedTables, AccordionWithoutRows) {
    Rendering r;
    // Pushing only records the closing tag and writes nothing, which is why the expected output
    // begins with the accordion's own division.
    PushXMLStack(r.context(), 0, "</div>");  // a section's body around the table
    ASSERT_EQ(WriteAccordionBegin(r.context(), 1), NOERROR);
    // The last argument is 0 because no panel was opened. The end call must then close just the
    // accordion's division.
    ASSERT_EQ(WriteAccordionEnd(r.context(), 1, 0), NOERROR);
    // The section's closing tag is the same text as the accordion's, so one close too many would
    // take it off the stack. It must still be there.
    EXPECT_TRUE(TagOnXMLStack(r.context(), 0, "</div>", 1));
    EXPECT_EQ(r.Output(), "<div id=\"accordionTblDiv1\"></div><script type=\"text/javascript\">{new Rico.Accordion( $('accordionTblDiv1') );}</script>");
}

// Whole tables through the stream writer.
std::vector<Bytes> Tabbed(uint8_t viewer, const char* after = "after") {
    // The viewer value selects the kind of table in the cases below: 4 gives tabs, 8 gives
    // captions that can become an accordion, and 0 gives a plain table. The middle row has no
    // label on purpose, and the text after the end record shows whether everything was closed by
    // then.
    tablebytes::PreTable pre;
    pre.rows = 3;
    pre.columns = 1;
    pre.viewer = viewer;
    return {tablebytes::PreTableRecord(pre),
            tablebytes::Begin(),
            tablebytes::At(0, 0),
            TabLabel("One"),
            Text("a"),
            tablebytes::At(1, 0),
            Text("b"),
            tablebytes::At(2, 0),
            TabLabel("Three"),
            Text("c"),
            tablebytes::End(),
            Text(after)};
}

// A tabbed table whose only paragraph is hidden when reading.
std::vector<Bytes> HiddenTabbed() {
    // Bit 0x10 in byte 62 of the definition is what hides paragraph 1. Definition 2 is left as
    // built, so the text that refers to it after the table stays visible.
    Bytes hidden = cdbytes::PabDefinition(1);
    hidden[62] |= 0x10;
    tablebytes::PreTable pre;
    pre.viewer = 4;
    return {hidden,
            cdbytes::PabDefinition(2),
            tablebytes::PreTableRecord(pre),
            tablebytes::Begin(),
            tablebytes::At(0, 0),
            TabLabel("One"),
            cdbytes::PabReference(1),
            Text("a"),
            tablebytes::End(),
            cdbytes::PabReference(2),
            Text("after")};
}

// One whole rendering: the three option words are copied into the context as they are, and the
// records are walked in a single call.
struct StreamCase {
    const char* name;
    WORD flavour;
    DWORD options2;
    DWORD options4;
    DWORD options5;
    std::vector<Bytes> records;
    std::string expected;
};

TEST(TabbedTables, ThroughTheTableWriter) {
    const DWORD css = OPT2_TABBED_TABLES_IN_CSS, ostrel = OPT5_OSTREL_TABS, rico = OPT5_SUPPORT_RICO;
    // This table follows a paragraph that is still open. With P tags the paragraph has to be
    // closed before the tab list, so </p> stands ahead of the anchor in the expected text.
    std::vector<Bytes> inParagraph = {cdbytes::PabDefinition(1), cdbytes::PabReference(1), Text("x")};
    for (const Bytes& record : Tabbed(4)) inParagraph.push_back(record);
    // The viewer value and the options decide together. Viewer 4 with the CSS option writes the
    // tab list and wraps each row's content in a division, and the OSTREL option adds a header row
    // before each row. Viewer 8 turns into an accordion only with the Rico option, and otherwise
    // stays a plain table. Viewer 0 stays plain even with both tab options set. In the hidden case
    // the tab list, which stands before the table, must not remain when the table has nothing to
    // show.
    const std::vector<StreamCase> cases = {
        {"tab list and row divisions", FLAVOUR_HTML, css, 0, 0, Tabbed(4), "<a name=\"ttbl1\"></a><ul id=\"tabnav\"><li class=\"tab1\"><a href=\"#ttbl1\" id='t1link1' onClick=\"switchTab(2, 1, 1)\" style=\"color: #ffffcc; background: #cccc99\">"
         "One</a></li><li class=\"tab2\"><a href=\"#ttbl1\" id='t1link2' onClick=\"switchTab(2, 1, 2)\" style=\"color: #333333; background: #999966\">"
         "Three</a></li></ul><table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<div id=\"ttbl1row1\" style=\"display: block\">a</div></td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<div id=\"ttbl1row2\" style=\"display: none\">b</div></td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<div id=\"ttbl1row3\" style=\"display: none\">c</div></td></tr></table>after"},
        {"tab list, header rows and row divisions in XHTML", FLAVOUR_XHTML, css, 0, ostrel, Tabbed(4), "<a name=\"ttbl1\"></a><ul id=\"tabnav\"><li class=\"tab1\"><a href=\"#ttbl1\" id='t1link1' onclick=\"switchTab(2, 1, 1)\" style=\"color: #ffffcc; background: #cccc99\">"
         "One</a></li><li class=\"tab2\"><a href=\"#ttbl1\" id='t1link2' onclick=\"switchTab(2, 1, 2)\" style=\"color: #333333; background: #999966\">"
         "Three</a></li></ul><table border='1'><tr style='padding-top: 4px; '><td width='100%' style='border: none; ' bgcolor='#ffffff'>"
         "<div style='margin-left: 5px; position: relative; top: 1px; '><table cellspacing='0' cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; border-right: 2px solid #000000; border-top: 1px solid #000000; ' width='16%'>"
         "<tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \"><img src='/icons/folderp.gif' border='0' width='10' height='9' alt='TableTab' />"
         "One&nbsp;</span></td></tr></table></div></td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<div id=\"ttbl1row1\" style=\"display: block\">a</div></td></tr><tr style='padding-top: 4px; '>"
         "<td width='100%' style='border: none; ' bgcolor='#ffffff'><div style='margin-left: 5px; position: relative; top: 1px; '>"
         "<table cellspacing='0' cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; border-right: 2px solid #000000; border-top: 1px solid #000000; ' width='10%'>"
         "<tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \"><img src='/icons/folderp.gif' border='0' width='10' height='9' alt='TableTab' />"
         "&lt;No&nbsp;tab&nbsp;label&gt;&nbsp;</span></td></tr></table></div></td></tr><tr valign='top'>"
         "<td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \"><div id=\"ttbl1row2\" style=\"display: none\">"
         "b</div></td></tr><tr style='padding-top: 4px; '><td width='100%' style='border: none; ' bgcolor='#ffffff'>"
         "<div style='margin-left: 5px; position: relative; top: 1px; '><table cellspacing='0' cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; border-right: 2px solid #000000; border-top: 1px solid #000000; ' width='17%'>"
         "<tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \"><img src='/icons/folderp.gif' border='0' width='10' height='9' alt='TableTab' />"
         "Three&nbsp;</span></td></tr></table></div></td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<div id=\"ttbl1row3\" style=\"display: none\">c</div></td></tr></table>after"},
        {"tab list under UsePTags", FLAVOUR_HTML, css, OPT4_USE_P_TAGS, 0, inParagraph, "<p class=\"pabid1\">x</p><a name=\"ttbl1\"></a><ul id=\"tabnav\"><li class=\"tab1\"><a href=\"#ttbl1\" id='t1link1' onClick=\"switchTab(2, 1, 1)\" style=\"color: #ffffcc; background: #cccc99\">"
         "One</a></li><li class=\"tab2\"><a href=\"#ttbl1\" id='t1link2' onClick=\"switchTab(2, 1, 2)\" style=\"color: #333333; background: #999966\">"
         "Three</a></li></ul><table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<div id=\"ttbl1row1\" style=\"display: block\">a</div></td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<div id=\"ttbl1row2\" style=\"display: none\">b</div></td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "<div id=\"ttbl1row3\" style=\"display: none\">c</div></td></tr></table>after"},
        {"not tabbed: plain table", FLAVOUR_HTML, css, 0, ostrel, Tabbed(0), "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "a</td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "b</td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "c</td></tr></table>after"},
        {"accordion", FLAVOUR_HTML, 0, 0, rico, Tabbed(8), "<div id=\"accordionTblDiv1\"><div id=\"ricoTbl1Row1\"><div id=\"ricoTbl1Caption1\" class=\"accordionTabTitleBar\">"
         "One</div><div id=\"ricoTbl1Content1\" class=\"accordionTabContentBox\"><table border=\"0\">"
         "<tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "a</td></tr></table></div></div><div id=\"ricoTbl1Row2\"><div id=\"ricoTbl1Content2\" class=\"accordionTabContentBox\">"
         "<table border=\"0\"><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "b</td></tr></table></div></div><div id=\"ricoTbl1Row3\"><div id=\"ricoTbl1Caption3\" class=\"accordionTabTitleBar\">"
         "Three</div><div id=\"ricoTbl1Content3\" class=\"accordionTabContentBox\"><table border=\"0\">"
         "<tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "c</td></tr></table></div></div></div><script type=\"text/javascript\">{new Rico.Accordion( $('accordionTblDiv1') );}</script>"
         "after"},
        {"a hidden table leaves no tab list", FLAVOUR_HTML, css | OPT2_RESPECT_HIDDEN_FORMULAS, 0, 0, HiddenTabbed(),
         "<div class=\"pabid2\">after</div>"},
        {"caption table without SupportRico", FLAVOUR_HTML, 0, 0, 0, Tabbed(8), "<table border='1'><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "a</td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "b</td></tr><tr valign='top'><td width='95' border=\"1\" valign='top' style=\"border: 1px solid black; \">"
         "c</td></tr></table>after"},
    };
    for (const StreamCase& c : cases) {
        // A new Rendering for each case also restarts the table numbering, so every expected id is
        // for table 1.
        Rendering r;
        r.context()->flavour = c.flavour;
        r.context()->options2 = c.options2;
        r.context()->options4 = c.options4;
        r.context()->options5 = c.options5;
        r.SetRecords(c.records);
        // The whole stream is rendered in one call, so tags still open at the end of the records
        // must be closed by it as well.
        EXPECT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE), NOERROR) << c.name;
        EXPECT_EQ(r.Output(), c.expected) << c.name;
    }
}

}  // namespace
