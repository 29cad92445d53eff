/*
 * Tests how a libtidy document becomes the import's own tree, and how character references come
 * out of the whole parse. In the first half TidyPage parses a page with libtidy and TreeCopyTest
 * passes the document to CopyTidyTree; the resulting nodes hold offsets into the lexer's text, so
 * tree and lexer have to be kept and released together. In the second half ReferenceTest parses
 * through LoadAndParseHTMLInline and sets the texts beside those the tidy command prints. Both
 * fixtures compare the count of live heap blocks at the end, so a block left behind fails the test
 * that left it.
 */
#include "htmlimport/tree_copy.h"

#include <gtest/gtest.h>
#include <tidy/tidybuffio.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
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
#include "platform/testing.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

// These forward libtidy's allocations to the import's heap, so a TidyPage's blocks come from the
// same place as those of the copy. A live count to compare against must therefore be taken while
// the same TidyPage exists.
void* TestAlloc(TidyAllocator*, size_t size) { return MemAlloc(size); }
void* TestRealloc(TidyAllocator*, void* block, size_t size) { return MemRealloc(block, size); }
void TestFree(TidyAllocator*, void* block) { MemFree(block); }
// Does nothing and returns, where libtidy's default handler prints a message and ends the process.
void TestPanic(TidyAllocator*, ctmbstr) {}
// Filled by position, in the order libtidy declares the members: alloc, realloc, free, panic.
const TidyAllocatorVtbl kTestVtbl = {TestAlloc, TestRealloc, TestFree, TestPanic};
// Documents keep using this allocator until they are released, so it has static lifetime.
TidyAllocator test_allocator = {&kTestVtbl};

// Answering no tells libtidy not to print the message, which keeps its warnings about the
// deliberately odd pages out of the test output.
Bool Silent(TidyDoc, TidyReportLevel, uint, uint, ctmbstr) { return no; }

// libtidy with the import's pinned options, over the import's heap, parsed
// and cleaned: what the parse set-up hands to the copy.
class TidyPage {
public:
    // Sets the options first, as the parse and the cleaning both act on them, then parses and
    // cleans.
    explicit TidyPage(const std::string& utf8) {
        doc_ = tidyCreateWithAllocator(&test_allocator);
        tidySetReportFilter(doc_, Silent);
        const char* options[][2] = {
            {"doctype", "loose"},          {"merge-spans", "no"},        {"merge-divs", "yes"},
            {"enclose-text", "no"},        {"enclose-block-text", "no"}, {"fix-uri", "no"},
            {"tidy-mark", "no"},           {"fix-style-tags", "no"},     {"drop-empty-elements", "yes"},
            {"drop-empty-paras", "yes"},   {"fix-bad-comments", "yes"},  {"fix-backslash", "yes"},
            {"preserve-entities", "no"},   {"quiet", "yes"},             {"tab-size", "4"},
            {"merge-emphasis", "yes"},     {"word-2000", "yes"},         {"new-empty-tags", "v:imagedata w:wrap"},
        };
        // An option that this libtidy does not know, or a value it refuses, fails here under the
        // option's name.
        for (const auto& option : options) EXPECT_TRUE(tidyOptParseValue(doc_, option[0], option[1])) << option[0];
        tidySetInCharEncoding(doc_, "utf8");
        tidySetOutCharEncoding(doc_, "raw");
        // libtidy returns 0 for a clean page, 1 after warnings, 2 after errors and a negative
        // number for a severe failure. The test pages often cause warnings, so anything from 0 up
        // will do.
        EXPECT_GE(tidyParseString(doc_, utf8.c_str()), 0);
        EXPECT_GE(tidyCleanAndRepair(doc_), 0);
    }
    // Frees the document with its nodes. Copy's TidyPage is a local, so by the time a test looks
    // at the tree the source is gone and the copy has to stand on its own.
    ~TidyPage() { tidyRelease(doc_); }
    TidyDoc doc() const { return doc_; }

private:
    TidyDoc doc_;
};

// Encodes a code point up to 0xFFFF in one, two or three bytes. For 0xF701 the top four bits give
// EF, the middle six (0x1C) give 9C and the low six (0x01) give 81; 0xE9 takes the two-byte branch
// and gives C3 A9.
std::string Utf8(DWORD c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Holds one context and one copied tree at a time. A test either calls Copy, or sets up the lexer
// itself when it needs options, an injected failure or bad arguments.
class TreeCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformTestResetFailures();
        // Counted before the context is allocated, so TearDown can expect the same number once the
        // context is freed as well.
        live_ = MemLiveBlockCount();
        context_ = static_cast<html_import_context*>(MemAlloc(sizeof(html_import_context)));
        ASSERT_NE(context_, nullptr);
        // Leaves lexer and properties null. The tests count on this: Copy frees whatever lexer it
        // finds, and others check that none has appeared.
        std::memset(context_, 0, sizeof *context_);
        // The input encoding is a process-wide setting that Copy changes, so the value found here
        // is put back in TearDown.
        kept_encoding_ = InputEncoding();
    }
    void TearDown() override {
        // The tree goes first, then the lexer and the context that holds it. The count is compared
        // last, when nothing of the test should be left.
        FreeHtmlTree(root_);
        FreeLexer(context_->lexer);
        MemFree(context_);
        SetInputEncoding(kept_encoding_);
        // Clears a failure that is still armed, for instance when an ASSERT left a test early.
        PlatformTestResetFailures();
        EXPECT_EQ(MemLiveBlockCount(), live_);
    }
    // Copies a page given as UTF-8, lexer in the encoding.
    void Copy(const std::string& page, int encoding = HTML_INPUT_UTF8) {
        FreeHtmlTree(root_);
        // root_ is cleared at once because an ASSERT further down may leave this function;
        // TearDown would otherwise free the old tree a second time.
        root_ = nullptr;
        FreeLexer(context_->lexer);
        // Set before the lexer is made and the copy runs, so both work under the encoding the test
        // asked for.
        SetInputEncoding(encoding);
        context_->lexer = NewLexer(nullptr);
        ASSERT_NE(context_->lexer, nullptr);
        TidyPage tidy(page);
        ASSERT_EQ(CopyTidyTree(tidy.doc(), context_, &root_), NOERROR);
        ASSERT_NE(root_, nullptr);
        // Each test that comes through here starts from a tree that has passed the consistency
        // check against the length of the lexer's text.
        ASSERT_EQ(CheckHtmlTree(root_, context_->lexer->length), 1);
    }
    std::string TextOf(const html_node* node) const {
        // start and end bound a half-open range of the shared buffer, with no terminator between
        // texts, so the length must be given. Equal offsets give an empty string.
        return std::string(reinterpret_cast<const char*>(context_->lexer->text) + node->start, node->end - node->start);
    }
    // First node of the name (or the first text node for null) in document
    // order.
    const html_node* Find(const char* name, int nth = 0) const {
        std::vector<const html_node*> pending = {root_};
        std::vector<const html_node*> order;
        // Walks down through content first, then along next; where a node has neither, it climbs
        // by parent to the nearest ancestor with a next. Climbing past the root leaves node null
        // and ends the loop.
        const html_node* node = root_;
        while (node) {
            order.push_back(node);
            if (node->content) {
                node = node->content;
                continue;
            }
            while (node && !node->next) node = node->parent;
            if (node) node = node->next;
        }
        for (const html_node* at : order) {
            const bool match = name ? (at->element && std::strcmp(at->element, name) == 0) : at->type == HTML_TEXT_NODE;
            // nth is counted down on matches alone, since && skips the decrement otherwise: with
            // nth 1 the first match makes it 0 and the second is returned. Past the last match the
            // result is null.
            if (match && nth-- == 0) return at;
        }
        return nullptr;
    }
    // Tells a missing attribute, one without a value and one with a value apart in a single
    // string, so a failed comparison shows which it was.
    std::string Attr(const html_node* node, const char* name) const {
        const html_attr* attr = FindHtmlAttr(node, name);
        if (!attr) return "(absent)";
        return attr->value ? attr->value : "(no value)";
    }
    // Joins the texts below the node in document order. A child that is not a text adds just what
    // lies beneath it, so a comment's own text is left out. It recurses once per level, unlike
    // Find.
    std::string AllText(const html_node* node) const {
        std::string all;
        for (const html_node* child = node->content; child; child = child->next)
            all += child->type == HTML_TEXT_NODE ? TextOf(child) : AllText(child);
        return all;
    }

    long live_ = 0;
    int kept_encoding_ = HTML_INPUT_UTF8;
    html_import_context* context_ = nullptr;
    // Owned by the fixture: Copy and TearDown free it, and a test that calls CopyTidyTree directly
    // stores its result here to have it freed.
    html_node* root_ = nullptr;
};

TEST_F(TreeCopyTest, LibtidysDecodedReferencesAreCopiedAsTheyCome) {
    Copy("<html><head><title>t</title></head><body><p title=\"a&nbsp;b&#160;c&eacute;&foo;\">"
         "x&nbsp;y&#160;z &eacute; &foo; &lt;&#x41;&amp;</p></body></html>");
    // Named and numeric references both arrive as characters: &nbsp; and &#160; are the same two
    // bytes C2 A0, and &#x41; is A. The unknown &foo; stays as it was written, in attributes as in
    // texts.
    const html_node* p = Find("p");
    ASSERT_NE(p, nullptr);
    // The literal is broken after each \xA0 because the b or c that follows is a hex digit and
    // would be read into the escape.
    EXPECT_EQ(Attr(p, "title"), "a\xC2\xA0" "b\xC2\xA0" "c\xC3\xA9&foo;");
    EXPECT_EQ(AllText(p), "x\xC2\xA0y\xC2\xA0z \xC3\xA9 &foo; <A&");
}

TEST_F(TreeCopyTest, ScriptStyleAndCommentTextsKeepTheirAmpersands) {
    Copy("<html><head><style>p { content: \"&amp;\" }</style><script>a &amp;&amp; b</script></head>"
         "<body><!-- c &amp; d --><p>e &amp; f</p></body></html>");
    // Script and style contents are raw text in HTML, so "&amp;" is no reference there and must
    // not turn into "&". The p at the end shows the same spelling decoded.
    EXPECT_EQ(AllText(Find("script")), "a &amp;&amp; b");
    EXPECT_NE(AllText(Find("style")).find("&amp;"), std::string::npos);
    const html_node* comment = nullptr;
    for (const html_node* n = Find("body")->content; n; n = n->next)
        if (n->type == HTML_COMMENT_TAG) comment = n;
    ASSERT_NE(comment, nullptr);
    // A comment keeps its text as a range of the lexer's buffer, as a text node does.
    EXPECT_EQ(TextOf(comment), " c &amp; d ");
    EXPECT_EQ(AllText(Find("p")), "e & f");
}

TEST_F(TreeCopyTest, RawEncodingGetsItsBytesBackAsSingleBytes) {
    // The byte sources hand libtidy raw bytes and kept controls as
    // private-use code points.
    const std::string page = "<html><head><title>t</title></head><body><p title=\"v" + Utf8(RawByteCodePoint(0xE9)) +
                             "\">a" + Utf8(RawByteCodePoint(0x01)) + "b" + Utf8(RawByteCodePoint(0x9C)) +
                             Utf8(RawByteCodePoint(0xFF)) + " &eacute;</p></body></html>";
    Copy(page, HTML_INPUT_RAW);
    const html_node* p = Find("p");
    EXPECT_EQ(Attr(p, "title"), "v\xE9");
    // A reference's character is Unicode, so it comes as platform text.
    EXPECT_EQ(AllText(p), std::string("a\x01" "b\x9C\xFF ") + LmbcsFromUtf8("\xC3\xA9"));
    // The same code points outside raw encoding are text of their own.
    Copy(page, HTML_INPUT_UTF8);
    // The second Copy has freed the tree that p points into, so the paragraph is looked up again.
    EXPECT_EQ(AllText(Find("p")), "a" + Utf8(0xF701) + "b" + Utf8(0xF79C) + Utf8(0xF7FF) + " \xC3\xA9");
}

// Raw bytes are read later in the set the page names (else as platform
// text); a reference's character is put in that same set.
TEST_F(TreeCopyTest, RawEncodingPutsReferencesInTheSetOfItsBytes) {
    const struct {
        const char* what;
        const char* head;
        const char* properties;
        std::string text;  // of "&eacute;&#8364;&#x10348;&amp;"
    } cases[] = {
        {"no set named: platform text", "", nullptr, LmbcsFromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88&")},
        {"a meta names Latin-1", "<meta name=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">", nullptr,
         "\xE9??&"},
        {"the property names UTF-8", "", "charset=utf-8",
         "\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88&"},
        {"a meta naming a set by http-equiv only", "<meta http-equiv=\"Content-Type\" content=\"charset=utf-8\">",
         nullptr, LmbcsFromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88&")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The context merely borrows a string literal here. It is set before Copy because the set
        // for the references is chosen during the copy, and it goes back to null after the loop.
        context_->properties = const_cast<char*>(c.properties);
        Copy(std::string("<html><head>") + c.head + "<title>t</title></head><body><p>&eacute;&#8364;&#x10348;&amp;</p>" +
                 "</body></html>",
             HTML_INPUT_RAW);
        EXPECT_EQ(AllText(Find("p")), c.text);
    }
    context_->properties = nullptr;
}

TEST_F(TreeCopyTest, StyleWithoutTypeGetsTextCssLast) {
    Copy("<html><head><title>t</title><style>p{}</style><style media=\"screen\">b{}</style>"
         "<style type=\"text/x\">i{}</style></head><body><p>x</p></body></html>");
    // The first style has no attributes, so the added type is the first in its list. The second
    // has media, which must stay in front with type behind it. The third brings its own type,
    // which is kept, and nothing is added after it.
    const html_node* bare = Find("style", 0);
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(bare->attributes, nullptr);
    EXPECT_STREQ(bare->attributes->name, "type");
    EXPECT_STREQ(bare->attributes->value, "text/css");
    const html_node* media = Find("style", 1);
    ASSERT_NE(media, nullptr);
    EXPECT_STREQ(media->attributes->name, "media");
    EXPECT_EQ(Attr(media, "type"), "text/css");
    const html_node* typed = Find("style", 2);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(Attr(typed, "type"), "text/x");
    EXPECT_EQ(typed->attributes->next, nullptr);
}

TEST_F(TreeCopyTest, MetaCharsetReachesTheTreeAsWritten) {
    Copy("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
         "<meta name=\"Content-Type\" content=\"text/html; charset=windows-1250\"><title>t</title></head>"
         "<body><p>x</p></body></html>");
    EXPECT_EQ(Attr(Find("meta", 0), "content"), "text/html; charset=ISO-8859-1");
    char charset[32];
    // Of the two metas the one with name="Content-Type" decides, although the http-equiv one comes
    // earlier in the page.
    EXPECT_EQ(FindCharsetFromMeta(root_, charset, sizeof charset), 1);
    EXPECT_STREQ(charset, "windows-1250");
}

TEST_F(TreeCopyTest, EmptyNamedAnchorAndValuelessAttributesSurvive) {
    Copy("<html><head><title>t</title></head><body><p><a name=\"top\"></a>text</p>"
         "<table><tr><td nowrap alt=\"\">c</td></tr></table><p><b></b></p></body></html>");
    const html_node* a = Find("a");
    ASSERT_NE(a, nullptr);
    // An a without content survives the dropping of empty elements because it has a name; the
    // empty b in the last paragraph goes, and its paragraph has nothing else in it.
    EXPECT_EQ(Attr(a, "name"), "top");
    EXPECT_EQ(a->content, nullptr);
    const html_node* td = Find("td");
    EXPECT_EQ(Attr(td, "nowrap"), "(no value)");
    // alt="" arrives with a null value, just like the bare nowrap, so code that reads the tree
    // cannot tell the two spellings apart and must expect null.
    EXPECT_EQ(Attr(td, "alt"), "(no value)");
    EXPECT_EQ(Find("b"), nullptr);  // empty elements are dropped
}

TEST_F(TreeCopyTest, NodesCarryLibtidysTypesTagsAndOrderedTexts) {
    Copy("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head><title>T</title></head>"
         "<body><!-- c --><p>one <b>two</b> three<br>four</p><v:imagedata src=\"x.png\"><ul><li>five</li></ul>"
         "</body></html>");
    EXPECT_EQ(root_->type, HTML_ROOT_NODE);
    // The document type is a child of the root in front of html, so root->content is not the html
    // element when a page has one.
    EXPECT_EQ(root_->content->type, HTML_DOCTYPE_TAG);
    const html_node* body = Find("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->type, HTML_START_TAG);
    EXPECT_EQ(body->tag->id, TAG_BODY);
    EXPECT_EQ(body->content->type, HTML_COMMENT_TAG);
    EXPECT_EQ(static_cast<int>(Find("br")->type), HTML_START_TAG);  // libtidy's type for <br>
    EXPECT_EQ(Find("br")->tag->id, TAG_BR);
    // libtidy accepts this element because TidyPage lists it under new-empty-tags; being empty, it
    // does not take in the list that follows.
    const html_node* image = Find("v:imagedata");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->tag->id, TAG_V_IMAGEDATA);
    EXPECT_NE(Find("p")->tag->model & CM_BLOCKPARA, 0u);
    // Offset 0 belongs to no text; texts follow document order.
    DWORD last_end = 1;
    // Find starts from the root on each round and returns null after the last text, which ends the
    // loop. last_end begins at 1, so a text at offset 0 would fail the first comparison; after
    // that a text may start right where the one before it ended.
    for (int i = 0; const html_node* text = Find(nullptr, i); i++) {
        EXPECT_GE(text->start, last_end);
        EXPECT_GE(text->end, text->start);
        last_end = text->end;
        EXPECT_EQ(text->element, nullptr);
    }
    EXPECT_EQ(TextOf(Find(nullptr, 0)), "T");
    EXPECT_EQ(AllText(Find("p")), "one two threefour");
    EXPECT_EQ(AllText(Find("li")), "five");
    // An element has no text of its own, so both its offsets are 0.
    EXPECT_EQ(Find("html")->start, 0u);
    EXPECT_EQ(Find("html")->end, 0u);
}

TEST_F(TreeCopyTest, ProcessingInstructionsAreCopiedWithoutText) {
    // libtidy's own value of the first two is a length of -1.
    Copy("<p>a<?xy?>b<?" "?>c<?a b?>d<?x ?>e</p>");
    const html_node* p = Find("p");
    ASSERT_NE(p, nullptr);
    int instructions = 0;
    for (const html_node* child = p->content; child; child = child->next) {
        if (child->type != HTML_PROC_INS_TAG) continue;
        instructions++;
        // Both offsets have to be 0. A length of -1 taken over from libtidy would put end before
        // start, or make a huge count out of it.
        EXPECT_EQ(child->start, 0u);
        EXPECT_EQ(child->end, 0u);
    }
    // All four spellings stay in the tree as nodes, among them the one with nothing between its
    // marks, and the letters around them remain separate texts in the right order.
    EXPECT_EQ(instructions, 4);
    EXPECT_EQ(AllText(p), "abcde");
}

TEST_F(TreeCopyTest, EveryNodeIsReportedWithItsCopy) {
    struct Seen {
        int nodes = 0;
        bool names_agree = true;
    } seen;
    // The empty braces leave node_limit at 0, and the ten nodes are still copied, so 0 does not
    // mean that no node is allowed.
    html_copy_options options = {};
    options.allocator = &test_allocator;
    // The lambda captures nothing and receives its state through options.data, which lets it serve
    // as a plain callback.
    options.copied = [](void* data, TidyNode from, html_node* to) {
        Seen* s = static_cast<Seen*>(data);
        s->nodes++;
        const char* name = tidyNodeGetName(from);
        // A node without a name in libtidy, whether null or empty, must have a null element and
        // the reverse. A mismatch already makes the left side true, so strcmp does not run with a
        // null name.
        if ((name && *name) != (to->element != nullptr) || (to->element && std::strcmp(name, to->element) != 0))
            s->names_agree = false;
    };
    options.data = &seen;
    SetInputEncoding(HTML_INPUT_UTF8);
    // SetUp leaves no lexer and this test makes a single copy, so there is nothing to free first.
    context_->lexer = NewLexer(nullptr);
    TidyPage tidy("<html><head><title>t</title></head><body><p>a<i>b</i></p></body></html>");
    ASSERT_EQ(CopyTidyTree(tidy.doc(), context_, &root_, &options), NOERROR);
    // libtidy's document type, html, head, title, text, body, p, text, i,
    // text
    EXPECT_EQ(seen.nodes, 10);
    EXPECT_TRUE(seen.names_agree);
}

TEST_F(TreeCopyTest, DeepPagesAreCopiedWithoutRecursion) {
    std::string page = "<html><head><title>t</title></head><body>";
    // A thousand levels would cost a recursive copy as many stack frames.
    for (int i = 0; i < 1000; i++) page += "<div>";
    page += "deep";
    for (int i = 0; i < 1000; i++) page += "</div>";
    page += "<p>after</p></body></html>";
    Copy(page);
    int depth = 0;
    // Text 0 is the title's "t", so number 1 is "deep".
    const html_node* text = Find(nullptr, 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(TextOf(text), "deep");
    // Climbs from the text's parent and counts the elements below body. The result of 1000 also
    // shows that no two of the nested divs were merged.
    for (const html_node* n = text->parent; n && n->element && std::strcmp(n->element, "body") != 0; n = n->parent)
        depth++;
    EXPECT_EQ(depth, 1000);
    // The paragraph after the closing tags shows that the copy finds its way back up to body from
    // the deepest level.
    EXPECT_EQ(AllText(Find("p")), "after");
}

TEST_F(TreeCopyTest, ACopyOutOfMemoryLeavesNothingAndTheLexerAsItWas) {
    // The run of 3000 letters and the title of 6000 make the copy handle a long text and a long
    // attribute value, not just small blocks.
    const std::string page = "<html><head><title>t</title><style>x{}</style></head><body>" +
                             std::string(3000, 'w') + "<p class=\"c\" title=\"" + std::string(6000, 't') +
                             "\">x</p><ul><li>a</li><li>b</li></ul></body></html>";
    for (bool had_lexer : {true, false}) {
        bool succeeded = false;
        // Lets the first allocation of the copy fail, then the second, and so on, with a new page
        // each time. Once n is larger than the number of allocations the copy makes, nothing
        // fails, the copy succeeds and the loop ends.
        for (int n = 1; n < 40 && !succeeded; n++) {
            FreeHtmlTree(root_);
            root_ = nullptr;
            FreeLexer(context_->lexer);
            context_->lexer = nullptr;
            SetInputEncoding(HTML_INPUT_UTF8);
            if (had_lexer) {
                context_->lexer = NewLexer(nullptr);
                // One character already in the lexer makes its length 1, which shows later that a
                // failed copy takes back the texts it had added and nothing more.
                ASSERT_EQ(AddCharToLexer(context_->lexer, 'k'), NOERROR);
            }
            TidyPage tidy(page);
            // Counted with the page and the lexer in place, so any difference after the call comes
            // from the copy alone. tidy lives until the end of the round, past the comparisons.
            const long live = MemLiveBlockCount();
            // Armed right before the copy and cleared right after it, so neither the set-up above
            // nor the checks below can meet the failure.
            PlatformTestFailAllocation(n);
            const STATUS status = CopyTidyTree(tidy.doc(), context_, &root_);
            PlatformTestResetFailures();
            if (status == NOERROR) {
                succeeded = true;
                // In the rounds that began without a lexer the copy has made one itself and left
                // it in the context.
                ASSERT_EQ(CheckHtmlTree(root_, context_->lexer->length), 1);
                EXPECT_EQ(Attr(Find("p"), "title").size(), 6000u);
                continue;
            }
            EXPECT_EQ(status, STATUS_OUT_OF_MEMORY) << n;
            EXPECT_EQ(root_, nullptr);
            if (had_lexer) {
                ASSERT_NE(context_->lexer, nullptr);
                EXPECT_EQ(context_->lexer->length, 1u);
                EXPECT_EQ(MemLiveBlockCount(), live) << n;
            } else {
                // A lexer that the failed copy made for itself has to be gone again, with the
                // pointer back to null; one that was there before stays with its owner.
                EXPECT_EQ(context_->lexer, nullptr);
                EXPECT_EQ(MemLiveBlockCount(), live) << n;
            }
        }
        // Fails if 39 rounds were not enough to get past the last allocation, as the later ones
        // would then have gone untested.
        EXPECT_TRUE(succeeded);
    }
}

// A tree of more nodes than the limit is refused with its own status and
// nothing is left; at the limit it is copied.
TEST_F(TreeCopyTest, ATreePastTheNodeLimitIsRefused) {
    // libtidy's document type, html, head, title, text, body, p, text, i,
    // text
    const std::string page = "<html><head><title>t</title></head><body><p>a<i>b</i></p></body></html>";
    // The page gives ten nodes: a limit of 9 is passed by the last one, 1 by the second, and 10 is
    // just met. The passing case comes last, and TearDown frees its tree and lexer.
    for (size_t limit : {9u, 1u, 10u}) {
        SCOPED_TRACE(limit);
        FreeHtmlTree(root_);
        root_ = nullptr;
        FreeLexer(context_->lexer);
        SetInputEncoding(HTML_INPUT_UTF8);
        context_->lexer = NewLexer(nullptr);
        ASSERT_EQ(AddCharToLexer(context_->lexer, 'k'), NOERROR);
        TidyPage tidy(page);
        html_copy_options options = {};
        options.node_limit = limit;
        const long live = MemLiveBlockCount();
        const STATUS status = CopyTidyTree(tidy.doc(), context_, &root_, &options);
        if (limit == 10u) {
            EXPECT_EQ(status, NOERROR);
            EXPECT_EQ(AllText(Find("p")), "ab");
            continue;
        }
        EXPECT_EQ(status, STATUS_HTML_TOO_COMPLEX);
        EXPECT_EQ(root_, nullptr);
        // The character put in beforehand is still the whole text, so the refused copy has
        // withdrawn the texts it had already added.
        EXPECT_EQ(context_->lexer->length, 1u);
        EXPECT_EQ(MemLiveBlockCount(), live);
    }
}

TEST_F(TreeCopyTest, BadArgumentsAreRefused) {
    // Starts as a pointer that is not null, so the next expectations show that a refused call
    // clears the result instead of leaving it as it was.
    html_node* root = reinterpret_cast<html_node*>(this);
    EXPECT_EQ(CopyTidyTree(nullptr, context_, &root), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(root, nullptr);
    TidyPage tidy("<p>x</p>");
    EXPECT_EQ(CopyTidyTree(tidy.doc(), nullptr, &root), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(CopyTidyTree(tidy.doc(), context_, nullptr), STATUS_BAD_ARGUMENT);
    // Refused calls must not make a lexer either, although a copy into a context without one does
    // so.
    EXPECT_EQ(context_->lexer, nullptr);
}

// libtidy trims and moves blanks at inline edges by its own rules; what
// reaches the tree is pinned here.
TEST_F(TreeCopyTest, BlanksAtInlineEdgesAreLibtidysAndTextareaKeepsItsOwn) {
    struct Case {
        const char* body;
        const char* element;
        const char* inside;  // the element's text
        const char* around;  // the p's whole text
    };
    // In the first three cases the two blanks on each side of x shrink to one and move out of the
    // inline element: it holds "x", and the paragraph reads "a x b". A monospace style or font
    // face makes no difference.
    const Case cases[] = {
        {"<p>a<span style=\"font-family:monospace\">  x  </span>b</p>", "span", "x", "a x b"},
        {"<p>a<span>  x  </span>b</p>", "span", "x", "a x b"},
        {"<p>a<font face=\"monospace\">  x  </font>b</p>", "font", "x", "a x b"},
        // libtidy trims a textarea's edges too: one leading blank stays.
        {"<p>a<textarea>  one\n  two  </textarea>b</p>", "textarea", " one\n  two", "a one\n  twob"},
    };
    for (const Case& c : cases) {
        Copy(std::string("<html><head><title>t</title></head><body>") + c.body + "</body></html>");
        const html_node* element = Find(c.element);
        ASSERT_NE(element, nullptr) << c.body;
        EXPECT_EQ(AllText(element), c.inside) << c.body;
        // The text around the element is checked too, because a blank that moved out and one that
        // was lost look the same from inside.
        EXPECT_EQ(AllText(Find("p")), c.around) << c.body;
    }
}

// Character references as libtidy reads them, asked of Debian's tidy (the
// same libtidy) on the same page: each case as the title and the text of
// its own p, through the import's whole parse.
const char* const kReferenceCases[] = {
    // Names without ";": libtidy reads those below 256 only.
    "index.php?id=3&lang=de&sub=1", "&copy 2026", "&copyx", "&amp=3", "&nbsp", "&sup2=&sup2x",
    // With ";", past HTML 4's names too; unknown names stay as written.
    "&lang;", "&lt;b&gt;", "a&nbsp;b", "&quot;&apos;", "&bogus;", "&bogus", "& x", "&NotEqualTilde;",
    // Numbers: decimal and hexadecimal, either case of x, with and without
    // ";", zero, past U+10FFFF, Windows-1252's range.
    "&#65;&#65 b", "&#x41;&#x41", "&#X3e;&#X3E", "&#0;z", "&#x110000;", "&#9999999999;", "&#150;&#129;",
    "&#160;", "&#1;&#x7f;", "&#;&#x;&#xzz;",
    // Surrogate pairs written as two references, and halves alone.
    "&#55357;&#56845;", "&#xD83D;&#xDE0D;", "&#xD800;x", "&#56845;&#55357;", "&#128525;",
};

// What tidy's printer escapes, back to the characters.
std::string Unescape(const std::string& printed) {
    const struct {
        const char* escape;
        const char* character;
    } kEscapes[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xC2\xA0"}};
    std::string out;
    // A single pass from left to right; what has been written out is not read again. "&amp;lt;"
    // gives "&lt;", not "<", which matters for the cases where a reference's own spelling is the
    // text.
    for (size_t i = 0; i < printed.size();) {
        bool replaced = false;
        for (const auto& e : kEscapes) {
            // Near the end compare takes just the characters that are left, which then differ from
            // the longer escape, so nothing is read past the string.
            if (printed.compare(i, std::strlen(e.escape), e.escape) == 0) {
                out += e.character;
                i += std::strlen(e.escape);
                replaced = true;
                break;
            }
        }
        // A character that begins none of the five escapes is passed through, and i moves by one,
        // so the loop always gets ahead.
        if (!replaced) out += printed[i++];
    }
    return out;
}

// One paragraph read in both places where references occur: as its title attribute and as its
// text.
struct Reading {
    std::string title;
    std::string text;
};

// tidy's reading of each p of the page (one a line, as tidy prints them).
std::vector<Reading> TidyReadings(const std::string& page) {
    std::vector<Reading> readings;
    // Deletes nothing before the function returns, so the page's file is there while the command
    // runs.
    ScratchDataDir dir;
    const std::string path = dir.File("references.html");
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before tidy opens it.
    std::ofstream(path, std::ios::binary) << page;
    int status = 0;
    // With --wrap 0 no line break is put into long texts, and without indenting each paragraph
    // keeps its text as it is. The status is not looked at, since tidy exits with 1 on mere
    // warnings; callers compare the number of readings instead.
    const std::string printed =
        RunCommand("tidy -q -utf8 --preserve-entities no --show-body-only yes --wrap 0 --indent no "
                   "--show-warnings no --force-output yes '" + path + "' 2>/dev/null", &status);
    for (size_t at = 0; (at = printed.find("<p title=\"", at)) != std::string::npos;) {
        // 10 is the length of the searched string. In <p title="A">A</p> the title starts at 10,
        // the quote is at 11, the text starts at 13 (quote + 2) and "</p>" is at 14, so the text's
        // length is 14 - 11 - 2 = 1.
        at += 10;
        // A quote inside the title is printed as &quot;, so the next plain one closes the
        // attribute.
        const size_t quote = printed.find('"', at);
        const size_t end = printed.find("</p>", quote);
        if (quote == std::string::npos || end == std::string::npos || printed[quote + 1] != '>') break;
        readings.push_back(
            {Unescape(printed.substr(at, quote - at)), Unescape(printed.substr(quote + 2, end - quote - 2))});
        at = end;
    }
    return readings;
}

// Writes bytes outside printable ASCII as \xNN, so a failed comparison shows a no-break space as
// \xC2\xA0 and not as a blank. The unsigned char keeps bytes from 0x80 up from turning negative
// and printing with extra digits.
std::string Visible(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

// Parses through the import's own entry point, with its passes in place, instead of calling the
// copy directly. The context comes from calloc, while the live count watches what the parse takes
// from the import's heap.
class ReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetParseSwitchesForTests();
        live_ = MemLiveBlockCount();
        context_ = static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context)));
        ASSERT_NE(context_, nullptr);
        context_->session = &session_;
    }
    void TearDown() override {
        // The parse and the pool text are released through the context, so it goes after them, and
        // the count is compared when all are gone.
        FreeParsedHTML(context_);
        POOL_FREE(&session_, context_->doclink_text);
        std::free(context_);
        ResetParseSwitchesForTests();
        EXPECT_EQ(MemLiveBlockCount(), live_);
    }
    // The import's reading of each p of the page, in order.
    std::vector<Reading> ImportReadings(const std::string& page) {
        // Frees the parse of an earlier call, since the context holds one at a time.
        FreeParsedHTML(context_);
        std::vector<Reading> readings;
        EXPECT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context_), NOERROR);
        // A stack in place of recursion. next is pushed before content, so content is taken first
        // and the paragraphs come out in document order; null entries are skipped when they are
        // taken off.
        std::vector<const html_node*> pending = {context_->document};
        while (!pending.empty()) {
            const html_node* node = pending.back();
            pending.pop_back();
            if (!node) continue;
            pending.push_back(node->next);
            // A paragraph is read whole by Text and not entered, so each one gives a single
            // reading.
            if (IsHtmlTag(node, TAG_P)) {
                const html_attr* title = FindHtmlAttr(node, "title");
                // A title that is missing or has a null value reads as an empty string, in line
                // with the empty title tidy prints.
                readings.push_back({title && title->value ? title->value : "", Text(node)});
            } else {
                pending.push_back(node->content);
            }
        }
        return readings;
    }
    std::string Text(const html_node* node) const {
        std::string all;
        for (const html_node* child = node->content; child; child = child->next)
            all += child->type == HTML_TEXT_NODE ? std::string(reinterpret_cast<const char*>(context_->lexer->text) +
                                                                   child->start,
                                                               child->end - child->start)
                                                 : Text(child);
        return all;
    }

    LSXLsiSession session_;
    html_import_context* context_ = nullptr;
    long live_ = 0;
};

TEST_F(ReferenceTest, TextsAndAttributesReadAsLibtidyReadsThem) {
    // Without the command TidyReadings would come back empty, and the failure would speak of a
    // wrong count; this names the real cause.
    ASSERT_EQ(std::system("command -v tidy >/dev/null 2>&1"), 0) << "Debian's tidy is needed: scripts/install-deps";
    std::string page = "<html><head><title>t</title></head><body>";
    // Each case appears twice, in the title and in the text, because a reference can be read
    // differently in the two. None of the cases contains a double quote, which would end the
    // attribute early.
    for (const char* c : kReferenceCases) page += std::string("<p title=\"") + c + "\">" + c + "</p>\n";
    page += "</body></html>";
    const std::vector<Reading> tidy = TidyReadings(page);
    const std::vector<Reading> import = ImportReadings(page);
    const size_t count = sizeof kReferenceCases / sizeof kReferenceCases[0];
    // Both lists must be complete before they are compared by index; a paragraph dropped on one
    // side would pair the rest with the wrong cases.
    ASSERT_EQ(tidy.size(), count);
    ASSERT_EQ(import.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kReferenceCases[i]);
        EXPECT_EQ(Visible(import[i].text), Visible(tidy[i].text));
        EXPECT_EQ(Visible(import[i].title), Visible(tidy[i].title));
    }
    // What the checker says of the cases that matter most, so that it is
    // checked too.
    auto of = [&](const char* c) -> const Reading& {
        // Finds a case by its exact spelling in the table. The search stops at the last entry at
        // the latest, so the index stays in range.
        size_t i = 0;
        while (i + 1 < count && std::strcmp(kReferenceCases[i], c) != 0) ++i;
        return import[i];
    };
    EXPECT_EQ(of("index.php?id=3&lang=de&sub=1").text, "index.php?id=3&lang=de&sub=1");
    EXPECT_EQ(of("index.php?id=3&lang=de&sub=1").title, "index.php?id=3&lang=de&sub=1");
    EXPECT_EQ(of("&copy 2026").text, "\xC2\xA9 2026");
    EXPECT_EQ(of("&#X3e;&#X3E").text, ">>");
    // 55357 is 0xD83D and 56845 is 0xDE0D, the two halves of a surrogate pair: 0x10000 + (0x3D <<
    // 10) + 0x20D = U+1F60D, which is F0 9F 98 8D in UTF-8. Two separate three-byte sequences
    // would be wrong.
    EXPECT_EQ(of("&#55357;&#56845;").text, "\xF0\x9F\x98\x8D");
    EXPECT_EQ(of("&#xD83D;&#xDE0D;").text, "\xF0\x9F\x98\x8D");
    EXPECT_EQ(of("&bogus;").text, "&bogus;");
}

// Texts inside svg, which libtidy leaves as written: read as libtidy reads
// the same text in a p, each case in an svg text element of its own.
TEST_F(ReferenceTest, SvgTextsReadAsLibtidyReadsThemElsewhere) {
    ASSERT_EQ(std::system("command -v tidy >/dev/null 2>&1"), 0) << "Debian's tidy is needed: scripts/install-deps";
    // The six cases added here join the shared table, and the last expectation counts back from
    // the end to find the first of them.
    std::vector<std::string> cases(std::begin(kReferenceCases), std::end(kReferenceCases));
    for (const char* c : {"&#42;&amp;&lt;", "a &lt; b &gt; c", "&Afr;&check;", "x & y", "&", "a&b;"})
        cases.push_back(c);
    std::string tidy_page = "<html><head><title>t</title></head><body>";
    std::string page = tidy_page;
    for (const std::string& c : cases) {
        // The empty title is there for TidyReadings, which looks for paragraphs that begin with <p
        // title=".
        tidy_page += "<p title=\"\">" + c + "</p>\n";
        page += "<div><svg><text>" + c + "</text></svg></div>\n";
    }
    tidy_page += "</body></html>";
    page += "</body></html>";
    const std::vector<Reading> tidy = TidyReadings(tidy_page);
    ASSERT_EQ(tidy.size(), cases.size());
    FreeParsedHTML(context_);
    ASSERT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context_), NOERROR);
    std::vector<std::string> import;
    // The same walk as Find's: down, then along, then up by parent. Each svg adds one entry, so
    // the entries line up with the cases.
    for (const html_node* node = context_->document; node;) {
        if (node->element && std::strcmp(node->element, "svg") == 0) import.push_back(Text(node));
        if (node->content) {
            node = node->content;
            continue;
        }
        while (node && !node->next) node = node->parent;
        if (node) node = node->next;
    }
    ASSERT_EQ(import.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i]);
        EXPECT_EQ(Visible(import[i]), Visible(tidy[i].text));
    }
    // cases.size() - 6 is "&#42;&amp;&lt;", whose three references are "*", "&" and "<". This pins
    // the result without relying on tidy's answer.
    EXPECT_EQ(import[cases.size() - 6], "*&<");
}

// The same by hand, and the labels of an svg set apart as a browser sets
// them: each text element after the first with a text starts with a blank.
TEST_F(ReferenceTest, SvgTextsAndLabels) {
    // In "labels" the second and third text elements get a blank in front, even the one inside g,
    // which gives "one two t&3". An empty label adds none, so x and y stay one blank apart, and a
    // first label gets none even behind text of a g. The math case closes the svg early and opens
    // a new one so that the closing tag added below has a partner.
    const struct {
        const char* what;
        const char* svg;
        const char* text;
    } cases[] = {
        {"named", "<text>caf&eacute; &copy;</text>", "caf\xC3\xA9 \xC2\xA9"},
        {"decimal", "<text>&#42;&#65</text>", "*A"},
        {"hexadecimal", "<text>&#x41;&#X3e;</text>", "A>"},
        {"unknown", "<text>&bogus; &bogus</text>", "&bogus; &bogus"},
        {"ampersand alone", "<text>a & b &</text>", "a & b &"},
        {"nested tspans", "<text>a&amp;<tspan>&lt;b<tspan>&#42;</tspan></tspan>c</text>", "a&<b*c"},
        {"labels", "<text>one</text><text>two</text><g><text>t&amp;3</text></g>", "one two t&3"},
        {"labels with tspans", "<text><tspan>A</tspan></text><text><tspan>B</tspan>C</text>", "A BC"},
        {"a label without text", "<text>x</text><text></text><text>y</text>", "x y"},
        {"text outside a label", "<g>&lt;g&gt;</g><text>z</text>", "<g>z"},
        {"math", "</svg><math><mi>&alpha;&amp;</mi></math><svg>", "\xCE\xB1&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreeParsedHTML(context_);
        const std::string page = std::string("<html><body><div><svg>") + c.svg + "</svg></div></body></html>";
        ASSERT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context_),
                  NOERROR);
        // Looks for the div and not the svg, because in the math case the text lies outside both
        // svg elements.
        const html_node* div = context_->document;
        while (div && !IsHtmlTag(div, TAG_DIV)) {
            if (div->content) {
                div = div->content;
                continue;
            }
            while (div && !div->next) div = div->parent;
            if (div) div = div->next;
        }
        ASSERT_NE(div, nullptr);
        EXPECT_EQ(Visible(Text(div)), Visible(c.text));
    }
    // Parsed as XML, libtidy reads the references of svg texts itself.
    FreeParsedHTML(context_);
    // "&amp;lt;" must come out as "&lt;": libtidy has read it once, and a second reading would
    // make it "<". The b of the second label follows without a blank, so labels are not set apart
    // in XML.
    const std::string xml = "<doc><svg><text>&amp;lt;&#42;</text><text>b</text></svg></doc>";
    ASSERT_EQ(LoadAndParseHTMLInline(xml.c_str(), static_cast<DWORD>(xml.size()), "xml indent", context_), NOERROR);
    EXPECT_EQ(Text(context_->document), "&lt;*b");
}

}  // namespace
