// Border settings of parsed elements: the frame of tables, images and
// blocks, and the cell borders of a table, as byte-exact property texts;
// over-long values stay within the caller's buffer (placed right before a
// page that cannot be written) with their quotes balanced.
#include "htmlimport/border_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/session.h"
#include "generation/table_properties.h"
#include "platform/testing.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/html_page_fixture.h"

namespace {

// Room for every text the case tables expect, so nothing is cut there; the long-value test fills
// it on purpose, up to kBuffer - 1 characters and the terminator.
constexpr size_t kBuffer = 4096;

// Both helpers look the element up by id in the page parsed last, so a test calls Parse before
// either of them. Frame asks for the settings of one element's own frame, Cells for the cell
// borders found inside a table.
class BorderSettingsTest : public HtmlPageFixture {
protected:
    // The trace test ends with debug_level at 3, and a failed ASSERT there leaves the test early.
    // Resetting here covers both ways out, before the base class takes its own state down.
    void TearDown() override {
        debug_level = 0;
        HtmlPageFixture::TearDown();
    }
    // The property text written for the element, up to its terminator. With skipZero 1 a thickness
    // or margin of zero is left out; with 0 the thicknesses are written even when they are zero.
    std::string Frame(const char* id, int skipZero) {
        html_node* node = ById(id);
        EXPECT_NE(node, nullptr) << id;
        char buffer[kBuffer];
        // The buffer starts full of 'x' with no terminator, so the call has to begin its own text
        // and end it. Anything that appended to the old content would show up as leading x's in
        // the comparison.
        std::memset(buffer, 'x', sizeof buffer);
        CalculateBorderSettingFromHTML(context_.get(), node, buffer, sizeof buffer, skipZero);
        return buffer;
    }
    // The cell text of the node and the result.
    std::pair<std::string, int> Cells(const char* id, const std::string& before = "") {
        // Unlike Frame, the buffer goes in as a terminated string, empty or holding earlier
        // settings, because the cell function adds to what it finds there. The result is 1 when
        // the text ends up with both a colour and a style, and 0 when either is absent.
        html_node* node = ById(id);
        EXPECT_NE(node, nullptr) << id;
        char buffer[kBuffer] = {0};
        std::snprintf(buffer, sizeof buffer, "%s", before.c_str());
        const int result = CalculateCellBorderSettingFromHTML(context_.get(), node, buffer, sizeof buffer);
        return {buffer, result};
    }
};

// One page and the exact text its element must give. The whole string is compared, so the order of
// the settings, the leading blank of each and the quotes all count.
struct FrameCase {
    const char* name;
    const char* html;  // the element asked has id "x"
    int skip_zero;
    const char* text;
};

// A border attribute sets all four thicknesses, at most 15 characters of it: the 20 digits come
// out as 123456789012345. CSS widths keep their unit ('3px'), margins lose it ('20'). For an
// image, hspace alone decides left and right once it is present, even as 0, and the CSS margins
// fill only a pair without its attribute: hspace=0 with margin-right:5px and margin-bottom:2px
// leaves just OuterBottom='2'. Bottom and right widths of 12px together become a drop shadow with
// style none and no thicknesses; the bottom one alone stays a thickness.
TEST_F(BorderSettingsTest, FrameSettings) {
    // PaddingLeft comes from the element itself or, failing that, from the blocks around it: the p
    // finds the blockquote's 30 through a div that has none. A block with its own margin-left
    // stops the climb, and so does a span, so those cases expect no padding. The hidden border
    // expects none either, although the div around it has 30px.
    const FrameCase cases[] = {
        {"table border 1", "<table id=x border=\"1\"><tr><td>a</td></tr></table>", 0,
         " BorderThicknessBottom='1' BorderThicknessTop='1' BorderThicknessLeft='1' BorderThicknessRight='1'"
         " BorderStyle='SOLID'"},
        {"table without border", "<table id=x><tr><td>a</td></tr></table>", 0,
         " BorderThicknessBottom='0' BorderThicknessTop='0' BorderThicknessLeft='0' BorderThicknessRight='0'"
         " BorderStyle='SOLID'"},
        {"table without border, zeros skipped", "<table id=x><tr><td>a</td></tr></table>", 1, ""},
        {"border without value", "<table id=x border><tr><td>a</td></tr></table>", 1,
         " BorderThicknessBottom='1' BorderThicknessTop='1' BorderThicknessLeft='1' BorderThicknessRight='1'"
         " BorderStyle='SOLID'"},
        {"border text cut to 15", "<table id=x border=\"12345678901234567890\"><tr><td>a</td></tr></table>", 0,
         " BorderThicknessBottom='123456789012345' BorderThicknessTop='123456789012345'"
         " BorderThicknessLeft='123456789012345' BorderThicknessRight='123456789012345' BorderStyle='SOLID'"},
        {"drop shadow", "<div id=x style=\"border-bottom-width:12px; border-right-width:12px\">a</div>", 1,
         " BorderEffects='DROP_SHADOW' BorderStyle='none'"},
        {"bottom 12 alone is no shadow", "<div id=x style=\"border-bottom-width:12px\">a</div>", 1,
         " BorderThicknessBottom='12px' BorderColor='12px' BorderStyle='12px'"},  // any border longhand answers
        {"img hspace", "<img id=x src=\"cid:a\" hspace=\"10\">", 1, " OuterLeft='10' OuterRight='10'"},
        {"img vspace", "<img id=x src=\"cid:a\" vspace=\"4\">", 1, " OuterTop='4' OuterBottom='4'"},
        {"img CSS margins, vspace", "<img id=x src=\"cid:a\" style=\"margin-left:20px;margin-right:5px\" vspace=3>",
         1, " OuterLeft='20' OuterRight='5' OuterTop='3' OuterBottom='3'"},
        {"img hspace 0 gives nothing, margin-right ignored",
         "<img id=x src=\"cid:a\" hspace=\"0\" style=\"margin-right:5px;margin-bottom:2px\">", 1,
         " OuterBottom='2'"},
        {"img margin in percent", "<img id=x src=\"cid:a\" style=\"margin-top:5%\">", 1, " OuterTop='480'"},
        {"img border", "<img id=x src=\"cid:a\" border=\"2\" style=\"border-color:red;border-style:ridge\">", 1,
         " BorderThicknessBottom='2' BorderThicknessTop='2' BorderThicknessLeft='2' BorderThicknessRight='2'"
         " BorderColor='red' BorderStyle='ridge'"},
        {"border shorthand", "<div id=x style=\"border: 2px dotted #ff0000\">a</div>", 1,
         " BorderThicknessBottom='2px' BorderThicknessTop='2px' BorderThicknessLeft='2px'"
         " BorderThicknessRight='2px' BorderColor='#ff0000' BorderStyle='dotted'"},
        {"zero widths skipped",
         "<div id=x style=\"border-top-width:0; border-bottom-width:3px; border-color:red; border-style:none\">a</div>",
         1, " BorderThicknessBottom='3px' BorderColor='red' BorderStyle='none'"},
        {"zero widths kept",
         "<div id=x style=\"border-top-width:0; border-bottom-width:3px; border-color:red; border-style:none\">a</div>",
         0,
         " BorderThicknessBottom='3px' BorderThicknessTop='0' BorderThicknessLeft='0' BorderThicknessRight='0'"
         " BorderColor='red' BorderStyle='none'"},
        {"SOLID when only thicknesses", "<table id=x border=\"3\" style=\"margin:0\"><tr><td>a</td></tr></table>", 1,
         " BorderThicknessBottom='3' BorderThicknessTop='3' BorderThicknessLeft='3' BorderThicknessRight='3'"
         " BorderStyle='SOLID'"},
        {"hidden is none", "<div style=\"padding-left:30px\"><div id=x style=\"border-color:red;border-style:Hidden\">a</div>"
         "</div>",
         1, " BorderColor='red' BorderStyle='none'"},
        {"top colour and left style", "<div id=x style=\"border-top-color:blue;border-left-style:inset\">a</div>", 1,
         " BorderColor='blue' BorderStyle='blue'"},  // border-style finds border-top-color first
        {"own padding", "<div id=x style=\"border-color:red;border-style:solid;padding-left:15px\">a</div>", 1,
         " BorderColor='red' BorderStyle='solid' PaddingLeft='15'"},
        {"padding of an enclosing block",
         "<blockquote style=\"padding-left:30px\"><div><p id=x style=\"border-color:red;border-style:solid\">a</p>"
         "</div></blockquote>",
         1, " BorderColor='red' BorderStyle='solid' PaddingLeft='30'"},
        {"a margin ends the search",
         "<div style=\"padding-left:30px\"><div style=\"margin-left:1in\"><div id=x style=\"border-color:red;border-style:solid\">a"
         "</div></div></div>",
         1, " BorderColor='red' BorderStyle='solid'"},
        {"not through other elements",
         "<div style=\"padding-left:30px\"><span><img id=x src=\"cid:a\" border=1></span></div>", 1,
         " BorderThicknessBottom='1' BorderThicknessTop='1' BorderThicknessLeft='1' BorderThicknessRight='1'"
         " BorderStyle='SOLID'"},
        {"value quotes dropped", "<div id=x style=\"border-color:'red';border-style:dotted\">a</div>", 1,
         " BorderColor='red' BorderStyle='dotted'"},
    };
    // Each case replaces the page, which is why all of them can use the id x. The checks do not
    // stop the loop, so one run reports every case that differs, by name.
    for (const FrameCase& c : cases) {
        Parse(c.html);
        EXPECT_EQ(Frame("x", c.skip_zero), c.text) << c.name;
    }
}

// The level has to be above 2: at 2 the call logs nothing under its name, at 3 it logs steps 1, 6
// and 7 in that order.
TEST_F(BorderSettingsTest, TraceLinesAboveLevelTwo) {
    Parse("<div id=x style=\"border-style:solid\">a</div>");
    for (int level : {2, 3}) {
        debug_level = level;
        // Cleared after the page is parsed and before the call, so lines from parsing or from the
        // previous level are not counted.
        PlatformTestClearLog();
        Frame("x", 1);
        std::vector<std::string> lines;
        for (int i = 0; i < PlatformTestLogLineCount(); ++i) {
            const std::string line = PlatformTestLogLine(i);
            // The log may hold lines from other code, so only those naming this function are kept.
            if (line.find("CalcBorderSetFromHTML") != std::string::npos) lines.push_back(line);
        }
        if (level == 2) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // An ASSERT, since the checks below index three lines and would run past the end of a
        // shorter list.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[0].find("CalcBorderSetFromHTML: Step 1"), std::string::npos);
        EXPECT_NE(lines[1].find("CalcBorderSetFromHTML: Step 6"), std::string::npos);
        EXPECT_NE(lines[2].find("CalcBorderSetFromHTML: Step 7"), std::string::npos);
    }
}

// The text is compared whole, and result is the function's return value: 1 only where the text
// holds both keys.
struct CellCase {
    const char* name;
    const char* html;  // the table has id "t"
    const char* text;
    int result;
};

// From a colour value the first "#..." token or rgb(...) group is taken, wherever it stands: "x
// #abc y" gives #abc, and "RGB(1, 2, 3) x" keeps the blanks inside its parentheses. Without such a
// token the value is used whole. Styles are reduced to a few words: dashed and double become
// solid, inset becomes emboss, outset extrude, hidden none. A zero width turns double, or an
// unknown word, into none. Rows and cells of the table are searched, but not a table nested in a
// cell.
TEST_F(BorderSettingsTest, CellSettings) {
    const CellCase cases[] = {
        {"hash token",
         "<table id=t><tr><td style=\"border-color: #ff0000 solid; border-style: dotted\">a</td></tr></table>",
         " CellBorderColor='#ff0000' CellBorderStyle='solid'", 1},
        {"rgb token", "<table id=t><tr><td style=\"border-color: rgb(1,2,3) x; border-style: inset\">a</td></tr></table>",
         " CellBorderColor='rgb(1,2,3)' CellBorderStyle='emboss'", 1},
        {"RGB token with blanks", "<table id=t><tr><td style=\"border-color: RGB(1, 2, 3) x; border-style: inset\">a</td></tr></table>",
         " CellBorderColor='RGB(1, 2, 3)' CellBorderStyle='emboss'", 1},
        {"rgb inside", "<table id=t><tr><td style=\"border-color: dark rgb(4,5,6) x; border-style: inset\">a</td></tr></table>",
         " CellBorderColor='rgb(4,5,6)' CellBorderStyle='emboss'", 1},
        {"hash inside", "<table id=t><tr><td style=\"border-color: x #abc y; border-style: inset\">a</td></tr></table>",
         " CellBorderColor='#abc' CellBorderStyle='emboss'", 1},
        {"a name whole", "<table id=t><tr><td style=\"border-color: blue; border-style: inset\">a</td></tr></table>",
         " CellBorderColor='blue' CellBorderStyle='emboss'", 1},
        {"double with width 0",
         "<table id=t><tr><td style=\"border-style:double; border-width:0; border-color:red\">a</td></tr></table>",
         " CellBorderColor='red' CellBorderStyle='none'", 1},
        {"double with width 2",
         "<table id=t><tr><td style=\"border-style:double; border-width:2px; border-color:red\">a</td></tr></table>",
         " CellBorderColor='red' CellBorderStyle='solid'", 1},
        {"dashed", "<table id=t><tr><td style=\"border-style:DASHED; border-color:red\">a</td></tr></table>",
         " CellBorderColor='red' CellBorderStyle='solid'", 1},
        {"inset", "<table id=t><tr><td style=\"border-style:inset; border-color:red\">a</td></tr></table>",
         " CellBorderColor='red' CellBorderStyle='emboss'", 1},
        {"outset", "<table id=t><tr><td style=\"border-style:outset; border-color:red\">a</td></tr></table>",
         " CellBorderColor='red' CellBorderStyle='extrude'", 1},
        {"hidden", "<table id=t><tr><td style=\"border-style:hidden; border-color:red\">a</td></tr></table>",
         " CellBorderColor='red' CellBorderStyle='none'", 1},
        {"colour and style from two cells",
         "<table id=t><tr><td style=\"border-color:#00ff00; border-style:bogus; border-width:0\">a</td>"
         "<td style=\"border-style:groove\">b</td></tr></table>",
         " CellBorderColor='#00ff00' CellBorderStyle='none'", 1},
        {"from a row", "<table id=t><tr style=\"border-color:red;border-style:solid\"><td>a</td></tr></table>",
         " CellBorderColor='red' CellBorderStyle='solid'", 1},
        {"a second row", "<table id=t><tr><td>a</td></tr><tr><td style=\"border-color:red;border-style:solid\">b"
         "</td></tr></table>",
         " CellBorderColor='red' CellBorderStyle='solid'", 1},
        {"no cell content searched",
         "<table id=t><tr><td><table><tr><td style=\"border-color:red;border-style:solid\">a</td></tr></table>"
         "</td></tr></table>",
         "", 0},
        {"nothing", "<table id=t><tr><td>a</td></tr></table>", "", 0},
    };
    for (const CellCase& c : cases) {
        Parse(c.html);
        const std::pair<std::string, int> got = Cells("t");
        EXPECT_EQ(got.first, c.text) << c.name;
        EXPECT_EQ(got.second, c.result) << c.name;
    }
    // Keys already in the buffer are kept; the other is added.
    Parse("<table id=t><tr><td style=\"border-color:red;border-style:solid\">a</td></tr></table>");
    // The buffer already names blue, so the cell's red is not taken and only the style is added.
    // The result is still 1, because both keys are now present.
    EXPECT_EQ(Cells("t", " CellBorderColor='blue'"),
              std::make_pair(std::string(" CellBorderColor='blue' CellBorderStyle='solid'"), 1));
}

// A style alone gives no colour and a colour alone no style: the style is
// then decided by a later cell, and a style without a width is solid.
TEST_F(BorderSettingsTest, LoneStyleOrColourAnswersOnlyItself) {
    // In the second case the first cell gives the colour and no style, the next cell's groove
    // gives emboss, and the third cell's red and solid change nothing, as both keys are settled by
    // then. In the last case the word solid behind the colour token does not count as a style, so
    // the result is 0.
    const CellCase cases[] = {
        {"double without width", "<table id=t><tr><td style=\"border-style:double\">a</td></tr></table>",
         " CellBorderStyle='solid'", 0},
        {"colour and style from two cells",
         "<table id=t><tr><td style=\"border-color:#00ff00\">a</td><td style=\"border-style:groove\">b</td>"
         "<td style=\"border-color:red;border-style:solid\">c</td></tr></table>",
         " CellBorderColor='#00ff00' CellBorderStyle='emboss'", 1},
        {"colour token alone", "<table id=t><tr><td style=\"border-color: #ff0000 solid\">a</td></tr></table>",
         " CellBorderColor='#ff0000'", 0},
    };
    for (const CellCase& c : cases) {
        Parse(c.html);
        const std::pair<std::string, int> got = Cells("t");
        EXPECT_EQ(got.first, c.text) << c.name;
        EXPECT_EQ(got.second, c.result) << c.name;
    }
    // A style without thicknesses or colour is written alone. The image has thicknesses and a
    // colour but no style, so SOLID is filled in.
    Parse("<div id=x style=\"border-style:groove\">a</div><img id=i src=\"cid:a\" border=2 style=\"border-color:red\">");
    EXPECT_EQ(Frame("x", 1), " BorderStyle='groove'");
    EXPECT_EQ(Frame("i", 1),
              " BorderThicknessBottom='2' BorderThicknessTop='2' BorderThicknessLeft='2' BorderThicknessRight='2'"
              " BorderColor='red' BorderStyle='SOLID'");
}

// The frame texts as the border record's applier reads them, on a
// BORDERINFO record (0xFFFC, 60 bytes) written byte by byte.
TEST_F(BorderSettingsTest, FrameTextsApplyToABorderRecord) {
    Parse("<div style=\"padding-left:15px\"><img id=x src=\"cid:a\" hspace=\"10\" vspace=\"3\" border=\"2\" "
          "style=\"border-color:#ff0000;border-style:ridge\"></div>");
    // Record words are little-endian: the low byte is at the given offset, the high byte after it.
    auto word = [](const std::vector<uint8_t>& r, size_t at) { return r[at] | r[at + 1] << 8; };
    // Each call starts from a zeroed record with only its signature and length set, so every other
    // nonzero byte checked below was put there by the text.
    auto apply = [this](const std::string& text) {
        std::vector<uint8_t> record(60, 0);
        record[0] = 0xFC, record[1] = 0xFF, record[2] = 60;
        EXPECT_EQ(ApplyPropertiesToBorderRecord(&session_, 0xFFFC, record.data(), 60, 60, text.c_str(), TRUE), 0);
        return record;
    };
    const std::string image = Frame("x", 1);
    EXPECT_EQ(image,
              " OuterLeft='10' OuterRight='10' OuterTop='3' OuterBottom='3' BorderThicknessBottom='2'"
              " BorderThicknessTop='2' BorderThicknessLeft='2' BorderThicknessRight='2' BorderColor='#ff0000'"
              " BorderStyle='ridge' PaddingLeft='15'");
    const std::vector<uint8_t> r = apply(image);
    // The padding was declared on the div, not on the image, so this follows the value from the
    // enclosing block through the text into the record.
    EXPECT_EQ(word(r, 30), 15);
    EXPECT_EQ(word(r, 8), 5);  // RIDGE
    // The four thicknesses; the two pairs after them are the outer margins, where hspace 10 and
    // vspace 3 differ so that a mix-up of the pairs would show.
    for (size_t at : {10, 12, 14, 16}) EXPECT_EQ(word(r, at), 2) << at;
    for (size_t at : {38, 42}) EXPECT_EQ(word(r, at), 10) << at;
    for (size_t at : {36, 40}) EXPECT_EQ(word(r, at), 3) << at;
    EXPECT_EQ(word(r, 44) & 1, 1);  // colour as RGB
    // The colour #ff0000 is stored as red, green and blue, one byte each.
    EXPECT_EQ(r[46], 0xFF);
    EXPECT_EQ(r[47], 0);
    EXPECT_EQ(r[48], 0);

    // The padding of the enclosing block on a framed block.
    Parse("<div style=\"padding-left:15px\"><p id=x style=\"border-color:red;border-style:solid\">a</p></div>");
    EXPECT_EQ(word(apply(Frame("x", 1)), 30), 15);

    Parse("<div id=x style=\"border-bottom-width:12px; border-right-width:12px\">a</div>");
    const std::vector<uint8_t> shadow = apply(Frame("x", 1));
    // The bit can only come from BorderEffects, as the record began zeroed.
    EXPECT_EQ(word(shadow, 24) & 1, 1);  // drop shadow
    EXPECT_EQ(word(shadow, 8), 0);       // none
}

// Values of 10,000 characters: the text stays within the buffer, whose next
// byte cannot be written, and every quote is closed.
TEST_F(BorderSettingsTest, LongValuesStayWithinTheBuffer) {
    // Each value is far longer than the largest buffer, so it has to be cut at every capacity
    // tried.
    const std::string colour = "#" + std::string(10000, 'a');
    Parse("<div id=x style=\"border-color:" + colour + "\">a</div>"
          "<table id=t><tr><td style=\"border-color:" + colour + ";border-style:solid\">b</td></tr></table>"
          "<table id=w border=\"1\"><tr><td style=\"border-width:" + std::string(10000, '7') +
          "px;border-style:solid;border-color:red\">b</td></tr></table>");
    // The full size, one that holds a short setting, one too small for even " BorderColor='", and
    // one with room for the terminator alone, where the text must be empty.
    for (const size_t capacity : {kBuffer, size_t(40), size_t(12), size_t(1)}) {
        GuardedBytes guarded(std::vector<uint8_t>(capacity, 'x'));
        ASSERT_NE(guarded.data(), nullptr);
        char* buffer = reinterpret_cast<char*>(guarded.data());

        CalculateBorderSettingFromHTML(context_.get(), ById("x"), buffer, capacity, 1);
        std::string text(buffer);
        EXPECT_LT(text.size(), capacity);
        // An odd count would mean a value was cut without its closing quote, and a reader of the
        // text would then run on into the next setting.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\'') % 2, 0) << text;
        if (capacity == kBuffer) {
            // The name with its opening quote takes 14 characters and the closing quote one, so of
            // the 4,095 usable characters 4,080 are left for the colour.
            EXPECT_EQ(text.compare(0, 14, " BorderColor='"), 0);
            EXPECT_EQ(text.back(), '\'');
            EXPECT_EQ(text.size(), kBuffer - 1);
        }

        // The cell function keeps what the buffer holds, so the frame text has to go first;
        // otherwise it would add to a buffer that is already full.
        buffer[0] = '\0';
        CalculateCellBorderSettingFromHTML(context_.get(), ById("t"), buffer, capacity);
        text = buffer;
        EXPECT_LT(text.size(), capacity);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\'') % 2, 0) << text;

        // No reset is needed here, since the frame function begins its own text.
        CalculateBorderSettingFromHTML(context_.get(), ById("w"), buffer, capacity, 0);
        text = buffer;
        EXPECT_LT(text.size(), capacity);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\'') % 2, 0) << text;
    }
    // A buffer without room for a setting's fixed text gets none of it.
    char small[12];
    // The fixed part of BorderColor alone is longer than the 11 characters that fit, so the result
    // is an empty, terminated string. The array is not initialised, so the terminator must come
    // from the call.
    CalculateBorderSettingFromHTML(context_.get(), ById("x"), small, sizeof small, 1);
    EXPECT_STREQ(small, "");
}

}  // namespace
