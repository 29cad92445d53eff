/*
 * Turns property text such as "TableWidth=FIT_TO_WINDOW TabSide=Left" into fields of table and
 * border records, and writes such fields back out as the same kind of text.
 * ApplyPropertiesToTableRecord picks an applier by record signature; the appliers pull single keys
 * out with Value and patch the record in place, and a key that is absent leaves its field alone
 * apart from the defaults of a new record. The CalculateTableAttributes writers append "Key=value
 * " pieces to one text and mark them in a done array. When that array is shared between calls that
 * ask for TABLE_PROPERTY_ALL, the first writer to answer a property usually silences the later
 * ones, so the order of the calls shapes the answer.
 */
#include "generation/table_properties.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/property.h"
#include "core/record_codec.h"
#include "core/status.h"
#include "generation/colour_tables.h"
#include "generation/colour_values.h"
#include "generation/font_strings.h"
#include "generation/process_state.h"
#include "generation/twips.h"

// Names are compared without regard to case, and the value beside the name, not the row number, is
// what goes into the record. Value 0 has an extra effect in ApplyBorder: it clears the four
// widths.
const border_style_choice BorderStyleChoices[BORDER_STYLE_CHOICE_COUNT] = {
    {"NONE", 0},   {"SOLID", 1},  {"DOUBLE", 2}, {"INSET", 3},   {"OUTSET", 4},  {"RIDGE", 5},
    {"GROOVE", 6}, {"DOTTED", 7}, {"DASHED", 8}, {"PICTURE", 9}, {"IMAGE", 10}, {"GRAPHIC", 10},
};

namespace {

// Lookups stop before GRAPHIC: it names no style of its own.
constexpr int kBorderStyleLookupRows = 11;

// Offsets of the fields the appliers and writers use.
constexpr DWORD kPreFlags = 4, kPreKind = 20, kPreMinRowHeight = 22, kPreBodyColor = 28, kPreTableColor = 32,
                kPreBorderColorFlags = 36, kPreBorderRgb = 38, kPreNameLength = 42, kPreName = 48;
// The font at 48 and the six-byte colour value at 56 are guarded together: one check of the 14
// bytes from 48 up to 62 covers both, so neither is read or written without the other.
constexpr DWORD kExtTabsEqual = 12, kExtTabIndent = 14, kExtSize = 40, kExtTabFont = 48, kExtColor = 56,
                kExtTabFontEnd = 62;
constexpr DWORD kBeginFlags = 12;
constexpr DWORD kBorderStyle = 8, kBorderWidthTop = 10, kBorderWidthLeft = 12, kBorderWidthBottom = 14,
                kBorderWidthRight = 16, kBorderFlags = 24, kBorderShadow = 26, kBorderPadding = 30,
                kBorderOuterTop = 36, kBorderOuterLeft = 38, kBorderOuterBottom = 40, kBorderOuterRight = 42,
                kBorderColorFlags = 44, kBorderRgb = 46;
constexpr DWORD kTimerInterval = 4;

// The tab font is there only when the size word is above this.
constexpr WORD kExtTabFontSize = 13;

// Writes that leave a record too short for them untouched.
void WriteWord(BYTE* record, DWORD length, DWORD offset, WORD value) {
    if (BytesWithin(length, offset, 2)) PutWord(record, offset, value);
}
void WriteDword(BYTE* record, DWORD length, DWORD offset, DWORD value) {
    if (BytesWithin(length, offset, 4)) PutDword(record, offset, value);
}
void WriteRgb(BYTE* record, DWORD length, DWORD offset, DWORD rgb) {
    if (!BytesWithin(length, offset, 3)) return;
    record[offset] = ColorRed(rgb);
    record[offset + 1] = ColorGreen(rgb);
    record[offset + 2] = ColorBlue(rgb);
}

// The whole value of the key, however long.
bool Value(const char* properties, const char* key, std::string* value) {
    // Null properties make each key absent rather than an error, so an applier called with null
    // still sets the defaults of a new record.
    if (properties == nullptr) return false;
    // Room for any value the text holds; written before it is read.
    const size_t room = strlen(properties) + 1;
    // A value is part of the property text, so a buffer as long as that text plus the NUL does not
    // cut it short.
    std::unique_ptr<char[]> buffer(new char[room]);
    if (!ExtractPropertySized(properties, key, buffer.get(), room)) return false;
    value->assign(buffer.get());
    return true;
}

bool Is(const std::string& value, const char* word) { return strcasecmp(value.c_str(), word) == 0; }
// Matches on a prefix, so "FIT" accepts both FIT_TO_WINDOW and FIT_WITH_MARGINS.
bool Begins(const std::string& value, const char* word) { return strncasecmp(value.c_str(), word, strlen(word)) == 0; }

// A decimal integer held to the range of a word (text that is no number
// gives 0, as atoi would).
WORD WordNumber(const std::string& value) {
    errno = 0;
    // strtol stops at the first character that is no digit and saturates on overflow, so the two
    // range checks below are enough: "12pt" gives 12, "-5" gives 0 and "70000" gives 65535.
    long number = strtol(value.c_str(), nullptr, 10);
    if (number < 0) return 0;
    if (number > 0xFFFF) return 0xFFFF;
    return static_cast<WORD>(number);
}

// The text is a number of inches, fractions allowed; text that does not start with a number counts
// as 0 inches.
WORD InchValue(const std::string& value) { return InchesToTwipsWord(atof(value.c_str())); }

// Takes a word or a plain number: "medium" gives 4, "9" gives 9, and an unknown word falls through
// to WordNumber and gives 0.
WORD Thickness(const std::string& value) {
    if (Is(value, "thin")) return 2;
    if (Is(value, "medium")) return 4;
    if (Is(value, "thick")) return 6;
    return WordNumber(value);
}

// Defaults come first, then the style, then the thicknesses, so each later step can override an
// earlier one. Fields go through the bounds-checked writers, so a short record takes only the
// fields it has room for.
void ApplyBorder(BYTE* record, DWORD length, const char* properties, BOOL initial) {
    std::string value;
    if (initial) {
        WriteWord(record, length, kBorderShadow, 12);
        for (DWORD offset : {kBorderWidthTop, kBorderWidthLeft, kBorderWidthBottom, kBorderWidthRight})
            WriteWord(record, length, offset, 0);
    }
    if (Value(properties, "BorderStyle=", &value)) {
        // A name that matches no row leaves the style word as it was.
        for (int row = 0; row < kBorderStyleLookupRows; ++row) {
            if (!Is(value, BorderStyleChoices[row].name)) continue;
            WriteWord(record, length, kBorderStyle, BorderStyleChoices[row].value);
            // Style 0 clears the widths before the thickness loop runs, so a thickness given in
            // the same text still takes effect.
            if (BorderStyleChoices[row].value == 0)
                for (DWORD offset : {kBorderWidthTop, kBorderWidthLeft, kBorderWidthBottom, kBorderWidthRight})
                    WriteWord(record, length, offset, 0);
            break;
        }
    }
    struct Side {
        const char* key;
        DWORD width;
        const char* outer;
        DWORD outerWidth;
    };
    const Side sides[] = {
        {"BorderThicknessTop=", kBorderWidthTop, "OuterTop=", kBorderOuterTop},
        {"BorderThicknessLeft=", kBorderWidthLeft, "OuterLeft=", kBorderOuterLeft},
        {"BorderThicknessBottom=", kBorderWidthBottom, "OuterBottom=", kBorderOuterBottom},
        {"BorderThicknessRight=", kBorderWidthRight, "OuterRight=", kBorderOuterRight},
    };
    for (const Side& side : sides) {
        // The key for one side wins over the common key. "BorderThickness=thin
        // BorderThicknessTop=6" gives 6 at the top and 2 on the other three sides. With neither
        // key present the width stays. The outer widths have no common key and take numbers only.
        if (Value(properties, side.key, &value) || Value(properties, "BorderThickness=", &value))
            WriteWord(record, length, side.width, Thickness(value));
        if (Value(properties, side.outer, &value)) WriteWord(record, length, side.outerWidth, WordNumber(value));
    }
    // Only bit 0 of the flag word belongs to this property, so the word is read first and its
    // other bits are carried over. A value other than DROP_SHADOW or NONE changes nothing.
    if (Value(properties, "BorderEffects=", &value)) {
        WORD flags = 0;
        bool haveFlags = ReadWord(record, length, kBorderFlags, &flags);
        if (Is(value, "DROP_SHADOW")) {
            if (haveFlags) WriteWord(record, length, kBorderFlags, static_cast<WORD>(flags | 0x0001));
            std::string shadow;
            // BorderShadow counts only together with DROP_SHADOW. Without it a new record gets 12,
            // while an existing record keeps the shadow width it has.
            if (Value(properties, "BorderShadow=", &shadow))
                WriteWord(record, length, kBorderShadow, WordNumber(shadow));
            else if (initial)
                WriteWord(record, length, kBorderShadow, 12);
        } else if (Is(value, "NONE")) {
            if (haveFlags) WriteWord(record, length, kBorderFlags, static_cast<WORD>(flags & ~0x0001));
            WriteWord(record, length, kBorderShadow, 0);
        }
    }
    if (Value(properties, "BorderColor=", &value)) {
        WORD index = 0;
        DWORD rgb = 0;
        WORD flags = 0;
        // The colour is stored as RGB and the parsed index is not used. Text that does not parse
        // leaves both the colour and its flags alone.
        if (ParseColorString(value.c_str(), &index, &rgb) == 0 && ReadWord(record, length, kBorderColorFlags, &flags)) {
            WriteWord(record, length, kBorderColorFlags, static_cast<WORD>(flags | COLOR_FLAG_RGB));
            WriteRgb(record, length, kBorderRgb, rgb);
        }
    }
    if (Value(properties, "PaddingLeft=", &value)) WriteWord(record, length, kBorderPadding, WordNumber(value));
}

// The flags, the kind and the border colour flags are read into locals, changed by several
// properties in turn and written back once near the end, because later decisions depend on earlier
// ones: TabSide looks at the kind and flags that RowDisplay has just set. Only a table name
// changes the record's length.
STATUS ApplyPretable(BYTE* record, DWORD* lengthInOut, DWORD capacity, const char* properties, BOOL initial) {
    DWORD length = *lengthInOut;
    std::string value;
    // The name is checked first: one that cannot fit leaves the record as it was.
    std::string name;
    bool writeName = false;
    if (Value(properties, "TableName=", &name) && length >= kPreName) {
        // Names are padded to an even length: 5 bytes take 6. The test for length >= kPreName,
        // with the dispatcher's check that length does not exceed capacity, keeps capacity -
        // kPreName from wrapping below zero. With a capacity of 60 there are 12 bytes of room, so
        // a name of 11 fits and one of 13 is refused.
        DWORD padded = static_cast<DWORD>(name.size() + (name.size() & 1));
        if (name.size() > 0xFFFF || padded > capacity - kPreName || kPreName + padded > codec::kMaxRecordLength)
            return STATUS_BAD_ARGUMENT;
        writeName = true;
    }

    DWORD flags = 0;
    bool haveFlags = ReadDword(record, length, kPreFlags, &flags);
    BYTE kind = 0;
    bool haveKind = BytesWithin(length, kPreKind, 1);
    if (haveKind) kind = record[kPreKind];

    // Remembers that the key was present at all, even with an unknown value, since TabSide may
    // choose the kind only when RowDisplay is absent.
    bool rowDisplay = Value(properties, "RowDisplay=", &value);
    if (rowDisplay) {
        bool known = true;
        bool keepProgrammable = false;
        if (Is(value, "BASIC")) {
            kind = 0;
        } else if (Is(value, "TABBED")) {
            kind = 4;
        } else if (Is(value, "TABBED_PROGRAMMABLE") || Is(value, "PROGRAMMABLE_TABBED")) {
            // The writer's spelling is read too, so an answer applies back.
            kind = 5;
            // Bit 0x80 marks tabs on a programmable table. The kind byte is 5 with or without
            // tabs, so this bit alone tells the two apart when the record is written out as text.
            flags |= 0x88;
            keepProgrammable = true;
        } else if (Is(value, "PROGRAMMABLE")) {
            kind = 5;
            flags |= 0x08;
        } else if (Is(value, "ANIMATED")) {
            std::string transition;
            // ANIMATED without a Transition means ADVANCE_ON_CLICK. An unknown transition clears
            // known, so the kind and flags stay as they were.
            if (!Value(properties, "Transition=", &transition) || Is(transition, "ADVANCE_ON_CLICK"))
                kind = 1;
            else if (Is(transition, "CONTINUALLY"))
                kind = 2;
            else if (Is(transition, "ONCE"))
                kind = 3;
            else if (Is(transition, "ONCE_ON_CLICK"))
                kind = 6;
            else
                known = false;
        } else if (Is(value, "CAPTIONS")) {
            kind = 8;
        } else {
            known = false;
        }
        // On an existing record a new display drops the tab bit left by the old one. Without this,
        // a record going from TABBED_PROGRAMMABLE to PROGRAMMABLE would still be written out as
        // PROGRAMMABLE_TABBED.
        if (known && !initial && !keepProgrammable) flags &= ~0x80u;
    }
    if (Value(properties, "TabSide=", &value)) {
        // TabSide on its own implies a tabbed table, except when the record already has
        // programmable tabs, whose kind must stay 5. With "RowDisplay=BASIC TabSide=Left" on an
        // existing record the kind stays 0 and the side is ignored.
        if (!rowDisplay && (flags & 0x80) == 0) kind = 4;
        if (kind == 4 || (flags & 0x80) != 0) {
            DWORD side = 0;
            if (Is(value, "Left"))
                side = 0x100;
            else if (Is(value, "Bottom"))
                side = 0x200;
            else if (Is(value, "Right"))
                side = 0x400;
            bool top = Is(value, "Top");
            // Top has no bit of its own: it is the state with 0x700 clear. The old side must go
            // before the new one is set, as Left changed to Right would otherwise give 0x500,
            // which the writer reports as LEFT. An unknown side word leaves the old side.
            if (!initial && (side != 0 || top)) flags &= ~0x700u;
            flags |= side;
        }
    }
    // Here a value other than DROP_SHADOW clears the bit, whereas ApplyBorder clears its own only
    // for NONE.
    if (Value(properties, "BorderEffects=", &value)) {
        if (Is(value, "DROP_SHADOW"))
            flags |= 0x04;
        else
            flags &= ~0x04u;
    }
    WORD colorFlags = 0;
    bool haveColorFlags = ReadWord(record, length, kPreBorderColorFlags, &colorFlags);
    bool parsed = false;
    // The colour and its flag word go together: a record without room for
    // the colour keeps its flags too.
    if (BytesWithin(length, kPreBorderColorFlags, kPreBorderRgb + 3 - kPreBorderColorFlags) &&
        Value(properties, "CellBorderColor=", &value)) {
        WORD index = 0;
        DWORD rgb = 0;
        if (ParseColorString(value.c_str(), &index, &rgb) == 0) {
            parsed = true;
            // Bit 0x20 records that the cell border colour is something other than black.
            if (rgb != 0)
                flags |= 0x20;
            else
                flags &= ~0x20u;
            colorFlags |= COLOR_FLAG_RGB;
            WriteRgb(record, length, kPreBorderRgb, rgb);
        }
    }
    if (!parsed && initial) colorFlags = COLOR_FLAG_RGB;
    if (haveColorFlags) WriteWord(record, length, kPreBorderColorFlags, colorFlags);

    // These two greys are starting values for a new record with a colour style. They are written
    // before TableColor and TableBodyColor are looked at, so an explicit colour replaces them.
    if (Value(properties, "TableColorStyle=", &value) && !Is(value, "NONE") && initial) {
        WriteDword(record, length, kPreTableColor, 0xC0C0C0);
        WriteDword(record, length, kPreBodyColor, 0x808080);
    }
    if (Value(properties, "TableColor=", &value))
        WriteDword(record, length, kPreTableColor, TranslateColorToDWORD(value.c_str()));
    if (Value(properties, "TableBodyColor=", &value))
        WriteDword(record, length, kPreBodyColor, TranslateColorToDWORD(value.c_str()));
    if (Value(properties, "MinRowHeight=", &value)) WriteWord(record, length, kPreMinRowHeight, InchValue(value));
    if (Value(properties, "TableWidth=", &value)) {
        if (Begins(value, "FIT")) {
            flags |= 0x01;
            if (Is(value, "FIT_TO_WINDOW")) flags |= 0x40;
        } else if (!initial) {
            // On an existing record a width that does not begin with FIT, such as FIXED, takes
            // back both fit bits, 0x01 and 0x40.
            flags &= ~0x41u;
        }
    }
    if (haveFlags) WriteDword(record, length, kPreFlags, flags);
    if (haveKind) record[kPreKind] = kind;

    if (writeName) {
        DWORD padded = static_cast<DWORD>(name.size() + (name.size() & 1));
        memcpy(record + kPreName, name.data(), name.size());
        if (padded != name.size()) record[kPreName + name.size()] = 0;
        // The name is the tail of the record, so the length is set anew rather than added to, and
        // a shorter name shrinks the record. The name length word holds the unpadded size and the
        // record length the padded one: "Sales" gives 5 and 48 + 6 = 54.
        length = kPreName + padded;
        WriteWord(record, length, kPreNameLength, static_cast<WORD>(name.size()));
        WriteWord(record, length, offsetof(WSIG, Length), static_cast<WORD>(length));
        *lengthInOut = length;
    }
    return 0;
}

// Sets the indent and the equal-width switch first, then the tab font if the record has one.
// Having no TabFont key, or a record without room for the font, is success with the font
// untouched.
STATUS ApplyExtension(chunk_process_state* context, BYTE* record, DWORD length, const char* properties,
                      BOOL initial) {
    std::string value;
    if (Value(properties, "TabIndent=", &value)) WriteWord(record, length, kExtTabIndent, InchValue(value));
    if (Value(properties, "TabsEqual=", &value)) WriteWord(record, length, kExtTabsEqual, Is(value, "YES") ? 1 : 0);
    WORD size = 0;
    if (!Value(properties, "TabFont=", &value) || !ReadWord(record, length, kExtSize, &size) ||
        size <= kExtTabFontSize || !BytesWithin(length, kExtTabFont, kExtTabFontEnd - kExtTabFont))
        return 0;
    FONTID font = MakeFontID(FONT_FACE_SWISS, 0, 0, 10);
    // A new record starts from a 10 point Swiss font, an existing one from its stored font, so the
    // string is applied on top of what is already there.
    if (!initial) memcpy(&font, record + kExtTabFont, sizeof font);
    font_override overrides[2];
    DWORD given[2][FONT_PART_COUNT];
    TarvoRTItem* item = context != nullptr ? context->sink.item : nullptr;
    // A bad status does not stop the steps below: the font and colour are still written, and the
    // status is handed back at the end. Only the first of the two overrides is used.
    STATUS status = ParseFontString(value.c_str(), nullptr, item, overrides, given);
    DWORD rgb = 0;
    WORD highlight = 0;
    ApplyFontOverride(&font, &rgb, &highlight, &overrides[0], given[0]);
    // When the override leaves the RGB value at 0, the colour comes from the font's own palette
    // index, if that index lies within the table.
    if (rgb == 0 && FontColor(font) <= PALETTE_INDEX_MAX) rgb = RGB_TABLE[FontColor(font)];
    if (FontPointSize(font) == 0) font = MakeFontID(FontFace(font), FontAttributes(font), FontColor(font), 10);
    memcpy(record + kExtTabFont, &font, sizeof font);
    // The colour value is six bytes: the flag word at 56, red, green and blue at 58 to 60, and a
    // zero byte at 61.
    WriteWord(record, length, kExtColor, COLOR_FLAG_RGB);
    WriteRgb(record, length, kExtColor + 2, rgb);
    record[kExtColor + 5] = 0;
    return status;
}

// Works on the one flag word at offset 12 and gives up if the record is too short to hold it.
// There is no initial argument, so new and existing records are treated alike.
void ApplyBegin(BYTE* record, DWORD length, const char* properties) {
    WORD flags = 0;
    if (!ReadWord(record, length, kBeginFlags, &flags)) return;
    std::string value;
    if (Value(properties, "TableWidth=", &value) && Begins(value, "FIT")) flags |= 0x0001;
    // Bit 0x0040 stands for a display other than BASIC. TabSide is considered only when RowDisplay
    // is absent, and then it implies such a display.
    if (Value(properties, "RowDisplay=", &value)) {
        if (Is(value, "BASIC"))
            flags &= ~0x0040;
        else
            flags |= 0x0040;
    } else if (Value(properties, "TabSide=", &value)) {
        flags |= 0x0040;
    }
    if (Value(properties, "CellBorderStyle=", &value)) {
        if (Begins(value, "Groove") || Begins(value, "Emboss"))
            flags |= 0x0004;
        else if (Begins(value, "Ridge") || Begins(value, "Extrude"))
            flags |= 0x0008;
        else
            flags &= ~0x000C;
    }
    if (Value(properties, "TableColorStyle=", &value)) {
        struct Style {
            const char* name;
            WORD bits;
        };
        // SOLID is the union of the bits in the other rows: 0x0F80 | 0x6000 = 0x6F80. The mask
        // 0x907F used for NONE is its complement, so NONE clears the style bits and keeps the rest
        // of the word.
        static const Style styles[] = {
            {"SOLID", 0x6F80},    {"ALTERNATING_ROWS", 0x0800}, {"ALTERNATING_COLUMNS", 0x0400},
            {"LEFT_TOP", 0x0080}, {"LEFT", 0x0200},             {"RIGHT_TOP", 0x2000},
            {"RIGHT", 0x4000},    {"TOP", 0x0100},
        };
        if (Is(value, "NONE")) flags &= 0x907F;
        for (const Style& style : styles)
            if (Is(value, style.name)) flags |= style.bits;
    }
    WriteWord(record, length, kBeginFlags, flags);
}

// Appends the piece when it fits with the NUL; a text with no NUL in its
// buffer takes nothing.
void Append(char* text, size_t size, const std::string& piece) {
    size_t used = strnlen(text, size);
    // A piece goes in whole or not at all, so the text never ends in half a property. With 16
    // bytes of which 10 are used, 5 more characters fit beside the NUL and 6 do not.
    if (used >= size || piece.size() >= size - used) return;
    memcpy(text + used, piece.c_str(), piece.size() + 1);
}

// A property asked for by its own index is answered whatever done says; with TABLE_PROPERTY_ALL it
// is answered only if no earlier call has marked it.
bool Asked(WORD index, WORD property, const DWORD* done) {
    return index == property || (index == TABLE_PROPERTY_ALL && done[property] == 0);
}

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    // Text past 127 characters is cut off, so this suits only the short single pieces it is used
    // for here.
    vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// The palette name of a colour that is a palette row (1-239), else RGB.
std::string ColorText(DWORD rgb) {
    // Black skips the palette search and is written as RGB0,0,0. If several rows hold the same
    // colour, the lowest row gives the name.
    if (rgb != 0) {
        for (WORD row = 1; row <= PALETTE_INDEX_MAX; ++row) {
            if (RGB_TABLE[row] != rgb) continue;
            char name[COLOR_STRING_SIZE] = "";
            CalculateColorString(row, name, 0);
            return name;
        }
    }
    return Printed("RGB%d,%d,%d", ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

bool WriterArguments(const BYTE* record, const char* text, size_t textSize, const DWORD* done) {
    return record != nullptr && text != nullptr && textSize != 0 && done != nullptr;
}

}  // namespace

extern "C" STATUS ApplyPropertiesToBorderRecord(LSXLsiSession*, WORD signature, BYTE* record, DWORD length,
                                                DWORD capacity, const char* properties, BOOL initial) {
    if (record == nullptr || length > capacity) return STATUS_BAD_ARGUMENT;
    // Another signature is success with the record unchanged, not an error.
    if (signature != SIG_CD_BORDERINFO) return 0;
    ApplyBorder(record, length, properties, initial);
    return 0;
}

// Routes a record to its applier by signature; signatures not listed return 0 and leave the record
// alone. The length is passed by pointer because a table name can resize the pretable record, and
// the other appliers get only its value.
extern "C" STATUS ApplyPropertiesToTableRecord(LSXLsiSession* session, chunk_process_state* context, WORD signature,
                                               BYTE* record, DWORD* length, DWORD capacity, const char* properties,
                                               BOOL initial) {
    if (record == nullptr || length == nullptr || *length > capacity) return STATUS_BAD_ARGUMENT;
    switch (signature) {
        case SIG_CD_TABLEDATAEXTENSION:
            return ApplyExtension(context, record, *length, properties, initial);
        case SIG_CD_TABLEBEGIN:
        case SIG_CD_NESTEDTABLEBEGIN:
            ApplyBegin(record, *length, properties);
            return 0;
        case SIG_CD_PRETABLEBEGIN:
            return ApplyPretable(record, length, capacity, properties, initial);
        case SIG_CD_BORDERINFO:
            return ApplyPropertiesToBorderRecord(session, signature, record, *length, capacity, properties, initial);
        default:
            return 0;
    }
}

// Gives the fullest answer for width and display. For TABLE_PROPERTY_ALL it has to run before the
// table begin writer on the same done array, as that writer would otherwise mark both properties
// with its coarser answers.
extern "C" STATUS CalculateTableAttributesPRETABLEString(const BYTE* record, DWORD length, char* text,
                                                         size_t textSize, WORD index, DWORD* done) {
    if (!WriterArguments(record, text, textSize, done)) return STATUS_BAD_ARGUMENT;
    DWORD flags = 0;
    bool haveFlags = ReadDword(record, length, kPreFlags, &flags);
    if (Asked(index, TABLE_PROPERTY_TABLE_WIDTH, done) && haveFlags) {
        // Bit 0x40 has a meaning only beside 0x01; without 0x01 the width is FIXED.
        const char* width = (flags & 0x01) == 0 ? "FIXED" : (flags & 0x40) != 0 ? "FIT_TO_WINDOW" : "FIT_WITH_MARGINS";
        Append(text, textSize, Printed("TableWidth=%s ", width));
        done[TABLE_PROPERTY_TABLE_WIDTH] = 1;
    }
    if (Asked(index, TABLE_PROPERTY_ROW_DISPLAY, done) && haveFlags && BytesWithin(length, kPreKind, 1)) {
        std::string shown;
        bool transition = true;
        // The transition is written inside the RowDisplay piece, in the form ApplyPretable reads
        // back. It starts out true and is reset in the default branch, so that kinds 1, 2, 3 and 6
        // mark both properties as done.
        switch (record[kPreKind]) {
            case 1:
                shown = "ANIMATED Transition=ADVANCE_ON_CLICK";
                break;
            case 2:
                shown = "ANIMATED Transition=CONTINUALLY";
                break;
            case 3:
                shown = "ANIMATED Transition=ONCE";
                break;
            case 6:
                shown = "ANIMATED Transition=ONCE_ON_CLICK";
                break;
            default:
                transition = false;
                switch (record[kPreKind]) {
                    case 4:
                        shown = "TABBED";
                        // With none of the side bits set the tabs are on top, and no TabSide is
                        // written.
                        if (flags & 0x100)
                            shown += " TabSide=LEFT";
                        else if (flags & 0x200)
                            shown += " TabSide=BOTTOM";
                        else if (flags & 0x400)
                            shown += " TabSide=RIGHT";
                        break;
                    case 5:
                        shown = (flags & 0x80) != 0 ? "PROGRAMMABLE_TABBED" : "PROGRAMMABLE";
                        break;
                    case 8:
                        shown = "CAPTIONS";
                        break;
                    default:
                        shown = "BASIC";
                        break;
                }
        }
        Append(text, textSize, "RowDisplay=" + shown + " ");
        done[TABLE_PROPERTY_ROW_DISPLAY] = 1;
        if (transition) done[TABLE_PROPERTY_TRANSITION] = 1;
    }
    DWORD rgb = 0;
    if (Asked(index, TABLE_PROPERTY_TABLE_BODY_COLOR, done) && ReadDword(record, length, kPreBodyColor, &rgb)) {
        Append(text, textSize, "TableBodyColor=" + ColorText(rgb) + " ");
        done[TABLE_PROPERTY_TABLE_BODY_COLOR] = 1;
    }
    if (Asked(index, TABLE_PROPERTY_TABLE_COLOR, done) && ReadDword(record, length, kPreTableColor, &rgb)) {
        Append(text, textSize, "TableColor=" + ColorText(rgb) + " ");
        done[TABLE_PROPERTY_TABLE_COLOR] = 1;
    }
    if (Asked(index, TABLE_PROPERTY_CELL_BORDER_COLOR, done) && BytesWithin(length, kPreBorderRgb, 3)) {
        const BYTE* bytes = record + kPreBorderRgb;
        // Under TABLE_PROPERTY_ALL black is left out and done stays 0, so a later table begin
        // writer using the same array still supplies its RGB0,0,0. Asked for by its own index,
        // black is written.
        if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || index == TABLE_PROPERTY_CELL_BORDER_COLOR) {
            Append(text, textSize, Printed("CellBorderColor=RGB%d,%d,%d ", bytes[0], bytes[1], bytes[2]));
            done[TABLE_PROPERTY_CELL_BORDER_COLOR] = 1;
        }
    }
    if (Asked(index, TABLE_PROPERTY_BORDER_EFFECTS, done) && haveFlags &&
        ((flags & 0x04) != 0 || index == TABLE_PROPERTY_BORDER_EFFECTS)) {
        Append(text, textSize, Printed("BorderEffects=%s ", (flags & 0x04) != 0 ? "DROP_SHADOW" : "NONE"));
        done[TABLE_PROPERTY_BORDER_EFFECTS] = 1;
    }
    return 0;
}

extern "C" STATUS CalculateTableAttributesTABLEDATAEXTENSIONString(const BYTE* record, DWORD length,
                                                                   TarvoRTItem* item, char* text, size_t textSize,
                                                                   WORD index, DWORD* done) {
    if (!WriterArguments(record, text, textSize, done)) return STATUS_BAD_ARGUMENT;
    WORD word = 0;
    // A zero indent is left out of a full listing but written when asked for directly; TabsEqual
    // below follows the same rule. At 1440 twips to the inch, 360 is written as 0.25.
    if (Asked(index, TABLE_PROPERTY_TABS_INDENT, done) && ReadWord(record, length, kExtTabIndent, &word) &&
        (word != 0 || index == TABLE_PROPERTY_TABS_INDENT)) {
        Append(text, textSize, Printed("TabIndent=%4.2f ", word / TWIPS_PER_INCH));
        done[TABLE_PROPERTY_TABS_INDENT] = 1;
    }
    if (Asked(index, TABLE_PROPERTY_TABS_EQUAL, done) && ReadWord(record, length, kExtTabsEqual, &word) &&
        (word != 0 || index == TABLE_PROPERTY_TABS_EQUAL)) {
        Append(text, textSize, Printed("TabsEqual=%s ", word != 0 ? "Yes" : "No"));
        done[TABLE_PROPERTY_TABS_EQUAL] = 1;
    }
    STATUS status = 0;
    // The same conditions as in ApplyExtension, so a font is read only from records that could
    // have been given one.
    if (Asked(index, TABLE_PROPERTY_TAB_FONT, done) && ReadWord(record, length, kExtSize, &word) &&
        word > kExtTabFontSize && BytesWithin(length, kExtTabFont, kExtTabFontEnd - kExtTabFont)) {
        FONTID font = 0;
        memcpy(&font, record + kExtTabFont, sizeof font);
        // The colour value at 56 as a colour record, the form the formatter reads.
        BYTE colorRecord[COLOR_RECORD_LENGTH] = {0xD2, COLOR_RECORD_LENGTH};
        memcpy(colorRecord + 2, record + kExtColor, 6);
        char shown[FONT_STRING_SIZE] = "";
        status = CalculateFontStringInternal(&font, colorRecord, item, shown, FONT_PROPERTY_FONT);
        // If the font cannot be formatted, TabFont is left out and not marked as done. Pieces
        // already appended stay in the text, and the status is returned.
        if (status == 0) {
            Append(text, textSize, std::string("TabFont='") + shown + "' ");
            done[TABLE_PROPERTY_TAB_FONT] = 1;
        }
    }
    return status;
}

extern "C" STATUS CalculateTableAttributesTABLEBEGINString(const BYTE* record, DWORD length, char* text,
                                                           size_t textSize, WORD index, DWORD* done) {
    if (!WriterArguments(record, text, textSize, done)) return STATUS_BAD_ARGUMENT;
    WORD flags = 0;
    bool haveFlags = ReadWord(record, length, kBeginFlags, &flags);
    if (Asked(index, TABLE_PROPERTY_TABLE_WIDTH, done) && haveFlags) {
        // This record's flag word tells only fit from fixed, so FIT_TO_WINDOW can come only from
        // the pretable writer.
        Append(text, textSize, Printed("TableWidth=%s ", (flags & 0x0001) != 0 ? "FIT_WITH_MARGINS" : "FIXED"));
        done[TABLE_PROPERTY_TABLE_WIDTH] = 1;
    }
    // A fixed answer that reads nothing from the record. It fills in the display when no earlier
    // writer has marked one.
    if (Asked(index, TABLE_PROPERTY_ROW_DISPLAY, done)) {
        Append(text, textSize, "RowDisplay=BASIC ");
        done[TABLE_PROPERTY_ROW_DISPLAY] = 1;
    }
    if (Asked(index, TABLE_PROPERTY_TABLE_COLOR_STYLE, done) && haveFlags) {
        struct Style {
            const char* name;
            WORD bits;
        };
        static const Style styles[] = {
            {"Alternating_Rows", 0x0800}, {"Alternating_Columns", 0x0400}, {"Left_Top", 0x0080},
            {"Left", 0x0200},             {"Right_Top", 0x2000},           {"Right", 0x4000},
            {"Top", 0x0100},
        };
        const char* style = "NONE";
        // Solid must be tested first and against the full mask, because a solid word also has the
        // bit of each single style set. After that the first matching row wins: 0x0A00 gives
        // Alternating_Rows, not Left.
        if ((flags & 0x6F80) == 0x6F80) {
            style = "Solid";
        } else {
            for (const Style& s : styles) {
                if ((flags & s.bits) != 0) {
                    style = s.name;
                    break;
                }
            }
        }
        Append(text, textSize, Printed("TableColorStyle=%s ", style));
        done[TABLE_PROPERTY_TABLE_COLOR_STYLE] = 1;
    }
    if (Asked(index, TABLE_PROPERTY_CELL_BORDER_STYLE, done) && haveFlags) {
        // With neither bit set, SOLID is the answer to a direct question only; a full listing
        // leaves the property out and unmarked.
        const char* style = (flags & 0x0004) != 0   ? "GROOVE"
                            : (flags & 0x0008) != 0 ? "RIDGE"
                            : index == TABLE_PROPERTY_CELL_BORDER_STYLE ? "SOLID"
                                                                        : nullptr;
        if (style != nullptr) {
            Append(text, textSize, Printed("CellBorderStyle=%s ", style));
            done[TABLE_PROPERTY_CELL_BORDER_STYLE] = 1;
        }
    }
    if (Asked(index, TABLE_PROPERTY_CELL_BORDER_COLOR, done)) {
        Append(text, textSize, "CellBorderColor=RGB0,0,0 ");
        done[TABLE_PROPERTY_CELL_BORDER_COLOR] = 1;
    }
    return 0;
}

extern "C" STATUS CalculateTableAttributesTIMERINFOString(const BYTE* record, DWORD length, char* text,
                                                          size_t textSize, WORD index, DWORD* done) {
    if (!WriterArguments(record, text, textSize, done)) return STATUS_BAD_ARGUMENT;
    DWORD interval = 0;
    // TABLE_PROPERTY_ALL does not consult done here, so each timer record passed in adds its own
    // interval even if one was written before.
    if ((index == TABLE_PROPERTY_ROW_CYCLE || index == TABLE_PROPERTY_ALL) &&
        ReadDword(record, length, kTimerInterval, &interval)) {
        // The stored DWORD goes through LONG so that it is printed as a signed number.
        Append(text, textSize, Printed("RowCycleMilliseconds=%ld ", static_cast<long>(static_cast<LONG>(interval))));
        done[TABLE_PROPERTY_ROW_CYCLE] = 1;
    }
    return 0;
}
