/*
 * Applies font changes to a FONTID and tests fonts against a filter, both described by a
 * font_override and an array of flags that says which of its parts count. The Apply functions
 * unpack the FONTID, change the flagged parts and pack it again; the FontNotFiltered functions
 * check the flagged parts one after another and stop at the first mismatch. The Ext variants also
 * handle a colour value held as raw bytes, with highlight flags and an RGB colour. The plain and
 * Ext variants treat the removal of effects differently.
 */
#include "generation/font_override.h"

#include <string.h>

#include "generation/colour_tables.h"
#include "generation/colour_values.h"

namespace {

constexpr WORD kBadArgument = 1028;

// Copied bytewise because the FONTID may lie inside a packed record at an address that is not
// aligned for it.
FONTID ReadFont(const FONTID* font) {
    FONTID value;
    memcpy(&value, font, sizeof value);
    return value;
}

void WriteFont(FONTID* font, FONTID value) { memcpy(font, &value, sizeof value); }

// A colour value starts with its flags word; red, green and blue follow in bytes 2, 3 and 4.
WORD ReadColorFlags(const BYTE* colorValue) {
    WORD flags;
    memcpy(&flags, colorValue, sizeof flags);
    return flags;
}

void WriteColorFlags(BYTE* colorValue, WORD flags) { memcpy(colorValue, &flags, sizeof flags); }

DWORD ColorValueRGB(const BYTE* colorValue) { return MakeColorValue(colorValue[2], colorValue[3], colorValue[4]); }

// The effects and scripts are five values held in the bits 0xB0.
constexpr BYTE kEffectBits = 0xB0;
// These values share bits, so they cannot be tested or removed bit by bit like the other
// attributes; the whole masked value has to be compared.
constexpr BYTE kEffectValues[] = {FONT_SHADOW, FONT_EMBOSS, FONT_EXTRUDE, FONT_SUPERSCRIPT, FONT_SUBSCRIPT};

bool IsEffectValue(BYTE value) {
    for (BYTE effect : kEffectValues)
        if (effect == value) return true;
    return false;
}

// Removing effects and scripts takes away the font's one only when the
// removal names it: a single value names itself; several removals merged
// into one byte name each value whose bits they hold. Other bits are left.
BYTE RemoveEffects(BYTE attributes, BYTE remove) {
    // Shadow and superscript together have the bits of emboss. Clearing bits blindly would turn an
    // embossed font into a superscript one when only shadow is to go; here the emboss stays, as
    // shadow does not name it.
    const BYTE removeEffect = remove & kEffectBits;
    if (!removeEffect) return attributes;
    const BYTE fontEffect = attributes & kEffectBits;
    // The font's bits form none of the five values, so there is no effect to protect and the bits
    // are simply cleared.
    if (!IsEffectValue(fontEffect)) return static_cast<BYTE>(attributes & ~removeEffect);
    const bool named = IsEffectValue(removeEffect) ? removeEffect == fontEffect
                                                   : (removeEffect & fontEffect) == fontEffect;
    return named ? static_cast<BYTE>(attributes & ~fontEffect) : attributes;
}

// The first basic palette row of the colour value, or -1.
int BasicPaletteRow(DWORD rgb) {
    // Only the first match counts, so a colour that occurs twice in the table is known by its
    // lower row.
    for (int row = 0; row < BASIC_COLOR_COUNT; ++row)
        if (RGB_TABLE[row] == rgb) return row;
    return -1;
}

// The parts that both filters test first; false at the first that fails.
bool PassesFaceAndSize(FONTID font, const font_override* filter, const DWORD* flags) {
    // A part whose flag is not set is not tested, so a filter with no flags lets every font
    // through.
    if (flags[FONT_PART_FACE] && FontFace(font) != filter->face) return false;
    if (flags[FONT_PART_SIZE] && FontPointSize(font) != filter->point_size) return false;
    return true;
}

bool PassesAttributes(FONTID font, const font_override* filter, const DWORD* flags) {
    // The three tests differ: the attributes must be equal, at least one of the added bits must be
    // present, and none of the removed bits may be. With add_attributes 0x03, a font with 0x01
    // passes.
    const BYTE attributes = FontAttributes(font);
    if (flags[FONT_PART_ATTRIBUTES] && attributes != filter->attributes) return false;
    if (flags[FONT_PART_ADD_ATTRIBUTES] && !(attributes & filter->add_attributes)) return false;
    if (flags[FONT_PART_REMOVE_ATTRIBUTES] && (attributes & filter->remove_attributes)) return false;
    return true;
}

}  // namespace

// The simple form, with rgb and highlight as optional outputs that are written only when their
// part is flagged. Returns 0, or kBadArgument with nothing changed.
extern "C" WORD ApplyFontOverride(FONTID* font, DWORD* rgb, WORD* highlight, const font_override* change,
                                  const DWORD* flags) {
    if (!font || !change || !flags) return kBadArgument;
    const FONTID old = ReadFont(font);
    BYTE face = FontFace(old), attributes = FontAttributes(old), color = FontColor(old), size = FontPointSize(old);
    if (flags[FONT_PART_FACE]) face = change->face;
    if (flags[FONT_PART_SIZE]) size = change->point_size;
    if (flags[FONT_PART_COLOR]) {
        color = change->color;
        if (rgb) *rgb = change->rgb;
    }
    // Assigned rather than merged: a change without highlight bits sets the output to 0.
    if (flags[FONT_PART_HIGHLIGHT] && highlight) *highlight = change->color_flags & COLOR_FLAG_HIGHLIGHTS;
    // Replace, add, remove, in this order: 0x01 with 0x02 added and 0x01 removed gives 0x02. A bit
    // that is both added and removed ends up off.
    if (flags[FONT_PART_ATTRIBUTES]) attributes = change->attributes;
    if (flags[FONT_PART_ADD_ATTRIBUTES]) attributes |= change->add_attributes;
    if (flags[FONT_PART_REMOVE_ATTRIBUTES]) attributes &= static_cast<BYTE>(~change->remove_attributes);
    WriteFont(font, MakeFontID(face, attributes, color, size));
    return 0;
}

// The extended form. A non-null colorValue must have at least six bytes and is updated in place;
// without one, change itself may be written to, so it must not be shared or constant. The two
// result words are cleared even when the arguments are refused.
extern "C" WORD ApplyFontOverrideExt(FONTID* font, BYTE* colorValue, DWORD* extendedColorNeeded,
                                     DWORD* effectLeft, font_override* change, const DWORD* flags) {
    if (extendedColorNeeded) *extendedColorNeeded = 0;
    if (effectLeft) *effectLeft = 0;
    if (!font || !change || !flags) return kBadArgument;
    const FONTID old = ReadFont(font);
    BYTE face = FontFace(old), attributes = FontAttributes(old), color = FontColor(old), size = FontPointSize(old);
    if (flags[FONT_PART_FACE]) face = change->face;
    if (flags[FONT_PART_SIZE]) size = change->point_size;

    // The flags are gathered in a local copy and written back once, after the highlight and colour
    // steps; the colour step reads what the highlight step left.
    WORD valueFlags = colorValue ? ReadColorFlags(colorValue) : 0;
    if (colorValue) {
        if (flags[FONT_PART_HIGHLIGHT]) {
            // Highlights are merged into those already there; only the removal below takes any
            // away.
            valueFlags |= change->color_flags & COLOR_FLAG_HIGHLIGHTS;
            if (change->color_flags & COLOR_FLAG_SYSTEM) valueFlags |= HIGHLIGHT_SYSTEM_COLOR;
        }
        if (flags[FONT_PART_ADD_HIGHLIGHT]) {
            valueFlags |= change->add_highlight & COLOR_FLAG_HIGHLIGHTS;
            if (change->add_highlight & COLOR_FLAG_SYSTEM) valueFlags |= HIGHLIGHT_SYSTEM_COLOR;
        }
        if (flags[FONT_PART_REMOVE_HIGHLIGHT]) {
            valueFlags &= static_cast<WORD>(~(change->remove_highlight & COLOR_FLAG_HIGHLIGHTS));
            if (change->remove_highlight & COLOR_FLAG_SYSTEM) valueFlags &= static_cast<WORD>(~COLOR_FLAG_SYSTEM);
        }
    }
    if (flags[FONT_PART_COLOR]) {
        color = change->color;
        // The system mark counts from either source, since it can arrive with the plain or with
        // the added highlight.
        const bool system = ((change->add_highlight | change->color_flags) & COLOR_FLAG_SYSTEM) != 0;
        if (!colorValue || (change->color != 0 && change->rgb == 0)) {
            // A palette colour alone: the colour value stays as it is.
        } else if (change->color == 0 && change->rgb == 0 && !(valueFlags & COLOR_FLAG_SYSTEM)) {
            // Palette colour 0 without an RGB value withdraws the direct colour. The component
            // bytes stay but are no longer marked as RGB.
            valueFlags &= static_cast<WORD>(~COLOR_FLAG_RGB);
        } else if (change->rgb != 0 || system) {
            // A direct colour, or a system colour even when its RGB value is 0. A pure red, for
            // example, is stored as 255, 0, 0 in bytes 2 to 4, with byte 5 cleared.
            valueFlags |= COLOR_FLAG_RGB;
            valueFlags &= static_cast<WORD>(~COLOR_FLAG_NONE);
            if (!system) valueFlags &= static_cast<WORD>(~COLOR_FLAG_SYSTEM);
            colorValue[2] = ColorRed(change->rgb);
            colorValue[3] = ColorGreen(change->rgb);
            colorValue[4] = ColorBlue(change->rgb);
            colorValue[5] = 0;
        }
    }
    if (colorValue) {
        WriteColorFlags(colorValue, valueFlags);
        // Any flag counts, including one that the colour value carried before this call.
        if (extendedColorNeeded && valueFlags != 0) *extendedColorNeeded = 1;
    } else {
        // With no colour value to inspect, the need is judged from change: highlight bits that are
        // not removed again, or an RGB value.
        bool needed = ((change->add_highlight | change->color_flags) & ~change->remove_highlight) != 0;
        if (change->rgb != 0) {
            needed = true;
            // The RGB colour is left in change for the caller, in the form of flags and
            // components. The previous color_flags are lost, so a change that is used again no
            // longer has its highlights.
            change->color_flags = COLOR_FLAG_RGB;
            change->color_components[0] = ColorRed(change->rgb);
            change->color_components[1] = ColorGreen(change->rgb);
            change->color_components[2] = ColorBlue(change->rgb);
            change->color_components[3] = 0;
        }
        if (extendedColorNeeded && needed) *extendedColorNeeded = 1;
    }

    if (flags[FONT_PART_ATTRIBUTES]) attributes = change->attributes;
    // The effect to remove is the font's own before anything is added:
    // +SUPERSCRIPT removes a shadow, and the shadow with the script added
    // would read as emboss.
    if (flags[FONT_PART_REMOVE_ATTRIBUTES]) attributes = RemoveEffects(attributes, change->remove_attributes);
    if (flags[FONT_PART_ADD_ATTRIBUTES]) attributes |= change->add_attributes;
    // The ordinary attribute bits are removed after the addition, as in ApplyFontOverride. Effect
    // bits are masked out because RemoveEffects has dealt with them, and clearing them here would
    // damage an effect just added.
    if (flags[FONT_PART_REMOVE_ATTRIBUTES])
        attributes &= static_cast<BYTE>(~(change->remove_attributes & ~kEffectBits));
    // Tested on the final attributes, so an effect just added counts as well as one that was kept.
    if (effectLeft && (attributes & FONT_EFFECT)) *effectLeft = 1;
    WriteFont(font, MakeFontID(face, attributes, color, size));
    return 0;
}

// Returns 1 when the font meets every flagged part of the filter, and 0 otherwise or when an
// argument is null.
extern "C" int FontNotFiltered(const FONTID* font, const font_override* filter, const DWORD* flags) {
    if (!font || !filter || !flags) return 0;
    const FONTID value = ReadFont(font);
    if (!PassesFaceAndSize(value, filter, flags)) return 0;
    if (flags[FONT_PART_COLOR] && FontColor(value) != filter->color) return 0;
    return PassesAttributes(value, filter, flags) ? 1 : 0;
}

// Like FontNotFiltered, with the colour value as a further source for the colour and highlight
// tests; colorValue may be null.
extern "C" int FontNotFilteredExt(const FONTID* font, const BYTE* colorValue, const font_override* filter,
                                  const DWORD* flags) {
    if (!font || !filter || !flags) return 0;
    const FONTID value = ReadFont(font);
    if (!PassesFaceAndSize(value, filter, flags)) return 0;
    const WORD valueFlags = colorValue ? ReadColorFlags(colorValue) : 0;
    if (flags[FONT_PART_COLOR]) {
        if (FontColor(value) != filter->color) return 0;
        if (!colorValue) {
            // Without a colour value the font has only its palette colour, so it cannot meet a
            // filter that asks for an RGB one.
            if (filter->rgb != 0) return 0;
        } else if ((valueFlags & COLOR_FLAG_RGB) != (filter->color_flags & COLOR_FLAG_RGB)) {
            const DWORD rgb = ColorValueRGB(colorValue);
            const bool sameRgb = (valueFlags & COLOR_FLAG_RGB) && rgb == filter->rgb;
            // The two sides store the colour in different forms here, so a match through the basic
            // palette is accepted too: an RGB value equal to RGB_TABLE[2] passes for filter colour
            // 2.
            if (!sameRgb && BasicPaletteRow(rgb) != filter->color) return 0;
        }
    }
    if (!PassesAttributes(value, filter, flags)) return 0;
    if (colorValue) {
        // The plain highlight part asks for a font without any highlight. The added part needs at
        // least one of its bits present, the removed part none.
        if (flags[FONT_PART_HIGHLIGHT] && (valueFlags & COLOR_FLAG_HIGHLIGHTS)) return 0;
        if (flags[FONT_PART_ADD_HIGHLIGHT] && !(valueFlags & filter->add_highlight)) return 0;
        if (flags[FONT_PART_REMOVE_HIGHLIGHT] && (valueFlags & filter->remove_highlight)) return 0;
    } else {
        // No colour value means no highlight bits, so a filter that asks for some cannot be met.
        if (flags[FONT_PART_ADD_HIGHLIGHT] && filter->add_highlight != 0) return 0;
        if (flags[FONT_PART_REMOVE_HIGHLIGHT] && filter->remove_highlight != 0) return 0;
    }
    return 1;
}
