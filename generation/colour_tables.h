// The palette and the named web colours that colour text is read against.
// Colour values are u32 0x00BBGGRR: red in the low byte, then green, then
// blue, high byte 0.
#ifndef GENERATION_COLOUR_TABLES_H
#define GENERATION_COLOUR_TABLES_H

#include "platform/types.h"

// Palette indexes that name a colour are 0 to this; a FONTID's colour byte
// and a colour word hold one.
constexpr WORD PALETTE_INDEX_MAX = 239;
// Rows 0-15 are the basic colours; rows 16-239 the extended palette; the last
// row is 0.
constexpr int BASIC_COLOR_COUNT = 16;
constexpr int RGB_TABLE_SIZE = 241;

extern const DWORD RGB_TABLE[RGB_TABLE_SIZE];

// One named web colour. The lookup compares the whole name without regard
// to case; the first row wins. The decimal text is kept with the row but
// nothing reads it; the palette index word is 0 in every row.
struct extended_color_choice {
    const char* name;
    const char* hex;      // six hexadecimal digits, RRGGBB
    const char* decimal;  // "r,g,b"
    WORD index;
};

// 143 named rows, then one with a null name.
constexpr int EXTENDED_COLOR_CHOICE_COUNT = 144;
extern const extended_color_choice ExtendedColorChoices[EXTENDED_COLOR_CHOICE_COUNT];

// The row of the name (whole text, any case), or null.
const extended_color_choice* FindExtendedColorChoice(const char* name);

// The colour value of red, green and blue.
constexpr DWORD MakeColorValue(BYTE red, BYTE green, BYTE blue) {
    return static_cast<DWORD>(red) | static_cast<DWORD>(green) << 8 | static_cast<DWORD>(blue) << 16;
}
constexpr BYTE ColorRed(DWORD value) { return static_cast<BYTE>(value); }
constexpr BYTE ColorGreen(DWORD value) { return static_cast<BYTE>(value >> 8); }
constexpr BYTE ColorBlue(DWORD value) { return static_cast<BYTE>(value >> 16); }

#endif
