#include "htmlimport/paragraph_settings.h"

#include <strings.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "htmlimport/css_rules.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/setting_text.h"
#include "htmlimport/style_lookup.h"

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

}  // namespace

void CalculateParagraphSettingFromHTML(html_import_context* context, html_node* node, char* buffer,
                                       size_t capacity) {
    if (!buffer || capacity == 0) return;
    buffer[0] = '\0';
    if (!context) return;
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
