// Paragraph settings of parsed block elements as byte-exact property texts,
// each read back by the item's paragraph string parser; an alignment value
// of 10,000 characters stays within the buffer with its quotes balanced;
// a Word 2000 page's MsoNormal paragraphs get no space above.
#include "htmlimport/paragraph_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/status.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/html_page_fixture.h"

namespace {

// Large enough for the whole property text in the tables below. LongValuesStayWithinTheBuffer uses
// the same value as the one capacity at which the properties after a cut alignment must still be
// complete and readable.
constexpr size_t kBuffer = 4096;

// What ReadBack keeps of one parse of a property text. The arrays start at zero, so a mask entry
// of 0 after the parse means the parser did not mark that property.
struct Parsed {
    STATUS status = 0xFFFF;
    _CDPABDEFEXT definition[2] = {};
    // The checks look at row 0, which goes with definition[0]. Column 0 is marked for LeftMargin=
    // and column 8 for Justify=, while column 3 stays 0 when the text has no Above=.
    int mask[2][21] = {};
};

class ParagraphSettingsTest : public HtmlPageFixture {
protected:
    // Calls the code under test directly, so the table depth and direction it works with are
    // whatever the test last put on context_. The local array is copied into the returned string
    // before it goes out of scope.
    std::string Settings(html_node* node) {
        char buffer[kBuffer];
        // A buffer without zero bytes: a terminator the callee forgot would show as trailing x
        // characters in the comparison instead of being supplied by chance.
        std::memset(buffer, 'x', sizeof buffer);
        CalculateParagraphSettingFromHTML(context_.get(), node, buffer, sizeof buffer);
        return buffer;
    }
    // Parses with a new item each time, so nothing of one text can reach the next. The parser
    // wants many separate output places; the flags, wanted and refused bits and shifts are
    // supplied to satisfy it and then dropped.
    Parsed ReadBack(const std::string& text) {
        TarvoRTItem item(&session_);
        Parsed out;
        WORD flags[6] = {0};
        unsigned long wanted[2] = {0}, refused[2] = {0};
        int shifts[4] = {0};
        out.status = item.ParseParagraphString(text.c_str(), nullptr, out.definition, &flags[0], &flags[1],
                                               &flags[2], &flags[3], &flags[4], &flags[5], wanted, refused,
                                               &shifts[0], &shifts[1], &shifts[2], &shifts[3], out.mask);
        return out;
    }
};

// One element and the exact text expected for it. The depth and direction are part of the input
// because the same markup gives other offsets inside a table and another RTL sign.
struct SettingCase {
    const char* name;
    const char* html;  // the element asked has id "x"
    // Put on the context by hand after the parse, so the cases with a td in their markup must also
    // say 1 here to get the offsets of a cell.
    LONG table_depth;
    DWORD right_to_left;
    std::string text;
};

// What follows Justify= for a block outside a table with no margin, padding or indent anywhere
// above it: each left value is the 1.00in base alone. It begins with a blank so that it can be
// joined straight to the properties before it.
const char kPlainTail[] =
    " -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in' FirstLeftMarginOffset='1.00in'"
    " RightMarginPercent='100%'";

// Expected texts are compared whole, so the order of the properties, their blanks and their
// quoting are all fixed here. A change of format in the writer has to be matched in this table and
// must still pass the read-back at the end of the loop.
TEST_F(ParagraphSettingsTest, SettingsOfBlocks) {
    // The 1.00in base is in LeftMargin at any depth but in LeftMarginOffset only outside a table:
    // a blockquote adds 0.25in and gives 1.25in and 1.25in on the page, but 1.25in and 0.25in in a
    // cell.
    const std::string plain = kPlainTail;
    // A p without a margin-top of its own has a double space above, which a div has not. A
    // margin-top of 0 takes it away, and MsoNormal in either case of letters does the same, but
    // the longer name MsoNormal2 does not.
    const std::string p = " Above='double' Justify='left'" + plain;
    // Left margins add up over the ancestors, offsets use the nearest element that has one: 1.00 +
    // 0.5 + 0.2 + 0.25 + 0.1 = 2.05in against 1.00 + 0.25 + 0.1 = 1.35in. An indent of -0.25in on
    // a 0.5in margin puts the first line at 1.25in. On the right, 10% leaves 90, 0% writes nothing
    // and 2in becomes 3.00in. Spaces of 0.1in or 0.5em become 1.5, and 0.2in or 1em DOUBLE; a line
    // height needs 0.3in or 1.5em for 1.5.
    const SettingCase cases[] = {
        {"plain p", "<p id=x>a</p>", 0, 0, p},
        {"p in a cell", "<table><tr><td><p id=x>a</p></td></tr></table>", 1, 0,
         " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='0.00in' LeftMarginFirst='1.00in'"
         " FirstLeftMarginOffset='0.00in' RightMarginPercent='100%'"},
        {"MsoNormal", "<p id=x class=\"MsoNormal\">a</p>", 0, 0, (" Justify='left'" + plain)},
        {"msonormal", "<p id=x class=\"msonormal\">a</p>", 0, 0, (" Justify='left'" + plain)},
        {"other class", "<p id=x class=\"MsoNormal2\">a</p>", 0, 0, p},
        {"empty class", "<p id=x class=\"\">a</p>", 0, 0, p},
        {"MsoNormal with margin-top", "<p id=x class=\"MsoNormal\" style=\"margin-top:0.2in\">a</p>", 0, 0,
         (" Above=DOUBLE Justify='left'" + plain)},
        {"div", "<div id=x>a</div>", 0, 0, (" Justify='left'" + plain)},
        {"blockquote", "<blockquote id=x>a</blockquote>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.25in' LeftMarginOffset='1.25in' LeftMarginFirst='1.25in'"
         " FirstLeftMarginOffset='1.25in' RightMarginPercent='100%'"},
        {"blockquote in a cell", "<table><tr><td><blockquote id=x>a</blockquote></td></tr></table>", 1, 0,
         " Justify='left' -RTL LeftMargin='1.25in' LeftMarginOffset='0.25in' LeftMarginFirst='1.25in'"
         " FirstLeftMarginOffset='0.25in' RightMarginPercent='100%'"},
        {"blockquote under a margin", "<div style=\"margin-left:0.5in\"><blockquote id=x>a</blockquote></div>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.50in' LeftMarginOffset='1.50in' LeftMarginFirst='1.50in'"
         " FirstLeftMarginOffset='1.50in' RightMarginPercent='100%'"},
        {"below 0.1in", "<p id=x style=\"margin-bottom:0.1in\">a</p>", 0, 0,
         (" Below='1.5' Above='double' Justify='left'" + plain)},
        {"below 0.2in", "<p id=x style=\"margin-bottom:0.2in\">a</p>", 0, 0,
         (" Below=DOUBLE Above='double' Justify='left'" + plain)},
        {"below 0", "<p id=x style=\"margin-bottom:0\">a</p>", 0, 0, p},
        {"below 1em", "<div id=x style=\"margin-bottom:1EM\">a</div>", 0, 0,
         (" Below=DOUBLE Justify='left'" + plain)},
        {"below 0.5em", "<div id=x style=\"margin-bottom:0.5em\">a</div>", 0, 0,
         (" Below='1.5' Justify='left'" + plain)},
        {"above 0.1in", "<div id=x style=\"margin-top:0.1in\">a</div>", 0, 0,
         (" Above='1.5' Justify='left'" + plain)},
        {"above 0 on a p", "<p id=x style=\"margin-top:0\">a</p>", 0, 0, (" Justify='left'" + plain)},
        {"line 0.3in", "<div id=x style=\"line-height:0.3in\">a</div>", 0, 0,
         (" InterLine='1.5' Justify='left'" + plain)},
        {"line 0.2in", "<div id=x style=\"line-height:0.2in\">a</div>", 0, 0, (" Justify='left'" + plain)},
        {"line 0.5in", "<div id=x style=\"line-height:0.5in\">a</div>", 0, 0,
         (" InterLine=DOUBLE Justify='left'" + plain)},
        {"line 2em", "<div id=x style=\"line-height:2em\">a</div>", 0, 0,
         (" InterLine=DOUBLE Justify='left'" + plain)},
        {"line 1.5em", "<div id=x style=\"line-height:1.5em\">a</div>", 0, 0,
         (" InterLine='1.5' Justify='left'" + plain)},
        {"align wins over text-align", "<div id=x align=\"right\" style=\"text-align:center\">a</div>", 0, 0,
         (" Justify='right'" + plain)},
        {"text-align", "<div id=x style=\"text-align:center\">a</div>", 0, 0, (" Justify='center'" + plain)},
        {"align quotes dropped", "<div id=x align=\"'ri&quot;ght'\">a</div>", 0, 0,
         (" Justify='right'" + plain)},
        {"rtl", "<div id=x>a</div>", 0, 1,
         " Justify='left' +RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in'"
         " FirstLeftMarginOffset='1.00in' RightMarginPercent='100%'"},
        {"margins and paddings",
         "<div style=\"margin-left:0.5in;padding-left:0.2in\"><div id=x style=\"margin-left:0.25in;padding-left:0.1in\">"
         "a</div></div>",
         0, 0,
         " Justify='left' -RTL LeftMargin='2.05in' LeftMarginOffset='1.35in' LeftMarginFirst='2.05in'"
         " FirstLeftMarginOffset='1.35in' RightMarginPercent='100%'"},
        {"nearest margin from above", "<div style=\"margin-left:0.5in\"><div id=x>a</div></div>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.50in' LeftMarginOffset='1.50in' LeftMarginFirst='1.50in'"
         " FirstLeftMarginOffset='1.50in' RightMarginPercent='100%'"},
        {"text-indent 10%", "<div id=x style=\"text-indent:10%\">a</div>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' FirstLeftMarginPercent='11%'"
         " RightMarginPercent='100%'"},
        {"text-indent inherited", "<div style=\"text-indent:0.5in\"><div id=x>a</div></div>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.50in'"
         " FirstLeftMarginOffset='1.50in' RightMarginPercent='100%'"},
        {"text-indent negative", "<div id=x style=\"margin-left:0.5in;text-indent:-0.25in\">a</div>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.50in' LeftMarginOffset='1.50in' LeftMarginFirst='1.25in'"
         " FirstLeftMarginOffset='1.25in' RightMarginPercent='100%'"},
        {"margin-right 10%", "<div id=x style=\"margin-right:10%\">a</div>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in'"
         " FirstLeftMarginOffset='1.00in' RightMarginPercent='90'"},
        {"margin-right 0%", "<div id=x style=\"margin-right:0%\">a</div>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in'"
         " FirstLeftMarginOffset='1.00in'"},
        {"margin-right 2in", "<div id=x style=\"margin-right:2in\">a</div>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in'"
         " FirstLeftMarginOffset='1.00in' RightMarginOffset='3.00in'"},
        {"margin-right within the left margin", "<div id=x style=\"margin-right:0.5in\">a</div>", 0, 0,
         " Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in'"
         " FirstLeftMarginOffset='1.00in'"},
    };
    // Depth and direction are written for each case, zeros included, so that a cell or
    // right-to-left case cannot change the one after it.
    for (const SettingCase& c : cases) {
        Parse(c.html);
        context_->table_depth = c.table_depth;
        context_->right_to_left = c.right_to_left;
        html_node* node = ById("x");
        // Stops the test here, because the node is handed on to the settings function without
        // another check.
        ASSERT_NE(node, nullptr) << c.name;
        const std::string text = Settings(node);
        EXPECT_EQ(text, c.text) << c.name;
        // An exact match alone would not show that the text is usable, so the parser that consumes
        // such texts must accept it too. Each expected text holds a Justify=, which makes its mask
        // entry a fair check for all cases.
        const Parsed parsed = ReadBack(text);
        EXPECT_EQ(parsed.status, NOERROR) << c.name;
        EXPECT_EQ(parsed.mask[0][8], 1) << c.name;  // Justify= read
    }
}

// Values from the import's style rules: the element's own style first,
// then class rules before element rules.
TEST_F(ParagraphSettingsTest, SettingsFromStyleRules) {
    // Three paragraphs for three depths of precedence: y meets the p rule alone, x also the two
    // class rules, and z has a style of its own on top of those.
    Parse(std::string("<p id=x class=note>a</p><p id=y>b</p><p id=z class=note style=\"margin-bottom:0\">c</p>"));
    Sheet("p { margin-bottom: 0.1in; text-align: right } p.note { margin-bottom: 0.2in } "
          ".note { margin-left: 0.5in }");
    // The 0.5in of the class rule on the 1.00in base gives 1.50in for all four left values, the
    // same as if the margin stood in the element's own style.
    const std::string tail =
        " -RTL LeftMargin='1.50in' LeftMarginOffset='1.50in' LeftMarginFirst='1.50in' FirstLeftMarginOffset='1.50in'"
        " RightMarginPercent='100%'";
    // Both the p rule (0.1in) and the p.note rule (0.2in) set the space below; the class rule
    // wins, hence DOUBLE and not 1.5. The alignment still comes from the p rule, since no class
    // rule sets one.
    EXPECT_EQ(Settings(ById("x")), " Below=DOUBLE Above='double' Justify='right'" + tail);
    EXPECT_EQ(Settings(ById("y")), " Below='1.5' Above='double' Justify='right'" + std::string(kPlainTail));
    // The element's own margin-bottom of 0 hides both rules, so no Below= is written, while the
    // properties it does not set still come from the rules.
    EXPECT_EQ(Settings(ById("z")), " Above='double' Justify='right'" + tail);
}

// A block alike to one worked out before takes its settings, and one that
// differs in anything its settings read (an attribute, a class, an
// ancestor, the rules, the direction, the table depth) has its own: each
// block's settings equal those it has worked out afresh.
TEST_F(ParagraphSettingsTest, AlikeBlocksShareTheirSettings) {
    // Thirty paragraphs that differ in their id alone, which the settings do not read. The blocks
    // added after them each differ from these in one thing that does count.
    std::string page;
    for (int i = 0; i < 30; ++i) page += "<p id=p" + std::to_string(i) + ">a</p>";
    Parse(page + "<div class=w><p id=x>b</p></div><div class=v><p id=y>c</p></div><p id=r align=right>d</p>"
                 "<p id=n class=note>e</p><p id=s style=\"margin-left:0.3in\">f</p><blockquote id=q>g</blockquote>"
                 "<table><tr><td><p id=t>h</p></td></tr></table>");
    Sheet(".w { margin-left: 0.5in } .note { text-align: center }");
    // The counter runs on over the tests, so the check below uses the difference and not its
    // value.
    const unsigned long before = ParagraphSettingsWorkedOut();
    const std::string first = Settings(ById("p0"));
    for (int i = 1; i < 30; ++i) EXPECT_EQ(Settings(ById(("p" + std::to_string(i)).c_str())), first) << i;
    // Thirty questions, one calculation. Equal texts alone would also pass if each block were
    // worked out anew, so this count is what shows that the result was shared.
    EXPECT_EQ(ParagraphSettingsWorkedOut() - before, 1ul);

    // The last two rows ask about p1 and p2, which are twins of p0 in the tree: there the context
    // alone has to keep the results apart.
    const struct {
        const char* what;
        const char* id;
        LONG table_depth;
        DWORD right_to_left;
    } cases[] = {
        {"under an ancestor of a class with a margin", "x", 0, 0},
        {"under an ancestor of another class", "y", 0, 0},
        {"an alignment of its own", "r", 0, 0},
        {"a class with a rule", "n", 0, 0},
        {"a style of its own", "s", 0, 0},
        {"another element", "q", 0, 0},
        {"in a cell", "t", 1, 0},
        {"at another table depth", "p1", 1, 0},
        {"in another direction", "p2", 0, 1},
    };
    // Each block is asked twice: once with nothing remembered, and once right after p0 was worked
    // out in the plain state. Equal answers mean that p0's settings were not handed to a block
    // they do not fit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        context_->table_depth = c.table_depth;
        context_->right_to_left = c.right_to_left;
        // Afresh: a tree change leaves nothing to take.
        NoteHtmlTreeChange();
        const std::string fresh = Settings(ById(c.id));
        // After the plain paragraph's, in the walk's usual state.
        NoteHtmlTreeChange();
        context_->table_depth = 0;
        context_->right_to_left = 0;
        // The text is not looked at; the call is there to leave p0's settings behind as a
        // candidate for the next question.
        Settings(ById("p0"));
        context_->table_depth = c.table_depth;
        context_->right_to_left = c.right_to_left;
        EXPECT_EQ(Settings(ById(c.id)), fresh);
    }
    // The loop ends with the right-to-left case, and p0 and p1 below must be asked in the state in
    // which first was made.
    context_->table_depth = 0;
    context_->right_to_left = 0;
    // Rules read after a block was worked out: the block's settings again.
    NoteHtmlTreeChange();
    Settings(ById("p0"));
    // No tree change is noted between p0 and p1, so reading the rules must by itself make the
    // remembered settings unusable; otherwise p1 would get p0's text without the new alignment.
    Sheet("p { text-align: right }");
    EXPECT_NE(Settings(ById("p1")), first);
}

// What the paragraph string parser makes of the texts.
TEST_F(ParagraphSettingsTest, TextsReadBackAsParagraphDefinitions) {
    Parse(std::string("<div style=\"margin-left:0.5in\"><p id=x style=\"margin-bottom:0.2in;line-height:0.3in;"
                      "text-align:center;margin-right:10%\">a</p></div>"
                      "<div id=y style=\"text-indent:10%;margin-top:0.1in\">b</div>"));
    const Parsed p = ReadBack(Settings(ById("x")));
    ASSERT_EQ(p.status, NOERROR);
    // The unquoted DOUBLE made from 0.2in and the quoted 'double' that a p has by default both
    // read back as 2; a spacing of 1.5 reads back as 1.
    EXPECT_EQ(p.definition[0].Pab.ParagraphSpacingAfter, 2);
    EXPECT_EQ(p.definition[0].Pab.ParagraphSpacingBefore, 2);
    EXPECT_EQ(p.definition[0].Pab.LineSpacing, 1);
    EXPECT_EQ(p.definition[0].Pab.JustifyMode, 3);
    // 1.00in base plus 0.5in from the div is 1.5in, and 1.5 times 1440 is 2160. The first line has
    // the same value because nothing sets an indent.
    EXPECT_EQ(p.definition[0].LeftMarginOffset, 2160);
    EXPECT_EQ(p.definition[0].RightMarginPercent, 90);
    EXPECT_EQ(p.definition[0].FirstLineLeftMarginOffset, 2160);
    const Parsed y = ReadBack(Settings(ById("y")));
    ASSERT_EQ(y.status, NOERROR);
    EXPECT_EQ(y.definition[0].Pab.ParagraphSpacingBefore, 1);
    EXPECT_EQ(y.definition[0].FirstLineLeftMarginPercent, 11);
    EXPECT_EQ(y.definition[0].RightMarginPercent, 100);
    EXPECT_EQ(y.mask[0][14], 1);
}

// An alignment of 10,000 characters (and other long values) in a buffer
// whose next byte cannot be written: cut, quotes balanced, still parsed.
TEST_F(ParagraphSettingsTest, LongValuesStayWithinTheBuffer) {
    const std::string align(10000, 'r');
    // Decoded, the value is 9,993 letters with a quote at both ends and a double quote in the
    // middle. The quotes have to go, as any that stayed would upset the balance checked below.
    const std::string quoted = "'" + std::string(5000, 'c') + "&quot;" + std::string(4993, 'c') + "'";
    Parse("<div id=a align=\"" + align + "\">a</div><div id=q style=\"text-align:" + quoted + "\">b</div>"
          "<div id=m style=\"margin-left:" + std::string(5000, '9') + "in;text-indent:" + std::string(5000, '9') +
          "%;margin-right:" + std::string(5000, '8') + "in;line-height:" + std::string(5000, '7') + "in\">c</div>");
    for (const char* id : {"a", "q", "m"}) {
        // 60 and 16 are too short for the full text and force a cut; 1 has room for the terminator
        // alone, so the text must then be empty.
        for (const size_t capacity : {kBuffer, size_t(60), size_t(16), size_t(1)}) {
            GuardedBytes guarded(std::vector<uint8_t>(capacity, 'x'));
            ASSERT_NE(guarded.data(), nullptr);
            char* buffer = reinterpret_cast<char*>(guarded.data());
            CalculateParagraphSettingFromHTML(context_.get(), ById(id), buffer, capacity);
            const std::string text(buffer);
            EXPECT_LT(text.size(), capacity) << id;
            // An odd count would mean a value cut off without its closing quote, and the parser
            // would then take what follows as part of that value.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\'') % 2, 0) << id << " " << text;
            EXPECT_EQ(text.find('"'), std::string::npos) << id;
            if (capacity == kBuffer) {
                const Parsed parsed = ReadBack(text);
                EXPECT_EQ(parsed.status, NOERROR) << id;
                EXPECT_EQ(parsed.mask[0][0], 1) << id;  // LeftMargin= read after the alignment
                // The third element has long margins and indents but no alignment, so the check of
                // the cut alignment does not apply to it.
                if (std::strcmp(id, "m") != 0) {
                    const std::string justify = " Justify='" + std::string(PARAGRAPH_ALIGN_TEXT_MAX,
                                                                           id[0] == 'a' ? 'r' : 'c') + "'";
                    // The value is cut to exactly PARAGRAPH_ALIGN_TEXT_MAX letters and closed
                    // right after them.
                    EXPECT_EQ(text.substr(0, justify.size()), justify) << id;
                }
            }
        }
    }
}

// A Word 2000 page: libtidy's clean-up takes the class attributes, the
// import's rules give MsoNormal back, and such a paragraph has no space
// above while a paragraph of another class keeps it.
TEST_F(ParagraphSettingsTest, MsoNormalOnAWordPageHasNoSpaceAbove) {
    Parse(std::string(
        "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns=\"http://www.w3.org/TR/REC-html40\">\n"
        "<head><meta name=Generator content=\"Microsoft Word 9\"><title>t</title></head>\n"
        "<body>\n<div class=Section1>\n<p class=MsoNormal>First</p>\n<p class=MsoBodyText>Second</p>\n"
        "</div>\n</body>\n</html>\n"));
    std::vector<html_node*> paragraphs = Elements("p");
    ASSERT_EQ(paragraphs.size(), 2u);
    const html_attr* klass = FindHtmlAttr(paragraphs[0], "class");
    ASSERT_NE(klass, nullptr);
    ASSERT_NE(klass->value, nullptr);
    EXPECT_STREQ(klass->value, "MsoNormal");
    const std::string first = Settings(paragraphs[0]);
    EXPECT_EQ(first.find("Above"), std::string::npos) << first;
    // 15 is the length of the expected start, blank included. Justify= standing first shows that
    // nothing about spacing was written before it.
    EXPECT_EQ(first.substr(0, 15), " Justify='left'");
    EXPECT_EQ(ReadBack(first).mask[0][3], 0);
    const std::string second = Settings(paragraphs[1]);
    EXPECT_EQ(second.substr(0, 15), " Above='double'") << second;
}

}  // namespace
