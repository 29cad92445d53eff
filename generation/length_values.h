// CSS-like lengths of layer positions and sizes ("auto", "inherit", "12px",
// "50%", "1.5in", "2em", "1ex", "3ch") read into a LENGTH_VALUE and written
// back as text.
#ifndef GENERATION_LENGTH_VALUES_H
#define GENERATION_LENGTH_VALUES_H

#include "core/cd_records.h"
#include "core/export.h"

// LENGTH_VALUE flags.
constexpr uint16_t LENGTH_FLAG_AUTO = 0x0001;
constexpr uint16_t LENGTH_FLAG_INHERIT = 0x0002;

// LENGTH_VALUE units. Inches are kept as twips (1,440 to the inch).
enum : uint8_t {
    LENGTH_UNIT_NONE = 0,
    LENGTH_UNIT_TWIPS = 1,
    LENGTH_UNIT_PIXELS = 2,
    LENGTH_UNIT_PERCENT = 3,
    LENGTH_UNIT_EM = 4,
    LENGTH_UNIT_EX = 5,
    LENGTH_UNIT_CH = 6,
};

// Every number kept in a length lies in this range (NaN counts as 0), so
// that it cuts to a 32-bit integer and prints in a few characters.
constexpr double LENGTH_VALUE_MIN = -2147483648.0;
constexpr double LENGTH_VALUE_MAX = 2147483647.0;

// The most FormatLengthValue appends, its NUL included: "auto inherit " and
// the longest number with its unit.
constexpr int LENGTH_TEXT_SIZE = 32;

extern "C" {

// Reads the text into the value. "auto" and "inherit" anywhere (any case)
// add their flags, which are never cleared; the text that is just one of
// those words, with keepUnit 0, changes nothing else. Otherwise the number
// at the start of the text (0 without one) becomes the value, held to the
// range above, and the unit comes from the first of "px", "%", "in" (the
// value then turned into twips), "ch", "em", "ex" found anywhere in the
// text; without one it is pixels, or with keepUnit the unit it had. A value
// with any flag gets no unit. Null arguments change nothing.
DOVRA_EXPORT void ParseLengthValue(LENGTH_VALUE* value, const char* text, int keepUnit);

// Appends the value as text to the destination's contents: "auto" and/or
// "inherit", then the number in its unit ("%f" inches, whole pixels, per
// cent, em, ex, ch), blank-separated. At most LENGTH_TEXT_SIZE - 1 bytes
// are added, whatever the value holds. Null arguments write nothing.
DOVRA_EXPORT void FormatLengthValue(const LENGTH_VALUE* value, char* destination);
}

#endif
