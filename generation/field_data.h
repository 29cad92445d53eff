// Form field data: the five records of a form field, held in the five
// field buffers of a chunk's private record, made or edited from a field
// description (SetupFieldData). GenerateField (field_generation.h) writes
// them out.
#ifndef GENERATION_FIELD_DATA_H
#define GENERATION_FIELD_DATA_H

#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;
class TarvoRTChunk;

// The buffers, by index into the chunk's field buffers.
enum : int {
    FIELD_BUFFER_FIELD = 0,      // 0xFF8A
    FIELD_BUFFER_EXTENDED = 1,   // 0xFFB0
    FIELD_BUFFER_EXTENDED2 = 2,  // 0xFFFE
    FIELD_BUFFER_CONTROL = 3,    // 0xFFF7
    FIELD_BUFFER_IDNAME = 4,     // 0xFF7A; may be missing
};

constexpr WORD SIG_CD_FIELD_RECORD = 0xFF8A;
constexpr WORD SIG_CD_EXTFIELD = 0xFFB0;
constexpr WORD SIG_CD_EXT2FIELD = 0xFFFE;
constexpr WORD SIG_CD_EMBEDDEDCTL = 0xFFF7;

// Field record: fixed part, then the three compiled formulas, the name, the
// description and the text values. Byte offsets of its words.
constexpr DWORD FIELD_FIXED_LENGTH = 40;
constexpr DWORD FIELD_FLAGS = 4;
constexpr DWORD FIELD_DATA_TYPE = 6;
constexpr DWORD FIELD_LIST_DELIMITERS = 8;
constexpr DWORD FIELD_NUMBER_DIGITS = 10;
constexpr DWORD FIELD_NUMBER_FORMAT = 11;
constexpr DWORD FIELD_NUMBER_ATTRIBUTES = 12;
constexpr DWORD FIELD_TIME_DATE = 14;
constexpr DWORD FIELD_TIME_TIME = 15;
constexpr DWORD FIELD_TIME_ZONE = 16;
constexpr DWORD FIELD_TIME_STRUCTURE = 17;
constexpr DWORD FIELD_FONT = 20;
constexpr DWORD FIELD_DV_LENGTH = 24;
constexpr DWORD FIELD_IT_LENGTH = 26;
constexpr DWORD FIELD_TAB_ORDER = 28;
constexpr DWORD FIELD_IV_LENGTH = 30;
constexpr DWORD FIELD_NAME_LENGTH = 32;
constexpr DWORD FIELD_DESCRIPTION_LENGTH = 34;
constexpr DWORD FIELD_TEXT_VALUE_LENGTH = 36;

// Extended field record: flags 1 and 2, then four words of which the second
// and third are the lengths of its two entry strings; a computed HTML
// formula follows them behind a 32-bit length.
constexpr DWORD EXTFIELD_FIXED_LENGTH = 20;
constexpr DWORD EXTFIELD_FLAGS1 = 4;
constexpr DWORD EXTFIELD_FLAGS2 = 8;
constexpr DWORD EXTFIELD_ENTRY1_LENGTH = 14;
constexpr DWORD EXTFIELD_ENTRY2_LENGTH = 16;

// Second extended field record: the field's own currency and date-time
// display. Its variable parts are kept as they are; their lengths stand in
// the fixed part.
constexpr DWORD EXT2FIELD_FIXED_LENGTH = 88;
constexpr DWORD EXT2_PART_LENGTHS32[4] = {8, 12, 16, 36};
constexpr DWORD EXT2_PART_LENGTHS8[4] = {68, 69, 70, 71};
constexpr DWORD EXT2_CURRENCY_SWITCH = 30;
constexpr DWORD EXT2_CURRENCY_FLAGS = 32;
constexpr DWORD EXT2_ISO_COUNTRY = 40;
constexpr DWORD EXT2_DATETIME_SWITCH = 52;
constexpr DWORD EXT2_DATE_INPUT_FLAGS = 56;
constexpr DWORD EXT2_DAY_OF_WEEK_FORMAT = 64;
constexpr DWORD EXT2_YEAR_FORMAT = 65;
// Month and day formats take the two bytes after the year format, which
// nothing else of the record uses.
constexpr DWORD EXT2_MONTH_FORMAT = 66;
constexpr DWORD EXT2_DAY_FORMAT = 67;
constexpr DWORD EXT2_DATE_DISPLAY = 72;
constexpr DWORD EXT2_DATE_SPECIAL = 73;
constexpr DWORD EXT2_TIME_DISPLAY = 74;
constexpr DWORD EXT2_DEFAULT_COUNTRY = 840;

// Embedded control record.
constexpr DWORD CONTROL_FIXED_LENGTH = 36;
constexpr DWORD CONTROL_FLAGS = 4;
constexpr DWORD CONTROL_STYLE = 8;
constexpr DWORD CONTROL_WIDTH = 10;
constexpr DWORD CONTROL_HEIGHT = 12;
constexpr DWORD CONTROL_MAX_CHARS = 18;
constexpr DWORD CONTROL_MAX_LINES = 20;
constexpr DWORD CONTROL_PERCENTAGE = 22;
constexpr WORD CONTROL_STYLE_PERCENT = 0x20;

extern "C" {

// Makes the five field records of the chunk's field buffers (isNew
// non-zero) or edits the records they hold, from the field's name, its
// data-type word ("Number", "Date/Time", "Text", "Names", "Listbox", ...),
// its kind ("Edit", "Computed", "Computed when ...", "Computed for ..."),
// its three formulas (a length of 0: none), font string, keyword choices
// (a comma-separated list, or a formula of choicesLength bytes),
// description and property string. On success every length word and
// signature agrees with the records' parts.
// 1028 with the buffers unchanged for a null session, chunk or formula
// text of non-zero length, stored records whose part lengths do not add up
// within their record and buffer, or a record that would pass the longest
// record the sink takes; 263 with nothing written when one of the first
// four buffers is missing; a formula's compile status, the buffers again
// unchanged. A font string that cannot be read leaves the FONTID and gives
// its status unless a later step fails. Else 0.
DOVRA_EXPORT STATUS SetupFieldData(int isNew, TarvoRTItem* item, const char* name, const char* dataType,
                                   const char* kind, const char* defaultFormula, WORD defaultLength,
                                   const char* translationFormula, WORD translationLength,
                                   const char* validationFormula, WORD validationLength, const char* fontString,
                                   const char* choices, WORD choicesLength, const char* description,
                                   const char* properties, LSXLsiSession* session, TarvoRTChunk* chunk);
}

#endif
