/*
 * Turns a page's font faces, font sizes and lengths into face numbers, points and inches, and
 * tracks the current font as the walk enters and leaves font elements. PreProcessFontElement takes
 * the font on top of the stack, alters it through FontElementFace and FontElementSize, and pushes
 * the result; PostProcessFontElement pops it, so the two must be called in pairs around the
 * children. Margins go another way: CumulativeMarginFloat looks a property up on a node and its
 * ancestors and has CalculatedMarginFloat convert what is no percentage. Stack, caches and
 * multipliers live in the import context, which must be filled in first.
 */
#include "htmlimport/font_lengths.h"

#include <strings.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/item.h"
#include "generation/font_override.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/face_index.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/tree_queries.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/text_font.h"

namespace {

// Entries 1 to 7 of html_font_sizes are the HTML sizes; entry 0 is the fallback for a size outside
// them.
constexpr int kHighestHTMLSize = 7;
constexpr float kPercentInches = 0.075f;

struct Unit {
    const char* name;
    // Inches of the number: 0 in, 1 cm, 2 mm, 3 pt, 4 px, 5 em, 6 ex.
    int kind;
};
// The kind numbers must agree with the cases of UnitInches. Names match in lower case only, as
// strstr minds case.
const Unit kUnits[] = {{"in", 0}, {"cm", 1}, {"mm", 2}, {"pt", 3}, {"px", 4}, {"em", 5}, {"ex", 6}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsElement(const html_node* node, const char* name) {
    return IsHtmlElement(node) && node->element && SameAsciiName(node->element, name);
}

// With a multiplier of 15, 96 pixels are 96 * 15 / 1440 = 1 inch.
float PixelInches(const html_import_context* context, int pixels) {
    return static_cast<float>(static_cast<double>(pixels) * context->pixel_multiplier / 1440.0);
}

float UnitInches(const html_import_context* context, const char* text, int kind) {
    const double number = SaturatedAtof(text);
    switch (kind) {
    case 0: return static_cast<float>(number);
    case 1: return static_cast<float>(number * context->inches_per_cm);
    case 2: return static_cast<float>(number * context->inches_per_mm);
    case 3: return static_cast<float>(number * context->inches_per_point);
    // Pixels are read as a whole number, unlike the other units: 10.7px counts as 10 pixels.
    case 4: return PixelInches(context, SaturatedAtoi(text));
    case 5: return static_cast<float>(number * context->em_multiplier);
    default: return static_cast<float>(number * context->em_multiplier * 0.5);
    }
}

void SetCurrentFont(TarvoRTItem* item, FONTID font) {
    if (item && item->internal) item->internal->cdtext_template.FontID = font;
}

void SetColourName(html_import_context* context, const char* value) {
    std::memset(context->font_colour_name, 0, sizeof context->font_colour_name);
    // The copy stops one byte short of the field, so the zero left by the memset always ends a
    // name that is cut.
    if (value) std::strncpy(context->font_colour_name, value, sizeof context->font_colour_name - 1);
}

struct NamedFace {
    const char* name;
    BYTE face;
};
// Searched before the cache and the item's table, case aside, so these names never take up an
// entry in either.
const NamedFace kNamedFaces[] = {
    {"sans-serif", 1},           {"Default Sans Serif", 1}, {"Swiss", 1},
    {"serif", 0},                {"Default Serif", 0},      {"Roman", 0},
    {"Default MultiLingual", 2}, {"Courier", 4},            {"Default Monospace", 4},
    {"Default User Interface", 3},
};

bool FaceOfName(html_import_context* context, TarvoRTItem* item, const char* name, BYTE* face);

}  // namespace

bool FontElementFace(html_import_context* context, TarvoRTItem* item, const char* value, BYTE* face) {
    // A name once defined keeps its face: the same value in the same item
    // gives the face it gave last.
    const bool memo = item && value && std::strlen(value) < sizeof context->face_memo_value;
    // The item is part of the key because a face number holds only within the font table of its
    // own item.
    if (memo && context->face_memo_item == item && std::strcmp(context->face_memo_value, value) == 0) {
        *face = context->face_memo_face;
        return true;
    }
    // Compared and defined as platform text, as the item's font table holds it.
    char name[HTML_FACE_NAME_LENGTH + 1] = {0};
    if (!PageFaceName(context, value, name, sizeof name)) return false;
    const bool found = FaceOfName(context, item, name, face);
    // Neither a failed lookup nor a null item is remembered. The length test behind memo is also
    // what keeps the strcpy within the field.
    if (found && memo) {
        context->face_memo_item = item;
        std::strcpy(context->face_memo_value, value);
        context->face_memo_face = *face;
    }
    return found;
}

namespace {

// The face of a page face name: a built-in one, one the import named
// before, else one defined in the item's font table.
bool FaceOfName(html_import_context* context, TarvoRTItem* item, const char* name, BYTE* face) {
    for (const NamedFace& named : kNamedFaces)
        if (strcasecmp(name, named.name) == 0) {
            *face = named.face;
            return true;
        }
    const WORD cached = context->face_cache_count < HTML_FACE_CACHE_SIZE ? context->face_cache_count
                                                                         : HTML_FACE_CACHE_SIZE;
    for (WORD i = 0; i < cached; ++i)
        if (strcasecmp(name, context->face_cache[i].face_name) == 0) {
            *face = context->face_cache[i].face_id;
            return true;
        }
    if (!item) return false;  // no font table to define it in
    const BYTE defined = DefineItemFace(context, item, name);
    // Once the cache is full, further names still get their face, but go through DefineItemFace
    // each time. The memcpy takes the field's full width, not just the text, so name must point to
    // a buffer at least that wide.
    if (cached < HTML_FACE_CACHE_SIZE) {
        html_face_cache_entry& entry = context->face_cache[cached];
        std::memcpy(entry.face_name, name, sizeof entry.face_name);
        entry.face_id = defined;
        context->face_cache_count = static_cast<WORD>(cached + 1);
    }
    *face = defined;
    return true;
}

}  // namespace

BYTE FontElementSize(const html_import_context* context, const char* value, BYTE currentPointSize) {
    const char* text = value ? value : "";
    char sign = text[0];
    // The sign is cut off here and passed on separately. A sign with no number after it moves the
    // size by 0.
    long number = (sign == '+' || sign == '-') ? SaturatedAtoi(text + 1) : SaturatedAtoi(text);
    // Beyond a word's sizes every size means the same: keep the word from
    // wrapping round to a small one.
    if (number < 0) number = 0;
    if (number > 0xFFFF) number = 0xFFFF;
    return PointSizeFromHTMLSize(context, static_cast<WORD>(number), sign, currentPointSize);
}

BYTE PointSizeFromHTMLSize(const html_import_context* context, WORD size, char sign, BYTE currentPointSize) {
    const BYTE* sizes = context->html_font_sizes;
    if (sign != '+' && sign != '-') return size >= 1 && size <= kHighestHTMLSize ? sizes[size] : sizes[0];
    // The current points count as the last entry they reach, or as size 1 when below entry 1. With
    // sizes 8, 10, 12, 14, 18, 24, 32, a current 13 points is size 3: "+1" gives entry 4, 14
    // points, and "-5" stops at entry 1, 8 points.
    int current = 1;
    if (currentPointSize >= sizes[1])
        for (int k = 1; k <= kHighestHTMLSize; ++k)
            if (currentPointSize >= sizes[k]) current = k;
    int wanted;
    if (sign == '+')
        wanted = size + current <= kHighestHTMLSize ? size + current : kHighestHTMLSize;
    else
        wanted = current > size ? current - size : 1;
    return wanted >= 1 && wanted <= kHighestHTMLSize ? sizes[wanted] : sizes[0];
}

float CalculatedMarginFloat(const html_import_context* context, const char* text, float defaultValue) {
    if (!text) return defaultValue;
    const char* word = text;
    while (*word == ' ') ++word;
    const char* wordEnd = word;
    while (*wordEnd && *wordEnd != ' ') ++wordEnd;
    for (const Unit& unit : kUnits) {
        const char* at = std::strstr(text, unit.name);
        // A unit counts only when it lies wholly in the first word: "10px" gives 10 pixels, while
        // in "10 px" the unit is outside it and the text ends up as the default.
        if (at && at >= word && at + std::strlen(unit.name) <= wordEnd) return UnitInches(context, text, unit.kind);
    }
    const size_t length = std::strlen(text);
    // Only the first and last characters are tested, so "12 34" passes and counts as 12 pixels,
    // while a bare "-5" or one with a leading space gives the default.
    if (length > 0 && IsDigit(text[0]) && IsDigit(text[length - 1])) {
        const int pixels = SaturatedAtoi(text);
        if (pixels < 1 && !context->allow_zero_size) return defaultValue;
        return PixelInches(context, pixels);
    }
    return defaultValue;
}

float CumulativeMarginFloat(html_import_context* context, html_node* node, const char* property, WORD count,
                            int stopAtCells) {
    // Walked upwards; the values are added from the topmost one down, as
    // the parent's sum comes first.
    std::vector<float> values;
    // Doubles as mode and progress: 0 takes the first value found, 1 still has a value to skip, 2
    // and more adds up. For 10px, 20px and 30px from the node upwards, count 0 gives 10 pixels'
    // worth, count 1 gives 50 and count 2 gives 60, all in inches.
    unsigned long depth = count;
    for (; node; node = node->parent) {
        int kind = STYLE_FOUND_NOTHING;
        char* value = StyleAttrElem(node, property, nullptr, nullptr, nullptr, nullptr, &kind, 0,
                                    context->css_rules, context->second_css_rules);
        if (value) {
            // Tested before the units: "10%" gives 10 * 0.075 = 0.75 inches. A value that is no
            // usable length counts as a found 0, so at count 0 it still ends the walk.
            const float inches = std::strchr(value, '%')
                                     ? static_cast<float>(SaturatedAtof(value) * static_cast<double>(kPercentInches))
                                     : CalculatedMarginFloat(context, value, 0.0f);
            MemFree(value);
            if (depth == 0) {
                values.push_back(inches);
                break;
            }
            // The first value met is dropped, be it the node's own or that of a nearer ancestor,
            // and adding starts with the next.
            if (depth == 1) {
                depth = 2;
                continue;
            }
            values.push_back(inches);
            ++depth;
            continue;
        }
        const bool cell = IsElement(node, "td") || IsElement(node, "th");
        if (cell) {
            if (depth == 0 || stopAtCells) break;
            // From count 1, a cell without a value uses up the skip, so the first value above it
            // is added.
            ++depth;
        }
    }
    float sum = 0.0f;
    for (size_t i = values.size(); i > 0; --i) sum += values[i - 1];
    return sum;
}

int PixelsFromInches(const html_import_context* context, float inches) {
    const double pixels = static_cast<double>(inches) * 1440.0 / context->pixel_multiplier;
    // Only NaN differs from itself; it passes both range tests below, and casting it to int would
    // be undefined.
    if (!(pixels == pixels)) return 0;
    if (pixels >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (pixels <= static_cast<double>(INT_MIN)) return INT_MIN;
    // Pixels are 32-bit floats too: 10 pixels are 0.104166664 inches,
    // which give 9.9999998 pixels before they are held in a float.
    const float held = static_cast<float>(pixels);
    // A double just under INT_MAX can round up to 2147483648 as a float, which no int holds, so
    // the range is tested again before the cast.
    if (held >= 2147483648.0f) return INT_MAX;
    return static_cast<int>(held);
}

void PreProcessFontElement(html_import_context* context, TarvoRTItem* item, html_node* node) {
    SetColourName(context, nullptr);
    if (context->font_depth >= HTML_FONT_STACK_SIZE) context->font_depth = HTML_FONT_STACK_SIZE - 1;
    FONTID font = context->font_stack[context->font_depth];
    // Attributes apply in page order, each replacing its own part of the font. The colour goes to
    // the context's colour name alone; the font keeps its colour bits.
    for (const html_attr* attribute = node ? node->attributes : nullptr; attribute; attribute = attribute->next) {
        if (!attribute->name) continue;
        if (strcasecmp(attribute->name, "face") == 0) {
            BYTE face = 0;
            if (FontElementFace(context, item, attribute->value, &face))
                font = MakeFontID(face, FontAttributes(font), FontColor(font), FontPointSize(font));
        } else if (strcasecmp(attribute->name, "size") == 0) {
            const BYTE points = FontElementSize(context, attribute->value, FontPointSize(font));
            font = MakeFontID(FontFace(font), FontAttributes(font), FontColor(font), points);
        } else if (strcasecmp(attribute->name, "color") == 0) {
            SetColourName(context, attribute->value);
        }
    }
    SetCurrentFont(item, font);
    if (context->font_depth < HTML_FONT_STACK_SIZE - 1) ++context->font_depth;
    context->font_stack[context->font_depth] = font;
}

void PostProcessFontElement(html_import_context* context, TarvoRTItem* item, html_node* node) {
    if (context->font_depth >= HTML_FONT_STACK_SIZE) context->font_depth = HTML_FONT_STACK_SIZE - 1;
    if (context->font_depth > 0) --context->font_depth;
    // Entry 0 is never popped, so the base font returns after the outermost font element.
    SetCurrentFont(item, context->font_stack[context->font_depth]);
    SetColourName(context, nullptr);
    // Starts at the parent, since this element's own colour ends here; font ancestors with no
    // colour or an empty one are passed over.
    for (const html_node* up = node ? node->parent : nullptr; up; up = up->parent) {
        if (!IsElement(up, "font")) continue;
        const html_attr* colour = FindHtmlAttr(up, "color");
        if (colour && colour->value && colour->value[0]) {
            SetColourName(context, colour->value);
            break;
        }
    }
}
