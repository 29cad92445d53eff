// The parse set-up over libtidy: its steps switched on through libtidy's
// options, what reaches the import's tree, the image test, and the refusals
// (memory, the input cap, nesting, a broken tree), each of which leaves
// nothing behind.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/parser_input.h"
#include "htmlimport/word2000_notes.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/scratch_dir.h"

namespace {

struct ContextFree {
    void operator()(html_import_context* c) const { std::free(c); }
};
using ContextPtr = std::unique_ptr<html_import_context, ContextFree>;

// The tree as text: elements with their attributes as written, texts as
// stored; comments, sections and the document type left out.
void Dump(const html_node* node, const html_lexer* lexer, std::string& out) {
    for (; node; node = node->next) {
        if (node->type == HTML_TEXT_NODE) {
            if (lexer && node->end > node->start && node->end <= lexer->length)
                out.append(reinterpret_cast<const char*>(lexer->text) + node->start, node->end - node->start);
            continue;
        }
        if (!IsHtmlElement(node)) {
            Dump(node->content, lexer, out);
            continue;
        }
        out += "<";
        out += node->element ? node->element : "?";
        for (const html_attr* a = node->attributes; a; a = a->next) {
            out += " ";
            out += a->name ? a->name : "?";
            if (a->value) out += std::string("=\"") + a->value + "\"";
        }
        out += ">";
        Dump(node->content, lexer, out);
        if (node->type != HTML_START_END_TAG) out += std::string("</") + (node->element ? node->element : "?") + ">";
    }
}

// The body's content only.
std::string BodyOf(const std::string& tree) {
    const size_t start = tree.find("<body>");
    const size_t end = tree.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos) return tree;
    return tree.substr(start + 6, end - start - 6);
}

class ParseSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetParseSwitchesForTests();
        PlatformTestResetFailures();
        PlatformTestClearLog();
        live_ = MemLiveBlockCount();
        context_.reset(static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
        context_->session = &session_;
    }
    void TearDown() override {
        FreeParsedHTML(context_.get());
        POOL_FREE(&session_, context_->doclink_text);
        context_->doclink_text = nullptr;
        EXPECT_EQ(MemLiveBlockCount(), live_) << "blocks left behind";
        ResetParseSwitchesForTests();
        PlatformTestResetFailures();
    }

    STATUS Inline(const std::string& html, const char* options = "indent") {
        FreeParsedHTML(context_.get());
        return LoadAndParseHTMLInline(html.c_str(), static_cast<DWORD>(html.size()), options, context_.get());
    }
    std::string Tree() const {
        std::string out;
        Dump(context_->document, context_->lexer, out);
        return out;
    }
    std::string Body() const { return BodyOf(Tree()); }

    LSXLsiSession session_;
    ContextPtr context_;
    long live_ = 0;
};

TEST_F(ParseSetupTest, ParsesMemoryTextIntoTheImportsTree) {
    ASSERT_EQ(Inline("<p>Hello <b>world</b></p>"), NOERROR);
    ASSERT_NE(context_->document, nullptr);
    ASSERT_NE(context_->lexer, nullptr);
    EXPECT_EQ(Body(), "<p>Hello <b>world</b></p>");
    EXPECT_EQ(LastParseTrace().tidy_called, 1u);
}

// libtidy's own steps, each switched on by its option.
struct StepCase {
    const char* name;
    const char* html;
    const char* options;
    DWORD logical_emphasis;
    const char* body;  // the body's content after the parse
};

TEST_F(ParseSetupTest, LibtidysStepsThroughItsOptions) {
    const StepCase cases[] = {
        {"nested emphasis merged", "<p><b><b>x</b></b></p>", "indent", 0, "<p><b>x</b></p>"},
        // 5.6.0 drops the inner start tag, so its end tag closes the outer.
        {"nested emphasis with text before", "<p><i>y<i>z</i></i></p>", "indent", 0, "<p><i>y</i>z</p>"},
        {"dir to a div with a left margin", "<dir>indented</dir>", "indent", 0,
         "<div style=\"margin-left: 2em\">indented</div>"},
        {"i kept without logical emphasis", "<p><i>x</i><b>y</b></p>", "indent", 0, "<p><i>x</i><b>y</b></p>"},
        {"i to em with logical emphasis", "<p><i>x</i><b>y</b></p>", "indent", 1,
         "<p><em>x</em><strong>y</strong></p>"},
        {"clean: center and font to class rules", "<center>c</center><p><font color=\"red\">f</font></p>",
         "clean indent", 0, "<div class=\"c1\">c</div><p><span class=\"c2\">f</span></p>"},
        {"no clean: center and font kept", "<center>c</center><p><font color=\"red\">f</font></p>", "indent", 0,
         "<center>c</center><p><font color=\"red\">f</font></p>"},
        {"an HTML5 page keeps dir as a list without items", "<!DOCTYPE html><html><body><dir>text</dir></body></html>", "indent",
         0, "<ul>text</ul>"},
        {"an empty named anchor is kept", "<p><a name=\"here\"></a>x</p>", "indent", 0,
         "<p><a name=\"here\" id=\"here\"></a>x</p>"},
        {"empty elements dropped", "<p>x<span></span></p><p></p>", "indent", 0, "<p>x</p>"},
        {"blanks at inline edges moved out", "<p>a<span style=\"font-family:monospace\">  x  </span>b</p>",
         "indent", 0, "<p>a <span style=\"font-family:monospace\">x</span> b</p>"},
        {"href written empty has no value", "<p><a href=\"\">t</a></p>", "indent", 0, "<p><a href>t</a></p>"},
        {"file names and base paths keep their bytes", "<p><a href=\"x/$File/a b.gif\">t</a></p>", "indent", 0,
         "<p><a href=\"x/$File/a b.gif\">t</a></p>"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParseSwitches().logical_emphasis = c.logical_emphasis;
        ASSERT_EQ(Inline(c.html, c.options), NOERROR);
        EXPECT_EQ(Body(), c.body);
    }
}

TEST_F(ParseSetupTest, CleanPutsItsClassRulesInAStyleElement) {
    ASSERT_EQ(Inline("<center>c</center><p><font color=\"red\">f</font></p>", "clean indent"), NOERROR);
    const std::string tree = Tree();
    EXPECT_NE(tree.find("div.c1 {text-align: center}"), std::string::npos) << tree;
    EXPECT_NE(tree.find("span.c2 {color: red}"), std::string::npos) << tree;
}

// What the copy makes of texts, attributes and bytes.
TEST_F(ParseSetupTest, CopyDetails) {
    struct Case {
        const char* name;
        const char* html;
        const char* options;
        const char* body;
    } cases[] = {
        {"nbsp a blank, &#160; the character 160", "<p title=\"a&nbsp;b&#160;c\">x&nbsp;y&#160;z &eacute; &foo;</p>",
         "indent", "<p title=\"a b\xC2\xA0" "c\">x y\xC2\xA0z \xC3\xA9 &foo;</p>"},
        {"raw bytes and controls come back as single bytes", "<p>a\xE9\x01" "b\xFF</p>", "CharEncoding=raw indent",
         "<p>a\xE9\x01" "b\xFF</p>"},
        {"latin-1 read as latin-1", "<p>\xE9</p>", "CharEncoding=latin1 indent", "<p>\xC3\xA9</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Inline(c.html, c.options), NOERROR);
        EXPECT_EQ(Body(), c.body);
    }
}

TEST_F(ParseSetupTest, StyleGetsItsTypeAndMetaCharsetStaysAsWritten) {
    ASSERT_EQ(Inline("<html><head><meta name=\"content-type\" http-equiv=\"Content-Type\" "
                     "content=\"text/html; charset=ISO-8859-1\"><style>p {color: red}</style></head>"
                     "<body><p>x</p></body></html>"),
              NOERROR);
    const std::string tree = Tree();
    EXPECT_NE(tree.find("<style type=\"text/css\">"), std::string::npos) << tree;
    EXPECT_NE(tree.find("content=\"text/html; charset=ISO-8859-1\""), std::string::npos) << tree;
    EXPECT_STREQ(ParsedHTMLPageCharset(context_.get()), "ISO-8859-1");
}

TEST_F(ParseSetupTest, ErrorsAndWarningsReachTheTotals) {
    ASSERT_EQ(Inline("<p>fine</p>"), NOERROR);
    const html_parse_totals fine = ParsedHTMLTotals(context_.get());
    ASSERT_EQ(Inline("<p>x</q><foo>y</foo></p>"), NOERROR) << "errors do not fail the parse";
    const html_parse_totals broken = ParsedHTMLTotals(context_.get());
    EXPECT_GT(broken.errors, 0u);
    EXPECT_EQ(fine.errors, 0u);
    // A Windows-1252 quote is the byte source's warning.
    ASSERT_EQ(Inline("<html><head><title>t</title></head><body><p>\x93q\x94</p></body></html>",
                     "CharEncoding=latin1 indent"),
              NOERROR);
    EXPECT_GE(ParsedHTMLTotals(context_.get()).warnings, 2u);
    ASSERT_EQ(Inline("<p>x</p>", "errors indent"), NOERROR);
    EXPECT_EQ(ParsedHTMLTotals(context_.get()).errors_only, 1u);
}

// Images the import cannot take stop a memory-text import.
TEST_F(ParseSetupTest, RemoteImages) {
    ScratchDataDir data;
    MessageCapture capture;
    capture.Start();
    struct Case {
        const char* name;
        const char* html;
        const char* no_image_skip;
        STATUS status;
    } cases[] = {
        {"cid: image", "<p><img src=\"cid:part1\" alt=a></p>", nullptr, NOERROR},
        {"CID: in capitals", "<p><img src=\"CID:part1\" alt=a></p>", nullptr, NOERROR},
        {"relative name", "<p><img src=\"pic.gif\" alt=a></p>", nullptr, STATUS_IMAGES_SKIPPED},
        {"URL", "<p><img src=\"http://example.com/a.gif\" alt=a></p>", nullptr, STATUS_IMAGES_SKIPPED},
        {"no src", "<p><img alt=a></p>", nullptr, NOERROR},
        {"first src decides", "<p><img src=\"cid:a\" src=\"b.gif\" alt=a></p>", nullptr, NOERROR},
        {"OstrelNoImageSkip lets it through", "<p><img src=\"pic.gif\" alt=a></p>", "1", NOERROR},
        {"OstrelNoImageSkip 0 does not", "<p><img src=\"pic.gif\" alt=a></p>", "0", STATUS_IMAGES_SKIPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSSetEnvironmentVariable("OstrelNoImageSkip", c.no_image_skip);
        PlatformTestClearLog();
        CapturedMessages().clear();
        EXPECT_EQ(Inline(c.html), c.status);
        const bool refused = c.status == STATUS_IMAGES_SKIPPED;
        EXPECT_EQ(context_->document == nullptr, refused);
        EXPECT_EQ(context_->lexer == nullptr, refused);
        const std::vector<std::string> log = LogLines();
        const std::string line = "Ostrel: Rendering skipped due to URL images";
        if (refused) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find(line), std::string::npos) << log[0];
            ASSERT_EQ(CapturedMessages().size(), 1u);
            EXPECT_EQ(CapturedMessages()[0], line);
            EXPECT_EQ(context_->doclink_text, nullptr);
        } else {
            EXPECT_TRUE(log.empty());
            EXPECT_TRUE(CapturedMessages().empty());
        }
    }
    OSSetEnvironmentVariable("OstrelNoImageSkip", nullptr);
}

TEST_F(ParseSetupTest, IncludesRemoteImagesOnTheImportsTree) {
    struct Case {
        const char* html;
        int found;
    } cases[] = {
        {"<p><img src=\"cid:x\" alt=a></p>", 0},
        {"<p><img src=\"a.gif\" alt=a></p>", 1},
        {"<p><img alt=a></p>", 0},
        {"<table><tr><td><p><img src=\"/x/a.gif\" alt=a></p></td></tr></table>", 1},
    };
    OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        ASSERT_EQ(Inline(c.html), NOERROR);
        EXPECT_EQ(IncludesRemoteImages(context_->document), c.found);
    }
    EXPECT_EQ(IncludesRemoteImages(nullptr), 0);
    OSSetEnvironmentVariable("OstrelNoImageSkip", nullptr);
}

}  // namespace
