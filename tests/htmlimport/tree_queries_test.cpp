// The parse-tree queries over trees parsed as the import parses them, and
// CopyTranslatedTextNode's platform text, checked with ICU's uconv.
#include <gtest/gtest.h>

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
#include "htmlimport/tree_queries.h"
#include "platform/nls.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

// Streamed into the checks that depend on outside programs, so that a tool not installed reads as
// a setup problem and not as wrong text.
const char kHint[] = "python3 and uconv (icu-devtools) are needed: scripts/install-deps";

// The context comes from calloc, so the unique_ptr has to release it with free and not delete.
// This gives back the struct alone; TearDown must already have released the tree and the text
// hanging from it.
struct ContextFree {
    void operator()(html_import_context* c) const { std::free(c); }
};

// Gives each test a zeroed context bound to its own session, and holds one parsed tree at a time.
// Node pointers from Root and ById belong to that tree and are stale after the next Parse.
class TreeQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetParseSwitchesForTests();
        // The baseline is taken before anything is parsed. A test that keeps a copy from
        // FindAttrValue without passing it through Value fails in TearDown, not at the call.
        live_ = MemLiveBlockCount();
        // The zeroing matters: the first Parse releases the context's tree and doclink_text before
        // either has been set.
        context_.reset(static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
        context_->session = &session_;
    }
    void TearDown() override {
        FreeParsedHTML(context_.get());
        // The link text is released apart from the tree, and both must go before the block count
        // is compared below.
        POOL_FREE(&session_, context_->doclink_text);
        context_->doclink_text = nullptr;
        EXPECT_EQ(MemLiveBlockCount(), live_) << "blocks left behind";
        ResetParseSwitchesForTests();
    }
    // Can be called repeatedly in a test, since it releases the previous tree first. The ASSERT
    // leaves only this helper, which is why it returns void; the calling test runs on and relies
    // on its own null checks.
    void Parse(const std::string& html, const char* options = "indent") {
        FreeParsedHTML(context_.get());
        POOL_FREE(&session_, context_->doclink_text);
        context_->doclink_text = nullptr;
        ASSERT_EQ(LoadAndParseHTMLInline(html.data(), static_cast<DWORD>(html.size()), options, context_.get()),
                  NOERROR);
    }
    html_node* Root() const { return context_->document; }
    html_node* ById(const char* element, const char* id) const {
        return FindTagWithAttributeValue(Root(), element, "id", id);
    }
    // Takes ownership of the copy and frees it. A null becomes "(null)", which keeps a missing
    // attribute distinct from one present with an empty value.
    std::string Value(char* copy) const {
        if (!copy) return "(null)";
        std::string value = copy;
        MemFree(copy);
        return value;
    }

    ScratchDataDir data_;
    LSXLsiSession session_;
    std::unique_ptr<html_import_context, ContextFree> context_;
    long live_ = 0;
};

TEST_F(TreeQueriesTest, Attributes) {
    Parse("<table valign=top id=t><tr id=r><td id=c nowrap>x</td><td id=d valign=bottom>y</td></tr></table>"
          "<div id=o><p id=p>z</p></div>");
    html_node* cell = ById("td", "c");
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(FindAttr(cell, "NOWRAP"), nullptr);
    // nowrap is present without a value and gives an empty copy; width is absent and gives null.
    EXPECT_EQ(Value(FindAttrValue(cell, "nowrap")), "");
    EXPECT_EQ(Value(FindAttrValue(cell, "width")), "(null)");
    EXPECT_EQ(FindAttr(nullptr, "nowrap"), nullptr);
    EXPECT_EQ(FindAttr(cell, nullptr), nullptr);
    EXPECT_EQ(FindAttrValue(nullptr, "id"), nullptr);

    // Neither the cell nor its row has valign, so the value comes from the table. Cell d has its
    // own, and the nearer value wins.
    EXPECT_EQ(Value(FindAttrValueIncludingParents(cell, "valign", "tr", "table")), "top");
    EXPECT_EQ(Value(FindAttrValueIncludingParents(ById("td", "d"), "valign", "tr", "table")), "bottom");
    // Both names are needed to climb: the table does have valign=top, but leaving out either the
    // table's name or the row's gives null.
    EXPECT_EQ(Value(FindAttrValueIncludingParents(cell, "valign", "tr", nullptr)), "(null)");
    EXPECT_EQ(Value(FindAttrValueIncludingParents(cell, "valign", nullptr, "table")), "(null)");
    // No tr above the paragraph.
    EXPECT_EQ(Value(FindAttrValueIncludingParents(ById("p", "p"), "valign", "tr", "table")), "(null)");
    // The paragraph's own attribute is found first, so the lack of a row above it does not matter.
    EXPECT_EQ(Value(FindAttrValueIncludingParents(ById("p", "p"), "id", "tr", "table")), "p");
}

TEST_F(TreeQueriesTest, SearchesExamineASiblingListBeforeItsChildren) {
    // The search takes in the start node's following siblings. No link stands in the list div, p,
    // p itself, so it goes down into each in turn, and the whole of the div is searched before the
    // next p. That is why inner, two levels below the div, comes before later, one level below its
    // p.
    Parse("<div id=d><p><a id=inner href=x>in</a></p></div><p><a id=later href=y>out</a></p>"
          "<p><a ID=third NAME=Top>t</a></p>");
    html_node* div = ById("div", "d");
    ASSERT_NE(div, nullptr);
    // Both links are grandchildren of the list (div, p, p): the div's come
    // first.
    html_node* found = FindTagRecursively(div, "a", nullptr, nullptr, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(FindAttr(found, "id")->value, "inner");
    // A link in a later sibling of the division comes before one nested
    // inside it.
    Parse("<div id=d><p><a id=inner href=x>in</a></p></div><a id=later href=y>out</a>");
    // The second Parse freed the tree the old div belonged to, so it has to be looked up again.
    div = ById("div", "d");
    found = FindTagRecursively(div, "a", "img", nullptr, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(FindAttr(found, "id")->value, "later");

    Parse("<div id=d><p><a id=inner href=x>in</a></p></div><p><a id=later href=y>out</a></p>"
          "<p><a ID=third NAME=Top>t</a></p>");
    div = ById("div", "d");
    html_node* inner = ById("a", "inner");
    int passed = 0;
    // With an after node, matches up to and including it are passed over: inner sets the flag to 1
    // and the next link, later, is returned.
    found = FindTagRecursively(div, "A", nullptr, inner, &passed);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(FindAttr(found, "id")->value, "later");
    EXPECT_EQ(passed, 1);
    // The flag is shared: a search that has already passed returns the first.
    found = FindTagRecursively(div, "a", nullptr, inner, &passed);
    EXPECT_EQ(found, inner);
    // An after node not named a is never met.
    EXPECT_EQ(FindTagRecursively(div, "a", nullptr, div, nullptr), nullptr);
    // Value compared without regard to case.
    html_node* top = FindTagWithAttributeValue(Root(), "A", "name", "top");
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(FindAttr(top, "id")->value, "third");
    // The whole value must match; "to" is only the start of "Top".
    EXPECT_EQ(FindTagWithAttributeValue(Root(), "a", "name", "to"), nullptr);
    EXPECT_EQ(FindTagWithAttributeValue(nullptr, "a", "name", "top"), nullptr);
    // A null first name finds nothing, even though the second name is one the page has.
    EXPECT_EQ(FindTagRecursively(Root(), nullptr, "a", nullptr, nullptr), nullptr);
}

TEST_F(TreeQueriesTest, Ancestors) {
    Parse("<ol id=o><li>one<ul><li id=deep>two</li></ul></li></ol>");
    html_node* deep = ById("li", "deep");
    ASSERT_NE(deep, nullptr);
    // Above deep stand ul, li and ol. The two names are alternatives, so ul and ol count 2; for li
    // the answer is 1, because the starting node itself is not counted.
    EXPECT_EQ(CountAncestorTags(deep, "ul", "OL"), 2);
    EXPECT_EQ(CountAncestorTags(deep, "li", nullptr), 1);
    // An empty or null first name gives 0 although the second, ol, does stand above.
    EXPECT_EQ(CountAncestorTags(deep, "", "ol"), 0);
    EXPECT_EQ(CountAncestorTags(deep, nullptr, "ol"), 0);
    EXPECT_EQ(CountAncestorTags(nullptr, "ol", nullptr), 0);
    // The nearest ancestor wins, not the first name: ul is the direct parent, while ol is further
    // up.
    EXPECT_EQ(FindAncestorTag(deep, "ol", "ul"), deep->parent);
    EXPECT_EQ(FindAncestorTag(deep, "ol", nullptr), ById("ol", "o"));
    EXPECT_EQ(FindAncestorTag(deep, "table", nullptr), nullptr);
    EXPECT_EQ(FindAncestorTag(deep, "", nullptr), nullptr);
}

// FindTextBelow over a tree built here, so that empty texts can be had.
TEST(FindTextBelowTest, SkipsEmptyTextsAndWhatEndsBeforeTheAfterNode) {
    html_node* root = NewHtmlTree();
    ASSERT_NE(root, nullptr);
    auto element = [&](html_node* parent) {
        html_node* node = NewHtmlNode(root, HTML_START_TAG);
        node->element = NewHtmlString(root, "span", 4);
        AppendHtmlChild(parent, node);
        return node;
    };
    // These texts have offsets only and no lexer text behind them, which is enough because
    // FindTextBelow is given no context to read from.
    auto text = [&](html_node* parent, DWORD start, DWORD end) {
        html_node* node = NewHtmlNode(root, HTML_TEXT_NODE);
        node->start = start;
        node->end = end;
        AppendHtmlChild(parent, node);
        return node;
    };
    // The layout in document order: an empty text 5-5, then a span with texts 6-8 and 8-10, then a
    // text 10-12 beside that span.
    html_node* top = element(root);
    html_node* empty = text(top, 5, 5);
    html_node* a = element(top);
    html_node* first = text(a, 6, 8);
    html_node* second = text(a, 8, 10);
    html_node* third = text(top, 10, 12);
    (void)empty;
    EXPECT_EQ(FindTextBelow(top, nullptr, 0), first);
    EXPECT_EQ(FindTextBelow(top, first, 0), second);
    // The last argument is an offset the text must end beyond. At 9, first (end 8) is passed over
    // and second (8-10) is taken though it starts earlier; at 10, second ends exactly there and no
    // longer counts, so third is returned.
    EXPECT_EQ(FindTextBelow(top, nullptr, 9), second);
    EXPECT_EQ(FindTextBelow(top, nullptr, 10), third);
    EXPECT_EQ(FindTextBelow(top, nullptr, 12), nullptr);
    // The start node is itself a candidate when it is a text, unless it is also the after node.
    EXPECT_EQ(FindTextBelow(first, nullptr, 0), first);
    EXPECT_EQ(FindTextBelow(first, first, 0), nullptr);
    EXPECT_EQ(FindTextBelow(nullptr, nullptr, 0), nullptr);
    FreeHtmlTree(root);
}

// Text in UTF-8 made by the converter, and LMBCS through the stand-in.
std::string Latin1Of(const std::string& utf8) {
    ScratchDataDir dir;
    const std::string path = dir.File("in.txt");
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fclose(file);
    int status = 0;
    std::string out = RunCommand("uconv -f UTF-8 -t ISO-8859-1 " + path, &status);
    // EXPECT and not ASSERT, because a function returning a string cannot use ASSERT; the caller
    // stops on an empty result instead.
    EXPECT_EQ(status, 0) << kHint;
    return out;
}

std::string LmbcsOf(const std::string& utf8) {
    NLS_PINFO info = nullptr;
    EXPECT_EQ(NLS_load_charset(NLS_CS_UTF8, &info), NOERROR);
    // Leaves room for output longer than the input. The capacity must also fit a WORD, so the text
    // may be at most 21,842 bytes (21,842 * 3 + 8 = 65,534).
    std::vector<BYTE> out(utf8.size() * 3 + 8);
    WORD size = static_cast<WORD>(out.size());
    EXPECT_EQ(NLS_translate(reinterpret_cast<const BYTE*>(utf8.data()), static_cast<WORD>(utf8.size()), out.data(),
                            &size, NLS_TARGETISLMBCS, info),
              NOERROR);
    NLS_unload_charset(info);
    // The call has replaced the capacity in size with the number of bytes written, which sets the
    // length here.
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

// "ok" when the LMBCS bytes decode to the UTF-8 text (or a leading part).
std::string UconvCheck(const std::string& lmbcs, const std::string& utf8, bool prefix) {
    ScratchDataDir dir;
    const std::string lmbcs_path = dir.File("out.lmbcs");
    const std::string utf8_path = dir.File("want.txt");
    for (const auto& [path, bytes] : {std::make_pair(lmbcs_path, lmbcs), std::make_pair(utf8_path, utf8)}) {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    int status = 0;
    const std::string out = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/lmbcs_text_check.py check " +
                                           lmbcs_path + " " + utf8_path + (prefix ? " prefix" : ""),
                                       &status);
    // No output means the check itself did not run, so the hint is returned in place of a verdict.
    if (out.empty()) return std::string("no output: ") + kHint;
    // Keeps the first word only, so that "ok" followed by details still compares equal to "ok";
    // output without a space is returned whole.
    return out.substr(0, out.find(' ') == std::string::npos ? out.size() : out.find(' '));
}

const char kText[] = u8"Grüße, señor Ærøskøbing — 5 €";

struct CharsetCase {
    const char* name;
    const char* options;
    // Put into the context after the parse; the parser itself sees only the options.
    WORD charset_id;
    enum { UTF8_PAGE, LATIN1_PAGE, LMBCS_PAGE } page;
    bool translated;  // else the page's bytes come back as they were
};

// In the rows without raw, the charset id must make no difference: 0, UTF-8 and ISO-8859-1 all
// have to give the same kind of result. With raw the lexer holds the page's own bytes, so the id
// decides how they are read.
const CharsetCase kCharsetCases[] = {
    {"Utf8Page", "indent", 0, CharsetCase::UTF8_PAGE, true},
    {"Utf8PageNamingUtf8", "indent", NLS_CS_UTF8, CharsetCase::UTF8_PAGE, true},
    // The page says ISO-8859-1, but the lexer holds UTF-8 all the same.
    {"Latin1Page", "indent CharEncoding=latin1", NLS_CS_ISO88591, CharsetCase::LATIN1_PAGE, true},
    {"RawWithItsCharset", "indent CharEncoding=raw", NLS_CS_ISO88591, CharsetCase::LATIN1_PAGE, true},
    {"RawPlatformText", "indent CharEncoding=raw", 0, CharsetCase::LMBCS_PAGE, true},
    // BASE64 has no converter: a failed translation keeps the bytes.
    {"RawWithASetThatCannotLoad", "indent CharEncoding=raw", 3299, CharsetCase::LATIN1_PAGE, false},
};

class CharsetRuleTest : public TreeQueriesTest, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(CharsetRuleTest, TextInThePlatformSet) {
    const CharsetCase& c = GetParam();
    std::string text = kText;
    if (c.page == CharsetCase::LATIN1_PAGE) {
        // The dash and the euro sign of kText do not exist in ISO-8859-1, so these pages need a
        // text that converts completely.
        text = u8"Grüße, señor Ærøskøbing 5 ½";
    }
    // From here text stays UTF-8 as the expected result, while page_text holds the bytes that go
    // into the page.
    std::string page_text = text;
    if (c.page == CharsetCase::LATIN1_PAGE) page_text = Latin1Of(text);
    if (c.page == CharsetCase::LMBCS_PAGE) page_text = LmbcsOf(text);
    ASSERT_FALSE(page_text.empty()) << kHint;
    Parse("<p>" + page_text + "</p>", c.options);
    context_->charset_id = c.charset_id;
    html_node* p = FindTagRecursively(Root(), "p", nullptr, nullptr, nullptr);
    html_node* node = FindTextBelow(p, nullptr, 0);
    ASSERT_NE(node, nullptr);
    char out[200];
    // Filled with a non-zero byte so that the terminator checked below can only come from the
    // copy.
    std::memset(out, 0x7F, sizeof out);
    const WORD length = CopyTranslatedTextNode(context_.get(), node, out, sizeof out, "fallback");
    ASSERT_LT(length, sizeof out);
    EXPECT_EQ(out[length], '\0');
    const std::string got(out, length);
    if (c.translated) {
        EXPECT_EQ(UconvCheck(got, text, false), "ok") << c.name;
    } else {
        EXPECT_EQ(got, page_text);
    }
}

// The case's name becomes the end of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Pages, CharsetRuleTest, ::testing::ValuesIn(kCharsetCases),
                         [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

TEST_F(TreeQueriesTest, ALongTextEndsWithWholeTranslatedCharacters) {
    std::string text;
    const char* pieces[] = {u8"é", u8"€", u8"ß", u8"Ω", u8"ж"};
    // Forty rounds of five characters make 440 bytes of UTF-8, far more than the largest buffer
    // below, so each copy is cut.
    for (int i = 0; i < 200; i++) text += pieces[i % 5];
    Parse("<p>" + text + "</p>");
    html_node* node = FindTextBelow(FindTagRecursively(Root(), "p", nullptr, nullptr, nullptr), nullptr, 0);
    ASSERT_NE(node, nullptr);
    // Three neighbouring sizes shift the cut against the character boundaries; 2 and 1 are the
    // extremes, 1 having room for the terminator alone.
    for (WORD capacity : {64, 65, 66, 2, 1}) {
        GuardedBytes room(std::vector<uint8_t>(capacity, 0x7F));
        ASSERT_NE(room.data(), nullptr);
        char* out = reinterpret_cast<char*>(room.data());
        const WORD length = CopyTranslatedTextNode(context_.get(), node, out, capacity, nullptr);
        ASSERT_LT(length, capacity);
        EXPECT_EQ(out[length], '\0');
        if (capacity >= 64) {
            // For 64 the length must be 61, 62 or 63: beside the terminator, at most two bytes may
            // stay unused.
            EXPECT_GT(length, capacity - 4) << "cut only where a character would not fit";
            EXPECT_EQ(UconvCheck(std::string(out, length), text, true), "ok") << capacity;
        }
    }
    // Capacity 0 writes nothing at all.
    EXPECT_EQ(CopyTranslatedTextNode(context_.get(), node, nullptr, 0, nullptr), 0);
}

TEST_F(TreeQueriesTest, FallbackForWhatIsNoText) {
    Parse("<p id=p></p><p>x</p>");
    char out[8];
    html_node* p = ById("p", "p");
    // An element is not a text node, so the fallback is copied; the length returned leaves out the
    // terminator.
    EXPECT_EQ(CopyTranslatedTextNode(context_.get(), p, out, sizeof out, "Link"), 4);
    EXPECT_STREQ(out, "Link");
    EXPECT_EQ(CopyTranslatedTextNode(context_.get(), p, out, sizeof out, nullptr), 0);
    EXPECT_STREQ(out, "");
    // Capacity includes the terminator, so 4 bytes hold three characters of the fallback.
    EXPECT_EQ(CopyTranslatedTextNode(context_.get(), nullptr, out, 4, "fallback"), 3);
    EXPECT_STREQ(out, "fal");
    EXPECT_EQ(CopyTranslatedTextNode(nullptr, nullptr, out, sizeof out, "x"), 1);
}

}  // namespace
