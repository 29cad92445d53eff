/*
 * Turns length text into a LENGTH_VALUE and a LENGTH_VALUE back into text. Both directions pass
 * their numbers through Clamp, which is what keeps the cut to an integer defined and the local
 * text buffer large enough. Flags pile up over calls on the same value, so a caller that wants a
 * fresh reading clears the value first.
 */
#include "generation/length_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"

namespace {

constexpr double kTwipsPerInch = 1440.0;

// Lengths come from property text and stored records alike: a huge,
// infinite or NaN number would make the integer cut undefined and "%f" print
// hundreds of digits.
double Clamp(double number) {
    // NaN compares false with both bounds and would pass through unchanged, hence its own test.
    if (std::isnan(number)) return 0.0;
    if (number < LENGTH_VALUE_MIN) return LENGTH_VALUE_MIN;
    if (number > LENGTH_VALUE_MAX) return LENGTH_VALUE_MAX;
    return number;
}

// The cut is toward zero: 12.9 becomes 12 and -12.9 becomes -12.
long Whole(double number) { return static_cast<long>(Clamp(number)); }

struct UnitWord {
    const char* word;
    uint8_t unit;
};

// Tried in this order, not by position: "2inch" is inches.
constexpr UnitWord kUnitWords[] = {
    {"px", LENGTH_UNIT_PIXELS}, {"%", LENGTH_UNIT_PERCENT}, {"in", LENGTH_UNIT_TWIPS},
    {"ch", LENGTH_UNIT_CH},     {"em", LENGTH_UNIT_EM},     {"ex", LENGTH_UNIT_EX},
};

}  // namespace

extern "C" {

void ParseLengthValue(LENGTH_VALUE* value, const char* text, int keepUnit) {
    if (!value || !text) return;
    const size_t length = std::strlen(text);
    if (stristr(text, "auto")) {
        value->Flags |= LENGTH_FLAG_AUTO;
        if (length == 4 && !keepUnit) return;
    }
    if (stristr(text, "inherit")) {
        value->Flags |= LENGTH_FLAG_INHERIT;
        if (length == 7 && !keepUnit) return;
    }
    value->Length = Clamp(std::atof(text));
    if (!keepUnit) value->Units = LENGTH_UNIT_PIXELS;
    // Flags set before this call count too. Leaving here also keeps the "in" of "inherit" from
    // being taken for inches below.
    if (value->Flags) {
        value->Units = LENGTH_UNIT_NONE;
        return;
    }
    for (const UnitWord& entry : kUnitWords) {
        if (!stristr(text, entry.word)) continue;
        value->Units = entry.unit;
        // "1.5in" is kept as 1.5 * 1440 = 2160 twips; the product is held to the range again.
        if (entry.unit == LENGTH_UNIT_TWIPS) value->Length = Clamp(value->Length * kTwipsPerInch);
        break;
    }
}

void FormatLengthValue(const LENGTH_VALUE* value, char* destination) {
    if (!value || !destination) return;
    char text[LENGTH_TEXT_SIZE];
    int used = 0;
    text[0] = '\0';
    // Each piece is known to fit: the flag words take 13 bytes, the longest
    // number "-1491308.088889in" or "-2147483648px" 17.
    auto add = [&](const char* format, auto number) {
        const int room = static_cast<int>(sizeof text) - used;
        const int written = std::snprintf(text + used, room, format, number);
        if (written > 0 && written < room) used += written;
        text[used] = '\0';
    };
    if (value->Flags & LENGTH_FLAG_AUTO) add("%s", "auto ");
    if (value->Flags & LENGTH_FLAG_INHERIT) add("%s", "inherit ");
    switch (value->Units) {
        case LENGTH_UNIT_TWIPS: add("%fin", Clamp(value->Length) / kTwipsPerInch); break;
        case LENGTH_UNIT_PIXELS: add("%ldpx", Whole(value->Length)); break;
        case LENGTH_UNIT_PERCENT: add("%ld%%", Whole(value->Length)); break;
        case LENGTH_UNIT_EM: add("%ldem", Whole(value->Length)); break;
        case LENGTH_UNIT_EX: add("%ldex", Whole(value->Length)); break;
        case LENGTH_UNIT_CH: add("%ldch", Whole(value->Length)); break;
        default: break;
    }
    // With a flag and no unit the text ends in the flag's blank: "auto " becomes "auto".
    if ((value->Flags & (LENGTH_FLAG_AUTO | LENGTH_FLAG_INHERIT)) && used > 0 && text[used - 1] == ' ')
        text[--used] = '\0';
    // The destination must already end in a NUL and have room for the addition.
    std::strcat(destination, text);
}
}
