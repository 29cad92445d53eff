// Paragraph property strings (LEFTMARGIN=1.5 Justify=CENTER HIDE_PRINT
// +KEEP_TOGETHER -BULLET): what TarvoRTItem::ParseParagraphString makes of
// them, and the bits of a paragraph definition that they name. The parser
// itself is a member of the item (core/item.h); the functions that apply its
// results live in generation/paragraph_definitions.h.
#ifndef CORE_PARAGRAPH_STRING_H
#define CORE_PARAGRAPH_STRING_H

#include "core/cd_records.h"
#include "platform/types.h"

// TarvoRTItem::ParseParagraphString(first, second, definitions[2], the six
// flag sets (Flags, Flags2 and Flags3, each to add and to remove), wanted[2],
// refused[2], the four shifts (left offset, right offset, left percent,
// right percent), mask[2]) reads one or two paragraph strings:
// - Entry 0 of the definitions, list kinds and masks is the first string's,
//   entry 1 the second's. Each given string clears its definition's Flags
//   and Flags2 and sets only the fields that it names; its mask is cleared.
// - The flag sets are shared and only gain bits; the shifts are read from
//   the first string only and written only when given.
// - Inches become twips (x 1440, toward zero). A value past its field is
//   clamped and the limit used is reported ("DOVRA: Maximum left margin of
//   45.51 used."): margins -32,768 to 65,535 twips, offsets, tab stops and
//   the interval -32,768 to 32,767, percents 0 to 65,535, shifts -65,535 to
//   65,535 (no 16-bit field moves further). NaN counts as 0.
// - Values pass through the session's message text.
// 1028 when the first string or an output is null; otherwise 0, a null or
// empty second string (or an empty first one) being skipped.

// Which items one paragraph string gave: 21 words, each 0 or 1.
constexpr int PAB_MASK_SLOTS = 21;
typedef int pab_mask[PAB_MASK_SLOTS];

enum : int {
    PAB_MASK_LEFT_MARGIN = 0,
    PAB_MASK_RIGHT_MARGIN = 1,
    PAB_MASK_FIRST_LINE_MARGIN = 2,
    PAB_MASK_SPACING_ABOVE = 3,
    PAB_MASK_SPACING_BELOW = 4,
    PAB_MASK_LINE_SPACING = 5,
    PAB_MASK_TABS = 6,
    PAB_MASK_TAB_INTERVAL = 7,
    PAB_MASK_JUSTIFY = 8,
    PAB_MASK_FLAGS = 9,          // a bare flag word, or NO_FLAGS
    PAB_MASK_ADD = 10,           // bits to add were given
    PAB_MASK_REMOVE = 11,        // bits to remove were given
    PAB_MASK_LEFT_FORM = 12,     // left margin offset or percent
    PAB_MASK_RIGHT_FORM = 13,    // right margin offset or percent
    PAB_MASK_FIRST_FORM = 14,    // first-line offset or percent
    PAB_MASK_SHIFT_LEFT = 15,
    PAB_MASK_SHIFT_RIGHT = 16,
    PAB_MASK_SHIFT_LEFT_PERCENT = 17,
    PAB_MASK_SHIFT_RIGHT_PERCENT = 18,
    PAB_MASK_LISTS_WANTED = 19,
    PAB_MASK_LISTS_REFUSED = 20,
};

// List kinds, as bits of a list-kind word. How each is coded in a
// definition's Flags and Flags2 is told in generation/paragraph_definitions.h.
enum : unsigned long {
    LIST_TYPE = 0x1,  // any list
    BULLET = 0x2,
    NUMBERED_LIST = 0x4,
    CHECKED_LIST = 0x8,
    CIRCLE_LIST = 0x10,
    SQUARE_LIST = 0x20,
    UNCHECKED_LIST = 0x40,
    LOWER_ALPHA_LIST = 0x80,
    LOWER_ROMAN_LIST = 0x100,
    UPPER_ALPHA_LIST = 0x200,
    UPPER_ROMAN_LIST = 0x400,
};
// Every list kind but LIST_TYPE.
constexpr unsigned long LIST_KINDS_NAMED = 0x7FE;

// Bits of Flags (offset 62).
enum : WORD {
    PABFLAG_PAGINATE_BEFORE = 0x0001,
    PABFLAG_KEEP_WITH_NEXT = 0x0002,
    PABFLAG_KEEP_TOGETHER = 0x0004,
    PABFLAG_PROPAGATE = 0x0008,
    PABFLAG_HIDE_READ = 0x0010,
    PABFLAG_HIDE_EDIT = 0x0020,
    PABFLAG_HIDE_PRINT = 0x0040,
    PABFLAG_DISPLAY_RIGHT = 0x0080,
    PABFLAG_TOUCHED = 0x0100,  // set on every definition the update touches
    PABFLAG_HIDE_COPY = 0x0200,
    PABFLAG_BULLET = 0x0400,
    PABFLAG_HIDE_IF = 0x0800,
    PABFLAG_NUMBERED = 0x1000,
    PABFLAG_HIDE_PREVIEW_READ = 0x2000,
    PABFLAG_HIDE_PREVIEW_EDIT = 0x4000,
    PABFLAG_HIDE_NOTES = 0x8000,
};

// Bits of Flags2 (offset 68).
enum : WORD {
    PABFLAG2_HIDE_WEB = 0x0001,
    PABFLAG2_CHECK = 0x0002,
    PABFLAG2_LM_OFFSET = 0x0004,
    PABFLAG2_LM_PERCENT = 0x0008,
    PABFLAG2_LMF_OFFSET = 0x0010,
    PABFLAG2_LMF_PERCENT = 0x0020,
    PABFLAG2_RM_OFFSET = 0x0040,
    PABFLAG2_RM_PERCENT = 0x0080,
    PABFLAG2_LM_DEFAULT = 0x0100,   // cleared when a shift makes a left form
    PABFLAG2_LMF_DEFAULT = 0x0200,  // the same for the first line
    PABFLAG2_RM_DEFAULT = 0x0400,
    PABFLAG2_CIRCLE = 0x0800,
    PABFLAG2_SQUARE = 0x1000,
    PABFLAG2_UNCHECK = 0x2000,
    PABFLAG2_RTL = 0x4000,
    PABFLAG2_MORE_FLAGS = 0x8000,  // the Flags3 part is present
};

// Bits of Flags3 (offset 88) and of the extension marker (offset 84).
enum : DWORD {
    PABFLAG3_HIDE_EMBEDDED = 0x1,
    PABFLAG3_HIDE_MOBILE = 0x2,
    PABFLAG3_LAYER_USES_RM = 0x4,
    PABEXT_FLAGS3_PRESENT = 0x1,
};

// Native record lengths of a definition: plain (the codec adds two padding
// bytes after Flags2 to the 70 bytes on disk), with the margin extension,
// with the extension marker, with Flags3.
constexpr WORD PAB_LENGTH_PLAIN = 72;
constexpr WORD PAB_LENGTH_MARGINS = 84;
constexpr WORD PAB_LENGTH_MARKER = 88;
constexpr WORD PAB_LENGTH_FULL = 92;

#endif
