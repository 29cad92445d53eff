// Pages imported as memory text and the item rendered back: the lines a
// reader sees of the HTML rendering, with each list item's number or bullet
// and its nesting (list_view.py reads the rendering with Python's
// html.parser), are those a browser shows of the page, written out here by
// hand; and the item's plain text rendering, a line end at each paragraph
// and line break, holds the same lines without the marks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/item.h"
#include "engine/chunk.h"
#include "platform/settings.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/import_check.h"
#include "tests/support/run_command.h"

namespace {

struct page_case {
    std::string name;
    std::string page;
    std::string view;    // as a browser shows the page
    bool plain = true;   // the plain text rendering is compared too
};

// The lines, one a line, leaving out empty ones.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& line : lines)
        if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
    return out;
}

// A view without list marks and indents: what the plain text rendering
// shows of it.
std::string Unmarked(const std::string& view) {
    std::string out;
    size_t from = 0;
    while (from <= view.size()) {
        size_t end = view.find('\n', from);
        if (end == std::string::npos) end = view.size();
        std::string line = view.substr(from, end - from);
        const size_t text = line.find_first_not_of(' ');
        line = text == std::string::npos ? std::string() : line.substr(text);
        size_t mark = 0;
        while (mark < line.size() && line[mark] >= '0' && line[mark] <= '9') ++mark;
        if (mark > 0 && mark < line.size() && line[mark] == '.')
            line = line.substr(mark + 1);
        else if (line.compare(0, 1, "*") == 0)
            line = line.substr(1);
        if (!line.empty() && line[0] == ' ') line = line.substr(1);
        if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
        from = end + 1;
    }
    return out;
}

class ListRenderingTest : public ChunkOnNoteFixture {
protected:
    void SetUp() override {
        ChunkOnNoteFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    }

    // The page imported into Body, and Body's chunk made afresh.
    void Import(const std::string& page) {
        EXPECT_EQ(importcheck::ImportPage(session_, note_, "Body", page), 0) << page;
        EXPECT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        delete chunk_;
        chunk_ = item_->DefineChunk(const_cast<char*>("Everything"));
        ASSERT_NE(chunk_, nullptr);
    }

    // The lines of the item's plain text rendering, a line end at each
    // paragraph and line break: white space collapsed, empty lines left out.
    std::string PlainLines() {
        const std::string plain = Rendered("Plain Text", "NewlineOnParagraph=Yes");
        std::string out;
        size_t from = 0;
        while (from <= plain.size()) {
            size_t end = plain.find("\r\n", from);
            if (end == std::string::npos) end = plain.size();
            std::string line;
            for (size_t i = from; i < end; ++i) {
                const char c = plain[i];
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                    if (!line.empty() && line.back() != ' ') line += ' ';
                } else {
                    line += c;
                }
            }
            if (!line.empty() && line.back() == ' ') line.pop_back();
            if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
            from = end + 2;
        }
        return out;
    }

    // Each case's page imported and rendered; the reader's view of each
    // rendering against the case's, in one run of list_view.py.
    void Check(const std::vector<page_case>& cases) {
        if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
        std::vector<std::string> renderings;
        std::vector<std::string> plains;
        std::string files;
        for (size_t i = 0; i < cases.size(); ++i) {
            Import(cases[i].page);
            renderings.push_back(importcheck::RenderedToFile(chunk_, "HTML", ""));
            plains.push_back(PlainLines());
            const std::string path = dir_.File("rendered" + std::to_string(i) + ".html");
            std::ofstream(path, std::ios::binary) << renderings.back();
            files += " '" + path + "'";
        }
        int status = -1;
        const std::string out =
            RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/list_view.py" + files + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        std::vector<std::string> views;
        std::string rest = out;
        for (size_t at; (at = rest.find("\n~~~\n")) != std::string::npos; rest.erase(0, at + 5))
            views.push_back(rest.substr(0, at));
        if (!rest.empty() && rest.back() == '\n') rest.pop_back();
        views.push_back(rest);
        ASSERT_EQ(views.size(), cases.size()) << out;
        for (size_t i = 0; i < cases.size(); ++i) {
            const page_case& c = cases[i];
            const bool same = views[i] == c.view && (!c.plain || plains[i] == Unmarked(c.view));
            EXPECT_TRUE(same) << c.name << ": " << c.page << "\nexpected\n"
                              << c.view << "\nrendered as HTML, seen as\n"
                              << views[i] << "\nrendered as plain text, seen as\n"
                              << plains[i] << "\nthe HTML:\n"
                              << renderings[i];
        }
    }
};

// Each page imported and rendered; the page check's reading of the lists
// of the page (each item's depth, marker and text) against that of its
// rendering, in one run of import_check.py.
class ListMarkersTest : public ListRenderingTest {
protected:
    void CheckMarkers(const std::vector<std::string>& pages) {
        if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
        std::vector<importcheck::file> files;
        std::string list;
        for (size_t i = 0; i < pages.size(); ++i) {
            Import(pages[i]);
            const std::string page = "page" + std::to_string(i) + ".html";
            const std::string rendered = "rendered" + std::to_string(i) + ".html";
            files.push_back({page, pages[i]});
            files.push_back({rendered, importcheck::RenderedToFile(chunk_, "HTML", "")});
            list += "case " + std::to_string(i) + "\t" + page + "\t" + rendered + "\n";
        }
        files.push_back({"list", list});
        const std::string out = "\n" + importcheck::RunCheck(dir_.path(), files, "lists list");
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_NE(out.find("\ncase " + std::to_string(i) + ": ok\n"), std::string::npos)
                << pages[i] << "\nrendered as\n"
                << files[2 * i + 1].bytes << "\n"
                << out;
    }
};

// Bullets as a browser's style sheet gives them: a disc, a circle in a list
// inside another list, a square in a list inside two or more.
TEST_F(ListMarkersTest, BulletsByDepth) {
    CheckMarkers({
        "<ul><li>a<ul><li>b<ul><li>c<ul><li>d</li></ul></li></ul></li></ul></li><li>e</li></ul>",
        "<ol><li>a<ol><li>b<ul><li>c</li><li>d</li></ul></li></ol></li></ol>",
        "<ol><li>a<ul><li>b<ul><li>c</li></ul></li><li>d</li></ul></li></ol>",
    });
}

// The numbering kinds of an ol's or li's type attribute, whose case counts;
// a style of the element's own goes before it.
TEST_F(ListMarkersTest, NumberingTypes) {
    CheckMarkers({
        "<ol type=\"a\"><li>a</li><li>b</li></ol>",
        "<ol type=\"A\"><li>a</li><li>b</li></ol>",
        "<ol type=\"i\"><li>a</li><li>b</li><li>c</li><li>d</li></ol>",
        "<ol type=\"I\"><li>a</li><li>b</li><li>c</li><li>d</li></ol>",
        "<ol type=\"1\"><li>a</li><li>b</li></ol>",
        "<ol><li>a<ol type=\"a\"><li>b</li><li>c</li></ol></li><li>d</li></ol>",
        "<ol type=\"a\" style=\"list-style-type: upper-roman\"><li>a</li><li>b</li></ol>",
        "<ul><li type=\"square\">a</li></ul>",
    });
}

// A list or an item whose list style is none shows no marker: its
// paragraphs stand at the list's indent without one.
TEST_F(ListMarkersTest, ListsWithoutMarkers) {
    CheckMarkers({
        "<ul style=\"list-style: none\"><li>a</li><li>b</li></ul>after",
        "<ul style=\"list-style-type: none\"><li>a</li><li>b</li></ul><ul><li>c</li></ul>",
        "<style>ul.plain { list-style: none }</style><ul class=\"plain\"><li>a<ul class=\"plain\"><li>b</li></ul>"
        "</li><li>c</li></ul>",
        "<style>ul.no-bullet { list-style: none }</style><ul class=\"no-bullet\"><li>a<ul class=\"no-bullet\"><li>b"
        "</li></ul></li><li>c</li></ul><ul><li>d</li></ul>",
        // Rules whose selector starts with an id are not read: this one
        // selects no list of the page.
        "<style>#toc ul { list-style-type: none }</style><ul><li>a<ul><li>b</li></ul></li></ul>",
        "<ol style=\"list-style-type: none\"><li>a</li><li>b</li></ol>",
        "<ul type=\"none\"><li>a</li></ul>",
        "<ul><li>a</li><li style=\"list-style: none\">b</li><li>c</li></ul>",
        "<ul style=\"list-style: none\"><li>a<ul><li>b</li><li>c</li></ul></li><li>d</li></ul>",
    });
}

// What an item holds after a nested list or a table goes on in the item,
// and the item's list numbers on.
TEST_F(ListMarkersTest, ItemsGoOnAfterANestedListOrATable) {
    CheckMarkers({
        "<ol><li>a<ol><li>b</li></ol>after</li><li>c</li></ol>",
        "<ul><li>a<ul><li>b<ul><li>c</li></ul>after c</li></ul>after b</li><li>d</li></ul>",
        "<ol><li><p>Bug fixes:</p><ol><li>one</li><li>two</li></ol><p>Hashes:</p><ol><li>h</li></ol></li>"
        "<li>next</li></ol>",
        "<ol><li>a<table><tr><td>cell</td></tr></table></li><li>b</li></ol>",
        "<ol><li>a<table><tr><td>cell</td></tr></table>more</li><li>b</li><li>c</li></ol>",
        "<ul><li>a</li></ul><blockquote>quoted</blockquote><ul><li>b</li></ul>",
        "<ol><li>a</li></ol><p>between</p><ol><li>b</li></ol>",
        // The nested list wrapped in blocks of the item (as generated
        // manuals wrap each list in a div): what follows those blocks in
        // the item still goes on in the item.
        "<ul><li><p>a</p><div><div><ul><li>b</li><li>c</li></ul></div></div><div><p>after</p></div></li>"
        "<li>d</li></ul>",
        "<ol><li><p>a</p><div><ol><li>b</li></ol></div><p>after</p></li><li>c</li></ol>",
        "<ul><li>a<div><ul><li>b</li></ul></div></li><li>c</li></ul>",
        // A comment after a nested list is nothing that goes on in the
        // item: the list after is a list of its own, counting from 1.
        "<ol><li>a<ol><li>b</li></ol><!-- more --></li></ol><ol><li>c</li></ol>",
        "<ol><li>a<ol><li>b</li></ol>\n<!-- more -->\n</li></ol>\n<ol><li>c</li><li>d</li></ol>",
    });
}

// A list that ends a table cell after a heading, a form or a paragraph
// holds its own items only: the cell's paragraph after it is none of them.
TEST_F(ListMarkersTest, ListsThatEndATableCell) {
    CheckMarkers({
        "<table><tr><td><form action=\"x\"><input name=\"q\"></form><ul><li>a</li><li>b</li></ul></td></tr></table>",
        "<table><tr><td><h1>T</h1><ul><li>a</li><li>b</li></ul></td></tr></table>",
        "<table><tr><td><center><b>M</b></center></td></tr><tr><td><form action=\"x\"><input name=\"q\"></form>"
        "<ul><li>a</li><li>b</li></ul></td></tr></table><table><tr><td><ul><li>c</li><li>d</li></ul></td></tr></table>",
        "<table><tr><td><ul><li>a</li><li>b</li></ul></td></tr></table>",
        "<table><tr><td><h1>T</h1><ol><li>a<ul><li>b</li></ul></li><li>c</li></ol></td></tr></table>",
        "<table><tr><td><h1>T</h1><ul><li>a</li><li>b</li></ul>after</td></tr></table>",
        "<table><tr><td><p>T</p><ul><li>a</li><li>b</li></ul></td><td>x</td></tr></table>",
        "<div><h1>T</h1><ul><li>a</li><li>b</li></ul></div><p>z</p>",
    });
}

TEST_F(ListRenderingTest, ItemsOfSeveralBlocks) {
    Check({
        {"li with p and p", "<ol><li><p>one</p><p>two</p></li><li>three</li></ol>", "1. one\n  two\n2. three"},
        {"li with div and div", "<ol><li><div>a</div><div>b</div></li><li>c</li><li>d</li></ol>",
         "1. a\n  b\n2. c\n3. d"},
        {"li with pre", "<ol><li>a<pre>code</pre></li><li>b</li></ol>", "1. a\n  code\n2. b"},
        {"li with pre of two lines, text after it", "<ol><li>a<pre>l1\nl2</pre>z</li><li>b</li></ol>",
         "1. a\n  l1\n  l2\n  z\n2. b"},
        {"ul with p and p", "<ul><li><p>one</p><p>two</p></li><li><p>three</p><p>four</p></li></ul>",
         "* one\n  two\n* three\n  four"},
        {"li with a heading", "<ol><li><h3>T</h3>text</li><li>b</li></ol>", "1. T\n  text\n2. b"},
        {"li with blockquote", "<ol><li>a<blockquote>q</blockquote>b</li><li>c</li></ol>", "1. a\n  q\n  b\n2. c"},
        {"li with center", "<ol><li>a<center>c</center>b</li><li>c</li></ol>", "1. a\n  c\n  b\n2. c"},
        {"li with dl", "<ol><li>a<dl><dt>t</dt><dd>d</dd></dl></li><li>c</li></ol>", "1. a\n  t\n  d\n2. c"},
        {"li with a div of paragraphs", "<ul><li><div><p>a</p><p>b</p></div>c</li><li>d</li></ul>",
         "* a\n  b\n  c\n* d"},
        {"li with br", "<ol><li>a<br>b</li><li>c</li></ol>", "1. a\n  b\n2. c"},
        // The table stands in the item, and the numbers go on after it.
        {"li with a table", "<ol><li>a<table><tr><td>cell</td></tr></table></li><li>b</li></ol>",
         "1. a\n  cell\n2. b"},
        {"li with a table and text after it",
         "<ol><li>a<table><tr><td>cell</td></tr></table>more</li><li>b</li></ol>", "1. a\n  cell\n  more\n2. b"},
    });
}

TEST_F(ListRenderingTest, NestedLists) {
    Check({
        {"three deep, mixed",
         "<ol><li>a<ul><li>b<ol><li>c</li><li>d</li></ol></li><li>e</li></ul></li><li>f</li></ol>",
         "1. a\n  * b\n    1. c\n    2. d\n  * e\n2. f"},
        {"ol in ul", "<ul><li>a<ol><li>b</li><li>c</li></ol></li><li>d</li></ul>", "* a\n  1. b\n  2. c\n* d"},
        {"paragraphs, then a nested list", "<ol><li><p>a</p><p>a2</p><ol><li>b</li></ol></li><li>c</li></ol>",
         "1. a\n  a2\n  1. b\n2. c"},
    });
}

TEST_F(ListRenderingTest, AdjacentLists) {
    Check({
        {"ol, ol", "<ol><li>a</li><li>b</li></ol><ol><li>c</li><li>d</li></ol>", "1. a\n2. b\n1. c\n2. d"},
        {"ul, ul", "<ul><li>a</li></ul><ul><li>b</li></ul>", "* a\n* b"},
        {"ol, ul", "<ol><li>a</li><li>b</li></ol><ul><li>c</li><li>d</li></ul>", "1. a\n2. b\n* c\n* d"},
        {"ol, p, ol", "<ol><li>a</li><li>b</li></ol><p>mid</p><ol><li>c</li></ol>", "1. a\n2. b\nmid\n1. c"},
        {"nested lists in two items",
         "<ol><li>a<ol><li>b</li><li>c</li></ol></li><li>d<ol><li>e</li></ol></li></ol>",
         "1. a\n  1. b\n  2. c\n2. d\n  1. e"},
        {"an ol after a nested list's parent",
         "<ol><li>a<ol><li>b</li></ol></li></ol><ol><li>c<ol><li>d</li></ol></li></ol>",
         "1. a\n  1. b\n1. c\n  1. d"},
        {"a ul after a nested list's parent",
         "<ul><li>a<ul><li>b</li></ul></li></ul><ul><li>c<ul><li>d</li></ul></li></ul>", "* a\n  * b\n* c\n  * d"},
    });
}

TEST_F(ListRenderingTest, BlockEdgesOfTheReport) {
    Check({
        {"center", "<center>cent</center>cz", "cent\ncz"},
        {"p first", "<p>one</p>two<p>three</p>four", "one\ntwo\nthree\nfour"},
        {"blockquote first", "<blockquote>q</blockquote>after", "q\nafter"},
        {"select", "<select><option>one<option>two</select>", "one\ntwo"},
        {"menu", "<div><menu><li>i</li></menu>aftermenu</div>", "* i\naftermenu"},
        {"legend", "<fieldset><legend>leg</legend>fs</fieldset>", "leg\nfs"},
    });
}

// Every element a browser shows as a block, holding "in" (with what the
// element needs around it to show).
struct block_case {
    const char* element;
    const char* open;
    const char* close;
    const char* view;  // of the element alone
    bool plain;
};

const block_case kBlocks[] = {
    {"address", "<address>", "</address>", "in", true},
    {"article", "<article>", "</article>", "in", true},
    {"aside", "<aside>", "</aside>", "in", true},
    {"blockquote", "<blockquote>", "</blockquote>", "in", true},
    {"center", "<center>", "</center>", "in", true},
    {"dd", "<dl><dd>", "</dd></dl>", "in", true},
    {"dt", "<dl><dt>", "</dt></dl>", "in", true},
    {"dt and dd", "<dl><dt>term</dt><dd>", "</dd></dl>", "term\nin", true},
    {"details", "<details open><summary>sum</summary>", "</details>", "sum\nin", true},
    {"dialog", "<dialog open>", "</dialog>", "in", true},
    {"dir", "<dir><li>", "</li></dir>", "* in", true},
    {"div", "<div>", "</div>", "in", true},
    {"dl", "<dl>", "</dl>", "in", true},
    {"fieldset", "<fieldset>", "</fieldset>", "in", true},
    {"figcaption", "<figure><figcaption>cap</figcaption>", "</figure>", "cap\nin", true},
    {"figure", "<figure>", "</figure>", "in", true},
    {"footer", "<footer>", "</footer>", "in", true},
    {"form", "<form>", "</form>", "in", true},
    {"h1", "<h1>", "</h1>", "in", true},
    {"h2", "<h2>", "</h2>", "in", true},
    {"h3", "<h3>", "</h3>", "in", true},
    {"h4", "<h4>", "</h4>", "in", true},
    {"h5", "<h5>", "</h5>", "in", true},
    {"h6", "<h6>", "</h6>", "in", true},
    {"header", "<header>", "</header>", "in", true},
    {"hgroup", "<hgroup><h1>title</h1><p>", "</p></hgroup>", "title\nin", true},
    // The rule stands in the paragraph, which the plain text rendering
    // writes on one line (it writes nothing for a rule).
    {"hr", "<hr>", "", "", false},
    {"legend", "<fieldset><legend>leg</legend>", "</fieldset>", "leg\nin", true},
    {"li", "<ul><li>", "</li></ul>", "* in", true},
    {"listing", "<listing>", "</listing>", "in", true},
    {"main", "<main>", "</main>", "in", true},
    {"menu", "<menu><li>", "</li></menu>", "* in", true},
    {"nav", "<nav>", "</nav>", "in", true},
    {"ol", "<ol><li>", "</li></ol>", "1. in", true},
    {"p", "<p>", "</p>", "in", true},
    {"plaintext", "<plaintext>", "", "in", true},
    {"pre", "<pre>", "</pre>", "in", true},
    {"section", "<section>", "</section>", "in", true},
    {"summary", "<details open><summary>", "</summary>det</details>", "in\ndet", true},
    {"table", "<table><tr><td>", "</td></tr></table>", "in", true},
    {"ul", "<ul><li>", "</li></ul>", "* in", true},
    {"xmp", "<xmp>", "</xmp>", "in", true},
    {"option", "<select><option>one<option>", "</select>", "one\nin", true},
    {"optgroup", "<select><optgroup label=g><option>", "</optgroup></select>", "in", true},
};

TEST_F(ListRenderingTest, EveryBlockEndsItsLine) {
    std::vector<page_case> cases;
    for (const block_case& b : kBlocks) {
        const std::string inner = std::string(b.view).find("in") != std::string::npos ? "in" : "";
        const std::string element = std::string(b.open) + inner + b.close;
        // plaintext takes the rest of the page as its text.
        const std::string after = std::string(b.element) == "plaintext" ? "" : "after";
        cases.push_back({std::string(b.element) + " first in the body", element + after, Lines({b.view, after}),
                         b.plain});
        cases.push_back({std::string(b.element) + " between texts", "before" + element + after,
                         Lines({"before", b.view, after}), b.plain});
        if (after.empty()) continue;
        cases.push_back({std::string(b.element) + " in a div", "<div>before" + element + "after</div>",
                         Lines({"before", b.view, "after"}), b.plain});
    }
    Check(cases);
}

}  // namespace
