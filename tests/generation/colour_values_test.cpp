// Colour text read into palette indexes and colour values, and palette
// indexes and colour records written back as text.
#include "generation/colour_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "tests/support/colour_bytes.h"

namespace {

using colourbytes::Bytes;
using colourbytes::ColorRecord;
using colourbytes::GradientRecord;

// Sets the client preference for one test and puts it back.
class ClientPreference {
public:
    // The initialiser runs before the body, so saved_ holds the old value and not the new one.
    explicit ClientPreference(WORD value) : saved_(global_client_preference) { global_client_preference = value; }
    // Runs however the scope is left, a failed ASSERT included, so one case's preference cannot
    // reach the next.
    ~ClientPreference() { global_client_preference = saved_; }

private:
    WORD saved_;
};

// The preference decides what a basic name means: GREEN is index 9 under kWeb and index 3 under
// kPlatform.
constexpr WORD kWeb = 0;
constexpr WORD kPlatform = 1;

// The entry index is given so that a case can show whether the call overwrites it: COLOR20 goes in
// with 5 and comes out with 0.
struct ParseCase {
    const char* text;
    WORD preference;
    WORD entry_index;  // the index passed in
    WORD status;
    WORD index;
    DWORD rgb;  // 0x00BBGGRR
};

// The form of the text decides how failure looks. An unknown single word gives status 0 with index
// 0 and colour 0, while unknown text with a blank or a leading # gives 1028. The same blank makes
// a palette number count: "COLOR20" is no colour, but "COLOR20 " is index 20. Pure red also
// depends on the form, index 2 from hex digits and 168 from RGB(255,0,0).
TEST(ParseColorString, FormsOfColourText) {
    const ParseCase cases[] = {
        // One word.
        {"GREEN", kWeb, 7, 0, 9, 0x008000},
        {"GREEN", kPlatform, 7, 0, 3, 0x00FF00},
        {"DarkGreen", kWeb, 0, 0, 9, 0x008000},
        {"DarkGreen", kPlatform, 0, 0, 9, 0x008000},
        {"ff0000", kPlatform, 0, 0, 2, 0x0000FF},  // RRGGBB: the first row that holds it
        {"0000FF", kPlatform, 0, 0, 4, 0xFF0000},
        {"Aqua", kPlatform, 0, 0, 7, 0xFFFF00},      // a basic name before the web names
        {"Feldspar", kPlatform, 0, 0, 0, 0x7592D1},  // a web name: its own hex text
        {"mediumvioletred", kPlatform, 0, 0, 0, 0x8515C7},
        {"COLOR20", kPlatform, 5, 0, 0, 0},          // COLORn alone is no colour
        {"Unknownword", kPlatform, 5, 0, 0, 0},
        // A blank, a leading '#' or RGB.
        {"#abc", kPlatform, 0, 0, 0, 0xCCBBAA},
        {"#ff0000", kPlatform, 0, 0, 2, 0x0000FF},
        {"#FFF", kPlatform, 0, 0, 1, 0xFFFFFF},
        {"RGB(255,0,0)", kPlatform, 0, 0, 168, 0x0000FF},  // the last row holding pure red
        {"RGB 255 0 0", kPlatform, 0, 0, 168, 0x0000FF},
        {"rgb(0, 0, 128)", kPlatform, 0, 0, 190, 0x800000},
        {"COLOR20 ", kPlatform, 0, 0, 20, 0xE0FFBF},
        {"Italic COLOR239", kPlatform, 0, 0, 239, 0},
        {"navy blue", kPlatform, 0, 0, 10, 0x800000},  // the first name of the list wins
        {"dark red text", kPlatform, 0, 0, 2, 0x0000FF},
        {"#12345", kPlatform, 0, 1028, 0, 0},
        {"unknown words", kPlatform, 0, 1028, 0, 0},
        {"WINDOWTEXT RED", kPlatform, 5, 0, 2, 0x0000FF},
        {"WINDOWTEXT ITALIC", kPlatform, 5, 1028, 0, 0},  // WINDOWTEXT is one word only
        {"", kPlatform, 5, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        ClientPreference preference(c.preference);
        WORD index = c.entry_index;
        // No case expects this value, so a match proves that the call wrote the colour, even when
        // it returns 1028.
        DWORD rgb = 0xDEADBEEF;
        EXPECT_EQ(c.status, ParseColorString(c.text, &index, &rgb));
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.rgb, rgb);
    }
}

// WINDOWTEXT alone is the one form here that reads the index passed in. It returns that palette
// entry's colour and leaves the index unchanged: 5 gives 0xFF00FF. An index of 300 also stays, but
// with colour 0.
TEST(ParseColorString, WindowTextKeepsTheCallersIndex) {
    const struct {
        const char* text;
        WORD entry_index;
        DWORD rgb;
    } cases[] = {
        {"WINDOWTEXT", 5, 0xFF00FF},
        {"windowtext", 12, 0x008080},
        {"WindowText", 0, 0},
        {"WINDOWTEXT", 239, 0},
        {"WINDOWTEXT", 300, 0},  // past the palette: no palette colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.entry_index));
        WORD index = c.entry_index;
        DWORD rgb = 0xDEADBEEF;
        EXPECT_EQ(0, ParseColorString(c.text, &index, &rgb));
        EXPECT_EQ(c.entry_index, index);
        EXPECT_EQ(c.rgb, rgb);
    }
}

// Each component is limited to 0 to 255 before the palette search, so rgb(-5, 0, 999) is read as
// 0, 0, 255, which is 0xFF0000 because blue is the high byte. The very long numbers check that a
// value is not wrapped to 32 bits first: 4294967297 would become 1.
TEST(ParseColorString, ComponentsAreHeldToAByte) {
    const struct {
        const char* text;
        WORD index;
        DWORD rgb;
    } cases[] = {
        {"RGB(300,0,0)", 168, 0x0000FF},  // not red 0x2C with green 1
        {"RGB(0,256,0)", 84, 0x00FF00},
        {"rgb(-5, 0, 999)", 145, 0xFF0000},
        {"RGB(99999999999999999999999,0,0)", 168, 0x0000FF},
        {"RGB(4294967297,0,0)", 168, 0x0000FF},  // not red 1
        {"RGB(1,2,3)", 0, 0x030201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WORD index = 0;
        DWORD rgb = 0;
        EXPECT_EQ(0, ParseColorString(c.text, &index, &rgb));
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.rgb, rgb);
        // Both functions read the same text and must agree on the colour.
        EXPECT_EQ(c.rgb, TranslateColorToDWORD(c.text));
    }
}

// The last palette number is 239, which the forms test accepts, so 240 is the first one refused.
// 65538 would turn into 2 if it were cut to 16 bits. Each text has a blank, without which COLORn
// would not be read as a number at all.
TEST(ParseColorString, PaletteNumbersPastThePaletteAreRefused) {
    // 4294967298 is 2 once cut to 32 bits.
    for (const char* text : {"COLOR300 ", "Bold COLOR240", "COLOR65538 Italic", "COLOR99999999999999999999 ",
                              "COLOR4294967298 ", "COLOR-1 "}) {
        SCOPED_TRACE(text);
        // Starting from 7 shows that a refusal clears both outputs and does not just leave them
        // alone.
        WORD index = 7;
        DWORD rgb = 7;
        EXPECT_EQ(1028, ParseColorString(text, &index, &rgb));
        EXPECT_EQ(0, index);
        EXPECT_EQ(0u, rgb);
    }
}

TEST(ParseColorString, NullArguments) {
    WORD index = 3;
    DWORD rgb = 3;
    EXPECT_EQ(1028, ParseColorString(nullptr, &index, &rgb));
    EXPECT_EQ(0, index);
    EXPECT_EQ(0u, rgb);
    // Either output may be null; the status is still returned.
    EXPECT_EQ(0, ParseColorString("RED", nullptr, nullptr));
}

// There is no error result: 0 stands for black and also for text that cannot be read, such as
// "#12345" or null. A three-digit form doubles each digit, so #abc is AA, BB, CC and gives
// 0xCCBBAA. Components left out count as 0, as in RGB(7).
TEST(TranslateColorToDWORD, Forms) {
    const struct {
        const char* text;
        DWORD rgb;
    } cases[] = {
        {"RGB(1,2,3)", 0x030201}, {"rgb(1, 2, 3)", 0x030201}, {"RGB1,2,3", 0x030201},  {"RGB 255 0 0", 0x0000FF},
        {"RGB(7)", 0x000007},     {"#abc", 0xCCBBAA},         {"#A1B2C3", 0xC3B2A1},   {"#a1b2c3 extra", 0xC3B2A1},
        {"123456", 0x563412},     {"Red", 0x0000FF},          {"#12345", 0},           {"nothing here", 0},
        {"", 0},                  {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(c.rgb, TranslateColorToDWORD(c.text));
    }
}

TEST(IsAllHex, Digits) {
    // Empty text holds no wrong character and so passes, while null does not; a result of 1
    // therefore does not promise that there are digits.
    EXPECT_EQ(1, IsAllHex(""));
    EXPECT_EQ(1, IsAllHex("0123456789abcdefABCDEF"));
    EXPECT_EQ(0, IsAllHex("12g4"));
    EXPECT_EQ(0, IsAllHex("12 4"));
    EXPECT_EQ(0, IsAllHex(nullptr));
}

// CheckAlphaToken wants no letter on either side of the word, CheckAlphaStart only none before it.
// "Reddish" therefore fails the first and passes the second at 0, and "DarkRed" fails both. Digits
// and signs count as borders, and case is ignored.
TEST(CheckAlphaToken, LettersAroundTheFirstOccurrence) {
    const struct {
        const char* text;
        const char* token;
        int token_at;  // -1 none
        int start_at;
    } cases[] = {
        {"red", "RED", 0, 0},
        {"+Red-", "RED", 1, 1},
        {"DarkRed", "RED", -1, -1},
        {"Reddish", "RED", -1, 0},
        {"1RED2", "RED", 1, 1},
        {"xred red", "RED", -1, -1},  // only the first occurrence counts
        {"", "RED", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.token);
        const char* token = CheckAlphaToken(c.text, c.token);
        const char* start = CheckAlphaStart(c.text, c.token);
        // Pointers are compared as offsets into the text, with -1 for null.
        EXPECT_EQ(c.token_at, token ? static_cast<int>(token - c.text) : -1);
        EXPECT_EQ(c.start_at, start ? static_cast<int>(start - c.text) : -1);
    }
    EXPECT_EQ(nullptr, CheckAlphaToken(nullptr, "RED"));
    EXPECT_EQ(nullptr, CheckAlphaStart("RED", nullptr));
}

std::string ColorString(WORD index, LONG style) {
    char text[COLOR_STRING_SIZE];
    // EXPECT is used because an ASSERT cannot return from a function that gives back a value.
    EXPECT_EQ(0, CalculateColorString(index, text, style));
    return text;
}

// Style 0 gives a name, or COLORn for an index without one; 1 and -1 give rgb(); 2 and 3 give
// #rrggbb. Only names depend on the preference: index 3 is "Green" under kPlatform and "Lime"
// under kWeb. An index such as 200 gives black in the rgb() style.
TEST(CalculateColorString, StylesAndPreferences) {
    const struct {
        WORD index;
        LONG style;
        WORD preference;
        const char* text;
    } cases[] = {
        {15, 2, kPlatform, "#C0C0C0"},
        {2, 2, kPlatform, "#ff0000"},
        {14, 3, kPlatform, "#808080"},
        {16, 2, kPlatform, "#000000"},
        {2, 1, kPlatform, "rgb(255,0,0)"},
        {13, -1, kPlatform, "rgb(0,128,128)"},
        {200, 1, kPlatform, "rgb(0,0,0)"},
        {200, 0, kPlatform, "COLOR200"},
        {3, 0, kPlatform, "Green"},
        {3, 0, kWeb, "Lime"},
        {9, 0, kPlatform, "DarkGreen"},
        {9, 0, kWeb, "Green"},
        {15, 0, kWeb, "Silver"},
        {12, 0, kPlatform, "DarkYellow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " style " + std::to_string(c.style));
        ClientPreference preference(c.preference);
        EXPECT_EQ(c.text, ColorString(c.index, c.style));
    }
}

// Each basic colour written by name or as #rrggbb reads back as itself.
TEST(CalculateColorString, BasicColoursReadBack) {
    for (WORD preferenceValue : {kWeb, kPlatform}) {
        // Writing and reading must share one preference, as "Green" written for index 3 under
        // kPlatform would read back as 9 under kWeb.
        ClientPreference preference(preferenceValue);
        for (WORD index = 0; index < BASIC_COLOR_COUNT; ++index) {
            // The rgb() styles are left out because they need not return the same index:
            // rgb(255,0,0) written for index 2 reads back as 168.
            for (LONG style : {0, 2}) {
                const std::string text = ColorString(index, style);
                SCOPED_TRACE(text);
                WORD read = 99;
                DWORD rgb = 0;
                EXPECT_EQ(0, ParseColorString(text.c_str(), &read, &rgb));
                EXPECT_EQ(index, read);
                EXPECT_EQ(RGB_TABLE[index], rgb);
            }
        }
    }
}

// A null record means that the colour comes from the index alone.
std::string ColorStringExt(WORD index, const Bytes* record, DWORD cssMode) {
    char text[COLOR_STRING_SIZE];
    EXPECT_EQ(0, CalculateColorStringExt(index, record ? record->data() : nullptr, text, cssMode));
    return text;
}

TEST(CalculateColorStringExt, RecordsAndIndexes) {
    ClientPreference preference(kPlatform);
    const Bytes rgb = ColorRecord(1, 1, 2, 3);
    // Without flag 0x0001 the record's colour bytes are ignored and the index decides, so index 2
    // still gives "Red".
    const Bytes noRgb = ColorRecord(0, 1, 2, 3);
    const Bytes red = ColorRecord(1, 255, 0, 0);
    const Bytes gradient = GradientRecord(14, 0x11, 1, 2, 3, 4, 5, 6);
    // This has the same flags as the gradient record but is too short for a second colour, so only
    // the first one may be written.
    const Bytes gradientFlagOnly = ColorRecord(0x11, 1, 2, 3);
    const struct {
        WORD index;
        const Bytes* record;
        DWORD css;
        const char* text;
    } cases[] = {
        {2, nullptr, 1, "rgb(255,0,0)"},
        {2, &rgb, 1, "rgb(1,2,3)"},
        {2, &noRgb, 1, "rgb(255,0,0)"},
        {40, nullptr, 1, "rgb(0,0,0)"},
        {2, &red, 0, "Red"},          // the index's own colour
        {3, &red, 0, "RGB255,0,0"},   // another colour than the index's
        {2, &rgb, 0, "RGB1,2,3"},
        {2, &noRgb, 0, "Red"},
        {2, &gradient, 0, "RGB1,2,3 GRADIENT4,5,6"},
        {2, &gradientFlagOnly, 0, "RGB1,2,3"},
        {20, nullptr, 0, "COLOR20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, ColorStringExt(c.index, c.record, c.css));
    }
    const Bytes widest = GradientRecord(14, 0x11, 255, 255, 255, 255, 255, 255);
    // "RGB255,255,255 GRADIENT255,255,255" has 34 characters, so the longest text fills the buffer
    // exactly, with one byte left for the NUL.
    EXPECT_EQ(static_cast<size_t>(COLOR_STRING_SIZE - 1), ColorStringExt(2, &widest, 0).size());
}

// A gradient is read only from a record long enough to hold it, and a
// record too short for its colour value is read as none.
TEST(CalculateColorStringExt, ShortRecordsAreNotReadPastTheirLength) {
    ClientPreference preference(kPlatform);
    // A whole gradient record has 14 bytes. At 13, one byte short, the second colour is already
    // dropped and the first is kept.
    for (BYTE length : {9, 12, 13}) {
        const Bytes record = GradientRecord(length, 0x11, 1, 2, 3, 4, 5, 6);
        SCOPED_TRACE(length);
        EXPECT_EQ("RGB1,2,3", ColorStringExt(2, &record, 0));
    }
    // The RGB flag is set but the record ends after the flags, so the colour must come from index
    // 2.
    const Bytes header = {0xD2, 4, 1, 0};
    EXPECT_EQ("Red", ColorStringExt(2, &header, 0));
    EXPECT_EQ("rgb(255,0,0)", ColorStringExt(2, &header, 1));
}

}  // namespace
