// Text nodes of parsed pages imported into an item connected to a note of
// a real database, with the records read back from the import's list.
// ImportTexts visits text nodes as the tree walk does for plain text (head,
// script and style left out; preformatted inside pre), so text import can be
// tested on its own.
#ifndef TESTS_SUPPORT_HTML_TEXT_FIXTURE_H
#define TESTS_SUPPORT_HTML_TEXT_FIXTURE_H

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/item.h"
#include "generation/process_state.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_html_text.h"
#include "htmlimport/import_record_list.h"
#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/html_item_fixture.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/scratch_dir.h"

namespace htmltext {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Font(uint8_t face, uint8_t attributes, uint8_t colour, uint8_t points) {
    return uint32_t(face) | uint32_t(attributes) << 8 | uint32_t(colour) << 16 | uint32_t(points) << 24;
}

// BEGIN and END of a text run (version 0), 6 bytes each.
inline Bytes TextBegin(uint16_t kind = 0xFF85) {
    Bytes out{0xDD, 6};
    cdbytes::PutWord(out, 0);
    cdbytes::PutWord(out, kind);
    return out;
}
inline Bytes TextEnd(uint16_t kind = 0xFF85) {
    Bytes out{0xDE, 6};
    cdbytes::PutWord(out, 0);
    cdbytes::PutWord(out, kind);
    return out;
}
// A right-to-left text record.
inline Bytes RtlText(const std::string& text, uint32_t font) {
    Bytes out = cdbytes::Text(text, font);
    out[0] = 0xE4;
    return out;
}

inline bool Named(const html_node* node, const char* name) {
    return IsHtmlElement(node) && node->element && strcasecmp(node->element, name) == 0;
}

inline bool Inside(const html_node* node, const char* name) {
    for (const html_node* up = node->parent; up; up = up->parent)
        if (Named(up, name)) return true;
    return false;
}

// Text nodes in document order, without those of head, script and style.
inline std::vector<html_node*> TextNodes(html_node* root) {
    std::vector<html_node*> texts;
    html_node* node = root ? root->content : nullptr;
    while (node) {
        const bool skipped = Named(node, "head") || Named(node, "script") || Named(node, "style");
        if (node->type == HTML_TEXT_NODE) texts.push_back(node);
        if (node->content && !skipped) {
            node = node->content;
            continue;
        }
        while (node && !node->next) node = node->parent == root ? nullptr : node->parent;
        if (node) node = node->next;
    }
    return texts;
}

// Imports the text nodes; the first failing status, or 0.
inline STATUS ImportTexts(chunk_process_state* state, html_import_context* context) {
    STATUS first = NOERROR;
    for (html_node* text : TextNodes(context->document)) {
        context->preformatted = Inside(text, "pre") ? 1 : 0;
        // Outside font elements the walk leaves no font colour.
        context->font_colour_name[0] = '\0';
        const STATUS status = ImportHTMLText(state, context, text);
        if (status != NOERROR && first == NOERROR) first = status;
    }
    context->preformatted = 0;
    return first;
}

inline std::vector<Bytes> ListedRecords(const html_import_context* context) {
    std::vector<Bytes> records;
    for (const record_storage* node = context->first_record; node; node = node->next)
        records.emplace_back(node->data, node->data + node->length);
    return records;
}

}  // namespace htmltext

class HtmlTextFixture : public HtmlItemFixture {
protected:
    void SetUp() override {
        HtmlItemFixture::SetUp();
        if (HasFatalFailure()) return;
        state_ = new chunk_process_state();
        state_->session = &session_;
        state_->sink.session = &session_;
        state_->sink.item = item_;
        context_->default_font = htmltext::Font(1, 0, 0, 10);
        context_->font_stack[0] = context_->default_font;
    }
    void TearDown() override {
        FreeImportRecordList(context_.get());
        delete state_;
        HtmlItemFixture::TearDown();
    }

    // The page's text nodes imported into a fresh list; their records.
    std::vector<htmltext::Bytes> Import(const std::string& page, const std::string& sheet = "") {
        FreeImportRecordList(context_.get());
        Parse(page);
        if (!sheet.empty()) Sheet(sheet);
        EXPECT_EQ(htmltext::ImportTexts(state_, context_.get()), NOERROR) << page;
        return htmltext::ListedRecords(context_.get());
    }
    FONTID Current() const { return item_->internal->cdtext_template.FontID; }
    // The face id of a name in the item's face table; -1 when absent.
    int FaceId(const std::string& name) const {
        for (WORD i = 0; i < item_->internal->face_count; ++i)
            if (name == item_->internal->faces[i].Name) return item_->internal->faces[i].Face;
        return -1;
    }

    chunk_process_state* state_ = nullptr;
};

#endif
