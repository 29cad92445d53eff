// Font text read into a change and a filter override, and fonts written
// back as font text.
#include "generation/font_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/item.h"
#include "core/session.h"
#include "generation/colour_tables.h"
#include "generation/colour_values.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/colour_bytes.h"

namespace {

// Given flags as bits, for short tables.
enum : unsigned {
    kFace = 1u << FONT_PART_FACE,
    kSize = 1u << FONT_PART_SIZE,
    kColor = 1u << FONT_PART_COLOR,
    // kExact is given by attribute words without a sign ("Italic"), kAdd by words with a plus and
    // kRemove by words with a minus. One text can give all three: "-bold +italic underline" is
    // expected to.
    kExact = 1u << FONT_PART_ATTRIBUTES,
    kAdd = 1u << FONT_PART_ADD_ATTRIBUTES,
    kRemove = 1u << FONT_PART_REMOVE_ATTRIBUTES,
    kHighlight = 1u << FONT_PART_HIGHLIGHT,
    kAddHighlight = 1u << FONT_PART_ADD_HIGHLIGHT,
    kRemoveHighlight = 1u << FONT_PART_REMOVE_HIGHLIGHT,
};

// Folds the FONT_PART_COUNT separate flags into one mask, bit i standing for flags[i], so a test
// can compare all the given parts at once and an unexpected extra part fails as surely as a
// missing one.
unsigned GivenBits(const DWORD* flags) {
    unsigned bits = 0;
    for (int i = 0; i < FONT_PART_COUNT; ++i) {
        // A flag must be exactly 0 or 1. Where a test fills the array with 0xEE first, a flag the
        // parser never wrote holds 0xEEEEEEEE and fails here instead of passing as "given".
        EXPECT_LE(flags[i], 1u);
        if (flags[i]) bits |= 1u << i;
    }
    return bits;
}

// These numbers stay clear of 0, 1 and 4, which the tests expect for generic families such as
// serif, sans-serif and monospace, so a match on a named face can't be confused with one of those.
constexpr BYTE kArial = 5;
constexpr BYTE kTimes = 6;
constexpr BYTE kArialBlack = 7;

// Supplies an item whose face table holds three named faces. ParseFontString looks names up there,
// and CalculateFontStringInternal turns face numbers back into names from the same table.
class FontStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preference is a global shared by the whole test program, so its value is kept before
        // being overwritten and put back in TearDown. WrittenFontsReadBack changes it again and
        // relies on that.
        saved_preference_ = global_client_preference;
        global_client_preference = 1;
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        AddFace(kArial, "Arial");
        AddFace(kTimes, "Times New Roman");
        // "Arial Black" begins with "Arial" and is added after it. A parser that stopped at the
        // first matching name would answer kArial, so this order gives the "Arial Black 14pt" row
        // its meaning.
        AddFace(kArialBlack, "Arial Black");
    }
    void TearDown() override {
        // The item was built on the session, so it goes first, in the reverse of the order in
        // SetUp.
        delete item_;
        delete session_;
        global_client_preference = saved_preference_;
    }

    void AddFace(BYTE face, const char* name) {
        _internal_RTITEM* internal = item_->internal;
        CDFACE& entry = internal->faces[internal->face_count++];
        std::memset(&entry, 0, sizeof entry);
        entry.Face = face;
        // With the entry zeroed above, copying at most one byte less than the array leaves Name
        // ending in a NUL even for a name that is too long.
        std::strncpy(entry.Name, name, sizeof entry.Name - 1);
    }

    // Parses text as the change text; the filter half must stay zero.
    font_override Parse(const char* text, unsigned* given) {
        font_override overrides[2];
        DWORD flags[2][FONT_PART_COUNT];
        // The 0xEE fill makes a field the parser leaves untouched stand out. The zeros expected
        // throughout the tables therefore prove that the parser clears both overrides, not that
        // the memory happened to be zero.
        std::memset(overrides, 0xEE, sizeof overrides);
        std::memset(flags, 0xEE, sizeof flags);
        EXPECT_EQ(0, ParseFontString(text, nullptr, item_, overrides, flags));
        *given = GivenBits(flags[0]);
        const font_override zero = {};
        EXPECT_EQ(0, std::memcmp(&overrides[1], &zero, sizeof zero));
        EXPECT_EQ(0u, GivenBits(flags[1]));
        return overrides[0];
    }

    std::string FontString(FONTID font, const colourbytes::Bytes* record, short code) {
        char text[FONT_STRING_SIZE];
        // The text array is deliberately not initialised: the call must end the string itself,
        // even where it has nothing to write, or the cases that expect "" would read leftover
        // bytes. A null record means the font has no colour record.
        EXPECT_EQ(0, CalculateFontStringInternal(&font, record ? record->data() : nullptr, item_, text, code));
        return text;
    }

    WORD saved_preference_ = 0;
    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
};

struct ParseCase {
    const char* text;
    // Tells a part given as zero from a part not given. "serif"-like families and black both store
    // 0, and only the bit here shows that the text named them.
    unsigned given;
    BYTE face;
    BYTE attributes;
    // The palette number, kept beside rgb. "Red" gives 2 and "RGB(255,0,0)" gives 168, though both
    // have the same rgb value.
    BYTE color;
    // Holds the number as read even when it doesn't count as a size: "Times New Roman 200" stores
    // 200 without kSize. Sizes count from 1 to 100, so "0pt" gives no size either.
    BYTE size;
    BYTE add;
    // A plus word can also remove. "+Superscript" adds 0x10 and removes 0x80, because the two bits
    // together, 0x90, mean embossed, as the cases in WritesFontText show.
    BYTE remove;
    WORD add_highlight;
    WORD remove_highlight;
    // Highlight words are collected as bits. In the HighlightYellow row, the unsigned word and the
    // plus word together make 0x8009 both here and in add_highlight, while the minus word goes to
    // remove_highlight as 0x4000.
    WORD color_flags;
    // Red is in the lowest byte: "#1a2b3c" becomes 0x3C2B1A.
    DWORD rgb;
};

TEST_F(FontStringTest, ParsesFontText) {
    const ParseCase cases[] = {
        {"Arial 12pt Red +Bold", kFace | kSize | kColor | kAdd, kArial, 0, 2, 12, 0x01, 0, 0, 0, 0, 0x0000FF},
        {"Times New Roman 200", kFace, kTimes, 0, 0, 200, 0, 0, 0, 0, 0, 0},  // above 100: no size
        {"COLOR20 Italic", kColor | kExact, 0, 0x02, 20, 0, 0, 0, 0, 0, 0, 0xE0FFBF},
        {"+Superscript", kColor | kAdd | kRemove, 0, 0, 0, 0, 0x10, 0x80, 0, 0, 0, 0},
        {"Plain", kColor | kExact | kHighlight | kRemoveHighlight, 0, 0, 0, 0, 0, 0, 0, 0xE000, 0, 0},
        {"Bold", kColor | kExact, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},  // a lone word reads as black too
        {"BLUE +UNDERLINE", kColor | kAdd, 0, 0, 4, 0, 0x04, 0, 0, 0, 0, 0xFF0000},
        {"monospace", kFace | kColor, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"sans-serif 10pt", kFace | kSize, 1, 0, 0, 10, 0, 0, 0, 0, 0, 0},
        {"cursive 9", kFace | kSize, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0},
        {"Arial Black 14pt", kFace | kSize | kColor, kArialBlack, 0, 0, 14, 0, 0, 0, 0, 0, 0},  // longest face
        {"Shadowed -Emboss Strikethrough", kExact | kRemove, 0, 0x88, 0, 0, 0, 0x90, 0, 0, 0, 0},
        {"-bold +italic underline", kExact | kAdd | kRemove, 0, 0x04, 0, 0, 0x02, 0x01, 0, 0, 0, 0},
        {"HighlightYellow -HighlightPink +SystemColor", kHighlight | kAddHighlight | kRemoveHighlight, 0, 0, 0, 0, 0,
         0, 0x8009, 0x4000, 0x8009, 0},
        {"RGB(255,0,0) 12pt", kSize | kColor, 0, 0, 168, 12, 0, 0, 0, 0, 0, 0x0000FF},
        {"RGB(50,0,0)", kColor, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x000032},  // components are no size
        {"#1a2b3c Bold", kColor | kExact, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x3C2B1A},  // nor are hex digits
        {"Arial 0pt", kFace, kArial, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned given = 0;
        const font_override got = Parse(c.text, &given);
        EXPECT_EQ(c.given, given);
        EXPECT_EQ(c.face, got.face);
        EXPECT_EQ(c.attributes, got.attributes);
        EXPECT_EQ(c.color, got.color);
        EXPECT_EQ(c.size, got.point_size);
        EXPECT_EQ(c.add, got.add_attributes);
        EXPECT_EQ(c.remove, got.remove_attributes);
        EXPECT_EQ(c.add_highlight, got.add_highlight);
        EXPECT_EQ(c.remove_highlight, got.remove_highlight);
        EXPECT_EQ(c.color_flags, got.color_flags);
        EXPECT_EQ(c.rgb, got.rgb);
    }
}

// A palette number past the palette is no colour, and a long digit run is
// read without overflow.
TEST_F(FontStringTest, NumbersPastTheirRange) {
    // The long numbers are picked to wrap in 32 bits: 4294967298 is 2^32 + 2 and 4294967308 is
    // 2^32 + 12. A size out of range loses its kSize bit, but its low byte is still stored, so 300
    // leaves 300 - 256 = 44.
    const struct {
        const char* text;
        unsigned given;
        BYTE color;
        BYTE size;
    } cases[] = {
        {"COLOR300 Italic", kExact, 0, 0},
        {"Bold COLOR256", kExact, 0, 0},
        {"COLOR99999999999999999999 Bold", kExact, 0, 0},
        {"COLOR4294967298 Bold", kExact, 0, 0},  // not colour 2
        {"COLOR239 Bold", kColor | kExact, 239, 0},
        {"Bold 99999999999999999999pt", kExact, 0, static_cast<BYTE>(COLOR_NUMBER_MAX)},
        {"Bold 300pt", kExact, 0, static_cast<BYTE>(300)},
        {"Bold 4294967308pt", kExact, 0, static_cast<BYTE>(COLOR_NUMBER_MAX)},  // not 12 points
        {"Bold 100pt", kExact | kSize, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned given = 0;
        const font_override got = Parse(c.text, &given);
        EXPECT_EQ(c.given, given);
        EXPECT_EQ(c.color, got.color);
        EXPECT_EQ(c.size, got.point_size);
    }
}

TEST_F(FontStringTest, ChangeAndFilterAreReadApart) {
    font_override overrides[2];
    DWORD flags[2][FONT_PART_COUNT];
    // Both texts hold an attribute word, one with a plus and one without, so a part that leaked
    // from one half into the other would show up in the masks below.
    ASSERT_EQ(0, ParseFontString("Arial +Bold", "Italic 10pt", item_, overrides, flags));
    EXPECT_EQ(kArial, overrides[0].face);
    EXPECT_EQ(0x01, overrides[0].add_attributes);
    EXPECT_EQ(kFace | kAdd, GivenBits(flags[0]));
    EXPECT_EQ(0x02, overrides[1].attributes);
    EXPECT_EQ(10, overrides[1].point_size);
    EXPECT_EQ(kExact | kSize, GivenBits(flags[1]));
}

TEST_F(FontStringTest, NullAndLongTexts) {
    font_override overrides[2];
    DWORD flags[2][FONT_PART_COUNT];
    std::memset(overrides, 0xEE, sizeof overrides);
    // A null change text is refused even when a filter is given, whereas Parse shows that a null
    // filter is accepted.
    EXPECT_EQ(1028, ParseFontString(nullptr, "Bold", item_, overrides, flags));
    EXPECT_EQ(0xEE, overrides[1].attributes);  // nothing written
    EXPECT_EQ(1028, ParseFontString("Bold", nullptr, item_, nullptr, flags));

    // Without an item there are no faces but the generic families.
    ASSERT_EQ(0, ParseFontString("Arial serif", nullptr, nullptr, overrides, flags));
    // Face 0 comes from "serif". The kFace bit is what tells it from no face at all, and "Arial"
    // is ignored since there is no table to find it in.
    EXPECT_EQ(0, overrides[0].face);
    EXPECT_EQ(kFace, GivenBits(flags[0]));

    // Only the first 99 characters are read.
    const std::string longText = std::string(96, ' ') + "Bold Italic";
    ASSERT_EQ(0, ParseFontString(longText.c_str(), nullptr, item_, overrides, flags));
    // 96 spaces leave room for three more characters, so the parser sees "Bol", which matches no
    // word, and "Italic" is cut off altogether.
    EXPECT_EQ(0, overrides[0].attributes);
    EXPECT_EQ(0u, GivenBits(flags[0]));
}

TEST_F(FontStringTest, WritesFontText) {
    const colourbytes::Bytes rgb = colourbytes::ColorRecord(1, 1, 2, 3);
    const colourbytes::Bytes yellow = colourbytes::ColorRecord(0x8000, 0, 0, 0);
    // Carries the same flags word, 0x8000, as the yellow record but ends right after it. It must
    // be ignored, so the font reads "Plain" and not "HighlightYellow".
    const colourbytes::Bytes short_record = {0xD2, 4, 0x00, 0x80};
    const struct {
        FONTID font;
        const colourbytes::Bytes* record;
        // FONT_PROPERTY_FONT writes attributes, colour, size and face in that order, while the
        // other font codes write one part. An unknown code such as 1, or a face missing from the
        // table, gives an empty text with status 0.
        short code;
        const char* text;
    } cases[] = {
        {MakeFontID(kArial, 0x03, 2, 12), nullptr, FONT_PROPERTY_FONT, "Bold Italic Red 12pt Arial"},
        {MakeFontID(kTimes, 0x00, 20, 9), nullptr, FONT_PROPERTY_FONT, "Plain COLOR20 9pt Times New Roman"},
        {MakeFontID(kArial, 0x3F, 0, 10), nullptr, FONT_PROPERTY_TEXT_ATTRIBUTES,
         "Bold Italic Underline Strikethrough Superscript Subscript"},
        {MakeFontID(kArial, 0x90, 0, 10), nullptr, FONT_PROPERTY_TEXT_ATTRIBUTES, "Superscript Embossed"},
        {MakeFontID(kArial, 0xA0, 0, 10), nullptr, FONT_PROPERTY_TEXT_ATTRIBUTES, "Subscript Extruded"},
        {MakeFontID(kArial, 0x81, 0, 10), nullptr, FONT_PROPERTY_TEXT_ATTRIBUTES, "Bold Shadowed"},
        {MakeFontID(kArial, 0x00, 0, 10), &yellow, FONT_PROPERTY_TEXT_ATTRIBUTES, "HighlightYellow"},
        {MakeFontID(kArial, 0x00, 0, 10), &short_record, FONT_PROPERTY_TEXT_ATTRIBUTES, "Plain"},
        {MakeFontID(kArial, 0x00, 2, 10), &rgb, FONT_PROPERTY_FONT_COLOR, "RGB1,2,3"},
        {MakeFontID(kArial, 0x00, 2, 10), nullptr, FONT_PROPERTY_FONT_COLOR, "Red"},
        {MakeFontID(kArial, 0x00, 2, 10), nullptr, FONT_PROPERTY_POINT_SIZE, "10pt"},
        {MakeFontID(kArial, 0x00, 2, 10), nullptr, FONT_PROPERTY_FONT_FACE, "Arial"},
        {MakeFontID(200, 0x00, 2, 10), nullptr, FONT_PROPERTY_FONT_FACE, ""},
        {MakeFontID(kArial, 0x01, 2, 10), nullptr, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, FontString(c.font, c.record, c.code));
    }
}

TEST_F(FontStringTest, TextRecords) {
    char text[FONT_STRING_SIZE];
    const cdbytes::Bytes record = cdbytes::Text("", MakeFontID(kArial, 0x01, 2, 12));
    const cdbytes::Bytes other = cdbytes::Text("x", MakeFontID(kTimes, 0x02, 4, 8));
    ASSERT_EQ(0, CalculateFontString(record.data(), item_, text, FONT_PROPERTY_FONT));
    EXPECT_STREQ("Bold Red 12pt Arial", text);
    const colourbytes::Bytes rgb = colourbytes::ColorRecord(1, 1, 2, 3);
    // The second record's font replaces the first one's completely, and the colour record in turn
    // replaces that font's palette colour 4. With both null, as in the next call, the first
    // record's font is used.
    ASSERT_EQ(0, CalculateFontStringExt(record.data(), other.data(), rgb.data(), item_, text, FONT_PROPERTY_FONT));
    EXPECT_STREQ("Italic RGB1,2,3 8pt Times New Roman", text);
    ASSERT_EQ(0, CalculateFontStringExt(record.data(), nullptr, nullptr, item_, text, FONT_PROPERTY_POINT_SIZE));
    EXPECT_STREQ("12pt", text);

    // A record whose length leaves no room for a FONTID is not read.
    const cdbytes::Bytes tooShort = {0x85, 0xFF, 6, 0, 1, 1};
    // Filled beforehand so that the empty string checked below proves a refused record clears the
    // text.
    std::strcpy(text, "unchanged");
    EXPECT_EQ(1028, CalculateFontString(tooShort.data(), item_, text, FONT_PROPERTY_FONT));
    EXPECT_STREQ("", text);
    EXPECT_EQ(1028, CalculateFontString(nullptr, item_, text, FONT_PROPERTY_FONT));
}

// A font written as text and read back onto any font gives the same font.
TEST_F(FontStringTest, WrittenFontsReadBack) {
    // Includes the size limits 1 and 100, faces 1 and 4 that are not in the item's table, and the
    // shadow bit alone and combined with 0x10 and 0x20.
    const FONTID fonts[] = {
        MakeFontID(kArial, 0x03, 2, 12),     MakeFontID(kTimes, 0x0F, 20, 14), MakeFontID(1, 0x00, 0, 10),
        MakeFontID(kArialBlack, 0x90, 0, 9), MakeFontID(kArial, 0x80, 14, 100), MakeFontID(kArial, 0xA0, 239, 1),
        MakeFontID(4, 0x04, 12, 72),
    };
    for (WORD preference : {0, 1}) {
        global_client_preference = preference;
        for (FONTID font : fonts) {
            const std::string text = FontString(font, nullptr, FONT_PROPERTY_FONT);
            SCOPED_TRACE(text);
            font_override overrides[2];
            DWORD flags[2][FONT_PART_COUNT];
            ASSERT_EQ(0, ParseFontString(text.c_str(), nullptr, item_, overrides, flags));
            // Differs from each font above in face, attributes, colour and size. A part lost in
            // the text would keep its value from here, so "Plain", for instance, has to clear 0x7F
            // and not just add nothing.
            FONTID read = MakeFontID(3, 0x7F, 100, 50);
            ASSERT_EQ(0, ApplyFontOverride(&read, nullptr, nullptr, &overrides[0], flags[0]));
            EXPECT_EQ(font, read) << std::hex << font << " " << read;
        }
    }
}

}  // namespace
