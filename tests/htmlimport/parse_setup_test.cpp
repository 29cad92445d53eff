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

}  // namespace
