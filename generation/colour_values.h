// Colour text: palette indexes and colour values read from property, CSS and
// HTML text, and palette indexes and colour records written back as text.
//
// Two byte layouts are read here through byte pointers:
//   colour value   {u16 flags, red, green, blue, 0}, 6 bytes; flag 0x0001 the
//                  red, green and blue are given, 0x0004 no colour, 0x0008
//                  system colour, 0xF000 the highlight bits.
//   colour record  a byte-header record (0xD2 text colour and its kin): byte
//                  1 its length, then a colour value at byte 2; a record of
//                  COLOR_RECORD_GRADIENT_LENGTH bytes holds a second colour
//                  value (the gradient's) at byte 8.
#ifndef GENERATION_COLOUR_VALUES_H
#define GENERATION_COLOUR_VALUES_H

#include "core/export.h"
#include "generation/colour_tables.h"
#include "platform/types.h"

// ParseColorString's refusal of text it cannot read.
constexpr WORD COLOR_STRING_BAD = 1028;
// A destination of CalculateColorString(Ext) holds this many bytes: the
// longest text ("RGB255,255,255 GRADIENT255,255,255") and its NUL.
constexpr int COLOR_STRING_SIZE = 35;

// Colour value flags.
constexpr WORD COLOR_FLAG_RGB = 0x0001;
constexpr WORD COLOR_FLAG_NONE = 0x0004;
constexpr WORD COLOR_FLAG_SYSTEM = 0x0008;
constexpr WORD COLOR_FLAG_GRADIENT = 0x0010;  // in a colour record's flags
constexpr WORD COLOR_FLAG_HIGHLIGHTS = 0xF000;
constexpr WORD HIGHLIGHT_YELLOW = 0x8000;
constexpr WORD HIGHLIGHT_PINK = 0x4000;
constexpr WORD HIGHLIGHT_BLUE = 0x2000;
// What SYSTEMCOLOR sets in a font override's highlight words.
constexpr WORD HIGHLIGHT_SYSTEM_COLOR = 0x0009;

// Colour record lengths (the length byte): a plain colour, and one with a
// gradient's second colour value.
constexpr BYTE COLOR_RECORD_LENGTH = 8;
constexpr BYTE COLOR_RECORD_GRADIENT_LENGTH = 14;

// Numbers in colour text are read up to this magnitude; more digits read as
// this, so that no reading overflows.
constexpr int COLOR_NUMBER_MAX = 99999;

extern "C" {

// Reads colour text into a palette index and a colour value; both are set to
// 0 first, except that WINDOWTEXT keeps the index given on entry (and takes
// its palette colour). One word (no blank, no leading '#' or "RGB") always
// gives some colour and 0: six hexadecimal digits, a basic colour name, a
// web colour name, else black. Other text must be '#' with three or six
// digits, hold a basic colour name, COLOR and a palette index (0-239), or RGB
// and its numbers (each held to 0-255); else COLOR_STRING_BAD, with index and
// value 0. An RGB value equal to a palette row gives that row's index.
DOVRA_EXPORT WORD ParseColorString(const char* text, WORD* index, DWORD* rgb);

// The colour value of "RGB r,g,b" or "rgb(r, g, b)", "#rrggbb", "#rgb", six
// hexadecimal digits, or of whatever ParseColorString reads (0 when it
// refuses the text). Each component is held to 0-255.
DOVRA_EXPORT DWORD TranslateColorToDWORD(const char* text);

// 1 when every character is a hexadecimal digit (the empty text too), else
// 0; 0 for null.
DOVRA_EXPORT int IsAllHex(const char* text);

// The first occurrence of the token in the text without regard to case, when
// neither the character before it nor the one after it is a letter; else
// null (a later occurrence is not looked for).
DOVRA_EXPORT char* CheckAlphaToken(const char* text, const char* token);
// As CheckAlphaToken, but only the character before is tested, so that a
// longer word beginning with the token counts.
DOVRA_EXPORT char* CheckAlphaStart(const char* text, const char* token);

// Writes the palette index as text into destination (COLOR_STRING_SIZE
// bytes). Style 0: a basic colour name (the web names when
// global_client_preference is 0), "COLOR<n>" from 16 up. Style 1 or a
// negative style: "rgb(r,g,b)", "rgb(0,0,0)" from 16 up. Style 2 and above:
// "#rrggbb" in lower case (light gray "#C0C0C0"), "#000000" from 16 up.
// Returns 0; writes nothing to a null destination.
DOVRA_EXPORT WORD CalculateColorString(WORD index, char* destination, LONG style);

// Writes a colour as text into destination (COLOR_STRING_SIZE bytes): the
// colour record's (or null) RGB value when it has one, else the palette
// index. CSS mode: "rgb(r,g,b)". Otherwise "RGBr,g,b" with
// " GRADIENTr,g,b" when the record has a gradient, unless the record is just
// the index's own basic colour; else the style 0 name. Returns 0.
DOVRA_EXPORT WORD CalculateColorStringExt(WORD index, const BYTE* colorRecord, char* destination, DWORD cssMode);
}

#endif
