/*
 * Turns the HTML border attribute and CSS border, margin and padding values of a tree node into a
 * string of settings, each written as a blank, a key and a quoted value. There are two entry
 * points. CalculateBorderSettingFromHTML empties the caller's buffer and builds the settings for
 * one element. CalculateCellBorderSettingFromHTML leaves the buffer's text in place and walks a
 * subtree until a cell border colour and style are both known. The buffer is also working state:
 * later steps search it for keys already written to decide what to add. Style answers are owned
 * texts, so they pass through a small holder that frees them on every way out.
 */
#include "htmlimport/border_settings.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/session.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/setting_text.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tree_queries.h"
#include "platform/messages.h"

namespace {

// The bottom and the right border must both have this width for the element to count as having a
// drop shadow; one alone is an ordinary border.
constexpr int kDropShadowWidth = 12;

bool IsElement(const html_node* node, const char* name) {
    return IsHtmlElement(node) && node->element && SameAsciiName(node->element, name);
}

// An element the tag table knows as id (the tree gives each node the tag of
// its name).
bool IsElementTagged(const html_node* node, html_tag_id id) {
    return IsHtmlElement(node) && node->element && node->tag && node->tag->id == id;
}

// A style lookup's answer, freed with MemFree when it goes.
class Value {
public:
    explicit Value(char* text = nullptr) : text_(text) {}
    ~Value() { MemFree(text_); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    // Frees the old text first, so a pointer obtained from get() must not be used after this, nor
    // passed in here.
    void Reset(char* text) {
        MemFree(text_);
        text_ = text;
    }
    // Tells whether there was an answer at all, not whether it has characters: an empty text still
    // counts as true, and callers that care look at the first character.
    explicit operator bool() const { return text_ != nullptr; }
    const char* get() const { return text_; }

private:
    char* text_;
};

// The caller owns the returned text and has to free it with MemFree, normally by putting it in a
// Value. When kind is given, it tells whether the answer came from the attribute instead of a
// style.
char* Lookup(html_import_context* context, html_node* node, const char* property, int searchUp,
             const char* attribute = nullptr, int* kind = nullptr) {
    return StyleAttrElem(node, property, attribute, nullptr, nullptr, nullptr, kind, searchUp, context->css_rules,
                         context->second_css_rules);
}

// The first of the properties that the node (or, with searchUp, an
// ancestor) answers.
char* LookupFirst(html_import_context* context, html_node* node, const char* first, int firstUp,
                  const char* second, const char* third, int laterUp) {
    char* value = Lookup(context, node, first, firstUp);
    if (!value) value = Lookup(context, node, second, laterUp);
    if (!value) value = Lookup(context, node, third, laterUp);
    return value;
}

// Unlike LookupFirst, takes no search flag and no HTML attribute. With emptyIsAbsent an empty
// answer is freed and the next name tried; without it the empty text is returned and hides the
// later names.
char* StyleFirst(html_import_context* context, html_node* node, const char* first, const char* second,
                 const char* third, bool emptyIsAbsent) {
    const char* names[] = {first, second, third};
    for (const char* name : names) {
        char* value = FindStyleValue(node, name, context->css_rules, context->second_css_rules);
        if (value && emptyIsAbsent && !value[0]) {
            MemFree(value);
            value = nullptr;
        }
        if (value) return value;
    }
    return nullptr;
}

// Pixels of a margin or padding text: empty is 0; with "%" the number
// stands for the inches.
int PixelValue(const html_import_context* context, const char* text) {
    if (!text || !text[0]) return 0;
    const float inches = std::strchr(text, '%') ? SaturatedAtof(text) : CalculatedMarginFloat(context, text, 0.0f);
    return PixelsFromInches(context, inches);
}

void AppendPixels(char* buffer, size_t capacity, const char* key, int pixels) {
    char text[64];
    std::snprintf(text, sizeof text, " %s='%d'", key, pixels);
    AppendSettingText(buffer, capacity, text);
}

void AppendQuoted(char* buffer, size_t capacity, const char* key, const char* value) {
    const std::string prefix = std::string(" ") + key + "='";
    AppendSettingValue(buffer, capacity, prefix.c_str(), value, "'");
}

void Trace(const char* line) {
    if (debug_level > 2) AddInLogMessageText("%s", 0, line);
}

// Outer margins of an img: the CSS margin of the node itself, else its
// hspace or vspace attribute (which then gives the opposite side too).
void OuterMargins(html_import_context* context, html_node* node, char* buffer, size_t capacity) {
    struct Pair {
        const char* first_property;
        const char* attribute;
        const char* first_key;
        const char* second_property;
        const char* second_key;
    };
    const Pair pairs[] = {{"margin-left", "hspace", "OuterLeft", "margin-right", "OuterRight"},
                          {"margin-top", "vspace", "OuterTop", "margin-bottom", "OuterBottom"}};
    for (const Pair& pair : pairs) {
        // Reset for each pair, so that the source found for the horizontal margin cannot decide
        // how the vertical one is treated.
        int kind = STYLE_FOUND_NOTHING;
        Value first(Lookup(context, node, pair.first_property, 0, pair.attribute, &kind));
        const bool fromAttribute = first && kind == STYLE_FOUND_ATTRIBUTE;
        if (first) {
            const int pixels = PixelValue(context, first.get());
            if (pixels > 0) {
                AppendPixels(buffer, capacity, pair.first_key, pixels);
                if (fromAttribute) AppendPixels(buffer, capacity, pair.second_key, pixels);
            }
        }
        // The attribute already settled both sides, so the second property is not consulted, even
        // when the attribute gave zero pixels and nothing was written. If hspace comes to 8
        // pixels, the result is OuterLeft='8' OuterRight='8' whatever margin-right says.
        if (fromAttribute) continue;
        Value second(Lookup(context, node, pair.second_property, 0));
        if (!second) continue;
        const int pixels = PixelValue(context, second.get());
        if (pixels > 0) AppendPixels(buffer, capacity, pair.second_key, pixels);
    }
}

void AppendThickness(char* buffer, size_t capacity, const char* key, const char* text, int skipZero) {
    // Only the first character is tested, so "0" and "0px" both count as zero. A side left out
    // here also matters later, when the buffer is searched for a thickness key.
    if (skipZero && text[0] == '0') return;
    AppendQuoted(buffer, capacity, key, text);
}

// Left padding of a framed block: the node's own, else that of the
// nearest enclosing div, p, center or blockquote that has one, unless an
// enclosing block with a left margin and no padding comes first.
void LeftPadding(html_import_context* context, html_node* node, char* buffer, size_t capacity) {
    Value padding(FindStyleValue(node, "padding-left", context->css_rules, context->second_css_rules));
    // The climb ends at the first ancestor that is none of the four block elements, so padding
    // outside a table cell, for example, does not reach a block inside it. Each level's padding is
    // asked for before its margin: a block with both supplies its padding.
    for (html_node* up = node->parent; !padding && up; up = up->parent) {
        if (!IsElement(up, "div") && !IsElement(up, "p") && !IsElement(up, "center") && !IsElement(up, "blockquote"))
            break;
        padding.Reset(FindStyleValue(up, "padding-left", context->css_rules, context->second_css_rules));
        if (padding) break;
        Value margin(FindStyleValue(up, "margin-left", context->css_rules, context->second_css_rules));
        if (margin) break;
    }
    if (!padding) return;
    const int pixels = PixelValue(context, padding.get());
    if (pixels > 0) AppendPixels(buffer, capacity, "PaddingLeft", pixels);
}

// The colour token of a cell border value: a "#" token up to its blank, an
// "rgb" token through its ")", else the whole value.
std::string ColourToken(const char* value) {
    const std::string text(value);
    auto fromHash = [&text](size_t at) {
        const size_t blank = text.find(' ', at);
        return text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    };
    auto fromRgb = [&text](size_t at) {
        const size_t close = text.find(')', at);
        return text.substr(at, close == std::string::npos ? std::string::npos : close + 1 - at);
    };
    if (text[0] == '#') return fromHash(0);
    if (strncasecmp(text.c_str(), "rgb", 3) == 0) return fromRgb(0);
    if (const char* rgb = strcasestr(text.c_str(), "rgb")) return fromRgb(static_cast<size_t>(rgb - text.c_str()));
    const size_t hash = text.find('#');
    if (hash != std::string::npos) return fromHash(hash);
    return text;
}

// Reduces a CSS style to one of four words. The table's order decides, not the order in the value:
// "none solid" gives "solid", because that entry is tried first. Null means no known word occurs,
// as with "double" or an empty text.
const char* CellStyleWord(const char* style) {
    static const struct {
        const char* found;
        const char* word;
    } kWords[] = {{"solid", "solid"},   {"dashed", "solid"},   {"dotted", "solid"}, {"groove", "emboss"},
                  {"emboss", "emboss"}, {"inset", "emboss"},   {"ridge", "extrude"}, {"extrude", "extrude"},
                  {"outset", "extrude"}, {"none", "none"},     {"hidden", "none"}};
    for (const auto& entry : kWords)
        if (strcasestr(style, entry.found)) return entry.word;
    return nullptr;
}

// The cell keys of one td, th or tr; false when the node has no style to
// give them (most cells: no style of their own and no rule reaches them).
bool CellKeys(html_import_context* context, html_node* node, char* buffer, size_t capacity) {
    if (!StyleMayAnswer(node, context->css_rules, context->second_css_rules)) return false;
    // A key already in the buffer is never replaced, so the first node that supplies a colour or
    // style keeps it. The two keys are filled independently and may come from different nodes.
    if (!std::strstr(buffer, "CellBorderColor=")) {
        Value colour(StyleFirst(context, node, "border-color", "border-top-color", "border-left-color", true));
        if (colour) {
            const std::string token = ColourToken(colour.get());
            if (!token.empty()) AppendQuoted(buffer, capacity, "CellBorderColor", token.c_str());
        }
    }
    if (!std::strstr(buffer, "CellBorderStyle=")) {
        Value style(StyleFirst(context, node, "border-style", "border-top-style", "border-left-style", false));
        if (style) {
            const char* word = CellStyleWord(style.get());
            if (!word) {
                Value width(StyleFirst(context, node, "border-width", "border-top-width", "border-left-width", false));
                // An unrecognised style is decided by the width: "double" with "3px" or with no
                // width gives "solid", with "0px" it gives "none".
                word = !width || SaturatedAtoi(width.get()) > 0 ? "solid" : "none";
            }
            AppendQuoted(buffer, capacity, "CellBorderStyle", word);
        }
    }
    // Means the node was examined, not that a key was added; the caller checks the buffer for the
    // keys.
    return true;
}

bool HoldsBothCellKeys(const char* buffer) {
    return std::strstr(buffer, "CellBorderColor=") && std::strstr(buffer, "CellBorderStyle=");
}

}  // namespace

void CalculateBorderSettingFromHTML(html_import_context* context, html_node* node, char* buffer, size_t capacity,
                                    int skipZero) {
    if (!buffer || capacity == 0) return;
    // Emptied before the context and node are checked, so a caller that passes null for either
    // still gets a valid empty string.
    buffer[0] = '\0';
    Trace("CalcBorderSetFromHTML: Step 1");
    if (!context || !node) return;
    // The settings only read the tree: its style answers are checked once
    // for all their lookups.
    const StyleRound round;

    // Fallback thickness for sides without a CSS width: "0" without the attribute, "1" when it is
    // present but has no value, else its text, cut to the array's size.
    char border[BORDER_ATTRIBUTE_TEXT_MAX + 1] = "0";
    if (const html_attr* attribute = FindHtmlAttr(node, "border")) {
        if (attribute->value && attribute->value[0])
            std::snprintf(border, sizeof border, "%s", attribute->value);
        else
            std::strcpy(border, "1");
    }

    const bool image = IsElement(node, "img");
    if (image) OuterMargins(context, node, buffer, capacity);
    // An img takes its border widths from itself only; other elements may also get them from an
    // ancestor.
    const int up = image ? 0 : 1;

    Value bottom(Lookup(context, node, "border-bottom-width", up));
    bool shadow = false;
    if (bottom && SaturatedAtoi(bottom.get()) == kDropShadowWidth) {
        Value right(Lookup(context, node, "border-right-width", up));
        shadow = right && SaturatedAtoi(right.get()) == kDropShadowWidth;
    }
    // A shadow replaces the thickness, colour and padding settings, hence the early return. The
    // outer margins of an img are already in the buffer and stay.
    if (shadow) {
        AppendSettingText(buffer, capacity, " BorderEffects='DROP_SHADOW'");
        AppendSettingText(buffer, capacity, " BorderStyle='none'");
        Trace("CalcBorderSetFromHTML: Step 7");
        return;
    }

    const struct {
        const char* property;
        const char* key;
    } sides[] = {{"border-bottom-width", "BorderThicknessBottom"},
                 {"border-top-width", "BorderThicknessTop"},
                 {"border-left-width", "BorderThicknessLeft"},
                 {"border-right-width", "BorderThicknessRight"}};
    for (const auto& side : sides) {
        Value width(Lookup(context, node, side.property, up));
        // No CSS width falls back to the border attribute, an empty one counts as "1". With
        // border="2" and only border-left-width set to 5px, the left side gets '5px' and the other
        // three '2'.
        const char* text = !width ? border : width.get()[0] ? width.get() : "1";
        AppendThickness(buffer, capacity, side.key, text, skipZero);
    }

    Value colour(LookupFirst(context, node, "border-color", up, "border-top-color", "border-left-color", 1));
    if (colour) AppendQuoted(buffer, capacity, "BorderColor", colour.get());
    Trace("CalcBorderSetFromHTML: Step 6");

    // Without a CSS style, SOLID is written only if some thickness key was. When skipZero dropped
    // all four sides there is no style key either, and the padding step below is then passed over.
    Value style(LookupFirst(context, node, "border-style", up, "border-top-style", "border-left-style", 1));
    if (style)
        AppendQuoted(buffer, capacity, "BorderStyle", strcasecmp(style.get(), "hidden") == 0 ? "none" : style.get());
    else if (std::strstr(buffer, "BorderThickness"))
        AppendSettingText(buffer, capacity, " BorderStyle='SOLID'");

    if (std::strstr(buffer, "BorderStyle") && !strcasestr(buffer, "NONE")) LeftPadding(context, node, buffer, capacity);
    Trace("CalcBorderSetFromHTML: Step 7");
}

int CalculateCellBorderSettingFromHTML(html_import_context* context, html_node* node, char* buffer,
                                       size_t capacity) {
    if (!context || !node || !buffer || capacity == 0) return 0;
    // The buffer is input as well as output, so it must already hold a terminated string within
    // its capacity; otherwise nothing is touched.
    if (!std::memchr(buffer, '\0', capacity)) return 0;
    // The settings only read the tree: its style answers are checked once
    // for all their lookups.
    const StyleRound round;
    // Pre-order over the node's subtree; a cell's own content is not
    // searched, a row's cells are.
    const bool held = HoldsBothCellKeys(buffer);
    html_node* at = node;
    while (at) {
        const bool row = IsElementTagged(at, TAG_TR);
        const bool cell = IsElementTagged(at, TAG_TD) || IsElementTagged(at, TAG_TH);
        // A row comes before its cells, so a border colour on the tr wins over one on its td,
        // while a style missing on the tr can still come from the td. If the walk ends with one
        // key only, the result is 0 but that key stays in the buffer.
        if ((row || cell) && (held || (CellKeys(context, at, buffer, capacity) && HoldsBothCellKeys(buffer))))
            return 1;
        if (!cell && at->content) {
            at = at->content;
            continue;
        }
        while (at != node && !at->next) at = at->parent;
        // Climbing stops at the starting node, so its siblings are never visited. A starting node
        // that is itself a cell ends the walk here at once.
        if (at == node) break;
        at = at->next;
    }
    return 0;
}
