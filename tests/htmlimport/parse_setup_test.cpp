// The parse set-up over libtidy: its steps switched on through libtidy's
// options, what reaches the import's tree, the image test, and the refusals
// (memory, the input cap, nesting, a broken tree), each of which leaves
// nothing behind.
#include <gtest/gtest.h>
#include <pthread.h>

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "htmlimport/html_import_entries.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/parser_input.h"
#include "htmlimport/tidy_allocator.h"
#include "htmlimport/word2000_notes.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/note_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

// Frees the struct alone, with free because it comes from calloc. The tree, the lexer and the pool
// texts hanging from it must have been given back before.
struct ContextFree {
    void operator()(html_import_context* c) const { std::free(c); }
};
using ContextPtr = std::unique_ptr<html_import_context, ContextFree>;

// The tree as text: elements with their attributes as written, texts as
// stored; comments, sections and the document type left out.
void Dump(const html_node* node, const html_lexer* lexer, std::string& out) {
    // Walks siblings in the loop and children by recursion, so a call on the document node writes
    // the whole tree in document order.
    for (; node; node = node->next) {
        if (node->type == HTML_TEXT_NODE) {
            // A text node holds offsets into the lexer's text, not a string of its own, which is
            // why the lexer is needed here. Nodes that are empty or reach past the text add
            // nothing.
            if (lexer && node->end > node->start && node->end <= lexer->length)
                out.append(reinterpret_cast<const char*>(lexer->text) + node->start, node->end - node->start);
            continue;
        }
        // The document node is no element either: it gets no tag of its own, but its content is
        // still walked.
        if (!IsHtmlElement(node)) {
            Dump(node->content, lexer, out);
            continue;
        }
        out += "<";
        out += node->element ? node->element : "?";
        for (const html_attr* a = node->attributes; a; a = a->next) {
            out += " ";
            out += a->name ? a->name : "?";
            // An attribute without a value is written as its bare name, so the cases below can
            // tell it from one with an empty string.
            if (a->value) out += std::string("=\"") + a->value + "\"";
        }
        out += ">";
        Dump(node->content, lexer, out);
        if (node->type != HTML_START_END_TAG) out += std::string("</") + (node->element ? node->element : "?") + ">";
    }
}

// The body's content only.
std::string BodyOf(const std::string& tree) {
    // Finds the bare tag, so a body with attributes, or a tree without a body such as XML input,
    // comes back whole and a failed comparison shows all of it. The 6 is the length of the start
    // tag.
    const size_t start = tree.find("<body>");
    const size_t end = tree.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos) return tree;
    return tree.substr(start + 6, end - start - 6);
}

// Each test starts with a zeroed context and must end with as many live blocks as it found.
// Switches and planned allocation failures are reset on both sides, because they would otherwise
// reach the next test.
class ParseSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetParseSwitchesForTests();
        PlatformTestResetFailures();
        PlatformTestClearLog();
        live_ = MemLiveBlockCount();
        // Zeroed, so that the tree, lexer and text pointers are null before the first parse.
        // Inline relies on this when it frees the previous tree first.
        context_.reset(static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
        context_->session = &session_;
    }
    // The tree and the doc-link text go back first and the blocks are counted after that; in
    // another order blocks still in use would be reported as left behind.
    void TearDown() override {
        FreeParsedHTML(context_.get());
        POOL_FREE(&session_, context_->doclink_text);
        context_->doclink_text = nullptr;
        EXPECT_EQ(MemLiveBlockCount(), live_) << "blocks left behind";
        ResetParseSwitchesForTests();
        PlatformTestResetFailures();
    }

    // Gives back the tree of the call before, so a test can parse page after page with one
    // context. Anything wanted from an earlier tree has to be read or copied before the next call.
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
    // A process-wide switch and not an option word, so it is set apart from the options string
    // before each parse.
    DWORD logical_emphasis;
    const char* body;  // the body's content after the parse
};

TEST_F(ParseSetupTest, LibtidysStepsThroughItsOptions) {
    // Pairs of rows show a step by its absence: the same center and font markup stays as written
    // without the word clean, and turns into a div and a span of classes c1 and c2 with it.
    // Likewise i and b become em and strong only when the switch is 1.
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
        // 5.6.0 keeps the line ends and inner blanks of a textarea but trims
        // its leading blanks and one trailing blank.
        {"textarea trimmed at its edges", "<form><textarea name=t>  a\n  b  </textarea></form>", "indent", 0,
         "<form><textarea name=\"t\">a\n  b </textarea></form>"},
        {"pre keeps its leading blanks", "<pre>  x  y</pre>", "indent", 0, "<pre>  x  y</pre>"},
        {"file names and base paths keep their bytes", "<p><a href=\"x/$File/a b.gif\">t</a></p>", "indent", 0,
         "<p><a href=\"x/$File/a b.gif\">t</a></p>"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each case, so the one case that needs 1 does not change those after it.
        ParseSwitches().logical_emphasis = c.logical_emphasis;
        ASSERT_EQ(Inline(c.html, c.options), NOERROR);
        EXPECT_EQ(Body(), c.body);
    }
}

TEST_F(ParseSetupTest, CleanPutsItsClassRulesInAStyleElement) {
    ASSERT_EQ(Inline("<center>c</center><p><font color=\"red\">f</font></p>", "clean indent"), NOERROR);
    const std::string tree = Tree();
    // The class names are those the clean-up put on the div and the span, so the rule and the
    // element have to agree or the page loses its centring and colour.
    EXPECT_NE(tree.find("div.c1 {text-align: center}"), std::string::npos) << tree;
    EXPECT_NE(tree.find("span.c2 {color: red}"), std::string::npos) << tree;
}

// What the copy makes of texts, attributes and bytes.
TEST_F(ParseSetupTest, CopyDetails) {
    // The literals are split after an escape wherever the next letter could be a hex digit:
    // written together, A0 and b would be read as one escape. The named and the numeric no-break
    // space both become C2 A0, and the unknown reference stays as text.
    struct Case {
        const char* name;
        const char* html;
        const char* options;
        const char* body;
    } cases[] = {
        {"references as libtidy reads them", "<p title=\"a&nbsp;b&#160;c\">x&nbsp;y&#160;z &eacute; &foo;</p>",
         "indent", "<p title=\"a\xC2\xA0" "b\xC2\xA0" "c\">x\xC2\xA0y\xC2\xA0z \xC3\xA9 &foo;</p>"},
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
    // The meta carries both a name and an http-equiv, and its charset differs from the encoding of
    // the tree's texts. It has to survive unchanged, since the page's charset is read from it
    // below.
    ASSERT_EQ(Inline("<html><head><meta name=\"content-type\" http-equiv=\"Content-Type\" "
                     "content=\"text/html; charset=ISO-8859-1\"><style>p {color: red}</style></head>"
                     "<body><p>x</p></body></html>"),
              NOERROR);
    const std::string tree = Tree();
    EXPECT_NE(tree.find("<style type=\"text/css\">"), std::string::npos) << tree;
    EXPECT_NE(tree.find("content=\"text/html; charset=ISO-8859-1\""), std::string::npos) << tree;
    char charset[256];
    ASSERT_TRUE(ParsedHTMLPageCharset(context_.get(), charset, sizeof charset));
    EXPECT_STREQ(charset, "ISO-8859-1");
}

TEST_F(ParseSetupTest, ErrorsAndWarningsReachTheTotals) {
    ASSERT_EQ(Inline("<p>fine</p>"), NOERROR);
    // Kept as a copy, because the next parse frees the tree these totals belong to.
    const html_parse_totals fine = ParsedHTMLTotals(context_.get());
    // Frameset within frameset is reported as an error but the parse still ends with NOERROR, so a
    // caller who cares must look at the totals.
    ASSERT_EQ(Inline("<frameset><frameset></frameset></frameset><frameset></frameset>"), NOERROR)
        << "errors do not fail the parse";
    const html_parse_totals broken = ParsedHTMLTotals(context_.get());
    EXPECT_GT(broken.errors, 0u);
    EXPECT_EQ(fine.errors, 0u);
    // A Windows-1252 quote is the byte source's warning.
    ASSERT_EQ(Inline("<html><head><title>t</title></head><body><p>\x93q\x94</p></body></html>",
                     "CharEncoding=latin1 indent"),
              NOERROR);
    // The page has two such bytes, 93 and 94, so at least two warnings are expected.
    EXPECT_GE(ParsedHTMLTotals(context_.get()).warnings, 2u);
    // Elements libtidy drops with their text kept are no errors.
    ASSERT_EQ(Inline("<p><st1:place>x</st1:place><foo>y</foo></p>"), NOERROR);
    EXPECT_EQ(ParsedHTMLTotals(context_.get()).errors, 0u);
    ASSERT_EQ(Inline("<p>x</p>", "errors indent"), NOERROR);
    // The option word errors is passed on as a flag in the totals; the page itself is parsed as
    // usual.
    EXPECT_EQ(ParsedHTMLTotals(context_.get()).errors_only, 1u);
}

// Images the import cannot take stop a memory-text import.
TEST_F(ParseSetupTest, RemoteImages) {
    ScratchDataDir data;
    MessageCapture capture;
    capture.Start();
    struct Case {
        // The status follows the src alone: one that begins with cid:, in either case of letters,
        // is accepted, as is an image with no src; a relative name is refused just like a full
        // URL. With two src attributes the first one counts.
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
        // Log and messages are emptied for each case, so the counts below cover this parse alone.
        PlatformTestClearLog();
        CapturedMessages().clear();
        EXPECT_EQ(Inline(c.html), c.status);
        const bool refused = c.status == STATUS_IMAGES_SKIPPED;
        // A refusal comes after the parse, when a tree exists, so both the tree and the lexer must
        // have been given back by the time the status is returned.
        EXPECT_EQ(context_->document == nullptr, refused);
        EXPECT_EQ(context_->lexer == nullptr, refused);
        const std::vector<std::string> log = LogLines();
        const std::string line = "Ostrel: Rendering skipped due to URL images";
        if (refused) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find(line), std::string::npos) << log[0];
            ASSERT_EQ(CapturedMessages().size(), 1u);
            EXPECT_EQ(CapturedMessages()[0], line);
            // The copy made for doc links must not outlive a refused page either.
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
    // Without this the parse would refuse the pages with remote images, and there would be no tree
    // left to put to the function.
    OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        ASSERT_EQ(Inline(c.html), NOERROR);
        EXPECT_EQ(IncludesRemoteImages(context_->document), c.found);
    }
    // No tree counts as no images.
    EXPECT_EQ(IncludesRemoteImages(nullptr), 0);
    OSSetEnvironmentVariable("OstrelNoImageSkip", nullptr);
}

// A heap that refuses any one block of a small page's parse: 263 each
// time, nothing left in the context, every block given back. The body is
// repeated until libtidy's small blocks fill more than one chunk, so that a
// chunk is refused in the middle of the parse too.
TEST_F(ParseSetupTest, AHeapFailureAtEachAllocationGives263) {
    // Has a head style, lists, a table, a link and a reference, so that many kinds of nodes and
    // attributes are allocated and each gets its turn to fail.
    std::string page = "<html><head><title>t</title><style>p {color: red}</style></head><body>";
    for (int i = 0; i < 100; i++)
        page +=
            "<h1>Head</h1><p>a <b>b</b> <a href=\"x.html\">link</a> &eacute;</p>"
            "<ul><li>one<li>two</ul><table><tr><td>c</td></tr></table>";
    page += "</body></html>";
    // Capture is started here and again at the end of each round, so that each round's output can
    // be checked on its own; the call after the loop closes the last one.
    testing::internal::CaptureStderr();
    DWORD reserve_peak = 0;
    // Refusals by what they hit: one small block of libtidy's served from
    // the reserve (its chunk was refused), a large one, or a block taken
    // after libtidy's parse.
    int chunks_refused = 0;
    int large_refused = 0;
    int later_refused = 0;
    int n = 1;
    // Round n refuses the n-th allocation. The loop ends at the first n for which nothing was
    // refused, which means that the parse needs fewer than n and all of them have been tried.
    for (;; n++) {
        SCOPED_TRACE(n);
        FreeParsedHTML(context_.get());
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        // Counted after the tree of the round before is freed, so the comparison at the end covers
        // this parse alone.
        const long before = MemLiveBlockCount();
        const STATUS status = Inline(page);
        // Read before the failure is switched off again, in case switching it off also clears the
        // count.
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestFailAllocation(0);
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            break;
        }
        EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
        // A lack of memory is told by the status alone: nothing goes to
        // the standard error stream (the pool logs its own, for the
        // doc-link copy).
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        testing::internal::CaptureStderr();
        PlatformTestClearLog();
        const DWORD reserve_used = LastParseTrace().reserve_used;
        reserve_peak = std::max<DWORD>(reserve_peak, reserve_used);
        // The reserve tells what was refused: much of it used means a large block, a little means
        // a small block whose chunk could not be had, and none although libtidy ran means that the
        // import's own copy was hit.
        if (reserve_used > TIDY_SMALL_LIMIT + 64) large_refused++;  // more than one small block and its header
        else if (reserve_used > 0) chunks_refused++;
        else if (LastParseTrace().tidy_called) later_refused++;
        EXPECT_EQ(context_->document, nullptr);
        EXPECT_EQ(context_->lexer, nullptr);
        // Given back here and not by the failed parse, so it has to go before the blocks are
        // counted.
        POOL_FREE(&session_, context_->doclink_text);
        context_->doclink_text = nullptr;
        EXPECT_EQ(MemLiveBlockCount(), before);
        // One broken round would most likely repeat for hundreds of values of n, so the first is
        // enough.
        if (HasFailure()) break;
    }
    testing::internal::GetCapturedStderr();
    // Without these minimums the test could pass while missing a whole kind of refusal, for
    // example if the page became too small to need a second chunk.
    EXPECT_GE(chunks_refused, 2) << "libtidy's first chunk and a later one";
    EXPECT_GE(large_refused, 2) << "libtidy's large blocks";
    EXPECT_GE(later_refused, 1) << "the copy's blocks";
    EXPECT_GT(reserve_peak, 0u) << "libtidy was served from the reserve";
    // After a refusal libtidy goes on for a while on the reserve. If this peak came near the
    // margin, the margin would have to grow.
    EXPECT_LT(reserve_peak, TIDY_RESERVE_MARGIN) << "what libtidy takes after a refusal fits the margin";
    RecordProperty("reserve_peak", static_cast<int>(reserve_peak));
}

// A page above the cap is refused as too large, not as a lack of memory.
TEST_F(ParseSetupTest, InputAboveTheCapIsRefusedBeforeLibtidy) {
    // Raw bytes above 127 go to libtidy as three UTF-8 bytes each.
    const size_t over = HTML_INPUT_CAP / 3 + 1;
    std::string page(over, '\xE9');
    MessageCapture capture;
    capture.Start();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Inline(page, "CharEncoding=raw indent"), STATUS_HTML_TOO_LARGE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    // The refusal comes before libtidy starts, so an oversized page costs no tree.
    EXPECT_EQ(LastParseTrace().tidy_called, 0u);
    EXPECT_EQ(context_->document, nullptr);
    EXPECT_EQ(context_->lexer, nullptr);
    const std::string message = "HTML import: the page is larger than 16 MB; it is not imported";
    ASSERT_EQ(CapturedMessages().size(), 1u);
    EXPECT_EQ(CapturedMessages()[0], message);
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(message), std::string::npos);
}

// Repeats the start tag count times, then the inner text, then the end tag count times. An empty
// close leaves the elements open; a close of another name tests how unmatched end tags are
// counted.
std::string Nested(const char* open, const char* close, long count, const char* inner = "x") {
    std::string page = "<html><head><title>t</title></head><body>";
    for (long i = 0; i < count; i++) page += open;
    page += inner;
    for (long i = 0; i < count; i++) page += close;
    return page + "</body></html>";
}

// What the thread needs and what it returns. It lives in the caller's frame, so the thread has to
// be joined before it goes away.
struct NestedRun {
    std::string page;
    html_import_context* context;
    STATUS status;
};

// Frees the tree in the thread too, so that the walk which takes a deep tree apart must also
// manage with the small stack. A length of 0 goes with a terminated string here.
void* RunNested(void* data) {
    NestedRun* run = static_cast<NestedRun*>(data);
    run->status = LoadAndParseHTMLInline(run->page.c_str(), 0, "indent", run->context);
    FreeParsedHTML(run->context);
    return nullptr;
}

TEST_F(ParseSetupTest, NestingAtTheLimitParsesOnASmallStack) {
    const long limit = HTML_NESTING_LIMIT;
    // For table, tr, td the expected nesting is the number of repeats and not three times that,
    // and likewise for the lists: elements whose end tag may be left out do not add to the count.
    struct Shape {
        const char* name;
        std::string page;
    } shapes[] = {
        {"div", Nested("<div>", "</div>", limit)},
        {"b", Nested("<b>", "</b>", limit)},
        {"table, tr, td", Nested("<table><tr><td>", "", limit)},
        {"ul, li", Nested("<ul><li>", "", limit)},
        {"dl, dd", Nested("<dl><dd>", "", limit)},
    };
    for (Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        NestedRun run = {shape.page, context_.get(), 0xFFFF};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        // One MiB. Whatever recursion the parse, the copy and the freeing use at the full nesting
        // limit has to fit in it; raising the limit means checking this again.
        pthread_attr_setstacksize(&attributes, 1024 * 1024);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, RunNested, &run), 0);
        // The status in run is read only after the thread has ended.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        EXPECT_EQ(run.status, NOERROR);
        EXPECT_EQ(LastParseTrace().nesting, limit);
    }
}

TEST_F(ParseSetupTest, NestingBeyondTheLimitIsRefused) {
    // One more than the test above accepts, so the two together pin the limit from both sides.
    const long over = HTML_NESTING_LIMIT + 1;
    // Each page is one that the count could get wrong by taking an end tag for a match, or by
    // skipping tags that libtidy does treat as elements. Counting too few would let a tree deeper
    // than the limit be built.
    const std::string pages[] = {
        Nested("<div>", "</div>", over),
        Nested("<table><tr><td>", "", over),
        // End tags of elements that are not open close nothing.
        Nested("<span>", "</i>", over),
        // Nor do end tags of elements closed before.
        "<html><body><i>x</i>" + Nested("</i>", "", over) + Nested("<i>", "", over),
        // A script's text holds no end tags.
        Nested("<div><script>'</div>'</script>", "</div>", over),
        Nested("<div><style>p {}</div></STYLE>", "</div>", over),
        // libtidy ends a script at any tag that begins with its end tag.
        "<html><body><script>a</scriptx>" + Nested("<div>", "", over),
        // "</" without a letter is text, the tag after it counts.
        Nested("</ <div>", "", over),
        Nested("</1<div>", "", over),
        // libtidy parses the elements inside these.
        "<html><head><title>" + Nested("<div>", "", over),
        "<html><body><textarea>" + Nested("<div>", "", over),
        "<html><body><xmp>" + Nested("<div>", "", over),
    };
    for (const std::string& page : pages) {
        PlatformTestClearLog();
        EXPECT_EQ(Inline(page), STATUS_INTERRUPTED);
        // The count is made on the text beforehand, since a tree this deep must not be built at
        // all.
        EXPECT_EQ(LastParseTrace().tidy_called, 0u);
        EXPECT_EQ(context_->document, nullptr);
        const std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("nests elements more than 1000 deep"), std::string::npos) << log[0];
    }
    // Siblings, empty elements and elements closed again do not add up.
    std::string flat = "<html><body>";
    // 3,000 repeats with open p and li elements still count as 2, the div and the span inside it;
    // the br and the img add nothing.
    for (int i = 0; i < 3000; i++) flat += "<div><p>p<br><img src=cid:x alt=a><span>s</span></div><li>";
    EXPECT_EQ(Inline(flat + "</body></html>"), NOERROR);
    EXPECT_EQ(LastParseTrace().nesting, 2);
}

// The count finds each tag after texts of any length, and a name by all
// its letters (names alike at their start, one longer than the room kept).
TEST_F(ParseSetupTest, NestingCountsTagsAfterTextsOfAnyLength) {
    const std::string long_name(70, 'q');
    // The text lengths 15, 16 and 17 lie on both sides of 16, and 300 is far past it: five div
    // starts must be found whichever it is. In the row of similar names four elements are started,
    // but the end tags close some before the last, so the deepest point is 3.
    const struct {
        std::string page;
        long nesting;
    } cases[] = {
        {"<div>" + std::string(15, 'x') + "<div>" + std::string(16, 'x') + "<div>" + std::string(17, 'x') +
             "<div>" + std::string(300, 'x') + "<div>x</div></div>",
         5},
        {"<b>" + std::string(40, 'x') + "</b><i>" + std::string(16, 'x') + "</i><u>", 1},
        {"<abc><abcd><ab></abcd></abcd><abcd>", 3},
        {"<" + long_name + "><" + long_name + "x></" + long_name + "y><span>", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Inline(c.page), NOERROR) << c.page;
        EXPECT_EQ(LastParseTrace().nesting, c.nesting) << c.page;
    }
}

// 990 unclosed font elements, then divs: libtidy's repair opens every
// font again inside each div.
std::string FontsAndDivs(int divs) {
    // 990 fonts and one div are 991 deep, below the limit of 1000, so the nesting check lets the
    // page through. With 1,000 divs the page has 5,940 + 12,000 = 17,940 bytes, yet the repair
    // would make 990 fonts for each div, nearly a million nodes.
    std::string page;
    for (int i = 0; i < 990; i++) page += "<font>";
    for (int i = 0; i < divs; i++) page += "<div>x</div>";
    return page;
}

// Pages that would hang or exhaust a server are refused within seconds,
// each with a status and a message naming its cause.
TEST_F(ParseSetupTest, HostilePagesAreRefusedQuicklyWithTheirCause) {
    // One page for each of the three limits: nesting, input size and libtidy's budget. Each has
    // its own message, and the first two are decided before libtidy is called.
    struct Case {
        const char* name;
        std::string page;
        STATUS status;
        const char* cause;
    } cases[] = {
        {"10,000 nested div", Nested("<div>", "</div>", 10000), STATUS_INTERRUPTED, "nests elements more than 1000 deep"},
        {"a 20 MB page", std::string(20u * 1024 * 1024, 'x'), STATUS_HTML_TOO_LARGE, "larger than 16 MB"},
        {"990 font and 1,000 div", FontsAndDivs(1000), STATUS_HTML_TOO_COMPLEX, "too large for its size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformTestClearLog();
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Inline(c.page), c.status);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no lack of memory is reported";
        // A generous bound meant to catch a parse that runs away, not to measure speed; the real
        // times are recorded in the test report.
        EXPECT_LT(seconds, 30.0);
        RecordProperty(c.name, std::to_string(seconds));
        EXPECT_EQ(context_->document, nullptr);
        EXPECT_EQ(context_->lexer, nullptr);
        const std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(c.cause), std::string::npos) << log[0];
    }
    // The same shape with a few divs is an ordinary page.
    FreeParsedHTML(context_.get());
    EXPECT_EQ(Inline(FontsAndDivs(20)), NOERROR);
    // The budget depends on the bytes fed to libtidy. 20 divs stay below it, which shows that the
    // shape as such is not refused, only its size.
    EXPECT_LT(LastParseTrace().tidy_peak, HtmlTidyBudget(LastParseTrace().fed_bytes));
}

// A heap that stays exhausted from some allocation on, while libtidy's
// repair builds thousands of nodes at the end of the input: the parse ends
// with 263 and gives back every block, however far libtidy got (it is left
// when its reserve runs out); the process goes on.
TEST_F(ParseSetupTest, AnExhaustedHeapEndsTheParseNotTheProcess) {
    const std::string page = FontsAndDivs(20);
    // 990 times 6 plus 20 times 12 is 6,180 bytes. The page has to stay small so that most
    // allocations come from the repair and not from reading the input.
    ASSERT_LT(page.size(), 6400u);
    testing::internal::CaptureStderr();
    int escaped = 0;
    int n = 1;
    // Tries each of the first 32 starting points and then each thirteenth (45, 58 and so on),
    // since every round is a whole parse and a step of one would take far too long.
    for (;; n += n < 32 ? 1 : 13) {
        SCOPED_TRACE(n);
        FreeParsedHTML(context_.get());
        PlatformTestResetFailures();
        // The count is so large that each allocation from the n-th on fails, unlike the test
        // above, in which the heap recovers after one refusal.
        PlatformTestFailAllocations(n, 1 << 30);
        const long before = MemLiveBlockCount();
        const STATUS status = Inline(page);
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestFailAllocation(0);
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            break;
        }
        EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
        // Counts the rounds in which libtidy was left in the middle of its work. Such a round must
        // end like the others: the same status, no tree and no blocks.
        if (LastParseTrace().escaped) escaped++;
        EXPECT_EQ(context_->document, nullptr);
        EXPECT_EQ(context_->lexer, nullptr);
        POOL_FREE(&session_, context_->doclink_text);
        context_->doclink_text = nullptr;
        EXPECT_EQ(MemLiveBlockCount(), before);
        if (HasFailure()) break;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(escaped, 1) << "some refusal left libtidy through the escape";
    // Guards against a loop that ends at once because no failure was ever set off.
    EXPECT_GT(n, 12);
    RecordProperty("escaped", escaped);
}

// libtidy's budget: a page that would make it hold more than its size
// allows is refused as such, not as a lack of memory; the blocks it took
// come back.
TEST_F(ParseSetupTest, APageBeyondLibtidysBudgetIsRefusedWithItsStatus) {
    MessageCapture capture;
    capture.Start();
    const long before = MemLiveBlockCount();
    // 10,740 bytes that would need 396,000 font nodes, which is stopped by the budget while memory
    // is still to be had.
    EXPECT_EQ(Inline(FontsAndDivs(400)), STATUS_HTML_TOO_COMPLEX);
    // Checked straight after the refusal with nothing freed by the test, so the parse itself has
    // to have returned its blocks.
    EXPECT_EQ(MemLiveBlockCount(), before);
    // The peak must come within 64 KiB of the budget, so the page was stopped by the budget and
    // not by something earlier.
    EXPECT_GE(LastParseTrace().tidy_peak, HtmlTidyBudget(LastParseTrace().fed_bytes) - 64 * 1024);
    ASSERT_EQ(CapturedMessages().size(), 1u);
    EXPECT_EQ(CapturedMessages()[0],
              "HTML import: the page would build a document tree too large for its size; it is not imported");
}

// libtidy's body as the Dump above writes the import's.
void DumpTidy(TidyDoc doc, TidyNode node, std::string& out) {
    // Same walk as Dump, but over libtidy's own nodes. It writes no attributes and gives an end
    // tag to empty elements as well, so the two agree only on pages with neither.
    for (; node; node = tidyGetNext(node)) {
        const TidyNodeType type = tidyNodeGetType(node);
        if (type == TidyNode_Text) {
            TidyBuffer value;
            tidyBufInit(&value);
            if (tidyNodeGetValue(doc, node, &value) && value.bp)
                out.append(reinterpret_cast<const char*>(value.bp), value.size);
            // The buffer belongs to this function and is freed for each text, whether or not a
            // value was found.
            tidyBufFree(&value);
            continue;
        }
        if (type != TidyNode_Start && type != TidyNode_StartEnd) continue;
        out += std::string("<") + tidyNodeGetName(node) + ">";
        DumpTidy(doc, tidyGetChild(node), out);
        out += std::string("</") + tidyNodeGetName(node) + ">";
    }
}

std::string TidysBody(const std::string& page) {
    TidyDoc doc = tidyCreate();
    // The encoding must match that of the test bytes; what libtidy makes of broken UTF-8 is the
    // very thing compared.
    tidySetInCharEncoding(doc, "utf8");
    tidyOptSetBool(doc, TidyQuiet, yes);
    tidyOptSetBool(doc, TidyShowWarnings, no);
    // Keeps libtidy's reports on the broken bytes off the standard error stream.
    tidySetErrorFile(doc, "/dev/null");
    tidyParseString(doc, page.c_str());
    std::string out;
    // Starts at the body's first child, as BodyOf leaves out the body tags. The text is copied
    // into out before the document is released.
    DumpTidy(doc, tidyGetChild(tidyGetBody(doc)), out);
    tidyRelease(doc);
    return out;
}

// A whole UTF-8 sequence that libtidy refuses is read as libtidy reads it:
// one U+FFFD, never the character an overlong form spells, so no markup is
// made of it. A byte that begins no whole sequence stays itself (a page in
// Latin-1 keeps its letters), which is never markup either.
TEST_F(ParseSetupTest, RefusedUtf8ReadsAsLibtidyReadsIt) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // C0 BC carries the bits of 3C, the sign that opens a tag, and E0 80 BC and F0 80 80 BC spell
    // it in longer forms. The edge cases are the last overlong ones: E0 9F BF would be U+07FF and
    // F0 8F BF BF U+FFFF. F4 90 80 80 is the first value past U+10FFFF.
    const struct {
        const char* name;
        std::string bytes;
        std::string text;  // the paragraph's text
        // False where the import departs from libtidy on purpose: E2 82 before a z comes out as
        // two characters, 82 as U+201A in the Windows-1252 manner. There the expected text alone
        // decides.
        bool as_libtidy;
    } cases[] = {
        {"overlong 2-byte '<' and '>'", "\xC0\xBC" "b\xC0\xBE" "BOLD\xC0\xBC/b\xC0\xBE",
         r + "b" + r + "BOLD" + r + "/b" + r, true},
        {"overlong 2-byte C1", "\xC1\xBFz", r + "z", true},
        {"overlong 2-byte NUL", "\xC0\x80z", r + "z", true},
        {"overlong 3-byte '<'", "\xE0\x80\xBCz", r + "z", true},
        {"overlong 3-byte at its edge", "\xE0\x9F\xBFz", r + "z", true},
        {"overlong 4-byte '<'", "\xF0\x80\x80\xBCz", r + "z", true},
        {"overlong 4-byte at its edge", "\xF0\x8F\xBF\xBFz", r + "z", true},
        {"5-byte form", "\xF8\x88\x80\x80\x80z", r + "z", true},
        {"6-byte form", "\xFC\x84\x80\x80\x80\x80z", r + "z", true},
        {"past U+10FFFF", "\xF4\x90\x80\x80z", r + "z", true},
        {"lead byte F5", "\xF5\x80\x80\x80z", r + "z", true},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBFz", r + r + "z", true},
        // libtidy passes surrogates through; so does the import.
        {"surrogate D800", "\xED\xA0\x80z", "\xED\xA0\x80z", true},
        {"surrogate DFFF", "\xED\xBF\xBFz", "\xED\xBF\xBFz", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBFz", "\xF4\x8F\xBF\xBFz", true},
        // Bytes that begin no whole sequence: themselves, as Latin-1.
        {"a cut sequence", "\xE2\x82z", "\xC3\xA2\xE2\x80\x9Az", false},
        {"a lone overlong lead before '<'", "\xC0<i>z</i>", "\xC3\x80<i>z</i>", false},
        {"a Latin-1 byte", "caf\xE9", "caf\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = "<html><head><title>t</title></head><body><p>" + c.bytes + "</p></body></html>";
        ASSERT_EQ(Inline(page), NOERROR);
        EXPECT_EQ(Body(), "<p>" + c.text + "</p>");
        if (c.as_libtidy) {
            EXPECT_EQ(Body(), TidysBody(page));
        }
    }
}

TEST_F(ParseSetupTest, ABrokenTreeGives257WithItsMessage) {
    MessageCapture capture;
    capture.Start();
    SetHtmlTreeCheckFailure(1);
    const STATUS status = Inline("<p>x</p>");
    // Switched off before the checks, since a failed ASSERT leaves the test and the next parse
    // would then meet a broken tree.
    SetHtmlTreeCheckFailure(0);
    // The same status as for deep nesting, so the message is what tells the two apart.
    EXPECT_EQ(status, STATUS_INTERRUPTED);
    EXPECT_EQ(context_->document, nullptr);
    EXPECT_EQ(context_->lexer, nullptr);
    const std::string message = "Panic - HTML tree has lost its integrity";
    ASSERT_EQ(CapturedMessages().size(), 1u);
    EXPECT_EQ(CapturedMessages()[0], message);
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(message), std::string::npos);
}

// The pass slots run in their order, each for its source kinds.
std::vector<std::string> passes_run;
// One function for each slot number: the slots share a fixed signature that has no room for a
// name, so the number is built in. The names must stand in the order in which SetUp fills the
// slots.
template <int slot>
STATUS Recorder(html_import_context*, html_node* root, html_source_kind) {
    static const char* const kNames[] = {"nested_div_p", "word2000_rules", "clean_tgroup", "strip_trailing_br",
                                         "clean_row_span", "clean_form_and_input", "space_after_span"};
    passes_run.push_back(kNames[slot]);
    // Makes the whole parse fail if a pass is ever called without a tree.
    if (!root) return STATUS_BAD_ARGUMENT;
    return NOERROR;
}

// Replaces the real passes with recorders. The trees seen in these tests are therefore what the
// parse gives before any pass has changed them.
class PassSlotsTest : public ParseSetupTest {
protected:
    void SetUp() override {
        ParseSetupTest::SetUp();
        // The slots are shared by the whole process, so they are saved here and put back in
        // TearDown; later tests would otherwise run the recorders.
        saved_ = html_parse_pass_slots;
        html_parse_pass_slots = {Recorder<0>, Recorder<1>, Recorder<2>, Recorder<3>,
                                 Recorder<4>, Recorder<5>, Recorder<6>};
        passes_run.clear();
    }
    void TearDown() override {
        html_parse_pass_slots = saved_;
        ParseSetupTest::TearDown();
    }
    html_parse_passes saved_ = {};
};

// Joins the names into one string, so that a single comparison covers order, repeats and
// omissions.
std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

TEST_F(PassSlotsTest, EachSourceKindRunsItsSlotsInOrder) {
    // Memory text runs four passes. The word clean adds space_after_span at the end, and a page
    // with the Office namespace adds word2000_rules at the front.
    ASSERT_EQ(Inline("<p>x</p>"), NOERROR);
    EXPECT_EQ(Joined(passes_run), "nested_div_p clean_tgroup strip_trailing_br clean_row_span");

    passes_run.clear();
    ASSERT_EQ(Inline("<p>x</p>", "clean indent"), NOERROR);
    EXPECT_EQ(Joined(passes_run), "nested_div_p clean_tgroup strip_trailing_br clean_row_span space_after_span");

    ScratchDataDir data;
    const std::string path = data.File("page.htm");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><body><p class=MsoNormal>x</p></body></html>",
               file);
    std::fclose(file);
    passes_run.clear();
    FreeParsedHTML(context_.get());
    // From a file the same Office markup runs without nested_div_p but with clean_form_and_input,
    // so the source kind matters as well as the page.
    ASSERT_EQ(LoadAndParseHTML(path.c_str(), "indent", context_.get()), NOERROR);
    EXPECT_EQ(Joined(passes_run), "word2000_rules clean_tgroup strip_trailing_br clean_row_span clean_form_and_input");

    // The Word 2000 rules go first, so that the passes after them see the
    // class and style libtidy's clean-up took.
    passes_run.clear();
    FreeParsedHTML(context_.get());
    ASSERT_EQ(Inline("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><body><p>x</p></body></html>"),
              NOERROR);
    EXPECT_EQ(Joined(passes_run), "word2000_rules nested_div_p clean_tgroup strip_trailing_br clean_row_span");

    // XML input: no repair, no passes, no image test.
    passes_run.clear();
    FreeParsedHTML(context_.get());
    // The remote image would stop an HTML page from memory with STATUS_IMAGES_SKIPPED; as XML it
    // passes and the tree keeps the elements as written.
    ASSERT_EQ(Inline("<doc><img src=\"a.gif\"/><a>x</a></doc>", "xml indent"), NOERROR);
    EXPECT_TRUE(passes_run.empty());
    EXPECT_EQ(Tree(), "<doc><img src=\"a.gif\"><a>x</a></doc>");

    // The rich-text import takes its option words from the caller's
    // properties: clean among them turns the clean-up on.
    body_context list{};
    const std::string html = "<center>c</center>";
    const DWORD length = static_cast<DWORD>(8 + html.size());
    record_storage* node = NewListRecord(&list, 0xFF85, length);
    ASSERT_NE(node, nullptr);
    // Type and length are stored low byte first. The length covers the 8 header bytes too: 8 + 18
    // = 26 here. The text follows directly, without a terminator.
    const BYTE header[8] = {0x85, 0xFF, static_cast<BYTE>(length & 0xFF), static_cast<BYTE>(length >> 8), 1, 0, 0, 10};
    std::memcpy(node->data, header, 8);
    std::memcpy(node->data + 8, html.data(), html.size());
    ASSERT_EQ(AppendBodyRecord(&list, node), NOERROR);
    passes_run.clear();
    FreeParsedHTML(context_.get());
    // Rich text runs neither nested_div_p nor the Word rules, and the class on the div shows that
    // the option word really reached libtidy.
    ASSERT_EQ(LoadAndParseHTMLFromBodyContext(&list, nullptr, "Size1=8 clean indent", context_.get()), NOERROR);
    EXPECT_EQ(Joined(passes_run), "clean_tgroup strip_trailing_br clean_row_span space_after_span");
    EXPECT_EQ(Body(), "<div class=\"c1\">c</div>");
    FreeParsedHTML(context_.get());
    FreeListRecords(&list);

    // A pass that fails ends the parse with its status, leaving nothing.
    passes_run.clear();
    FreeParsedHTML(context_.get());
    // Only this slot is changed; nested_div_p has already run when it fails, so a tree exists that
    // has to be freed.
    html_parse_pass_slots.clean_tgroup = [](html_import_context*, html_node*, html_source_kind) -> STATUS {
        return STATUS_OUT_OF_MEMORY;
    };
    EXPECT_EQ(Inline("<p>x</p>"), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(context_->document, nullptr);
    EXPECT_EQ(context_->lexer, nullptr);
}

// libtidy itself keeps blocks of an XML declaration that never ends; the
// parse still gives back every block it took.
TEST_F(ParseSetupTest, BlocksLibtidyKeepsAreGivenBack) {
    const char* const pages[] = {"<?xml a=\"\"", "<?xml versirn=\"1.0\x1a", "<p>x</p><?xml a=\"1\""};
    // The same pages under different options, because XML input and the clean-up take other paths
    // through libtidy.
    for (const char* options : {"indent", "xml indent", "clean indent"}) {
        for (const char* page : pages) {
            const long before = MemLiveBlockCount();
            EXPECT_EQ(Inline(page, options), NOERROR) << options << " " << page;
            FreeParsedHTML(context_.get());
            EXPECT_EQ(MemLiveBlockCount(), before) << options << " " << page;
        }
    }
}

// libtidy's document is not taken apart after the copy: its blocks go
// with the parse's allocator. That holds only while libtidy keeps no block
// of its process-wide allocator past a parse.
long global_tidy_blocks = 0;
// Counts blocks and not bytes, and only successful calls, so the count is 0 exactly when each
// block has been freed.
void* TIDY_CALL CountedMalloc(size_t size) {
    void* block = std::malloc(size);
    if (block) global_tidy_blocks++;
    return block;
}
// Resizing keeps the number of blocks the same. A null block makes realloc act as malloc, and that
// is the one case that adds one.
void* TIDY_CALL CountedRealloc(void* block, size_t size) {
    void* moved = std::realloc(block, size);
    if (!block && moved) global_tidy_blocks++;
    return moved;
}
// Freeing null is allowed and changes nothing, so it must not lower the count.
void TIDY_CALL CountedFree(void* block) {
    if (block) global_tidy_blocks--;
    std::free(block);
}

TEST_F(ParseSetupTest, LibtidyKeepsNoBlockOfItsOwnAllocatorPastAParse) {
    // The pages bring in many parts of libtidy: an unfinished declaration, styles, tables,
    // embedded svg and math, language attributes, and Word markup with conditional sections.
    const char* const pages[] = {
        "<p>x</p><?xml a=\"1\"",
        ("<html><head><title>t</title><style>p{color:red}</style></head><body><table><tbody><tr>"
         "<td rowspan=3><font color=red>a<br></font></td></tr></tbody></table><!-- c -->\n<b>b</b>"
         "<svg><text>&amp; x</text><text>y</text></svg><math><mi>&lt;</mi></math><ul><li>i<br></ul>"
         "<a name=n id=n lang=de xml:lang=de>l</a><dir><li>d</dir><b><b>e</b></b></body></html>"),
        ("<html><head><meta name=Generator content=\"Microsoft Word 9\"></head><body>"
         "<p class=MsoNormal style='margin-left:.5in'>w<o:p></o:p></p><![if !supportLists]>*<![endif]></body></html>"),
    };
    // These calls change libtidy for the whole process. They must be in place before the first
    // parse here and be taken out again at the end, or later tests would go on counting.
    ASSERT_EQ(tidySetMallocCall(CountedMalloc), yes);
    ASSERT_EQ(tidySetReallocCall(CountedRealloc), yes);
    ASSERT_EQ(tidySetFreeCall(CountedFree), yes);
    for (const char* options : {"indent", "xml indent", "clean indent", "asxhtml indent"}) {
        for (const char* page : pages) {
            global_tidy_blocks = 0;
            EXPECT_EQ(Inline(page, options), NOERROR) << options << " " << page;
            // The import's tree is still held at this point. It does not come from these
            // functions, so the count must be 0 even so.
            EXPECT_EQ(global_tidy_blocks, 0) << options << " " << page;
        }
    }
    tidySetMallocCall(nullptr);
    tidySetReallocCall(nullptr);
    tidySetFreeCall(nullptr);
}

TEST_F(ParseSetupTest, MissingInputs) {
    // A missing text, body, file name or file gives the same status, as there is nothing to read.
    // A missing context is the caller's mistake and gives another, even though the text is fine.
    EXPECT_EQ(LoadAndParseHTMLInline(nullptr, 0, "indent", context_.get()), STATUS_NOT_OPENED);
    EXPECT_EQ(LoadAndParseHTMLFromBodyContext(nullptr, nullptr, "indent", context_.get()), STATUS_NOT_OPENED);
    EXPECT_EQ(LoadAndParseHTML("/nonexistent/dir/page.htm", "indent", context_.get()), STATUS_NOT_OPENED);
    EXPECT_EQ(LoadAndParseHTML(nullptr, "indent", context_.get()), STATUS_NOT_OPENED);
    EXPECT_EQ(LoadAndParseHTMLInline("<p>x</p>", 0, "indent", nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(context_->document, nullptr);
    EXPECT_EQ(context_->lexer, nullptr);
}

TEST_F(ParseSetupTest, MarkPassthruWithoutItsTextsGives263) {
    // Both marker texts are needed: no text, just one of the two, or an empty start each count as
    // missing.
    const char* const properties[] = {
        "MarkPassthruHTML=Yes",
        "MarkPassthruHTML=Yes PassthruHTMLStart=[[",
        "MarkPassthruHTML=Yes PassthruHTMLEnd=]]",
        "MarkPassthruHTML=yes PassthruHTMLStart= PassthruHTMLEnd=]]",
    };
    body_context body = {};
    for (const char* text : properties) {
        SCOPED_TRACE(text);
        // The context takes a writable pointer, so the literal is copied. The copy ends with each
        // round, which is why the pointer is cleared after the loop.
        std::string copy = text;
        context_->properties = &copy[0];
        EXPECT_EQ(LoadAndParseHTMLFromBodyContext(&body, nullptr, context_->properties, context_.get()),
                  STATUS_OUT_OF_MEMORY);
        // The properties are checked before any input is taken, and a marker text that was found
        // must not stay in the context when the other is missing.
        EXPECT_EQ(LastParseTrace().fed_bytes, 0u) << "nothing was read";
        EXPECT_EQ(context_->passthru_start, nullptr);
        EXPECT_EQ(context_->passthru_end, nullptr);
        EXPECT_EQ(context_->document, nullptr);
    }
    context_->properties = nullptr;
}

// The parser's fatal-error report goes to the server log: a library
// inside a server writes to no stream of the process.
TEST(FatalErrorTest, GoesToTheServerLogOnly) {
    PlatformTestClearLog();
    testing::internal::CaptureStderr();
    FatalError("Out of memory!");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Fatal error: Out of memory!"), std::string::npos) << log[0];
    PlatformTestClearLog();
}

TEST(ClearMemoryTest, ZeroesTheBlockAndReturnsIt) {
    // Five of eight bytes are cleared; the last three show that nothing past the given length is
    // touched.
    char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ClearMemory(block, 5), block);
    const char expected[8] = {0, 0, 0, 0, 0, 6, 7, 8};
    EXPECT_EQ(std::memcmp(block, expected, 8), 0);
    EXPECT_EQ(ClearMemory(nullptr, 4), nullptr);
}

// A refused import through the drivers writes nothing to the item and
// leaves the records it reads as they were.
class RefusedImportTest : public ItemOnNoteFixture {
protected:
    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        ResetParseSwitchesForTests();
        PlatformTestResetFailures();
        // Made after the base set-up, because it needs the session and the item that the base
        // creates.
        chunk_ = new TarvoRTChunk(session_, item_);
        process_->chunk = chunk_;
    }
    void TearDown() override {
        PlatformTestResetFailures();
        SetHtmlTreeCheckFailure(0);
        // The process must let go of the chunk before it is deleted, since the base TearDown still
        // works with the process.
        process_->chunk = nullptr;
        delete chunk_;
        FreeListRecords(&source_);
        ResetParseSwitchesForTests();
        ItemOnNoteFixture::TearDown();
    }
    // The source's records, byte for byte.
    std::string Records() {
        std::string out;
        // Starts from the first record when given null and goes on from the node before. The bar
        // after each record makes a moved boundary visible even if the bytes as a whole are the
        // same.
        for (record_storage* node = GetNextCDRecord(&source_, nullptr); node; node = GetNextCDRecord(&source_, node))
            out += std::string(reinterpret_cast<const char*>(node->data), node->length) + "|";
        return out;
    }
    void AddText(const std::string& text) {
        // The length in the header has two bytes, so header and text together must stay below
        // 65,536; the largest page used here, FontsAndDivs(1000), has 17,940.
        const DWORD length = static_cast<DWORD>(8 + text.size());
        record_storage* node = NewListRecord(&source_, 0xFF85, length);
        ASSERT_NE(node, nullptr);
        const BYTE header[8] = {0x85, 0xFF, static_cast<BYTE>(length & 0xFF), static_cast<BYTE>(length >> 8),
                                1, 0, 0, 10};
        std::memcpy(node->data, header, 8);
        std::memcpy(node->data + 8, text.data(), text.size());
        ASSERT_EQ(AppendBodyRecord(&source_, node), NOERROR);
    }

    TarvoRTChunk* chunk_ = nullptr;
    body_context source_{};
};

TEST_F(RefusedImportTest, NothingIsWrittenAndTheSourceStaysAsItWas) {
    OSSetEnvironmentVariable("OstrelNoImageSkip", nullptr);
    const std::string nested = Nested("<div>", "</div>", HTML_NESTING_LIMIT + 1);
    struct Case {
        const char* name;
        std::string page;
        const char* properties;
        int fail_allocation;
        bool broken_tree;
        bool rich_text;
        STATUS status;
        // 1 refuses a single allocation, after which the heap works again; the very large value in
        // one case keeps it exhausted for the rest of the import.
        int failing = 1;  // allocations that fail from fail_allocation on
    } cases[] = {
        {"images from elsewhere", "<p><img src=\"a.gif\" alt=a></p>", "", 0, false, false, STATUS_IMAGES_SKIPPED},
        {"nested too deeply", nested, "", 0, false, false, STATUS_INTERRUPTED},
        {"a broken tree", "<p>x</p>", "", 0, true, false, STATUS_INTERRUPTED},
        {"no memory in libtidy", "<p>x <b>y</b></p>", "", 12, false, false, STATUS_OUT_OF_MEMORY},
        {"a heap exhausted under libtidy's repair", FontsAndDivs(20), "", 12, false, false, STATUS_OUT_OF_MEMORY,
         1 << 30},
        {"a tree too large for the page", FontsAndDivs(1000), "", 0, false, false, STATUS_HTML_TOO_COMPLEX},
        {"rich text building a tree too large", FontsAndDivs(1000), "", 0, false, true, STATUS_HTML_TOO_COMPLEX},
        {"rich text nested too deeply", nested, "", 0, false, true, STATUS_INTERRUPTED},
        {"rich text without its pass-thru texts", "<p>x</p>", "MarkPassthruHTML=Yes", 0, false, true,
         STATUS_OUT_OF_MEMORY},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeListRecords(&source_);
        // Each case gets an empty source with one record, so records or a read position left by
        // the case before cannot play a part.
        source_ = body_context{};
        AddText(c.page);
        const std::string before = Records();
        const long live = MemLiveBlockCount();
        SetHtmlTreeCheckFailure(c.broken_tree ? 1 : 0);
        PlatformTestResetFailures();
        // Set last, so that the failures are counted from the driver's own first allocation and
        // not used up by the preparation.
        if (c.fail_allocation) PlatformTestFailAllocations(c.fail_allocation, c.failing);
        // Rich text is read from the records and takes its properties there, while the other
        // driver gets the page as a string; both must refuse in the same way.
        const STATUS status =
            c.rich_text ? GenerateCDRecordsFromHTMLBodyContext(&source_, nullptr, c.properties, process_)
                        : GenerateCDRecordsFromHTMLInline(c.page.c_str(), 0, c.properties, process_, nullptr,
                                                          HTML_PHASE_IMPORT);
        PlatformTestFailAllocation(0);
        SetHtmlTreeCheckFailure(0);
        EXPECT_EQ(status, c.status);
        if (c.fail_allocation) {
            // Holds in both directions: a single failure must have hit just once, and an exhausted
            // heap must have refused more than one request.
            EXPECT_EQ(PlatformTestFailuresFired() > 1, c.failing > 1);
            EXPECT_GE(PlatformTestFailuresFired(), 1);
        }
        EXPECT_EQ(item_->internal->output, nullptr) << "records were written";
        EXPECT_EQ(process_->sink.import_context, nullptr);
        // Reading moves the position kept in the source. It is set back to the start because the
        // comparison is about the records and not about how far the driver read.
        source_.current_record = nullptr;
        source_.text_position = 0;
        EXPECT_EQ(Records(), before);
        EXPECT_EQ(MemLiveBlockCount(), live);
    }
    testing::internal::GetCapturedStderr();
}

// The drivers reach the set-up through their interface's defaults.
TEST_F(RefusedImportTest, TheMemoryTextDriverParsesThroughTheSetUp) {
    // A context of the test's own, handed to the driver so that the tree can be looked at after
    // the call; the cases above pass none.
    ContextPtr c(static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
    const long live = MemLiveBlockCount();
    // The phase stops the driver after the parse, so the tree stays in the context and no records
    // are written to the item.
    ASSERT_EQ(GenerateCDRecordsFromHTMLInline("<p>Hello <b>world</b></p>", 0, "", process_, c.get(),
                                              HTML_PHASE_PARSE_ONLY),
              NOERROR);
    ASSERT_NE(c->document, nullptr);
    ASSERT_NE(c->lexer, nullptr);
    std::string tree;
    Dump(c->document, c->lexer, tree);
    EXPECT_EQ(BodyOf(tree), "<p>Hello <b>world</b></p>");
    EXPECT_EQ(item_->internal->output, nullptr);
    FreeParsedHTML(c.get());
    // The driver left its copy of the properties in the context along with the doc-link text, and
    // with a context of its own the caller has to give both back.
    POOL_FREE(session_, c->properties);
    POOL_FREE(session_, c->doclink_text);
    EXPECT_EQ(MemLiveBlockCount(), live);
}

}  // namespace
