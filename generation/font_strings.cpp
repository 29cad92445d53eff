/*
 * Reads font text into a change and filter pair of font_override with flag rows, and writes a
 * FONTID back as text. In parsing, ParseOne makes two copies of the text, one in its own case for
 * the generic family words and one in upper case for the rest, and passes them to readers that
 * share one override and one flag row. Numbers are read before the colour, because the colour
 * parser starts from the palette index they left. In writing, the TEXT record entry points fetch
 * the FONTID and CalculateFontStringInternal appends the words the property code asks for.
 */
#include "generation/font_strings.h"

#include <stdio.h>
#include <string.h>

#include "core/item.h"
#include "core/strings.h"
#include "generation/colour_tables.h"
#include "generation/colour_values.h"

namespace {

constexpr WORD kBadArgument = 1028;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A digit run's value, held to COLOR_NUMBER_MAX.
int RunValue(const char* start, const char* end) {
    // The cap is applied after each digit rather than at the end, so a long run of digits stays at
    // the cap instead of overflowing the int.
    int value = 0;
    for (const char* p = start; p < end; ++p) {
        value = value * 10 + (*p - '0');
        if (value > COLOR_NUMBER_MAX) value = COLOR_NUMBER_MAX;
    }
    return value;
}

bool Follows(const char* text, const char* at, const char* word) {
    // The length test comes first, so the comparison cannot start before the beginning of the
    // text. The word must end directly before at, with no blank between.
    size_t length = strlen(word);
    return static_cast<size_t>(at - text) >= length && strncmp(at - length, word, length) == 0;
}

// The run is an RGB component: after RGB, its blanks and its '(', or after
// a ','.
bool IsRGBComponent(const char* text, const char* run) {
    // In "RGB (12,34,56)" the 12 is traced back over '(' and the blank to RGB, while 34 and 56 are
    // accepted by the comma alone.
    if (run > text && run[-1] == ',') return true;
    const char* p = run;
    while (p > text && p[-1] == ' ') --p;
    if (p > text && p[-1] == '(') --p;
    while (p > text && p[-1] == ' ') --p;
    return Follows(text, p, "RGB");
}

// Digit runs: sizes, and palette numbers after COLOR.
void ReadNumbers(const char* text, font_override* result, DWORD* given) {
    const char* p = text;
    while (*p) {
        // Without this skip the digits of a colour such as #FF0012 would be taken for a point
        // size. The loop stops on the first character that is not a hex digit, which is then
        // examined as usual.
        if (*p == '#') {
            // A hexadecimal colour, not a size.
            for (++p; IsHexDigit(*p); ++p) {
            }
            continue;
        }
        if (!IsDigit(*p)) {
            ++p;
            continue;
        }
        const char* start = p;
        while (IsDigit(*p)) ++p;
        // p already stands behind the run, so skipping it here still moves the scan forward.
        if (IsRGBComponent(text, start)) continue;
        const int value = RunValue(start, p);
        // "COLOR12" gives palette index 12, while the 12 of "12pt" falls through to the point
        // size.
        if (Follows(text, start, "COLOR")) {
            // Beyond the palette the colour is left as it was.
            if (value <= PALETTE_INDEX_MAX) {
                result->color = static_cast<BYTE>(value);
                given[FONT_PART_COLOR] = 1;
            }
            continue;
        }
        result->point_size = static_cast<BYTE>(value);
        // Only 1 to 100 raises the flag; a run such as 0 gives no size of its own.
        if (value >= 1 && value <= 100) given[FONT_PART_SIZE] = 1;
    }
}

void ReadFace(const char* original, const char* upper, TarvoRTItem* item, font_override* result, DWORD* given) {
    // "sans-serif" has to be tested before "serif", which it contains. These words match in lower
    // case only, since the text is searched in its original case.
    if (strstr(original, "sans-serif")) {
        result->face = FONT_FACE_SWISS;
        given[FONT_PART_FACE] = 1;
    } else if (strstr(original, "serif") || strstr(original, "cursive") || strstr(original, "fantasy")) {
        result->face = FONT_FACE_ROMAN;
        given[FONT_PART_FACE] = 1;
    } else if (strstr(original, "monospace")) {
        result->face = FONT_FACE_TYPEWRITER;
        given[FONT_PART_FACE] = 1;
    }
    // The item's face table comes after the generic words, so a face name found in the text
    // replaces a generic face.
    if (!item || !item->internal) return;
    const _internal_RTITEM* internal = item->internal;
    const WORD count = internal->face_count < FACE_TABLE_SIZE ? internal->face_count : FACE_TABLE_SIZE;
    size_t longest = 0;
    for (WORD i = 0; i < count; ++i) {
        char name[FACE_NAME_SIZE];
        // Stopping one short of the buffer leaves room for the terminator, even when the table
        // entry fills its field without one.
        size_t length = strnlen(internal->faces[i].Name, FACE_NAME_SIZE - 1);
        memcpy(name, internal->faces[i].Name, length);
        name[length] = '\0';
        strupr(name);
        // The longest name wins: with "Arial" and "Arial Narrow" both in the table, "Arial Narrow
        // 12pt" takes the second in either order. An empty name has length 0 and is dropped here;
        // strstr would otherwise find it in every text.
        if (length <= longest || !strstr(upper, name)) continue;
        longest = length;
        result->face = internal->faces[i].Face;
        given[FONT_PART_FACE] = 1;
    }
}

struct AttributeWord {
    const char* word;
    BYTE bits;
    bool whole;  // the whole word; else a longer word beginning with it counts
};

// Words are in upper case because they are looked up in the upper-case copy. EMBOSS (0x90)
// contains the superscript bit and EXTRUDE (0xA0) the subscript bit, so entries must be told apart
// by their whole value, not by a mask.
const AttributeWord kAttributeWords[] = {
    {"BOLD", FONT_BOLD, true},
    {"ITALIC", FONT_ITALIC, false},
    {"UNDERLINE", FONT_UNDERLINE, false},
    {"STRIKE", FONT_STRIKE, false},
    {"SUPERSCRIPT", FONT_SUPERSCRIPT, true},
    {"SUBSCRIPT", FONT_SUBSCRIPT, true},
    {"EMBOSS", FONT_EMBOSS, false},
    {"EXTRUDE", FONT_EXTRUDE, false},
    {"SHADOW", FONT_SHADOW, false},
};

struct HighlightWord {
    const char* word;
    WORD bits;
};

const HighlightWord kHighlightWords[] = {
    {"HIGHLIGHTYELLOW", HIGHLIGHT_YELLOW},
    {"HIGHLIGHTPINK", HIGHLIGHT_PINK},
    {"HIGHLIGHTBLUE", HIGHLIGHT_BLUE},
    {"SYSTEMCOLOR", HIGHLIGHT_SYSTEM_COLOR},
};

// A word at the very start has no character before it; the '\0' makes it count as unsigned and
// avoids reading in front of the text.
char Prefix(const char* text, const char* at) { return at > text ? at[-1] : '\0'; }

// The character directly before a word chooses where its bits go. "BOLD +ITALIC -UNDERLINE" gives
// attributes 0x01, add_attributes 0x02 and remove_attributes 0x04, each with its own flag.
void ReadAttributes(const char* text, font_override* result, DWORD* given) {
    for (const AttributeWord& entry : kAttributeWords) {
        const char* at = entry.whole ? CheckAlphaToken(text, entry.word) : CheckAlphaStart(text, entry.word);
        if (!at) continue;
        const char prefix = Prefix(text, at);
        if (prefix == '+') {
            result->add_attributes |= entry.bits;
            given[FONT_PART_ADD_ATTRIBUTES] = 1;
            if (entry.bits == FONT_SUPERSCRIPT || entry.bits == FONT_SUBSCRIPT) {
                // A script and a shadow do not go together.
                result->remove_attributes |= FONT_SHADOW;
                given[FONT_PART_REMOVE_ATTRIBUTES] = 1;
            }
        } else if (prefix == '-') {
            result->remove_attributes |= entry.bits;
            given[FONT_PART_REMOVE_ATTRIBUTES] = 1;
        } else {
            result->attributes |= entry.bits;
            given[FONT_PART_ATTRIBUTES] = 1;
        }
    }
    for (const HighlightWord& entry : kHighlightWords) {
        const char* at = CheckAlphaStart(text, entry.word);
        if (!at) continue;
        const char prefix = Prefix(text, at);
        // Highlights are recorded twice: in the add or remove mask, and in color_flags as the
        // exact value. An unsigned word and one with '+' store the same bits and differ only in
        // the flag they raise.
        if (prefix == '-') {
            result->remove_highlight |= entry.bits;
            result->color_flags &= static_cast<WORD>(~entry.bits);
            given[FONT_PART_REMOVE_HIGHLIGHT] = 1;
        } else {
            result->add_highlight |= entry.bits;
            result->color_flags |= entry.bits;
            given[prefix == '+' ? FONT_PART_ADD_HIGHLIGHT : FONT_PART_HIGHLIGHT] = 1;
        }
    }
    // PLAIN is handled last so that it overrides exact attributes read above: "BOLD PLAIN" ends
    // with attributes 0. Signed words survive it, so "PLAIN +BOLD" still adds 0x01. The system
    // colour bits in color_flags are left alone.
    if (CheckAlphaToken(text, "PLAIN")) {
        const WORD highlights = HIGHLIGHT_YELLOW | HIGHLIGHT_PINK | HIGHLIGHT_BLUE;
        result->attributes = 0;
        given[FONT_PART_ATTRIBUTES] = 1;
        result->color_flags &= static_cast<WORD>(~highlights);
        given[FONT_PART_HIGHLIGHT] = 1;
        result->remove_highlight |= highlights;
        given[FONT_PART_REMOVE_HIGHLIGHT] = 1;
    }
}

void ParseOne(const char* text, TarvoRTItem* item, font_override* result, DWORD* given) {
    if (!text || !*text) return;
    char original[FONT_STRING_READ_MAX + 1];
    // Text beyond FONT_STRING_READ_MAX characters is ignored, and the buffers hold one byte more
    // for the terminator.
    const size_t length = strnlen(text, FONT_STRING_READ_MAX);
    memcpy(original, text, length);
    original[length] = '\0';
    char upper[FONT_STRING_READ_MAX + 1];
    memcpy(upper, original, length + 1);
    strupr(upper);

    ReadFace(original, upper, item, result, given);
    ReadNumbers(upper, result, given);
    WORD index = result->color;  // what WINDOWTEXT keeps
    DWORD rgb = 0;
    // A failed colour parse is not an error: a palette number found by ReadNumbers then stays in
    // force together with its flag.
    if (ParseColorString(upper, &index, &rgb) == 0) {
        result->color = static_cast<BYTE>(index);
        result->rgb = rgb;
        given[FONT_PART_COLOR] = 1;
    }
    ReadAttributes(upper, result, given);
}

// Appends words to a destination of FONT_STRING_SIZE bytes, each followed
// by a blank; what does not fit is left out.
class WordWriter {
public:
    explicit WordWriter(char* destination) : destination_(destination) { destination_[0] = '\0'; }
    void Add(const char* word) {
        const size_t length = strlen(word);
        // The word, its blank and the terminator must all fit. With 250 bytes used, a 4-letter
        // word ends with its terminator at byte 255, the last one, and a 5-letter word is left
        // out.
        if (!length || used_ + length + 1 >= static_cast<size_t>(FONT_STRING_SIZE)) return;
        memcpy(destination_ + used_, word, length);
        used_ += length;
        destination_[used_++] = ' ';
        destination_[used_] = '\0';
    }
    void DropLastBlank() {
        if (used_ && destination_[used_ - 1] == ' ') destination_[--used_] = '\0';
    }

private:
    char* destination_;
    size_t used_ = 0;
};

// Indexed by bit number, so the order must follow the attribute bits from 0x01 (Bold) to 0x20
// (Subscript).
const char* const kAttributeNames[] = {"Bold", "Italic", "Underline", "Strikethrough", "Superscript", "Subscript"};

// The FONTID of a TEXT record whose length word covers it, else false.
bool TextRecordFont(const BYTE* record, FONTID* font) {
    if (!record) return false;
    WORD length;
    memcpy(&length, record + 2, sizeof length);
    if (length < sizeof(CDTEXT)) return false;
    // Copied with memcpy because a record inside a byte buffer need not be aligned for a FONTID.
    memcpy(font, record + offsetof(CDTEXT, FontID), sizeof *font);
    return true;
}

}  // namespace

extern "C" WORD ParseFontString(const char* change, const char* filter, TarvoRTItem* item,
                                font_override* overrides, DWORD (*flags)[FONT_PART_COUNT]) {
    if (!change || !overrides || !flags) return kBadArgument;
    // Both arrays must have room for two entries. Zeroing is needed because the readers OR bits in
    // and set flags to 1 but do not clear a flag.
    memset(overrides, 0, 2 * sizeof *overrides);
    memset(flags, 0, 2 * sizeof *flags);
    ParseOne(change, item, &overrides[0], flags[0]);
    ParseOne(filter, item, &overrides[1], flags[1]);
    return 0;
}

extern "C" WORD CalculateFontStringInternal(const FONTID* font, const BYTE* colorRecord, TarvoRTItem* item,
                                            char* destination, short code) {
    if (!destination) return kBadArgument;
    // Emptied before the font is checked, so a null font still leaves a valid empty string.
    destination[0] = '\0';
    if (!font) return kBadArgument;
    FONTID value;
    memcpy(&value, font, sizeof value);
    const BYTE attributes = FontAttributes(value);
    // A record too short for its colour value is read as none.
    const BYTE* record = colorRecord && colorRecord[1] >= COLOR_RECORD_LENGTH ? colorRecord : nullptr;
    WORD colorFlags = 0;
    if (record) memcpy(&colorFlags, record + 2, sizeof colorFlags);

    WordWriter out(destination);
    const bool all = code == FONT_PROPERTY_FONT;
    if (all || code == FONT_PROPERTY_TEXT_ATTRIBUTES) {
        // Highlight bits lie in 0xF000, so a record with only the low system colour flags and no
        // attributes still reads as "Plain".
        if (attributes != 0 || colorFlags >= 0x1000) {
            for (int bit = 0; bit < 6; ++bit)
                if (attributes & (1 << bit)) out.Add(kAttributeNames[bit]);
            if (colorFlags & HIGHLIGHT_YELLOW) out.Add("HighlightYellow");
            if (colorFlags & HIGHLIGHT_PINK) out.Add("HighlightPink");
            if (colorFlags & HIGHLIGHT_BLUE) out.Add("HighlightBlue");
            // The effects are whole values: 0x80 alone is a shadow, while 0x90 and 0xA0 carry a
            // script bit and fail this test. The next two compare the full value, since a plain
            // mask test would also match a shadow.
            if ((attributes & FONT_EFFECT) && !(attributes & (FONT_SUPERSCRIPT | FONT_SUBSCRIPT))) out.Add("Shadowed");
            if ((attributes & FONT_EMBOSS) == FONT_EMBOSS) out.Add("Embossed");
            if ((attributes & FONT_EXTRUDE) == FONT_EXTRUDE) out.Add("Extruded");
        } else {
            out.Add("Plain");
        }
    }
    if (all || code == FONT_PROPERTY_FONT_COLOR) {
        char color[COLOR_STRING_SIZE];
        CalculateColorStringExt(FontColor(value), record, color, 0);
        out.Add(color);
    }
    if (all || code == FONT_PROPERTY_POINT_SIZE) {
        char size[16];
        snprintf(size, sizeof size, "%dpt", FontPointSize(value));
        out.Add(size);
    }
    if ((all || code == FONT_PROPERTY_FONT_FACE) && item) {
        char face[FACE_NAME_SIZE] = "";
        if (item->FindFaceByID(FontFace(value), face)) out.Add(face);
    }
    out.DropLastBlank();
    return 0;
}

extern "C" WORD CalculateFontString(const BYTE* textRecord, TarvoRTItem* item, char* destination, short code) {
    return CalculateFontStringExt(textRecord, nullptr, nullptr, item, destination, code);
}

extern "C" WORD CalculateFontStringExt(const BYTE* textRecord, const BYTE* otherTextRecord,
                                       const BYTE* colorRecord, TarvoRTItem* item, char* destination,
                                       short code) {
    // Needed here because a record without a font returns before CalculateFontStringInternal could
    // empty the destination.
    if (destination) destination[0] = '\0';
    FONTID font;
    // The other record is used whenever it is given; if it is too short the call fails rather than
    // falling back to textRecord.
    if (!TextRecordFont(otherTextRecord ? otherTextRecord : textRecord, &font)) return kBadArgument;
    return CalculateFontStringInternal(&font, colorRecord, item, destination, code);
}
