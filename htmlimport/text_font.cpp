#include "htmlimport/text_font.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "core/item.h"
#include "core/lmbcs_characters.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/colour_values.h"
#include "generation/emit_text.h"
#include "generation/font_override.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/face_index.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/link_import.h"
#include "htmlimport/parser_input.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tree_queries.h"
#include "platform/nls.h"
#include "platform/status.h"

namespace {

// Source bytes translated at a time: NLS_translate counts in 16 bits, and
// a source byte gives at most three bytes of platform text.
constexpr DWORD kTranslatePiece = 21000;
constexpr DWORD kPlatformBytesPerSourceByte = 3;

// Face names taken from the page: at most this many bytes of the value.
constexpr size_t kFaceValueLength = 32;

constexpr BYTE kFontElementPoints = 12;
constexpr BYTE kLinkColour = 4;  // blue
constexpr BYTE kMonospaceFace = 4;
constexpr float kPointsPerPixel = 0.77f;
constexpr BYTE kColourRecordSignature = 0xD2;

// Headings h1 to h6.
constexpr BYTE kHeadingPoints[] = {20, 16, 12, 10, 9, 7};

struct Highlight {
    const char* value;
    WORD flags;
};
const Highlight kHighlights[] = {
    {"#ffffc2", HIGHLIGHT_YELLOW}, {"rgb(255,255,194)", HIGHLIGHT_YELLOW}, {"yellow", HIGHLIGHT_YELLOW},
    {"green", HIGHLIGHT_YELLOW},   {"#ffe0e6", HIGHLIGHT_PINK},           {"rgb(255,224,230)", HIGHLIGHT_PINK},
    {"pink", HIGHLIGHT_PINK},      {"red", HIGHLIGHT_PINK},               {"#e0ffff", HIGHLIGHT_BLUE},
    {"rgb(224,255,255)", HIGHLIGHT_BLUE}, {"blue", HIGHLIGHT_BLUE},       {"aqua", HIGHLIGHT_BLUE},
};

// The set the page's text is in; 0 when it is platform text already.
WORD PageCharset(const html_import_context* context) {
    const bool raw = context && context->lexer && context->lexer->encoding == HTML_INPUT_RAW;
    return raw ? context->charset_id : NLS_CS_UTF8;
}

// The bytes are platform text: only a line end that is a character of its
// own breaks the line, not a byte of a group (U+4E0A ends in 0x0A).
DWORD CopyBytes(const BYTE* text, DWORD length, BYTE* out, int lineEndsAsNul) {
    std::memcpy(out, text, length);
    if (lineEndsAsNul)
        for (DWORD i = 0; i < length; i += LmbcsCharacterBytes(text + i, length - i))
            if (out[i] == '\n' || out[i] == '\r') out[i] = 0;
    return length;
}

// The bytes of the whole characters within limit (length is more than
// limit); a character longer than the limit is taken whole.
DWORD WholeSourceCharacters(const BYTE* text, DWORD length, DWORD limit, NLS_PINFO info, bool utf8) {
    const DWORD whole = WholeCharacterBytesWithin(text, length, limit, info, utf8);
    return whole > 0 ? whole : limit;
}

// Translates a stretch of text in pieces; false when a piece fails.
bool TranslateStretch(NLS_PINFO info, bool utf8, const BYTE* text, DWORD length, BYTE* out, DWORD* written) {
    while (length > 0) {
        const DWORD piece =
            length <= kTranslatePiece ? length : WholeSourceCharacters(text, length, kTranslatePiece, info, utf8);
        WORD size = static_cast<WORD>(piece * kPlatformBytesPerSourceByte);
        if (NLS_translate(text, static_cast<WORD>(piece), out + *written, &size, NLS_TARGETISLMBCS, info) != NOERROR)
            return false;
        *written += size;
        text += piece;
        length -= piece;
    }
    return true;
}

bool IsLineEnd(BYTE c) { return c == '\n' || c == '\r'; }

bool PrintableAscii(const BYTE* text, DWORD length) {
    for (DWORD i = 0; i < length; ++i)
        if (text[i] < 0x20 || text[i] > 0x7E) return false;
    return true;
}

bool IsNamed(const html_node* node, const char* name) {
    return node && (node->type == HTML_START_TAG || node->type == HTML_START_END_TAG) && node->element &&
           SameAsciiName(node->element, name);
}

bool IsFontOrSpan(const html_node* node) { return IsNamed(node, "font") || IsNamed(node, "span"); }

// 1 to 6 for h1 to h6, else 0.
int HeadingLevel(const html_node* node) {
    if (!IsHtmlElement(node) || !node->element) return 0;
    const char* name = node->element;
    if ((name[0] != 'h' && name[0] != 'H') || name[1] < '1' || name[1] > '6' || name[2]) return 0;
    return name[1] - '0';
}

// Case-insensitive search of an ASCII word.
char* FindWord(char* text, const char* word) { return stristr(text, word); }

bool Contains(const char* text, const char* word) { return FindWord(const_cast<char*>(text), word) != nullptr; }

void Blank(char* at, size_t n) { std::memset(at, ' ', n); }

BYTE ClampPoints(double points) {
    if (!(points >= 1.0)) return 1;
    if (points >= 255.0) return 255;
    return static_cast<BYTE>(points);
}

BYTE PixelPoints(double pixels) {
    // Held before the multiplication, so no size wraps round.
    if (pixels > 1.0e6) pixels = 1.0e6;
    const float points = static_cast<float>(pixels) * kPointsPerPixel;
    return ClampPoints(std::floor(static_cast<double>(points) + 0.5));
}

// The node whose ancestors give the text its look: the text itself, but a
// text of blanks right after a span or font element with children is
// styled as if it stood inside the element.
html_node* StyleSource(const html_import_context* context, html_node* node) {
    const html_node* before = node->prev;
    if (!before || before->type != HTML_START_TAG || !IsFontOrSpan(before) || !before->content) return node;
    const html_lexer* lexer = context->lexer;
    if (!lexer || !lexer->text || node->end > lexer->length || node->start >= node->end) return node;
    for (DWORD i = node->start; i < node->end; ++i)
        if (lexer->text[i] != ' ') return node;
    return before->content;
}

// A lent style answer, given back when it goes.
class LentValue {
public:
    LentValue() : value_{nullptr, nullptr} {}
    explicit LentValue(style_value value) : value_(value) {}
    LentValue(LentValue&& other) noexcept : value_(other.value_) { other.value_ = {nullptr, nullptr}; }
    LentValue& operator=(LentValue&& other) noexcept {
        if (this != &other) {
            ReleaseStyleValue(&value_);
            value_ = other.value_;
            other.value_ = {nullptr, nullptr};
        }
        return *this;
    }
    LentValue(const LentValue&) = delete;
    LentValue& operator=(const LentValue&) = delete;
    ~LentValue() { ReleaseStyleValue(&value_); }

    const char* get() const { return value_.text; }
    explicit operator bool() const { return value_.text != nullptr; }
    // The text as the caller's own to change and free; null without memory.
    char* Own() { return OwnStyleValue(&value_); }

private:
    style_value value_;
};

// The climbs a text's look makes through LendStyleAttrElem.
enum Climb { kWeight, kStyle, kPosition, kColour, kDirection, kFontShorthand, kClimbCount };
struct ClimbQuery {
    const char* property;
    const char* attribute;
    const char* element1;
    const char* element2;
};
const ClimbQuery kClimbs[kClimbCount] = {
    {"font-weight", nullptr, "b", "strong"}, {"font-style", nullptr, "i", "em"},
    {nullptr, nullptr, "sub", "sup"},         {"color", "color", nullptr, nullptr},
    {"direction", "dir", nullptr, nullptr},   {"font", nullptr, nullptr, nullptr},
};

struct Answer {
    const char* value;  // lent: in the tree's pools or a literal
    int kind;
};

thread_local unsigned long records_made = 0;

// When a record was made or last found good: while no tree has changed and
// the rules are the same, it holds without looking at its ancestors.
struct LookMoment {
    DWORD tree_changes;
    DWORD generation;
    const css_rule* first;
    const css_rule* second;
};

bool SameMoment(const LookMoment& a, const LookMoment& b) {
    return a.tree_changes == b.tree_changes && a.generation == b.generation && a.first == b.first &&
           a.second == b.second;
}

// What a text's look takes from an element and its ancestors, worked out
// from its parent's once rather than by climbing the ancestors for every
// text. Values are lent from the tree. Kept on the element: good at the
// moment it was made, and later while the element's own style answers stay
// the same (its stamp, 0 when they are not kept) and its parent's is the
// one it was made from.
struct NodeLook {
    DWORD version;  // moves on whenever it is made again
    DWORD stamp;
    DWORD parent_version;  // 0 under the root
    LookMoment moment;
    html_node* root;  // of the tree, whose pools take what the records keep
    html_node* font;  // the innermost font element, the element itself included
    DWORD fonts;      // font elements up to the root
    int heading;           // 1 to 6 for the nearest heading, else 0
    DWORD decoration;      // underline and strike of u, a, s and strike
    const char* text_decoration;
    Answer any[kClimbCount];     // the first answer through every ancestor
    Answer within[kClimbCount];  // through blocks (table parts) only, from a block (table part)
    Answer own_colour;           // the element's own colour alone
    int sized;                   // a CSS font-size was found before a font element with a size
    int points;
    const char* family;  // before a font element with a face
    int monospace;       // a tt came first
    const char* background;  // before a table cell
};

// Where an element keeps its text look's records (from the tree's pools).
// Elements below whose memos an element remembers: the last of each name.
constexpr int kKeptBelow = 6;

struct LookSlots {
    NodeLook* record;
    void* memo;  // a TextLookMemo, copied in and out whole
    // The elements below whose memos were kept last, one of a name, the
    // newest first; and the tree's changes when each was kept.
    html_node* kept[kKeptBelow];
    DWORD kept_changes[kKeptBelow];
};

// pools is a node of the node's tree: its root finds the pools at once.
LookSlots* SlotsOf(html_node* node, bool make, html_node* pools = nullptr) {
    LookSlots* slots = static_cast<LookSlots*>(node->text_look);
    if (slots || !make) return slots;
    slots = reinterpret_cast<LookSlots*>(NewHtmlString(pools ? pools : node, nullptr, sizeof(LookSlots)));
    if (!slots) return nullptr;
    slots->record = nullptr;
    slots->memo = nullptr;
    for (int i = 0; i < kKeptBelow; ++i) {
        slots->kept[i] = nullptr;
        slots->kept_changes[i] = 0;
    }
    node->text_look = slots;
    return slots;
}

class LookRecords {
public:
    explicit LookRecords(html_import_context* context) : c_(context) {}

    // The record of the element (the text's parent); false without memory.
    bool Of(html_node* element, NodeLook* out);

private:
    bool Derive(html_node* node, const html_node* parent, const NodeLook& above, NodeLook* out);
    // An answer the record can lend: a copy in the tree's pools when it came
    // as the caller's own.
    const char* Lendable(html_node* node, style_value value);
    const char* Css(html_node* node, const char* property) {
        if (!styled_ || !IsHtmlElement(node)) return nullptr;
        return Lendable(node, LendStyleValue(node, property, c_->css_rules, c_->second_css_rules));
    }

    html_import_context* c_;
    bool memory_ = false;
    bool styled_ = true;  // the node being derived may have property values
    html_node* pools_ = nullptr;  // where the node being derived keeps copies
};

const char* LookRecords::Lendable(html_node* node, style_value value) {
    if (!value.owned) return value.text;
    const char* copy = NewHtmlString(pools_ ? pools_ : node, value.text, std::strlen(value.text));
    ReleaseStyleValue(&value);
    if (!copy) memory_ = true;
    return copy;
}

bool LookRecords::Derive(html_node* node, const html_node* parent, const NodeLook& above, NodeLook* out) {
    NodeLook& r = *out;
    r = above;
    r.stamp = 0;
    r.parent_version = above.version;
    const bool start = node->type == HTML_START_TAG;
    pools_ = above.root;
    ++records_made;
    if (start && IsNamed(node, "font")) {
        r.font = node;
        ++r.fonts;
    }
    // Most elements have no style and match no rule: their ten property
    // lookups all answer nothing.
    styled_ = StyleMayAnswer(node, c_->css_rules, c_->second_css_rules);
    if (start && HeadingLevel(node)) r.heading = HeadingLevel(node);
    if (start && (IsNamed(node, "u") || IsHotspotLink(node))) r.decoration |= FONT_UNDERLINE;
    if (start && (IsNamed(node, "s") || IsNamed(node, "strike"))) r.decoration |= FONT_STRIKE;
    if (start)
        if (const char* own = Css(node, "text-decoration")) r.text_decoration = own;
    const int climb = StyleClimbKind(node);
    const bool sameAbove = climb && parent && parent->type != HTML_ROOT_NODE && StyleClimbKind(parent) == climb;
    for (int q = 0; q < kClimbCount; ++q) {
        const ClimbQuery& query = kClimbs[q];
        int kind = STYLE_FOUND_NOTHING;
        const char* own = Lendable(node, LendStyleAttrElem(node, query.property, query.attribute, query.element1,
                                                           query.element2, nullptr, &kind, 0, c_->css_rules,
                                                           c_->second_css_rules, styled_));
        const Answer mine = {own, own ? kind : STYLE_FOUND_NOTHING};
        if (own) r.any[q] = mine;
        r.within[q] = own ? mine : sameAbove ? above.within[q] : Answer{nullptr, STYLE_FOUND_NOTHING};
        if (q == kColour) r.own_colour = mine;
    }
    if (start && IsNamed(node, "font") && FindHtmlAttr(node, "size")) {
        r.sized = 0;
    } else {
        BYTE points = 0;
        const char* size = Css(node, "font-size");
        // Any other value is as if none were given: the search goes on.
        if (size && CssFontSizePoints(size, &points)) {
            r.sized = 1;
            r.points = points;
        }
    }
    if (start && IsNamed(node, "font") && FindHtmlAttr(node, "face")) {
        r.family = nullptr;
        r.monospace = 0;
    } else {
        const char* family = Css(node, "font-family");
        if (start && IsNamed(node, "tt")) {
            r.family = family;
            r.monospace = 1;
        } else if (family) {
            r.family = family;
            r.monospace = 0;
        }
    }
    if (start && (IsNamed(node, "td") || IsNamed(node, "th"))) {
        r.background = nullptr;
    } else if (const char* background = Css(node, "background-color")) {
        r.background = background;
    }
    return !memory_;
}

bool LookRecords::Of(html_node* element, NodeLook* out) {
    std::memset(out, 0, sizeof *out);
    const LookMoment now = {HtmlTreeChanges(), CSSRulesGeneration(), c_->css_rules, c_->second_css_rules};
    // Up to the nearest record made or found good at this moment: it and
    // every record above it hold, so each element is worked out once.
    DWORD depth = 0;
    NodeLook* current = nullptr;
    html_node* top = element;
    for (; top && top->type != HTML_ROOT_NODE; top = top->parent) {
        LookSlots* slots = SlotsOf(top, false);
        if (slots && slots->record && SameMoment(slots->record->moment, now)) {
            current = slots->record;
            break;
        }
        ++depth;
    }
    if (depth == 0) {
        if (current) *out = *current;
        return true;
    }
    html_node* few[32];
    html_node** path = few;
    if (depth > sizeof few / sizeof few[0]) {
        path = static_cast<html_node**>(MemAlloc(depth * sizeof *path));
        if (!path) return false;
    }
    DWORD at = 0;
    for (html_node* up = element; at < depth; up = up->parent) path[at++] = up;
    // From the top: the records still good by their stamps.
    DWORD good = depth;
    DWORD version = current ? current->version : 0;
    const NodeLook* kept = current;
    while (good > 0) {
        html_node* node = path[good - 1];
        const DWORD stamp = StyleAnswersStamp(node, c_->css_rules, c_->second_css_rules);
        const LookSlots* slots = SlotsOf(node, false);
        NodeLook* record = slots ? slots->record : nullptr;
        if (!stamp || !record || record->stamp != stamp || record->parent_version != version) break;
        record->moment = now;
        version = record->version;
        kept = record;
        --good;
    }
    NodeLook above;
    if (kept) {
        above = *kept;
    } else {
        std::memset(&above, 0, sizeof above);
        // A tree cut off from its root has no pools: nothing is kept.
        above.root = top;
    }
    // Made again below it; kept while every record above was.
    bool keep = true;
    bool made = true;
    const unsigned long failures = StyleLookupMemoryFailures();
    for (DWORD i = good; i > 0 && made; --i) {
        html_node* node = path[i - 1];
        const DWORD stamp = keep ? StyleAnswersStamp(node, c_->css_rules, c_->second_css_rules) : 0;
        NodeLook record;
        made = Derive(node, node->parent, above, &record);
        keep = keep && made && StyleLookupMemoryFailures() == failures;
        if (keep) {
            html_node* pools = above.root ? above.root : node;
            LookSlots* slots = SlotsOf(node, true, pools);
            if (slots && !slots->record) {
                slots->record = reinterpret_cast<NodeLook*>(NewHtmlString(pools, nullptr, sizeof(NodeLook)));
                if (slots->record) slots->record->version = 0;
            }
            if (slots && slots->record) {
                record.stamp = stamp;
                record.moment = now;
                record.version = slots->record->version + 1 ? slots->record->version + 1 : 1;
                *slots->record = record;
            } else {
                keep = false;
            }
        }
        if (!keep) record.version = 0;
        above = record;
    }
    if (path != few) MemFree(path);
    *out = above;
    return made;
}

class TextFont {
public:
    TextFont(html_import_context* context, TarvoRTItem* item, html_text_look* look)
        : c_(context), item_(item), look_(look) {}

    STATUS Resolve(html_node* source);
    // A node of the text's tree that finds its pools at once.
    html_node* Pools() const { return record_.root ? record_.root : parent_; }

private:
    BYTE Face() const { return FontFace(look_->font); }
    BYTE Attributes() const { return FontAttributes(look_->font); }
    BYTE Colour() const { return FontColor(look_->font); }
    BYTE Points() const { return FontPointSize(look_->font); }
    void Set(BYTE face, BYTE attributes, BYTE colour, BYTE points) {
        look_->font = MakeFontID(face, attributes, colour, points);
    }
    void SetFace(BYTE face) { Set(face, Attributes(), Colour(), Points()); }
    void SetPoints(BYTE points) { Set(Face(), Attributes(), Colour(), points); }
    void SetColour(BYTE colour) { Set(Face(), Attributes(), colour, Points()); }
    void Add(BYTE bits) { Set(Face(), static_cast<BYTE>(Attributes() | bits), Colour(), Points()); }
    void Remove(BYTE bits) { Set(Face(), static_cast<BYTE>(Attributes() & ~bits), Colour(), Points()); }

    // The answer of a climb from the parent: a block (table part) climbs
    // through blocks (table parts) only.
    const Answer& Climbed(int query) const {
        return parent_climbs_ ? record_.within[query] : record_.any[query];
    }

    void Heading();
    STATUS FontElements();
    void ApplyFontElement(html_node* font, bool* sized);
    void Decoration();
    void Weight();
    void Style();
    void Position();
    void Size();
    void Colours();
    void Direction();
    void Faces();
    void Highlights();
    void Shorthand(html_node* source);
    bool FaceFromName(const char* family);
    void PrepareColour(WORD flags, DWORD rgb);

    html_import_context* c_;
    TarvoRTItem* item_;
    html_text_look* look_;
    html_node* parent_ = nullptr;
    bool parent_climbs_ = false;  // the parent is a block or a table part
    NodeLook record_;
    // Something set the style, and the highlight step made the colour
    // record: together they decide whether the font shorthand is read.
    bool changed_ = false;
    bool made_highlight_ = false;
};


void TextFont::Heading() {
    const int level = record_.heading;
    if (level < 1 || level > 6) return;
    Add(FONT_BOLD);
    SetPoints(kHeadingPoints[level - 1]);
}

void TextFont::ApplyFontElement(html_node* font, bool* sized) {
    if (c_->font_depth != 0) look_->font = c_->font_stack[c_->font_depth];
    for (const html_attr* attribute = font->attributes; attribute; attribute = attribute->next) {
        if (!attribute->name) continue;
        const bool face = SameAsciiName(attribute->name, "face");
        const bool size = SameAsciiName(attribute->name, "size");
        if ((face || size) && !*sized) {
            // A font element with a face or size starts from 12 points.
            *sized = true;
            SetPoints(kFontElementPoints);
        }
        if (face) {
            // The element's own style overrides its attribute.
            char* family = FindStyleValue(font, "font-family", nullptr, nullptr);
            BYTE id = 0;
            if (FontElementFace(c_, item_, family ? family : attribute->value, &id)) SetFace(id);
            MemFree(family);
        } else if (size) {
            SetPoints(FontElementSize(c_, attribute->value, Points()));
        } else if (SameAsciiName(attribute->name, "color")) {
            std::memset(c_->font_colour_name, 0, sizeof c_->font_colour_name);
            if (attribute->value)
                std::strncpy(c_->font_colour_name, attribute->value, sizeof c_->font_colour_name - 1);
        }
    }
    if (c_->font_depth < HTML_FONT_STACK_SIZE - 1) ++c_->font_depth;
    c_->font_stack[c_->font_depth] = look_->font;
    changed_ = true;
}

// The nearest font element from the node up: from the node's record when
// it holds at the moment the text's records were made, else by climbing.
html_node* NearestFont(html_node* node, const NodeLook& made) {
    const LookSlots* slots = node ? SlotsOf(node, false) : nullptr;
    if (slots && slots->record && made.version && SameMoment(slots->record->moment, made.moment))
        return slots->record->font;
    for (; node; node = node->parent)
        if (node->type == HTML_START_TAG && IsNamed(node, "font")) return node;
    return nullptr;
}

STATUS TextFont::FontElements() {
    // Applied from the outermost to the innermost, found from the records
    // rather than by climbing every ancestor.
    DWORD count = 0;
    if (record_.version) {
        count = record_.fonts;
    } else {
        for (const html_node* up = parent_; up; up = up->parent)
            if (up->type == HTML_START_TAG && IsNamed(up, "font")) ++count;
    }
    if (count == 0) return NOERROR;
    html_node* few[16];
    html_node** fonts = few;
    if (count > sizeof few / sizeof few[0]) {
        fonts = static_cast<html_node**>(MemAlloc(count * sizeof *fonts));
        if (!fonts) {
            DOVRA_OUT_OF_MEMORY();
            c_->out_of_memory = 1;
            return STATUS_OUT_OF_MEMORY;
        }
    }
    DWORD at = count;
    for (html_node* font = NearestFont(parent_, record_); font && at > 0; font = NearestFont(font->parent, record_))
        fonts[--at] = font;
    bool sized = false;
    for (DWORD i = at; i < count; ++i) ApplyFontElement(fonts[i], &sized);
    if (fonts != few) MemFree(fonts);
    return NOERROR;
}

void TextFont::Decoration() {
    Add(static_cast<BYTE>(record_.decoration));
    // The elements' own style too: a link can say it is not underlined.
    const char* value = record_.text_decoration;
    if (!value) return;
    changed_ = true;
    if (Contains(value, "none")) {
        Remove(FONT_UNDERLINE | FONT_STRIKE);
    } else {
        if (Contains(value, "underline")) Add(FONT_UNDERLINE);
        if (Contains(value, "line-through")) Add(FONT_STRIKE);
    }
}

void TextFont::Weight() {
    const Answer& found = Climbed(kWeight);
    const int kind = found.kind;
    if (!found.value) return;
    changed_ = true;
    if (kind == STYLE_FOUND_ELEMENT1 || kind == STYLE_FOUND_ELEMENT2) {
        Add(FONT_BOLD);
    } else if (kind == STYLE_FOUND_PROPERTY) {
        if (Contains(found.value, "bold"))
            Add(FONT_BOLD);
        else if (Contains(found.value, "lighter"))
            Remove(FONT_BOLD);
    }
}

void TextFont::Style() {
    const Answer& found = Climbed(kStyle);
    const int kind = found.kind;
    if (!found.value) return;
    if (kind == STYLE_FOUND_ELEMENT1 || kind == STYLE_FOUND_ELEMENT2) {
        Add(FONT_ITALIC);
    } else if (kind == STYLE_FOUND_PROPERTY) {
        changed_ = true;
        if (Contains(found.value, "italic")) Add(FONT_ITALIC);
    }
}

void TextFont::Position() {
    const int kind = Climbed(kPosition).kind;
    if (kind == STYLE_FOUND_ELEMENT1) Add(FONT_SUBSCRIPT);
    if (kind == STYLE_FOUND_ELEMENT2) Add(FONT_SUPERSCRIPT);
}

void TextFont::Size() {
    if (c_->heading_point_size) {
        SetPoints(c_->heading_point_size > 255 ? 255 : static_cast<BYTE>(c_->heading_point_size));
        return;
    }
    if (!record_.sized) return;
    SetPoints(static_cast<BYTE>(record_.points));
    changed_ = true;
}

void TextFont::PrepareColour(WORD flags, DWORD rgb) {
    BYTE* record = look_->colour_record;
    record[0] = kColourRecordSignature;
    record[1] = TEXT_COLOUR_RECORD_LENGTH;
    record[2] = static_cast<BYTE>(flags);
    record[3] = static_cast<BYTE>(flags >> 8);
    record[4] = static_cast<BYTE>(rgb);
    record[5] = static_cast<BYTE>(rgb >> 8);
    record[6] = static_cast<BYTE>(rgb >> 16);
    record[7] = 0;
    look_->colour_pending = 1;
}

// ParseColorString of the text from entry index 0, kept in the context for
// the texts that come back.
WORD ReadColour(html_import_context* context, const char* text, WORD* index, DWORD* rgb) {
    const size_t length = std::strlen(text);
    if (length == 0 || length >= HTML_FONT_COLOUR_NAME_SIZE) {
        *index = 0;
        return ParseColorString(text, index, rgb);
    }
    for (const html_colour_answer& answer : context->colour_answers)
        if (std::memcmp(answer.text, text, length + 1) == 0) {
            *index = answer.index;
            *rgb = answer.rgb;
            return answer.status;
        }
    *index = 0;
    const WORD status = ParseColorString(text, index, rgb);
    html_colour_answer& answer = context->colour_answers[context->colour_answer_next % HTML_COLOUR_ANSWERS];
    context->colour_answer_next = static_cast<WORD>((context->colour_answer_next + 1) % HTML_COLOUR_ANSWERS);
    std::memcpy(answer.text, text, length + 1);
    answer.status = status;
    answer.index = *index;
    answer.rgb = *rgb;
    return status;
}

void TextFont::Colours() {
    const bool inLink = IsHotspotLink(parent_);
    const char* value = (inLink ? record_.own_colour : Climbed(kColour)).value;
    if (value) changed_ = true;
    if (value && value[0]) {
        WORD index = 0;
        DWORD rgb = 0;
        if (ReadColour(c_, value, &index, &rgb) == 0) {
            // An explicit black yields to a font element's colour.
            if (Colour() == 0 && rgb == 0 && c_->font_colour_name[0]) {
                WORD fontIndex = 0;
                DWORD fontRgb = 0;
                if (ReadColour(c_, c_->font_colour_name, &fontIndex, &fontRgb) == 0) {
                    index = fontIndex;
                    rgb = fontRgb;
                }
            }
            look_->rgb = rgb;
            SetColour(static_cast<BYTE>(index));
            PrepareColour(COLOR_FLAG_RGB, rgb);
        }
    } else if (inLink) {
        SetColour(kLinkColour);
    } else if (c_->font_colour_name[0]) {
        WORD index = 0;
        DWORD rgb = 0;
        if (ReadColour(c_, c_->font_colour_name, &index, &rgb) == 0) {
            look_->rgb = rgb;
            SetColour(static_cast<BYTE>(index));
            PrepareColour(COLOR_FLAG_RGB, rgb);
        }
    }
}

void TextFont::Direction() {
    c_->right_to_left = 0;
    const char* value = Climbed(kDirection).value;
    if (!value) return;
    changed_ = true;
    if (strcasecmp(value, "rtl") == 0) c_->right_to_left = 1;
}

// The face of a family name of the page: the item's face table, else a new
// face of the item (the default face once the table is full). False when
// there is no item or nothing of the name.
bool TextFont::FaceFromName(const char* family) {
    if (!item_ || !item_->internal) return false;
    const _internal_RTITEM* internal = item_->internal;
    const WORD faces = internal->face_count < FACE_TABLE_SIZE ? internal->face_count : FACE_TABLE_SIZE;
    // A family met before whose name still stands at its place in the
    // table: the table only grows, so the search would end there again.
    const size_t length = std::strlen(family);
    const WORD charset = PageCharset(c_);
    const bool keepable = length > 0 && length < sizeof c_->family_faces[0].family;
    if (keepable)
        for (const html_family_face& kept : c_->family_faces)
            if (kept.item == item_ && kept.charset == charset && std::memcmp(kept.family, family, length + 1) == 0 &&
                kept.index < faces &&
                strncasecmp(internal->faces[kept.index].Name, kept.name, sizeof internal->faces[0].Name) == 0) {
                SetFace(internal->faces[kept.index].Face);
                return true;
            }
    char name[FACE_NAME_SIZE] = {0};
    if (!PageFaceName(c_, family, name, sizeof name)) return false;
    // The first face of the name: a built-in one, else from the index.
    int found = -1;
    for (WORD i = 0; i < faces && i < BUILTIN_FACE_COUNT && found < 0; ++i)
        if (strncasecmp(internal->faces[i].Name, name, sizeof internal->faces[i].Name) == 0) found = i;
    if (found < 0) found = FindItemFace(c_, item_, name);
    if (found >= 0) {
        const WORD i = static_cast<WORD>(found);
        if (keepable) {
            html_family_face& kept = c_->family_faces[c_->family_face_next % HTML_FAMILY_FACES];
            c_->family_face_next = static_cast<WORD>((c_->family_face_next + 1) % HTML_FAMILY_FACES);
            std::memcpy(kept.family, family, length + 1);
            kept.item = item_;
            kept.charset = charset;
            kept.index = i;
            std::memcpy(kept.name, name, sizeof kept.name);
        }
        SetFace(internal->faces[i].Face);
        return true;
    }
    SetFace(DefineItemFace(c_, item_, name));
    return true;
}

static_assert(sizeof(html_family_face::name) == FACE_NAME_SIZE, "a kept name is a whole face name");

// The first family of a font-family value, without one pair of quotes
// around it; in place. The value goes by whole characters: in raw page text
// (platform text) a byte of a group is no comma, blank or quote; other
// text has no group bytes and goes byte by byte.
char* FirstFamily(char* value) {
    BYTE* bytes = reinterpret_cast<BYTE*>(value);
    bytes[LmbcsFindByte(bytes, static_cast<DWORD>(std::strlen(value)), ',')] = '\0';
    while (*value == ' ' || *value == '\t') ++value;
    bytes = reinterpret_cast<BYTE*>(value);
    size_t n = LmbcsLengthWithoutTrailing(bytes, static_cast<DWORD>(std::strlen(value)), " \t");
    value[n] = '\0';
    const char quote[2] = {value[0], '\0'};
    if (n >= 2 && (value[0] == '\'' || value[0] == '"') &&
        LmbcsLengthWithoutTrailing(bytes, static_cast<DWORD>(n), quote) < n) {
        value[n - 1] = '\0';
        ++value;
    }
    return value;
}

void TextFont::Faces() {
    const bool monospace = record_.monospace != 0;
    LentValue found(style_value{record_.family, nullptr});
    if (monospace || found) changed_ = true;
    // The family is cut out of the value in place: a copy of its own.
    char* value = found ? found.Own() : nullptr;
    char* family = value ? FirstFamily(value) : nullptr;
    if (monospace || (family && strcasecmp(family, "monotype") == 0))
        SetFace(kMonospaceFace);
    else if (family)
        FaceFromName(family);
    else if (c_->preformatted)
        SetFace(kMonospaceFace);
    MemFree(value);
}

void TextFont::Highlights() {
    const char* value = record_.background;
    if (!value) return;
    changed_ = true;
    WORD flags = 0;
    for (const Highlight& highlight : kHighlights)
        if (strcasecmp(value, highlight.value) == 0) flags = highlight.flags;
    if (!flags) return;  // not a highlight: an earlier colour stays as it was
    if (!look_->colour_pending) {
        PrepareColour(0, 0);
        made_highlight_ = true;
    }
    look_->colour_record[2] = static_cast<BYTE>(flags);
    look_->colour_record[3] = static_cast<BYTE>(flags >> 8);
}

void TextFont::Shorthand(html_node* source) {
    // The words are blanked in place: a copy of its own.
    char* value = LentValue(style_value{Climbed(kFontShorthand).value, nullptr}).Own();
    if (!value) {
        if (const html_attr* size = FindHtmlAttr(source, "size")) SetPoints(FontElementSize(c_, size->value, Points()));
        return;
    }
    // Each word is blanked once used, so that what is left is the family.
    if (char* at = FindWord(value, "none")) {
        Remove(FONT_UNDERLINE | FONT_STRIKE);
        Blank(at, 4);
    }
    if (char* at = FindWord(value, "normal")) {
        Remove(FONT_BOLD | FONT_ITALIC);
        Blank(at, 6);
    } else if (char* lighter = FindWord(value, "lighter")) {
        Remove(FONT_BOLD | FONT_ITALIC);
        Blank(lighter, 7);
    }
    if (char* at = FindWord(value, "italic")) {
        Add(FONT_ITALIC);
        Blank(at, 6);
    }
    if (char* at = FindWord(value, "bolder")) {
        Add(FONT_BOLD);
        Blank(at, 6);
    } else if (char* bold = FindWord(value, "bold")) {
        Add(FONT_BOLD);
        Blank(bold, 4);
    }
    // A size is a number right before its unit; "pt" inside a name is none.
    for (const char* unit : {"pt", "px"}) {
        char* at = value;
        while ((at = FindWord(at, unit)) != nullptr && (at == value || !(at[-1] >= '0' && at[-1] <= '9'))) at += 2;
        if (!at) continue;
        char* digits = at;
        while (digits > value && ((digits[-1] >= '0' && digits[-1] <= '9') || digits[-1] == '.')) --digits;
        const double number = SaturatedAtof(digits);
        SetPoints(unit[1] == 't' ? ClampPoints(number) : PixelPoints(number));
        Blank(digits, static_cast<size_t>(at - digits) + 2);
        break;
    }
    char* name = value;
    while (*name == ' ' || *name == '\n' || *name == '\r' || *name == '\t') ++name;
    if (*name == '/') {  // a line height after the size
        while (*name && *name != ' ') ++name;
        while (*name == ' ') ++name;
    }
    // By whole characters of platform text, as FirstFamily.
    if (*name == '"' || *name == '\'') {
        const char quote = *name++;
        name[LmbcsFindByte(reinterpret_cast<BYTE*>(name), static_cast<DWORD>(std::strlen(name)),
                           static_cast<BYTE>(quote))] = '\0';
    } else {
        name[LmbcsFindByte(reinterpret_cast<BYTE*>(name), static_cast<DWORD>(std::strlen(name)), ',')] = '\0';
    }
    size_t n = LmbcsLengthWithoutTrailing(reinterpret_cast<BYTE*>(name), static_cast<DWORD>(std::strlen(name)), " \t");
    name[n] = '\0';
    if (n > 0) FaceFromName(name);
    MemFree(value);
}

STATUS TextFont::Resolve(html_node* source) {
    look_->font = EMIT_DEFAULT_FONTID;
    look_->colour_pending = 0;
    look_->rgb = 0;
    parent_ = source->parent;
    if (parent_ && !LookRecords(c_).Of(parent_, &record_)) {
        DOVRA_OUT_OF_MEMORY();
        c_->out_of_memory = 1;
        return STATUS_OUT_OF_MEMORY;
    }
    if (!parent_) std::memset(&record_, 0, sizeof record_);
    parent_climbs_ = StyleClimbKind(parent_) != 0;

    Heading();
    c_->font_depth = 0;
    const STATUS status = FontElements();
    if (status != NOERROR) {
        c_->font_depth = look_->saved_font_depth;
        return status;
    }
    Decoration();
    Weight();
    Style();
    Position();
    Size();
    Colours();
    Direction();
    Faces();
    Highlights();
    if (!changed_ || made_highlight_) Shorthand(source);
    if (c_->heading_point_size) Add(FONT_BOLD);
    if (item_ && item_->internal) item_->internal->cdtext_template.FontID = look_->font;
    return NOERROR;
}

// What a text's look depends on besides its ancestors, and what working it
// out leaves behind: kept on the parent element, so that the parent's
// other texts take it without asking the styles again.
struct TextLookMemo {
    DWORD generation;
    const css_rule* first;
    const css_rule* second;
    const TarvoRTItem* item;
    DWORD preformatted;
    WORD heading_point_size;
    char colour_name_in[HTML_FONT_COLOUR_NAME_SIZE];

    html_text_look look;
    WORD font_depth;
    FONTID font_stack[HTML_FONT_STACK_SIZE];
    char colour_name_out[HTML_FONT_COLOUR_NAME_SIZE];
    DWORD right_to_left;
};

void MemoKey(const html_import_context* context, const TarvoRTItem* item, TextLookMemo* memo) {
    memo->generation = CSSRulesGeneration();
    memo->first = context->css_rules;
    memo->second = context->second_css_rules;
    memo->item = item;
    memo->preformatted = context->preformatted;
    memo->heading_point_size = context->heading_point_size;
    std::memcpy(memo->colour_name_in, context->font_colour_name, sizeof memo->colour_name_in);
}

bool SameKey(const TextLookMemo& a, const TextLookMemo& b) {
    return a.generation == b.generation && a.first == b.first && a.second == b.second && a.item == b.item &&
           a.preformatted == b.preformatted && a.heading_point_size == b.heading_point_size &&
           std::strncmp(a.colour_name_in, b.colour_name_in, sizeof a.colour_name_in) == 0;
}

// The parent's memo when it was made under the same key: its look and what
// it left, put in place.
bool TakeMemo(html_import_context* context, TarvoRTItem* item, html_node* parent, html_text_look* look) {
    const LookSlots* slots = static_cast<const LookSlots*>(parent->text_look);
    if (!slots || !slots->memo) return false;
    TextLookMemo wanted;
    MemoKey(context, item, &wanted);
    TextLookMemo memo;
    std::memcpy(&memo, slots->memo, sizeof memo);
    if (!SameKey(memo, wanted)) return false;
    const WORD saved = look->saved_font_depth;
    *look = memo.look;
    look->saved_font_depth = saved;
    const WORD depth = memo.font_depth < HTML_FONT_STACK_SIZE ? memo.font_depth : HTML_FONT_STACK_SIZE - 1;
    for (WORD i = 1; i <= depth; ++i) context->font_stack[i] = memo.font_stack[i];
    context->font_depth = depth;
    std::memcpy(context->font_colour_name, memo.colour_name_out, sizeof memo.colour_name_out);
    context->right_to_left = memo.right_to_left;
    if (item && item->internal) item->internal->cdtext_template.FontID = look->font;
    return true;
}

// Elements up to which the look of two texts' parents is compared.
constexpr int kAlikeLevels = 8;

// The attributes a text's look reads of its ancestors: the class and style
// (through the rules and declarations), the colour and direction, and a
// font element's face and size.
const char* const kLookAttributes[] = {"class", "style", "color", "dir", "face", "size"};

bool SameLookAttributes(const html_node* a, const html_node* b) {
    if (!a->attributes && !b->attributes) return true;
    for (const char* name : kLookAttributes) {
        const html_attr* x = FindHtmlAttr(a, name);
        const html_attr* y = FindHtmlAttr(b, name);
        if (!x != !y) return false;
        if (x && (!x->value != !y->value || (x->value && std::strcmp(x->value, y->value) != 0))) return false;
    }
    return true;
}

// Two elements give their texts the same look when they and their
// ancestors up to a common one are alike level by level: the same name and
// the same values of the attributes a look reads. The rules see the same
// names and classes at every level, so they match alike, their records
// would hold the same answers and their font elements stack the same looks:
// the cells of a plain table, the spans of one class in a page's paragraphs.
bool AlikeForLook(const html_node* a, const html_node* b) {
    return AlikeUpToCommonAncestor(a, b, kAlikeLevels, [](const html_node* x, const html_node* y) {
        return x->type == HTML_START_TAG && y->type == HTML_START_TAG && x->element && y->element &&
               SameAsciiName(x->element, y->element) && SameLookAttributes(x, y);
    });
}

// The elements that keep the memos of the texts below them: the parent's
// parent and the one above (a row and its table, so that the cells of the
// next row find them too).
constexpr int kMemoKeepers = 2;

// A memo of an element kept below the parent's keepers, when the parent is
// alike to it and no tree has changed since.
bool TakeAlikeMemo(html_import_context* context, TarvoRTItem* item, html_node* parent, html_text_look* look) {
    const html_node* keeper = parent;
    const DWORD changes = HtmlTreeChanges();
    for (int up = 0; up < kMemoKeepers; ++up) {
        keeper = keeper->parent;
        if (!keeper) return false;
        const LookSlots* slots = static_cast<const LookSlots*>(keeper->text_look);
        if (!slots) continue;
        for (int i = 0; i < kKeptBelow && slots->kept[i]; ++i) {
            html_node* kept = slots->kept[i];
            if (kept == parent || slots->kept_changes[i] != changes) continue;
            if (AlikeForLook(parent, kept) && TakeMemo(context, item, kept, look)) return true;
        }
    }
    return false;
}

// The parent among the elements a keeper remembers: first, in place of
// the one of its name or else of the oldest.
void Remember(LookSlots* slots, html_node* parent) {
    const char* name = parent->element ? parent->element : "";
    int at = 0;
    for (; at < kKeptBelow - 1 && slots->kept[at] && slots->kept[at] != parent; ++at) {
        const char* kept = slots->kept[at]->element;
        if (SameAsciiName(kept ? kept : "", name)) break;
    }
    for (; at > 0; --at) {
        slots->kept[at] = slots->kept[at - 1];
        slots->kept_changes[at] = slots->kept_changes[at - 1];
    }
    slots->kept[0] = parent;
    slots->kept_changes[0] = HtmlTreeChanges();
}

// Keeps the look on the parent; without memory for it nothing is kept.
void KeepMemo(const html_import_context* context, html_node* parent, html_node* pools, const TextLookMemo& key,
              const html_text_look& look) {
    TextLookMemo memo = key;
    memo.look = look;
    memo.font_depth = context->font_depth;
    std::memcpy(memo.font_stack, context->font_stack, sizeof memo.font_stack);
    std::memcpy(memo.colour_name_out, context->font_colour_name, sizeof memo.colour_name_out);
    memo.right_to_left = context->right_to_left;
    LookSlots* slots = SlotsOf(parent, true, pools);
    if (!slots) return;
    if (!slots->memo) {
        // A block of the tree's pools, freed with the tree; its bytes are
        // copied in and out, so it needs no alignment.
        slots->memo = NewHtmlString(pools, nullptr, sizeof memo);
        if (!slots->memo) return;
    }
    std::memcpy(slots->memo, &memo, sizeof memo);
    html_node* keeper = parent;
    for (int up = 0; up < kMemoKeepers && (keeper = keeper->parent) != nullptr; ++up) {
        if (LookSlots* kept = SlotsOf(keeper, true, pools)) Remember(kept, parent);
    }
}

}  // namespace

DWORD PageTextRoom(DWORD length) { return length * kPlatformBytesPerSourceByte + 1; }

DWORD TranslatePageText(const html_import_context* context, const BYTE* text, DWORD length, BYTE* out,
                        int lineEndsAsNul) {
    if (!text || !out || length == 0) return 0;
    const WORD csid = PageCharset(context);
    if (csid == 0) return CopyBytes(text, length, out, lineEndsAsNul);
    // Printable ASCII is the same bytes in UTF-8 and in platform text: most
    // texts of most pages need no converter.
    if (csid == NLS_CS_UTF8 && PrintableAscii(text, length)) {
        std::memcpy(out, text, length);
        return length;
    }
    NLS_PINFO info = nullptr;
    if (NLS_load_charset(csid, &info) != NOERROR) return CopyBytes(text, length, out, lineEndsAsNul);
    const bool utf8 = csid == NLS_CS_UTF8;
    DWORD written = 0;
    bool translated = true;
    for (DWORD at = 0; at < length && translated;) {
        if (lineEndsAsNul && IsLineEnd(text[at])) {
            out[written++] = 0;
            ++at;
            continue;
        }
        DWORD end = length;
        if (lineEndsAsNul)
            for (end = at; end < length && !IsLineEnd(text[end]); ++end) {
            }
        translated = TranslateStretch(info, utf8, text + at, end - at, out, &written);
        at = end;
    }
    NLS_unload_charset(info);
    if (!translated || written == 0) return CopyBytes(text, length, out, lineEndsAsNul);
    return written;
}

bool PageFaceName(const html_import_context* context, const char* value, char* name, size_t size) {
    if (!name || size == 0) return false;
    name[0] = '\0';
    if (!value) return false;
    char source[kFaceValueLength + 1] = {0};
    size_t cut = std::strlen(value);
    if (cut > kFaceValueLength) {
        // Not inside a character of UTF-8 or platform text.
        if (PageCharset(context) == NLS_CS_UTF8) {
            cut = kFaceValueLength;
            while (cut > 0 && (static_cast<BYTE>(value[cut]) & 0xC0) == 0x80) --cut;
        } else {
            cut = WholeCharacterBytes(reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(cut), kFaceValueLength);
        }
    }
    std::memcpy(source, value, cut);
    const BYTE* page = reinterpret_cast<const BYTE*>(source);
    size_t length = LmbcsFindByte(page, static_cast<DWORD>(std::strlen(source)), ',');
    length = LmbcsLengthWithoutTrailing(page, static_cast<DWORD>(length), " ");
    source[length] = '\0';
    if (length == 0) return false;
    BYTE translated[kFaceValueLength * kPlatformBytesPerSourceByte + 1];
    const DWORD bytes =
        TranslatePageText(context, reinterpret_cast<const BYTE*>(source), static_cast<DWORD>(length), translated, 0);
    // Whole platform characters that leave room for the NUL.
    DWORD kept = 0;
    while (kept < bytes) {
        BYTE piece[8] = {0};
        const DWORD left = bytes - kept;
        std::memcpy(piece, translated + kept, left < 7 ? left : 7);
        WORD one = 1;
        if (NLS_string_bytes(piece, 1, &one, nullptr) != NOERROR || one == 0) one = 1;
        if (kept + one > size - 1) break;
        kept += one;
    }
    std::memcpy(name, translated, kept);
    name[kept] = '\0';
    return kept > 0 && std::memchr(name, 0, kept) == nullptr;
}

bool CssFontSizePoints(const char* value, BYTE* points) {
    if (!value || !points) return false;
    const char* at = value;
    while (*at == ' ' || *at == '\t') ++at;
    const char* number = at;
    bool digits = false;
    while (*at >= '0' && *at <= '9') {
        ++at;
        digits = true;
    }
    if (*at == '.')
        for (++at; *at >= '0' && *at <= '9'; ++at) digits = true;
    if (!digits) return false;
    const double amount = SaturatedAtof(number);
    while (*at == ' ' || *at == '\t') ++at;
    bool pixels = false;
    if (strncasecmp(at, "px", 2) == 0) {
        pixels = true;
        at += 2;
    } else if (strncasecmp(at, "pt", 2) == 0) {
        at += 2;
    }
    while (*at == ' ' || *at == '\t') ++at;
    if (*at && *at != '!') return false;
    *points = pixels ? PixelPoints(amount) : ClampPoints(std::floor(amount));
    return true;
}

STATUS ResolveTextLook(html_import_context* context, TarvoRTItem* item, html_node* node, html_text_look* look) {
    if (!context || !node || !look) return STATUS_BAD_ARGUMENT;
    // What the computation changes, put back when it fails (a memo taken
    // changes nothing before it is taken whole).
    const WORD depth = context->font_depth;
    const DWORD rightToLeft = context->right_to_left;
    const FONTID itemFont = item && item->internal ? item->internal->cdtext_template.FontID : 0;
    html_node* source = StyleSource(context, node);
    html_node* parent = source->parent;
    // A text styled as if it stood inside the element before it stands
    // outside it: the colour of that element's font element is not the
    // colour of the texts after it.
    const bool own = source == node;
    char colourName[HTML_FONT_COLOUR_NAME_SIZE];
    if (!own) std::memcpy(colourName, context->font_colour_name, sizeof colourName);

    if (context->font_depth >= HTML_FONT_STACK_SIZE) context->font_depth = HTML_FONT_STACK_SIZE - 1;
    look->saved_font_depth = context->font_depth;
    const auto outside = [&] {
        if (!own) std::memcpy(context->font_colour_name, colourName, sizeof colourName);
        return NOERROR;
    };
    // A text has its style source's parent's look: the text itself, or the
    // first text of the element it is styled as standing in.
    const bool memo = parent && (own || source->type == HTML_TEXT_NODE);
    if (memo && TakeMemo(context, item, parent, look)) return outside();
    if (memo && TakeAlikeMemo(context, item, parent, look)) return outside();
    TextLookMemo key;
    if (memo) MemoKey(context, item, &key);
    FONTID stack[HTML_FONT_STACK_SIZE];
    std::memcpy(stack, context->font_stack, sizeof stack);
    if (own) std::memcpy(colourName, context->font_colour_name, sizeof colourName);

    // Counted on, not taken: the import checks the count once its walk ends.
    const unsigned long failuresBefore = StyleLookupMemoryFailures();
    TextFont font(context, item, look);
    STATUS status = NOERROR;
    {
        // Working out the look changes nothing in the tree.
        const StyleRound round;
        status = font.Resolve(source);
    }
    // A lookup without memory answered nothing: the look would be wrong.
    if (StyleLookupMemoryFailures() != failuresBefore && status == NOERROR) {
        DOVRA_OUT_OF_MEMORY();
        context->out_of_memory = 1;
        status = STATUS_OUT_OF_MEMORY;
    }
    if (status != NOERROR) {
        std::memcpy(context->font_stack, stack, sizeof stack);
        context->font_depth = depth;
        std::memcpy(context->font_colour_name, colourName, sizeof colourName);
        context->right_to_left = rightToLeft;
        if (item && item->internal) item->internal->cdtext_template.FontID = itemFont;
        return status;
    }
    // Kept from the element's own texts only: what a memo leaves behind is
    // the inside of the element.
    if (memo && own) KeepMemo(context, parent, font.Pools(), key, *look);
    return outside();
}

unsigned long TextLookRecordsMade() { return records_made; }

void FinishTextLook(html_import_context* context, TarvoRTItem* item, const html_text_look* look) {
    if (!context || !look) return;
    FONTID font = look->font;
    if (context->font_depth != 0) {
        if (context->font_depth >= HTML_FONT_STACK_SIZE) context->font_depth = HTML_FONT_STACK_SIZE - 1;
        context->font_stack[context->font_depth] = look->font;
        context->font_depth = look->saved_font_depth;
        font = context->font_stack[context->font_depth];
    } else {
        context->font_depth = look->saved_font_depth;
    }
    if (item && item->internal) item->internal->cdtext_template.FontID = font;
}
