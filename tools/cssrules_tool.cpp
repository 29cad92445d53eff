// cssrules: shows what the HTML import makes of style sheets. For a style
// sheet file it prints the rules parsed; for an HTML file it reads the
// page's style elements and linked sheets as the import does and prints a
// CSS property's value for every element.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/session.h"
#include "core/status.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/style_lookup.h"

namespace {

// Runs the import's own style sheet code outside an import and prints the outcome. Both modes work
// on a zeroed html_import_context that carries the session and collects parsed rules in css_rules.
// Sheet passes a file's text straight to ParseAndLoadCSS and lists the rules. Html parses a page
// first, then LoadSheets walks the tree to gather its rules, and PrintValues walks it again to
// look a property up; the rules must be complete before that second walk.
const char kUsage[] =
    "usage: cssrules sheet FILE\n"
    "       cssrules html FILE PROPERTY [PROPERTIES]\n"
    "       cssrules help | --help\n"
    "sheet: parses FILE as style sheet text and prints one rule a line: its\n"
    "  selector chain from the element's own selector outward, each as\n"
    "  element and class name (\"\" for none), then the declaration text.\n"
    "html: parses FILE as a file import does, reads its style elements and\n"
    "  linked sheets (relative to FILE's folder), and prints every element,\n"
    "  indented by level, with the value of PROPERTY (shorthands resolved)\n"
    "  or (none). PROPERTIES is the import's property string.\n"
    "Exit status: 0 done, 1 failure (its status printed), 2 wrong use.\n";

// For the selector "div p.x" the first entry is element p with class x, and div follows after "
// <". A rule without a selector applies to every element and is printed so.
void PrintRules(const css_rule* rules) {
    int number = 0;
    for (const css_rule* rule = rules; rule; rule = rule->next) {
        std::printf("rule %d:", ++number);
        if (!rule->selector) std::printf(" (every element)");
        for (const css_selector* s = rule->selector; s; s = s->enclosing)
            std::printf("%s element \"%s\" class \"%s\"", s == rule->selector ? "" : " <", s->element, s->class_name);
        std::printf(" {%s}\n", rule->text ? rule->text : "");
    }
}

void Indent(int depth) {
    for (int i = 0; i < depth; i++) std::fputs("  ", stdout);
}

// Reads every style element and linked sheet in document order; the first
// failure is kept.
void LoadSheets(html_import_context* context, html_node* node, STATUS* status) {
    // Siblings are taken in this loop and children by recursion, which gives document order. That
    // order matters because in CSS a later rule wins over an equal earlier one.
    for (; node; node = node->next) {
        if (IsHtmlElement(node) && node->element) {
            if (std::strcmp(node->element, "style") == 0) {
                for (html_node* text = node->content; text; text = text->next) {
                    // A text node holds offsets into the lexer's buffer, not a string: start 40
                    // and end 52 mean 12 bytes from position 40. Empty ranges and ranges beyond
                    // the buffer are skipped, since they can't be read.
                    if (text->end <= text->start || !context->lexer || text->end > context->lexer->length) continue;
                    STATUS result = ParseAndLoadCSS(context, reinterpret_cast<const char*>(context->lexer->text) +
                                                                 text->start,
                                                    text->end - text->start);
                    if (result != NOERROR && *status == NOERROR) *status = result;
                }
            } else if (std::strcmp(node->element, "link") == 0) {
                // Each link element reached is handed over whatever its attributes; the import's
                // function decides what to do with it. A failure does not stop the walk.
                STATUS result = ImportHTMLStylesheet(nullptr, context, node, 0);
                if (result != NOERROR && *status == NOERROR) *status = result;
            }
        }
        LoadSheets(context, node->content, status);
    }
}

// Nodes that are not named elements print nothing and add no level, so elements below them line up
// with their nearest printed ancestor's children.
void PrintValues(html_import_context* context, html_node* node, const char* property, int depth) {
    for (; node; node = node->next) {
        const bool element = IsHtmlElement(node) && node->element;
        if (element) {
            // The value belongs to this caller and is released with MemFree after printing; null
            // means no value was found.
            char* value = FindStyleValue(node, property, context->css_rules, context->second_css_rules);
            Indent(depth);
            std::printf("%s: %s\n", node->element, value ? value : "(none)");
            MemFree(value);
        }
        PrintValues(context, node->content, property, depth + (element ? 1 : 0));
    }
}

// A regular file of at most the linked sheets' bound, as the import reads
// one: a device or FIFO would never end.
int Sheet(const char* path) {
    size_t size = 0;
    const char* why = nullptr;
    const int file = OpenCSSFile(path, CSS_LINKED_SHEETS_MAX, &size, &why);
    if (file < 0) {
        std::fprintf(stderr, "cssrules: cannot read %s%s%s\n", path, why ? ": " : "", why ? why : "");
        return 1;
    }
    std::string text(size, '\0');
    size_t got = 0;
    // read may deliver less than asked, so it is repeated until the size is reached. An
    // interrupted call is retried; end of file or another error ends the loop.
    while (got < size) {
        const ssize_t n = read(file, &text[got], size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(file);
    // If fewer bytes arrived than the size promised, the zero padding is cut off and the parser
    // sees just what was read.
    text.resize(got);
    LSXLsiSession session;
    html_import_context* context = static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context)));
    if (!context) return 1;
    context->session = &session;
    STATUS status = ParseAndLoadCSS(context, text.data(), text.size());
    // Printed even when the parse failed, so the rules read up to then can be seen above the
    // status line.
    PrintRules(context->css_rules);
    if (status != NOERROR) std::printf("status %u\n", static_cast<unsigned>(status));
    FreeCSSRuleList(context->css_rules);
    std::free(context);
    return status == NOERROR ? 0 : 1;
}

int Html(const char* path, const char* property, const char* properties_text) {
    LSXLsiSession session;
    html_import_context* context = static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context)));
    if (!context) return 1;
    std::string properties = properties_text ? properties_text : "";
    context->session = &session;
    // The context takes a writable pointer into this local string, so the string must live as long
    // as the context is used. An empty text is passed as null, the same as no argument.
    context->properties = properties.empty() ? nullptr : &properties[0];
    const char* slash = std::strrchr(path, '/');
    // Keeps the folder with its slash, the base for linked sheets: "site/page.htm" copies the 5
    // bytes "site/". The size must be strictly smaller than the buffer, so that a zero from calloc
    // remains as terminator. Without a slash the base stays empty.
    if (slash && static_cast<size_t>(slash - path + 1) < sizeof context->base_pathname)
        std::memcpy(context->base_pathname, path, slash - path + 1);

    // Paired with DeInitHTMLExtract at the end, which both the failed and the successful parse
    // reach.
    InitHTMLExtract(1);
    STATUS status = LoadAndParseHTML(path, "indent", context);
    int result = 0;
    if (status != NOERROR) {
        std::printf("status %u\n", static_cast<unsigned>(status));
        result = 1;
    } else {
        STATUS sheets = NOERROR;
        LoadSheets(context, context->document, &sheets);
        if (sheets != NOERROR) std::printf("style sheets: status %u\n", static_cast<unsigned>(sheets));
        PrintValues(context, context->document, property, 0);
        // Comes after both walks, since they read the tree and the lexer's text.
        html_parse_entry_points.free_parse(context);
    }
    FreeCSSRuleList(context->css_rules);
    std::free(context);
    DeInitHTMLExtract();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Each command needs its exact number of words; whatever matches none of these lines falls
    // through to the usage and status 2.
    if (argc == 3 && std::strcmp(argv[1], "sheet") == 0) return Sheet(argv[2]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "html") == 0)
        return Html(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    std::fputs(kUsage, stderr);
    return 2;
}
