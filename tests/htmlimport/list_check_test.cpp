// The page check's reading of lists: a page's list items with the depth, the
// marker a browser shows and the text of each, against another page (a
// rendering of imported records). The cases hold both pages; the checker
// runs once for all of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/import_check.h"
#include "tests/support/scratch_dir.h"

namespace {

struct list_case {
    const char* name;
    const char* page;
    const char* rendered;
    const char* answer;  // the start of the checker's answer
};

// Each case's page is compared with its rendering, the page read in the
// checker's readings when given; the answers must start as the case says.
void ExpectListAnswers(const std::vector<list_case>& cases, const std::string& readings = "") {
    ScratchDataDir dir;
    std::vector<importcheck::file> files;
    std::string list;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string page = "page" + std::to_string(i) + ".html";
        const std::string rendered = "rendered" + std::to_string(i) + ".html";
        files.push_back({page, cases[i].page});
        files.push_back({rendered, cases[i].rendered});
        list += std::string(cases[i].name) + "\t" + page + "\t" + rendered + (readings.empty() ? "" : "\t") + readings +
                "\n";
    }
    files.push_back({"list", list});
    const std::string out = "\n" + importcheck::RunCheck(dir.path(), files, "lists list");
    for (const list_case& c : cases) {
        const std::string answer = "\n" + std::string(c.name) + ": " + c.answer;
        EXPECT_NE(out.find(answer), std::string::npos) << c.name << "\n" << c.page << "\n" << c.rendered << "\n"
                                                      << out;
    }
}

// Numbers as a browser shows them: from the list's start, an item's value
// moving the count, counting down in a reversed list, in the list's type;
// each list counts from its own start.
TEST(ListCheck, NumbersAsABrowserShowsThem) {
    ExpectListAnswers({
        {"same lists", "<ol><li>a</li><li>b</li></ol>", "<ol class=\"x\"><li>a</li><li>b</li></ol>", "ok\n"},
        {"items end at the next item", "<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>", "ok\n"},
        {"start", "<ol start=\"3\"><li>a</li><li>b</li></ol>", "<ol><li>a</li><li>b</li></ol>",
         "lists: item 1 of 2/2: expected [depth 1] 3. 'a', got [depth 1] 1. 'a'"},
        {"start kept", "<ol start=\"3\"><li>a</li><li>b</li></ol>", "<ol start=\"3\"><li>a</li><li>b</li></ol>",
         "ok\n"},
        {"value", "<ol><li>a</li><li value=\"7\">b</li><li>c</li></ol>",
         "<ol><li>a</li><li>b</li><li>c</li></ol>", "lists: item 2 of 3/3: expected [depth 1] 7. 'b'"},
        {"reversed", "<ol reversed><li>a</li><li>b</li><li>c</li></ol>", "<ol><li>a</li><li>b</li><li>c</li></ol>",
         "lists: item 1 of 3/3: expected [depth 1] 3. 'a', got [depth 1] 1. 'a'"},
        {"type letters", "<ol type=\"a\"><li>a</li><li>b</li></ol>",
         "<style>ol.p5 {list-style-type: lower-alpha; }</style><ol class=\"p5\"><li>a</li><li>b</li></ol>", "ok\n"},
        {"type letters lost", "<ol type=\"A\"><li>a</li></ol>", "<ol><li>a</li></ol>",
         "lists: item 1 of 1/1: expected [depth 1] A. 'a', got [depth 1] 1. 'a'"},
        {"roman", "<ol type=\"i\"><li>a</li><li>b</li><li>c</li><li>d</li></ol>",
         "<ol style=\"list-style-type: lower-roman\"><li>a</li><li>b</li><li>c</li><li>d</li></ol>", "ok\n"},
        {"a new list counts again", "<ol><li>a</li></ol><p>x</p><ol><li>b</li></ol>",
         "<ol><li>a</li><li>b</li></ol>", "lists: item 2 of 2/2: expected [depth 1] 1. 'b', got [depth 1] 2. 'b'"},
        {"a second block goes on with its item", "<ol><li><p>a</p><p>more</p></li><li>b</li></ol>",
         "<ol><li>a</li></ol><div>more</div><ol><li>b</li></ol>",
         "lists: item 1 of 2/2: expected [depth 1] 1. 'a more', got [depth 1] 1. 'a'"},
        {"a list with no style of its own counts in decimals", "<ul style=\"list-style-type: bullet\"><li>a</li></ul>",
         "<ul><li>a</li></ul>", "lists: item 1 of 1/1: expected [depth 1] 1. 'a'"},
    });
}

// An item that shows no marker is a line at an indent to a reader, as an
// indented paragraph is; a list of such items does not count in the depth
// of a list inside it, whose items still show their markers.
TEST(ListCheck, ItemsWithoutMarkersAreLinesOfText) {
    ExpectListAnswers({
        {"no marker, indented lines", "<ul style=\"list-style: none\"><li>a</li><li>b</li></ul>",
         "<div style=\"margin-left: 0.25in\">a</div><div style=\"margin-left: 0.25in\">b</div>", "ok\n"},
        {"no marker, bullets shown", "<ul style=\"list-style: none\"><li>a</li><li>b</li></ul>",
         "<ul><li>a</li><li>b</li></ul>", "lists: item 1 of 0/2: expected no item, got [depth 1] \u2022 'a'"},
        {"markers lost", "<ul><li>a</li></ul>", "<div>a</div>",
         "lists: item 1 of 1/0: expected [depth 1] \u2022 'a', got no item"},
        {"one item without its marker",
         "<ul><li>a</li><li style=\"list-style-type: none\">b</li><li>c</li></ul>",
         "<ul><li>a</li></ul><div>b</div><ul><li>c</li></ul>", "ok\n"},
        {"a list in one without markers",
         "<ul style=\"list-style: none\"><li>a<ul><li>b<ol><li>c</li></ol></li></ul></li></ul>",
         "<div>a</div><ul style=\"list-style-type: circle\"><li>b<ol><li>c</li></ol></li></ul>", "ok\n"},
        {"a list under one without markers under one with them",
         "<ul><li>a<ul style=\"list-style: none\"><li>b<ul><li>c</li></ul></li></ul></li></ul>",
         "<ul><li>a</li></ul><div>b</div><ul style=\"list-style-type: square\"><li>c</li></ul>",
         "lists: item 2 of 2/2: expected [depth 2] \u25aa 'c', got [depth 1] \u25aa 'c'"},
    });
}

// Depth is the lists an item stands in; bullets as the browser's style
// sheet and the page's rules give them.
TEST(ListCheck, NestingAndBulletsAsABrowserShowsThem) {
    ExpectListAnswers({
        {"nested", "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>",
         "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>", "ok\n"},
        {"nesting lost", "<ul><li>a<ul><li>b</li></ul></li></ul>", "<ul><li>a</li><li>b</li></ul>",
         "lists: item 2 of 2/2: expected [depth 2] \u25e6 'b', got [depth 1] \u2022 'b'"},
        {"a third level is square", "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>",
         "<ul><li>a<ul><li>b<ul style=\"list-style-type: disc\"><li>c</li></ul></li></ul></li></ul>",
         "lists: item 3 of 3/3: expected [depth 3] \u25aa 'c', got [depth 3] \u2022 'c'"},
        {"a list ends an open p", "<p><ul><li>a</p><li>b</ul>", "<ul><li>a</li><li>b</li></ul>", "ok\n"},
        {"an li after a division of an li ends it", "<ul><li>a<div>b<li>c</li></div></li></ul>",
         "<ul><li>a<div>b</div></li><li>c</li></ul>", "ok\n"},
        {"an li in a blockquote of an li stays in it",
         "<ul><li>a<blockquote><li>b</li>c</blockquote></li></ul>", "<ul><li>a</li><li>b</li></ul><p>c</p>",
         "lists: item 1 of 2/2: expected [depth 1] \u2022 'a c', got [depth 1] \u2022 'a'"},
        {"type on ul", "<UL TYPE=\"SQUARE\"><LI>a</UL>", "<ul><li>a</li></ul>",
         "lists: item 1 of 1/1: expected [depth 1] \u25aa 'a', got [depth 1] \u2022 'a'"},
        {"a rule of the page", "<style>ul.plain { list-style: none }</style><ul class=\"plain\"><li>a</li></ul>",
         "<ul><li>a</li></ul>", "lists: item 1 of 0/1: expected no item, got [depth 1] \u2022 'a'"},
        {"a rule under a named element", "<style>#toc ul { list-style-type: none }</style><div id=\"toc\"><ul><li>a</li>"
         "</ul></div>",
         "<ul style=\"list-style-type: none\"><li>a</li></ul>", "ok\n"},
        {"a rule for print only", "<style>@media print { ul { list-style: none } }</style><ul><li>a</li></ul>",
         "<ul><li>a</li></ul>", "ok\n"},
        {"an item moved to other text", "<ol><li>a</li><li>b</li></ol>", "<ol><li></li><li>a</li></ol><p>b</p>",
         "lists: item 1 of 2/2: expected [depth 1] 1. 'a', got [depth 1] 1. ''"},
        {"a marker of an unknown kind", "<ul style=\"list-style-type: hebrew\"><li>a</li></ul>", "<ul><li>a</li></ul>",
         "bad: list style hebrew not read"},
        // The checker's own list file stands for a picture that is there.
        {"a picture for a marker", "<ul style=\"list-style-image: url(list)\"><li>a</li></ul>", "<ul><li>a</li></ul>",
         "bad: a list marker is the picture url(list)"},
        {"a picture that is not there", "<ul style=\"list-style: square url(none.png)\"><li>a</li></ul>",
         "<ul type=\"square\"><li>a</li></ul>", "ok\n"},
    });
}

// The readings of a page as the import reads it, for pages named with a
// cause they cannot pass for: rules with id selectors left out, and each
// ol numbered from 1 upwards; the rest of the page read as a browser does.
TEST(ListCheck, PagesReadAsTheImportReadsThem) {
    const std::string classRule =
        "<style>#toc ul { list-style-type: none } ul.plain { list-style: none }</style>"
        "<div id=\"toc\"><ul class=\"plain\"><li>a</li></ul></div>";
    const std::vector<list_case> cases = {
        {"an id rule", "<style>#toc ul { list-style-type: none }</style><div id=\"toc\"><ul><li>a</li></ul></div>",
         "<ul><li>a</li></ul>", "ok\n"},
        {"a class rule beside it", classRule.c_str(), "<ul><li>a</li></ul>",
         "lists: item 1 of 0/1: expected no item, got [depth 1] \u2022 'a'"},
        {"start", "<ol start=\"3\"><li>a</li><li>b</li></ol>", "<ol><li>a</li><li>b</li></ol>", "ok\n"},
        {"value", "<ol><li>a</li><li value=\"7\">b</li></ol>", "<ol><li>a</li><li>b</li></ol>", "ok\n"},
        {"reversed", "<ol reversed><li>a</li><li>b</li></ol>", "<ol><li>a</li><li>b</li></ol>", "ok\n"},
        {"a type still read", "<ol type=\"A\" start=\"2\"><li>a</li></ol>", "<ol><li>a</li></ol>",
         "lists: item 1 of 1/1: expected [depth 1] A. 'a', got [depth 1] 1. 'a'"},
    };
    ExpectListAnswers(cases, "--ids-unread --numbers-from-one");
    // libtidy trims an item of white space alone: read so, the page's other
    // items keep their numbers.
    const std::vector<list_case> trimmed = {
        {"an empty item", "<ol><li>a</li><li> </li><li>b</li></ol>", "<ol><li>a</li><li>b</li></ol>", "ok\n"},
        {"an item with text stays", "<ol><li>a</li><li>x</li><li>b</li></ol>", "<ol><li>a</li><li>b</li></ol>",
         "lists: item 2 of 3/2: expected [depth 1] 2. 'x', got [depth 1] 2. 'b'"},
    };
    ExpectListAnswers(trimmed, "--empty-items-trimmed");
    // Without the readings the same pages differ.
    ExpectListAnswers({
        {"an id rule", "<style>#toc ul { list-style-type: none }</style><div id=\"toc\"><ul><li>a</li></ul></div>",
         "<ul><li>a</li></ul>", "lists: item 1 of 0/1: expected no item, got [depth 1] \u2022 'a'"},
        {"start", "<ol start=\"3\"><li>a</li><li>b</li></ol>", "<ol><li>a</li><li>b</li></ol>",
         "lists: item 1 of 2/2: expected [depth 1] 3. 'a', got [depth 1] 1. 'a'"},
        {"an empty item", "<ol><li>a</li><li> </li><li>b</li></ol>", "<ol><li>a</li><li>b</li></ol>",
         "lists: item 2 of 3/2: expected [depth 1] 2. '', got [depth 1] 2. 'b'"},
    });
}

}  // namespace
