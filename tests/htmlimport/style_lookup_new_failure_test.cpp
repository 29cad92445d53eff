// The style lookup keeps its index and remembered answers in standard
// containers, and its answers on the general heap. Here the program's
// operator new, or a heap block, fails on demand: a lookup that meets it
// answers nothing or the right value (never the value of a source that the
// node's own style overrides) and never lets an exception out into the
// import; later lookups answer again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "htmlimport/css_rules.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/style_lookup.h"
#include "platform/testing.h"
#include "tests/support/failing_new.h"
#include "tests/support/style_tree.h"

namespace {

std::string Take(char* value) {
    std::string text = value ? value : "(none)";
    MemFree(value);
    return text;
}

TEST(StyleLookupNewFailure, EachFailedBlockGivesNoAnswerAndNoException) {
    html_import_context* context = static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context)));
    ASSERT_TRUE(context);
    const long before = MemLiveBlockCount();
    {
        StyleTree tree;
        html_node* p = tree.Element(tree.Element(nullptr, "div", {{"class", "box"}}), "p",
                                    {{"style", "border-left: 1px solid red; margin: 1in 2in"}});
        const char sheet[] = "div.box p { border: 2px solid #123456; padding: 3pt } p { color: green }";
        ASSERT_EQ(ParseAndLoadCSS(context, sheet, std::strlen(sheet)), NOERROR);
        struct { const char* property; const char* expected; } asked[] = {
            {"border-left-color", "red"}, {"margin-right", "2in"}, {"padding-top", "3pt"}, {"color", "green"},
            {"border-top-color", "#123456"}};
        for (const auto& a : asked) {
            for (int n = 1; n < 120; n++) {
                SCOPED_TRACE(std::string(a.property) + " failing new " + std::to_string(n));
                ForgetStyleLookupMemo();
                // Odd rounds fail a block of the containers, even rounds a
                // block of the general heap.
                if (n % 2) failingnew::fail_at = n / 2 + 1; else PlatformTestFailAllocation(n / 2);
                std::string value;
                EXPECT_NO_THROW(value = Take(FindStyleValue(p, a.property, context->css_rules, nullptr)));
                failingnew::fail_at = 0;
                PlatformTestResetFailures();
                if (value != "(none)") {
                    EXPECT_EQ(value, a.expected);
                }
            }
            EXPECT_EQ(Take(FindStyleValue(p, a.property, context->css_rules, nullptr)), a.expected);
        }
        FreeCSSRuleList(context->css_rules);
        context->css_rules = nullptr;
        ForgetStyleLookupMemo();
    }
    EXPECT_EQ(MemLiveBlockCount(), before);
    std::free(context);
}

}  // namespace
