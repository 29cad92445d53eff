/*
 * Exercises the style sheet reader of HTML import by turning sheets into rule lists and comparing
 * a plain-text dump of those lists with the text expected. The fixture holds a session, an import
 * context and a small tree of labelled nodes. Sheets reach the context either as strings through
 * ParseAndLoadCSS or as files through ImportHTMLStylesheet, and both add their rules to the one
 * list at context_->css_rules. Because that list grows with each load, a test that runs several
 * independent sheets must free it and clear its head between them. The last tests check the
 * scanning and number helpers on their own and compare whole sheets with what tinycss2 makes of
 * them.
 */
#include "htmlimport/css_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/session.h"
#include "core/status.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/style_lookup.h"
#include "platform/messages.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/style_tree.h"

namespace {

// The rules of a list, one a line: the selector chain from the outermost
// selector in, the declaration text between braces (or "(no text)"), and
// the labels of the nodes each rule matches.
std::string SelectorText(const css_selector* selector) {
    // A rule made without a selector has none to print, so it shows as "*".
    if (!selector) return "*";
    // Either half may be empty: ".note" has an empty element name and "p" an empty class name, and
    // only a class name that is present brings its dot.
    std::string inner = std::string(selector->element) + (selector->class_name[0] ? "." : "") + selector->class_name;
    if (!selector->enclosing) return inner;
    // The selector of a rule is the innermost one and points outward, so the recursion prints the
    // enclosing part first: for "div p" the rule holds p, whose enclosing selector is div.
    return SelectorText(selector->enclosing) + " " + inner;
}

// The label is what a dump prints for the node. Labels come out in the order of the vector, not in
// the order of the tree.
struct labelled_node {
    const char* label;
    html_node* node;
};

// Matching is asked for in normal mode (0), where classes count. A rule that matches no node still
// gets its line, which ends right after the arrow with no blank, as in "h2{ x: y } ->".
std::string Dump(const css_rule* rules, const std::vector<labelled_node>& nodes) {
    std::string out;
    for (const css_rule* rule = rules; rule; rule = rule->next) {
        out += SelectorText(rule->selector);
        // A null text and an empty one must stay apart here: the first prints "(no text)", the
        // second "{}".
        out += rule->text ? "{" + std::string(rule->text) + "}" : std::string("(no text)");
        out += " ->";
        for (const labelled_node& n : nodes)
            if (rule->MatchCSSRules(n.node, 0)) out += std::string(" ") + n.label;
        out += "\n";
    }
    return out;
}

// Each test gets a fresh context and tree, and TearDown checks that as many memory blocks are live
// as before SetUp, so every test here is a leak test too.
class CssRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Done first, so that an allocation failure armed earlier cannot strike while the fixture
        // is being built.
        PlatformTestResetFailures();
        // Counted before the session and the tree exist, so that anything they leave behind shows
        // up in the comparison at the end.
        live_ = MemLiveBlockCount();
        session_.reset(new LSXLsiSession());
        // Zeroed memory gives the context an empty rule list, no properties, an empty base path
        // and a linked sheet count of 0. It comes from calloc, so TearDown must give it back with
        // free, not delete.
        context_ = static_cast<html_import_context*>(calloc(1, sizeof(html_import_context)));
        ASSERT_NE(context_, nullptr);
        context_->session = session_.get();
        tree_.reset(new StyleTree());
        html_node* html = tree_->Element(nullptr, "html");
        html_node* body = tree_->Element(html, "body");
        html_node* div = tree_->Element(body, "div");
        html_node* span = tree_->Element(div, "span");
        // Some tests pick nodes by position: 0 is body, 3 is pnote, 4 is span and the last is the
        // text node. New nodes therefore go just before the text node, and each one can add its
        // label to the expected dumps. The inote node has its attribute name and value in
        // capitals, which shows that class matching ignores case; the class "a b" of pab is
        // matched by neither ".a" nor ".b".
        nodes_ = {
            {"body", body},
            {"div", div},
            {"div_p", tree_->Element(div, "p")},
            {"pnote", tree_->Element(div, "p", {{"class", "note"}})},
            {"span", span},
            {"span_p", tree_->Element(span, "p")},
            {"a", tree_->Element(body, "a", {{"href", "x"}})},
            {"pab", tree_->Element(body, "p", {{"class", "a b"}})},
            {"h1", tree_->Element(body, "h1")},
            {"inote", tree_->Element(body, "i", {{"CLASS", "NOTE"}})},
            {"pnobullet", tree_->Element(body, "p", {{"class", "no-bullet"}})},
            {"inobullet", tree_->Element(body, "i", {{"class", "no_bullet"}})},
            {"text", tree_->Text(body)},
        };
    }
    // The count is compared last, after the rules, context, tree, session and lookup memo have
    // been let go; a block still live at that point fails the test.
    void TearDown() override {
        FreeCSSRuleList(context_->css_rules);
        free(context_);
        tree_.reset();
        session_.reset();
        ForgetStyleLookupMemo();
        PlatformTestResetFailures();
        EXPECT_EQ(MemLiveBlockCount(), live_);
    }
    std::string Rules() const { return Dump(context_->css_rules, nodes_); }
    // Adds to the rules already in the context and does not replace them.
    STATUS Load(const char* sheet) { return ParseAndLoadCSS(context_, sheet, strlen(sheet)); }

    long live_ = 0;
    std::unique_ptr<LSXLsiSession> session_;
    html_import_context* context_ = nullptr;
    std::unique_ptr<StyleTree> tree_;
    std::vector<labelled_node> nodes_;
};

// One sheet given as a string, with the whole dump and all the messages it must produce. An empty
// message list means that the sheet must be read in silence.
struct sheet_case {
    const char* name;
    std::string sheet;
    std::string rules;  // Dump of the rules made
    std::vector<std::string> messages;  // after the product name and ": "
};

TEST_F(CssRulesTest, SheetsMakeRulesThatMatchTheirNodes) {
    // One byte over the 4096 a rule keeps as its text. The rule itself is still made, so its dump
    // reads "h1(no text)".
    const std::string long_text(4097, 'x');
    // Two bytes of "a:" and 4094 of "b" make exactly 4096, the longest text that is kept.
    const std::string longest_text = "a:" + std::string(4094, 'b');
    // Unsupported selectors drop only themselves: "h1, div > p" still yields the h1 rule. An
    // ignored block at-rule ends at its first closing brace, so "@media print { p { x: y } h1 { z:
    // w } }" loses p but keeps h1. A plain "p" matches div_p and span_p alone, because in normal
    // mode an element selector passes over nodes that have a class.
    const std::vector<sheet_case> cases = {
        {"one rule", "p { color: red }", "p{ color: red } -> div_p span_p\n", {}},
        {"comma group", "h1, h2 { x: y }", "h1{ x: y } -> h1\nh2{ x: y } ->\n", {}},
        {"element and class", "p.note { c: d }", "p.note{ c: d } -> pnote\n", {}},
        {"class alone", ".note { c: d }", ".note{ c: d } -> pnote inote\n", {}},
        {"minified element and class", "p.note{color:red}", "p.note{color:red} -> pnote\n", {}},
        {"minified class", ".note{color:red}", ".note{color:red} -> pnote inote\n", {}},
        {"minified class before a comma", "p.note,h1{c:d}", "p.note{c:d} -> pnote\nh1{c:d} -> h1\n", {}},
        {"child combinator", "div > p { x: y }", "", {}},
        {"attribute test", "p[title] { x: y }", "", {}},
        {"id selector", "#main { x: y } h1 { z: w }", "h1{ z: w } -> h1\n", {}},
        {"a chain that starts with an id", "#main p { x: y } h1 { z: w }", "h1{ z: w } -> h1\n", {}},
        {"an id first in a group", "#main p, h1 { x: y }", "h1{ x: y } -> h1\n", {}},
        {"minified id", "#main{x:y}h1{z:w}", "h1{z:w} -> h1\n", {}},
        {"class with a hyphen", "p.no-bullet { c: d }", "p.no-bullet{ c: d } -> pnobullet\n", {}},
        {"class with an underscore", ".no_bullet { c: d }", ".no_bullet{ c: d } -> inobullet\n", {}},
        {"group keeps its supported selector", "h1, div > p { x: y }", "h1{ x: y } -> h1\n", {}},
        {"unsupported first in a group", "div > p, h1 { x: y }", "h1{ x: y } -> h1\n", {}},
        {"link pseudo-class", "a:link { color: blue }", "a{ color: blue } -> a\n", {}},
        {"descendant is the parent", "div p { x: y }", "div p{ x: y } -> div_p\n", {}},
        {"two class names match neither", ".a { x: y } .b { z: w }", ".a{ x: y } ->\n.b{ z: w } ->\n", {}},
        {"import", "@import url(x.css); p { x: y }", "p{ x: y } -> div_p span_p\n",
         {"Ignoring @import rules for now"}},
        {"media block keeps its later rules", "@media print { p { x: y } h1 { z: w } }", "h1{ z: w } -> h1\n",
         {"Ignoring @media rules for now"}},
        {"charset", "@charset \"utf-8\"; h1{a:b}", "h1{a:b} -> h1\n", {"Ignoring @charset rules for now"}},
        {"font-face", "@font-face { font-family: x } h1{a:b}", "h1{a:b} -> h1\n",
         {"Ignoring @font-face rules for now"}},
        {"other at-rule", "@page { margin: 1in } h1{a:b}", "h1{a:b} -> h1\n", {}},
        {"comment wrapper", "<!-- h1 { x: y } -->", "h1{ x: y } -> h1\n", {}},
        {"comment", "/* h1 { a: b } */ span { x: y }", "span{ x: y } -> span\n", {}},
        {"tabs and line ends", "h1\t{\r\n color: red;\r\n}\r\nspan\r\n{a:b}",
         "h1{\r\n color: red;\r\n} -> h1\nspan{a:b} -> span\n", {}},
        {"unclosed block", "h1 { x: y", "", {}},
        {"declaration text too long", "h1 {" + long_text + "}", "h1(no text) -> h1\n", {}},
        {"declaration text at the limit", "h1{" + longest_text + "}", "h1{" + longest_text + "} -> h1\n", {}},
        {"universal class-less rule is dropped", "* { x: y } h1 { z: w }", "h1{ z: w } -> h1\n", {}},
        {"names in any case", "BODY DIV { x: y }", "BODY DIV{ x: y } -> div\n", {}},
        {"empty sheet", "", "", {}},
    };
    for (const sheet_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the messages of one sheet out of the comparison for
        // the next.
        MessageCapture capture;
        capture.Start();
        ASSERT_EQ(ParseAndLoadCSS(context_, c.sheet.data(), c.sheet.size()), NOERROR);
        EXPECT_EQ(Rules(), c.rules);
        std::vector<std::string> expected;
        // The table leaves out the product name, which is taken from the session so that the
        // expected texts do not depend on it.
        for (const std::string& m : c.messages) expected.push_back(std::string(session_->product_name) + ": " + m);
        EXPECT_EQ(CapturedMessages(), expected);
        capture.Stop();
        FreeCSSRuleList(context_->css_rules);
        // The head must be cleared after the list is freed: the next sheet would otherwise be
        // added to freed rules, and TearDown would free them a second time.
        context_->css_rules = nullptr;
    }
}

// The second sheet is added behind the first, and the two h1 rules stay separate and in source
// order instead of being merged.
TEST_F(CssRulesTest, RulesOfSeveralSourcesKeepTheirOrder) {
    ASSERT_EQ(Load("h1 { a: 1 }"), NOERROR);
    ASSERT_EQ(Load("span { b: 2 } h1 { c: 3 }"), NOERROR);
    EXPECT_EQ(Rules(), "h1{ a: 1 } -> h1\nspan{ b: 2 } -> span\nh1{ c: 3 } -> h1\n");
}

// The second argument of MatchCSSRules chooses the mode: 0 takes classes into account, 1 looks at
// element names only.
TEST_F(CssRulesTest, MatchingModes) {
    ASSERT_EQ(Load("p.note { a: b } p { c: d } div span { e: f }"), NOERROR);
    // The rules stand in the order of the sheet, so following next from the head gives the class
    // rule, the element rule and the descendant rule.
    const css_rule* with_class = context_->css_rules;
    const css_rule* element = with_class->next;
    const css_rule* descendant = element->next;
    html_node* pnote = nodes_[3].node;
    // Element-only mode: a class selector never matches, the node's class is
    // not looked at.
    EXPECT_EQ(with_class->MatchCSSRules(pnote, 1), 0);
    // The same rule and node give opposite answers in the two modes: "p" fits pnote by name, but
    // in normal mode the class on the node rules it out.
    EXPECT_EQ(element->MatchCSSRules(pnote, 1), 1);
    EXPECT_EQ(element->MatchCSSRules(pnote, 0), 0);
    // Enclosing selectors are still followed in this mode: the node is the span whose parent is
    // the div.
    EXPECT_EQ(descendant->MatchCSSRules(nodes_[4].node, 1), 1);
    // Only element nodes with a name.
    EXPECT_EQ(element->MatchCSSRules(nodes_.back().node, 1), 0);
    EXPECT_EQ(element->MatchCSSRules(nullptr, 1), 0);
    // A rule without selector applies to every element.
    css_rule* bare = NewCSSRule();
    ASSERT_NE(bare, nullptr);
    // Holds even in normal mode and for a node with a class, unlike the plain "p" rule above.
    EXPECT_EQ(bare->MatchCSSRules(pnote, 0), 1);
    EXPECT_EQ(bare->MatchCSSRules(nodes_.back().node, 0), 0);
    // This rule was never linked into the context, so TearDown would not free it.
    FreeCSSRule(bare);
}

// A class attribute counts as present even when its value is null. In normal mode the node is
// therefore no longer a plain "p", while element-only mode does not look at the attribute and
// matches.
TEST_F(CssRulesTest, ClassWithoutValueMatchesNothingInNormalMode) {
    html_node* bare_class = tree_->Element(nodes_[0].node, "p", {{"class", nullptr}});
    ASSERT_EQ(Load("p { a: b }"), NOERROR);
    EXPECT_EQ(context_->css_rules->MatchCSSRules(bare_class, 0), 0);
    EXPECT_EQ(context_->css_rules->MatchCSSRules(bare_class, 1), 1);
}

// Texts outside the range are passed over without an error: the call returns NOERROR and the rule
// keeps its null text, so callers cannot tell from the status whether a text was stored.
TEST_F(CssRulesTest, AddStylestrKeepsOnlyTextsOfOneTo4096Bytes) {
    css_rule* rule = NewCSSRule();
    ASSERT_NE(rule, nullptr);
    const std::string text(4097, 'x');
    for (size_t length : {size_t(0), size_t(4097)}) {
        EXPECT_EQ(rule->AddStylestr(text.data(), length), NOERROR);
        EXPECT_EQ(rule->text, nullptr);
    }
    // A null pointer is treated like an empty text, whatever length comes with it.
    EXPECT_EQ(rule->AddStylestr(nullptr, 3), NOERROR);
    EXPECT_EQ(rule->text, nullptr);
    // The source goes on with another "x" after these 4096 bytes, so the comparison below holds
    // only if the rule has its own copy with a terminator.
    EXPECT_EQ(rule->AddStylestr(text.data(), 4096), NOERROR);
    ASSERT_NE(rule->text, nullptr);
    EXPECT_EQ(std::string(rule->text), text.substr(0, 4096));
    FreeCSSRule(rule);
}

// Once appended, the second rule belongs to the list, and freeing the list from the first rule
// frees both.
TEST_F(CssRulesTest, AppendRuleAtEndIgnoresNull) {
    css_rule* first = NewCSSRule();
    css_rule* second = NewCSSRule();
    ASSERT_TRUE(first && second);
    first->AppendRuleAtEnd(nullptr);
    EXPECT_EQ(first->next, nullptr);
    first->AppendRuleAtEnd(second);
    EXPECT_EQ(first->next, second);
    FreeCSSRuleList(first);
}

// Runs the same parse again and again, making a later allocation fail each time, until a run gets
// through without meeting the failure. Each failed run must report out of memory and leave no
// block behind once its partial list is freed.
TEST_F(CssRulesTest, MemoryFailuresLeaveNothingBehind) {
    const std::string sheet = "h1, h2 { a: b } p.note { c: d } div p { e: f }";
    // Taken inside the test, so the blocks of the fixture are part of the baseline.
    const long before = MemLiveBlockCount();
    for (int n = 1;; n++) {
        SCOPED_TRACE(n);
        PlatformTestFailAllocation(n);
        STATUS status = ParseAndLoadCSS(context_, sheet.data(), sheet.size());
        // Switched off before the clean-up and the checks, so that a failure still pending cannot
        // reach them.
        PlatformTestResetFailures();
        FreeCSSRuleList(context_->css_rules);
        context_->css_rules = nullptr;
        EXPECT_EQ(MemLiveBlockCount(), before);
        // Success means that n has passed the number of allocations the parse makes, so every one
        // of them has been tried.
        if (status == NOERROR) break;
        EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
        // Keeps the loop from running forever if the parse never succeeds.
        ASSERT_LT(n, 100);
    }
}

TEST(CssScanning, StepsOverWhatTheyShould) {
    // The scanners share one signature: text, its length and the position to start from. They
    // return the position where reading goes on.
    struct scan_case {
        const char* text;
        size_t (*step)(const char*, size_t, size_t);
        size_t expected;
    };
    // In "import url(x); p" the statement ends after the semicolon, at 14. In the media text it
    // ends after the first closing brace, at 24, which leaves "h1 { }" to be read as a rule. With
    // neither in the text, the result is its length, 11.
    const scan_case cases[] = {
        {" \n0\t\rx", BypassCSSWhitespace, 5},
        {"x", BypassCSSWhitespace, 0},
        {"import url(x); p", ByPassCSSStatement, 14},
        {"media print { p { a: b } h1 { } }", ByPassCSSStatement, 24},
        {"media print", ByPassCSSStatement, 11},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.step(c.text, strlen(c.text), 0), c.expected);
    }
    // The extra byte is for the terminator of a name of full length.
    char ident[CSS_IDENT_MAX + 1];
    // A hyphen ends the identifier here, so "font-face" gives "font" and 4, although the sheets
    // above show that class names with a hyphen arrive whole.
    EXPECT_EQ(GetCSSIdent("font-face", 9, 0, ident), 4u);
    EXPECT_STREQ(ident, "font");
    // A digit cannot start an identifier: nothing is consumed and the buffer is set to an empty
    // string instead of keeping "font" from the call before.
    EXPECT_EQ(GetCSSIdent("9x", 2, 0, ident), 0u);
    EXPECT_STREQ(ident, "");
    const std::string long_ident(200, 'k');
    // The whole name is consumed even when it does not fit. The caller goes on at 200 while the
    // buffer holds only the first CSS_IDENT_MAX characters.
    EXPECT_EQ(GetCSSIdent(long_ident.c_str(), long_ident.size(), 0, ident), 200u);
    EXPECT_EQ(std::string(ident), long_ident.substr(0, CSS_IDENT_MAX));
}

// Numbers out of range stop at the nearest limit of the type, text after the number is ignored,
// and text without a number gives 0.
TEST(CssNumbers, SaturateInsteadOfOverflowing) {
    // 400 nines exceed the range of a double as well as that of an int, so converting to a wider
    // type first would not be enough.
    const std::string digits(400, '9');
    struct int_case {
        std::string text;
        int expected;
    };
    // The pairs sit on both sides of each limit: 2147483647 is kept and 2147483648 falls back to
    // it. The lowest int is written as a subtraction because 2147483648 itself does not fit an
    // int.
    const int_case ints[] = {
        {"12px", 12}, {"  -7", -7}, {"+3", 3}, {"x", 0}, {"2147483647", 2147483647},
        {"2147483648", 2147483647}, {"-2147483648", -2147483647 - 1}, {"-2147483649", -2147483647 - 1},
        {digits, 2147483647}, {"-" + digits, -2147483647 - 1},
    };
    for (const int_case& c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SaturatedAtoi(c.text.c_str()), c.expected);
    }
    EXPECT_EQ(SaturatedAtoi(nullptr), 0);
    EXPECT_FLOAT_EQ(SaturatedAtof("1.5in"), 1.5f);
    // The limit is the largest finite float, so callers never get an infinity from a long number
    // or from "1e400".
    EXPECT_EQ(SaturatedAtof(digits.c_str()), 3.40282347e+38f);
    EXPECT_EQ(SaturatedAtof(("-" + digits).c_str()), -3.40282347e+38f);
    EXPECT_EQ(SaturatedAtof("1e400"), 3.40282347e+38f);
    EXPECT_EQ(SaturatedAtof("nan"), 0.0f);
    EXPECT_EQ(SaturatedAtof(nullptr), 0.0f);
}

// Linked sheets: files in a scratch directory, a link element, a base path.
struct link_case {
    // Shown as the trace of a failing case.
    const char* name;
    const char* rel;         // null: no rel attribute
    std::string href;        // "" : no href; "@" is replaced by the directory
    std::string base;        // "@" is replaced by the directory
    std::string sheet;       // written to the directory as site.css
    // A link that is passed over, such as an alternate sheet or one without href, gives NOERROR
    // with no rules; a sheet that cannot be opened gives STATUS_NOT_OPENED.
    STATUS status;
    std::string rules;
};

// Each case writes its sheet, points a link element at it and imports it. The outcome depends on
// the base path as well as on the href: even an absolute href is refused when there is no base.
TEST_F(CssRulesTest, LinkedSheets) {
    ScratchDataDir dir;
    // Far longer than the statement buffer, with no blank or brace at which to break it. The
    // reader must drop it without overrunning the buffer and still find the h1 rule behind it.
    const std::string run(5000, '-');
    // White space in a linked sheet is reduced before parsing: tabs and line ends around "color:
    // red;" come out as single blanks, whereas a sheet passed as a string keeps them in its
    // declaration text.
    const std::vector<link_case> cases = {
        {"relative href, absolute base", "stylesheet", "site.css", "@/", "h1 { a: b }", NOERROR,
         "h1{ a: b } -> h1\n"},
        {"absolute href", "STYLESHEET", "@/site.css", "@/", "h1 { a: b }", NOERROR, "h1{ a: b } -> h1\n"},
        // A page from memory or rich text whose caller named no folder.
        {"absolute href, no base", "stylesheet", "@/site.css", "", "h1 { a: b }", STATUS_NOT_OPENED, ""},
        {"relative href, no base", "stylesheet", "site.css", "", "h1 { a: b }", STATUS_NOT_OPENED, ""},
        {"no rel", nullptr, "site.css", "@/", "h1 { a: b }", NOERROR, "h1{ a: b } -> h1\n"},
        {"alternate style sheet", "alternate stylesheet", "site.css", "@/", "h1 { a: b }", NOERROR, ""},
        {"no href", "stylesheet", "", "@/", "h1 { a: b }", NOERROR, ""},
        {"missing file", "stylesheet", "none.css", "@/", "", STATUS_NOT_OPENED, ""},
        {"relative href, relative base", "stylesheet", "site.css", "css/", "h1 { a: b }", STATUS_NOT_OPENED, ""},
        {"remote href", "stylesheet", "http://example.com/site.css", "@/", "", STATUS_NOT_OPENED, ""},
        {"file address", "stylesheet", "file:site.css", "@/", "h1 { a: b }", STATUS_NOT_OPENED, ""},
        {"comments, tabs and line ends", "stylesheet", "site.css", "@/",
         "/* h1 { x: y } */\nh1\t{\n\tcolor:\t\tred;\n}\nspan/**/{a:b}", NOERROR,
         "h1{ color: red; } -> h1\nspan{a:b} -> span\n"},
        {"run without breaks", "stylesheet", "site.css", "@/", run + "{x:y}\nh1 { a: b }", NOERROR,
         "h1{ a: b } -> h1\n"},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the first "@" only, which is enough because no case uses more than one in a
        // field.
        auto fill = [&dir](std::string text) {
            size_t at = text.find('@');
            if (at != std::string::npos) text.replace(at, 1, dir.path());
            return text;
        };
        // The cases with an empty sheet write no file at all, so nothing is there to be opened.
        if (!c.sheet.empty()) {
            FILE* file = fopen(dir.File("site.css").c_str(), "w");
            ASSERT_NE(file, nullptr);
            fwrite(c.sheet.data(), 1, c.sheet.size(), file);
            fclose(file);
        }
        snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", fill(c.base).c_str());
        // The link stands in a tree of its own, apart from the nodes that the rules are matched
        // against, and goes away with it at the end of the case.
        StyleTree links;
        std::string href = fill(c.href);
        html_node* link = links.Element(nullptr, "link");
        if (c.rel) AddHtmlAttribute(link, "rel", c.rel);
        if (!href.empty()) AddHtmlAttribute(link, "href", href.c_str());
        EXPECT_EQ(ImportHTMLStylesheet(nullptr, context_, link, 1), c.status);
        // The mark must stay within the buffer for every case, the unbroken run included.
        EXPECT_LE(CSSStatementBufferHighWater(), CSS_STATEMENT_BUFFER_SIZE);
        EXPECT_EQ(Rules(), c.rules);
        FreeCSSRuleList(context_->css_rules);
        context_->css_rules = nullptr;
        // Keeps the sheet of one case from being found by the next. The result is not checked
        // because some cases write none.
        remove(dir.File("site.css").c_str());
    }
}

// A linked sheet goes to the parser a statement at a time, each "}" ending
// one: over many buffers' worth of rules without blanks, none is cut.
TEST_F(CssRulesTest, LinkedSheetIsParsedAStatementAtATime) {
    ScratchDataDir dir;
    std::string sheet;
    std::string expected;
    // The remainder keeps each number to one digit, so every rule, such as "h1{a:0}", is 7 bytes
    // long and the sheet is 700 times 7, or 4900 bytes.
    for (int i = 0; i < 700; i++) {
        const std::string declaration = "a:" + std::to_string(i % 10);
        sheet += "h1{" + declaration + "}";
        expected += "h1{" + declaration + "} -> h1\n";
    }
    // Makes sure the sheet still spans several buffers if the buffer size is changed; the test
    // would prove little otherwise.
    ASSERT_GT(sheet.size(), 2 * CSS_STATEMENT_BUFFER_SIZE);
    FILE* file = fopen(dir.File("site.css").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(sheet.data(), 1, sheet.size(), file);
    fclose(file);
    snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s/", dir.path().c_str());
    StyleTree links;
    html_node* link = links.Element(nullptr, "link", {{"href", "site.css"}});
    EXPECT_EQ(ImportHTMLStylesheet(nullptr, context_, link, 1), NOERROR);
    // The fullest the buffer got is the 7 bytes of one rule, which shows that no rule waited in it
    // together with the next.
    EXPECT_EQ(CSSStatementBufferHighWater(), strlen("h1{a:0}"));
    EXPECT_EQ(Rules(), expected);
}

// Drive and backslash paths name no file here: opened, they would be read
// from the current folder, which no page names.
TEST_F(CssRulesTest, NoSheetIsReadFromTheCurrentFolder) {
    ScratchDataDir dir;
    // With a null buffer getcwd allocates the string itself, hence the free at the end.
    char* saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const struct {
        const char* href;
        const char* base;
    } cases[] = {{"C:site.css", "/"}, {"\\site.css", "/"}, {"site.css", "C:\\web\\"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        // Builds the name that would be found from the current folder if the path were simply
        // opened: "C:site.css" for the base "/", and the base followed by "site.css" for the drive
        // base. A backslash is an ordinary character in a file name here, so each is a single file
        // in the scratch folder. As the file does exist, the refusal cannot come from a missing
        // sheet.
        const std::string opened = std::string(c.base[0] == '/' ? "" : c.base) + c.href;
        FILE* file = fopen(opened.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs("h1{a:b}", file);
        fclose(file);
        snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", c.base);
        StyleTree links;
        html_node* link = links.Element(nullptr, "link", {{"href", c.href}});
        EXPECT_EQ(ImportHTMLStylesheet(nullptr, context_, link, 1), STATUS_NOT_OPENED);
        EXPECT_EQ(Rules(), "");
    }
    // Goes back before the scratch directory is cleaned up, so later tests do not run from a
    // folder that is gone.
    EXPECT_EQ(chdir(saved), 0);
    free(saved);
}

// What a link may name that is no sheet to read: each is refused at once,
// without reading, and says why; the rules stay as they were.
TEST_F(CssRulesTest, LinkedSheetsAreBoundedRegularFiles) {
    ScratchDataDir dir;
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo(dir.File("pipe.css").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.File("folder.css").c_str(), 0700), 0);
    // An ASSERT inside the lambda leaves only the lambda; the test itself goes on.
    auto write = [&dir](const char* name, const std::string& text) {
        FILE* file = fopen(dir.File(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    };
    // A sheet of exactly the bound is read; one byte more is not.
    std::string full = "h1{a:b}";
    // Blanks fill the sheet up to the bound without adding a rule, so the one h1 rule is all that
    // a successful read shows.
    full += std::string(CSS_LINKED_SHEETS_MAX - full.size(), ' ');
    write("full.css", full);
    write("over.css", full + " ");
    const std::string folder = dir.path() + "/";
    // The order matters, since the context is kept from case to case. "full.css" uses up the whole
    // allowance, so the same sheet is too large the second time. It can be read directly after
    // "over.css" only because a refused sheet takes nothing from the allowance. The file under
    // /proc calls itself regular but with length 0, and is refused all the same.
    const struct {
        const char* name;
        std::string base;
        std::string href;
        STATUS status;
        std::string rules;
        const char* why;  // the message's cause, null for none
    } cases[] = {
        {"zero device", folder, "/dev/zero", STATUS_NOT_OPENED, "", "outside the page's folder"},
        {"zero device in the folder", "/dev/", "zero", STATUS_NOT_OPENED, "", "not a regular file"},
        {"random device in the folder", "/dev/", "/dev/urandom", STATUS_NOT_OPENED, "", "not a regular file"},
        {"process file in the folder", "/proc/self/", "status", STATUS_NOT_OPENED, "", "not a regular file"},
        {"FIFO with no writer", folder, "pipe.css", STATUS_NOT_OPENED, "", "not a regular file"},
        {"folder", folder, "folder.css", STATUS_NOT_OPENED, "", "not a regular file"},
        {"over the bound", folder, "over.css", STATUS_NOT_OPENED, "", "too large"},
        {"at the bound", folder, "full.css", NOERROR, "h1{a:b} -> h1\n", nullptr},
        // The bound holds for the import's sheets together.
        {"at the bound again", folder, "full.css", STATUS_NOT_OPENED, "h1{a:b} -> h1\n", "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", c.base.c_str());
        StyleTree links;
        html_node* link = links.Element(nullptr, "link", {{"rel", "stylesheet"}, {"href", c.href.c_str()}});
        MessageCapture capture;
        capture.Start();
        EXPECT_EQ(ImportHTMLStylesheet(nullptr, context_, link, 1), c.status);
        // Stays empty for the sheet that is read, which must produce no message.
        std::vector<std::string> expected;
        if (c.why)
            expected.push_back(std::string(session_->product_name) + ": a linked style sheet is not read: " + c.why);
        EXPECT_EQ(CapturedMessages(), expected);
        // The list is not freed between these cases, so the last one also shows that a refusal
        // leaves the earlier h1 rule in place.
        EXPECT_EQ(Rules(), c.rules);
    }
}

// The file a sheet grows in, and what the message handler adds to it the
// first time a statement of the sheet is reported.
std::string growing_sheet;
// Stands in for the message handler and appends a rule to the sheet while the import is still
// reading it.
STATUS GrowSheetOnMessage(const char* text, WORD) {
    // The path doubles as the switch: while it is empty the handler does nothing, and other
    // messages are let through without effect.
    if (growing_sheet.empty() || !text || !strstr(text, "Ignoring @import")) return NOERROR;
    FILE* file = fopen(growing_sheet.c_str(), "ab");
    if (file) {
        fputs("h2{c:d}", file);
        fclose(file);
    }
    // Cleared so that the sheet grows once only, and so that the test can see that the handler
    // ran.
    growing_sheet.clear();
    return NOERROR;
}

// A sheet is read no further than its length when it was opened: what is
// added while it is read (here by the message handler its first statement
// calls, between two reads) is not.
TEST_F(CssRulesTest, ASheetThatGrowsWhileReadIsReadToItsFirstLength) {
    ScratchDataDir dir;
    const std::string path = dir.File("site.css");
    // The brace after the import statement ends the first piece handed to the parser, so the
    // message comes while "h1{a:b}" is still to be parsed. The sheet is 27 bytes long and grows to
    // 34.
    const std::string sheet = "@import url(x.css);}h1{a:b}";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs(sheet.c_str(), file);
    fclose(file);
    snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s/", dir.path().c_str());
    StyleTree links;
    html_node* link = links.Element(nullptr, "link", {{"rel", "stylesheet"}, {"href", "site.css"}});
    growing_sheet = path;
    // Installed for this one import only, and the earlier handler is put back before the first
    // check, so that a failing check cannot leave it in place.
    void* previous = OSSetSignalHandler(OS_SIGNAL_MESSAGE, reinterpret_cast<void*>(&GrowSheetOnMessage));
    const STATUS status = ImportHTMLStylesheet(nullptr, context_, link, 1);
    OSSetSignalHandler(OS_SIGNAL_MESSAGE, previous);
    EXPECT_EQ(status, NOERROR);
    EXPECT_TRUE(growing_sheet.empty()) << "the sheet did not grow: the test shows nothing";
    struct stat grown;
    ASSERT_EQ(stat(path.c_str(), &grown), 0);
    // Confirms that the 7 bytes did reach the file; the handler clears its path even when it
    // cannot open the sheet.
    EXPECT_EQ(static_cast<size_t>(grown.st_size), sheet.size() + strlen("h2{c:d}"));
    // An h2 rule would show up here even though no node matches it, since a dump has a line for
    // every rule.
    EXPECT_EQ(Rules(), "h1{a:b} -> h1\n");
    // Only the 27 bytes present at opening count towards the bound on linked sheets.
    EXPECT_EQ(context_->linked_sheet_bytes, sheet.size());
    growing_sheet.clear();
}

TEST_F(CssRulesTest, EditorPathsLoseTheirFirstFiveCharacters) {
    ScratchDataDir dir;
    FILE* file = fopen(dir.File("editor.css").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("h1{a:b}", file);
    fclose(file);
    // "../../" less five characters leaves "/" and the rest: an absolute
    // path once the directory follows it.
    std::string href = "../.." + dir.File("editor.css");
    // The context is given a pointer to this local array, so the array has to outlive the import.
    char properties[] = "ZarnEditor=FCKeditor";
    snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s/", dir.path().c_str());
    context_->properties = properties;
    StyleTree links;
    html_node* link = links.Element(nullptr, "link", {{"href", href.c_str()}});
    EXPECT_EQ(ImportHTMLStylesheet(nullptr, context_, link, 1), NOERROR);
    EXPECT_EQ(Rules(), "h1{a:b} -> h1\n");
    // Taken back before the array goes out of scope, so the clean-up of the fixture never sees a
    // dangling pointer.
    context_->properties = nullptr;
}

// The rules as css_sheet_check.py reads them: chain, declaration text and
// the declarations our reader makes of it, tab-separated, white space made
// blanks.
std::string CheckerDump(const css_rule* rules) {
    // Tabs separate the fields and line ends separate the rules, so neither may be left inside a
    // field.
    auto flat = [](std::string text) {
        for (char& c : text)
            if (c == '\t' || c == '\n' || c == '\r' || c == '\f') c = ' ';
        return text;
    };
    std::string out;
    for (const css_rule* rule = rules; rule; rule = rule->next) {
        // A rule without text gives an empty field, which keeps the columns in place and gives the
        // declaration reader an empty input.
        const std::string text = rule->text ? rule->text : "";
        out += SelectorText(rule->selector) + "\t" + flat(text);
        html_style_prop* declarations = nullptr;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(ParseStyleDeclarations(text.data(), text.size(), &declarations), NOERROR);
        // Name and value are joined by the control character 0x1f, which leaves colons and blanks
        // inside a value unambiguous.
        for (const html_style_prop* d = declarations; d; d = d->next)
            out += "\t" + flat(d->name) + "\x1f" + flat(d->value);
        FreeStyleDeclarations(declarations);
        out += "\n";
    }
    return out;
}

// The Python that has tinycss2: the one on the path, else Debian's own.
std::string TinyCss2Python() {
    // The first interpreter that can import the module wins. The exit status alone decides, and
    // the error text of a failed import is thrown away.
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        int status = 0;
        RunCommand(std::string(python) + " -c 'import tinycss2' 2>/dev/null", &status);
        if (status == 0) return python;
    }
    // Empty when neither has the module; the caller turns that into a failure.
    return std::string();
}

TEST_F(CssRulesTest, SheetsAgreeWithTinyCss2) {
    const std::string python = TinyCss2Python();
    // A missing module fails the test and does not skip it, so the comparison cannot drop out
    // unnoticed.
    ASSERT_FALSE(python.empty()) << "python3-tinycss2 is needed: run scripts/install-deps";
    ScratchDataDir dir;
    for (const char* sheet : {"site.css", "minified.css", "word.css"}) {
        SCOPED_TRACE(sheet);
        const std::string path = std::string(DOVRA_SOURCE_DIR "/tests/htmlimport/css_sheets/") + sheet;
        // Opened in binary so that the parser gets the same bytes, line ends included, that the
        // checker finds in the file.
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::string text;
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        fclose(file);
        ASSERT_EQ(ParseAndLoadCSS(context_, text.data(), text.size()), NOERROR);
        const std::string dump_path = dir.File("rules.txt");
        FILE* dump = fopen(dump_path.c_str(), "wb");
        ASSERT_NE(dump, nullptr);
        const std::string dump_text = CheckerDump(context_->css_rules);
        fwrite(dump_text.data(), 1, dump_text.size(), dump);
        // Closed before the checker starts, because buffered output might otherwise not be in the
        // file yet.
        fclose(dump);
        int status = 0;
        // The checker gets the sheet and the dump of our rules, reads the sheet by itself and
        // compares the two.
        const std::string out = RunCommand(python + " " DOVRA_SOURCE_DIR "/tests/htmlimport/css_sheet_check.py check " +
                                               path + " " + dump_path,
                                           &status);
        // Success is told by the start of the output and by the exit status together; on a
        // mismatch the full output is shown.
        EXPECT_EQ(out.substr(0, 3), "ok ") << out;
        EXPECT_EQ(status, 0);
        FreeCSSRuleList(context_->css_rules);
        context_->css_rules = nullptr;
    }
}

}  // namespace
