// A Word 2000 page through the parse set-up: libtidy's own Word 2000
// clean-up runs, and what it takes that the import's rules still need is
// noted first: class and style of each element, found again on the
// import's tree when the element survived, and the texts inside Word's
// conditional sections (memory text and rich text only).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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
#include "htmlimport/word2000_notes.h"
#include "htmlimport/word2000_rules.h"
#include "tests/support/scratch_dir.h"

namespace {

const char kWordPage[] =
    "<html xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
    "xmlns:w=\"urn:schemas-microsoft-com:office:word\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
    "xmlns=\"http://www.w3.org/TR/REC-html40\">\n"
    "<head>\n<meta http-equiv=Content-Type content=\"text/html; charset=windows-1252\">\n"
    "<meta name=ProgId content=Word.Document>\n<meta name=Generator content=\"Microsoft Word 9\">\n"
    "<title>Notes</title>\n"
    "<style>\n<!--\np.MsoNormal, li.MsoNormal {margin:0in; font-size:12.0pt; font-family:\"Times New Roman\";}\n"
    "-->\n</style>\n</head>\n"
    "<body lang=EN-US style='tab-interval:.5in'>\n"
    "<div class=Section1>\n"
    "<p class=MsoNormal style='margin-left:.5in'><span lang=DE style='font-size:10.0pt'>Hallo "
    "Welt<o:p></o:p></span></p>\n"
    "<p class=MsoNormal style='margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1'>"
    "<![if !supportLists]><span style='font-family:Symbol'>*<span style='font:7.0pt \"Times New Roman\"'>"
    "&nbsp;&nbsp; </span></span><![endif]>Item one<o:p></o:p></p>\n"
    "<table x:str border=1 cellpadding=0>\n<tr><td x:num width=20 lang=FR>5</td></tr>\n</table>\n"
    "<p class=MsoNormal><o:p>&nbsp;</o:p></p>\n"
    "</div>\n</body>\n</html>\n";

struct ContextFree {
    void operator()(html_import_context* c) const { std::free(c); }
};

void Dump(const html_node* node, const html_lexer* lexer, std::string& out) {
    for (; node; node = node->next) {
        if (node->type == HTML_TEXT_NODE) {
            out.append(reinterpret_cast<const char*>(lexer->text) + node->start, node->end - node->start);
            continue;
        }
        if (!IsHtmlElement(node)) {
            Dump(node->content, lexer, out);
            continue;
        }
        out += std::string("<") + node->element;
        for (const html_attr* a = node->attributes; a; a = a->next) {
            out += std::string(" ") + a->name;
            if (a->value) out += std::string("=\"") + a->value + "\"";
        }
        out += ">";
        Dump(node->content, lexer, out);
        out += std::string("</") + node->element + ">";
    }
}

// Whether node lies in the tree below root.
bool InTree(const html_node* root, const html_node* node) {
    for (const html_node* at = node; at; at = at->parent)
        if (at == root) return true;
    return false;
}

class Word2000Test : public ::testing::Test {
protected:
    void SetUp() override {
        ResetParseSwitchesForTests();
        live_ = MemLiveBlockCount();
        context_.reset(static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
        context_->session = &session_;
        // The notes as libtidy's clean-up left them, before the rules use them.
        saved_slots_ = html_parse_pass_slots;
        html_parse_pass_slots.word2000_rules = nullptr;
    }
    void TearDown() override {
        FreeParsedHTML(context_.get());
        POOL_FREE(&session_, context_->doclink_text);
        context_->doclink_text = nullptr;
        EXPECT_TRUE(CurrentWord2000Notes().notes.empty());
        EXPECT_EQ(MemLiveBlockCount(), live_);
        ResetParseSwitchesForTests();
        html_parse_pass_slots = saved_slots_;
    }
    std::string Tree() const {
        std::string out;
        Dump(context_->document, context_->lexer, out);
        return out;
    }

    LSXLsiSession session_;
    std::unique_ptr<html_import_context, ContextFree> context_;
    long live_ = 0;
    html_parse_passes saved_slots_ = {};
};

// What the notes hold after a parse of kWordPage.
struct NoteSummary {
    int found = 0;
    int gone = 0;
    int section_found = 0;
    int section_gone = 0;
};

NoteSummary Summarize(const html_node* root) {
    NoteSummary summary;
    for (const word2000_note& n : CurrentWord2000Notes().notes) {
        const bool found = n.node != nullptr;
        if (found) {
            EXPECT_TRUE(InTree(root, n.node)) << "a noted node found again lies in the tree";
        }
        if (n.kind == WORD2000_SECTION_TEXT) {
            (found ? summary.section_found : summary.section_gone)++;
            if (found) {
                EXPECT_EQ(n.node->type, HTML_TEXT_NODE);
            }
        } else {
            (found ? summary.found : summary.gone)++;
        }
    }
    return summary;
}

const word2000_note* NoteWithStyle(const std::string& style) {
    for (const word2000_note& n : CurrentWord2000Notes().notes)
        if (n.kind == WORD2000_ELEMENT && n.style_value == style) return &n;
    return nullptr;
}

// libtidy's clean-up ran on the tree.
void ExpectCleaned(const std::string& tree) {
    for (const char* gone : {"o:p", "<span", "<style", " lang=", " x:", "MsoNormal", "<meta"})
        EXPECT_EQ(tree.find(gone), std::string::npos) << gone << " in " << tree;
    EXPECT_NE(tree.find("<p>Hallo Welt</p>"), std::string::npos) << tree;
    // Word's list paragraph became a list item, its bullet and the elements
    // of its conditional section gone.
    EXPECT_NE(tree.find("<ul><li> Item one</li></ul>"), std::string::npos) << tree;
}

void ExpectElementNotes(const html_node* root) {
    const word2000_note* first = NoteWithStyle("margin-left:.5in");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->has_class);
    EXPECT_EQ(first->class_value, "MsoNormal");
    ASSERT_NE(first->node, nullptr);
    EXPECT_STREQ(first->node->element, "p");
    const word2000_note* item = NoteWithStyle("margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->class_value, "MsoNormal");
    ASSERT_NE(item->node, nullptr);
    EXPECT_STREQ(item->node->element, "li");
    // The span wrappers went.
    const word2000_note* span = NoteWithStyle("font-size:10.0pt");
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->node, nullptr);
    EXPECT_FALSE(span->has_class);
    const NoteSummary summary = Summarize(root);
    // body, div, two p and the p made a list item stay; three spans went.
    EXPECT_EQ(summary.found, 5);
    EXPECT_EQ(summary.gone, 3);
}

TEST_F(Word2000Test, MemoryTextIsCleanedAndNoted) {
    ASSERT_EQ(LoadAndParseHTMLInline(kWordPage, 0, "indent", context_.get()), NOERROR);
    EXPECT_EQ(context_->word2000_document, 1u);
    const std::string tree = Tree();
    ExpectCleaned(tree);
    EXPECT_EQ(LastParseTrace().tidy_errors, 0u) << "o:p is no error";
    ExpectElementNotes(context_->document);
    // The section's three texts: the bullet and the blanks inside its spans
    // went with them; the blank between the spans stays.
    const NoteSummary summary = Summarize(context_->document);
    EXPECT_EQ(summary.section_found, 1);
    EXPECT_EQ(summary.section_gone, 2);
}

// The rules give back the class and style of the elements still in the
// tree and pass over one that a pass took out of it: nothing is refused.
TEST_F(Word2000Test, RulesPassOverElementsNoLongerInTheTree) {
    ASSERT_EQ(LoadAndParseHTMLInline(kWordPage, 0, "indent", context_.get()), NOERROR);
    const word2000_note* first = NoteWithStyle("margin-left:.5in");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->node, nullptr);
    html_node* gone = first->node;
    DiscardElement(gone);
    EXPECT_EQ(Word2000Rules(context_.get(), context_->document, HTML_SOURCE_MEMORY), NOERROR);
    // The list item still in the tree has its class and style back.
    const word2000_note* item = NoteWithStyle("margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->node, nullptr);
    const html_attr* style = FindHtmlAttr(item->node, "style");
    ASSERT_NE(style, nullptr);
    EXPECT_STREQ(style->value, "margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1");
    EXPECT_EQ(gone->attributes, nullptr);
}

TEST_F(Word2000Test, FileImportNotesNoSectionTexts) {
    ScratchDataDir data;
    const std::string path = data.File("word.htm");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(kWordPage, file);
    std::fclose(file);
    ASSERT_EQ(LoadAndParseHTML(path.c_str(), "indent", context_.get()), NOERROR);
    EXPECT_EQ(context_->word2000_document, 0u) << "set for memory text only";
    ExpectCleaned(Tree());
    ExpectElementNotes(context_->document);
    const NoteSummary summary = Summarize(context_->document);
    EXPECT_EQ(summary.section_found + summary.section_gone, 0);
}

TEST_F(Word2000Test, RichTextNotesSectionTexts) {
    // One TEXT record holding the page: signature 0xFF85, length, FONTID.
    const size_t text_length = sizeof kWordPage - 1;
    const DWORD length = static_cast<DWORD>(8 + text_length);
    body_context list{};
    record_storage* node = NewListRecord(&list, 0xFF85, length);
    ASSERT_NE(node, nullptr);
    const BYTE header[8] = {0x85, 0xFF, static_cast<BYTE>(length & 0xFF), static_cast<BYTE>(length >> 8), 1, 0, 0, 10};
    std::memcpy(node->data, header, 8);
    std::memcpy(node->data + 8, kWordPage, text_length);
    ASSERT_EQ(AppendBodyRecord(&list, node), NOERROR);
    const STATUS status = LoadAndParseHTMLFromBodyContext(&list, nullptr, "indent", context_.get());
    EXPECT_EQ(status, NOERROR);
    if (status == NOERROR) {
        ExpectCleaned(Tree());
        ExpectElementNotes(context_->document);
        const NoteSummary summary = Summarize(context_->document);
        EXPECT_EQ(summary.section_found, 1);
        EXPECT_EQ(summary.section_gone, 2);
    }
    FreeParsedHTML(context_.get());
    FreeListRecords(&list);
}

TEST_F(Word2000Test, WithTheSwitchOffNothingIsCleanedOrNoted) {
    ParseSwitches().word2000 = 0;
    ASSERT_EQ(LoadAndParseHTMLInline(kWordPage, 0, "indent", context_.get()), NOERROR);
    EXPECT_EQ(context_->word2000_document, 1u) << "the test still runs";
    EXPECT_TRUE(CurrentWord2000Notes().notes.empty());
    const std::string tree = Tree();
    EXPECT_NE(tree.find("class=\"MsoNormal\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("<span"), std::string::npos) << tree;
}

TEST_F(Word2000Test, WhatMakesAWord2000Page) {
    struct Case {
        const char* html;
        DWORD word;
    } cases[] = {
        {"<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><body><p>x</p></body></html>", 1},
        {"<html><head><meta name=Generator content=\"Microsoft Word 9\"><title>t</title></head>"
         "<body><p>x</p></body></html>", 1},
        {"<html><head><meta name=generator content=\"Mozilla/4.7\"><title>t</title></head>"
         "<body><p>x</p></body></html>", 0},
        {"<html><head><meta http-equiv=generator content=\"Microsoft Word 9\"><title>t</title></head>"
         "<body><p>x</p></body></html>", 0},
        {"<html xmlns:v=\"urn:schemas-microsoft-com:vml\"><body><p>x</p></body></html>", 0},
        {"<p>x</p>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        FreeParsedHTML(context_.get());
        context_->word2000_document = 7;
        ASSERT_EQ(LoadAndParseHTMLInline(c.html, 0, "indent", context_.get()), NOERROR);
        EXPECT_EQ(context_->word2000_document, c.word);
    }
}

// Conditional sections that libtidy's Word 2000 clean-up cannot prune
// (the tidy program of the same libtidy crashes on each page marked so
// with --word-2000 yes): the page is parsed and cleaned as any other, its
// Word markup kept. Pages whose sections it can prune are cleaned as Word
// pages still.
TEST_F(Word2000Test, SectionsLibtidyCannotPruneLeaveThePageUncleaned) {
    struct Case {
        const char* body;
        bool crashes_libtidy;
    } cases[] = {
        // An inner "if" running to the end of its siblings.
        {"<![if !supportLists]><![if !supportLists]><![endif]>", true},
        {"<table><tr><td><![if !supportLists]><![if !supportLists]><![endif]></td></tr></table>", true},
        // Three deep and closed: the node after each inner section is dropped
        // unread, so the outer one runs out.
        {"<![if !supportLists]><![if gte mso 9]><![if !supportLists]><![endif]><![endif]><![endif]>", true},
        // A b inside a b is merged before the sections are pruned.
        {"<b><![if !supportLists]><b><![if !supportLists]><![endif]></b></b>", true},
        // An empty section is compared with what follows it.
        {"<![]><![if !supportLists]>", true},
        {"<![if !supportLists]><![if !supportLists]><![endif]><![endif]>", false},
        {"<![if !supportLists]><![if gte mso 9]><![if !supportLists]><![endif]><![endif]><![endif]><p>y</p>",
         false},
        {"<b><![if !supportLists]><i><![if !supportLists]></i><![endif]></b>", false},
        {"<![if !vml]><![if !supportLists]>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        FreeParsedHTML(context_.get());
        const std::string page = std::string("<html xmlns:o><body><p class=MsoNormal>x</p>") + c.body + "</body>";
        ASSERT_EQ(LoadAndParseHTMLInline(page.c_str(), 0, "indent", context_.get()), NOERROR);
        EXPECT_EQ(context_->word2000_document, 1u);
        const std::string tree = Tree();
        EXPECT_EQ(tree.find("class=\"MsoNormal\"") != std::string::npos, c.crashes_libtidy) << tree;
        EXPECT_EQ(CurrentWord2000Notes().notes.empty(), c.crashes_libtidy);
    }
}

}  // namespace
