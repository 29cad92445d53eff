/*
 * Exercises the import's HTML tree on small trees linked by hand, without a parser, so that a test
 * can state exactly which link, attribute or offset it is about. The fixture makes a root with
 * html, head and body before a test and frees the root afterwards; nodes, strings and attributes
 * come from that tree and go with it. TearDown then compares the count of live memory blocks with
 * the one taken before the tree was made, so a leak fails even a test that expects nothing about
 * memory. Allocation failures and forced check failures are process-wide switches, which a test
 * sets and must clear before its next ordinary call.
 */
#include "htmlimport/html_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "core/status.h"
#include "htmlimport/html_node_access.h"
#include "htmlimport/import_memory.h"
#include "platform/testing.h"

namespace {

// Trees made node by node: root > html > (head > metas..., body > children).
class HtmlTreeTest : public ::testing::Test {
protected:
    // Some tests also call this by hand to start over. They must free root_ first, because the new
    // tree overwrites the pointer, and live_ is read again before the new tree takes its blocks.
    void SetUp() override {
        PlatformTestResetFailures();
        live_ = MemLiveBlockCount();
        root_ = NewHtmlTree();
        ASSERT_NE(root_, nullptr);
        html_ = Element(root_, "html");
        head_ = Element(html_, "head");
        body_ = Element(html_, "body");
    }
    // The tree has to go before the count is compared. Both failure switches are cleared here as
    // well, since a failed ASSERT can leave a test before its own reset.
    void TearDown() override {
        FreeHtmlTree(root_);
        SetHtmlTreeCheckFailure(0);
        PlatformTestResetFailures();
        EXPECT_EQ(MemLiveBlockCount(), live_);
    }
    // Links the node as the parent's last child, then gives it its name and the tag looked up from
    // that name. Call order is therefore document order.
    html_node* Element(html_node* parent, const char* name) {
        html_node* node = NewHtmlNode(root_, HTML_START_TAG);
        EXPECT_NE(node, nullptr);
        AppendHtmlChild(parent, node);
        node->element = NewHtmlString(root_, name, std::strlen(name));
        node->tag = LookupTag(name);
        return node;
    }
    // The text is not stored in the node: start and end are offsets into the page's bytes, with
    // end one past the last byte. Equal offsets make an empty text.
    html_node* Text(html_node* parent, DWORD start, DWORD end) {
        html_node* node = NewHtmlNode(root_, HTML_TEXT_NODE);
        AppendHtmlChild(parent, node);
        node->start = start;
        node->end = end;
        return node;
    }
    // Attributes are appended in the order given, to a meta that always goes under head_; a meta
    // elsewhere has to be built with Element.
    html_node* Meta(std::initializer_list<std::pair<const char*, const char*>> attributes) {
        html_node* meta = Element(head_, "meta");
        meta->type = HTML_START_END_TAG;
        for (const auto& a : attributes) EXPECT_EQ(AddHtmlAttribute(meta, a.first, a.second), NOERROR);
        return meta;
    }

    long live_ = 0;
    // These four point into one tree, so html_, head_ and body_ dangle once root_ is freed, until
    // SetUp runs again.
    html_node* root_ = nullptr;
    html_node* html_ = nullptr;
    html_node* head_ = nullptr;
    html_node* body_ = nullptr;
};

TEST_F(HtmlTreeTest, AWholeTreePassesItsCheckAndEachBrokenLinkFailsIt) {
    html_node* p = Element(body_, "p");
    html_node* a = Text(p, 1, 3);
    html_node* b = Element(p, "b");
    html_node* c = Text(p, 3, 5);
    Text(b, 5, 5);
    // The tree is p with text 1 to 3, b holding an empty text at 5, and text 3 to 5. An end equal
    // to the length of 5 is still inside the buffer.
    EXPECT_EQ(CheckHtmlTree(root_, 5), 1);
    EXPECT_EQ(CheckHtmlTree(root_, 4), 0);  // a text past the buffer
    EXPECT_EQ(CheckHtmlTree(nullptr, 5), 0);
    EXPECT_EQ(CheckHtmlTree(p, 5), 0);  // not a root

    // A link to damage: field is the address of the pointer inside the node, broken the wrong
    // value written there for one check.
    struct Case {
        const char* what;
        html_node** field;
        html_node* broken;
    };
    const Case cases[] = {
        {"child's parent", &b->parent, body_}, {"previous link", &c->prev, a},
        {"last child", &p->last, b},           {"next into a cycle", &c->next, a},
        {"first child's previous", &a->prev, c}, {"root's sibling", &root_->next, p},
        {"parent cycle", &html_->content, root_},
    };
    // One link is broken at a time and put back before the next, so a 0 can only come from that
    // link. The cyclic cases also need the check to end instead of walking round forever. The
    // final 1 proves the repair, which TearDown relies on to free the tree.
    for (const Case& k : cases) {
        html_node* kept = *k.field;
        *k.field = k.broken;
        EXPECT_EQ(CheckHtmlTree(root_, 5), 0) << k.what;
        *k.field = kept;
        EXPECT_EQ(CheckHtmlTree(root_, 5), 1) << k.what;
    }
    // Both offsets lie within the buffer, but the start is past the end. Only start is put back
    // below, so c becomes the empty text 3 to 3, which passes.
    c->start = 4;
    c->end = 3;
    EXPECT_EQ(CheckHtmlTree(root_, 5), 0);
    c->start = 3;
    // The switch makes the check answer 0 for a tree with nothing wrong; once cleared, the same
    // tree answers 1 again.
    SetHtmlTreeCheckFailure(1);
    EXPECT_EQ(CheckHtmlTree(root_, 5), 0);
    SetHtmlTreeCheckFailure(0);
    EXPECT_EQ(CheckHtmlTree(root_, 5), 1);
}

TEST_F(HtmlTreeTest, AddClassAppendsToTheClassOrAddsItLast) {
    struct Case {
        const char* existing;  // "-": no class attribute; null: one without value
        const char* expected;
    };
    // A space is put in only after existing text: "big" becomes "big RTFBody", while an empty or
    // missing value becomes plain "RTFBody".
    const Case cases[] = {{"-", "RTFBody"}, {"big", "big RTFBody"}, {nullptr, "RTFBody"}, {"", "RTFBody"}};
    for (const Case& k : cases) {
        html_node* node = Element(body_, "div");
        ASSERT_EQ(AddHtmlAttribute(node, "id", "x"), NOERROR);
        // The null test comes first because strcmp may not be given null. The attribute is stored
        // as "CLASS" and looked up as "class", so both AddClass and the lookup must ignore case.
        if (!k.existing || std::strcmp(k.existing, "-") != 0) {
            ASSERT_EQ(AddHtmlAttribute(node, "CLASS", k.existing), NOERROR);
        }
        EXPECT_EQ(AddClass(node, "RTFBody"), NOERROR);
        const html_attr* attr = FindHtmlAttr(node, "class");
        ASSERT_NE(attr, nullptr);
        EXPECT_STREQ(attr->value, k.expected);
        EXPECT_STREQ(node->attributes->name, "id");  // added ones go last
        EXPECT_EQ(attr->next, nullptr);
    }
    EXPECT_EQ(AddClass(nullptr, "x"), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(AddClass(body_, nullptr), STATUS_BAD_ARGUMENT);
}

// Appends switch between two nodes, so a remembered end of list that belonged to the other node
// would put an attribute in the wrong list. AddClass takes part too: b2 has to follow the class it
// added.
TEST_F(HtmlTreeTest, AttributesGoLastWhicheverNodeWasGivenOneBefore) {
    html_node* a = Element(body_, "p");
    html_node* b = Element(body_, "p");
    ASSERT_EQ(AddHtmlAttribute(a, "a1", "1"), NOERROR);
    ASSERT_EQ(AddHtmlAttribute(a, "a2", nullptr), NOERROR);
    ASSERT_EQ(AddHtmlAttribute(b, "b1", "1"), NOERROR);
    ASSERT_EQ(AddHtmlAttribute(a, "a3", "3"), NOERROR);
    ASSERT_EQ(AddClass(b, "c"), NOERROR);
    ASSERT_EQ(AddHtmlAttribute(a, "a4", "4"), NOERROR);
    ASSERT_EQ(AddHtmlAttribute(b, "b2", "2"), NOERROR);
    auto names = [](const html_node* node) {
        std::string out;
        for (const html_attr* attr = node->attributes; attr; attr = attr->next) out += std::string(attr->name) + " ";
        return out;
    };
    EXPECT_EQ(names(a), "a1 a2 a3 a4 ");
    EXPECT_EQ(names(b), "b1 class b2 ");
    // The std::string makes this a comparison of text; two plain char pointers would be compared
    // by address.
    EXPECT_EQ(FindHtmlAttr(a, "A3")->value, std::string("3"));
}

// A list given, emptied or shortened by its last attribute: the next
// append still lands at the end of the list the node has.
TEST_F(HtmlTreeTest, AttributesGoLastAfterTheListIsChanged) {
    auto names = [](const html_node* node) {
        std::string out;
        for (const html_attr* attr = node->attributes; attr; attr = attr->next) out += std::string(attr->name) + " ";
        return out;
    };
    html_node* a = Element(body_, "p");
    html_node* b = Element(body_, "p");
    for (const char* name : {"a1", "a2", "a3"}) ASSERT_EQ(AddHtmlAttribute(a, name, "v"), NOERROR);
    // Takes away the very attribute the next append would hang on, so a4 must follow a2.
    RemoveHtmlAttribute(a, FindHtmlAttr(a, "a3"));
    ASSERT_EQ(AddHtmlAttribute(a, "a4", "v"), NOERROR);
    EXPECT_EQ(names(a), "a1 a2 a4 ");
    RemoveHtmlAttribute(a, FindHtmlAttr(a, "a1"));
    // b has no attributes, so the lookup finds nothing and the removal must leave a's list alone.
    RemoveHtmlAttribute(a, FindHtmlAttr(b, "none"));
    ASSERT_EQ(AddHtmlAttribute(a, "a5", "v"), NOERROR);
    EXPECT_EQ(names(a), "a2 a4 a5 ");
    // Emptied, each append alone: the list grows again from the node.
    for (const char* name : {"e1", "e2", "e3"}) {
        SetHtmlAttributes(a, nullptr);
        ASSERT_EQ(AddHtmlAttribute(a, name, "v"), NOERROR);
        EXPECT_EQ(names(a), std::string(name) + " ");
    }
    // Given another node's list, then a removal down to nothing.
    ASSERT_EQ(AddHtmlAttribute(b, "b1", "v"), NOERROR);
    SetHtmlAttributes(a, b->attributes);
    EXPECT_EQ(names(a), "b1 ");
    // For a moment both nodes hold b1. b lets go of it first, otherwise the removal from a would
    // leave b pointing at a removed attribute.
    SetHtmlAttributes(b, nullptr);
    RemoveHtmlAttribute(a, FindHtmlAttr(a, "b1"));
    ASSERT_EQ(AddHtmlAttribute(a, "a6", "v"), NOERROR);
    EXPECT_EQ(names(a), "a6 ");
    EXPECT_EQ(names(b), "");
}

TEST_F(HtmlTreeTest, EveryChangeMovesTheChangeCountAndLookupsDoNot) {
    html_node* p = Element(body_, "p");
    struct Step {
        const char* what;
        std::function<void()> run;
        bool changes;
    };
    // The steps run in order on the same p and build on each other: the second class needs the
    // first, and the discarded node is the b linked by the first step. A failed ASSERT_EQ leaves
    // only its lambda, not the test.
    const Step steps[] = {
        {"a linked child", [&] { Element(p, "b"); }, true},
        {"an attribute", [&] { ASSERT_EQ(AddHtmlAttribute(p, "style", "color: red"), NOERROR); }, true},
        {"a new class", [&] { ASSERT_EQ(AddClass(p, "x"), NOERROR); }, true},
        {"a class added to one", [&] { ASSERT_EQ(AddClass(p, "y"), NOERROR); }, true},
        {"a discarded node", [&] { DiscardElement(p->content); }, true},
        {"lookups and a string", [&] {
             FindHtmlAttr(p, "class");
             IsHtmlElement(p);
             NewHtmlString(p, "s", 1);
             CheckHtmlTree(root_, 0);
         }, false},
    };
    for (const Step& step : steps) {
        // Only a difference is asked for, not a step of one, because a single call may change the
        // tree in several places.
        const DWORD before = HtmlTreeChanges();
        step.run();
        EXPECT_EQ(HtmlTreeChanges() != before, step.changes) << step.what;
    }
}

// Timed against itself: ten times the attributes on one element take about
// ten times as long, where a walk along the attributes before each new one
// would take about a hundred times.
TEST_F(HtmlTreeTest, AppendingAttributesGrowsLinearly) {
    // Each run fills a new element, so no run starts with another's attributes. A failed append
    // gives -1, which the minimum below keeps and the assertions then catch.
    auto seconds = [&](int count) {
        html_node* node = Element(body_, "p");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            if (AddHtmlAttribute(node, "data-x", "v") != NOERROR) return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double few = 1e9, many = 1e9;
    // The fastest of five rounds counts, which drops rounds slowed by other work on the machine.
    for (int round = 0; round < 5; ++round) {
        few = std::min(few, seconds(3000));
        many = std::min(many, seconds(30000));
    }
    // Also keeps the division below from dividing by zero.
    ASSERT_GT(few, 0.0);
    ASSERT_GE(many, 0.0);
    // The limit of 40 lies between the two growths. A walk would take about 4.5 million steps for
    // 3,000 attributes and 450 million for 30,000.
    EXPECT_LT(many / few, 40.0) << few << " s for 3,000, " << many << " s for 30,000";
}

TEST_F(HtmlTreeTest, AddClassOutOfMemoryLeavesTheNodeAsItWas) {
    html_node* node = Element(body_, "div");
    ASSERT_EQ(AddHtmlAttribute(node, "class", "a"), NOERROR);
    const std::string long_class(20000, 'c');  // more than a pool chunk holds
    // Fails the next allocation. The long class forces one; a short name could fit in memory the
    // pool already has, and the failure would not be met.
    PlatformTestFailAllocation(1);
    EXPECT_EQ(AddClass(node, long_class.c_str()), STATUS_OUT_OF_MEMORY);
    PlatformTestResetFailures();
    EXPECT_STREQ(FindHtmlAttr(node, "class")->value, "a");
    html_node* other = Element(body_, "p");
    PlatformTestFailAllocation(1);
    EXPECT_EQ(AddClass(other, long_class.c_str()), STATUS_OUT_OF_MEMORY);
    // No class attribute without its value may stay behind when the string cannot be stored.
    EXPECT_EQ(other->attributes, nullptr);
    EXPECT_EQ(CheckHtmlTree(root_, 0), 1);
}

TEST_F(HtmlTreeTest, DiscardElementUnlinksTheNodeAndAnswersItsNextSibling) {
    html_node* first = Element(body_, "p");
    html_node* middle = Element(body_, "p");
    Element(middle, "b");
    html_node* last = Element(body_, "p");
    // The answer lets a caller walking the siblings go on after the discard. The three discards
    // cover a middle child, a first child and an only child, which differ in the parent links to
    // mend.
    EXPECT_EQ(DiscardElement(middle), last);
    EXPECT_EQ(first->next, last);
    EXPECT_EQ(last->prev, first);
    EXPECT_EQ(CheckHtmlTree(root_, 0), 1);
    EXPECT_EQ(DiscardElement(first), last);
    EXPECT_EQ(body_->content, last);
    EXPECT_EQ(last->prev, nullptr);
    EXPECT_EQ(DiscardElement(last), nullptr);
    EXPECT_EQ(body_->content, nullptr);
    EXPECT_EQ(body_->last, nullptr);
    EXPECT_EQ(CheckHtmlTree(root_, 0), 1);
    EXPECT_EQ(DiscardElement(nullptr), nullptr);
    // A discarded node's style declarations go with the tree.
    html_node* styled = Element(body_, "span");
    // Nothing is expected here directly: the two blocks are made outside the tree's pools, and
    // TearDown's count shows whether both were released.
    styled->style_props = static_cast<html_style_prop*>(MemAlloc(sizeof(html_style_prop)));
    styled->style_props->next = nullptr;
    styled->style_props->name = static_cast<char*>(MemAlloc(6));
    styled->style_props->value = nullptr;
    DiscardElement(styled);
}

TEST_F(HtmlTreeTest, CharsetComesFromTheFirstContentTypeMetaOfHead) {
    struct Case {
        const char* name;       // of the meta's name attribute (null: none)
        const char* equiv;      // of its http-equiv (null: none)
        const char* content;
        int found;
        const char* charset;
    };
    // The lookup goes by the name attribute: the same content gives nothing under http-equiv and
    // iso-8859-1 under name. Keywords match in any case, the charset keeps its own, and it ends at
    // a space, so "Shift_JIS more" gives "Shift_JIS".
    const Case cases[] = {
        {nullptr, "Content-Type", "text/html; charset=iso-8859-1", 0, ""},
        {"Content-Type", nullptr, "text/html; charset=iso-8859-1", 1, "iso-8859-1"},
        {"CONTENT-TYPE", nullptr, "text/html;CHARSET=Shift_JIS more", 1, "Shift_JIS"},
        {"content-type", nullptr, "text/html", 0, ""},
        {"generator", nullptr, "charset=utf-8", 0, ""},
    };
    for (const Case& k : cases) {
        FreeHtmlTree(root_);
        SetUp();
        if (k.name) {
            html_node* meta = Meta({{"name", k.name}, {"content", k.content}});
            if (k.equiv) {
                ASSERT_EQ(AddHtmlAttribute(meta, "http-equiv", k.equiv), NOERROR);
            }
        } else {
            Meta({{"http-equiv", k.equiv}, {"content", k.content}});
        }
        // Filled beforehand to show that a lookup without a result empties the buffer.
        char buffer[64] = "junk";
        EXPECT_EQ(FindCharsetFromMeta(root_, buffer, sizeof buffer), k.found) << k.content;
        EXPECT_STREQ(buffer, k.charset) << k.content;
    }
}

TEST_F(HtmlTreeTest, CharsetLookupTakesTheFirstFoundAndOnlyInHead) {
    // A content type without a charset does not end the search; the second meta answers, and the
    // third is not used.
    Meta({{"name", "content-type"}, {"content", "text/html"}});
    Meta({{"name", "content-type"}, {"content", "text/html; charset=koi8-r"}});
    Meta({{"name", "content-type"}, {"content", "text/html; charset=big5"}});
    // Room for four characters and the terminating zero, so koi8-r arrives as "koi8".
    char buffer[5];
    EXPECT_EQ(FindCharsetFromMeta(root_, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "koi8");  // cut to the buffer
    EXPECT_EQ(FindCharsetFromMeta(nullptr, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    FreeHtmlTree(root_);
    SetUp();
    html_node* meta = Element(body_, "meta");
    ASSERT_EQ(AddHtmlAttribute(meta, "name", "content-type"), NOERROR);
    ASSERT_EQ(AddHtmlAttribute(meta, "content", "charset=utf-8"), NOERROR);
    char whole[32] = "junk";
    EXPECT_EQ(FindCharsetFromMeta(root_, whole, sizeof whole), 0);
    EXPECT_STREQ(whole, "");
}

TEST_F(HtmlTreeTest, TheRecordListReachesNodesThroughTheTreesAccessors) {
    const html_node_access& access = html_node_accessors;
    ASSERT_TRUE(HtmlNodeAccessComplete(access));
    html_node* p = Element(body_, "p");
    html_node* text = Text(p, 1, 4);
    html_node* br = Element(p, "br");
    EXPECT_EQ(access.first_child(p), text);
    EXPECT_EQ(access.next_sibling(text), br);
    EXPECT_EQ(access.next_sibling(br), nullptr);
    EXPECT_TRUE(access.is_text(text));
    EXPECT_FALSE(access.is_text(p));
    EXPECT_EQ(access.text_start(text), 1u);
    EXPECT_EQ(access.text_end(text), 4u);
    // Any distinct address will do as a marker: it is only stored and compared, never read as a
    // record.
    record_storage* marker = reinterpret_cast<record_storage*>(&live_);
    access.set_text_record(text, marker);
    EXPECT_EQ(text->text_record, marker);
    EXPECT_EQ(access.first_child(nullptr), nullptr);
    EXPECT_EQ(access.text_end(nullptr), 0u);
}

TEST_F(HtmlTreeTest, PoolsRefuseCleanlyWhenMemoryRunsOut) {
    // Every allocation of a growing tree failed once in turn: the call
    // answers null or 263, the tree stays whole, nothing leaks.
    for (int n = 1; n <= 3; n++) {
        FreeHtmlTree(root_);
        SetUp();
        // 600 rounds make the pools grow repeatedly: 86 of them ask for a 6,000 character value,
        // the others for 10 characters, so large and small requests mix.
        for (int i = 0; i < 600; i++) {
            // Armed anew in each round and reset at its end, so a count not used up cannot fail a
            // later call.
            PlatformTestFailAllocation(n);
            html_node* node = NewHtmlNode(root_, HTML_START_TAG);
            if (node) {
                AppendHtmlChild(body_, node);
                if (AddHtmlAttribute(node, "title", std::string(i % 7 == 0 ? 6000 : 10, 't').c_str()) != NOERROR) {
                    EXPECT_EQ(node->attributes, nullptr);
                }
            }
            PlatformTestResetFailures();
        }
        EXPECT_EQ(CheckHtmlTree(root_, 0), 1);
    }
    EXPECT_EQ(NewHtmlNode(root_, HTML_ROOT_NODE), nullptr);
    // A node that belongs to no tree has no pool to allocate from, so the request is refused.
    html_node detached = {};
    detached.type = HTML_TEXT_NODE;
    EXPECT_EQ(NewHtmlNode(&detached, HTML_TEXT_NODE), nullptr);
    EXPECT_EQ(NewHtmlString(nullptr, "x", 1), nullptr);
}

TEST_F(HtmlTreeTest, TheTreeAsTextShowsOneNodeALineWithEscapes) {
    const BYTE text[] = "\0a\"b\\c\n\t\x01\xC3\xA9 note ";
    // Leaves out the literal's closing zero, which gives 17 bytes. The text from 1 to 11 skips the
    // zero at the front and ends after the byte A9; the comment from 11 to 17 is " note " with
    // both spaces.
    const DWORD length = sizeof text - 1;
    html_node* p = Element(body_, "p");
    ASSERT_EQ(AddHtmlAttribute(p, "title", "q\"\xE9"), NOERROR);
    ASSERT_EQ(AddHtmlAttribute(p, "nowrap", nullptr), NOERROR);
    Text(p, 1, 11);
    html_node* br = Element(p, "br");
    br->type = HTML_START_END_TAG;
    html_node* comment = NewHtmlNode(root_, HTML_COMMENT_TAG);
    AppendHtmlChild(body_, comment);
    comment->start = 11;
    comment->end = 17;
    html_node* section = NewHtmlNode(root_, HTML_SECTION_TAG);
    AppendHtmlChild(body_, section);
    html_node* doctype = NewHtmlNode(root_, HTML_DOCTYPE_TAG);
    // Unlinks html_ so that the doctype can stand before it. A discarded node keeps its children
    // and stays valid until the tree is freed, so it can be appended again.
    DiscardElement(html_);
    AppendHtmlChild(root_, doctype);
    AppendHtmlChild(root_, html_);
    // The root has no line of its own, and depth shows as two spaces a level. With 0 as the last
    // argument, bytes from 0x80 up stand as they are; with 1, as below, they are written as \x
    // escapes. The control byte 01 is escaped either way.
    EXPECT_EQ(HtmlTreeText(root_, text, length, 0),
              "<!DOCTYPE>\n"
              "<html>\n"
              "  <head>\n"
              "  <body>\n"
              "    <p title=\"q\\\"\xE9\" nowrap>\n"
              "      \"a\\\"b\\\\c\\n\\t\\x01\xC3\xA9\"\n"
              "      <br>\n"
              "    <!-- note -->\n"
              "    [9] \n");
    const std::string raw = HtmlTreeText(root_, text, length, 1);
    EXPECT_NE(raw.find("title=\"q\\\"\\xE9\""), std::string::npos) << raw;
    EXPECT_NE(raw.find("\\x01\\xC3\\xA9\""), std::string::npos) << raw;
    // Texts outside the buffer are not read.
    EXPECT_EQ(HtmlTreeText(root_, text, 5, 0).find("note"), std::string::npos);
    EXPECT_EQ(HtmlTreeText(nullptr, text, length, 0), "");
}

}  // namespace
