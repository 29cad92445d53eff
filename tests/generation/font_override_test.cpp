// Font overrides applied to fonts and their colour values, and fonts tested
// against a filter.
#include "generation/font_override.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "generation/colour_values.h"
#include "generation/font_strings.h"
#include "tests/support/colour_bytes.h"

namespace {

using colourbytes::Bytes;
using colourbytes::ColorValue;

// The change override of a font text, without faces.
struct Parsed {
    // Holds whichever override was asked for: ParseFilter stores the filter here too.
    font_override change;
    // One word of flags for each font part, parallel to the override, and needed with it in each
    // call below.
    DWORD flags[FONT_PART_COUNT];
};

Parsed Parse(const char* text) {
    // ParseFontString fills two overrides at once: index 0 for the change text and index 1 for the
    // filter text.
    font_override overrides[2];
    DWORD flags[2][FONT_PART_COUNT];
    EXPECT_EQ(0, ParseFontString(text, nullptr, nullptr, overrides, flags));
    Parsed parsed;
    parsed.change = overrides[0];
    // Arrays can't be assigned, so the row is copied as bytes.
    std::memcpy(parsed.flags, flags[0], sizeof parsed.flags);
    return parsed;
}

// The filter override of a font text.
Parsed ParseFilter(const char* text) {
    // Here the change text is empty and the filter text is the second argument, so the result is
    // taken from index 1.
    font_override overrides[2];
    DWORD flags[2][FONT_PART_COUNT];
    EXPECT_EQ(0, ParseFontString("", text, nullptr, overrides, flags));
    Parsed parsed;
    parsed.change = overrides[1];
    std::memcpy(parsed.flags, flags[1], sizeof parsed.flags);
    return parsed;
}

TEST(ApplyFontOverride, SetsTheGivenParts) {
    // MakeFontID takes face, attributes, colour index and size. "+Bold" adds to the attributes
    // (0x02 becomes 0x03), "-Italic" takes away (0x03 becomes 0x01), and a plain "Italic" replaces
    // them all (0x05 becomes 0x02). A part that the text doesn't name keeps its value.
    const struct {
        const char* text;
        FONTID before;
        FONTID after;
        // Red is the lowest byte: RGB(1,2,3) is 0x030201 and Red is 0x0000FF. An RGB colour also
        // sets the font's colour index to 0.
        DWORD rgb;  // 0xFFFFFFFF: left as it was
        WORD highlight;
    } cases[] = {
        {"sans-serif 12pt Red +Bold", MakeFontID(0, 0x02, 0, 10), MakeFontID(1, 0x03, 2, 12), 0x0000FF, 0xFFFF},
        {"-Italic 14pt", MakeFontID(4, 0x03, 7, 10), MakeFontID(4, 0x01, 7, 14), 0xFFFFFFFF, 0xFFFF},
        {"Italic 14pt", MakeFontID(4, 0x05, 7, 10), MakeFontID(4, 0x02, 7, 14), 0xFFFFFFFF, 0xFFFF},
        {"RGB(1,2,3) 9pt", MakeFontID(4, 0x05, 7, 10), MakeFontID(4, 0x05, 0, 9), 0x030201, 0xFFFF},
        {"HighlightYellow 9pt", MakeFontID(4, 0, 7, 10), MakeFontID(4, 0, 7, 9), 0xFFFFFFFF, 0x8000},
        {"-Shadow 9pt", MakeFontID(4, 0x90, 7, 10), MakeFontID(4, 0x10, 7, 9), 0xFFFFFFFF, 0xFFFF},  // bit by bit
        {"+Superscript 9pt", MakeFontID(4, 0x80, 7, 10), MakeFontID(4, 0x10, 7, 9), 0xFFFFFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed = Parse(c.text);
        FONTID font = c.before;
        // Start values that no row's text produces, so an output that was left alone can be told
        // from one that was written.
        DWORD rgb = 0xFFFFFFFF;
        WORD highlight = 0xFFFF;
        EXPECT_EQ(0, ApplyFontOverride(&font, &rgb, &highlight, &parsed.change, parsed.flags));
        EXPECT_EQ(c.after, font) << std::hex << font;
        EXPECT_EQ(c.rgb, rgb);
        EXPECT_EQ(c.highlight, highlight);
    }
    FONTID font = 0;
    Parsed parsed = Parse("Bold");
    // The font and the override are required and give 1028 when null. The two colour outputs are
    // optional, as the third call shows.
    EXPECT_EQ(1028, ApplyFontOverride(nullptr, nullptr, nullptr, &parsed.change, parsed.flags));
    EXPECT_EQ(1028, ApplyFontOverride(&font, nullptr, nullptr, nullptr, parsed.flags));
    EXPECT_EQ(0, ApplyFontOverride(&font, nullptr, nullptr, &parsed.change, parsed.flags));
    EXPECT_EQ(MakeFontID(0, 0x01, 0, 0), font);
}

// Effects and scripts are values: removing one leaves a font that has
// another.
TEST(ApplyFontOverrideExt, EffectsAreRemovedAsValues) {
    // The high four bits hold one value: superscript 0x10, subscript 0x20, shadow 0x80, emboss
    // 0x90, extrude 0xA0. "-Shadow" alone therefore leaves 0x90 as it is, since that is an emboss
    // and not a shadow plus a superscript. ApplyFontOverride, working bit by bit, would make 0x10
    // of it.
    const struct {
        const char* text;
        BYTE before;
        BYTE after;
        // 1 where the resulting attributes still have the 0x80 bit, as shadow, emboss and extrude
        // do. Superscript and subscript alone give 0.
        DWORD effect_left;
    } cases[] = {
        {"-Shadow", 0x90, 0x90, 1},
        {"-Shadow", 0x81, 0x01, 0},
        {"-Emboss", 0x80, 0x80, 1},
        {"-Emboss", 0x93, 0x03, 0},
        {"-Superscript", 0x90, 0x90, 1},
        {"-Superscript", 0x11, 0x01, 0},
        {"-Extrude", 0xA0, 0x00, 0},
        {"-Superscript -Subscript", 0x20, 0x00, 0},
        {"-Emboss -Extrude", 0x80, 0x00, 0},
        {"-Bold -Emboss", 0x81, 0x80, 1},
        {"+Bold", 0x80, 0x81, 1},
        // The shadow goes before the script comes: no emboss made of the two.
        {"+Superscript", 0x80, 0x10, 0},
        {"+Subscript", 0x80, 0x20, 0},
        {"+Superscript", 0x90, 0x90, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + std::string(" on ") + std::to_string(c.before));
        Parsed parsed = Parse(c.text);
        FONTID font = MakeFontID(1, c.before, 0, 10);
        // 9 is neither of the two possible answers, so a matching result must have been written by
        // the call.
        DWORD needed = 9, effectLeft = 9;
        EXPECT_EQ(0, ApplyFontOverrideExt(&font, nullptr, &needed, &effectLeft, &parsed.change, parsed.flags));
        EXPECT_EQ(c.after, FontAttributes(font));
        EXPECT_EQ(c.effect_left, effectLeft);
    }
}

TEST(ApplyFontOverrideExt, ColourValues) {
    // In the flags word 0x8000, 0x4000 and 0x2000 are the yellow, pink and blue highlights, 0x0001
    // marks an RGB colour and 0x0008 a system colour. "+HighlightBlue" joins a pink highlight, so
    // 0x4001 becomes 0x6001. "SystemColor" sets both low flags, giving 0x0009, and removing it
    // leaves 0x0001.
    const struct {
        const char* text;
        Bytes before;
        // The font starts with index 7. A colour sets its own index, and a highlight or "Plain"
        // standing alone resets it to 0, while the highlight and system colour texts with Bold
        // keep the 7.
        BYTE color;  // the FONTID's colour after
        Bytes after;
        // 1 where the flags are not zero after the change, so that the colour value still has
        // something to say.
        DWORD needed;
    } cases[] = {
        {"HighlightYellow", ColorValue(0, 0, 0, 0), 0, ColorValue(0x8000, 0, 0, 0), 1},
        {"+HighlightBlue Bold", ColorValue(0x4001, 1, 2, 3), 7, ColorValue(0x6001, 1, 2, 3), 1},
        {"-HighlightYellow Bold", ColorValue(0x8001, 1, 2, 3), 7, ColorValue(0x0001, 1, 2, 3), 1},
        {"Plain", ColorValue(0xE000, 0, 0, 0), 0, ColorValue(0x0000, 0, 0, 0), 0},
        {"SystemColor Bold", ColorValue(0, 0, 0, 0), 7, ColorValue(0x0009, 0, 0, 0), 1},
        {"-SystemColor Bold", ColorValue(0x0009, 0, 0, 0), 7, ColorValue(0x0001, 0, 0, 0), 1},
        // An RGB colour is set in the value.
        {"RGB(1,2,3)", ColorValue(0x0004, 9, 9, 9), 0, ColorValue(0x0001, 1, 2, 3), 1},
        {"Red", ColorValue(0x0008, 9, 9, 9), 2, ColorValue(0x0001, 255, 0, 0), 1},
        // Black takes the RGB flag away; a system colour keeps it.
        {"Black", ColorValue(0x0001, 1, 2, 3), 0, ColorValue(0x0000, 1, 2, 3), 0},
        {"Black", ColorValue(0x0009, 1, 2, 3), 0, ColorValue(0x0009, 1, 2, 3), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed = Parse(c.text);
        FONTID font = MakeFontID(1, 0, 7, 10);
        // The call edits the value in place, so it works on a copy and the row stays intact.
        Bytes value = c.before;
        DWORD needed = 9, effectLeft = 9;
        EXPECT_EQ(0, ApplyFontOverrideExt(&font, value.data(), &needed, &effectLeft, &parsed.change, parsed.flags));
        EXPECT_EQ(c.color, FontColor(font));
        EXPECT_EQ(c.after, value);
        EXPECT_EQ(c.needed, needed);
        // The font begins without attributes and no text here adds an effect.
        EXPECT_EQ(0u, effectLeft);
    }
}

TEST(ApplyFontOverrideExt, WithoutAColourValue) {
    // Kept in a variable because the call changes the override itself, which is examined below.
    Parsed rgb = Parse("RGB(1,2,3)");
    FONTID font = MakeFontID(1, 0, 7, 10);
    DWORD needed = 0;
    ASSERT_EQ(0, ApplyFontOverrideExt(&font, nullptr, &needed, nullptr, &rgb.change, rgb.flags));
    EXPECT_EQ(1u, needed);
    // The override now holds the colour value to write.
    EXPECT_EQ(COLOR_FLAG_RGB, rgb.change.color_flags);
    EXPECT_EQ(0, std::memcmp(rgb.change.color_components, "\x01\x02\x03\x00", 4));

    // With no value to edit, the answer tells whether one has to be created. Taking a highlight
    // away needs none, setting one does, and "Red" does because a named colour also carries RGB
    // components.
    const struct {
        const char* text;
        DWORD needed;
    } cases[] = {
        {"Bold", 0}, {"HighlightPink", 1}, {"+HighlightPink", 1}, {"-HighlightPink", 0}, {"Plain", 0}, {"Red", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed = Parse(c.text);
        // Only this is reset for each row. The font carries its changes over, which doesn't affect
        // the answers expected here.
        needed = 9;
        ASSERT_EQ(0, ApplyFontOverrideExt(&font, nullptr, &needed, nullptr, &parsed.change, parsed.flags));
        EXPECT_EQ(c.needed, needed);
    }
}

TEST(FontNotFiltered, EachGivenPartMustHold) {
    const struct {
        const char* filter;
        FONTID font;
        // The result is 1 when the font satisfies the filter and 0 when it doesn't, contrary to
        // what the function's name suggests.
        int passes;
        // Differs from the column before only for "Red +Bold" on colour 2: the index matches, but
        // there are no RGB components to compare.
        int passes_ext;  // without a colour value
    } cases[] = {
        {"", MakeFontID(1, 0x07, 2, 10), 1, 1},
        {"Bold 10pt", MakeFontID(1, 0x01, 2, 10), 1, 1},
        {"Bold 10pt", MakeFontID(1, 0x03, 2, 10), 0, 0},  // exact attributes
        {"Bold 10pt", MakeFontID(1, 0x01, 2, 11), 0, 0},
        {"+Bold 10pt", MakeFontID(1, 0x03, 2, 10), 1, 1},
        {"+Bold 10pt", MakeFontID(1, 0x02, 2, 10), 0, 0},
        {"-Italic 10pt", MakeFontID(1, 0x01, 2, 10), 1, 1},
        {"-Italic 10pt", MakeFontID(1, 0x02, 2, 10), 0, 0},
        {"monospace 10pt", MakeFontID(4, 0, 2, 10), 1, 1},
        {"monospace 10pt", MakeFontID(1, 0, 2, 10), 0, 0},
        {"Black +Bold", MakeFontID(1, 0x01, 0, 10), 1, 1},
        // A named colour carries its RGB value, which a text without a
        // colour value does not have.
        {"Red +Bold", MakeFontID(1, 0x01, 2, 10), 1, 0},
        {"Red +Bold", MakeFontID(1, 0x01, 3, 10), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        Parsed filter = ParseFilter(c.filter);
        EXPECT_EQ(c.passes, FontNotFiltered(&c.font, &filter.change, filter.flags));
        EXPECT_EQ(c.passes_ext, FontNotFilteredExt(&c.font, nullptr, &filter.change, filter.flags));
    }
    Parsed filter = ParseFilter("Bold");
    // A null font doesn't pass, even though the filter itself is valid.
    EXPECT_EQ(0, FontNotFiltered(nullptr, &filter.change, filter.flags));
    EXPECT_EQ(0, FontNotFilteredExt(nullptr, nullptr, &filter.change, filter.flags));
}

TEST(FontNotFilteredExt, ColourValuesAndHighlights) {
    const Bytes rgb123 = ColorValue(1, 1, 2, 3);
    const Bytes rgb124 = ColorValue(1, 1, 2, 4);
    const Bytes red = ColorValue(1, 255, 0, 0);
    const Bytes blue = ColorValue(1, 0, 0, 255);
    const Bytes yellowRgb = ColorValue(0x8001, 0, 0, 0);
    const Bytes pinkRgb = ColorValue(0x4001, 0, 0, 0);
    const Bytes yellow = ColorValue(0x8000, 0, 0, 0);
    const Bytes pink = ColorValue(0x4000, 0, 0, 0);
    // A colour must match twice: RGB(1,2,3) wants index 0 and the same components, so index 1
    // fails with the right value and Red fails with blue components. Highlight filters read the
    // flags of the value. With no value at all, both "+HighlightYellow" and "-HighlightPink" fail,
    // the second even though nothing is highlighted.
    const struct {
        const char* filter;
        BYTE color;
        const Bytes* value;  // null: none
        int passes;
    } cases[] = {
        {"RGB(1,2,3) Bold", 0, nullptr, 0},  // an RGB filter needs a colour value
        {"Black Bold", 0, nullptr, 1},
        {"RGB(1,2,3) Bold", 0, &rgb123, 1},
        {"RGB(1,2,3) Bold", 0, &rgb124, 0},
        {"RGB(1,2,3) Bold", 1, &rgb123, 0},  // the index first
        {"Red Bold", 2, &red, 1},
        {"Red Bold", 2, &blue, 0},
        {"+HighlightYellow Bold", 7, &yellowRgb, 1},
        {"+HighlightYellow Bold", 7, &pinkRgb, 0},
        {"+HighlightYellow Bold", 7, nullptr, 0},
        {"-HighlightPink Bold", 7, &yellow, 1},
        {"-HighlightPink Bold", 7, &pink, 0},
        {"-HighlightPink Bold", 7, nullptr, 0},
        {"HighlightPink Bold", 7, &pink, 0},  // an exact highlight passes no highlighted text
        {"HighlightPink Bold", 7, &rgb123, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        Parsed filter = ParseFilter(c.filter);
        // Attribute 0x01 satisfies the "Bold" in each filter, so the outcome of a row depends on
        // its colour and highlight alone.
        const FONTID font = MakeFontID(1, 0x01, c.color, 10);
        EXPECT_EQ(c.passes, FontNotFilteredExt(&font, c.value ? c.value->data() : nullptr, &filter.change,
                                               filter.flags));
    }
}

}  // namespace
