// A parsed font text (font_override) and what it does to a FONTID: the
// change override sets, adds and removes parts of a font and of its text
// colour's highlight; the filter override tells which fonts a change is for.
// ParseFontString (generation/font_strings.h) makes them.
//
// FONTID bytes: face, attributes, colour (palette index), point size.
// Colour values are the 6-byte {flags, red, green, blue, 0} of
// generation/colour_values.h.
#ifndef GENERATION_FONT_OVERRIDE_H
#define GENERATION_FONT_OVERRIDE_H

#include <stddef.h>

#include "core/cd_records.h"
#include "core/export.h"
#include "platform/types.h"

// Attribute bits of a FONTID. The effects are values, not bits: 0x80 alone
// is a shadow, 0x90 emboss, 0xA0 extrude.
constexpr BYTE FONT_BOLD = 0x01;
constexpr BYTE FONT_ITALIC = 0x02;
constexpr BYTE FONT_UNDERLINE = 0x04;
constexpr BYTE FONT_STRIKE = 0x08;
constexpr BYTE FONT_SUPERSCRIPT = 0x10;
constexpr BYTE FONT_SUBSCRIPT = 0x20;
constexpr BYTE FONT_SHADOW = 0x80;
constexpr BYTE FONT_EMBOSS = 0x90;
constexpr BYTE FONT_EXTRUDE = 0xA0;
constexpr BYTE FONT_EFFECT = 0x80;

// Standard faces.
constexpr BYTE FONT_FACE_ROMAN = 0;
constexpr BYTE FONT_FACE_SWISS = 1;
constexpr BYTE FONT_FACE_TYPEWRITER = 4;

// FONTID parts.
inline BYTE FontFace(FONTID font) { return static_cast<BYTE>(font); }
inline BYTE FontAttributes(FONTID font) { return static_cast<BYTE>(font >> 8); }
inline BYTE FontColor(FONTID font) { return static_cast<BYTE>(font >> 16); }
inline BYTE FontPointSize(FONTID font) { return static_cast<BYTE>(font >> 24); }
inline FONTID MakeFontID(BYTE face, BYTE attributes, BYTE color, BYTE pointSize) {
    return static_cast<FONTID>(face) | static_cast<FONTID>(attributes) << 8 | static_cast<FONTID>(color) << 16 |
           static_cast<FONTID>(pointSize) << 24;
}

// The parts of a font text, each with its "given" flag: a flag row is
// DWORD[FONT_PART_COUNT], 1 where the part was given.
enum : int {
    FONT_PART_FACE = 0,
    FONT_PART_SIZE = 1,
    FONT_PART_COLOR = 2,
    FONT_PART_ATTRIBUTES = 3,         // the exact attribute byte
    FONT_PART_ADD_ATTRIBUTES = 4,
    FONT_PART_REMOVE_ATTRIBUTES = 5,
    FONT_PART_HIGHLIGHT = 6,          // the exact highlight
    FONT_PART_ADD_HIGHLIGHT = 7,
    FONT_PART_REMOVE_HIGHLIGHT = 8,
    FONT_PART_COUNT = 9
};

struct font_override {
    BYTE face;
    BYTE attributes;  // exact attribute byte
    BYTE color;       // palette index
    BYTE point_size;
    BYTE add_attributes;
    BYTE remove_attributes;
    WORD add_highlight;     // highlight bits (0x0009 for SYSTEMCOLOR) to add
    WORD remove_highlight;  // and to remove
    BYTE reserved1[2];
    DWORD rgb;  // the colour value that goes with the colour; 0 none
    // The colour value to set exactly: its flags (the highlight bits 0xF000
    // and system colour 0x0009, "the highlight") and red, green, blue, 0
    // (zero until ApplyFontOverrideExt fills them from rgb).
    WORD color_flags;
    BYTE color_components[4];
    BYTE reserved2[6];
};
static_assert(sizeof(font_override) == 28, "font_override size");
static_assert(offsetof(font_override, face) == 0, "font_override.face offset");
static_assert(offsetof(font_override, attributes) == 1, "font_override.attributes offset");
static_assert(offsetof(font_override, color) == 2, "font_override.color offset");
static_assert(offsetof(font_override, point_size) == 3, "font_override.point_size offset");
static_assert(offsetof(font_override, add_attributes) == 4, "font_override.add_attributes offset");
static_assert(offsetof(font_override, remove_attributes) == 5, "font_override.remove_attributes offset");
static_assert(offsetof(font_override, add_highlight) == 6, "font_override.add_highlight offset");
static_assert(offsetof(font_override, remove_highlight) == 8, "font_override.remove_highlight offset");
static_assert(offsetof(font_override, rgb) == 12, "font_override.rgb offset");
static_assert(offsetof(font_override, color_flags) == 16, "font_override.color_flags offset");
static_assert(offsetof(font_override, color_components) == 18, "font_override.color_components offset");
static_assert(offsetof(font_override, reserved2) == 22, "font_override.reserved2 offset");

extern "C" {

// Applies the given parts to the font: face, size, colour (rgb gets the
// override's colour value), highlight (gets the exact highlight's 0xF000
// bits), then exact, added and removed attributes bit by bit. rgb and
// highlight are written only for their parts and may be null. Returns 0;
// 1028 for a null font, override or flag row.
DOVRA_EXPORT WORD ApplyFontOverride(FONTID* font, DWORD* rgb, WORD* highlight, const font_override* change,
                                    const DWORD* flags);

// As ApplyFontOverride, and also on the text's colour value (null when it
// has none): highlight bits, RGB and system-colour flags, red, green and
// blue. Removing an effect or a script removes it only from a font that has
// exactly it (removing emboss leaves a shadow). extendedColorNeeded: 1 when
// the text needs a colour value (without one given, the override's colour
// value is then filled from its rgb); effectLeft: 1 when the font still has
// an effect. Either out may be null. Returns 0; 1028 for a null font,
// override or flag row.
DOVRA_EXPORT WORD ApplyFontOverrideExt(FONTID* font, BYTE* colorValue, DWORD* extendedColorNeeded,
                                       DWORD* effectLeft, font_override* change, const DWORD* flags);

// 1 when the font passes every given part of the filter (face, size, colour
// index, exact attributes, an added attribute it has, no removed attribute
// it has), else 0. A null font or filter passes nothing.
DOVRA_EXPORT int FontNotFiltered(const FONTID* font, const font_override* filter, const DWORD* flags);

// As FontNotFiltered, comparing also the text's colour value (or null) with
// the filter's colour and highlight parts.
DOVRA_EXPORT int FontNotFilteredExt(const FONTID* font, const BYTE* colorValue, const font_override* filter,
                                    const DWORD* flags);
}

#endif
