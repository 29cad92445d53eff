// HTML font sizes into points, lengths into inches (alone and summed over
// ancestors), and the font element's stack of fonts with its face cache,
// on pages parsed by the memory-text set-up and an item of a real note.
#include "htmlimport/font_lengths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "generation/font_override.h"
#include "htmlimport/import_context.h"
#include "platform/database.h"
#include "tests/support/html_item_fixture.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

class FontLengthsTest : public HtmlPageFixture {};

struct SizeCase {
    WORD size;
    char sign;
    BYTE current;
    BYTE points;
};

TEST_F(FontLengthsTest, HtmlSizesIntoPoints) {
    const SizeCase cases[] = {
        {1, '+', 12, 14},  // 12 points is size 3
        {5, '-', 12, 8},   // below size 1: size 1
        {9, '9', 12, 10},  // no such size: the fallback
        {0, '0', 12, 10},  {8, '8', 12, 10}, {1, '1', 40, 8},   {3, '3', 8, 12},
        {7, '7', 8, 32},   {6, '+', 12, 32}, // held at size 7
        {2, '-', 8, 8},    // size 1 less 2: size 1
        {1, '+', 6, 10},   // below size 1's points: size 1, then 2
        {1, '-', 32, 24},  {0, '+', 13, 12}, // 13 points is still size 3
        {1, '+', 255, 32}, {65535, '+', 10, 32}, {65535, '-', 32, 8}, {65535, 'x', 10, 10},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(PointSizeFromHTMLSize(context_.get(), c.size, c.sign, c.current), c.points)
            << c.size << " " << c.sign << " at " << int(c.current);
    // Size3=16.
    context_->html_font_sizes[3] = 16;
    EXPECT_EQ(PointSizeFromHTMLSize(context_.get(), 3, '3', 10), 16);
    EXPECT_EQ(PointSizeFromHTMLSize(context_.get(), 1, '+', 16), 18);
}

struct LengthCase {
    const char* text;
    float fallback;
    DWORD allow_zero_size;
    float inches;
};

TEST_F(FontLengthsTest, LengthsIntoInches) {
    const LengthCase cases[] = {
        {"0.5in", 9, 0, 0.5f},
        {"2.54cm", 9, 0, 1.0f},
        {"25.4mm", 9, 0, 1.0f},
        {"72pt", 9, 0, 1.0f},
        {"96px", 9, 0, 1.0f},
        {"2em", 9, 0, 0.3f},
        {"2ex", 9, 0, 0.15f},
        {" 1in", 9, 0, 1.0f},          // leading blanks skipped
        {"inherit", 9, 0, 0.0f},       // "in" inside the first word
        {"10", 9, 0, 0.1041667f},      // pixels
        {"0", 9, 0, 9.0f},             // zero size refused
        {"0", 9, 1, 0.0f},             // AllowZeroSize=Yes
        {"00", 9, 1, 0.0f},
        {"10 px", 9, 0, 9.0f},         // unit after the first word, not ending in a digit
        {"1 in", 9, 0, 9.0f},
        {"10 20", 9, 0, 0.1041667f},   // digits at both ends: the first number
        {"auto", 9, 0, 9.0f},
        {"", 9, 0, 9.0f},
        {nullptr, 9, 0, 9.0f},
        {"12PX", 9, 0, 9.0f},          // units are case-sensitive
        {"1.5in2", 9, 0, 1.5f},
        {"-1in", 9, 0, -1.0f},
        {"3pxin", 9, 0, 3.0f},         // "in" is tried before "px"
    };
    for (const LengthCase& c : cases) {
        context_->allow_zero_size = c.allow_zero_size;
        EXPECT_NEAR(CalculatedMarginFloat(context_.get(), c.text, c.fallback), c.inches, 1e-6)
            << (c.text ? c.text : "(null)") << " zero size " << c.allow_zero_size;
    }
    // Long digit runs are held, not overflowed.
    const std::string digits(400, '9');
    for (const char* unit : {"in", "cm", "px", "em", ""}) {
        const float inches = CalculatedMarginFloat(context_.get(), (digits + unit).c_str(), 9);
        EXPECT_FALSE(std::isnan(inches)) << unit;
        EXPECT_GT(inches, 1000.0f) << unit;
        EXPECT_GT(PixelsFromInches(context_.get(), inches), 0) << unit;
    }
    EXPECT_EQ(PixelsFromInches(context_.get(), 1.0f), 96);
    EXPECT_EQ(PixelsFromInches(context_.get(), -1e30f), INT_MIN);
    EXPECT_EQ(PixelsFromInches(context_.get(), 1e30f), INT_MAX);
}

struct CumulativeCase {
    const char* id;
    const char* property;
    WORD count;
    int stop;
    float inches;
};

TEST_F(FontLengthsTest, LengthsOverAncestors) {
    Parse("<div style=\"margin-left:1in\"><div style=\"margin-left:10%\">"
          "<table><tr><td style=\"margin-left:0.5in\"><div id=\"inner\" style=\"margin-left:0.25in\">"
          "<p id=\"p\">x</p><p id=\"own\" style=\"margin-left:2in\">y</p></div></td>"
          "<td id=\"bare\"><p id=\"cellp\">z</p></td></tr></table></div></div>");
    const CumulativeCase cases[] = {
        // nearest: the closest value, not past a cell
        {"p", "margin-left", 0, 1, 0.25f},
        {"own", "margin-left", 0, 1, 2.0f},
        {"cellp", "margin-left", 0, 1, 0.0f},  // its cell has none: stop
        {"cellp", "margin-left", 0, 0, 0.0f},  // count 0 stops at a cell either way
        // summed: everything up to the root, through cells
        {"p", "margin-left", 2, 0, 0.25f + 0.5f + 0.75f + 1.0f},
        {"own", "margin-left", 2, 0, 2.0f + 0.25f + 0.5f + 0.75f + 1.0f},
        {"cellp", "margin-left", 2, 0, 0.75f + 1.0f},
        {"cellp", "margin-left", 2, 1, 0.0f},  // stopped at the bare cell
        // count 1: the ancestors' sum without the node's own value
        {"own", "margin-left", 1, 0, 0.25f + 0.5f + 0.75f + 1.0f},
        {"inner", "margin-left", 1, 0, 0.5f + 0.75f + 1.0f},
        {"p", "padding-left", 2, 0, 0.0f},
    };
    for (const CumulativeCase& c : cases) {
        html_node* node = ById(c.id);
        ASSERT_NE(node, nullptr) << c.id;
        EXPECT_NEAR(CumulativeMarginFloat(context_.get(), node, c.property, c.count, c.stop), c.inches, 1e-5)
            << c.id << " " << c.property << " count " << c.count << " stop " << c.stop;
    }
    EXPECT_EQ(CumulativeMarginFloat(context_.get(), nullptr, "margin-left", 2, 0), 0.0f);
}

// The font element over an item connected to a note of a real database.
class FontElementTest : public HtmlItemFixture {
protected:
    void SetUp() override {
        HtmlItemFixture::SetUp();
        if (HasFatalFailure()) return;
        context_->default_font = MakeFontID(1, 0, 0, 10);
        context_->font_stack[0] = context_->default_font;
        item_->internal->cdtext_template.FontID = context_->default_font;
    }
    FONTID Current() const { return item_->internal->cdtext_template.FontID; }
    std::vector<StoredValue> Fonts() const { return ItemValues(note_, "$Fonts"); }
    std::string Colour() const { return context_->font_colour_name; }

    // Pre-processing of each font in document order, then post-processing
    // in the reverse order: what nesting does.
    void Enter(const std::vector<html_node*>& fonts) {
        for (html_node* font : fonts) PreProcessFontElement(context_.get(), item_, font);
    }
};

TEST_F(FontElementTest, BuiltInFaceNamesNeedNoFontTable) {
    struct {
        const char* face;
        BYTE id;
    } cases[] = {{"sans-serif", 1},       {"Default Sans Serif", 1},  {"SWISS", 1},
                 {"serif", 0},            {"default serif", 0},       {"Roman", 0},
                 {"Default MultiLingual", 2}, {"courier", 4},         {"Default Monospace", 4},
                 {"Default User Interface", 3}, {"Courier , Arial", 4}, {"Roman   ", 0}};
    for (const auto& c : cases) {
        Parse(std::string("<font face=\"") + c.face + "\">x</font>");
        const std::vector<html_node*> fonts = Elements("font");
        ASSERT_EQ(fonts.size(), 1u);
        PreProcessFontElement(context_.get(), item_, fonts[0]);
        EXPECT_EQ(FontFace(Current()), c.id) << c.face;
        EXPECT_EQ(FontPointSize(Current()), 10) << c.face;
        PostProcessFontElement(context_.get(), item_, fonts[0]);
        EXPECT_EQ(Current(), context_->default_font) << c.face;
        EXPECT_EQ(context_->font_depth, 0) << c.face;
    }
    EXPECT_EQ(context_->face_cache_count, 0);
    EXPECT_TRUE(Fonts().empty());
}

TEST_F(FontElementTest, FaceDefinedOnceThenTakenFromTheCache) {
    Parse("<font face=\"Arial, Helvetica\" size=\"+1\" color=\"red\">a</font>"
          "<p><font face=\"arial\">b</font></p>");
    const std::vector<html_node*> fonts = Elements("font");
    ASSERT_EQ(fonts.size(), 2u);
    PreProcessFontElement(context_.get(), item_, fonts[0]);
    EXPECT_EQ(Current(), MakeFontID(5, 0, 0, 12));  // 10 points is size 2
    EXPECT_EQ(Colour(), "red");
    EXPECT_EQ(Fonts(), std::vector<StoredValue>({StoredValue{TYPE_COMPOSITE, FontTableRecord({{5, 0, "Arial"}})}}));
    ASSERT_EQ(context_->face_cache_count, 1);
    EXPECT_STREQ(context_->face_cache[0].face_name, "Arial");
    EXPECT_EQ(context_->face_cache[0].face_id, 5);
    PostProcessFontElement(context_.get(), item_, fonts[0]);
    EXPECT_EQ(Current(), context_->default_font);
    EXPECT_EQ(Colour(), "");

    // The second font's face comes from the cache, not from the item's
    // table: a changed cache entry shows through.
    context_->face_cache[0].face_id = 42;
    PreProcessFontElement(context_.get(), item_, fonts[1]);
    EXPECT_EQ(FontFace(Current()), 42);
    EXPECT_EQ(context_->face_cache_count, 1);
    EXPECT_EQ(Fonts(), std::vector<StoredValue>({StoredValue{TYPE_COMPOSITE, FontTableRecord({{5, 0, "Arial"}})}}));
}

TEST_F(FontElementTest, EleventhFaceIsDefinedButNotCached) {
    std::string page;
    for (int i = 0; i <= 10; ++i) page += "<font face=\"Face" + std::to_string(i) + "\">t</font>";
    Parse(page);
    const std::vector<html_node*> fonts = Elements("font");
    ASSERT_EQ(fonts.size(), 11u);
    std::vector<FaceSpec> table;
    for (int i = 0; i <= 10; ++i) {
        PreProcessFontElement(context_.get(), item_, fonts[i]);
        EXPECT_EQ(FontFace(Current()), 5 + i) << i;
        PostProcessFontElement(context_.get(), item_, fonts[i]);
        table.push_back({static_cast<uint8_t>(5 + i), 0, "Face" + std::to_string(i)});
    }
    EXPECT_EQ(Fonts(), std::vector<StoredValue>({StoredValue{TYPE_COMPOSITE, FontTableRecord(table)}}));
    ASSERT_EQ(context_->face_cache_count, HTML_FACE_CACHE_SIZE);
    for (int i = 0; i < HTML_FACE_CACHE_SIZE; ++i) {
        EXPECT_EQ(context_->face_cache[i].face_name, "Face" + std::to_string(i));
        EXPECT_EQ(context_->face_cache[i].face_id, 5 + i);
    }
    // Asked again, the eleventh is found in the item's table, still uncached.
    PreProcessFontElement(context_.get(), item_, fonts[10]);
    EXPECT_EQ(FontFace(Current()), 15);
    EXPECT_EQ(context_->face_cache_count, HTML_FACE_CACHE_SIZE);
}

TEST_F(FontElementTest, NestingDeeperThanNineOverwritesTheTop) {
    // Twelve nested fonts: sizes 1 to 7, then faces.
    const char* opens[] = {"size=1", "size=2", "size=3", "size=4", "size=5", "size=6", "size=7",
                           "face=serif", "face=courier", "face=swiss", "face=roman", "size=-6"};
    std::string page;
    for (const char* open : opens) page += std::string("<font ") + open + " color=\"c" + open + "\">";
    page += "deep";
    for (size_t i = 0; i < sizeof opens / sizeof *opens; ++i) page += "</font>";
    Parse(page);
    const std::vector<html_node*> fonts = Elements("font");
    ASSERT_EQ(fonts.size(), 12u);
    for (size_t i = 0; i + 1 < fonts.size(); ++i) ASSERT_EQ(fonts[i + 1]->parent, fonts[i]);

    const BYTE sizes[] = {8, 10, 12, 14, 18, 24, 32};
    for (size_t i = 0; i < fonts.size(); ++i) {
        PreProcessFontElement(context_.get(), item_, fonts[i]);
        EXPECT_EQ(context_->font_depth, i < 9 ? i + 1 : 9) << i;
        EXPECT_EQ(context_->font_stack[context_->font_depth], Current()) << i;
        if (i < 7) {
            EXPECT_EQ(FontPointSize(Current()), sizes[i]) << i;
        }
    }
    EXPECT_EQ(Current(), MakeFontID(0, 0, 0, 8));  // roman, 32 points less six sizes
    // The stack below the top is untouched by the overflow.
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(context_->font_stack[i], MakeFontID(1, 0, 0, sizes[i - 1])) << i;
    EXPECT_EQ(context_->font_stack[8], MakeFontID(0, 0, 0, 32));
    EXPECT_EQ(context_->font_stack[9], MakeFontID(0, 0, 0, 8));
    EXPECT_EQ(Colour(), "csize=-6");

    // Leaving: each pop comes back one entry; the colour comes from the
    // parent font.
    for (size_t i = fonts.size(); i-- > 0;) {
        PostProcessFontElement(context_.get(), item_, fonts[i]);
        EXPECT_EQ(Current(), context_->font_stack[context_->font_depth]) << i;
        EXPECT_EQ(Colour(), i > 0 ? std::string("c") + opens[i - 1] : std::string()) << i;
    }
    EXPECT_EQ(context_->font_depth, 0);
    EXPECT_EQ(Current(), context_->default_font);
}

TEST_F(FontElementTest, ColourNamesAreCut) {
    const std::string longColour(70, 'r');
    Parse("<font color=\"blue\"><font size=\"4\">a<font color=\"" + longColour + "\">b</font></font></font>");
    const std::vector<html_node*> fonts = Elements("font");
    ASSERT_EQ(fonts.size(), 3u);
    Enter(fonts);
    EXPECT_EQ(Colour(), std::string(63, 'r'));
    PostProcessFontElement(context_.get(), item_, fonts[2]);
    EXPECT_EQ(Colour(), "blue");  // the size font has no colour: the next one up
    PreProcessFontElement(context_.get(), item_, fonts[1]);
    EXPECT_EQ(Colour(), "");  // a font without colour clears it
}

TEST_F(FontElementTest, WithoutAnItemOnlyTheStackChanges) {
    Parse("<font face=\"Verdana\" size=\"5\" color=\"teal\">a</font><font face=\"courier\">b</font>");
    const std::vector<html_node*> fonts = Elements("font");
    ASSERT_EQ(fonts.size(), 2u);
    PreProcessFontElement(context_.get(), nullptr, fonts[0]);
    EXPECT_EQ(context_->font_depth, 1);
    EXPECT_EQ(context_->font_stack[1], MakeFontID(1, 0, 0, 18));  // the face is kept
    EXPECT_EQ(Colour(), "teal");
    EXPECT_EQ(context_->face_cache_count, 0);
    PostProcessFontElement(context_.get(), nullptr, fonts[0]);
    PreProcessFontElement(context_.get(), nullptr, fonts[1]);
    EXPECT_EQ(context_->font_stack[1], MakeFontID(4, 0, 0, 10));
    EXPECT_EQ(Current(), context_->default_font);  // the item's font untouched
    EXPECT_TRUE(Fonts().empty());
}

}  // namespace
