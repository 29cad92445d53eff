// The import's own passes through the parse set-up (a memory-text or file
// import of a page, and the tree after the passes), and on trees built
// directly: very deep and very wide ones that a parse would refuse.
#include <gtest/gtest.h>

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
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/tag_table.h"
#include "htmlimport/tree_passes.h"
#include "htmlimport/tree_queries.h"
#include "htmlimport/word2000_rules.h"
#include "platform/testing.h"
#include "tests/support/scratch_dir.h"

namespace {

// The context comes from calloc, so it is given back with free. This releases the struct alone:
// the parse results hanging off it have to be freed first, which the fixtures do in TearDown.
struct ContextFree {
    void operator()(html_import_context* c) const { std::free(c); }
};
using ContextPtr = std::unique_ptr<html_import_context, ContextFree>;

// The tree as text, without recursion (the trees here may be very deep):
// elements with their attributes, texts as stored, other nodes left out.
std::string Dump(const html_node* root, const html_lexer* lexer) {
    // The walk goes down through content and, where there is none, climbs by parent until a node
    // has a next sibling. The root itself is not written, and a null root gives an empty string.
    std::string out;
    const html_node* node = root ? root->content : nullptr;
    while (node) {
        if (node->type == HTML_TEXT_NODE) {
            // A text is a half-open range of offsets into the lexer's buffer. Empty ranges and
            // ranges that end past the buffer are skipped, and without a lexer no text is written.
            if (lexer && node->end > node->start && node->end <= lexer->length)
                out.append(reinterpret_cast<const char*>(lexer->text) + node->start, node->end - node->start);
        } else if (IsHtmlElement(node)) {
            out += "<";
            out += node->element ? node->element : "?";
            for (const html_attr* a = node->attributes; a; a = a->next) {
                out += " ";
                out += a->name ? a->name : "?";
                // An attribute without a value comes out as its bare name. Values are not escaped,
                // so an expected string holds them just as the tree does.
                if (a->value) out += std::string("=\"") + a->value + "\"";
            }
            out += ">";
        }
        // End tags are not written on the way down. A node with children gets its end tag when the
        // climb below comes back to it from its last child.
        if (node->content) {
            node = node->content;
            continue;
        }
        // A childless node enters this loop too, so its first round closes the node itself. Each
        // further round closes a parent whose children are done.
        while (node && node != root) {
            // An element whose tag is marked CM_EMPTY gets no end tag, even if a directly built
            // tree gave it children. Those children then read like siblings that follow it.
            if (IsHtmlElement(node) && !(node->tag && (node->tag->model & CM_EMPTY)))
                out += std::string("</") + (node->element ? node->element : "?") + ">";
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
        }
        // Without this stop the outer loop would take root->content again and the walk would start
        // over without end.
        if (node == root) break;
    }
    return out;
}

// Takes what lies between the first <body> and the last </body>; 6 is the length of "<body>". The
// start tag has to be bare: a body that kept an attribute is not found, the whole tree comes back,
// and the comparison with an expected body fails.
std::string BodyOf(const std::string& tree) {
    const size_t start = tree.find("<body>");
    const size_t end = tree.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos) return tree;
    return tree.substr(start + 6, end - start - 6);
}

// Chooses the entry point Parse goes through: the inline text call, a file on disk, or a list of
// body records.
enum Kind { MEMORY, FILE_IMPORT, RICH_TEXT };

// Parses a page from one of the three sources into a zeroed context and, at the end of each test,
// checks that no block is left over. Parse may be called repeatedly, since it drops the previous
// result first.
class TreePassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetParseSwitchesForTests();
        PlatformTestResetFailures();
        // The count is taken before the test allocates anything, so TearDown can compare against
        // it.
        live_ = MemLiveBlockCount();
        // The zeroed memory matters: Parse and TearDown free the context's members without asking
        // whether a parse ever filled them.
        context_.reset(static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
        context_->session = &session_;
    }
    void TearDown() override {
        // The tree, the record list and the link text all have to go before the block count is
        // compared. The context itself is still alive at that point and is freed later by its
        // smart pointer.
        FreeParsedHTML(context_.get());
        FreeListRecords(&list_);
        POOL_FREE(&session_, context_->doclink_text);
        context_->doclink_text = nullptr;
        EXPECT_EQ(MemLiveBlockCount(), live_) << "blocks left behind";
        ResetParseSwitchesForTests();
    }
    STATUS Parse(Kind kind, const std::string& html, const char* options = "indent") {
        // Results of an earlier Parse are released here, because the import below fills the same
        // context again.
        FreeParsedHTML(context_.get());
        POOL_FREE(&session_, context_->doclink_text);
        context_->doclink_text = nullptr;
        if (kind == MEMORY)
            return LoadAndParseHTMLInline(html.c_str(), static_cast<DWORD>(html.size()), options, context_.get());
        if (kind == RICH_TEXT) {
            // One TEXT record holding the page: signature 0xFF85, length, FONTID.
            FreeListRecords(&list_);
            list_ = body_context{};
            // The length counts the 8 header bytes as well as the page. It is stored in two bytes,
            // so a page may have at most 65527 bytes. For the 19 bytes of "<div><p>x</p></div>" it
            // is 27.
            const DWORD length = static_cast<DWORD>(8 + html.size());
            record_storage* node = NewListRecord(&list_, 0xFF85, length);
            if (!node) return STATUS_OUT_OF_MEMORY;
            // Signature and length are written low byte first. A length of 27 gives 85 FF 1B 00,
            // followed by the four FONTID bytes.
            const BYTE header[8] = {0x85, 0xFF, static_cast<BYTE>(length & 0xFF), static_cast<BYTE>(length >> 8),
                                    1, 0, 0, 10};
            std::memcpy(node->data, header, 8);
            // The page is copied without a terminating zero, so the record's length alone tells
            // where it ends.
            std::memcpy(node->data + 8, html.data(), html.size());
            const STATUS status = AppendBodyRecord(&list_, node);
            if (status != NOERROR) return status;
            return LoadAndParseHTMLFromBodyContext(&list_, nullptr, options, context_.get());
        }
        const std::string path = data_.File("page.htm");
        // Binary mode writes the page byte for byte, without line end translation, so the file
        // holds the same text the other two kinds get.
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return STATUS_NOT_OPENED;
        std::fwrite(html.data(), 1, html.size(), file);
        std::fclose(file);
        return LoadAndParseHTML(path.c_str(), options, context_.get());
    }
    std::string Body() const { return BodyOf(Dump(context_->document, context_->lexer)); }

    ScratchDataDir data_;
    LSXLsiSession session_;
    ContextPtr context_;
    // Holds the record of the last RICH_TEXT parse. It is freed before the next such parse and in
    // TearDown.
    body_context list_{};
    // Live block count at SetUp, which TearDown has to find again.
    long live_ = 0;
};

struct PassCase {
    // Becomes part of the gtest name, so it must be unique in its table and made of letters,
    // digits and underscores.
    const char* name;
    Kind kind;
    const char* options;
    const char* html;
    const char* body;  // after the passes
};

// The cell is in row 2 of 3, so two rows are left counting its own, and the 5 is cut to 2.
const char kThreeRows5InSecond[] =
    "<table><tr><td>a</td></tr><tr><td rowspan=5>b</td></tr><tr><td>c</td></tr></table>";
// Here the cell is in the last row. One row is left, and a span of 1 is expressed by dropping the
// attribute.
const char kThreeRows5InThird[] =
    "<table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td rowspan=5>c</td></tr></table>";

// The same page often appears under several kinds because some passes depend on the source. A bare
// div whose first child is a p goes in memory text but stays in files and rich text. In
// NestedDivsAroundP the inner div goes, while the outer one stays because it starts with a div.
// Row groups, last breaks and row spans are treated alike for the kinds listed. In the file cases
// the blank after a span moves into it with "clean" among the options and stays outside without
// it.
const PassCase kPassCases[] = {
    {"DivAroundPInMemoryText", MEMORY, "indent", "<div><p>x</p></div>", "<p>x</p>"},
    {"DivAroundPInAFileImport", FILE_IMPORT, "indent", "<div><p>x</p></div>", "<div><p>x</p></div>"},
    {"DivAroundPInRichText", RICH_TEXT, "indent", "<div><p>x</p></div>", "<div><p>x</p></div>"},
    {"DivWithAClassStays", MEMORY, "indent", "<div class=k><p>x</p></div>", "<div class=\"k\"><p>x</p></div>"},
    {"DivWhoseFirstChildIsNoP", MEMORY, "indent", "<div><b>y</b><p>x</p></div>",
     "<div><b>y</b><p>x</p></div>"},
    {"NestedDivsAroundP", MEMORY, "indent", "<div><div><p>x</p></div><p>z</p></div>",
     "<div><p>x</p><p>z</p></div>"},
    {"RowGroupsGoMemory", MEMORY, "indent",
     "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
     "<table><tr><th>h</th></tr><tr><td>d</td></tr></table>"},
    {"RowGroupsGoFile", FILE_IMPORT, "indent",
     "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody>"
     "<tfoot><tr><td>f</td></tr></tfoot></table>",
     "<table><tr><th>h</th></tr><tr><td>d</td></tr><tr><td>f</td></tr></table>"},
    {"CellsLastBr", MEMORY, "indent", "<table><tr><td>text<br></td></tr></table>",
     "<table><tr><td>text</td></tr></table>"},
    {"ListItemsLastBr", FILE_IMPORT, "indent", "<ul><li>x<br></li></ul>", "<ul><li>x</li></ul>"},
    {"FontAroundACellsLastBr", MEMORY, "indent", "<table><tr><td>t<font size=2><br></font></td></tr></table>",
     "<table><tr><td>t</td></tr></table>"},
    {"FontWithMoreThanTheBrStays", MEMORY, "indent",
     "<table><tr><td>t<font size=2><br>u</font></td></tr></table>",
     "<table><tr><td>t<font size=\"2\"><br>u</font></td></tr></table>"},
    {"RowSpan5InTheSecondOfThreeRows", FILE_IMPORT, "indent", kThreeRows5InSecond,
     "<table><tr><td>a</td></tr><tr><td rowspan=\"2\">b</td></tr><tr><td>c</td></tr></table>"},
    {"RowSpan5InTheThirdOfThreeRows", FILE_IMPORT, "indent", kThreeRows5InThird,
     "<table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr></table>"},
    // Every source's row spans are cut to the rows that follow.
    {"RowSpanCutInMemoryText", MEMORY, "indent", kThreeRows5InThird,
     "<table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr></table>"},
    {"RowSpanCutInRichText", RICH_TEXT, "indent", kThreeRows5InSecond,
     "<table><tr><td>a</td></tr><tr><td rowspan=\"2\">b</td></tr><tr><td>c</td></tr></table>"},
    {"RowGroupsAndBrsInRichText", RICH_TEXT, "indent",
     "<table><tbody><tr><td>a<br></td></tr></tbody></table>", "<table><tr><td>a</td></tr></table>"},
    // libtidy's clean-up makes the font a span with a class of its own.
    {"SpaceAfterFontCleanRichText", RICH_TEXT, "clean indent", "<p><font color=red>a</font> <b>b</b></p>",
     "<p><span class=\"c1\">a </span><b>b</b></p>"},
    {"BlankAndMoreAfterSpanStay", RICH_TEXT, "clean indent", "<p><font color=red>a</font> b</p>",
     "<p><span class=\"c1\">a</span> b</p>"},
    {"RowSpanThatFits", FILE_IMPORT, "indent",
     "<table><tr><td rowspan=2>a</td></tr><tr><td>b</td></tr></table>",
     "<table><tr><td rowspan=\"2\">a</td></tr><tr><td>b</td></tr></table>"},
    {"RowSpan1", FILE_IMPORT, "indent", "<table><tr><td rowspan=1>a</td></tr><tr><td>b</td></tr></table>",
     "<table><tr><td>a</td></tr><tr><td>b</td></tr></table>"},
    {"RowSpanX", FILE_IMPORT, "indent", "<table><tr><td rowspan=x>a</td></tr><tr><td>b</td></tr></table>",
     "<table><tr><td>a</td></tr><tr><td>b</td></tr></table>"},
    {"RowSpanOf40Digits", FILE_IMPORT, "indent",
     "<table><tr><td rowspan=1234567890123456789012345678901234567890>a</td></tr><tr><td>b</td></tr></table>",
     "<table><tr><td rowspan=\"2\">a</td></tr><tr><td>b</td></tr></table>"},
    {"FormAndInputStay", FILE_IMPORT, "indent", "<form action=x><p>a<input name=q></p></form>",
     "<form action=\"x\"><p>a<input name=\"q\"></p></form>"},
    {"SpaceAfterSpanWithClean", FILE_IMPORT, "indent clean", "<p><span>a</span> <b>b</b></p>",
     "<p><span>a </span><b>b</b></p>"},
    {"SpaceAfterSpanWithoutClean", FILE_IMPORT, "indent", "<p><span>a</span> <b>b</b></p>",
     "<p><span>a</span> <b>b</b></p>"},
};

// Joins the parse fixture with gtest's parameter interface, so each row of the table runs as a
// test with a context and a leak check of its own.
class PassTableTest : public TreePassesTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassTableTest, TreeAfterThePasses) {
    const PassCase& c = GetParam();
    // A failed parse has to end the test here, since the lines below read the document and the
    // lexer.
    ASSERT_EQ(Parse(c.kind, c.html, c.options), NOERROR);
    EXPECT_EQ(Body(), c.body);
    // Equal text does not prove sound links, so the tree's structure is checked separately. The
    // lexer's length is passed along as the bound for text offsets.
    EXPECT_EQ(CheckHtmlTree(context_->document, context_->lexer->length), 1);
}

// The generator uses the case's name instead of an index, so a failure reads
// KindAndPage/PassTableTest.TreeAfterThePasses/RowSpan1.
INSTANTIATE_TEST_SUITE_P(KindAndPage, PassTableTest, ::testing::ValuesIn(kPassCases),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// A leading blank is skipped and reading stops at the first character that is no digit. Null and
// text without a number give 0, and values outside the int range stick at its nearer end.
TEST(SaturatingDecimalTest, Numbers) {
    EXPECT_EQ(SaturatingDecimal("5"), 5);
    EXPECT_EQ(SaturatingDecimal(" 12x"), 12);
    EXPECT_EQ(SaturatingDecimal("x"), 0);
    EXPECT_EQ(SaturatingDecimal(nullptr), 0);
    EXPECT_EQ(SaturatingDecimal("1234567890123456789012345678901234567890"), 2147483647);
    // The smallest int is written as a difference because 2147483648 does not fit an int, so the
    // plain negative literal would have a wider type.
    EXPECT_EQ(SaturatingDecimal("-1234567890123456789012345678901234567890"), -2147483647 - 1);
    // This is 2 to the 32nd plus 1. Arithmetic that wrapped at 32 bits would return 1, a
    // believable but wrong span.
    EXPECT_EQ(SaturatingDecimal("4294967297"), 2147483647);
}

// Each part feeds one expectation: the Generator meta and the namespaces mark the page as Word's,
// MsoNormal carries class and style that must survive, the mso-list paragraph turns into a list
// item, and the two conditional sections show whether their content is dropped. The lang, width,
// x:str and x:num attributes are expected to be gone, while the table's border stays.
const char kWordPage[] =
    "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
    "<head><meta name=Generator content=\"Microsoft Word 9\"></head>"
    "<body lang=EN-US><div class=Section1>"
    "<p class=MsoNormal style='margin-left:.5in' lang=DE>Hallo</p>"
    "<p class=MsoNormal style='margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1'>"
    "<![if !supportLists]><span style='font-family:Symbol'>*<span style='font:7.0pt'>&nbsp; </span></span>"
    "<![endif]>Item one<o:p></o:p></p>"
    "<p class=Code lang=FR>code</p>"
    "<p class=MsoNormal>a<![if !supportEmptyParas]>B<![endif]>c</p>"
    "<table x:str border=1><tr><td x:num width=20 lang=FR>5</td></tr></table>"
    "</div></body></html>";

// The ul is libtidy's and gets nothing; its pre for class Code is new too.
// The bullet of Word's list paragraph is libtidy's to drop, but the blank
// after it lay in the conditional section too.
struct WordCase {
    const char* name;
    Kind kind;
    const char* body;
};

// Memory text and rich text expect the same body. The file import differs in two places, because
// the content of conditional sections stays there: the blank before "Item one" remains, and the
// last paragraph reads aBc instead of ac.
const WordCase kWordCases[] = {
    {"MemoryText", MEMORY,
     "<div class=\"Section1\"><p class=\"MsoNormal\" style=\"margin-left:.5in\">Hallo</p><ul><li class=\"MsoNormal\" style=\"margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1\">"
     "Item one</li></ul><pre>code\n</pre><p class=\"MsoNormal\">ac</p>"
     "<table border=\"1\"><tr><td>5</td></tr></table></div>"},
    {"RichText", RICH_TEXT,
     "<div class=\"Section1\"><p class=\"MsoNormal\" style=\"margin-left:.5in\">Hallo</p><ul>"
     "<li class=\"MsoNormal\" style=\"margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1\">"
     "Item one</li></ul><pre>code\n</pre><p class=\"MsoNormal\">ac</p>"
     "<table border=\"1\"><tr><td>5</td></tr></table></div>"},
    {"FileImport", FILE_IMPORT,
     "<div class=\"Section1\"><p class=\"MsoNormal\" style=\"margin-left:.5in\">Hallo</p><ul><li class=\"MsoNormal\" style=\"margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1\">"
     " Item one</li></ul><pre>code\n</pre><p class=\"MsoNormal\">aBc</p>"
     "<table border=\"1\"><tr><td>5</td></tr></table></div>"},
};

class WordRulesTest : public TreePassesTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordRulesTest, ClassAndStyleComeBackAndSectionsGoInMemoryText) {
    const WordCase& c = GetParam();
    ASSERT_EQ(Parse(c.kind, kWordPage), NOERROR);
    // The page's body tag has a lang attribute, and BodyOf finds only a bare <body>. The
    // comparison therefore also fails if that attribute is still there.
    EXPECT_EQ(Body(), c.body);
    EXPECT_EQ(CheckHtmlTree(context_->document, context_->lexer->length), 1);
}

INSTANTIATE_TEST_SUITE_P(Word2000Page, WordRulesTest, ::testing::ValuesIn(kWordCases),
                         [](const ::testing::TestParamInfo<WordCase>& info) { return std::string(info.param.name); });

// An element of the name, the last child of parent in root's tree.
html_node* AddElement(html_node* root, html_node* parent, const char* name) {
    // Node and name are both made through root, the tree the node will belong to, so root must be
    // the tree that contains parent.
    html_node* node = NewHtmlNode(root, HTML_START_TAG);
    node->element = NewHtmlString(root, name, std::strlen(name));
    // The tag entry has to be set by hand, as no parser does it here. Dump, for one, reads its
    // model to decide about end tags.
    node->tag = LookupTag(name);
    AppendHtmlChild(parent, node);
    return node;
}

// Trees built directly, with their texts in a lexer of their own.
class BuiltTreeTest : public ::testing::Test {
protected:
    // No session and no parse are involved: the context carries just a lexer, and the tree stays
    // in root_ rather than in the context's document. The passes get both as separate arguments.
    void SetUp() override {
        live_ = MemLiveBlockCount();
        context_.reset(static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
        context_->lexer = NewLexer(nullptr);
        ASSERT_NE(context_->lexer, nullptr);
        AddCharToLexer(context_->lexer, 0);  // offset 0 is never a text
        root_ = NewHtmlTree();
        ASSERT_NE(root_, nullptr);
    }
    void TearDown() override {
        // Tree and lexer are freed one by one because the tree is not attached to the context.
        // Both have to be gone before the blocks are counted.
        FreeHtmlTree(root_);
        FreeLexer(context_->lexer);
        EXPECT_EQ(MemLiveBlockCount(), live_) << "blocks left behind";
    }
    html_node* Element(html_node* parent, const char* name) { return AddElement(root_, parent, name); }
    html_node* Text(html_node* parent, const char* text) {
        html_node* node = NewHtmlNode(root_, HTML_TEXT_NODE);
        // The node keeps offsets, not pointers, so it stays valid when later texts make the buffer
        // grow. Texts created one after another lie next to each other: the end of one is the
        // start of the next.
        node->start = context_->lexer->length;
        for (const char* c = text; *c; c++) AddCharToLexer(context_->lexer, static_cast<BYTE>(*c));
        node->end = context_->lexer->length;
        AppendHtmlChild(parent, node);
        return node;
    }
    std::string Tree() const { return Dump(root_, context_->lexer); }
    bool Whole() const { return CheckHtmlTree(root_, context_->lexer->length) == 1; }

    ContextPtr context_;
    html_node* root_ = nullptr;
    long live_ = 0;
};

// Three breaks are each followed by blank text. The blank before the p goes, while the single
// blank before the span and the two blanks before the ul stay.
TEST_F(BuiltTreeTest, BlankAfterABrGoesOnlyBeforeAParagraphStart) {
    html_node* div = Element(root_, "div");
    Text(div, "a");
    Element(div, "br");
    Text(div, " ");
    Text(Element(div, "p"), "b");
    Element(div, "br");
    Text(div, " ");
    Text(Element(div, "span"), "c");
    Element(div, "br");
    Text(div, "  ");
    Text(Element(div, "ul"), "d");
    ASSERT_EQ(StripTrailingBR(context_.get(), root_, HTML_SOURCE_MEMORY), NOERROR);
    EXPECT_EQ(Tree(), "<div>a<br><p>b</p><br> <span>c</span><br>  <ul>d</ul></div>");
    EXPECT_TRUE(Whole());
}

// The blank after the span moves to the end of the span's first text, "a", and not behind the
// nested "b". The buffer holds "a" directly before "b", so "a" cannot simply be made one character
// longer without running into its neighbour.
TEST_F(BuiltTreeTest, SpaceAfterSpanKeepsTextsInDocumentOrder) {
    html_node* p = Element(root_, "p");
    html_node* span = Element(p, "span");
    html_node* first = Text(span, "a");
    html_node* inner = Text(Element(span, "b"), "b");
    html_node* blank = Text(p, " ");
    html_node* font = Element(p, "font");
    Element(font, "i");  // first child is no text: the blank stays
    Text(p, " ");
    Text(p, "z");
    ASSERT_EQ(SpaceAfterSpan(context_.get(), root_, HTML_SOURCE_BODY_CONTEXT), NOERROR);
    EXPECT_EQ(Tree(), "<p><span>a <b>b</b></span><font><i></i></font> z</p>");
    EXPECT_TRUE(Whole());
    // The emptied blank is unlinked from the tree but can still be read here, so the pass must not
    // release the node's memory.
    EXPECT_EQ(blank->parent, nullptr);
    // Says that the first text ends no later than the inner one starts: the two ranges do not
    // overlap and keep their document order.
    EXPECT_LT(first->end, inner->start + 1);
    // Searching on from the first text must reach the inner one next.
    EXPECT_EQ(FindTextBelow(root_, first, 0), inner);
}

TEST_F(BuiltTreeTest, DiscardChildrenLeavesTheNodeEmpty) {
    html_node* ul = Element(root_, "ul");
    Text(Element(ul, "li"), "a");
    Text(Element(ul, "li"), "b");
    // Both ends of the child list must be cleared. A last pointer left behind would make a later
    // append link to a discarded node. The null call after it has to do nothing.
    DiscardChildren(ul);
    DiscardChildren(nullptr);
    EXPECT_EQ(ul->content, nullptr);
    EXPECT_EQ(ul->last, nullptr);
    EXPECT_EQ(Tree(), "<ul></ul>");
    EXPECT_TRUE(Whole());
}

// Every row asks for 99999, so each span is cut to the rows left, counting its own: 20000 in the
// first row, 2 in the last but one, and none in the last, where it would be 1. Counting afresh for
// each cell would visit about 200 million rows, which the size of the table would make felt.
TEST_F(BuiltTreeTest, RowSpanCountsOnlyItsOwnRowsLinearly) {
    html_node* table = Element(root_, "table");
    const int rows = 20000;
    std::vector<html_node*> cells;
    for (int i = 0; i < rows; i++) {
        html_node* td = Element(Element(table, "tr"), "td");
        AddHtmlAttribute(td, "rowspan", "99999");
        cells.push_back(td);
    }
    ASSERT_EQ(CleanRowSpan(context_.get(), root_, HTML_SOURCE_FILE), NOERROR);
    EXPECT_STREQ(FindAttr(cells[0], "rowspan")->value, "20000");
    EXPECT_STREQ(FindAttr(cells[rows - 2], "rowspan")->value, "2");
    EXPECT_EQ(FindAttr(cells[rows - 1], "rowspan"), nullptr);
}

// Trees of random shape over the elements the table and line-break passes
// look at (row groups inside cells, fonts and breaks, breaks with
// children, spans over rows of several groups): one walk of the three
// leaves each as the three passes in turn do.
class RandomTree {
public:
    // The shape depends on the seed alone, so two builds with the same seed give the same tree.
    // The comparison test relies on that.
    RandomTree(html_import_context* context, unsigned seed) : context_(context), state_(seed) {}
    void Build(html_node* root) {
        root_ = root;
        Grow(root, 0);
    }

private:
    // A linear congruential step whose unsigned overflow wraps by definition. The result comes
    // from the upper bits, as the low bits of such a generator repeat quickly. The range is 0 to
    // bound - 1, and bound must not be 0.
    unsigned Next(unsigned bound) {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) % bound;
    }
    void Grow(html_node* parent, int depth) {
        static const char* const kNames[] = {"table", "tbody", "thead", "tfoot", "tr", "td", "th", "font",
                                             "br",    "li",    "ul",    "p",     "div", "span"};
        // Parents at depth 0 to 5 get up to four children from this draw, deeper ones none, which
        // bounds the recursion.
        const unsigned children = depth > 5 ? 0 : Next(5);
        for (unsigned i = 0; i < children; i++) {
            // Picks 0 to 13 index the names and 14 to 17 make a text: a lone blank, or a blank
            // followed by x for 17.
            const unsigned pick = Next(18);
            if (pick >= 14) {
                Blank(parent);
                if (pick == 17) {
                    AddCharToLexer(context_->lexer, 'x');
                    // Blank has just put its text at the end of the buffer, so the x lands right
                    // behind it and moving the end by one takes it in. Nothing may be added to the
                    // lexer in between.
                    parent->last->end++;
                }
                continue;
            }
            html_node* node = Element(parent, kNames[pick]);
            // Picks 5 and 6 are td and th. About half of them get a span, among them 0, 1, a value
            // that often exceeds the rows, and one that is no number.
            if ((pick == 5 || pick == 6) && Next(2)) {
                static const char* const kSpans[] = {"0", "1", "2", "3", "9", "x"};
                AddHtmlAttribute(node, "rowspan", kSpans[Next(6)]);
            }
            // This happens for a br as well, which is how breaks with children come about.
            Grow(node, depth + 1);
            // Often a blank and a paragraph after a br.
            if (pick == 8 && Next(2)) {
                // Pick 8 is the br, and the index 9 to 13 below chooses li, ul, p, div or span.
                // Left to chance alone, the sequence of break, blank and element would be rare.
                Blank(parent);
                Grow(Element(parent, kNames[9 + Next(5)]), depth + 1);
            }
        }
    }
    html_node* Element(html_node* parent, const char* name) { return AddElement(root_, parent, name); }
    void Blank(html_node* parent) {
        html_node* text = NewHtmlNode(root_, HTML_TEXT_NODE);
        text->start = context_->lexer->length;
        AddCharToLexer(context_->lexer, ' ');
        text->end = context_->lexer->length;
        AppendHtmlChild(parent, text);
    }

    html_import_context* context_;
    unsigned state_;
    html_node* root_ = nullptr;
};

TEST_F(BuiltTreeTest, OneWalkLeavesWhatTheTablePassesLeaveInTurn) {
    for (unsigned seed = 1; seed <= 400; seed++) {
        html_node* separate = NewHtmlTree();
        html_node* joined = NewHtmlTree();
        ASSERT_NE(separate, nullptr);
        ASSERT_NE(joined, nullptr);
        RandomTree(context_.get(), seed).Build(separate);
        RandomTree(context_.get(), seed).Build(joined);
        // Makes sure both trees start out equal; otherwise a difference after the passes would
        // prove nothing. The trees share a lexer but keep their texts at different offsets, so
        // they are compared as dumps.
        ASSERT_EQ(Dump(separate, context_->lexer), Dump(joined, context_->lexer));
        // The order matters: once the row groups are gone, a br inside one can become the last
        // child of its cell, and rows of several groups become rows of one table that the spans
        // are counted over.
        EXPECT_EQ(CleanTGROUP(context_.get(), separate, HTML_SOURCE_FILE), NOERROR);
        EXPECT_EQ(StripTrailingBR(context_.get(), separate, HTML_SOURCE_FILE), NOERROR);
        EXPECT_EQ(CleanRowSpan(context_.get(), separate, HTML_SOURCE_FILE), NOERROR);
        EXPECT_EQ(CleanTablesAndBreaks(context_.get(), joined, HTML_SOURCE_FILE), NOERROR);
        EXPECT_EQ(Dump(joined, context_->lexer), Dump(separate, context_->lexer)) << "seed " << seed;
        EXPECT_TRUE(CheckHtmlTree(joined, context_->lexer->length));
        // The trees are freed for each seed, while the shared lexer keeps collecting texts until
        // TearDown.
        FreeHtmlTree(separate);
        FreeHtmlTree(joined);
    }
}

TEST_F(BuiltTreeTest, OneWalkOverRowGroupsInCellsAndBreaksWithChildren) {
    // A cell ending in a row group that ends in a br; a font holding only a
    // row group around a br; a br with a child before a blank and a row
    // group starting with a paragraph; rows in three groups.
    html_node* table = Element(root_, "table");
    html_node* td = Element(Element(Element(table, "thead"), "tr"), "td");
    AddHtmlAttribute(td, "rowspan", "9");
    Text(td, "a");
    Element(Element(td, "tbody"), "br");
    html_node* cell = Element(Element(Element(table, "tbody"), "tr"), "td");
    Text(cell, "b");
    Element(Element(Element(cell, "font"), "tbody"), "br");
    Element(Element(Element(table, "tfoot"), "tr"), "td");
    html_node* div = Element(root_, "div");
    html_node* br = Element(div, "br");
    Element(Element(br, "li"), "br");
    Text(div, " ");
    Text(Element(Element(div, "tbody"), "p"), "c");
    ASSERT_EQ(CleanTablesAndBreaks(context_.get(), root_, HTML_SOURCE_MEMORY), NOERROR);
    // The span of 9 becomes 3 because the rows of all three groups count. Once its row group is
    // gone, the first cell ends in the br, which is dropped, and in the second cell the font holds
    // nothing but a br and goes with it. The li is really a child of the br, which Dump writes
    // without an end tag. The blank goes because a p follows once the tbody is lifted out.
    EXPECT_EQ(Tree(),
              "<table><tr><td rowspan=\"3\">a</td></tr><tr><td>b</td></tr><tr><td></td></tr></table>"
              "<div><br><li><br></li><p>c</p></div>");
    EXPECT_TRUE(Whole());
}

// Every pass and query over a very deep and a very wide tree.
void RunEverything(html_import_context* context, html_node* root, html_node* deepest) {
    // The kinds run one after another on the same tree, so later rounds also test that the passes
    // accept a tree already worked on. The node deepest is used afterwards and must survive all of
    // them.
    for (html_source_kind kind : {HTML_SOURCE_FILE, HTML_SOURCE_MEMORY, HTML_SOURCE_BODY_CONTEXT}) {
        EXPECT_EQ(NestedDivP(context, root, kind), NOERROR);
        EXPECT_EQ(CleanTGROUP(context, root, kind), NOERROR);
        EXPECT_EQ(StripTrailingBR(context, root, kind), NOERROR);
        EXPECT_EQ(CleanRowSpan(context, root, kind), NOERROR);
        EXPECT_EQ(CleanFormAndInput(context, root, kind), NOERROR);
        EXPECT_EQ(SpaceAfterSpan(context, root, kind), NOERROR);
        EXPECT_EQ(CheckHtmlTree(root, context->lexer->length), 1);
    }
    // The searches for something absent are the thorough ones, since they cannot stop early. The
    // ancestor query for table likewise climbs from deepest to the root.
    EXPECT_EQ(FindTagWithAttributeValue(root, "td", "id", "none"), nullptr);
    int passed = 0;
    EXPECT_EQ(FindTagRecursively(root, "video", "audio", nullptr, &passed), nullptr);
    EXPECT_NE(FindTextBelow(root, nullptr, 0), nullptr);
    EXPECT_EQ(FindAncestorTag(deepest, "table", nullptr), nullptr);
    (void)CountAncestorTags(deepest, "span", "font");
    // The returned string belongs to the caller and is released here, or the block count in
    // TearDown would be off.
    char* value = FindAttrValueIncludingParents(deepest, "align", "span", "font");
    MemFree(value);
    char out[64];
    CopyTranslatedTextNode(context, FindTextBelow(root, nullptr, 0), out, sizeof out, nullptr);
}

// A function that recursed once per level could run out of stack at this depth. The nesting also
// mixes elements in ways a parse would not produce, such as a tbody inside a font.
TEST_F(BuiltTreeTest, AHundredThousandNestedElements) {
    const int depth = 100000;
    html_node* node = root_;
    const char* names[] = {"div", "span", "font", "tbody", "p", "td"};
    for (int i = 0; i < depth; i++) {
        node = Element(node, names[i % 6]);
        if (i % 7 == 0) Text(node, " ");
        // The span lands on whatever element is at that level, so the passes also meet rowspan on
        // elements that are no cells.
        if (i % 11 == 0) AddHtmlAttribute(node, "rowspan", "3");
    }
    Element(node, "br");
    // The innermost element is a tbody, since 99999 % 6 is 3. It is taken out by the passes, so
    // this text has to move up into the font around it.
    html_node* end = Text(node, "end");
    RunEverything(context_.get(), root_, end);
    // The span and font levels stay; the row groups went.
    int spans = 0;
    // Counts the levels named span or font. 100000 levels are 16666 full rounds of six plus four,
    // which gives 33334.
    for (int i = 0; i < depth; i++) spans += i % 6 == 1 || i % 6 == 2;
    EXPECT_EQ(CountAncestorTags(end, "span", "font"), spans);
    EXPECT_EQ(CountAncestorTags(end, "tbody", nullptr), 0);
}

// The counterpart to the deep tree: here one parent has a very long child list, which a pass must
// not walk again for each child.
TEST_F(BuiltTreeTest, AHundredThousandSiblings) {
    const int width = 100000;
    html_node* body = Element(root_, "body");
    html_node* last = nullptr;
    const char* names[] = {"div", "span", "br", "tbody", "p", "li"};
    for (int i = 0; i < width; i++) {
        last = Element(body, names[i % 6]);
        // Blanks follow each div and tbody, and every fifth element gets a text, so empty and
        // filled elements alternate irregularly.
        if (i % 3 == 0) Text(body, " ");
        if (i % 5 == 0) Text(last, "t");
    }
    html_node* end = Text(Element(body, "p"), "end");
    RunEverything(context_.get(), root_, end);
    // The text's own p and the body are the two ancestors that match, which shows that neither was
    // lost or doubled.
    EXPECT_EQ(CountAncestorTags(end, "body", "p"), 2);
    EXPECT_EQ(FindTagWithAttributeValue(root_, "p", "id", "none"), nullptr);
    (void)last;
}

}  // namespace
