/*
 * Reads colour text into palette indexes and colour values, and writes them back as text.
 * ParseColorString and TranslateColorToDWORD call each other: the parser handles names and passes
 * numeric forms to the translator, which passes what it cannot decode to the parser. This ends
 * because the parser hands over only forms the translator decodes by itself, a rule that any new
 * form must keep. The Calculate functions go the other way, and global_client_preference picks the
 * set of names in both directions.
 */
#include "generation/colour_values.h"

#include <stdio.h>
#include <string.h>

#include "core/item.h"
#include "core/little_endian.h"
#include "core/strings.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number as atoi reads it (blanks, a sign, digits), held to
// COLOR_NUMBER_MAX either way so that a long digit run cannot overflow.
int ReadNumber(const char* p) {
    while (IsSpace(*p)) ++p;
    int sign = 1;
    // The sign is read and stepped over in one go; a plus sign only moves the pointer.
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Holding the value after every digit keeps the next multiplication by ten within an int.
        if (value > COLOR_NUMBER_MAX) value = COLOR_NUMBER_MAX;
    }
    return sign * value;
}

// Out of range values go to the nearer end: -5 gives 0 and 300 gives 255.
BYTE Component(int value) { return static_cast<BYTE>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Up to two hexadecimal digits, stopping at the first that is not one.
BYTE HexPair(const char* p) {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        int digit = HexDigit(p[i]);
        // Stopping here also keeps the loop from reading past the NUL. The digits before it count
        // as the whole number, so "4G" gives 4.
        if (digit < 0) break;
        value = value * 16 + digit;
    }
    return static_cast<BYTE>(value);
}

BYTE HexDoubled(char c) {
    int digit = HexDigit(c);
    // Times 17 repeats the digit: F gives 255 (FF) and 8 gives 136 (88).
    return static_cast<BYTE>(digit < 0 ? 0 : digit * 17);
}

// The length must be tested as well, since IsAllHex accepts an empty text.
bool IsSixHex(const char* text) { return strlen(text) == 6 && IsAllHex(text); }

const char* SkipBlanks(const char* p) {
    while (*p == ' ') ++p;
    return p;
}

// The next ',' of an RGB list; stops at a blank or the end.
const char* NextComma(const char* p) {
    while (*p && *p != ',' && *p != ' ') ++p;
    return p;
}

// The caller has made sure that the text starts with the three letters RGB. The bracket is
// optional, and components that are not given stay 0: "rgb(10, 20)" gives 10, 20, 0 and so
// 0x0000140A.
DWORD TranslateRGBList(const char* text) {
    const char* p = SkipBlanks(text + 3);
    if (*p == '(') ++p;
    int components[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        p = SkipBlanks(p);
        components[i] = ReadNumber(p);
        p = NextComma(p);
        // A blank after a number ends the list, so text that follows the colour, such as a
        // gradient, is not read as a component.
        if (*p != ',') break;
        ++p;
    }
    return MakeColorValue(Component(components[0]), Component(components[1]), Component(components[2]));
}

// Gives the lowest row with this colour. The result is 0 both for row 0 and for a colour that is
// not in the palette, so callers cannot tell the two apart by the index.
WORD FirstPaletteRow(DWORD rgb) {
    for (WORD row = 0; row <= PALETTE_INDEX_MAX; ++row)
        if (RGB_TABLE[row] == rgb) return row;
    return 0;
}

WORD LastPaletteRow(DWORD rgb) {
    // The counter is a signed int because an unsigned one would never fall below 0 and end the
    // loop.
    for (int row = PALETTE_INDEX_MAX; row >= 0; --row)
        if (RGB_TABLE[row] == rgb) return static_cast<WORD>(row);
    return 0;
}

// Which client preference a basic name needs.
enum class Preference { Any, Web, Platform };

struct BasicColorName {
    const char* name;
    WORD index;
    Preference preference;
};

// Tested in this order; the first hit wins.
const BasicColorName kBasicColorNames[] = {
    {"BLACK", 0, Preference::Any},           {"WHITE", 1, Preference::Any},
    {"DARKBLUE", 10, Preference::Any},       {"NAVY", 10, Preference::Any},
    {"DARKCYAN", 13, Preference::Any},       {"TEAL", 13, Preference::Any},
    {"DARKGREEN", 9, Preference::Any},       {"GREEN", 9, Preference::Web},
    {"DARKMAGENTA", 11, Preference::Any},    {"PURPLE", 11, Preference::Any},
    {"DARKRED", 8, Preference::Any},         {"MAROON", 8, Preference::Any},
    {"DARKYELLOW", 12, Preference::Any},     {"OLIVE", 12, Preference::Any},
    {"RED", 2, Preference::Any},             {"GREEN", 3, Preference::Platform},
    {"LIME", 3, Preference::Any},            {"BLUE", 4, Preference::Any},
    {"MAGENTA", 5, Preference::Any},         {"FUCHSIA", 5, Preference::Any},
    {"CYAN", 7, Preference::Any},            {"AQUA", 7, Preference::Any},
    {"YELLOW", 6, Preference::Any},          {"LIGHTGRAY", 15, Preference::Any},
    {"LIGHTGREY", 15, Preference::Any},      {"SILVER", 15, Preference::Any},
    {"GRAY", 14, Preference::Any},           {"GREY", 14, Preference::Any},
};

bool FindBasicColorName(const char* text, WORD* index) {
    for (const BasicColorName& basic : kBasicColorNames) {
        // GREEN has two rows, and the preference lets just one of them through: 9 when it is 0, 3
        // otherwise. This matches kWebNames and kPlatformNames, where "Green" stands at those same
        // positions.
        if (basic.preference == Preference::Web && global_client_preference != 0) continue;
        if (basic.preference == Preference::Platform && global_client_preference == 0) continue;
        // The name may stand anywhere in the text as a word of its own. When the text holds
        // several names, the order of the table decides and not their order in the text.
        if (CheckAlphaToken(text, basic.name)) {
            *index = basic.index;
            return true;
        }
    }
    return false;
}

const char* const kPlatformNames[BASIC_COLOR_COUNT] = {
    "Black",   "White",     "Red",      "Green",       "Blue",       "Magenta",  "Yellow", "Cyan",
    "DarkRed", "DarkGreen", "DarkBlue", "DarkMagenta", "DarkYellow", "DarkCyan", "Gray",   "LightGray"};
const char* const kWebNames[BASIC_COLOR_COUNT] = {
    "Black",  "White", "Red",  "Lime",   "Blue",  "Fuchsia", "Yellow", "Aqua",
    "Maroon", "Green", "Navy", "Purple", "Olive", "Teal",    "Gray",   "Silver"};

// The record when its length byte covers a whole colour value; else null.
const BYTE* UsableColorRecord(const BYTE* record) {
    // Reads the length byte at offset 1, so a record that is not null must have at least two
    // bytes.
    return record && record[1] >= COLOR_RECORD_LENGTH ? record : nullptr;
}

}  // namespace

extern "C" int IsAllHex(const char* text) {
    if (!text) return 0;
    for (const char* p = text; *p; ++p)
        if (HexDigit(*p) < 0) return 0;
    return 1;
}

// Finds the token in any case, provided no letter stands right before it, and returns a pointer
// into the caller's text. Only the first occurrence is looked at.
extern "C" char* CheckAlphaStart(const char* text, const char* token) {
    if (!text || !token || !*token) return nullptr;
    char* found = stristr(text, token);
    if (!found) return nullptr;
    if (found > text && IsLetter(found[-1])) return nullptr;
    return found;
}

// Also refuses a letter right after the token, so RED is not found in "REDDISH". Digits may
// follow, which lets "RGB10,20,30" match RGB.
extern "C" char* CheckAlphaToken(const char* text, const char* token) {
    char* found = CheckAlphaStart(text, token);
    if (!found || IsLetter(found[strlen(token)])) return nullptr;
    return found;
}

extern "C" DWORD TranslateColorToDWORD(const char* text) {
    if (!text) return 0;
    size_t length = strlen(text);
    if (strncasecmp(text, "RGB", 3) == 0) return TranslateRGBList(text);
    // Seven characters or more are read as #RRGGBB and the rest is ignored. "#0A1400" gives red
    // 10, green 20, blue 0.
    if (text[0] == '#' && length > 6) return MakeColorValue(HexPair(text + 1), HexPair(text + 3), HexPair(text + 5));
    if (text[0] == '#' && length == 4)
        return MakeColorValue(HexDoubled(text[1]), HexDoubled(text[2]), HexDoubled(text[3]));
    if (IsSixHex(text)) return MakeColorValue(HexPair(text), HexPair(text + 2), HexPair(text + 4));
    WORD index = 0;
    DWORD rgb = 0;
    // Text that cannot be parsed gives 0, the same value as black.
    return ParseColorString(text, &index, &rgb) == 0 ? rgb : 0;
}

// Index is read as well as written: its value on entry is the colour used for WINDOWTEXT, so
// callers must set it first. Either pointer may be null. Both results are cleared before the text
// is examined and stay 0 when COLOR_STRING_BAD is returned.
extern "C" WORD ParseColorString(const char* text, WORD* index, DWORD* rgb) {
    WORD indexHere = 0;
    DWORD rgbHere = 0;
    if (!index) index = &indexHere;
    if (!rgb) rgb = &rgbHere;
    // WINDOWTEXT stands for the caller's own colour.
    const WORD entryIndex = *index;
    *index = 0;
    *rgb = 0;
    if (!text) return COLOR_STRING_BAD;

    const size_t length = strlen(text);
    // A single word is either six hex digits or a name. It always returns 0, and an unknown word
    // gets index 0 with that row's colour.
    const bool oneWord = !strchr(text, ' ') && strncasecmp(text, "RGB", 3) != 0 && text[0] != '#';
    WORD found = 0;
    if (oneWord) {
        if (IsSixHex(text)) {
            *rgb = TranslateColorToDWORD(text);
            *index = FirstPaletteRow(*rgb);
        } else if (FindBasicColorName(text, &found)) {
            *index = found;
            *rgb = RGB_TABLE[found];
        } else if (CheckAlphaToken(text, "WINDOWTEXT")) {
            *index = entryIndex;
            // An index outside the palette is handed back unchanged, but its colour stays 0
            // because there is no row to read.
            if (entryIndex <= PALETTE_INDEX_MAX) *rgb = RGB_TABLE[entryIndex];
        } else if (const extended_color_choice* choice = FindExtendedColorChoice(text)) {
            *index = choice->index;
            *rgb = TranslateColorToDWORD(choice->hex);
        } else {
            *rgb = RGB_TABLE[0];
        }
        return 0;
    }

    // A '#' text of another length goes on to the searches below.
    if (text[0] == '#' && (length == 4 || length >= 7)) {
        *rgb = TranslateColorToDWORD(text);
        *index = FirstPaletteRow(*rgb);
        return 0;
    }
    // Here the name is one word among others, as in "1px solid red", which gives index 2.
    if (FindBasicColorName(text, &found)) {
        *index = found;
        *rgb = RGB_TABLE[found];
        return 0;
    }
    // "COLOR 17" comes this way: the number is read from just after the word, with blanks skipped,
    // and gives index 17.
    if (const char* color = CheckAlphaToken(text, "COLOR")) {
        // A number past the palette would be cut to a byte by every caller.
        int number = ReadNumber(color + 5);
        if (number < 0 || number > PALETTE_INDEX_MAX) return COLOR_STRING_BAD;
        *index = static_cast<WORD>(number);
        *rgb = RGB_TABLE[number];
        return 0;
    }
    // The list may start later in the text, and the translator is given the text from RGB onwards.
    // A colour that stands in several rows gets the highest one here, while the hex forms above
    // take the lowest.
    if (const char* list = CheckAlphaToken(text, "RGB")) {
        *rgb = TranslateColorToDWORD(list);
        *index = LastPaletteRow(*rgb);
        return 0;
    }
    return COLOR_STRING_BAD;
}

// Style 0 gives a name, 1 the rgb() form and higher values the # form. The destination must have
// room for COLOR_STRING_SIZE bytes, the limit given to every snprintf. The result is always 0,
// even for a null destination.
extern "C" WORD CalculateColorString(WORD index, char* destination, LONG style) {
    if (!destination) return 0;
    const bool basic = index < BASIC_COLOR_COUNT;
    const DWORD rgb = basic ? RGB_TABLE[index] : 0;
    if (style == 0) {
        if (basic)
            snprintf(destination, COLOR_STRING_SIZE, "%s",
                     (global_client_preference != 0 ? kPlatformNames : kWebNames)[index]);
        else
            snprintf(destination, COLOR_STRING_SIZE, "COLOR%d", index);
    } else if (style < 2) {
        snprintf(destination, COLOR_STRING_SIZE, "rgb(%d,%d,%d)", ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
    } else if (index == 15) {
        snprintf(destination, COLOR_STRING_SIZE, "#C0C0C0");
    } else {
        snprintf(destination, COLOR_STRING_SIZE, "#%02x%02x%02x", ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
    }
    return 0;
}

// Chooses between the colour record and the palette index. A null or too short record counts as
// having no flags, and the index alone then decides the text.
extern "C" WORD CalculateColorStringExt(WORD index, const BYTE* colorRecord, char* destination, DWORD cssMode) {
    if (!destination) return 0;
    const BYTE* record = UsableColorRecord(colorRecord);
    const WORD flags = record ? WordAt(record + 2) : 0;
    const bool hasRgb = (flags & COLOR_FLAG_RGB) != 0;
    if (cssMode != 0) {
        // CSS text takes the record's colour even when it equals a palette colour, and leaves out
        // any gradient.
        if (hasRgb) {
            snprintf(destination, COLOR_STRING_SIZE, "rgb(%d,%d,%d)", record[4], record[5], record[6]);
            return 0;
        }
        return CalculateColorString(index, destination, 1);
    }
    bool plainPalette = false;
    // A record of exactly the basic length whose colour is first found at the row of index adds
    // nothing to the index, so the colour is written by name. A longer record may hold more and
    // keeps its RGB form.
    if (record && record[1] == COLOR_RECORD_LENGTH) {
        const DWORD rgb = MakeColorValue(record[4], record[5], record[6]);
        for (WORD row = 0; row < BASIC_COLOR_COUNT; ++row) {
            if (RGB_TABLE[row] != rgb) continue;
            plainPalette = row == index;
            break;
        }
    }
    if (hasRgb && !plainPalette) {
        // Written without brackets, a form that TranslateRGBList also reads. The return value is
        // the position of the NUL, where the gradient text is joined on.
        int written = snprintf(destination, COLOR_STRING_SIZE, "RGB%d,%d,%d", record[4], record[5], record[6]);
        // The gradient's colour value ends the longer record; a shorter one
        // has none to read.
        if ((flags & COLOR_FLAG_GRADIENT) && record[1] >= COLOR_RECORD_GRADIENT_LENGTH)
            snprintf(destination + written, COLOR_STRING_SIZE - written, " GRADIENT%d,%d,%d", record[10], record[11],
                     record[12]);
        return 0;
    }
    return CalculateColorString(index, destination, 0);
}
