// The import's tree, before its own passes, against Debian's tidy command
// (the same libtidy) on the same UTF-8: tests/htmlimport/tidy_tree_check.py
// compares elements, attributes and texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/html_pages.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/parser_input.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

// Stands in for an import pass: it leaves the tree alone and returns NOERROR, so the parse goes on
// as after a pass that succeeded.
STATUS NoPass(html_import_context*, html_node*, html_source_kind) { return NOERROR; }

// Opens with "wb" so that no platform translates line ends on the way to the file. ASSERT_NE
// returns from this function alone: after a failed open the test is marked as failed, but the
// caller still runs on.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A page like the benchmark's, from a fixed seed: headings, paragraphs with
// inline markup and links, lists, tables, a style sheet, entities and
// non-ASCII text. No tabs, CRs or controls, so the file's bytes are what
// libtidy is fed.
std::string GeneratedPage(size_t size, unsigned seed) {
    // The C++ standard fixes mt19937's sequence for a seed, and the plain modulo used below adds
    // no distribution that a library may implement its own way. The order in which the phrase
    // calls of one expression run is left to the compiler, so words may change places between
    // builds; tidy and the import still read the same file.
    std::mt19937 random(seed);
    // The 5 after the euro sign is written \x35 because a plain 5 behind \xAC would be taken as
    // one more hex digit of that escape.
    const char* words[] = {"alpha", "beta", "gamma", "&eacute;t&eacute;", "na\xC3\xAFve", "&nbsp;", "&#160;",
                           "&amp;", "\xE2\x82\xAC\x35", "&lt;tag&gt;", "\xE6\x97\xA5\xE6\x9C\xAC", "&copy;", "x"};
    // Joins count picks from words with single blanks. Each call moves the shared generator on, so
    // its words depend on the draws made before it.
    auto phrase = [&](int count) {
        std::string out;
        for (int i = 0; i < count; i++) {
            if (i) out += ' ';
            out += words[random() % (sizeof words / sizeof words[0])];
        }
        return out;
    };
    std::string page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head><title>Page</title>\n"
        "<style type=\"text/css\">p.note { color: red } h2 { font-size: 14pt }</style></head><body>\n";
    int n = 0;
    // The size is tested before each piece is added, so the page passes it by less than one piece,
    // plus the closing tags. n rises once a piece, which keeps the link and image names of
    // different pieces apart.
    while (page.size() < size) {
        switch (random() % 6) {
        case 0:
            page += "<h2>" + phrase(3) + "</h2>\n";
            break;
        case 1:
            page += "<p class=\"note\">" + phrase(5) + " <b>" + phrase(2) + "</b> <i>" + phrase(2) +
                    "</i> <a href=\"page" + std::to_string(n) + ".htm?a=1&amp;b=2\" title=\"" + phrase(2) +
                    "\">" + phrase(2) + "</a>, " + phrase(4) + "</p>\n";
            break;
        case 2:
            // The li elements have no end tags, so libtidy must decide where they close: the
            // second one holds the whole ol.
            page += "<ul><li>" + phrase(3) + "<li>" + phrase(2) + "<ol><li>" + phrase(2) + "</ol></ul>\n";
            break;
        case 3:
            // Attributes come here in three spellings: quoted (border), unquoted (valign=top) and
            // without a value (nowrap).
            page += "<table border=\"1\" width=\"80%\"><tr><th>" + phrase(1) + "</th><th>" + phrase(1) +
                    "</th></tr><tr><td valign=top>" + phrase(3) + "</td><td nowrap>" + phrase(2) +
                    "<br>" + phrase(1) + "</td></tr></table>\n";
            break;
        case 4:
            page += "<p>" + phrase(6) + "<font color=\"#ff0000\" face=\"Arial\">" + phrase(2) + "</font> <span style=\"font-weight:bold\">" +
                    phrase(2) + "</span> <img src=\"i" + std::to_string(n) + ".gif\" alt=\"" + phrase(1) + "\"></p>\n";
            break;
        default:
            page += "<div align=center>" + phrase(4) + "<p>" + phrase(3) + "</div>\n";
            break;
        }
        n++;
    }
    return page + "</body></html>\n";
}

// Runs the import's parse with the pass table filled with NoPass and puts the result before the
// checking script. Parse must come before Check, as the two share nothing but the files Page() and
// Tree() name. The pass table and the parse switches are process-wide, so SetUp and TearDown keep
// them from reaching other tests.
class TidyTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetParseSwitchesForTests();
        InitHTMLExtract(1);
        // Saved after InitHTMLExtract, so TearDown puts back the table as that call left it. The
        // seven NoPass entries fill the slots by position.
        saved_passes_ = html_parse_pass_slots;
        html_parse_pass_slots = {NoPass, NoPass, NoPass, NoPass, NoPass, NoPass, NoPass};
        // The memory must be zeroed: the first Parse calls free_parse on this context before
        // anything has been parsed into it.
        context_ = static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context)));
        ASSERT_NE(context_, nullptr);
        context_->session = &session_;
    }
    void TearDown() override {
        // The parse and the pool text hang on the context and go first, while it and its session
        // still exist; the context itself came from calloc and goes back with free.
        html_parse_entry_points.free_parse(context_);
        POOL_FREE(&session_, context_->doclink_text);
        std::free(context_);
        html_parse_pass_slots = saved_passes_;
        ResetParseSwitchesForTests();
    }
    // The page parsed as a file import; its tree as htmltree prints it, in
    // TREE, beside the page in PAGE.
    void Parse(const std::string& page) {
        WriteFile(Page(), page);
        // Releases the tree of an earlier call, so a test can parse one page after another with
        // the same context.
        html_parse_entry_points.free_parse(context_);
        ASSERT_EQ(LoadAndParseHTML(Page().c_str(), "indent", context_), NOERROR);
        ASSERT_NE(context_->document, nullptr);
        const html_lexer* lexer = context_->lexer;
        // The nodes hold offsets into the lexer's text, so the printer needs that buffer and its
        // length beside the tree.
        WriteFile(Tree(), HtmlTreeText(context_->document, lexer->text, lexer->length, 0));
    }
    std::string Check(int* status) {
        // With 2>&1 the script's error output lands in the returned string too, so a Python
        // traceback shows up in the failed expectation.
        return RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/tidy_tree_check.py check " + Page() + " " +
                              Tree() + " 2>&1",
                          status);
    }
    // Both names are fixed: each Parse overwrites the pair, and Check sees the latest one.
    std::string Page() const { return dir_.File("page.htm"); }
    std::string Tree() const { return dir_.File("page.tree"); }

    ScratchDataDir dir_;
    LSXLsiSession session_;
    html_import_context* context_ = nullptr;
    html_parse_passes saved_passes_ = {};
};

TEST_F(TidyTreeTest, FixturePagesAgreeWithTidy) {
    struct Case {
        const char* what;
        const char* page;
    };
    const Case cases[] = {
        {"head, entities, comments, raw text",
         "<html><head><title>T &amp; t</title><meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=ISO-8859-1\"><style>p { x: \"&amp;\" }\n b{}</style><script>a &amp;&amp; b</script></head>"
         "<body><p class=\"a\" title=\"x&nbsp;y&#160;z &eacute;&foo;\">one <b>two</b>&eacute; \xC3\xA9 "
         "\xE2\x82\xAC &foo; &#x41;<br>\n<a name=\"top\"></a><!-- c --></p><pre>  a\n  b</pre>"
         "<p>x <textarea>  one\n  two  </textarea></p></body></html>"},
        {"no document type: lists, dir, blockquote, emphasis",
         "<dir>indented</dir><ul><li>a<ul><li>b</ul></ul><blockquote>q<blockquote>r</blockquote></blockquote>"
         "<center>c</center><p><font color=red>f</font><b><b>bb</b></b><i>i</i><dl><dt>t<dd>d</dl>"},
        {"tables and forms",
         "<table border=1><caption>cap</caption><thead><tr><th rowspan=5>h</th></tr></thead><tbody><tr><td nowrap "
         "alt=\"\">x<br></td><td><table><tr><td>inner</td></tr></table></td></tr></tbody></table>"
         "<form action=\"/x\"><input type=text name=q value=\"a&quot;b\"><select><option selected>o</select>"
         "</form><p><a href=\"\">empty link</a> <img src=\"cid:part1\" alt=\"\"> <img src=\"pic.gif\"></p>"},
        {"Word 2000 page",
         "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:w=\"urn:schemas-microsoft-com:office:word\">"
         "<head><meta name=Generator content=\"Microsoft Word 9\"><style>p.MsoNormal {margin:0}</style></head>"
         "<body lang=EN-US><p class=MsoNormal style='margin-left:.5in'><span lang=EN-US>Hello<o:p></o:p></span></p>"
         "<p class=MsoListBullet><![if !supportLists]><span style='font-family:Symbol'>\xC2\xB7<span "
         "style='font:7.0pt'>&nbsp;&nbsp; </span></span><![endif]>item</p><p class=MsoNormal><v:imagedata "
         "src=\"image001.png\" o:title=\"\"><w:wrap type=\"none\"></p></body></html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parse(c.page);
        // Starting from -1 means that a status left unset cannot pass for success. The output is
        // compared whole, so an extra warning beside "ok" fails the case too.
        int status = -1;
        const std::string out = Check(&status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "ok\n");
    }
}

TEST_F(TidyTreeTest, GeneratedPagesAgreeWithTidy) {
    // Both sizes use seed 50, so the larger page begins with the same pieces as the smaller one
    // and then goes on.
    for (size_t size : {20000u, 100000u}) {
        SCOPED_TRACE(size);
        Parse(GeneratedPage(size, 50));
        int status = -1;
        const std::string out = Check(&status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "ok\n");
    }
}

TEST_F(TidyTreeTest, TheBenchmarksPagesAgreeWithTidy) {
    struct Case {
        const char* what;
        std::string page;
    };
    // The pages are held as std::string, so they live through the loop below. They range from 100
    // KB to 2 MB, and each has a seed of its own.
    const Case cases[] = {{"page 100 KB", html_pages::Page(100 * 1024, 1)},
                          {"page 500 KB", html_pages::Page(500 * 1024, 2)},
                          {"page 2 MB", html_pages::Page(2 * 1024 * 1024, 3)},
                          {"Word 2000 page 500 KB", html_pages::WordPage(500 * 1024, 4)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parse(c.page);
        int status = -1;
        const std::string out = Check(&status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "ok\n");
    }
}

// The check itself: a tree that differs from tidy's in a text, an
// attribute or an element is refused.
TEST_F(TidyTreeTest, TheCheckRefusesATreeThatDiffers) {
    Parse("<html><head><title>t</title></head><body><p class=\"k\">one <b>two</b></p></body></html>");
    std::FILE* file = std::fopen(Tree().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string tree;
    char buffer[4096];
    // Reads until fread returns 0, so a tree longer than the 4096-byte buffer is taken whole.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) tree.append(buffer, n);
    std::fclose(file);
    struct Case {
        const char* from;
        const char* to;
    };
    // One change for each kind of difference: a text, an attribute value, an element name. Each
    // starts from the unchanged tree, so a refusal can be laid to that one change.
    const Case cases[] = {{"\"one \"", "\"onx \""}, {"class=\"k\"", "class=\"j\""}, {"<b>", "<i>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        std::string changed = tree;
        const size_t at = changed.find(c.from);
        // Stops if the printed form no longer contains the string; replace at npos would throw
        // instead of reporting.
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, std::strlen(c.from), c.to);
        WriteFile(Tree(), changed);
        int status = -1;
        const std::string out = Check(&status);
        EXPECT_NE(status, 0) << out;
        // rfind from position 0 is a test for the prefix. It tells a reported difference from a
        // script that broke down, which would also end with a nonzero status.
        EXPECT_EQ(out.rfind("FAIL: ", 0), 0u) << out;
    }
}

TEST_F(TidyTreeTest, AMissingTidyCommandFailsWithTheHint) {
    Parse("<p>x</p>");
    int status = -1;
    // The path after --tidy lies in the scratch directory, where nothing has created a file of
    // that name, so the test works whether or not tidy is installed.
    const std::string out = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/tidy_tree_check.py check " +
                                           Page() + " " + Tree() + " --tidy " + dir_.File("no-tidy") + " 2>&1",
                                       &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(out, "FAIL: the tidy command is missing: run scripts/install-deps\n");
}

}  // namespace
