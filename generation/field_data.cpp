/*
 * Builds or edits the records of a form field from property text and formulas. SetupFieldData
 * fills one FieldWork, from the chunk's buffers for an edit or from zeroed parts for a new field,
 * and hands it through the option functions, which change only that copy. Their order matters,
 * because the data type can replace whole flag words that the kind and the later switches then
 * adjust. Lengths are worked out last, and the buffers are written only after the final check, so
 * an early return leaves them as they were.
 */
#include "generation/field_data.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/little_endian.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/attribute_records.h"
#include "generation/chunk_access.h"
#include "generation/font_strings.h"
#include "generation/property_value.h"
#include "generation/record_sink.h"
#include "platform/formula.h"
#include "platform/memory.h"

namespace {


// Only the given bits change, and access goes through the byte helpers because the fields are
// addressed by byte offset. 0x0480 with bits 0x0400 off becomes 0x0080.
void SetWordBits(BYTE* at, WORD bits, bool on) {
    PutWord(at, on ? WORD(WordAt(at) | bits) : WORD(WordAt(at) & ~bits));
}
void SetDwordBits(BYTE* at, DWORD bits, bool on) { PutDword(at, on ? DwordAt(at) | bits : DwordAt(at) & ~bits); }
void SetByteBits(BYTE* at, BYTE bits, bool on) { *at = on ? BYTE(*at | bits) : BYTE(*at & ~bits); }

long Integer(const char* text) { return strtol(text, nullptr, 10); }

// Twips of a number of inches, the fraction cut off, kept inside a word.
WORD Twips(double inches) {
    double twips = inches * 1440.0;
    // The negated test also catches a NaN, whose conversion to an integer would be undefined. 1.5
    // inches give 2160, and 46 inches (66240) are held at 65535.
    if (!(twips > 0)) return 0;
    return twips >= 65535.0 ? WORD(65535) : static_cast<WORD>(twips);
}
// Numbers out of range are held at the nearest limit instead of wrapping: 70000 gives 65535, where
// a plain cast would give 4464.
WORD ClampWord(long value) { return value < 0 ? WORD(0) : value > 65535 ? WORD(65535) : static_cast<WORD>(value); }

using Value = PropertyValue;

// A keyword matched over all of it, or over its first count characters.
bool WordIs(const char* word, const char* keyword, size_t count = 0) {
    // With a count only the start has to match, so "Rich" with 4 accepts "RichText" as well. With
    // 0 the lengths must agree too, so "Number" does not match "Numbers".
    return count ? strncasecmp(word, keyword, count) == 0 : strcasecmp(word, keyword) == 0;
}

// The value's code in a table of (word, code); -1 when none matches.
struct Choice {
    const char* word;
    int code;
};
// An absent value and an unknown word both give -1. Callers store a code only when it is 0 or
// more, so a misspelt word adds no code.
template <size_t N>
int Lookup(const Value& value, const Choice (&choices)[N], bool anyCase = true) {
    if (!value.present) return -1;
    for (const Choice& choice : choices)
        if (anyCase ? strcasecmp(value.text, choice.word) == 0 : strcmp(value.text, choice.word) == 0)
            return choice.code;
    return -1;
}

// A field record taken apart: fixed part and its six variable parts.
struct FieldRecord {
    BYTE fixed[FIELD_FIXED_LENGTH];
    std::string parts[6];  // default value, translation, validation, name, description, text values
};
// This order, the order of parts and the enum below must stay the same: reading, the final lengths
// and the copy into the buffer go by the index alone.
constexpr DWORD kFieldPartLengths[6] = {FIELD_DV_LENGTH,   FIELD_IT_LENGTH,          FIELD_IV_LENGTH,
                                        FIELD_NAME_LENGTH, FIELD_DESCRIPTION_LENGTH, FIELD_TEXT_VALUE_LENGTH};
enum { PART_DEFAULT, PART_TRANSLATION, PART_VALIDATION, PART_NAME, PART_DESCRIPTION, PART_VALUES };

// The stored record, when its part lengths add up within its length and
// the buffer. A record without a length (a zeroed buffer) has no parts.
bool ReadFieldRecord(const BYTE* buffer, FieldRecord* record) {
    memcpy(record->fixed, buffer, FIELD_FIXED_LENGTH);
    DWORD length = WordAt(buffer + 2);
    DWORD sum = 0;
    for (DWORD offset : kFieldPartLengths) sum += WordAt(buffer + offset);
    // A length word shorter than the fixed part counts as the fixed part, and passes only when the
    // part lengths add up to 0. Otherwise the parts must end within the stated length, and that
    // length within the buffer, before any part is copied. With a fixed part of F bytes and parts
    // of 4 and 6 bytes, a length of F + 9 is refused.
    DWORD extent = length < FIELD_FIXED_LENGTH ? FIELD_FIXED_LENGTH : length;
    if ((length < FIELD_FIXED_LENGTH && sum != 0) || FIELD_FIXED_LENGTH + sum > extent ||
        extent > CHUNK_FIELD_BUFFER_SIZE)
        return false;
    DWORD at = FIELD_FIXED_LENGTH;
    for (int i = 0; i < 6; ++i) {
        WORD part = WordAt(buffer + kFieldPartLengths[i]);
        record->parts[i].assign(reinterpret_cast<const char*>(buffer + at), part);
        at += part;
    }
    return true;
}

// An extended record taken apart: fixed part, its two entry strings, and
// what follows them (a computed HTML formula behind its length).
struct ExtendedRecord {
    BYTE fixed[EXTFIELD_FIXED_LENGTH];
    std::string entries;
    std::string tail;
};

// The checks are those of the field record, but only the two entry strings have length words in
// the fixed part. What remains up to the stated length is the tail: a length 20 above the fixed
// part, with entries of 3 and 5 bytes, leaves a tail of 12.
bool ReadExtendedRecord(const BYTE* buffer, ExtendedRecord* record) {
    memcpy(record->fixed, buffer, EXTFIELD_FIXED_LENGTH);
    DWORD length = WordAt(buffer + 2);
    DWORD entries = DWORD(WordAt(buffer + EXTFIELD_ENTRY1_LENGTH)) + WordAt(buffer + EXTFIELD_ENTRY2_LENGTH);
    DWORD extent = length < EXTFIELD_FIXED_LENGTH ? EXTFIELD_FIXED_LENGTH : length;
    if ((length < EXTFIELD_FIXED_LENGTH && entries != 0) || EXTFIELD_FIXED_LENGTH + entries > extent ||
        extent > CHUNK_FIELD_BUFFER_SIZE)
        return false;
    record->entries.assign(reinterpret_cast<const char*>(buffer + EXTFIELD_FIXED_LENGTH), entries);
    DWORD tailStart = EXTFIELD_FIXED_LENGTH + entries;
    record->tail.assign(reinterpret_cast<const char*>(buffer + tailStart), extent - tailStart);
    return true;
}

// Length of the second extended record from its part lengths.
DWORD Extended2Length(const BYTE* record) {
    // Some parts have a dword length, of which only the low word counts, and others a single byte.
    // The sum serves both to check a stored record and to state the length of a finished one.
    DWORD length = EXT2FIELD_FIXED_LENGTH;
    for (DWORD offset : EXT2_PART_LENGTHS32) length += DwordAt(record + offset) & 0xFFFF;
    for (DWORD offset : EXT2_PART_LENGTHS8) length += record[offset];
    return length;
}

// The stored second extended record: a length word of 0 or 1 means there
// is none; any other must hold the fixed part and its parts.
bool ReadExtended2Record(const BYTE* buffer, std::vector<BYTE>* record) {
    DWORD length = WordAt(buffer + 2);
    if (length >= 2 &&
        (length < EXT2FIELD_FIXED_LENGTH || Extended2Length(buffer) > length || length > CHUNK_FIELD_BUFFER_SIZE))
        return false;
    // The copy has at least the fixed length even when no record is stored, so that the option
    // functions can write at their fixed offsets without a size check.
    DWORD extent = length < EXT2FIELD_FIXED_LENGTH ? EXT2FIELD_FIXED_LENGTH : length;
    record->assign(buffer, buffer + extent);
    return true;
}

STATUS Compile(const char* text, WORD length, std::string* compiled) {
    FORMULAHANDLE handle = NULLHANDLE;
    WORD compiledLength = 0;
    STATUS status = NSFFormulaCompile(nullptr, 0, text, length, &handle, &compiledLength, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
    if (status) return status;
    // The compiler hands back a memory handle whose bytes can be read only while it is locked.
    // They are copied into the string and the handle is freed on both paths from here, so the
    // caller has nothing to release.
    const void* bytes = OSLockObject(handle);
    if (!bytes) {
        OSMemFree(handle);
        return STATUS_OUT_OF_MEMORY;
    }
    compiled->assign(static_cast<const char*>(bytes), compiledLength);
    OSUnlockObject(handle);
    OSMemFree(handle);
    return NOERROR;
}

// A comma-separated list as a text list: count, lengths, texts. Empty
// entries are left out, so that count, lengths and texts agree.
std::string TextList(const char* text, size_t length) {
    std::vector<std::string> entries;
    size_t start = 0;
    // The loop runs one step past the text so that the last entry, which has no comma after it, is
    // closed too. "a,,bc" gives count 2, lengths 1 and 2, then "abc", nine bytes in all; blanks
    // around an entry are kept. Length 0 reads no character, so text may then be null.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || text[i] == ',') {
            if (i > start) entries.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    std::string list;
    auto putWord = [&list](size_t value) {
        list.push_back(static_cast<char>(value & 0xFF));
        list.push_back(static_cast<char>((value >> 8) & 0xFF));
    };
    putWord(entries.size());
    for (const std::string& entry : entries) putWord(entry.size());
    for (const std::string& entry : entries) list += entry;
    return list;
}

// The five records being made; written back only when all are sound.
struct FieldWork {
    FieldRecord field;
    ExtendedRecord extended;
    std::vector<BYTE> extended2;
    BYTE control[CONTROL_FIXED_LENGTH];
    std::vector<BYTE> idname;  // empty: leave the fifth buffer alone
    // Set when an option needs the record, which then gets its signature before the write even if
    // the stored buffer had none. The next flag does the same for the second extended record.
    bool extendedInUse = false;
    bool extended2InUse = false;
};

enum Multiplicity { MULTIPLE_ABSENT, MULTIPLE_NO, MULTIPLE_YES };

// The list or single form of a data type, on the rule shared by time and
// text fields.
void ListOrSingle(BYTE* field, Multiplicity multiple, WORD single, WORD list) {
    // The stored type decides when the Multiple key is absent. A stored 0x0401 stays a list, while
    // No makes it 0x0400; a new field has type 0 here and so becomes single. A list without
    // delimiters gets 0x3006, and a single value gets 0.
    WORD type = WordAt(field + FIELD_DATA_TYPE);
    if (multiple == MULTIPLE_YES || (type == list && multiple != MULTIPLE_NO)) {
        PutWord(field + FIELD_DATA_TYPE, list);
        if (WordAt(field + FIELD_LIST_DELIMITERS) == 0) PutWord(field + FIELD_LIST_DELIMITERS, 0x3006);
    } else {
        PutWord(field + FIELD_DATA_TYPE, single);
        PutWord(field + FIELD_LIST_DELIMITERS, 0);
    }
}

void Control(const char* properties, FieldWork* work) {
    BYTE* control = work->control;
    BYTE* flags2 = work->extended.fixed + EXTFIELD_FLAGS2;
    SetDwordBits(flags2, 0x80, true);
    Value width(properties, "Width=");
    if (width.present) {
        Value unit(properties, "Unit=");
        size_t n = strlen(width.text);
        // The unit is taken from the width itself first, then from Unit, and last from the size of
        // the number. "50%" and "50" are percentages and "50in" is inches; so is "14", because a
        // bare number counts as a percentage only above 14.
        bool percent;
        if (n > 2 && strcasecmp(width.text + n - 2, "in") == 0)
            percent = false;
        else if (n > 1 && width.text[n - 1] == '%')
            percent = true;
        else if (unit.Is("PERCENT"))
            percent = true;
        else
            percent = Integer(width.text) > 14 && !unit.Is("INCH");
        WORD style = WordAt(control + CONTROL_STYLE);
        // Width and percentage have separate fields, and the style bit tells which one applies;
        // the other keeps its old number.
        if (percent) {
            PutWord(control + CONTROL_PERCENTAGE, ClampWord(Integer(width.text)));
            PutWord(control + CONTROL_STYLE, WORD(style | CONTROL_STYLE_PERCENT));
        } else {
            PutWord(control + CONTROL_WIDTH, Twips(atof(width.text)));
            PutWord(control + CONTROL_STYLE, WORD(style & ~CONTROL_STYLE_PERCENT));
        }
    }
    // Values of 0 and 1 count as unset, which gives a zeroed new control usable sizes: 1440 twips
    // (1 inch) wide, 100 percent and, below, 288 twips (0.2 inch) high. The test comes after the
    // keys, so that a given width of "0" gets the default too.
    if (WordAt(control + CONTROL_WIDTH) < 2) PutWord(control + CONTROL_WIDTH, 1440);
    if (WordAt(control + CONTROL_PERCENTAGE) < 2) PutWord(control + CONTROL_PERCENTAGE, 100);
    Value dynamic(properties, "DynamicSize=");
    if (dynamic.present) SetDwordBits(flags2, 0x200, dynamic.Is("YES"));
    Value height(properties, "Height=");
    if (height.present) PutWord(control + CONTROL_HEIGHT, Twips(atof(height.text)));
    if (WordAt(control + CONTROL_HEIGHT) < 2) PutWord(control + CONTROL_HEIGHT, 288);
    Value maxChars(properties, "MaxChars=");
    if (maxChars.present) PutWord(control + CONTROL_MAX_CHARS, ClampWord(Integer(maxChars.text)));
    Value maxLines(properties, "MaxLines=");
    if (maxLines.present) PutWord(control + CONTROL_MAX_LINES, ClampWord(Integer(maxLines.text)));
}

void NumberOptions(const char* properties, FieldWork* work) {
    BYTE* field = work->field.fixed;
    BYTE* ext2 = work->extended2.data();
    static const Choice kFormats[] = {{"Currency", 3}, {"Fixed", 1}, {"Scientific", 2}, {"General", 0}};
    int format = Lookup(Value(properties, "NumberFormat="), kFormats);
    if (format >= 0) field[FIELD_NUMBER_FORMAT] = static_cast<BYTE>(format);
    static const struct {
        const char* key;
        BYTE bit;
    } kAttributes[] = {
        {"NumberPercent=", 0x4}, {"ParensWhenNegative=", 0x2}, {"ThousandsPunctuated=", 0x1}, {"VaryingDecimal=", 0x8}};
    for (const auto& attribute : kAttributes) {
        Value value(properties, attribute.key);
        if (value.Is("Yes")) field[FIELD_NUMBER_ATTRIBUTES] |= attribute.bit;
        if (value.Is("No")) field[FIELD_NUMBER_ATTRIBUTES] &= BYTE(~attribute.bit);
    }
    static const struct {
        const char* key;
        BYTE bit;
    } kCurrency[] = {{"CurrencySymFollows=", 0x01}, {"CurrencySpaceAfter=", 0x02}, {"CurrencyISOSym=", 0x04}};
    for (const auto& currency : kCurrency) {
        Value value(properties, currency.key);
        if (!value.present) continue;
        // The record counts as in use once a currency key is present, whatever its value. Only Yes
        // turns the currency switch on; No clears its own bit and leaves the switch, which the
        // other currency flags share.
        work->extended2InUse = true;
        if (value.Is("Yes")) {
            ext2[EXT2_CURRENCY_FLAGS] |= currency.bit;
            ext2[EXT2_CURRENCY_SWITCH] = 1;
        } else if (value.Is("No")) {
            ext2[EXT2_CURRENCY_FLAGS] &= BYTE(~currency.bit);
        }
    }
    Value country(properties, "ISOCountry=");
    if (country.present) {
        work->extended2InUse = true;
        PutDword(ext2 + EXT2_ISO_COUNTRY, static_cast<DWORD>(strtoul(country.text, nullptr, 10)));
    }
    Value digits(properties, "NumberDigits=");
    if (digits.present) field[FIELD_NUMBER_DIGITS] = static_cast<BYTE>(Integer(digits.text));
    Value attributes(properties, "NumberAttribs=");
    if (attributes.present) {
        static const Choice kWords[] = {{"Punctuated", 0x1}, {"Paren", 0x2}, {"Percent", 0x4}, {"Vary", 0x8}};
        field[FIELD_NUMBER_ATTRIBUTES] = 0;
        for (const Choice& word : kWords) {
            if (stristr(attributes.text, word.word)) {
                field[FIELD_NUMBER_ATTRIBUTES] = static_cast<BYTE>(word.code);
                break;
            }
        }
    }
}

void DateTimeOptions(const char* properties, FieldWork* work) {
    BYTE* field = work->field.fixed;
    static const Choice kDates[] = {{"YYMMDD", 0},   {"yyMMDD", 1},   {"MMDD", 2},  {"YYMM", 3},
                                    {"YYYYMMDD", 4}, {"yyyyMMDD", 5}, {"YYYYMM", 6}};
    // Case has to count here: "YYMMDD" and "yyMMDD" are different formats, codes 0 and 1, and a
    // match without regard to case would stop at the first for both.
    int code = Lookup(Value(properties, "DateFormat="), kDates, false);
    if (code >= 0) field[FIELD_TIME_DATE] = static_cast<BYTE>(code);
    // The first word of each of these is matched in any case, the others exactly.
    struct FirstAnyCase {
        const char* key;
        DWORD offset;
        Choice choices[4];
        int count;
    };
    static const FirstAnyCase kTimeFormat[] = {
        {"TimeFormat=", FIELD_TIME_TIME, {{"HHMMSS", 0}, {"HHMM", 1}, {"HH", 2}, {"", 0}}, 3},
        {"TimeZone=", FIELD_TIME_ZONE, {{"NEVER", 0}, {"SOMETIMES", 1}, {"ALWAYS", 2}, {"", 0}}, 3},
        {"TimeDateDisplay=", FIELD_TIME_STRUCTURE, {{"DATE", 0}, {"TIME", 1}, {"Date&Time", 2}, {"CDATE&TIME", 3}}, 4},
    };
    for (const FirstAnyCase& row : kTimeFormat) {
        Value value(properties, row.key);
        if (!value.present) continue;
        // The count leaves out the empty filler entries, which an empty value could otherwise
        // match and store as code 0.
        for (int i = 0; i < row.count; ++i) {
            if (i == 0 ? value.Is(row.choices[0].word) : value.IsExactly(row.choices[i].word)) {
                field[row.offset] = static_cast<BYTE>(row.choices[i].code);
                break;
            }
        }
    }

    BYTE* ext2 = work->extended2.data();
    auto dateTime = [&](const Value& value) {
        if (value.present) work->extended2InUse = true;
    };
    Value fourDigits(properties, "Input4DigitYear=");
    dateTime(fourDigits);
    if (fourDigits.Is("Yes")) {
        // Both input keys share bit 0x8000, so No clears only the key's own bit. With both on, the
        // flags hold 0x8003, and Input4DigitYear=No then leaves 0x8002 for the month.
        SetDwordBits(ext2 + EXT2_DATE_INPUT_FLAGS, 0x8001, true);
        ext2[EXT2_DATETIME_SWITCH] = 1;
    } else if (fourDigits.Is("No")) {
        SetDwordBits(ext2 + EXT2_DATE_INPUT_FLAGS, 0x0001, false);
    }
    Value alphaMonth(properties, "InputAlphaMonth=");
    dateTime(alphaMonth);
    if (alphaMonth.Is("Yes")) {
        SetDwordBits(ext2 + EXT2_DATE_INPUT_FLAGS, 0x8002, true);
        ext2[EXT2_DATETIME_SWITCH] = 1;
    } else if (alphaMonth.Is("No")) {
        SetDwordBits(ext2 + EXT2_DATE_INPUT_FLAGS, 0x0002, false);
    }

    struct Format {
        const char* key;
        DWORD offset;
        Choice choices[9];
    };
    static const Format kFormats[] = {
        {"DTYearFormat=",
         EXT2_YEAR_FORMAT,
         {{"YY", 1}, {"YYYY", 2}, {"GE", 3}, {"GEE", 4}, {"GGE", 5}, {"GGEE", 6}, {"GGGE", 7}, {"GGGEE", 8}, {"", -1}}},
        {"DTMonthFormat=", EXT2_MONTH_FORMAT, {{"M", 1}, {"MM", 2}, {"MMM", 3}, {"MMMM", 4}, {"", -1}}},
        {"DTDayOfWeekFormat=", EXT2_DAY_OF_WEEK_FORMAT, {{"WWW", 1}, {"WWWW", 2}, {"WWWP", 3}, {"WWWWP", 4}, {"", -1}}},
        {"DTDayFormat=", EXT2_DAY_FORMAT, {{"D", 1}, {"DD", 2}, {"", -1}}},
        {"DTDateDisplay=",
         EXT2_DATE_DISPLAY,
         {{"ALL", 1}, {"YM", 2}, {"WMD", 3}, {"W", 4}, {"M", 5}, {"MD", 6}, {"MDY", 7}, {"D", 8}, {"Y", 9}}},
        {"DTTimeDisplay=", EXT2_TIME_DISPLAY, {{"ALL", 4}, {"HM", 2}, {"HMS", 3}, {"H", 1}, {"", -1}}},
    };
    for (const Format& format : kFormats) {
        Value value(properties, format.key);
        if (!value.present) continue;
        dateTime(value);
        // A present key turns the date switch on even when its word is unknown; the format byte
        // then keeps its old value.
        ext2[EXT2_DATETIME_SWITCH] = 1;
        for (const Choice& choice : format.choices) {
            // A negative code ends a row with fewer than nine choices; the date display row uses
            // all nine and ends with the array. The unlisted entries after a -1 are
            // zero-initialized and have null words, so the loop must stop before it reaches them.
            if (choice.code < 0) break;
            if (choice.word[0] && strcasecmp(value.text, choice.word) == 0) {
                ext2[format.offset] = static_cast<BYTE>(choice.code);
                break;
            }
        }
    }
    struct Special {
        const char* key;
        BYTE bit;
    };
    static const Special kSpecials[] = {{"DTDateToday=", 0x01}, {"DTHideCurrentYear=", 0x08}};
    for (const Special& special : kSpecials) {
        Value value(properties, special.key);
        if (!value.present) continue;
        dateTime(value);
        ext2[EXT2_DATETIME_SWITCH] = 1;
        if (value.Is("Yes")) SetByteBits(ext2 + EXT2_DATE_SPECIAL, special.bit, true);
        if (value.Is("No")) SetByteBits(ext2 + EXT2_DATE_SPECIAL, special.bit, false);
    }
    Value output(properties, "Output4DigitYear=");
    if (output.present) {
        dateTime(output);
        ext2[EXT2_DATETIME_SWITCH] = 1;
        // Bits 0x02 and 0x04 are alternatives here, so setting either one clears the other.
        if (output.Is("Always")) {
            SetByteBits(ext2 + EXT2_DATE_SPECIAL, 0x02, true);
            SetByteBits(ext2 + EXT2_DATE_SPECIAL, 0x04, false);
        } else if (output.Is("OtherCentury")) {
            SetByteBits(ext2 + EXT2_DATE_SPECIAL, 0x04, true);
            SetByteBits(ext2 + EXT2_DATE_SPECIAL, 0x02, false);
        } else if (output.Is("No")) {
            SetByteBits(ext2 + EXT2_DATE_SPECIAL, 0x02, false);
        }
    }
}

// The type word's data type, flags and options.
void DataType(const char* word, const char* properties, Multiplicity multiple, bool isNew, FieldWork* work) {
    BYTE* field = work->field.fixed;
    BYTE* flags1 = work->extended.fixed + EXTFIELD_FLAGS1;
    BYTE* flags2 = work->extended.fixed + EXTFIELD_FLAGS2;
    // A zero signature word means that the field has no native control, and the control's flags
    // are then left alone.
    bool hasControl = WordAt(work->control) != 0;
    auto control = [&](DWORD bits) {
        if (hasControl) SetDwordBits(work->control + CONTROL_FLAGS, bits, true);
    };
    auto setFlags = [&](WORD value) { PutWord(field + FIELD_FLAGS, value); };
    auto maskFlags = [&](WORD add, WORD keep) {
        // Adding first and masking after lets a type drop what a former type left. A reader field
        // with 0x0094 that becomes an author field gives (0x0094 | 0x0085) & 0x3DEF = 0x0085. Bits
        // such as 0x1000 survive, whereas setFlags would lose them.
        PutWord(field + FIELD_FLAGS, WORD((WordAt(field + FIELD_FLAGS) | add) & keep));
    };
    // The same two steps for the extended flags: a list box's 0x80040000 turned into a combo box
    // becomes 0xC0040000, and the mask 0x7FFEFFFF leaves 0x40040000.
    auto flags1Or = [&](DWORD add, DWORD keep) { PutDword(flags1, (DwordAt(flags1) | add) & keep); };
    auto clearFlags2Bit20 = [&] { SetDwordBits(flags2, 0x20, false); };

    if (WordIs(word, "Number")) {
        if (multiple == MULTIPLE_NO || (multiple == MULTIPLE_ABSENT && isNew)) {
            PutWord(field + FIELD_DATA_TYPE, 0x0300);
            if (multiple == MULTIPLE_NO) PutWord(field + FIELD_LIST_DELIMITERS, 0);
        } else if (multiple == MULTIPLE_YES) {
            PutWord(field + FIELD_DATA_TYPE, 0x0301);
            if (WordAt(field + FIELD_LIST_DELIMITERS) == 0) PutWord(field + FIELD_LIST_DELIMITERS, 0x3006);
        }
        NumberOptions(properties, work);
        return;
    }
    if (WordIs(word, "Date/Time") || WordIs(word, "Date") || WordIs(word, "Time")) {
        ListOrSingle(field, multiple, 0x0400, 0x0401);
        // ListOrSingle has just settled the type, partly from what was stored, so the type word is
        // read back here instead of testing Multiple again. A list takes control bit 0x4; a single
        // value takes 0x1 for the calendar style and 0x2 otherwise.
        if (WordAt(field + FIELD_DATA_TYPE) == 0x0401)
            control(0x4);
        else
            control(Value(properties, "TimeStyle=").Is("Calendar") ? 0x1 : 0x2);
        DateTimeOptions(properties, work);
        return;
    }
    if (WordIs(word, "Rich", 4)) {
        PutWord(field + FIELD_DATA_TYPE, 0x0001);
        setFlags(0x0080);
        PutWord(field + FIELD_LIST_DELIMITERS, 0);
        return;
    }
    if (WordIs(word, "Formula")) {
        PutWord(field + FIELD_DATA_TYPE, 0x0600);
        return;
    }
    // Radio buttons are a single text value (0x0500) and check boxes a list (0x0501), whatever
    // Multiple says. Both flag words contain 0x0200, which makes SetupFieldData look at the
    // choices.
    if (WordIs(word, "Radio", 5)) {
        PutWord(field + FIELD_DATA_TYPE, 0x0500);
        setFlags(0x8280);
        return;
    }
    if (WordIs(word, "Check", 5)) {
        PutWord(field + FIELD_DATA_TYPE, 0x0501);
        setFlags(0x4280);
        return;
    }
    // An empty word leaves the type and flags as they are, so that an edit can change other
    // properties alone. A word that none of the branches below knows still gets a text type, with
    // its flags untouched.
    if (!word[0]) return;
    ListOrSingle(field, multiple, 0x0500, 0x0501);
    if (WordIs(word, "Text")) {
        setFlags(0x0080);
        Value multiLine(properties, "MultiLine=");
        if (multiLine.present && hasControl) SetDwordBits(work->control + CONTROL_FLAGS, 0x1, multiLine.Is("YES"));
        Value scroll(properties, "VertScroll=");
        if (scroll.present && hasControl) SetDwordBits(work->control + CONTROL_FLAGS, 0x2, scroll.Is("YES"));
    } else if (WordIs(word, "Names")) {
        maskFlags(0x0084, 0x3DEE);
        clearFlags2Bit20();
    } else if (WordIs(word, "Author", 6)) {
        maskFlags(0x0085, 0x3DEF);
        flags1Or(0x80040000, 0xFFFFFFFF);
        clearFlags2Bit20();
        work->extendedInUse = true;
    } else if (WordIs(word, "Reader", 6)) {
        maskFlags(0x0094, 0x3DFE);
        flags1Or(0x80040000, 0xFFFFFFFF);
        clearFlags2Bit20();
        work->extendedInUse = true;
    } else if (WordIs(word, "Listbox")) {
        setFlags(0x0280);
        flags1Or(0x80040000, 0xBFFFFFFF);
        clearFlags2Bit20();
        control(0x2);
        work->extendedInUse = true;
    } else if (WordIs(word, "Combo", 5)) {
        setFlags(0xC280);
        flags1Or(0x40040000, 0x7FFEFFFF);
        clearFlags2Bit20();
        control(0x1);
        work->extendedInUse = true;
    } else if (WordIs(word, "Password")) {
        setFlags(0x2080);
        flags1Or(0x80040000, 0xFFFFFFFF);
        SetDwordBits(flags2, 0x20, true);
        control(0x4);
        work->extendedInUse = true;
    } else if (WordIs(word, "Dialog", 6) || WordIs(word, "Keyword", 7)) {
        setFlags(0x0280);
        // Clearing the whole dword also removes the list box and combo box bits, 0x80000000 and
        // 0x40000000, that a former type may have set.
        PutDword(flags1, 0);
    }
}

// The kind shows in bits 0x0100, 0x0008 and 0x0002. Starting from 0x0080, Edit gives 0x008A,
// Computed 0x0188 and "Computed for" 0x0180, while "Computed when" leaves 0x0080. A null or
// unknown kind is treated as Edit.
void Kind(const char* kind, BYTE* field) {
    WORD flags = WordAt(field + FIELD_FLAGS);
    if (!kind || WordIs(kind, "Edit", 4))
        flags |= 0x008A;
    else if (WordIs(kind, "Computed when", 13))
        flags &= 0xFEF5;
    else if (WordIs(kind, "Computed for", 12))
        flags = WORD((flags | 0x0100) & 0xFFF5);
    else if (WordIs(kind, "Computed"))
        flags = WORD((flags | 0x0108) & 0xFFFD);
    else
        flags |= 0x008A;
    PutWord(field + FIELD_FLAGS, flags);
}

// Keys that set a bit on YES and clear it on any other value, marking the
// extended record in use.
void ExtendedSwitches(const char* properties, FieldWork* work) {
    struct Switch {
        const char* key;
        DWORD offset;
        DWORD bit;
    };
    // These keys have to follow DataType, which can rewrite the same bits: a combo box sets
    // 0x40000 and clears 0x10000 in the first flags, and DisplayEntryHelper or LookupNamesByChar
    // must be able to overrule that.
    static const Switch kSwitches[] = {{"HideDelimiters=", EXTFIELD_FLAGS2, 0x4},
                                       {"RefreshFields=", EXTFIELD_FLAGS1, 0x20000},
                                       {"RefreshChoices=", EXTFIELD_FLAGS2, 0x1},
                                       {"DisplayEntryHelper=", EXTFIELD_FLAGS1, 0x40000},
                                       {"LookupNamesByChar=", EXTFIELD_FLAGS1, 0x10000}};
    for (const Switch& entry : kSwitches) {
        Value value(properties, entry.key);
        if (!value.present) continue;
        SetDwordBits(work->extended.fixed + entry.offset, entry.bit, value.Is("YES"));
        work->extendedInUse = true;
    }
    Value notInList(properties, "ChoicesNotInList=");
    if (notInList.present) SetWordBits(work->field.fixed + FIELD_FLAGS, 0xC000, notInList.Is("YES"));
}

void Delimiters(const char* properties, Multiplicity multiple, bool isNew, BYTE* field) {
    Value input(properties, "InputDelimiters=");
    Value display(properties, "DisplayDelimiter=");
    WORD delimiters = WordAt(field + FIELD_LIST_DELIMITERS);
    // The low 12 bits hold the input delimiters and the top 4 the display delimiter. Giving either
    // key drops the stored word, so both halves start again from 0.
    if (input.present || display.present) delimiters = 0;
    bool single = multiple == MULTIPLE_NO || (isNew && multiple == MULTIPLE_ABSENT);
    if (!single) {
        if (input.present) {
            static const Choice kInput[] = {
                {"SPACE", 0x01}, {"COMMA", 0x02}, {"SEMICOLON", 0x04}, {"NEWLINE", 0x08}, {"BLANKLINE", 0x10}};
            // The text may name several delimiters, so each word is searched for in it: "COMMA
            // NEWLINE" gives 0x02 | 0x08 = 0x0A.
            for (const Choice& word : kInput)
                if (stristr(input.text, word.word)) delimiters = WORD(delimiters | word.code);
        }
        if (multiple == MULTIPLE_YES && (delimiters & 0x0FFF) == 0) delimiters |= 0x0006;
        if (display.present) {
            static const Choice kDisplay[] = {{"SPACE", 0x1001},
                                              {"COMMA", 0x2002},
                                              {"SEMICOLON", 0x3004},
                                              {"NEWLINE", 0x4008},
                                              {"BLANKLINE", 0x5010}};
            int code = Lookup(display, kDisplay);
            if (code >= 0) delimiters = WORD((delimiters & 0x0FFF) | code);
        }
        // Each display code carries its own input bit, so the delimiter shown is also accepted on
        // input. Multiple=Yes with only InputDelimiters=COMMA gives 0x0002, then 0x3006 through
        // this default; with DisplayDelimiter=NEWLINE as well the result is 0x0002 | 0x4008 =
        // 0x400A.
        if (multiple == MULTIPLE_YES && (delimiters & 0xF000) == 0) delimiters |= 0x3004;
    }
    PutWord(field + FIELD_LIST_DELIMITERS, delimiters);
}

void Switches(const char* properties, FieldWork* work) {
    struct Switch {
        const char* key;
        BYTE* at;
        DWORD bit;
        // Gives the width of the access. The field flags are one word, and a dword access there
        // would take in the two bytes after them.
        bool word;
    };
    const Switch switches[] = {{"UseApplet=", work->extended.fixed + EXTFIELD_FLAGS2, 0x40, false},
                               {"DefaultField=", work->extended.fixed + EXTFIELD_FLAGS1, 0x100000, false},
                               {"RestrictToEditor=", work->field.fixed + FIELD_FLAGS, 0x400, true},
                               {"SignField=", work->field.fixed + FIELD_FLAGS, 0x1000, true},
                               {"EncryptField=", work->field.fixed + FIELD_FLAGS, 0x2000, true}};
    for (const Switch& entry : switches) {
        Value value(properties, entry.key);
        if (!value.present) continue;
        if (entry.word)
            SetWordBits(entry.at, static_cast<WORD>(entry.bit), value.Is("YES"));
        else
            SetDwordBits(entry.at, entry.bit, value.Is("YES"));
    }
    Value tabOrder(properties, "TabOrder=");
    if (tabOrder.present) PutWord(work->field.fixed + FIELD_TAB_ORDER, static_cast<WORD>(Integer(tabOrder.text)));
}

DWORD FieldLength(const FieldRecord& field) {
    DWORD length = FIELD_FIXED_LENGTH;
    for (const std::string& part : field.parts) length += static_cast<DWORD>(part.size());
    return length;
}

// The ID/NAME record from the FieldHTML keys, over the stored one when
// editing. 0, or why it cannot be made (nothing changed then).
STATUS IdName(LSXLsiSession* session, const BYTE* stored, bool isNew, const char* properties,
              std::vector<BYTE>* record) {
    // The record is built in a zeroed buffer and cut to its final length at the end. work points
    // into the vector, which must therefore not grow in between. Only the fixed part of a stored
    // record is copied; the stored record itself is passed along as previous.
    record->assign(CHUNK_FIELD_BUFFER_SIZE, 0);
    CDIDNAME* work = reinterpret_cast<CDIDNAME*>(record->data());
    const CDIDNAME* previous = nullptr;
    if (!isNew && WordAt(stored) == SIG_CD_IDNAME) {
        if (WordAt(stored + 2) > CHUNK_FIELD_BUFFER_SIZE) return STATUS_BAD_ARGUMENT;
        memcpy(record->data(), stored, IDNAME_FIXED_LENGTH);
        previous = reinterpret_cast<const CDIDNAME*>(stored);
    } else {
        work->Header.Signature = SIG_CD_IDNAME;
        work->Header.Length = IDNAME_FIXED_LENGTH;
    }
    STATUS status = NOERROR;
    ApplyPropertiesToIDNAMERecord(session, work, SINK_MAX_RECORD_LENGTH, previous, "Field", properties, nullptr,
                                  &status);
    if (status) return status;
    record->resize(work->Header.Length);
    return NOERROR;
}

}  // namespace

extern "C" STATUS SetupFieldData(int isNew, TarvoRTItem* item, const char* name, const char* dataType, const char* kind,
                                 const char* defaultFormula, WORD defaultLength, const char* translationFormula,
                                 WORD translationLength, const char* validationFormula, WORD validationLength,
                                 const char* fontString, const char* choices, WORD choicesLength,
                                 const char* description, const char* properties, LSXLsiSession* session,
                                 TarvoRTChunk* chunk) {
    if (!session || !ChunkFieldBuffers(chunk) || (!defaultFormula && defaultLength) ||
        (!translationFormula && translationLength) || (!validationFormula && validationLength))
        return STATUS_BAD_ARGUMENT;
    BYTE* const* buffers = ChunkFieldBuffers(chunk);
    // The buffers before the ID/NAME one are required. That one may be null, and the steps that
    // concern it are then skipped.
    for (int i = 0; i < FIELD_BUFFER_IDNAME; ++i)
        if (!buffers[i]) return STATUS_OUT_OF_MEMORY;
    // Null properties or a null type read as empty, so no key is found and the type stays. A null
    // name or description means something else below: in an edit the stored text is kept.
    if (!properties) properties = "";
    if (!dataType) dataType = "";

    FieldWork work;
    if (isNew) {
        memset(work.field.fixed, 0, sizeof work.field.fixed);
        PutWord(work.field.fixed, SIG_CD_FIELD_RECORD);
        memset(work.extended.fixed, 0, sizeof work.extended.fixed);
        PutWord(work.extended.fixed, SIG_CD_EXTFIELD);
        PutWord(work.extended.fixed + 2, EXTFIELD_FIXED_LENGTH);
        work.extended2.assign(EXT2FIELD_FIXED_LENGTH, 0);
        PutWord(work.extended2.data(), SIG_CD_EXT2FIELD);
        PutWord(work.extended2.data() + 2, EXT2FIELD_FIXED_LENGTH);
        PutDword(work.extended2.data() + EXT2_ISO_COUNTRY, EXT2_DEFAULT_COUNTRY);
    } else if (!ReadFieldRecord(buffers[FIELD_BUFFER_FIELD], &work.field) ||
               !ReadExtendedRecord(buffers[FIELD_BUFFER_EXTENDED], &work.extended) ||
               !ReadExtended2Record(buffers[FIELD_BUFFER_EXTENDED2], &work.extended2)) {
        return STATUS_BAD_ARGUMENT;
    }
    memcpy(work.control, buffers[FIELD_BUFFER_CONTROL], CONTROL_FIXED_LENGTH);

    Value multipleValue(properties, "Multiple=");
    Multiplicity multiple = multipleValue.Is("Yes")  ? MULTIPLE_YES
                            : multipleValue.Is("No") ? MULTIPLE_NO
                                                     : MULTIPLE_ABSENT;

    Value style(properties, "OSStyle=");
    if (style.Is("Notes")) {
        // Without a signature the control counts as absent in the steps below. An edit clears only
        // the first 8 bytes, signature included, and keeps the rest of the stored control.
        memset(work.control, 0, isNew ? sizeof work.control : 8);
    } else if (style.Is("Native") && isNew) {
        // A native control is built only for a new field; an edit keeps the stored one, and a new
        // field with neither style gets none.
        memset(work.control, 0, sizeof work.control);
        PutWord(work.control, SIG_CD_EMBEDDEDCTL);
        PutWord(work.control + 2, CONTROL_FIXED_LENGTH);
        PutDword(work.control + CONTROL_FLAGS, 0x80000000);
    } else if (isNew) {
        memset(work.control, 0, sizeof work.control);
    }

    BYTE* idnameBuffer = buffers[FIELD_BUFFER_IDNAME];
    if (idnameBuffer && stristr(properties, "FieldHTML")) {
        STATUS status = IdName(session, idnameBuffer, isNew != 0, properties, &work.idname);
        if (status) return status;
    } else if (idnameBuffer && isNew) {
        // A new field carries no attributes from whatever the buffer held.
        work.idname.assign(IDNAME_FIXED_LENGTH, 0);
    }

    if (name || isNew) work.field.parts[PART_NAME] = name ? name : "";

    if (WordAt(work.control) != 0) Control(properties, &work);
    // DataType has to come before Kind: for Text it sets the flags to 0x0080 outright, and Kind
    // then adds its bits, giving 0x008A for Edit. The other way round the kind would be lost.
    DataType(dataType, properties, multiple, isNew != 0, &work);
    Kind(kind, work.field.fixed);

    const char* formulas[3] = {defaultFormula, translationFormula, validationFormula};
    const WORD lengths[3] = {defaultLength, translationLength, validationLength};
    // Indexes 0 to 2 are the default, translation and validation parts, in the order of the enum.
    // A length of 0 leaves the part empty, so in an edit a formula that is not passed again is
    // removed, unlike the name and the description.
    for (int i = 0; i < 3; ++i) {
        work.field.parts[i].clear();
        if (!lengths[i]) continue;
        STATUS status = Compile(formulas[i], lengths[i], &work.field.parts[i]);
        if (status) return status;
    }

    // A font string that cannot be parsed does not stop the work: the font stays as it was, the
    // records are still written if the later steps succeed, and this status is returned at the
    // end. A non-zero result therefore does not prove that the buffers are unchanged.
    STATUS fontStatus = NOERROR;
    if (fontString && !isNew) {
        font_override overrides[2];
        DWORD flags[2][FONT_PART_COUNT];
        fontStatus = ParseFontString(fontString, nullptr, item, overrides, flags);
        if (!fontStatus) {
            FONTID font;
            memcpy(&font, work.field.fixed + FIELD_FONT, sizeof font);
            ApplyFontOverride(&font, nullptr, nullptr, &overrides[0], flags[0]);
            memcpy(work.field.fixed + FIELD_FONT, &font, sizeof font);
        }
    }

    if (description || isNew) work.field.parts[PART_DESCRIPTION] = description ? description : "";

    // Bit 0x0200 marks the types with choices. DataType sets it for radio buttons, check boxes,
    // list boxes, combo boxes and dialog lists, and clears it for text, names, authors and
    // readers. Without it the choice keys are not read.
    if (WordAt(work.field.fixed + FIELD_FLAGS) & 0x200) {
        Value choiceStyle(properties, "ChoiceStyle=");
        // A length of 0 with a non-null text means that the text ends at its NUL. Null choices
        // count as empty, so LIST then stores a list of count 0, which is two zero bytes.
        size_t length = choices ? (choicesLength ? choicesLength : strlen(choices)) : 0;
        if (choiceStyle.Is("LIST")) {
            work.field.parts[PART_VALUES] = TextList(choices, length);
        } else if (choiceStyle.Is("FORMULA")) {
            std::string compiled;
            if (length) {
                STATUS status = Compile(choices, static_cast<WORD>(length > 65535 ? 65535 : length), &compiled);
                if (status) return status;
            }
            // A zero word stands where a list has its count, and the compiled formula follows it.
            // A 12-byte formula gives a part of 14 bytes.
            work.field.parts[PART_VALUES] = std::string(2, '\0') + compiled;
        }
        BYTE* flags1 = work.extended.fixed + EXTFIELD_FLAGS1;
        Value columns(properties, "NumberKeywordColumns=");
        if (columns.present) {
            long n = Integer(columns.text);
            // Bits 25 to 27 hold the number of columns less one, so 1 to 8 can be stored. 3 gives
            // 2 << 25 = 0x04000000, 20 is held at 0x0E000000, and 0 or less is stored as one
            // column.
            DWORD bits = n <= 0 ? 0 : static_cast<DWORD>(n - 1 > 7 ? 7 : n - 1);
            PutDword(flags1, (DwordAt(flags1) & ~0x0E000000u) | bits << 25);
        }
        Value border(properties, "KeywordBorder=");
        if (border.present) {
            DWORD bits = border.Is("Single") ? 0x10000000 : border.Is("None") ? 0x20000000 : 0;
            PutDword(flags1, (DwordAt(flags1) & ~0x30000000u) | bits);
        }
    }

    ExtendedSwitches(properties, &work);
    Delimiters(properties, multiple, isNew != 0, work.field.fixed);

    // A value cannot be longer than the text it is taken from, so a buffer of that size is enough.
    char* computed = static_cast<char*>(malloc(strlen(properties) + 1));
    if (!computed) return STATUS_OUT_OF_MEMORY;
    computed[0] = '\0';
    // There are three cases: without the key the stored formula stays; with an empty value it is
    // removed and bit 0x2 is cleared; with text the compiled formula replaces it and the bit is
    // set.
    bool computedGiven = ExtractPropertySized(properties, "ComputedHTML=", computed, strlen(properties) + 1) != 0;
    if (computedGiven) {
        BYTE* flags2 = work.extended.fixed + EXTFIELD_FLAGS2;
        work.extended.tail.clear();
        if (computed[0]) {
            size_t length = strlen(computed);
            std::string formula;
            STATUS status = Compile(computed, static_cast<WORD>(length > 65535 ? 65535 : length), &formula);
            if (status) {
                free(computed);
                return status;
            }
            DWORD formulaLength = static_cast<DWORD>(formula.size());
            // The tail is a 4-byte length and then the formula itself, so a 10-byte formula adds
            // 14 bytes to the record.
            work.extended.tail.assign(reinterpret_cast<const char*>(&formulaLength), sizeof formulaLength);
            work.extended.tail += formula;
            SetDwordBits(flags2, 0x2, true);
        } else {
            SetDwordBits(flags2, 0x2, false);
        }
    }
    free(computed);

    Switches(properties, &work);

    // The final lengths, then the limits: nothing reaches a buffer unless
    // every record fits it and the sink.
    DWORD fieldLength = FieldLength(work.field);
    // Each part has only a word for its length, so a longer part is refused before the casts below
    // could cut the number.
    for (int i = 0; i < 6; ++i)
        if (work.field.parts[i].size() > 0xFFFF) return STATUS_BAD_ARGUMENT;
    DWORD extendedLength =
        EXTFIELD_FIXED_LENGTH + static_cast<DWORD>(work.extended.entries.size() + work.extended.tail.size());
    if (fieldLength > SINK_MAX_RECORD_LENGTH || extendedLength > SINK_MAX_RECORD_LENGTH) return STATUS_BAD_ARGUMENT;
    BYTE* ext2 = work.extended2.data();
    if (work.extended2InUse) {
        PutWord(ext2, SIG_CD_EXT2FIELD);
        if (WordAt(ext2 + 2) >= 2) {
            DWORD length = Extended2Length(ext2);
            if (length > SINK_MAX_RECORD_LENGTH) return STATUS_BAD_ARGUMENT;
            PutWord(ext2 + 2, static_cast<WORD>(length));
        }
    }
    BYTE* field = work.field.fixed;
    PutWord(field + 2, static_cast<WORD>(fieldLength));
    for (int i = 0; i < 6; ++i) PutWord(field + kFieldPartLengths[i], static_cast<WORD>(work.field.parts[i].size()));
    if (work.extendedInUse) PutWord(work.extended.fixed, SIG_CD_EXTFIELD);
    // The extended record keeps its own length word unless its computed
    // formula changed it.
    if (computedGiven || isNew) PutWord(work.extended.fixed + 2, static_cast<WORD>(extendedLength));

    // No step from here on returns early, so the buffers change together. The parts are laid down
    // in the order in which ReadFieldRecord takes them apart.
    BYTE* out = buffers[FIELD_BUFFER_FIELD];
    memcpy(out, field, FIELD_FIXED_LENGTH);
    DWORD at = FIELD_FIXED_LENGTH;
    for (const std::string& part : work.field.parts) {
        memcpy(out + at, part.data(), part.size());
        at += static_cast<DWORD>(part.size());
    }
    out = buffers[FIELD_BUFFER_EXTENDED];
    memcpy(out, work.extended.fixed, EXTFIELD_FIXED_LENGTH);
    memcpy(out + EXTFIELD_FIXED_LENGTH, work.extended.entries.data(), work.extended.entries.size());
    memcpy(out + EXTFIELD_FIXED_LENGTH + work.extended.entries.size(), work.extended.tail.data(),
           work.extended.tail.size());
    memcpy(buffers[FIELD_BUFFER_EXTENDED2], work.extended2.data(), work.extended2.size());
    memcpy(buffers[FIELD_BUFFER_CONTROL], work.control, CONTROL_FIXED_LENGTH);
    // idname is filled only when the ID/NAME buffer exists, so this test also keeps the copy from
    // going to a null pointer.
    if (!work.idname.empty()) memcpy(idnameBuffer, work.idname.data(), work.idname.size());
    return fontStatus;
}
