// Settings for comparing rich text: three items (two inputs and a result)
// and the texts that mark deleted and inserted material and changed table
// shapes. The host fills and reads the public fields; nothing in the
// library reads them.
#ifndef ENGINE_COMPARISON_H
#define ENGINE_COMPARISON_H

#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;

// Bytes of the comparison's work area.
constexpr int COMPARISON_AREA_SIZE = 384;

class DOVRA_EXPORT TarvoRTComparison {
public:
    // The host reads these at fixed places: keep their order and types.
    LSXLsiSession* session;
    TarvoRTItem* first_item;
    TarvoRTItem* second_item;
    TarvoRTItem* result_item;
    // Texts are owned (malloc'd) and NUL-terminated; null when empty.
    char* text1;  // "(", 0x02, "-)"
    char* text2;  // "(", 0x02, "+)"
    char* deleted_font;
    DWORD word;
    char* deleted_marker;
    char* inserted_marker;
    char* font3;
    char* font4;
    WORD options[6];
    char* inserted_font;
    char* text_slot;
    char* text3;  // "(", 0x01, "-)"
    char* text4;  // "(", 0x01, "+)"
    DWORD words[2];
    char* columns_decreased_note;
    char* columns_increased_note;
    char* rows_decreased_note;
    char* rows_increased_note;
    WORD limit;
    BYTE area[COMPARISON_AREA_SIZE];
    DWORD more_words[4];
    DWORD flag;

    // Makes the three items of the session and the default texts (a text
    // that cannot be had stays null).
    explicit TarvoRTComparison(LSXLsiSession* session);
    // Frees the texts. The items stay with the session, which deletes them.
    ~TarvoRTComparison();
    TarvoRTComparison(const TarvoRTComparison&) = delete;
    TarvoRTComparison& operator=(const TarvoRTComparison&) = delete;
};

#endif
