// A parsed page walked by a small stand-in of the tree walk that calls only
// the paragraph, break, block and list entries of the HTML import, with the
// text of text nodes written as it stands in the current font; the import
// list's records are then read back in native form. The engine state holds
// the paragraph state an import starts from: the default definition (id 1,
// 84 bytes), the reference to it and the item's font at face 1, 10 point.
#ifndef TESTS_SUPPORT_BLOCK_WALK_H
#define TESTS_SUPPORT_BLOCK_WALK_H

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "generation/process_state.h"
#include "htmlimport/block_elements.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/list_elements.h"
#include "htmlimport/sink_hooks.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/record_dump.h"

class BlockWalkFixture : public HtmlPageFixture {
protected:
    using Bytes = std::vector<uint8_t>;

    void SetUp() override {
        HtmlPageFixture::SetUp();
        item_.reset(new TarvoRTItem(&session_));
        state_.reset(new chunk_process_state());
        ResetState();
    }
    void TearDown() override {
        FreeImportRecordList(context_.get());
        state_.reset();
        item_.reset();
        HtmlPageFixture::TearDown();
    }

    // The engine and item as an import finds them, the list emptied.
    void ResetState() {
        FreeImportRecordList(context_.get());
        chunk_process_state* s = state_.get();
        *s = chunk_process_state();
        s->session = &session_;
        s->sink.session = &session_;
        s->sink.item = item_.get();
        InstallImportSinkHooks();
        s->sink.import_context = context_.get();
        _CDPABDEFEXT& pab = s->sink.current_pabdef;
        std::memset(&pab, 0, sizeof pab);
        Bytes bytes = DefaultDefinition();
        std::memcpy(&pab, bytes.data(), bytes.size());
        s->sink.current_pabref.Header.Signature = 0x83;
        s->sink.current_pabref.Header.Length = 4;
        s->sink.current_pabref.PABID = 1;
        s->current_paragraph.Header.Signature = 0x81;
        s->current_paragraph.Header.Length = 2;
        s->highest_pab_id = 1;
        item_->internal->cdtext_template.FontID = 0x0A000001;
        item_->Modified = 0;
        html_import_context* c = context_.get();
        c->paragraph_number = 1;
        c->paragraph_text_size = 0;
        c->list_depth = 0;
        c->body_start = 0;
        c->status = 0;
        c->heading_depth = 0;
        c->heading_point_size = 0;
        c->item_pab_ids_read = 0;
        c->list_reused_paragraph = 0;
        std::memset(c->list_base, 0, sizeof c->list_base);
    }

    // The engine's default definition, byte by byte: 84 bytes, id 1, one
    // inch left and first-line margins, a half-inch tab interval, Flags
    // 0x0100, Flags2 0x0494, the extension 1440, 0, 1440, 0, 0, 100.
    static Bytes DefaultDefinition() {
        Bytes out(84, 0);
        Put(out, 0, 0xFF82);
        Put(out, 2, 84);
        Put(out, 4, 1);
        Put(out, 14, 1440);
        Put(out, 18, 1440);
        Put(out, 22, 720);
        Put(out, 62, 0x0100);
        Put(out, 68, 0x0494);
        Put(out, 72, 1440);
        Put(out, 76, 1440);
        Put(out, 82, 100);
        return out;
    }
    static void Put(Bytes& out, size_t offset, uint16_t value) {
        if (out.size() < offset + 2) out.resize(offset + 2, 0);
        out[offset] = static_cast<uint8_t>(value);
        out[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    static uint16_t Get(const Bytes& in, size_t offset) {
        return offset + 2 <= in.size() ? static_cast<uint16_t>(in[offset] | in[offset + 1] << 8) : 0;
    }

    // Parses the page and walks it from its root.
    void Import(const std::string& html) {
        Parse(html);
        ResetState();
        Walk(context_->document);
    }

    // Pre-processing, children, post-processing, as the tree walk orders
    // them (the head, scripts and style sheets left out).
    void Walk(html_node* node) {
        for (; node; node = node->next) {
            if (node->type == HTML_TEXT_NODE) {
                ImportText(node);
                continue;
            }
            const bool element = node->type == HTML_START_TAG || node->type == HTML_START_END_TAG;
            const char* name = element && node->element ? node->element : "";
            if (!strcasecmp(name, "head") || !strcasecmp(name, "script") || !strcasecmp(name, "style")) continue;
            if (element) Pre(node, name);
            if (node->content && element) Walk(node->content);
            if (node->content && !element) Walk(node->content);
            if (node->type == HTML_START_TAG && *name) Post(node, name);
        }
    }

    static bool IsHeading(const char* name) {
        return (name[0] == 'h' || name[0] == 'H') && name[1] >= '1' && name[1] <= '6' && !name[2];
    }

    void Pre(html_node* node, const char* name) {
        chunk_process_state* s = state_.get();
        html_import_context* c = context_.get();
        if (!strcasecmp(name, "br")) ImportLineBreak(s, c, node);
        else if (!strcasecmp(name, "hr")) ImportHorizontalRule(s, c, node);
        else if (!strcasecmp(name, "pre")) ImportPreformattedStart(s, c, node);
        else if (!strcasecmp(name, "dl")) ImportDefinitionListBreak(s, c, node);
        else if (IsHeading(name)) ImportHeadingStart(s, c, node);
        else if (!strcasecmp(name, "p") || !strcasecmp(name, "div") || !strcasecmp(name, "center") ||
                 !strcasecmp(name, "blockquote"))
            ImportBlockStart(s, c, node);
        else if (!strcasecmp(name, "ul") || !strcasecmp(name, "ol")) ImportListStart(s, c, node);
        else if (!strcasecmp(name, "li")) ImportListItem(s, c, node);
    }

    void Post(html_node* node, const char* name) {
        chunk_process_state* s = state_.get();
        html_import_context* c = context_.get();
        if (!strcasecmp(name, "ul") || !strcasecmp(name, "ol")) ImportListEnd(s, c, node);
        else if (!strcasecmp(name, "div")) ImportDivisionEnd(s, c, node);
        else if (IsHeading(name)) ImportHeadingEnd(s, c, node);
        else if (!strcasecmp(name, "blockquote")) ImportBlockquoteEnd(s, c, node);
        else if (!strcasecmp(name, "p")) ImportParagraphEnd(s, c, node);
        else if (!strcasecmp(name, "pre")) c->preformatted = 0;
        else if (!strcasecmp(name, "dl")) ImportDefinitionListBreak(s, c, node);
    }

    // The node's text as it stands, in the item's current font.
    void ImportText(html_node* node) {
        html_import_context* c = context_.get();
        if (!node->end || node->end <= node->start || !c->lexer || node->end > c->lexer->length) return;
        const char* text = reinterpret_cast<const char*>(c->lexer->text) + node->start;
        ASSERT_EQ(GenerateCDTextToRec(text, node->end - node->start, &item_->internal->cdtext_template, c), 0);
        c->insert_after = c->newest_record;
    }

    // The import list, in order, in native form.
    std::vector<Bytes> Records() const {
        std::vector<Bytes> out;
        record_storage* node = context_->first_record;
        while (node && node->prev) node = node->prev;
        for (; node; node = node->next) out.push_back(Bytes(node->data, node->data + node->length));
        return out;
    }

    // Records as lines of hexadecimal bytes, for readable failures.
    static std::string Dump(const std::vector<Bytes>& records) { return DumpRecords(records); }

    // Fails unless the import list holds exactly the expected records.
    void ExpectRecords(const std::vector<Bytes>& expected, const std::string& what) {
        const std::vector<Bytes> got = Records();
        EXPECT_EQ(got, expected) << what << "\ngot:\n" << Dump(got) << "expected:\n" << Dump(expected);
    }
    // Appends a record to the import list as the walk's emitters would.
    record_storage* Collect(const Bytes& record, uint16_t signature) {
        EXPECT_EQ(CopyCDUpdatedToRec(record.data(), signature, static_cast<DWORD>(record.size()), context_.get()),
                  0);
        return context_->newest_record;
    }

    std::unique_ptr<TarvoRTItem> item_;
    std::unique_ptr<chunk_process_state> state_;
};

#endif
