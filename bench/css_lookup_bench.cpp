// The style lookup as the tree walk uses it: every element of a generated
// 500 KB page (about half of its elements given one of 200 class names) asks
// the properties the walk asks of each element, shorthands included. Once
// with a sheet of 20 rules and once with a generated sheet of 2,000 rules
// (element, class, element-with-class and descendant selectors over the 200
// class names), in the same run; the larger sheet must cost at most three
// times the smaller (the fastest of three alternating rounds each).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/body_values.h"
#include "bench/html_pages.h"
#include "bench/verdict.h"
#include "core/session.h"
#include "core/status.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/style_lookup.h"

namespace {

// The sheets set several of these only through shorthands such as margin and border, so a question
// for margin-top has to look inside a margin declaration.
const char* const kProperties[] = {
    "color", "font-size", "font-family", "font-weight", "font-style", "text-decoration", "text-align",
    "vertical-align", "background-color", "background-image", "margin-top", "margin-bottom", "margin-left",
    "margin-right", "text-indent", "line-height", "border-width", "border-style", "border-color",
    "border-left-width", "padding-left", "width",
};
// LargeSheet and Classes both draw from this range, so the generated class selectors can meet
// elements that carry those names.
constexpr int kClasses = 200;

std::string SmallSheet() {
    std::string sheet;
    const char* const rules[] = {
        "body { font-family: Arial; font-size: 10pt }", "h2 { font-size: 14pt; margin: 12pt 0 6pt 0 }",
        "p { margin: 0 0 6pt 0 }", "p.c1 { color: red }", ".c2 { font-weight: bold }",
        "td { padding: 2px 4px; border: 1px solid #ccc }", "table { border-collapse: collapse }",
        "ul li { list-style-type: square }", "a { color: blue; text-decoration: underline }",
        "b { font-weight: bold }", "i { font-style: italic }", "li.c3 { margin-left: 1in }",
        "div p { text-indent: 0.25in }", ".c4 { background: #ffc }", "h2.c5 { color: navy }",
        "tr td { vertical-align: top }", "em { font-style: italic }", "strong { font-weight: bold }",
        ".c6 { border: 2px dotted #f00 }", "span { color: gray }",
    };
    for (const char* rule : rules) sheet += std::string(rule) + "\n";
    return sheet;
}

std::string LargeSheet() {
    static const char* const kElements[] = {"p", "li", "td", "h2", "a", "b", "i", "ul", "table", "tr"};
    // A fixed seed makes the sheet the same on every run, since the standard fixes the sequence of
    // mt19937.
    std::mt19937 random(7);
    std::string sheet;
    for (int i = 0; i < 2000; i++) {
        // All three names are drawn for every rule, even when its selector leaves some out.
        // Keeping the draws in separate statements also fixes their order, on which the generated
        // sheet depends.
        const std::string cls = "c" + std::to_string(random() % kClasses);
        const std::string element = kElements[random() % 10];
        const std::string parent = kElements[random() % 10];
        std::string selector;
        // The four selector kinds take turns, giving 500 rules of each among the 2,000.
        switch (i % 4) {
            case 0: selector = element; break;
            case 1: selector = "." + cls; break;
            case 2: selector = element + "." + cls; break;
            default: selector = parent + " " + element + "." + cls; break;
        }
        // The numbers derive from the index and stay short, so the text fits the buffer. Rule 1999
        // gets margin 4px 4px, border 1px solid #7cf and padding-left 1pt after its random color.
        char declarations[160];
        snprintf(declarations, sizeof declarations,
                 "color: #%06x; margin: %dpx %dpx; border: %dpx solid #%03x; padding-left: %dpt",
                 static_cast<unsigned>(random() & 0xFFFFFF), i % 7, i % 5, i % 3, i % 4096, i % 9);
        sheet += selector + " { " + declarations + " }\n";
    }
    return sheet;
}

// Walks siblings in the loop and children by recursion, so stack use grows with nesting depth, not
// with page size. One draw decides whether an element gets a class and a second picks the name;
// nodes that are not elements use no draws.
void Classes(html_node* node, std::mt19937& random) {
    for (; node; node = node->next) {
        if (IsHtmlElement(node) && random() % 2) AddClass(node, ("c" + std::to_string(random() % kClasses)).c_str());
        Classes(node->content, random);
    }
}

// Visits the tree as Classes does. The counters are added to, never reset, so the caller must
// start them at zero.
void Ask(html_node* node, css_rule* rules, css_rule* second, size_t* asked, size_t* answered) {
    for (; node; node = node->next) {
        if (IsHtmlElement(node)) {
            for (const char* property : kProperties) {
                // Each value returned belongs to this caller and is released below, which makes
                // the release part of the timed work. A null means no answer and is counted only
                // as asked.
                char* value = FindStyleValue(node, property, rules, second);
                ++*asked;
                if (value) ++*answered;
                MemFree(value);
            }
        }
        Ask(node->content, rules, second, asked, answered);
    }
}

struct timing {
    double seconds;
    size_t asked;
    size_t answered;
    size_t rules;
};

// Replaces the context's sheet, then times parsing the new one together with all the lookups, so
// the cost of reading 2,000 rules is part of the ratio. The document stays as it is between runs.
timing Run(html_import_context* context, const std::string& sheet) {
    FreeCSSRuleList(context->css_rules);
    context->css_rules = nullptr;
    // Earlier lookups were answered from the rules just freed, so what was remembered of them is
    // dropped before the next sheet.
    ForgetStyleLookupMemo();
    timing t{};
    auto start = Clock::now();
    if (ParseAndLoadCSS(context, sheet.data(), sheet.size()) != NOERROR) return t;
    Ask(context->document, context->css_rules, context->second_css_rules, &t.asked, &t.answered);
    t.seconds = Seconds(start);
    // Counts the rules from the parsed list, after the clock has been read.
    for (const css_rule* r = context->css_rules; r; r = r->next) t.rules++;
    return t;
}

}  // namespace

int main() {
    LSXLsiSession session;
    // Zeroed memory gives every pointer in the context a null start; only the session is set by
    // hand before parsing.
    html_import_context* context = static_cast<html_import_context*>(calloc(1, sizeof(html_import_context)));
    if (!context) return 1;
    context->session = &session;
    const std::string page = html_pages::Page(500 * 1024, 2);
    InitHTMLExtract(1);
    if (LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context) != NOERROR) {
        std::printf("the page did not parse\n");
        return 1;
    }
    // Classes are handed out once, from a generator separate from the sheet's, so both sheets are
    // asked about the same elements.
    std::mt19937 random(11);
    Classes(context->document, random);

    const std::string small = SmallSheet();
    const std::string large = LargeSheet();
    Run(context, small);  // style attributes parsed, caches warm
    // Alternating rounds, the fastest of each kept: other work on the
    // machine slows single rounds, not the best one.
    timing few{}, many{};
    for (int round = 0; round < 3; round++) {
        const timing f = Run(context, small);
        const timing m = Run(context, large);
        // The first round is taken unconditionally, because few and many start at zero seconds and
        // no real time would beat that. The whole timing is copied, keeping the counts with the
        // time they belong to.
        if (round == 0 || f.seconds < few.seconds) few = f;
        if (round == 0 || m.seconds < many.seconds) many = m;
    }
    // For example, 0.30 s against 0.15 s gives 2.00, inside the target of 3.00.
    const double ratio = many.seconds / few.seconds;
    std::printf("500 KB page, %zu lookups (%zu answered with %zu rules, %zu with %zu rules)\n", few.asked,
                few.answered, few.rules, many.answered, many.rules);
    std::printf("%zu rules: %.3f s\n", few.rules, few.seconds);
    std::printf("%zu rules: %.3f s\n", many.rules, many.seconds);
    std::printf("2,000 rules against 20 rules: ratio %.2f, target at most 3.00: %s\n", ratio, AtMost(ratio, 3.0));

    // The rules and the parsed page hang off the context, so they are released before the context
    // itself, and the extractor is shut down last.
    FreeCSSRuleList(context->css_rules);
    context->css_rules = nullptr;
    html_parse_entry_points.free_parse(context);
    free(context);
    DeInitHTMLExtract();
    return 0;
}
