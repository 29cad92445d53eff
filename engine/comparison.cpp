// The comparison settings object.
#include "engine/comparison.h"

#include <stddef.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/item.h"

// The layout a 32-bit host reads.
#define COMPARISON_OFFSET(field, offset) \
    static_assert(sizeof(void*) != 4 || offsetof(TarvoRTComparison, field) == (offset), #field " offset")
// The condition is true by itself when pointers are not 4 bytes wide, so the offsets bind only a
// 32-bit build. There, a field that is added, moved or resized stops the build instead of shifting
// what the host reads.
COMPARISON_OFFSET(session, 0);
COMPARISON_OFFSET(first_item, 4);
COMPARISON_OFFSET(result_item, 12);
COMPARISON_OFFSET(text1, 16);
COMPARISON_OFFSET(deleted_font, 24);
COMPARISON_OFFSET(word, 28);
COMPARISON_OFFSET(deleted_marker, 32);
COMPARISON_OFFSET(font4, 44);
COMPARISON_OFFSET(options, 48);
COMPARISON_OFFSET(inserted_font, 60);
COMPARISON_OFFSET(text_slot, 64);
COMPARISON_OFFSET(text4, 72);
COMPARISON_OFFSET(words, 76);
COMPARISON_OFFSET(columns_decreased_note, 84);
COMPARISON_OFFSET(rows_increased_note, 96);
COMPARISON_OFFSET(limit, 100);
COMPARISON_OFFSET(area, 102);
// The area ends at 102 + 384 = 486, and two bytes of padding align these DWORDs to 488.
COMPARISON_OFFSET(more_words, 488);
COMPARISON_OFFSET(flag, 504);
static_assert(sizeof(void*) != 4 || sizeof(TarvoRTComparison) == 508, "TarvoRTComparison size");

namespace {

constexpr WORD kDefaultLimit = 999;
constexpr int kOptionOn = 3;  // the one option word that starts at 1

// The NUL is copied too, hence length + 1. A failed malloc gives null, which free accepts later.
char* Copy(const char* text) {
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

void Free(char*& text) {
    std::free(text);
    text = nullptr;
}

}  // namespace

// In the marker texts the hex escape ends at the minus or plus sign, which is no hex digit, so it
// stays one byte.
TarvoRTComparison::TarvoRTComparison(LSXLsiSession* owner)
    : session(owner),
      first_item(nullptr),
      second_item(nullptr),
      result_item(nullptr),
      text1(Copy("(\x02-)")),
      text2(Copy("(\x02+)")),
      deleted_font(Copy("RED +STRIKETHROUGH")),
      word(0),
      deleted_marker(Copy("(-)")),
      inserted_marker(Copy("(+)")),
      font3(Copy("RED +Strikethrough")),
      font4(Copy("Blue")),
      options{},
      inserted_font(Copy("BLUE")),
      text_slot(nullptr),
      text3(Copy("(\x01-)")),
      text4(Copy("(\x01+)")),
      words{},
      columns_decreased_note(Copy("** The number of columns has decreased **")),
      columns_increased_note(Copy("** The number of columns has increased **")),
      rows_decreased_note(Copy("** The number of rows has decreased **")),
      rows_increased_note(Copy("** The number of rows has increased **")),
      limit(kDefaultLimit),
      area{},
      more_words{},
      flag(1) {
    // The initializer zeroed all six words, so they now read 0, 0, 0, 1, 0, 0.
    options[kOptionOn] = 1;
    // With nothrow, an item that cannot be allocated leaves its field null and construction goes
    // on.
    first_item = new (std::nothrow) TarvoRTItem(session);
    second_item = new (std::nothrow) TarvoRTItem(session);
    result_item = new (std::nothrow) TarvoRTItem(session);
}

TarvoRTComparison::~TarvoRTComparison() {
    // The list holds the fifteen char* fields of the class; an owned text added there must be
    // added here or it leaks.
    for (char** text : {&text1, &text2, &text3, &text4, &deleted_font, &font3, &font4, &inserted_font,
                        &deleted_marker, &inserted_marker, &text_slot, &columns_decreased_note,
                        &columns_increased_note, &rows_decreased_note, &rows_increased_note})
        Free(*text);
}
