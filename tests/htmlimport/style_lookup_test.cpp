/*
 * Checks how style text is split into declarations and how a node's value for a property is found:
 * in its own style attribute, then in loaded rules, then, for StyleAttrElem, up its ancestors. The
 * first tests work on a bare declaration list; the fixture's tests build a small node tree, load
 * sheets into an import context and ask the same question repeatedly, since answers are kept
 * between lookups. Changes made between two questions (new rules, classes, a style attribute, a
 * failed allocation) must show in the next answer. Most tests take the live block count first and
 * compare it after the tree and the rule lists are gone, so each answer has to be freed and each
 * list released before that.
 */
#include "htmlimport/style_lookup.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "platform/testing.h"
#include "tests/support/style_tree.h"

namespace {

// Stands for "no value at all", which the cases keep apart from an empty value: "color:" asked for
// color gives "", while "color: red" asked for colour gives kNone.
const char* const kNone = nullptr;

// The value as a string ("(null)" for none), freed.
std::string Take(char* value) {
    // The text is copied before the block is freed, so the result outlives the lookup's answer. A
    // null becomes "(null)", which lets one string comparison cover both outcomes and print
    // readably on failure.
    std::string text = value ? value : "(null)";
    MemFree(value);
    return text;
}

// One style text, one property asked of it and the answer. The style is a borrowed pointer, so
// text built at run time must outlive the table, while the property is a std::string because one
// row builds its name on the spot.
struct declaration_case {
    const char* style;
    std::string property;
    const char* expected;  // null: no value
};

// Asks each property of a parsed list without any node or rule, so shorthand expansion is tested
// on its own. Sides follow the CSS order top, right, bottom, left: "margin: 1in 2in 3in" has no
// fourth value, so margin-left takes the second, 2in, while "1px 2px 3px 4px" gives it 4px. The
// first of two equal declarations wins here: "color: red; color: blue" gives red.
TEST(StyleDeclarations, LonghandsAndShorthands) {
    // A declared name of exactly the maximum length. One row asks for it with "tail" appended,
    // four characters over the limit, and still expects "kept", so what lies beyond the limit must
    // not count in the comparison.
    const std::string long_name(STYLE_PROPERTY_NAME_MAX, 'n');
    // Declared ahead of the table because a row keeps its c_str(); as a temporary inside the row
    // it would be gone when the loop reads it.
    const std::string long_style = long_name + ": kept";
    const std::vector<declaration_case> cases = {
        // Own declarations; the reader trims and respects quotes and
        // parentheses.
        {"color: red", "color", "red"},
        {"  COLOR : Red ; ", "color", "Red"},
        {"font-family: 'a;b', \"c:d\"; color: blue", "font-family", "'a;b', \"c:d\""},
        {"font-family: 'a;b', \"c:d\"; color: blue", "color", "blue"},
        {"background-image: url(a;b.png); color: red", "background-image", "url(a;b.png)"},
        {"color: red; color: blue", "color", "red"},
        {"nocolon; color: red", "color", "red"},
        {"color:", "color", ""},
        {"color: red", "colour", kNone},
        {"color: red", "text-indent", kNone},
        {"color: red", "", kNone},
        {long_style.c_str(), long_name + "tail", "kept"},
        // border
        {"border: 2px dotted #ff0000", "border-width", "2px"},
        {"border: 2px dotted #ff0000", "border-style", "dotted"},
        {"border: 2px dotted #ff0000", "border-color", "#ff0000"},
        {"border: none", "border-width", "0px"},
        {"border: none", "border-style", kNone},
        {"border: none", "border-color", kNone},
        {"border: solid 3px", "border-width", "3px"},
        {"border: solid 3px", "border-style", "solid"},
        {"border: thin", "border-width", "1px"},
        {"border: 1px solid rgb(1,2,3)", "border-color", "rgb(1,2,3)"},
        {"border: #fff 1px solid", "border-color", "#fff"},
        {"border: 1px solid red", "border-color", ""},
        {"border: dashed #00f 2pt", "border-color", "#00f"},
        {"border: medium thick 2pt", "border-color", "thick"},
        // A colour name before a width in pixels.
        {"border: solid red 2px", "border-color", "red"},
        {"border: none 1px solid", "border-color", ""},
        {"border: 2px dotted #ff0000", "border-radius", kNone},
        {"border-left: 4px solid", "border-width", "4px"},
        {"border-width: 1px 2px 3px 4px", "border-left", "4px"},
        {"border-width: 1px 2px 3px 4px", "border-top", "1px"},
        {"border-width: 1px 2px 3px 4px", "border-style", ""},
        {"border-top-width: 4px", "border-spacing", "4px"},
        {"border-style: double", "border-width", kNone},
        {"border-style: ridge", "border-color", kNone},
        {"border-color: red", "border-style", kNone},
        {"color: red", "border-style", kNone},
        // border-<side>-<part>
        {"border-left: 3px solid red", "border-left-width", "3px"},
        {"border-left: 3px solid red", "border-left-style", "solid"},
        {"border-left: 3px solid red", "border-left-color", "red"},
        {"border-left: 1px solid #00ff00", "border-left-color", "#00ff00"},
        {"border-left: 1px solid rgb(0, 1, 2)", "border-left-color", "rgb(0, 1, 2)"},
        {"border-left: 1px solid", "border-left-color", kNone},
        {"border: 2px solid", "border-left-width", "2px"},
        {"border-left: thick solid", "border-left-width", "thick"},
        {"border-left: #123 solid", "border-left-width", kNone},
        {"border-left: rgb(1, 2, 3) 5pt solid", "border-left-width", "5pt"},
        {"border-left: 5px", "border-left-width", "5px"},
        {"border-left: 5px", "border-left-style", kNone},
        {"border-width: 1px 2px", "border-top-width", "1px"},
        {"border-width: 1px 2px", "border-left-width", "2px"},
        {"border-color: red green blue", "border-bottom-color", "blue"},
        {"border-style: solid dotted", "border-right-style", "dotted"},
        {"border-left: 3px solid red", "border-left-radius", kNone},
        {"margin-top: 3px", "margin-top-width", kNone},
        // margin and padding
        {"margin: 1in 2in", "margin-top", "1in"},
        {"margin: 1in 2in", "margin-right", "2in"},
        {"margin: 1in 2in", "margin-bottom", "1in"},
        {"margin: 1in 2in", "margin-left", "2in"},
        {"margin: 1in 2in 3in", "margin-bottom", "3in"},
        {"margin: 1in 2in 3in", "margin-left", "2in"},
        {"margin: 1px 2px 3px 4px", "margin-left", "4px"},
        {"padding: 5pt", "padding-left", "5pt"},
        {"margin: 1in", "margin-middle", "0in"},
        {"margin: 1234567890123456789in", "margin-top", "123456789012345"},
        {"margin:", "margin-top", "0in"},
        {"padding: 1px", "margin-top", kNone},
        // background: each longhand from its own declaration or from the
        // shorthand's token of its kind, wherever that token stands; never
        // from another longhand.
        {"background: red", "background-color", "red"},
        {"background: red", "background-image", kNone},
        {"background: red no-repeat url(x) top", "background-color", "red"},
        {"background: red no-repeat url(x) top", "background-repeat", "no-repeat"},
        {"background: red no-repeat url(x) top", "background-image", "url(x)"},
        {"background: red no-repeat url(x) top", "background-position", "top"},
        {"background: url(x) no-repeat", "background-color", kNone},
        {"background: #ff0 url(x)", "background-color", "#ff0"},
        {"background: url(x) rgb(10, 20, 30) fixed", "background-color", "rgb(10, 20, 30)"},
        {"background: url(x) 10px 50% repeat-x", "background-position", "10px 50%"},
        {"background-color: blue", "background-attachment", kNone},
        {"background-image: url(x.png)", "background-color", kNone},
        {"background-repeat: no-repeat", "background-color", kNone},
        {"background-position: top", "background-color", kNone},
        {"color: red", "background-color", kNone},
        {"color: red", "font-size", kNone},
    };
    for (const declaration_case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " / " + c.property);
        // Counted before the parse, so the comparison at the end of the pass covers both the
        // declaration list and the answer taken from it.
        const long before = MemLiveBlockCount();
        html_style_prop* declarations = nullptr;
        // A failed parse ends the whole test and not just this row, because the lookup below needs
        // a list that was read completely.
        ASSERT_EQ(ParseStyleDeclarations(c.style, strlen(c.style), &declarations), NOERROR);
        // The answer is a block of its own, freed by Take, and the list is freed separately
        // afterwards. Freeing one does not release the other, which the count below confirms for
        // each row.
        EXPECT_EQ(Take(FindStyleValueInternal(declarations, c.property.c_str())), c.expected ? c.expected : "(null)");
        FreeStyleDeclarations(declarations);
        EXPECT_EQ(MemLiveBlockCount(), before);
    }
}

// Fails the first allocation, then the second, and so on, until a parse needs fewer than n
// allocations and succeeds. At every step before that the reader must report out of memory, hand
// back no list and leave no block behind, so a caller never sees only "a" and "b" of the three
// declarations.
TEST(StyleDeclarations, ReaderFailsWholeOnMemory) {
    const char* style = "a: 1; b: 2; c: 3";
    const long before = MemLiveBlockCount();
    for (int n = 1;; n++) {
        SCOPED_TRACE(n);
        PlatformTestFailAllocation(n);
        html_style_prop* declarations = nullptr;
        STATUS status = ParseStyleDeclarations(style, strlen(style), &declarations);
        // Failures are switched off before the status is looked at: after a successful parse the
        // n-th allocation may not have come yet, and it would then strike the lookup below.
        PlatformTestResetFailures();
        if (status == NOERROR) {
            // Asks for the last declaration, so a list that ended early would not pass as a
            // success.
            EXPECT_EQ(Take(FindStyleValueInternal(declarations, "c")), "3");
            FreeStyleDeclarations(declarations);
            EXPECT_EQ(MemLiveBlockCount(), before);
            break;
        }
        EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(declarations, nullptr);
        EXPECT_EQ(MemLiveBlockCount(), before);
        // Keeps the loop finite: if the parse still fails when n reaches 50, the test stops
        // instead of running on.
        ASSERT_LT(n, 50);
    }
}

// A page of one body holding: div > p (label "p"), p class="x" ("px"),
// p class="y" ("py"), div > span > p ("span_p"), and p > text ("text");
// the style of each named node as given.
struct rule_case {
    // Shown by the trace when a row fails; it has no part in the lookup.
    const char* name;
    // Null loads nothing and leaves the rule list null, which the lookup must accept as a list
    // without rules.
    const char* sheet;
    const char* second_sheet;  // the second list (always empty in imports)
    // One of the labels listed in the test; any other spelling leaves the node null and stops the
    // test.
    const char* node;
    const char* style;  // the node's own style attribute, or null
    const char* property;
    // Null means no value, and it serves twice: StyleMayAnswer must then be false, and true for
    // every row that expects a value.
    const char* expected;
};

// Holds two import contexts, each the owner of one rule list, so a test can pass two lists to a
// lookup. The rule lists are not freed here: a test that loads rules frees them itself and sets
// the pointer back to null.
class StyleLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformTestResetFailures();
        // Zeroed memory matters: the rule pointers start as null, which is what loading a sheet
        // and looking up without rules both start from.
        context_ = static_cast<html_import_context*>(calloc(1, sizeof(html_import_context)));
        second_ = static_cast<html_import_context*>(calloc(1, sizeof(html_import_context)));
        ASSERT_TRUE(context_ && second_);
    }
    // Runs even when SetUp stopped at its assertion, and free accepts the null of a context that
    // was not allocated. The kept answers are dropped as well because they outlive a single test,
    // and the next one builds other nodes and rules.
    void TearDown() override {
        free(context_);
        free(second_);
        ForgetStyleLookupMemo();
    }
    html_import_context* context_ = nullptr;
    html_import_context* second_ = nullptr;
};

// The order is own style, then class rules of both lists, then element rules of both lists;
// position in the sheet decides only inside a round. With "p { color: blue } p.x { color: red }"
// the node of class x gets red although the blue rule stands first, and a class rule in the second
// list beats an element rule in the first. A matching rule that lacks the property does not end
// the search: "p { margin: 0 } p { color: green }" gives green.
TEST_F(StyleLookupTest, OwnStyleThenClassRoundThenElementRound) {
    const std::vector<rule_case> cases = {
        {"own style first", "p { color: blue }", nullptr, "p", "color: red", "color", "red"},
        {"first rule wins", "p { color: red } p { color: blue }", nullptr, "p", nullptr, "color", "red"},
        {"class round", ".x { color: red } p { color: blue }", nullptr, "px", nullptr, "color", "red"},
        {"no class", ".x { color: red } p { color: blue }", nullptr, "p", nullptr, "color", "blue"},
        {"other class: element round", ".x { color: red } p { color: blue }", nullptr, "py", nullptr, "color",
         "blue"},
        {"class round before an earlier element rule", "p { color: blue } p.x { color: red }", nullptr, "px",
         nullptr, "color", "red"},
        {"a rule without the property is passed over", "p { margin: 0 } p { color: green }", nullptr, "p",
         nullptr, "color", "green"},
        {"shorthand from a rule", "p { margin: 1in 2in }", nullptr, "p", nullptr, "margin-left", "2in"},
        {"own style shorthand before rule longhand", "p { margin-left: 9in }", nullptr, "p", "margin: 1in 2in",
         "margin-left", "2in"},
        {"parent step", "div p { color: green } p { color: blue }", nullptr, "p", nullptr, "color", "green"},
        {"not through a span", "div p { color: green } p { color: blue }", nullptr, "span_p", nullptr, "color",
         "blue"},
        {"a text node asks its element", "p { color: teal }", nullptr, "text", nullptr, "color", "teal"},
        {"second list", "h1 { color: red }", "p { color: blue }", "p", nullptr, "color", "blue"},
        {"first list wins", "p { color: red }", "p { color: blue }", "p", nullptr, "color", "red"},
        {"class round of the second list before the element round of the first", "p { color: red }",
         ".x { color: blue }", "px", nullptr, "color", "blue"},
        {"no rules", nullptr, nullptr, "p", nullptr, "color", nullptr},
        {"no match", "h1 { color: red }", nullptr, "p", nullptr, "color", nullptr},
        {"link pseudo-class", "a:link { color: red }", nullptr, "p", nullptr, "color", nullptr},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = MemLiveBlockCount();
        {
            // The inner block ends the tree before the live blocks are counted below, so nodes and
            // their attributes do not appear as left over.
            StyleTree tree;
            html_node* body = tree.Element(tree.Element(nullptr, "html"), "body");
            html_node* div = tree.Element(body, "div");
            html_node* p = tree.Element(div, "p");
            // The class is written in upper case while the sheets say .x, so the rows for this
            // node also require that the match ignores case.
            html_node* px = tree.Element(body, "p", {{"class", "X"}});
            html_node* py = tree.Element(body, "p", {{"class", "y"}});
            // Has the div as grandparent, with the span between. The rule "div p" must not reach
            // it, because a step in these selectors looks at the direct parent: the node gets blue
            // from the plain p rule, while the p directly in the div gets green.
            html_node* span_p = tree.Element(tree.Element(div, "span"), "p");
            html_node* text = tree.Text(p);
            html_node* nodes[] = {p, px, py, span_p, text};
            const char* labels[] = {"p", "px", "py", "span_p", "text"};
            html_node* node = nullptr;
            for (int i = 0; i < 5; i++)
                if (strcmp(labels[i], c.node) == 0) node = nodes[i];
            // Catches a row whose label matches none of the five nodes before the node is used.
            ASSERT_NE(node, nullptr);
            // Added before the first question, so here the style is part of the node from the
            // start; a style that arrives after an answer was kept has a test of its own.
            if (c.style) AddHtmlAttribute(node, "style", c.style);
            if (c.sheet) {
                ASSERT_EQ(ParseAndLoadCSS(context_, c.sheet, strlen(c.sheet)), NOERROR);
            }
            if (c.second_sheet) {
                ASSERT_EQ(ParseAndLoadCSS(second_, c.second_sheet, strlen(c.second_sheet)), NOERROR);
            }
            const std::string expected = c.expected ? c.expected : "(null)";
            // Twice: the second answer comes from what the first left behind.
            for (int round = 0; round < 2; round++)
                EXPECT_EQ(Take(FindStyleValue(node, c.property, context_->css_rules, second_->css_rules)), expected);
            // Told that a node cannot answer, the text look asks it nothing.
            EXPECT_EQ(StyleMayAnswer(node, context_->css_rules, second_->css_rules), c.expected != nullptr);
            // Both lists go and both pointers are cleared, because the contexts serve every row
            // and loading a sheet adds to the rules already there. A pointer left behind would
            // have the next row build on freed rules.
            FreeCSSRuleList(context_->css_rules);
            FreeCSSRuleList(second_->css_rules);
            context_->css_rules = second_->css_rules = nullptr;
        }
        EXPECT_EQ(MemLiveBlockCount(), before);
    }
}

// A missing node, an empty name and a null name each give a plain null, compared directly because
// there is no block to free. The last question uses the same node with a real name and gets red,
// which shows that the nulls came from the name and not from the node.
TEST_F(StyleLookupTest, NullNodeOrNameGivesNothing) {
    StyleTree tree;
    html_node* p = tree.Element(nullptr, "p", {{"style", "color: red"}});
    EXPECT_EQ(FindStyleValue(nullptr, "color", nullptr, nullptr), nullptr);
    EXPECT_EQ(FindStyleValue(p, "", nullptr, nullptr), nullptr);
    EXPECT_EQ(FindStyleValue(p, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Take(FindStyleValue(p, "color", nullptr, nullptr)), "red");
}

// The default is returned only when the property has no value: the plain node gives 999, the other
// its own 5. A number is read up to its unit, so 12px gives 12, and one too large for an int stops
// at the nearest limit instead of wrapping.
TEST_F(StyleLookupTest, FindStyleIntDefaultsAndSaturates) {
    const long before = MemLiveBlockCount();
    {
        StyleTree tree;
        html_node* plain = tree.Element(nullptr, "p");
        html_node* five = tree.Element(nullptr, "p", {{"style", "z-index: 5; width: 12px"}});
        // 300 digits are far beyond any integer type, so the clamp has to happen while the text is
        // read, and the minus sign on left makes the second value end at INT_MIN.
        const std::string huge = "z-index: " + std::string(300, '9') + "; left: -" + std::string(300, '9');
        html_node* big = tree.Element(nullptr, "p", {{"style", huge.c_str()}});
        EXPECT_EQ(FindStyleInt(plain, "z-index", nullptr, nullptr, 999), 999);
        EXPECT_EQ(FindStyleInt(five, "z-index", nullptr, nullptr, 999), 5);
        EXPECT_EQ(FindStyleInt(five, "width", nullptr, nullptr, 0), 12);
        EXPECT_EQ(FindStyleInt(big, "z-index", nullptr, nullptr, 0), INT_MAX);
        EXPECT_EQ(FindStyleInt(big, "left", nullptr, nullptr, 0), INT_MIN);
    }
    EXPECT_EQ(MemLiveBlockCount(), before);
}

TEST_F(StyleLookupTest, AnswersFollowNewRulesAndChangedClasses) {
    const long before = MemLiveBlockCount();
    {
        StyleTree tree;
        html_node* body = tree.Element(nullptr, "body");
        html_node* p = tree.Element(body, "p");
        html_node* other = tree.Element(body, "p");
        // Asked while the rule list is still null. This "no value" may be remembered, but it must
        // not survive the rule that is loaded next.
        EXPECT_EQ(Take(FindStyleValue(p, "color", context_->css_rules, nullptr)), "(null)");
        // A style element met later in the walk adds rules.
        ASSERT_EQ(ParseAndLoadCSS(context_, "p { color: red }", strlen("p { color: red }")), NOERROR);
        EXPECT_EQ(Take(FindStyleValue(p, "color", context_->css_rules, nullptr)), "red");
        ASSERT_EQ(ParseAndLoadCSS(context_, "p.note { color: blue }", strlen("p.note { color: blue }")), NOERROR);
        // The new rule needs the class note, which the node does not have yet, so reloading the
        // rules must not change the answer.
        EXPECT_EQ(Take(FindStyleValue(p, "color", context_->css_rules, nullptr)), "red");
        // The walk adds classes to nodes it has asked about already.
        ASSERT_EQ(AddClass(p, "note"), NOERROR);
        // Blue comes from the rule that was loaded last: once the node has the class, that rule
        // matches in the class round, ahead of the earlier p rule.
        EXPECT_EQ(Take(FindStyleValue(p, "color", context_->css_rules, nullptr)), "blue");
        // The sibling has the same tag but not the class, so one node's changed answer must not be
        // handed to another.
        EXPECT_EQ(Take(FindStyleValue(other, "color", context_->css_rules, nullptr)), "red");
        FreeCSSRuleList(context_->css_rules);
        context_->css_rules = nullptr;
    }
    EXPECT_EQ(MemLiveBlockCount(), before);
}

// Each node keeps its answers between lookups: every change a walk makes
// after a node was asked must still reach the node's (and its text's) next
// answer.
struct memo_change_case {
    // Names the change in the trace.
    const char* name;
    const char* sheet;
    const char* change_sheet;  // loaded after the first answers, or null
    const char* class_of;      // "div" or "p": gets the class "x", or null
    const char* property;
    // Written as Take returns it, so a missing value is the text "(null)" here and not a null
    // pointer.
    const char* before;
    const char* after;
};

// Each row asks, changes something, and asks again. A change need not touch the node asked: with
// "div.x p { color: blue } p { color: red }" a class on the div turns the p from red to blue. Nor
// may a change be taken for a new answer by itself, as when a second p rule arrives and the first
// still wins.
TEST_F(StyleLookupTest, RememberedAnswersFollowChangesMadeAfterThem) {
    const std::vector<memo_change_case> cases = {
        {"a style element's rule for the element", "p.z { color: red }", "p { color: green }", nullptr, "color",
         "(null)", "green"},
        {"a later rule does not override an earlier one", "p { color: red }", "p { color: green }", nullptr, "color",
         "red", "red"},
        {"a rule for a property asked without answer", "p { color: red }", "p { margin-left: 2in }", nullptr,
         "margin-left", "(null)", "2in"},
        {"a shorthand rule arrives", "p { color: red }", "div p { margin: 1in 3in }", nullptr, "margin-left",
         "(null)", "3in"},
        {"class added to the node", "p { color: red } .x { color: blue }", nullptr, "p", "color", "red", "blue"},
        {"class added to the parent", "div.x p { color: blue } p { color: red }", nullptr, "div", "color", "red",
         "blue"},
        {"class added to the parent, no rule for it", "div.y p { color: blue } p { color: red }", nullptr, "div",
         "color", "red", "red"},
        {"class added and a rule for it", "p { color: red }", ".x { color: olive }", "p", "color", "red", "olive"},
    };
    for (const memo_change_case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = MemLiveBlockCount();
        {
            StyleTree tree;
            html_node* div = tree.Element(tree.Element(nullptr, "body"), "div");
            html_node* p = tree.Element(div, "p");
            html_node* text = tree.Text(p);
            html_node* twin = tree.Element(div, "p");  // asked before and after, never changed itself
            ASSERT_EQ(ParseAndLoadCSS(context_, c.sheet, strlen(c.sheet)), NOERROR);
            // The property through a buffer of the walk's own, as some callers pass it.
            char property[64];
            snprintf(property, sizeof property, "%s", c.property);
            // Three nodes are asked twice each, so that all of them hold an answer before anything
            // changes: the first question finds it, the second may come from what was kept.
            for (html_node* node : {p, text, twin}) {
                for (int round = 0; round < 2; round++)
                    EXPECT_EQ(Take(FindStyleValue(node, property, context_->css_rules, nullptr)), c.before);
            }
            if (c.change_sheet) {
                ASSERT_EQ(ParseAndLoadCSS(context_, c.change_sheet, strlen(c.change_sheet)), NOERROR);
            }
            // Comes after the extra sheet, so the row that has both changes meets them together
            // before the next question.
            if (c.class_of) {
                ASSERT_EQ(AddClass(strcmp(c.class_of, "div") == 0 ? div : p, "x"), NOERROR);
            }
            for (html_node* node : {p, text})
                EXPECT_EQ(Take(FindStyleValue(node, property, context_->css_rules, nullptr)), c.after);
            // The twin shares the parent, not the node's own class.
            const bool own_class = c.class_of && strcmp(c.class_of, "p") == 0;
            // A class put on p concerns p alone, so the twin keeps its first answer. A new rule or
            // a class on the shared div reaches both, so it then expects the changed one.
            EXPECT_EQ(Take(FindStyleValue(twin, property, context_->css_rules, nullptr)), own_class ? c.before : c.after);
            // The same buffer now names another property: not the first one's answer.
            snprintf(property, sizeof property, "%s", "text-indent");
            // None of the sheets declares text-indent, so any value here would have to be the
            // earlier property's.
            EXPECT_EQ(Take(FindStyleValue(p, property, context_->css_rules, nullptr)), "(null)");
            FreeCSSRuleList(context_->css_rules);
            context_->css_rules = nullptr;
        }
        EXPECT_EQ(MemLiveBlockCount(), before);
    }
}

// A style attribute the walk gives a node after the node was asked wins
// over the rules' answer from then on, for the properties a text's look asks.
TEST_F(StyleLookupTest, AnswersFollowAStyleAttributeAddedLater) {
    // Each property gets a fresh tree and sheet, so an answer kept for one of them cannot help
    // another.
    for (const char* property : {"color", "font-size", "margin-left"}) {
        SCOPED_TRACE(property);
        const long before = MemLiveBlockCount();
        {
            StyleTree tree;
            html_node* p = tree.Element(tree.Element(nullptr, "body"), "p");
            // The same 1px serves for all three properties, color included, because the lookup
            // returns the declared text and does not judge whether it suits the property.
            const std::string sheet = std::string("p { ") + property + ": 1px }";
            ASSERT_EQ(ParseAndLoadCSS(context_, sheet.c_str(), sheet.size()), NOERROR);
            // The second question leaves the rule's answer kept, so that the attribute added below
            // has something to override.
            for (int round = 0; round < 2; round++)
                EXPECT_EQ(Take(FindStyleValue(p, property, context_->css_rules, nullptr)), "1px");
            const std::string style = std::string(property) + ": 2px";
            ASSERT_EQ(AddHtmlAttribute(p, "style", style.c_str()), NOERROR);
            EXPECT_EQ(Take(FindStyleValue(p, property, context_->css_rules, nullptr)), "2px");
            FreeCSSRuleList(context_->css_rules);
            context_->css_rules = nullptr;
        }
        EXPECT_EQ(MemLiveBlockCount(), before);
    }
}

// Fails one allocation at a time during a lookup that has to split a border shorthand found in a
// rule. The result may be null or the full #123456, but never a part of it or another value, and
// no pass may lose a block.
TEST_F(StyleLookupTest, RuleAnswersSurviveMemoryFailures) {
    const long before = MemLiveBlockCount();
    {
        StyleTree tree;
        // The node's own style has a margin and no border, so it cannot answer: the search reads
        // it, passes on and takes the color from the rule.
        html_node* p = tree.Element(tree.Element(nullptr, "div"), "p", {{"style", "margin: 1in"}});
        ASSERT_EQ(ParseAndLoadCSS(context_, "div p { border: 2px solid #123456 }", strlen("div p { border: 2px solid #123456 }")), NOERROR);
        for (int n = 1; n < 20; n++) {
            SCOPED_TRACE(n);
            // Without this a later pass could be served from a kept answer and would not reach the
            // allocations it is meant to fail.
            ForgetStyleLookupMemo();
            PlatformTestFailAllocation(n);
            char* value = FindStyleValue(p, "border-color", context_->css_rules, nullptr);
            PlatformTestResetFailures();
            if (value) {
                EXPECT_STREQ(value, "#123456");
            }
            MemFree(value);
        }
        // Asked once more with memory available: the failures before it must not have damaged the
        // rules or left a wrong answer behind.
        EXPECT_EQ(Take(FindStyleValue(p, "border-color", context_->css_rules, nullptr)), "#123456");
        FreeCSSRuleList(context_->css_rules);
        context_->css_rules = nullptr;
    }
    EXPECT_EQ(MemLiveBlockCount(), before);
}

// A kept property's answer that a lack of memory cut short is not kept for
// the node: asked again at once, with memory, the node answers from its
// rule.
TEST_F(StyleLookupTest, AnswersCutByMemoryAreNotKept) {
    const long before = MemLiveBlockCount();
    {
        StyleTree tree;
        html_node* p = tree.Element(tree.Element(nullptr, "div"), "p");
        const char sheet[] = "div p { font-weight: bold; color: #123456 }";
        // The size of an array literal includes its closing zero, which is not part of the sheet,
        // hence the one less.
        ASSERT_EQ(ParseAndLoadCSS(context_, sheet, sizeof sheet - 1), NOERROR);
        // Counts the lookups that came back empty for lack of memory; see the check after the
        // loop.
        int cut = 0;
        for (int n = 1; n < 100; n++) {
            SCOPED_TRACE(n);
            ForgetStyleLookupMemo();
            PlatformTestFailAllocation(n);
            char* value = FindStyleValue(p, "color", context_->css_rules, nullptr);
            // Read before the reset, while the state of this pass still stands. False means that
            // the lookup finished before its n-th allocation.
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            if (!value) cut++;
            MemFree(value);
            // The kept answers are deliberately not dropped between the failed lookup and this
            // one: if the null had been kept as "no value", it would come back here.
            EXPECT_EQ(Take(FindStyleValue(p, "color", context_->css_rules, nullptr)), "#123456");
            // A failure that was not reached cannot be reached with a larger n either, so the
            // remaining passes would add nothing.
            if (!fired) break;
        }
        // At least one lookup must really have been cut short, otherwise the loop has only
        // repeated the ordinary case.
        EXPECT_GT(cut, 0);
        TakeStyleLookupMemoryFailures();
        FreeCSSRuleList(context_->css_rules);
        context_->css_rules = nullptr;
    }
    // Dropped before the count, so that nothing still kept for the lookup is taken for a lost
    // block.
    ForgetStyleLookupMemo();
    EXPECT_EQ(MemLiveBlockCount(), before);
}

// StyleAttrElem over body > div(style) > table > tr(bgcolor) > td > (p, span > b).
struct climb_case {
    // Names the row in the trace.
    const char* name;
    const char* start;
    // Null when the row does not ask for a property; the attribute and the element names can be
    // left out the same way.
    const char* property;
    const char* attribute;
    // Up to three tag names, where empty braces give three nulls. The kind tells which of them
    // matched, so their positions matter.
    const char* elements[3];
    // With 0 only the start node is looked at; with 1 its ancestors follow until the climb has to
    // stop.
    int search_up;
    int kind;
    // What was found: the property's value, the attribute's value or the tag name, according to
    // the kind.
    const char* expected;
};

// How far a climb goes depends on where it starts. From td it passes tr and table and stops at the
// div, so text-align is found and color is not; from the inline b it goes on through the cell to
// the div's green and even the body's 9pt; from the p in the cell it stops at the cell. The
// nearest node wins over the order of the names: of th, table and tr, the td's parent tr is found,
// as the third element. On one node the property comes before the attribute.
TEST_F(StyleLookupTest, StyleAttrElemClimbsAndStops) {
    const std::vector<climb_case> cases = {
        {"own property", "td", "width", nullptr, {}, 1, STYLE_FOUND_PROPERTY, "10px"},
        {"table climb stops at the div", "td", "color", nullptr, {}, 1, STYLE_FOUND_NOTHING, nullptr},
        {"table climb reaches the table", "td", "text-align", nullptr, {}, 1, STYLE_FOUND_PROPERTY, "center"},
        {"attribute of the row", "td", nullptr, "bgcolor", {}, 1, STYLE_FOUND_ATTRIBUTE, "#eeeeee"},
        {"attribute not searched up", "td", nullptr, "bgcolor", {}, 0, STYLE_FOUND_NOTHING, nullptr},
        {"property before attribute on one node", "tr", "background-color", "bgcolor", {}, 1,
         STYLE_FOUND_PROPERTY, "red"},
        {"element name", "td", nullptr, nullptr, {"th", "table", "tr"}, 1, STYLE_FOUND_ELEMENT3, "tr"},
        {"second element name", "td", nullptr, nullptr, {"th", "table", nullptr}, 1, STYLE_FOUND_ELEMENT2,
         "table"},
        {"element name of the node itself", "td", nullptr, nullptr, {"td", nullptr, nullptr}, 0,
         STYLE_FOUND_ELEMENT1, "td"},
        {"inline node climbs anywhere", "b", "color", nullptr, {}, 1, STYLE_FOUND_PROPERTY, "green"},
        {"inline node reaches the body", "b", "font-size", nullptr, {}, 1, STYLE_FOUND_PROPERTY, "9pt"},
        {"block climb stops at the cell", "p", "color", nullptr, {}, 1, STYLE_FOUND_NOTHING, nullptr},
        {"block climb through blocks", "inner", "color", nullptr, {}, 1, STYLE_FOUND_PROPERTY, "green"},
        {"rules count as property", "span", "font-weight", nullptr, {}, 1, STYLE_FOUND_PROPERTY, "bold"},
        {"nothing asked", "td", nullptr, nullptr, {}, 1, STYLE_FOUND_NOTHING, nullptr},
    };
    for (const climb_case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = MemLiveBlockCount();
        {
            StyleTree tree;
            html_node* body = tree.Element(tree.Element(nullptr, "html"), "body", {{"style", "font-size: 9pt"}});
            html_node* div = tree.Element(body, "div", {{"style", "color: green"}});
            // A paragraph outside the table, with only blocks between it and the div, so it finds
            // the green that the cell's paragraph cannot reach.
            html_node* inner = tree.Element(tree.Element(div, "blockquote"), "p");
            html_node* table = tree.Element(div, "table", {{"style", "text-align: center"}});
            html_node* tr = tree.Element(table, "tr", {{"bgcolor", "#eeeeee"}, {"style", "background-color: red"}});
            html_node* td = tree.Element(tr, "td", {{"style", "width: 10px"}});
            html_node* p = tree.Element(td, "p");
            html_node* span = tree.Element(td, "span");
            html_node* b = tree.Element(span, "b");
            struct {
                const char* label;
                html_node* node;
            } named[] = {{"td", td}, {"tr", tr}, {"p", p}, {"b", b}, {"inner", inner}, {"span", span}};
            html_node* start = nullptr;
            for (const auto& n : named)
                if (strcmp(n.label, c.start) == 0) start = n.node;
            ASSERT_NE(start, nullptr);
            // The one loaded rule gives the span its font-weight, which no style attribute in the
            // tree declares, so the row asking for it must be answered by a rule.
            ASSERT_EQ(ParseAndLoadCSS(context_, "span { font-weight: bold }", strlen("span { font-weight: bold }")), NOERROR);
            // The kind is compared in every row, so the call has to write it even when it finds
            // nothing.
            int kind = -1;
            char* value = StyleAttrElem(start, c.property, c.attribute, c.elements[0], c.elements[1], c.elements[2],
                                        &kind, c.search_up, context_->css_rules, context_->second_css_rules);
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(Take(value), c.expected ? c.expected : "(null)");
            // The lent answer is the same, kept answers or not.
            for (int pass = 0; pass < 2; pass++) {
                int lent_kind = -1;
                style_value lent = LendStyleAttrElem(start, c.property, c.attribute, c.elements[0], c.elements[1],
                                                     c.elements[2], &lent_kind, c.search_up, context_->css_rules,
                                                     context_->second_css_rules);
                EXPECT_EQ(lent_kind, c.kind);
                EXPECT_EQ(std::string(lent.text ? lent.text : "(null)"), c.expected ? c.expected : "(null)");
                // The lent text is read before this point and copied into a string for the
                // comparison; after the release it may no longer be used.
                ReleaseStyleValue(&lent);
            }
            FreeCSSRuleList(context_->css_rules);
            context_->css_rules = nullptr;
        }
        EXPECT_EQ(MemLiveBlockCount(), before);
    }
}

// Inside a round a node's kept answers are checked against its ancestors
// once; a class given after the round ends still reaches the next answer.
TEST_F(StyleLookupTest, KeptAnswersFollowAClassAddedBetweenRounds) {
    const long before = MemLiveBlockCount();
    {
        StyleTree tree;
        html_node* div = tree.Element(tree.Element(nullptr, "body"), "div");
        html_node* p = tree.Element(div, "p");
        const char* sheet = "div.x p { color: blue } p { color: red }";
        ASSERT_EQ(ParseAndLoadCSS(context_, sheet, strlen(sheet)), NOERROR);
        // One value per round: red before the class, blue in the round after it was added, and
        // blue again when nothing has changed since.
        const char* const expected[] = {"red", "blue", "blue"};
        for (const char* want : expected) {
            SCOPED_TRACE(want);
            // Opens a stretch in which the tree is taken to stay as it is, which is why the class
            // is added below only after the round has ended.
            BeginStyleRound();
            for (int ask = 0; ask < 2; ask++) {
                style_value lent = LendStyleValue(p, "color", context_->css_rules, nullptr);
                EXPECT_EQ(std::string(lent.text ? lent.text : "(null)"), want);
                // A kept answer is lent, not copied.
                if (ask == 1) {
                    // A null owner means the text still belongs to the kept answer, so the release
                    // has nothing to free. The first question is left out because it may have to
                    // build its answer.
                    EXPECT_EQ(lent.owned, nullptr);
                }
                ReleaseStyleValue(&lent);
            }
            EndStyleRound();
            // True after the first round only: from then on the div has its class, and the third
            // round runs on an unchanged tree.
            if (!FindHtmlAttr(div, "class")) {
                ASSERT_EQ(AddClass(div, "x"), NOERROR);
            }
        }
        FreeCSSRuleList(context_->css_rules);
        context_->css_rules = nullptr;
    }
    EXPECT_EQ(MemLiveBlockCount(), before);
}

// The pointer for the kind is optional: the attribute is found and returned although nobody asks
// which kind it was. A null node ends the call with null before any climb, and both calls run
// without rule lists.
TEST_F(StyleLookupTest, StyleAttrElemWithoutKindOrNode) {
    StyleTree tree;
    html_node* td = tree.Element(nullptr, "td", {{"align", "left"}});
    EXPECT_EQ(StyleAttrElem(nullptr, "color", nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(Take(StyleAttrElem(td, nullptr, "align", nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr)),
              "left");
}

}  // namespace
