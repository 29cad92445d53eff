// Font text, such as "Arial 12pt Red +Bold -Italic", "BLUE +UNDERLINE",
// "monospace" or "Plain": read into a font_override pair and written back
// from a FONTID for the property readers.
#ifndef GENERATION_FONT_STRINGS_H
#define GENERATION_FONT_STRINGS_H

#include "core/cd_records.h"
#include "core/export.h"
#include "generation/font_override.h"
#include "platform/types.h"

class TarvoRTItem;

// Font texts are read up to this many characters.
constexpr int FONT_STRING_READ_MAX = 99;
// A destination of the CalculateFontString family holds this many bytes:
// every attribute word, a colour text, a size and a face name fit.
constexpr int FONT_STRING_SIZE = 256;

// Property codes that CalculateFontStringInternal writes.
constexpr short FONT_PROPERTY_FONT = 2317;        // every part
constexpr short FONT_PROPERTY_FONT_COLOR = 2318;
constexpr short FONT_PROPERTY_FONT_FACE = 2319;
constexpr short FONT_PROPERTY_POINT_SIZE = 2328;
constexpr short FONT_PROPERTY_TEXT_ATTRIBUTES = 2333;

extern "C" {

// Parses the change text into overrides[0] and flags[0], and the filter
// text into overrides[1] and flags[1]; both pairs are zeroed first, and a
// null or empty text leaves its pair zero. Faces are looked up in the item's
// face table (none with a null item). 1028 when the change text is null
// (nothing written), else 0.
DOVRA_EXPORT WORD ParseFontString(const char* change, const char* filter, TarvoRTItem* item,
                                  font_override* overrides, DWORD (*flags)[FONT_PART_COUNT]);

// Writes the font as property text into destination (FONT_STRING_SIZE
// bytes), words separated by a blank: attributes and highlights (code
// 2333), the colour (2318), "<n>pt" (2328), the face name (2319), or all of
// them (2317). The colour record (or null) gives the highlights and an RGB
// colour. Returns 0; 1028 for a null font or destination.
DOVRA_EXPORT WORD CalculateFontStringInternal(const FONTID* font, const BYTE* colorRecord, TarvoRTItem* item,
                                              char* destination, short code);
// The same for the FONTID of a TEXT record. 1028 (and "") for a record too
// short to hold one.
DOVRA_EXPORT WORD CalculateFontString(const BYTE* textRecord, TarvoRTItem* item, char* destination, short code);
// The same with the other TEXT record's FONTID when one is given, and the
// colour record.
DOVRA_EXPORT WORD CalculateFontStringExt(const BYTE* textRecord, const BYTE* otherTextRecord,
                                         const BYTE* colorRecord, TarvoRTItem* item, char* destination,
                                         short code);
}

#endif
