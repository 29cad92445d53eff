// The look of imported text from its ancestors: headings, font elements,
// emphasis and decoration elements, links, the CSS font properties, colour
// and highlight records, direction, faces, and the font stack the text
// leaves behind.
#include "htmlimport/text_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/font_table.h"
#include "generation/font_override.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/tree_queries.h"
#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/colour_bytes.h"
#include "tests/support/html_text_fixture.h"
#include "tests/support/rich_text_bytes.h"

namespace {

using htmltext::Bytes;
using htmltext::Font;
using htmltext::TextBegin;
using htmltext::TextEnd;

// The arguments are face, attributes, colour and points. Face 1 is what sans-serif gives, 0 serif
// and 4 monospace. The attributes are bits: 1 bold, 2 italic, 4 underline, 8 strike, 0x10
// superscript, 0x20 subscript. Of the colours, 2 is red, 3 green and 4 blue.
constexpr uint32_t kPlain = Font(1, 0, 0, 10);

// With the plain font as default, an expectation names a font just where the look differs from it.
Bytes Text(const std::string& text, uint32_t font = kPlain) { return cdbytes::Text(text, font); }

// The text in a colour record: BEGIN, TEXT, colour, END.
std::vector<Bytes> Coloured(const std::string& text, uint32_t font, uint16_t flags, uint8_t red, uint8_t green,
                            uint8_t blue) {
    // Four records for one text, a number that later tests count on. The colour stands twice: as
    // an index in the text's font and as red, green and blue in the colour record. Flag 1 means a
    // colour; 0x8000, 0x4000 and 0x2000 stand for the three highlights and take the place of the
    // 1.
    return {TextBegin(), Text(text, font), colourbytes::ColorRecord(flags, red, green, blue), TextEnd()};
}

struct SizeCase {
    const char* value;
    int points;  // -1: not a size
};

// A pixel counts as 0.77 points, so 16px is 12.32 and gives 12. Pixels are rounded, 1.54 to 2,
// while the fraction of a point size is dropped, 12.7pt to 12. Results are held between 1 and 255
// because the size is a byte, and a number too long for an integer ends at 255 as well.
TEST(CssFontSizeTest, OnlyPixelsPointsAndBareNumbersAreSizes) {
    const SizeCase cases[] = {
        {"16px", 12},   // 12.32
        {"13px", 10},   // 10.01
        {"12pt", 12},
        {"12", 12},
        {"12.7pt", 12},
        {" 16px ", 12},
        {"16PX", 12},
        {"12 pt", 12},
        {"12pt !important", 12},
        {"2px", 2},     // 1.54
        {"0px", 1},
        {"0", 1},
        {".5pt", 1},
        {"300pt", 255},
        {"256", 255},
        {"99999999999999999999px", 255},
        {"99999999999999999999", 255},
        {"medium", -1},
        {"1.2em", -1},
        {"2ex", -1},
        {"150%", -1},
        {"larger", -1},
        {"px", -1},
        {"-5px", -1},
        {"12px solid", -1},
        {"calc(10px)", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const SizeCase& c : cases) {
        // 77 is no case's result, so finding it afterwards shows that a refused value leaves the
        // caller's size untouched.
        BYTE points = 77;
        const bool sized = CssFontSizePoints(c.value, &points);
        EXPECT_EQ(sized, c.points >= 0) << (c.value ? c.value : "(null)");
        EXPECT_EQ(int(points), c.points >= 0 ? c.points : 77) << (c.value ? c.value : "(null)");
    }
}

class TextFontTest : public HtmlTextFixture {};

struct LookCase {
    const char* what;
    const char* page;
    std::vector<Bytes> records;
    // Last and empty by default, so a case without style rules can end at its records.
    const char* sheet = "";
};

// Each page is imported whole and its records compared in order. Where several ancestors speak,
// attribute bits add up: bold, italic and underline give 7. A nearer element can also clear a bit,
// as lighter does with a heading's bold and text-decoration none with a link's underline.
TEST_F(TextFontTest, LookFromAncestors) {
    // Sizes come from the nearest ancestor that gives a usable one; a keyword or percentage is
    // passed over and the search goes on upwards. A font element counts from 12 points, not from
    // the 10 of plain text, so +1 is 14 and -1 is 10. How far a text climbs depends on its parent:
    // under a block it stops at a list item, under a cell at the table's edge, and under an inline
    // element it goes all the way.
    const LookCase cases[] = {
        {"a heading is bold in its size", "<h2>t</h2>", {Text("t", Font(1, 1, 0, 16))}},
        {"h1 and h6", "<h1>a</h1><h6>b</h6>", {Text("a", Font(1, 1, 0, 20)), Text("b", Font(1, 1, 0, 7))}},
        {"superscript and subscript",
         "<p>x<sup>2</sup><sub>i</sub></p>",
         {Text("x"), Text("2", Font(1, 0x10, 0, 10)), Text("i", Font(1, 0x20, 0, 10))}},
        {"emphasis elements",
         "<p><b>a</b><strong>b</strong><i>c</i><em>d</em><u>e</u><strike>g</strike></p>",
         {Text("a", Font(1, 1, 0, 10)), Text("b", Font(1, 1, 0, 10)), Text("c", Font(1, 2, 0, 10)),
          Text("d", Font(1, 2, 0, 10)), Text("e", Font(1, 4, 0, 10)), Text("g", Font(1, 8, 0, 10))}},
        {"nested emphasis adds up", "<p><b><i><u>x</u></i></b></p>", {Text("x", Font(1, 7, 0, 10))}},
        {"a link is blue and underlined", "<p><a href=\"x\">go</a></p>", {Text("go", Font(1, 4, 4, 10))}},
        {"a link without decoration",
         "<p><a href=\"x\" style=\"text-decoration: none\">go</a></p>",
         {Text("go", Font(1, 0, 4, 10))}},
        {"text-decoration none clears what u set",
         "<p><u><span style=\"text-decoration: none\">x</span></u></p>",
         {Text("x")}},
        {"text-decoration from CSS",
         "<p><span class=\"t\">x</span></p>",
         {Text("x", Font(1, 0x0C, 0, 10))},
         ".t { text-decoration: underline line-through }"},
        {"font-weight and font-style from CSS",
         "<p><span style=\"font-weight: bolder; font-style: italic\">x</span></p>",
         {Text("x", Font(1, 3, 0, 10))}},
        {"lighter clears the heading's bold",
         "<h1><span style=\"font-weight: lighter\">x</span></h1>",
         {Text("x", Font(1, 0, 0, 20))}},
        {"a CSS size in pixels",
         "<p><span style=\"font-size: 16px\">a</span><span style=\"font-size: 13px\">b</span></p>",
         {Text("a", Font(1, 0, 0, 12)), Text("b", Font(1, 0, 0, 10))}},
        {"a CSS size in points and a bare number",
         "<p><span style=\"font-size: 12pt\">a</span><span style=\"font-size: 14\">b</span></p>",
         {Text("a", Font(1, 0, 0, 12)), Text("b", Font(1, 0, 0, 14))}},
        {"a keyword, em, ex or percentage sets no size",
         "<p><span style=\"font-size: medium\">a</span><span style=\"font-size: 1.2em\">b</span>"
         "<span style=\"font-size: 2ex\">c</span><span style=\"font-size: 150%\">d</span></p>",
         {Text("a"), Text("b"), Text("c"), Text("d")}},
        {"the size search goes on above a keyword",
         "<div style=\"font-size: 14pt\"><p><span style=\"font-size: larger\">a</span></p></div>",
         {Text("a", Font(1, 0, 0, 14))}},
        {"sizes beyond a byte are held",
         "<p><span style=\"font-size: 300pt\">a</span><span style=\"font-size: 99999999999px\">b</span>"
         "<span style=\"font-size: 0px\">c</span></p>",
         {Text("a", Font(1, 0, 0, 255)), Text("b", Font(1, 0, 0, 255)), Text("c", Font(1, 0, 0, 1))}},
        {"a size from a rule", "<p class=\"big\">a</p>", {Text("a", Font(1, 0, 0, 18))}, "p.big { font-size: 24px }"},
        {"a font element with a size ends the size search",
         "<div style=\"font-size: 24pt\"><font size=\"2\">a</font></div>",
         {Text("a", Font(1, 0, 0, 10))}},
        {"font element sizes start from 12 points",
         "<p><font size=\"+1\">a</font><font size=\"-1\">b</font><font size=\"5\">c</font></p>",
         {Text("a", Font(1, 0, 0, 14)), Text("b", Font(1, 0, 0, 10)), Text("c", Font(1, 0, 0, 18))}},
        {"nested font elements, the inner one last",
         "<p><font color=\"red\"><font size=\"5\">x</font></font></p>",
         Coloured("x", Font(1, 0, 2, 18), 1, 0xFF, 0, 0)},
        {"an explicit black yields to the font element's colour",
         "<p><font color=\"red\"><span style=\"color: black\">x</span></font></p>",
         Coloured("x", Font(1, 0, 2, 10), 1, 0xFF, 0, 0)},
        {"a CSS colour", "<p><span style=\"color: #00ff00\">x</span></p>", Coloured("x", Font(1, 0, 3, 10), 1, 0, 0xFF, 0)},
        {"a colour from a rule", "<p class=\"c\">x</p>", Coloured("x", Font(1, 0, 4, 10), 1, 0, 0, 0xFF), ".c { color: blue }"},
        {"a link's own colour", "<p><a href=\"x\" style=\"color: red\">go</a></p>", Coloured("go", Font(1, 4, 2, 10), 1, 0xFF, 0, 0)},
        {"a yellow highlight",
         "<p><span style=\"background-color: yellow\">x</span></p>",
         Coloured("x", kPlain, 0x8000, 0, 0, 0)},
        {"the highlight replaces the colour's flag",
         "<p><span style=\"color: blue; background-color: pink\">x</span></p>",
         Coloured("x", Font(1, 0, 4, 10), 0x4000, 0, 0, 0xFF)},
        {"highlights by value", "<p><span style=\"background-color: RGB(224,255,255)\">x</span></p>",
         Coloured("x", kPlain, 0x2000, 0, 0, 0)},
        {"another background colour is no highlight",
         "<p><span style=\"background-color: orange\">x</span></p>",
         {Text("x")}},
        {"the highlight search stops before a cell",
         "<div style=\"background-color: yellow\"><table><tr><td style=\"background-color: yellow\">x</td></tr>"
         "</table></div>",
         {Text("x")}},
        {"direction from CSS",
         "<p><span style=\"direction: rtl\">x</span></p>",
         {htmltext::RtlText("x", kPlain)}},
        {"tt is monospace", "<p><tt>x</tt></p>", {Text("x", Font(4, 0, 0, 10))}},
        {"tt wins over its own family", "<p><tt style=\"font-family: serif\">x</tt></p>", {Text("x", Font(4, 0, 0, 10))}},
        {"monotype is monospace", "<p style=\"font-family: Monotype\">x</p>", {Text("x", Font(4, 0, 0, 10))}},
        {"a generic family", "<p style=\"font-family: serif, Arial\">x</p>", {Text("x", Font(0, 0, 0, 10))}},
        {"a built-in face by its name",
         "<p style=\"font-family: 'Default Monospace'\">x</p>",
         {Text("x", Font(4, 0, 0, 10))}},
        {"the font shorthand",
         "<p><span style=\"font: italic bold 16px serif\">x</span></p>",
         {Text("x", Font(0, 3, 0, 12))}},
        {"the font shorthand's normal and none undo a heading and a link",
         "<h1><a href=\"x\"><span style=\"font: normal none 14pt serif\">x</span></a></h1>",
         {Text("x", Font(0, 0, 0, 14))}},
        {"bold from an element keeps the font shorthand out",
         "<p><b><span style=\"font: normal 14pt serif\">x</span></b></p>",
         {Text("x", Font(1, 1, 0, 10))}},
        {"a colour keeps the font shorthand out",
         "<p><span style=\"color: red; font: bold 14pt serif\">x</span></p>",
         Coloured("x", Font(1, 0, 2, 10), 1, 0xFF, 0, 0)},
        {"a highlight lets the font shorthand in",
         "<p><span style=\"background-color: yellow; font: bold 14pt serif\">x</span></p>",
         Coloured("x", Font(0, 1, 0, 14), 0x8000, 0, 0, 0)},
        {"a block's text climbs through blocks only",
         "<div style=\"font-style: italic\"><blockquote>a</blockquote></div>"
         "<ul style=\"font-style: italic\"><li><p>b</p></li></ul>",
         {Text("a", Font(1, 2, 0, 10)), Text("b")}},
        {"a block's text climbs through blocks only, with rules",
         "<div class=\"w\"><center>a</center></div><ul class=\"w\"><li><div>b</div></li></ul>",
         {Text("a", Font(1, 1, 0, 10)), Text("b")},
         ".w { font-weight: bold }"},
        {"a cell's text climbs through table parts only",
         "<table style=\"direction: rtl\"><tr><td>a</td></tr></table>"
         "<div style=\"direction: rtl\"><table><tr><td>b</td></tr></table></div>",
         {htmltext::RtlText("a", kPlain), Text("b")}},
        {"other text climbs through every ancestor",
         "<ul style=\"font-style: italic\"><li><p><span>a</span></p></li></ul>"
         "<table class=\"w\"><tr><td><b><span>b</span></b></td></tr></table>",
         {Text("a", Font(1, 2, 0, 10)), Text("b", Font(1, 1, 0, 10))},
         ".w { font-weight: lighter }"},
    };
    // Taken before the first case, because all cases import into the same item and a face added by
    // one would still be there for the next.
    const WORD faces = item_->internal->face_count;
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Import(c.page, c.sheet), c.records) << c.page;
        // Generic families, tt, Monotype and the built-in names must resolve to built-in faces
        // without an entry in the item's table. Checking inside the loop names the case that added
        // one.
        EXPECT_EQ(item_->internal->face_count, faces) << "no face defined";
    }
}

// Seven texts name faces by the face attribute, font-family and the font shorthand. The first name
// of a list decides, and names are compared without regard to case.
TEST_F(TextFontTest, FacesAreDefinedInTheItemOnce) {
    const WORD faces = item_->internal->face_count;
    const std::vector<Bytes> records =
        Import("<p><font face=\"Arial\">a</font><font face=\"arial, helvetica\" size=\"+1\">b</font>"
               "<span style=\"font-family: 'Courier New', monospace\">c</span><font face=\"Courier\">d</font>"
               "<span style=\"font: italic bold 14pt Verdana\">e</span><span style=\"font-family: ARIAL\">f</span>"
               "<span style=\"font: 12px/1.5 &quot;Trebuchet MS&quot;, sans-serif\">g</span></p>");
    // The ids are looked up after the import, so the test does not depend on the order in which
    // the faces were defined.
    const int arial = FaceId("Arial");
    const int courierNew = FaceId("Courier New");
    const int verdana = FaceId("Verdana");
    const int trebuchet = FaceId("Trebuchet MS");
    // Ids 0 to 4 belong to built-in faces, so a face defined by the import starts at 5. FaceId
    // gives -1 for an unknown name, which fails here too.
    ASSERT_GE(arial, 5);
    ASSERT_GE(courierNew, 5);
    ASSERT_GE(verdana, 5);
    ASSERT_GE(trebuchet, 5);
    // Arial serves three of the texts. "Courier" adds nothing, since it resolves to the built-in
    // face 4.
    EXPECT_EQ(item_->internal->face_count, faces + 4) << "each defined once";
    // The texts in font elements have 12 points or a step from it, while a span that sets just a
    // family keeps 10. In the shorthand 12px is 9.24 and gives 9, and the line height after the
    // slash does not change the size.
    EXPECT_EQ(records, (std::vector<Bytes>{Text("a", Font(arial, 0, 0, 12)), Text("b", Font(arial, 0, 0, 14)),
                                           Text("c", Font(courierNew, 0, 0, 10)), Text("d", Font(4, 0, 0, 12)),
                                           Text("e", Font(verdana, 3, 0, 14)), Text("f", Font(arial, 0, 0, 10)),
                                           Text("g", Font(trebuchet, 0, 0, 9))}));
}

TEST_F(TextFontTest, TheFontStackAfterTheText) {
    // Without the walk's font element: the stack's first entry stays the
    // item's font.
    Import("<p><font size=\"5\" color=\"red\">x</font></p>");
    // The depth is back at 0, but the entry above it still holds the text's font and colour. These
    // checks read that leftover.
    EXPECT_EQ(context_->font_depth, 0);
    EXPECT_EQ(context_->font_stack[1], Font(1, 0, 2, 18));
    // The colour is stored with red in the lowest byte, so pure red is 0x0000FF.
    EXPECT_EQ(context_->font_rgb_stack[1], 0x0000FFu);
    EXPECT_EQ(Current(), kPlain);

    // Inside the walk's font element: the text's font is the top of the stack
    // and stays the item's font until the element ends.
    FreeImportRecordList(context_.get());
    Parse("<p><font size=\"5\">x<b>y</b>z</font></p>");
    html_node* font = FindTagRecursively(context_->document, "font", nullptr, nullptr, nullptr);
    ASSERT_NE(font, nullptr);
    // The first part left entries on the stack. Starting from depth 0 makes the font element's
    // entry number 1, which the checks below read.
    context_->font_depth = 0;
    // Opens the element by hand, as the walk over the tree would, so that the texts inside can be
    // imported one at a time and the stack looked at in between.
    PreProcessFontElement(context_.get(), item_, font);
    ASSERT_EQ(context_->font_depth, 1);
    const std::vector<html_node*> texts = htmltext::TextNodes(context_->document);
    ASSERT_EQ(texts.size(), 3u);
    ASSERT_EQ(ImportHTMLText(state_, context_.get(), texts[0]), NOERROR);
    // A text inside an open font element writes its font into the top entry and adds none of its
    // own, so the depth stays at 1.
    EXPECT_EQ(context_->font_depth, 1);
    EXPECT_EQ(Current(), Font(1, 0, 0, 18));
    ASSERT_EQ(ImportHTMLText(state_, context_.get(), texts[1]), NOERROR);
    // The second text is inside the b element, and its bold replaces the entry that the first text
    // left.
    EXPECT_EQ(context_->font_stack[1], Font(1, 1, 0, 18));
    EXPECT_EQ(Current(), Font(1, 1, 0, 18));
    // The font's next text takes the look the first one left on it.
    ASSERT_EQ(ImportHTMLText(state_, context_.get(), texts[2]), NOERROR);
    // The third text's look is worked out from its own ancestors, so the bold of the text before
    // does not stick to the entry or to the item.
    EXPECT_EQ(context_->font_depth, 1);
    EXPECT_EQ(context_->font_stack[1], Font(1, 0, 0, 18));
    EXPECT_EQ(Current(), Font(1, 0, 0, 18));
    // Ending the element drops its entry and gives the item its plain font back, whatever the
    // texts inside did to the top of the stack.
    PostProcessFontElement(context_.get(), item_, font);
    EXPECT_EQ(context_->font_depth, 0);
    EXPECT_EQ(Current(), kPlain);
    EXPECT_EQ(htmltext::ListedRecords(context_.get()),
              (std::vector<Bytes>{Text("x", Font(1, 0, 0, 18)), Text("y", Font(1, 1, 0, 18)),
                                  Text("z", Font(1, 0, 0, 18))}));
}

TEST_F(TextFontTest, AParentsLookIsTakenAgainOnlyUnderTheSameConditions) {
    Parse("<p>a<b>b</b>c</p>");
    const std::vector<html_node*> texts = htmltext::TextNodes(context_->document);
    ASSERT_EQ(texts.size(), 3u);
    // The first and third text share this parent, so the look kept here by one can serve the
    // other. The second text has the b element between.
    html_node* p = texts[0]->parent;
    // Imports a single text on its own. The record list is emptied first, so what comes back
    // belongs to this text and not to the calls before.
    auto look = [&](html_node* text) {
        FreeImportRecordList(context_.get());
        EXPECT_EQ(ImportHTMLText(state_, context_.get(), text), NOERROR);
        return htmltext::ListedRecords(context_.get());
    };
    EXPECT_EQ(look(texts[0]), (std::vector<Bytes>{Text("a")}));
    EXPECT_NE(p->text_look, nullptr) << "kept on the parent";
    EXPECT_EQ(look(texts[2]), (std::vector<Bytes>{Text("c")}));

    // Each change alters something outside the tree that a kept look depends on. make puts it in
    // place, undo takes it back, and records is what the third text must give in between.
    struct Change {
        const char* what;
        std::function<void()> make, undo;
        std::vector<Bytes> records;
    };
    // None of these touches the paragraph or its attributes, so a look kept on the element without
    // its conditions would come back unchanged and fail the test.
    const Change changes[] = {
        {"inside a heading", [&] { context_->heading_point_size = 16; }, [&] { context_->heading_point_size = 0; },
         {Text("c", Font(1, 1, 0, 16))}},
        {"preformatted", [&] { context_->preformatted = 1; }, [&] { context_->preformatted = 0; },
         {Text("c", Font(4, 0, 0, 10))}},
        {"a font element's colour",
         [&] { std::strcpy(context_->font_colour_name, "red"); },
         [&] { context_->font_colour_name[0] = '\0'; },
         Coloured("c", Font(1, 0, 2, 10), 1, 0xFF, 0, 0)},
        {"new style rules", [&] { Sheet("p { color: blue }"); },
         [&] {
             FreeCSSRuleList(context_->css_rules);
             // The context would otherwise go on pointing at the freed rules and the next text
             // would read them.
             context_->css_rules = nullptr;
         },
         Coloured("c", Font(1, 0, 4, 10), 1, 0, 0, 0xFF)},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        // The look kept under the old conditions must be dropped here and worked out anew.
        EXPECT_EQ(look(texts[2]), change.records);
        // Just the number of records is compared, as the sibling's letter differs: one record for
        // a plain look, four for a coloured one.
        EXPECT_EQ(look(texts[0]).size(), change.records.size()) << "the sibling the same way";
        change.undo();
        // Going back to the old conditions must give the old look again, so the one kept during
        // the change may not outlive it.
        EXPECT_EQ(look(texts[2]), (std::vector<Bytes>{Text("c")}));
    }
    // The b element still adds its bold after all the changes to its parent's look.
    EXPECT_EQ(look(texts[1]), (std::vector<Bytes>{Text("b", Font(1, 1, 0, 10))}));
}

// What a text takes from its ancestors is kept on them: a class or style
// added to an ancestor between two texts still counts for the second.
TEST_F(TextFontTest, AncestorsChangedBetweenTextsCount) {
    Parse("<div><p><i>a</i><u>b</u><s>c</s><b>d</b></p></div>");
    // The rules are in place before the first text, so from here on it is the elements that change
    // and not the style sheet.
    Sheet(".hot { color: blue } .big { font-size: 14pt }");
    const std::vector<html_node*> texts = htmltext::TextNodes(context_->document);
    ASSERT_EQ(texts.size(), 4u);
    // The first text's parent is the i element, which makes the paragraph its grandparent.
    html_node* p = texts[0]->parent->parent;
    html_node* div = p->parent;
    auto look = [&](html_node* text) {
        FreeImportRecordList(context_.get());
        EXPECT_EQ(ImportHTMLText(state_, context_.get(), text), NOERROR);
        return htmltext::ListedRecords(context_.get());
    };
    EXPECT_EQ(look(texts[0]), (std::vector<Bytes>{Text("a", Font(1, 2, 0, 10))}));
    // The class goes on the outermost division, two levels above the next text's own element,
    // after looks have been kept all the way up.
    ASSERT_EQ(AddClass(div, "hot"), NOERROR);
    EXPECT_EQ(look(texts[1]), Coloured("b", Font(1, 4, 4, 10), 1, 0, 0, 0xFF));
    ASSERT_EQ(AddHtmlAttribute(p, "style", "font-style: italic"), NOERROR);
    // Strike is 8 and the paragraph's new italic 2, together 0x0A. The blue from the division
    // still holds, since each change adds to the ones before it.
    EXPECT_EQ(look(texts[2]), Coloured("c", Font(1, 0x0A, 4, 10), 1, 0, 0, 0xFF));
    ASSERT_EQ(AddClass(p, "big"), NOERROR);
    // Bold 1 and italic 2 make 3, and the class added last brings the 14 points.
    EXPECT_EQ(look(texts[3]), Coloured("d", Font(1, 3, 4, 14), 1, 0, 0, 0xFF));
}

TEST_F(TextFontTest, DeeplyNestedFontElements) {
    // More font elements than the stack holds: they all apply, the deepest
    // last, and the stack saturates.
    std::string page = "<p>";
    // Twenty steps down and twenty up cancel out, so the size ends at the 12 points it started
    // from. If the innermost +1 alone counted, it would be 14.
    for (int i = 0; i < 40; ++i) page += i % 2 ? "<font size=\"+1\">" : "<font size=\"-1\">";
    // The deepest element sets a colour and no size, so the result must join its blue with the
    // size from the elements above it.
    page += "<font color=\"blue\">x</font>";
    for (int i = 0; i < 40; ++i) page += "</font>";
    page += "</p>";
    EXPECT_EQ(Import(page), Coloured("x", Font(1, 0, 4, 12), 1, 0, 0, 0xFF));
    EXPECT_EQ(context_->font_depth, 0);
    // With no room for more entries, the last one is written over, and it holds the font of the
    // deepest element.
    EXPECT_EQ(context_->font_stack[HTML_FONT_STACK_SIZE - 1], Font(1, 0, 4, 12));
}

// However deep the texts lie, each element's part of their look is worked
// out once, with rules or without: the work grows with the elements, not
// with the texts times their depth.
TEST_F(TextFontTest, EachElementsLookIsWorkedOutOnceWhateverTheDepth) {
    constexpr int kSpans = 100;
    struct DepthCase {
        int depth;
        const char* sheet;
    };
    // The rules are chosen to change nothing in the result: the divisions are not italic anyway,
    // and the font element already makes the text red. They just make rule matching part of the
    // work.
    const DepthCase cases[] = {{10, ""}, {300, ""}, {10, "div { font-style: normal } .s { color: red }"},
                               {300, "div { font-style: normal } .s { color: red }"}};
    std::vector<Bytes> first;
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.sheet[0] ? " with rules" : " without rules"));
        std::string page;
        for (int i = 0; i < c.depth; ++i) page += "<div>";
        page += "<font size=\"+1\"><font color=\"red\">";
        for (int i = 0; i < kSpans; ++i) page += "<span class=\"s\" style=\"font-weight: bold\">t</span>";
        page += "</font></font>";
        for (int i = 0; i < c.depth; ++i) page += "</div>";
        // The counter keeps running over all imports, so the work of this one is the difference
        // between two readings.
        const unsigned long before = TextLookRecordsMade();
        const std::vector<Bytes> records = Import(page, c.sheet);
        // At depth 300 with 100 spans the bound is 404. Climbing anew from each text would pass
        // 300 divisions 100 times, 30,000 steps in all.
        const unsigned long made = TextLookRecordsMade() - before;
        // html, body, the divisions, the two fonts and the spans.
        EXPECT_LE(made, static_cast<unsigned long>(c.depth + kSpans + 4));
        ASSERT_EQ(records.size(), 4u * kSpans);
        // The outer font element gives 14 points, the inner one red, and the span's style bold, so
        // all three must reach the text through the kept looks.
        EXPECT_EQ(std::vector<Bytes>(records.begin(), records.begin() + 4),
                  Coloured("t", Font(1, 1, 2, 14), 1, 0xFF, 0, 0));
        // The first case, at depth 10 without rules, is the measure for the other three.
        if (first.empty()) first = records;
        EXPECT_EQ(records, first) << "the same look at every depth";
    }
}

TEST_F(TextFontTest, AFullFaceTableGivesTheDefaultFaceAndGenericFamiliesTheirs) {
    std::string page = "<p>";
    // 260 different names are more than the table takes, so the last of them find it full.
    for (int i = 0; i < 260; ++i) page += "<span style=\"font-family: F" + std::to_string(i) + "\">x</span>";
    const std::vector<Bytes> filled = Import(page + "</p>");
    ASSERT_EQ(filled.size(), 260u);
    EXPECT_EQ(item_->internal->face_count, FACE_TABLE_SIZE);
    const int f3 = FaceId("F3");
    const int f10 = FaceId("F10");
    ASSERT_GE(f3, 5);
    ASSERT_GE(f10, 5);
    // F0 to F246 are 247 faces, so F246 takes the last place.
    EXPECT_EQ(filled[246], Text("x", Font(FaceId("F246"), 0, 0, 10)));
    // Without a place in the table a text falls back on face 0, and the import goes on without an
    // error.
    EXPECT_EQ(filled[247], Text("x", Font(0, 0, 0, 10))) << "no room left";
    EXPECT_EQ(FaceId("F247"), -1);
    // The note's table as an independent builder makes it.
    std::vector<FaceSpec> table;
    // Ids are given in order of first use, counting from 5: F0 is 5, F1 is 6, and so on.
    for (int i = 0; i < NOTE_FACES_MAX; ++i) table.push_back({static_cast<uint8_t>(5 + i), 0, "F" + std::to_string(i)});
    EXPECT_EQ(ItemValues(note_, "$Fonts"), (std::vector<StoredValue>{{TYPE_COMPOSITE, FontTableRecord(table)}}));

    // Faces that are already in the full table are still found, "f3" in spite of its case. The
    // generic families need no place and keep their built-in faces, while the unknown "Extra" gets
    // face 0.
    EXPECT_EQ(Import("<p><span style=\"font-family: monospace\">a</span><span style=\"font-family: f3\">b</span>"
                     "<font face=\"F10\">c</font><font face=\"Extra\">d</font>"
                     "<span style=\"font-family: sans-serif\">e</span><font face=\"cursive\">f</font></p>"),
              (std::vector<Bytes>{Text("a", Font(4, 0, 0, 10)), Text("b", Font(f3, 0, 0, 10)),
                                  Text("c", Font(f10, 0, 0, 12)), Text("d", Font(0, 0, 0, 12)),
                                  Text("e", Font(1, 0, 0, 10)), Text("f", Font(0, 0, 0, 12))}));
    EXPECT_EQ(item_->internal->face_count, FACE_TABLE_SIZE);
}

// Timed against itself, each page into an item of its own: the item's table
// is full after 247 faces, so ten times the faces cost at most about ten
// times as much (the texts themselves), where reading the note's font item
// for every further face made it 18 to 30 times. The margin above ten is
// for a loaded machine's noise.
TEST_F(TextFontTest, ManyFacesCostInProportion) {
    auto seconds = [&](int faces) {
        std::string page = "<p>";
        // Odd faces come from font elements and even ones from CSS, so both ways of naming a face
        // are timed.
        for (int i = 0; i < faces; ++i)
            page += i % 2 ? "<font face=\"Face" + std::to_string(i) + "\">x</font>"
                          : "<span style=\"font-family: Face" + std::to_string(i) + "\">x</span>";
        page += "</p>";
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        TarvoRTItem* own = new TarvoRTItem(&session_);
        EXPECT_EQ(own->ConnectBackend(note, "Body", 1), NOERROR);
        TarvoRTItem* saved = item_;
        // The import writes to the item the fixture and the sink point at, so both are switched to
        // the new one, and both are switched back below.
        item_ = own;
        state_->sink.item = own;
        // The clock starts after the page and the item are made; just the import itself is timed.
        const auto start = std::chrono::steady_clock::now();
        Import(page);
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The records go while their item still exists, and the item is deleted before the note it
        // is connected to is closed.
        FreeImportRecordList(context_.get());
        item_ = saved;
        state_->sink.item = saved;
        delete own;
        NSFNoteClose(note);
        return taken;
    };
    double few = 1e9, many = 1e9;
    // The fastest of five rounds counts for each size, as noise can slow a run but not speed it
    // up. Taking the two sizes in turn lets a busy spell hit both.
    for (int round = 0; round < 5; ++round) {
        few = std::min(few, seconds(200));
        many = std::min(many, seconds(2000));
    }
    EXPECT_LT(many / few, 12.0) << few << " s for 200 faces, " << many << " s for 2,000";
}

// The cells of a plain table share one look: alike cells (the same name,
// no attributes, no style, no rule) in alike rows are worked out once, not
// once a cell. A cell, a row or a rule that makes a difference still gives
// its texts their own look.
TEST_F(TextFontTest, AlikeCellsShareOneLookAndOthersKeepTheirOwn) {
    constexpr int kRows = 30;
    std::string plain = "<table>";
    // No cell has an attribute, so all 150 differ in nothing but their text and place.
    for (int r = 0; r < kRows; ++r) plain += "<tr><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td></tr>";
    plain += "</table>";
    const unsigned long before = TextLookRecordsMade();
    const std::vector<Bytes> records = Import(plain);
    const unsigned long made = TextLookRecordsMade() - before;
    ASSERT_EQ(records.size(), 5u * kRows);
    // The letters a to e repeat row by row, so text i carries letter i % 5. Sharing a look must
    // not mix up the texts.
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], Text(std::string(1, char('a' + i % 5)))) << i;
    // html, body, table, the first row and its first cell (a tbody at most).
    EXPECT_LE(made, 6ul);

    // Kept apart because the cases below need these four records between those of plain cells.
    const std::vector<Bytes> red = Coloured("b", Font(1, 0, 2, 10), 1, 0xFF, 0, 0);
    // In most cases the odd cell or row stands between plain ones. The text before it shows that
    // its look is not taken too early, and the text after it that it is not handed on. In the last
    // case the table makes the difference, and cells that look alike must not be shared across it.
    const LookCase cases[] = {
        {"a cell with a style among plain ones",
         "<table><tr><td>a</td><td style=\"color: red\">b</td><td>c</td></tr></table>",
         {Text("a"), red[0], red[1], red[2], red[3], Text("c")}},
        {"a cell with a direction among plain ones",
         "<table><tr><td>a</td><td dir=\"rtl\">b</td><td>c</td></tr></table>",
         {Text("a"), htmltext::RtlText("b", kPlain), Text("c")}},
        {"a row with a style between plain ones",
         "<table><tr><td>a</td></tr><tr style=\"font-weight: bold\"><td>b</td></tr><tr><td>c</td></tr></table>",
         {Text("a"), Text("b", Font(1, 1, 0, 10)), Text("c")}},
        {"a rule for some cells",
         "<table><tr><td>a</td><td class=\"i\">b</td><td>c</td></tr></table>",
         {Text("a"), Text("b", Font(1, 2, 0, 10)), Text("c")},
         ".i { font-style: italic }"},
        {"a rule for every cell",
         "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
         {Text("a", Font(1, 2, 0, 10)), Text("b", Font(1, 2, 0, 10)), Text("c", Font(1, 2, 0, 10))},
         "td { font-style: italic }"},
        {"a heading cell and an emphasis inside a cell",
         "<table><tr><td>a</td><td><b>b</b></td><td>c</td></tr><tr><td><h1>d</h1></td><td>e</td></tr></table>",
         {Text("a"), Text("b", Font(1, 1, 0, 10)), Text("c"), Text("d", Font(1, 1, 0, 20)), Text("e")}},
        {"a cell of a table with a face",
         "<table><tr><td>a</td></tr></table><table style=\"font-family: Courier\"><tr><td>b</td></tr></table>"
         "<table><tr><td>c</td></tr></table>",
         {Text("a"), Text("b", Font(4, 0, 0, 10)), Text("c")}},
    };
    for (const LookCase& c : cases) EXPECT_EQ(Import(c.page, c.sheet), c.records) << c.what;
}

// Elements of one name whose look attributes (class, style, colour,
// direction, face, size) are the same, under alike ancestors, share one
// look: the spans of one class and the font elements of one colour in a
// page's paragraphs. Any of those attributes that differs, or a rule that
// tells them apart, gives a text its own look.
TEST_F(TextFontTest, AlikeElementsShareOneLookAndOthersKeepTheirOwn) {
    constexpr int kParagraphs = 30;
    std::string page;
    for (int p = 0; p < kParagraphs; ++p)
        page += "<p><span class=\"n\" title=\"t" + std::to_string(p) + "\">a</span> <font color=\"red\">b</font> <a "
                "href=\"x" + std::to_string(p) + "\">c</a></p>";
    const unsigned long before = TextLookRecordsMade();
    const std::vector<Bytes> records = Import(page, ".n { font-weight: bold }");
    // Thirty paragraphs hold 120 elements including the paragraphs themselves. The bound of 8 can
    // be met only if the later ones take over the looks of the first.
    const unsigned long made = TextLookRecordsMade() - before;
    // A blank after a span or font element joins its text.
    std::vector<Bytes> one = {Text("a ", Font(1, 1, 0, 10))};
    // A paragraph comes to six records: one for the bold span, four for the red text, one for the
    // link. The link ends its paragraph, so no blank joins its text.
    for (const Bytes& b : Coloured("b ", Font(1, 0, 2, 10), 1, 0xFF, 0, 0)) one.push_back(b);
    one.push_back(Text("c", Font(1, 4, 4, 10)));
    std::vector<Bytes> all;
    for (int p = 0; p < kParagraphs; ++p) all.insert(all.end(), one.begin(), one.end());
    EXPECT_EQ(records, all);
    // The first paragraph's elements, and the page's own (a tbody at most).
    EXPECT_LE(made, 8ul);

    // In each case the second element has the same name as the first, and just one thing tells
    // them apart. A look shared by mistake would give b the look of a. In the last case the spans
    // are identical and the difference is the paragraph's class, which the rule reaches them
    // through.
    const LookCase cases[] = {
        {"spans of another class", "<p><span class=\"n\">a</span></p><p><span class=\"m\">b</span></p>",
         {Text("a", Font(1, 1, 0, 10)), Text("b", Font(1, 2, 0, 10))}, ".n { font-weight: bold } .m { font-style: italic }"},
        {"font elements of another colour",
         "<p><font color=\"red\">a</font></p><p><font color=\"blue\">b</font></p>",
         [] {
             // Two coloured texts are eight records in a row, which a braced list cannot join from
             // two vectors, so a lambda called on the spot builds them.
             std::vector<Bytes> records = Coloured("a", Font(1, 0, 2, 10), 1, 0xFF, 0, 0);
             for (const Bytes& b : Coloured("b", Font(1, 0, 4, 10), 1, 0, 0, 0xFF)) records.push_back(b);
             return records;
         }()},
        {"font elements of another size", "<p><font size=\"5\">a</font></p><p><font size=\"1\">b</font></p>",
         {Text("a", Font(1, 0, 0, 18)), Text("b", Font(1, 0, 0, 8))}},
        {"spans of another style", "<p><span style=\"font-weight: bold\">a</span></p><p><span>b</span></p>",
         {Text("a", Font(1, 1, 0, 10)), Text("b")}},
        {"a paragraph of another direction",
         "<p><span>a</span></p><p dir=\"rtl\"><span>b</span></p>",
         {Text("a"), htmltext::RtlText("b", kPlain)}},
        {"a rule that reaches the paragraph",
         "<p><span>a</span></p><p class=\"w\"><span>b</span></p>",
         {Text("a"), Text("b", Font(1, 1, 0, 10))}, ".w span { font-weight: bold }"},
    };
    for (const LookCase& c : cases) EXPECT_EQ(Import(c.page, c.sheet), c.records) << c.what;
}

// In LookFromAncestors, lighter clears the bold that an h1 ancestor gives. A size set by the walk
// is stronger: neither the 30 points nor lighter has an effect here.
TEST_F(TextFontTest, HeadingSizeOfTheWalk) {
    // Inside a heading the walk's size wins over CSS, and the text is bold.
    Parse("<h3><span style=\"font-size: 30pt; font-weight: lighter\">x</span></h3>");
    // Set by hand in place of the walk, which is not run here.
    context_->heading_point_size = 12;
    ASSERT_EQ(htmltext::ImportTexts(state_, context_.get()), NOERROR);
    // Zero means outside a heading; any other value would count for the next text imported with
    // this context.
    context_->heading_point_size = 0;
    EXPECT_EQ(htmltext::ListedRecords(context_.get()), (std::vector<Bytes>{Text("x", Font(1, 1, 0, 12))}));
}

}  // namespace
