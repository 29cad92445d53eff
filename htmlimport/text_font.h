// The look of one imported text node, worked out from its ancestors: the
// FONTID (face, attribute bits, colour index, point size), an optional
// colour record (an RGB colour or a highlight) and the right-to-left flag;
// and the page's text and face names in the platform character set.
#ifndef HTMLIMPORT_TEXT_FONT_H
#define HTMLIMPORT_TEXT_FONT_H

#include <stddef.h>

#include "core/cd_records.h"
#include "platform/types.h"

class TarvoRTItem;
struct html_import_context;
struct html_node;

// Length of a text colour record (0xD2).
constexpr BYTE TEXT_COLOUR_RECORD_LENGTH = 8;

struct html_text_look {
    FONTID font;
    // A colour record to write around the text, and its bytes.
    int colour_pending;
    BYTE colour_record[TEXT_COLOUR_RECORD_LENGTH];
    DWORD rgb;  // of the last colour read; 0 when none
    // font_depth before the font elements were applied, and whether any was.
    WORD saved_font_depth;
};

// Platform text of page text: outside raw encoding the parser holds UTF-8;
// in raw encoding the bytes are in the page's charset_id, or already
// platform text when that is 0 (copied). Appends to out, which has room for
// PageTextRoom(length) bytes, and gives the bytes written. A text that the
// character set cannot translate is copied as it is. With lineEndsAsNul,
// every line feed and carriage return becomes a NUL (a line break inside the
// paragraph).
DWORD PageTextRoom(DWORD length);
DWORD TranslatePageText(const html_import_context* context, const BYTE* text, DWORD length, BYTE* out,
                        int lineEndsAsNul);

// A face name of the page (at most 32 characters of it, up to the first
// comma, trailing blanks removed) in platform text, cut between characters
// to fit the item's face table (FACE_NAME_SIZE bytes with the NUL). False
// when nothing is left of it.
bool PageFaceName(const html_import_context* context, const char* value, char* name, size_t size);

// Points of a CSS font-size: a number of pixels (times 0.77, rounded), of
// points, or a bare number of points, held to 1 to 255. False for any other
// value (keywords, em, ex, percentages), which sets no size.
bool CssFontSizePoints(const char* value, BYTE* points);

// Works out the look of the text node from its ancestors, starting from
// face 1, plain, colour 0, 10 points: font elements (through the font
// stack), headings, b/strong, i/em, u, s/strike, sub/sup, a, tt and the CSS
// font properties, colour, background colour and direction. Sets the
// context's right_to_left and the item's current font. STATUS_OUT_OF_MEMORY
// (the context's out_of_memory set) when a working list cannot be had or a
// style lookup ran out of memory; the font stack, the colour name, the
// direction and the item's font are then as they were.
STATUS ResolveTextLook(html_import_context* context, TarvoRTItem* item, html_node* node, html_text_look* look);

// The element records ResolveTextLook has worked out on this thread so far:
// each element's once while no tree and no rules change, however many
// texts lie below it.
unsigned long TextLookRecordsMade();

// After the text: the font stack takes the text's font at its depth, the
// depth goes back to what it was and the item's current font becomes the
// stack's top.
void FinishTextLook(html_import_context* context, TarvoRTItem* item, const html_text_look* look);

#endif
