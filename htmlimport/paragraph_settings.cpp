#include "htmlimport/paragraph_settings.h"

#include <strings.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "htmlimport/css_rules.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/setting_text.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tree_queries.h"

namespace {

// Inches of spacing that give double or one and a half spacing.
constexpr float kDoubleSpacing = 0.15f;
constexpr float kDoubleLine = 0.5f;
constexpr float kHalfLine = 0.25f;
constexpr float kPageMargin = 1.0f;
constexpr float kBlockquoteIndent = 0.25f;
constexpr WORD kNearest = 0;
constexpr WORD kSummed = 2;

bool IsElement(const html_node* node, const char* name) {
    return IsHtmlElement(node) && node->element && strcasecmp(node->element, name) == 0;
}

class Value {
public:
    explicit Value(char* text) : text_(text) {}
    ~Value() { MemFree(text_); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    explicit operator bool() const { return text_ != nullptr; }
    const char* get() const { return text_; }
    bool Is(const char* word) const { return text_ && strcasecmp(text_, word) == 0; }

private:
    char* text_;
};

char* Style(html_import_context* context, html_node* node, const char* property, int searchUp) {
    return StyleAttrElem(node, property, nullptr, nullptr, nullptr, nullptr, nullptr, searchUp, context->css_rules,
                         context->second_css_rules);
}

void Append(char* buffer, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* buffer, size_t capacity, const char* format, ...) {
    // Every formatted setting is short, but a length held at the float
    // limit prints with 40 digits.
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0 || static_cast<size_t>(length) >= sizeof text) return;
    AppendSettingText(buffer, capacity, text);
}

// The hundredths printf's "%.2f" rounds the value to, when they are certain
// without printf: a value not finite, too large, or so near half a
// hundredth that the product's rounding could decide it, is left to printf.
bool CertainHundredths(double value, long* hundredths) {
    if (!(value > -1e6 && value < 1e6)) return false;
    const double scaled = std::fabs(value) * 100.0;
    const double whole = std::floor(scaled);
    const double part = scaled - whole;
    if (part > 0.499999 && part < 0.500001) return false;
    *hundredths = static_cast<long>(whole) + (part > 0.5 ? 1 : 0);
    return true;
}

// " <key1>='<inches1>in' <key2>='<inches2>in'", the inches as printf's
// "%3.2f" writes them, without printf's cost on every paragraph.
void AppendInches(char* buffer, size_t capacity, const char* key1, double inches1, const char* key2,
                  double inches2) {
    long hundredths[2];
    if (!CertainHundredths(inches1, &hundredths[0]) || !CertainHundredths(inches2, &hundredths[1]) ||
        std::strlen(key1) > 64 || std::strlen(key2) > 64) {
        Append(buffer, capacity, " %s='%3.2fin' %s='%3.2fin'", key1, inches1, key2, inches2);
        return;
    }
    char text[192];
    size_t used = 0;
    const char* keys[2] = {key1, key2};
    const double values[2] = {inches1, inches2};
    for (int i = 0; i < 2; ++i) {
        text[used++] = ' ';
        const size_t keyLength = std::strlen(keys[i]);
        std::memcpy(text + used, keys[i], keyLength);
        used += keyLength;
        text[used++] = '=';
        text[used++] = '\'';
        if (std::signbit(values[i])) text[used++] = '-';
        char digits[16];
        size_t count = 0;
        for (long whole = hundredths[i] / 100; count == 0 || whole > 0; whole /= 10)
            digits[count++] = static_cast<char>('0' + whole % 10);
        while (count) text[used++] = digits[--count];
        text[used++] = '.';
        text[used++] = static_cast<char>('0' + hundredths[i] % 100 / 10);
        text[used++] = static_cast<char>('0' + hundredths[i] % 10);
        text[used++] = 'i';
        text[used++] = 'n';
        text[used++] = '\'';
    }
    text[used] = '\0';
    AppendSettingText(buffer, capacity, text);
}

// Spacing from a margin: "1em" double, "0.5em" one and a half, else by
// inches; nothing for no length.
void Spacing(html_import_context* context, const Value& value, const char* key, char* buffer, size_t capacity) {
    const char* doubled = nullptr;
    if (value.Is("1em")) {
        doubled = "DOUBLE";
    } else if (value.Is("0.5em")) {
        doubled = "'1.5'";
    } else {
        const float inches = CalculatedMarginFloat(context, value.get(), 0.0f);
        if (inches >= kDoubleSpacing)
            doubled = "DOUBLE";
        else if (inches > 0.0f)
            doubled = "'1.5'";
    }
    if (doubled) Append(buffer, capacity, " %s=%s", key, doubled);
}

long Truncated(float value) {
    if (!(value == value)) return 0;
    if (value >= static_cast<float>(LONG_MAX)) return LONG_MAX;
    if (value <= static_cast<float>(LONG_MIN)) return LONG_MIN;
    return static_cast<long>(value);
}

// ---- The settings of alike blocks. ----
//
// A block's settings come from its name, its attributes (through its
// style, its classes' rules and its align), those of its ancestors (the
// margins add up through them all) and the walk's direction, table depth
// and rules. Two blocks alike level by level up to a common ancestor (the
// same name and the same attributes but id and title) under the same walk
// state have the same settings: the paragraphs of a page's body, the items
// of a list.
// The settings of the last blocks worked out are kept, one of a name, good
// while no tree changes.

struct settings_memo {
    const html_node* node = nullptr;
    DWORD changes = 0;
    const css_rule* first = nullptr;
    const css_rule* second = nullptr;
    DWORD generation = 0;
    DWORD right_to_left = 0;
    LONG table_depth = 0;
    float pixel_multiplier = 0;
    float em_multiplier = 0;
    DWORD allow_zero_size = 0;
    std::string settings;
};

constexpr int kSettingsMemos = 8;
// Levels up to which two blocks' ancestors are compared.
constexpr int kAlikeLevels = 8;
thread_local settings_memo settings_memos[kSettingsMemos];
thread_local int next_settings_memo = 0;
thread_local unsigned long settings_worked_out = 0;

// Attributes nothing of the settings reads (the rules have no id
// selectors): they may differ.
bool Unread(const html_attr* attribute) {
    return attribute && attribute->name &&
           (strcasecmp(attribute->name, "id") == 0 || strcasecmp(attribute->name, "title") == 0);
}

const html_attr* Read(const html_attr* attribute) {
    while (Unread(attribute)) attribute = attribute->next;
    return attribute;
}

bool SameAttributes(const html_node* a, const html_node* b) {
    const html_attr* x = Read(a->attributes);
    const html_attr* y = Read(b->attributes);
    for (; x && y; x = Read(x->next), y = Read(y->next)) {
        if (!x->name || !y->name || std::strcmp(x->name, y->name) != 0) return false;
        if (!x->value != !y->value || (x->value && std::strcmp(x->value, y->value) != 0)) return false;
    }
    return !x && !y;
}

bool AlikeBlocks(const html_node* a, const html_node* b) {
    return AlikeUpToCommonAncestor(a, b, kAlikeLevels, [](const html_node* x, const html_node* y) {
        return IsHtmlElement(x) && IsHtmlElement(y) && x->type == y->type && x->element && y->element &&
               SameAsciiName(x->element, y->element) && SameAttributes(x, y);
    });
}

settings_memo Key(const html_import_context* context, const html_node* node) {
    settings_memo key;
    key.node = node;
    key.changes = HtmlTreeChanges();
    key.first = context->css_rules;
    key.second = context->second_css_rules;
    key.generation = CSSRulesGeneration();
    key.right_to_left = context->right_to_left;
    key.table_depth = context->table_depth;
    key.pixel_multiplier = context->pixel_multiplier;
    key.em_multiplier = context->em_multiplier;
    key.allow_zero_size = context->allow_zero_size;
    return key;
}

bool SameState(const settings_memo& a, const settings_memo& b) {
    return a.changes == b.changes && a.first == b.first && a.second == b.second && a.generation == b.generation &&
           a.right_to_left == b.right_to_left && a.table_depth == b.table_depth &&
           a.pixel_multiplier == b.pixel_multiplier && a.em_multiplier == b.em_multiplier &&
           a.allow_zero_size == b.allow_zero_size;
}

// The settings of a kept block alike to the node, when one fits the buffer.
bool TakeSettings(const settings_memo& key, char* buffer, size_t capacity) {
    for (const settings_memo& memo : settings_memos) {
        if (!memo.node || memo.node == key.node || !SameState(memo, key) || memo.settings.size() >= capacity ||
            !AlikeBlocks(key.node, memo.node))
            continue;
        std::memcpy(buffer, memo.settings.c_str(), memo.settings.size() + 1);
        return true;
    }
    return false;
}

// Kept in place of the block of its name, else of the oldest.
void KeepSettings(settings_memo key, const char* settings) {
    int at = -1;
    for (int i = 0; i < kSettingsMemos && at < 0; ++i) {
        const html_node* kept = settings_memos[i].node;
        if (kept && settings_memos[i].changes == key.changes && kept->element && key.node->element &&
            SameAsciiName(kept->element, key.node->element))
            at = i;
    }
    if (at < 0) {
        at = next_settings_memo;
        next_settings_memo = (next_settings_memo + 1) % kSettingsMemos;
    }
    key.settings = settings;
    settings_memos[at] = std::move(key);
}

void ComputeParagraphSettings(html_import_context* context, html_node* node, char* buffer, size_t capacity);

}  // namespace

void CalculateParagraphSettingFromHTML(html_import_context* context, html_node* node, char* buffer,
                                       size_t capacity) {
    if (!buffer || capacity == 0) return;
    buffer[0] = '\0';
    if (!context) return;
    if (!node || !IsHtmlElement(node)) {
        ComputeParagraphSettings(context, node, buffer, capacity);
        return;
    }
    const settings_memo key = Key(context, node);
    if (TakeSettings(key, buffer, capacity)) return;
    // Settings that a lookup without memory cut short are not kept.
    const unsigned long failures = StyleLookupMemoryFailures();
    ++settings_worked_out;
    ComputeParagraphSettings(context, node, buffer, capacity);
    if (StyleLookupMemoryFailures() == failures) KeepSettings(key, buffer);
}

unsigned long ParagraphSettingsWorkedOut() { return settings_worked_out; }

namespace {

void ComputeParagraphSettings(html_import_context* context, html_node* node, char* buffer, size_t capacity) {
    // The settings only read the tree: its style answers are checked once
    // for all their lookups.
    const StyleRound round;

    {
        Value below(Style(context, node, "margin-bottom", 0));
        if (below) Spacing(context, below, "Below", buffer, capacity);
    }
    {
        Value above(Style(context, node, "margin-top", 0));
        if (above) {
            Spacing(context, above, "Above", buffer, capacity);
        } else if (IsElement(node, "p") && node->parent && !IsElement(node->parent, "td") &&
                   !IsElement(node->parent, "th")) {
            const html_attr* klass = FindHtmlAttr(node, "class");
            if (!klass || !klass->value || strcasecmp(klass->value, "MsoNormal") != 0)
                AppendSettingText(buffer, capacity, " Above='double'");
        }
    }
    {
        Value line(Style(context, node, "line-height", 0));
        if (line.Is("2em")) {
            AppendSettingText(buffer, capacity, " InterLine=DOUBLE");
        } else if (line.Is("1.5em")) {
            AppendSettingText(buffer, capacity, " InterLine='1.5'");
        } else if (line) {
            const float inches = CalculatedMarginFloat(context, line.get(), 0.0f);
            if (inches >= kDoubleLine)
                AppendSettingText(buffer, capacity, " InterLine=DOUBLE");
            else if (inches >= kHalfLine)
                AppendSettingText(buffer, capacity, " InterLine='1.5'");
        }
    }
    {
        const html_attr* align = FindHtmlAttr(node, "align");
        Value textAlign(align ? nullptr : Style(context, node, "text-align", 0));
        const char* justify = align ? (align->value ? align->value : "") : textAlign.get();
        if (justify)
            AppendSettingValue(buffer, capacity, " Justify='", justify, "'", "'\"", PARAGRAPH_ALIGN_TEXT_MAX);
        else
            AppendSettingText(buffer, capacity, IsElement(node, "center") ? " Justify='center'" : " Justify='left'");
    }
    AppendSettingText(buffer, capacity, context->right_to_left ? " +RTL" : " -RTL");

    float nearestMargin = CumulativeMarginFloat(context, node, "margin-left", kNearest, 1);
    float summedMargin = CumulativeMarginFloat(context, node, "margin-left", kSummed, 0) + kPageMargin;
    if (context->table_depth == 0) nearestMargin += kPageMargin;
    if (IsElement(node, "blockquote") && summedMargin == kPageMargin) {
        nearestMargin += kBlockquoteIndent;
        summedMargin += kBlockquoteIndent;
    }
    const float nearestPadding = CumulativeMarginFloat(context, node, "padding-left", kNearest, 1);
    const float summedPadding = CumulativeMarginFloat(context, node, "padding-left", kSummed, 0);
    AppendInches(buffer, capacity, "LeftMargin", static_cast<double>(summedMargin + summedPadding), "LeftMarginOffset",
                 static_cast<double>(nearestMargin + nearestPadding));

    {
        Value indent(Style(context, node, "text-indent", 1));
        if (indent && std::strchr(indent.get(), '%')) {
            Append(buffer, capacity, " FirstLeftMarginPercent='%ld%%'",
                   Truncated(summedMargin + SaturatedAtof(indent.get())));
        } else {
            const float first = indent ? CalculatedMarginFloat(context, indent.get(), 0.0f) : 0.0f;
            AppendInches(buffer, capacity, "LeftMarginFirst", static_cast<double>(summedMargin + summedPadding + first),
                         "FirstLeftMarginOffset", static_cast<double>(nearestMargin + nearestPadding + first));
        }
    }
    {
        Value right(Style(context, node, "margin-right", 1));
        if (!right) {
            AppendSettingText(buffer, capacity, " RightMarginPercent='100%'");
        } else if (std::strchr(right.get(), '%')) {
            const long percent = SaturatedAtoi(right.get());
            if (percent > 0) Append(buffer, capacity, " RightMarginPercent='%ld'", 100 - percent);
        } else {
            const float inches = CalculatedMarginFloat(context, right.get(), 0.0f);
            if (inches > summedMargin + 0.01f)
                Append(buffer, capacity, " RightMarginOffset='%3.2fin'", static_cast<double>(inches + kPageMargin));
        }
    }
}

}  // namespace
