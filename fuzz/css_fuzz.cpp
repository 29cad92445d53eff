// Any bytes as a style sheet and as style attributes. The first byte picks
// how the sheet is read (bit 0: as a linked sheet file through a link
// element, else as style element text); the rest is split at 0x1E bytes:
// the sheet, then the style attributes of a small fixed tree's elements.
// A fixed set of properties, shorthands included, is asked of every
// element, with and without climbing; every value must be a string of its
// own, and with the rules and the tree freed every block of the general
// heap must be back.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/style_lookup.h"

namespace {

void Require(bool condition) {
    if (!condition) abort();
}

const char* const kProperties[] = {
    "color", "font-size", "font-family", "text-align", "vertical-align", "width", "height",
    "border", "border-width", "border-style", "border-color", "border-left", "border-left-width",
    "border-top-style", "border-bottom-color", "border-right-color", "border-spacing", "margin-top",
    "margin-left", "padding-right", "padding-bottom", "background", "background-color",
    "background-image", "background-repeat", "background-attachment", "z-index", "",
};

struct World {
    LSXLsiSession* session = new LSXLsiSession();
    std::string dir;
    World() {
        char name[] = "/tmp/dovra_css_XXXXXX";
        Require(mkdtemp(name) != nullptr);
        dir = name;
    }
    ~World() {
        unlink((dir + "/sheet.css").c_str());
        rmdir(dir.c_str());
    }
};

// Each input is an import of its own: its bounds (the bytes of linked sheets
// among them) start from nothing, as a real import's do.
struct FreshContext {
    html_import_context* context = static_cast<html_import_context*>(calloc(1, sizeof(html_import_context)));
    FreshContext(const World& world) {
        Require(context != nullptr);
        context->session = world.session;
        snprintf(context->base_pathname, sizeof context->base_pathname, "%s/", world.dir.c_str());
    }
    ~FreshContext() { free(context); }
};

html_node* Element(html_node* root, html_node* parent, const char* name, const char* class_name,
                   const std::vector<std::string>& styles, size_t& next_style) {
    html_node* node = NewHtmlNode(root, HTML_START_TAG);
    Require(node != nullptr);
    AppendHtmlChild(parent, node);
    node->element = NewHtmlString(root, name, strlen(name));
    node->tag = LookupTag(name);
    if (class_name) Require(AddHtmlAttribute(node, "class", class_name) == NOERROR);
    if (next_style < styles.size()) Require(AddHtmlAttribute(node, "style", styles[next_style].c_str()) == NOERROR);
    next_style++;
    Require(AddHtmlAttribute(node, "bgcolor", "#ffffff") == NOERROR);
    return node;
}

void Ask(html_import_context* c, html_node* node) {
    for (const char* property : kProperties) {
        char* value = FindStyleValue(node, property, c->css_rules, c->second_css_rules);
        if (value) Require(strlen(value) < 1u << 20);
        MemFree(value);
        int kind = -1;
        value = StyleAttrElem(node, property, "bgcolor", "td", "table", "div", &kind, 1, c->css_rules,
                              c->second_css_rules);
        Require(kind >= STYLE_FOUND_NOTHING && kind <= STYLE_FOUND_ELEMENT3);
        Require((kind == STYLE_FOUND_NOTHING) == (value == nullptr));
        MemFree(value);
        FindStyleInt(node, property, c->css_rules, c->second_css_rules, 7);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    std::vector<std::string> parts(1);
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0x1E) parts.emplace_back();
        else parts.back() += static_cast<char>(data[i] ? data[i] : ' ');
    }
    const std::string sheet = parts[0];
    const std::vector<std::string> styles(parts.begin() + 1, parts.end());
    FreshContext fresh(world);
    html_import_context* c = fresh.context;
    const long live = MemLiveBlockCount();

    html_node* root = NewHtmlTree();
    Require(root != nullptr);
    size_t next_style = 0;
    html_node* html = Element(root, root, "html", nullptr, styles, next_style);
    html_node* body = Element(root, html, "body", nullptr, styles, next_style);
    html_node* div = Element(root, body, "div", "a", styles, next_style);
    html_node* p = Element(root, div, "p", "note", styles, next_style);
    html_node* span = Element(root, p, "span", nullptr, styles, next_style);
    html_node* text = NewHtmlNode(root, HTML_TEXT_NODE);
    Require(text != nullptr);
    AppendHtmlChild(span, text);
    html_node* table = Element(root, body, "table", "grid", styles, next_style);
    html_node* tr = Element(root, table, "tr", nullptr, styles, next_style);
    html_node* td = Element(root, tr, "td", "b", styles, next_style);
    html_node* cell_p = Element(root, td, "p", "MsoNormal", styles, next_style);
    html_node* link = Element(root, html, "link", nullptr, styles, next_style);
    Require(AddHtmlAttribute(link, "rel", "stylesheet") == NOERROR);
    Require(AddHtmlAttribute(link, "href", "sheet.css") == NOERROR);

    STATUS status;
    if (control & 1) {
        FILE* file = fopen((world.dir + "/sheet.css").c_str(), "wb");
        Require(file != nullptr);
        if (!sheet.empty()) Require(fwrite(sheet.data(), 1, sheet.size(), file) == sheet.size());
        fclose(file);
        status = ImportHTMLStylesheet(nullptr, c, link, 1);
        Require(CSSStatementBufferHighWater() <= CSS_STATEMENT_BUFFER_SIZE);
    } else {
        status = ParseAndLoadCSS(c, sheet.data(), sheet.size());
    }
    Require(status == NOERROR);
    for (const css_rule* rule = c->css_rules; rule; rule = rule->next)
        Require(!rule->text || strlen(rule->text) <= CSS_DECLARATION_TEXT_MAX);

    for (html_node* node : {html, body, div, p, span, text, table, tr, td, cell_p}) Ask(c, node);

    FreeCSSRuleList(c->css_rules);
    c->css_rules = nullptr;
    FreeHtmlTree(root);
    Require(MemLiveBlockCount() == live);
    return 0;
}
