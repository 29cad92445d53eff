// Table records and property strings, both ways: the appliers set fields of
// the pre-table begin (0xFFFB), the data extension (0xFF5C), the table begin
// (0xA3, 0xCF) and the border (0xFFFC) from a property string, while a table
// is built (initial 1) or changed (initial 0); the writers append the Table
// properties a stored record holds to an answer text.
//
// Records are native and may be stored ones of any length: a field that
// does not lie wholly inside the record is neither read nor written.
#ifndef GENERATION_TABLE_PROPERTIES_H
#define GENERATION_TABLE_PROPERTIES_H

#include <stddef.h>

#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;
struct chunk_process_state;

// Property indexes of the Table target (its names list); the count means
// "all of them". The done flags are one DWORD per index.
enum : WORD {
    TABLE_PROPERTY_TABLE_WIDTH = 0,
    TABLE_PROPERTY_ROW_DISPLAY = 1,
    TABLE_PROPERTY_ROW_CYCLE = 2,
    TABLE_PROPERTY_TRANSITION = 3,
    TABLE_PROPERTY_CELL_BORDER_STYLE = 4,
    TABLE_PROPERTY_CELL_BORDER_COLOR = 5,
    TABLE_PROPERTY_TABLE_COLOR_STYLE = 6,
    TABLE_PROPERTY_TABLE_COLOR = 7,
    TABLE_PROPERTY_TABLE_BODY_COLOR = 8,
    TABLE_PROPERTY_BORDER_EFFECTS = 11,
    TABLE_PROPERTY_TAB_SIDE = 25,
    TABLE_PROPERTY_TABS_EQUAL = 26,
    TABLE_PROPERTY_TABS_INDENT = 27,
    TABLE_PROPERTY_TAB_FONT = 28,
    TABLE_PROPERTY_ALL = 29,
};

struct border_style_choice {
    const char* name;
    WORD value;
};
constexpr int BORDER_STYLE_CHOICE_COUNT = 12;
// NONE 0 ... IMAGE 10, GRAPHIC 10; a lookup takes only the first eleven.
extern const border_style_choice BorderStyleChoices[BORDER_STYLE_CHOICE_COUNT];

extern "C" {

// Applies the properties to the record of the signature (0xFF5C, 0xA3 or
// 0xCF, 0xFFFB, 0xFFFC; others are left alone). *length is the record's
// length and capacity the bytes its buffer holds; only TableName= may
// lengthen a 0xFFFB (header and *length follow), within the capacity: a name
// that cannot fit gives 1028 and leaves the record as it was. 1028 also for
// a null record or length, or a length beyond the capacity. Else the status
// of ParseFontString for TabFont= (0xFF5C), or 0. The context gives the item
// whose faces TabFont= names; it may be null.
DOVRA_EXPORT STATUS ApplyPropertiesToTableRecord(LSXLsiSession* session, chunk_process_state* context,
                                                 WORD signature, BYTE* record, DWORD* length, DWORD capacity,
                                                 const char* properties, BOOL initial);

// The border keys on a 0xFFFC record of the length (capacity bytes in its
// buffer); any other signature is left alone. 0; 1028 for a null record or
// a length beyond the capacity.
DOVRA_EXPORT STATUS ApplyPropertiesToBorderRecord(LSXLsiSession* session, WORD signature, BYTE* record,
                                                  DWORD length, DWORD capacity, const char* properties,
                                                  BOOL initial);

// Append "Key=value " pairs of the property index (or of all, at
// TABLE_PROPERTY_ALL, each only while its done flag is clear) to text, a
// NUL-terminated answer in a buffer of textSize bytes, and set the done
// flags of what they wrote. A pair that does not fit is left out. done holds
// TABLE_PROPERTY_ALL flags. 0; 1028 for a null argument.
DOVRA_EXPORT STATUS CalculateTableAttributesPRETABLEString(const BYTE* record, DWORD length, char* text,
                                                           size_t textSize, WORD index, DWORD* done);
// Also the status of the font formatter. The item's font table names the face.
DOVRA_EXPORT STATUS CalculateTableAttributesTABLEDATAEXTENSIONString(const BYTE* record, DWORD length,
                                                                     TarvoRTItem* item, char* text, size_t textSize,
                                                                     WORD index, DWORD* done);
DOVRA_EXPORT STATUS CalculateTableAttributesTABLEBEGINString(const BYTE* record, DWORD length, char* text,
                                                             size_t textSize, WORD index, DWORD* done);
// Sets its done flag but never consults it: every timer record answers.
DOVRA_EXPORT STATUS CalculateTableAttributesTIMERINFOString(const BYTE* record, DWORD length, char* text,
                                                            size_t textSize, WORD index, DWORD* done);
}

#endif
