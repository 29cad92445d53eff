// A page parsed by the memory-text parse set-up into a zeroed import
// context that carries the drivers' defaults (HTML font sizes, unit
// factors), with its elements found by name or id; the tree, the lexer and
// the style lookup's memory go when the test ends, and no MemAlloc block
// may be left behind.
#ifndef TESTS_SUPPORT_HTML_PAGE_FIXTURE_H
#define TESTS_SUPPORT_HTML_PAGE_FIXTURE_H

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/session.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/style_lookup.h"
#include "platform/testing.h"

struct HtmlContextFree {
    void operator()(html_import_context* c) const { std::free(c); }
};

inline void SetHtmlImportDefaults(html_import_context* c) {
    const BYTE sizes[HTML_FONT_SIZE_ENTRIES] = {10, 8, 10, 12, 14, 18, 24, 32};
    std::memcpy(c->html_font_sizes, sizes, sizeof sizes);
    c->pixel_multiplier = 15.0f;
    c->em_multiplier = 0.15f;
    c->inches_per_point = static_cast<float>(1.0 / 72);
    c->inches_per_cm = static_cast<float>(1.0 / 2.54);
    c->inches_per_mm = static_cast<float>(1.0 / 25.4);
}

class HtmlPageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetParseSwitchesForTests();
        PlatformTestResetFailures();
        live_ = MemLiveBlockCount();
        context_.reset(static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
        context_->session = &session_;
        SetHtmlImportDefaults(context_.get());
    }
    void TearDown() override {
        Release();
        EXPECT_EQ(MemLiveBlockCount(), live_) << "blocks left behind";
        ResetParseSwitchesForTests();
    }
    void Release() {
        ForgetStyleLookupMemo();
        FreeParsedHTML(context_.get());
        FreeCSSRuleList(context_->css_rules);
        context_->css_rules = nullptr;
    }

    // Parses the page (the old one and its rules go first).
    void Parse(const std::string& html) {
        Release();
        ASSERT_EQ(LoadAndParseHTMLInline(html.c_str(), static_cast<DWORD>(html.size()), "indent", context_.get()),
                  NOERROR)
            << html;
    }
    void Sheet(const std::string& css) {
        ASSERT_EQ(ParseAndLoadCSS(context_.get(), css.c_str(), css.size()), NOERROR);
        ForgetStyleLookupMemo();
    }

    static void Collect(html_node* node, const char* name, std::vector<html_node*>& out) {
        for (; node; node = node->next) {
            if (IsHtmlElement(node) && node->element && strcasecmp(node->element, name) == 0) out.push_back(node);
            Collect(node->content, name, out);
        }
    }
    // Elements of the name in document order.
    std::vector<html_node*> Elements(const char* name) const {
        std::vector<html_node*> out;
        Collect(context_->document, name, out);
        return out;
    }
    static html_node* FindId(html_node* node, const char* id) {
        for (; node; node = node->next) {
            const html_attr* attribute = FindHtmlAttr(node, "id");
            if (attribute && attribute->value && std::strcmp(attribute->value, id) == 0) return node;
            if (html_node* found = FindId(node->content, id)) return found;
        }
        return nullptr;
    }
    html_node* ById(const char* id) const { return FindId(context_->document, id); }

    LSXLsiSession session_;
    std::unique_ptr<html_import_context, HtmlContextFree> context_;
    long live_ = 0;
};

#endif
