// An unconnected rich text item on a note with an engine chunk on it, and
// hand-made import contexts for the HTML import's tree walk: zeroed, with
// the drivers' defaults and the item's font as the default font, collecting
// what the record sink is handed. A context goes with everything the walk
// hung on it, as the import drivers release theirs (the parse, the record
// list, loaded image sources, every table level's cell list), and no
// MemAlloc block may be left behind when the test ends.
#ifndef TESTS_SUPPORT_WALK_CONTEXT_H
#define TESTS_SUPPORT_WALK_CONTEXT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/chunk.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/image_import.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/sink_hooks.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tree_walk.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/note_fixture.h"

// Frees a hand-made (calloc'd) context and what an import hung on it; the
// property copy is the caller's.
inline void FreeWalkContext(html_import_context* context) {
    if (!context) return;
    ForgetStyleLookupMemo();
    FreeImportRecordList(context);
    FreeParsedHTML(context);
    FreeCSSRuleList(context->css_rules);
    context->css_rules = nullptr;
    ReleaseImageSources(context);
    // The table levels' cell lists are the import's own (calloc'd), kept
    // from one table of a level to the next until the import ends.
    for (html_table_skeleton& skeleton : context->table_skeletons) std::free(skeleton.cells);
    std::free(context);
}

class WalkContextFixture : public ItemOnNoteFixture {
protected:
    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        ResetParseSwitchesForTests();
        PlatformTestResetFailures();
        PlatformTestClearLog();
        ASSERT_EQ(item_->CreateBackend(note_, "Body", 1), NOERROR);
        chunk_ = new TarvoRTChunk(session_, item_);
        process_->chunk = chunk_;
        live_ = MemLiveBlockCount();
    }
    void TearDown() override {
        FreeWalkContext(context_);
        context_ = nullptr;
        process_->chunk = nullptr;
        process_->sink.import_context = nullptr;
        delete chunk_;
        PlatformTestResetFailures();
        EXPECT_EQ(MemLiveBlockCount(), live_) << "blocks left behind";
        ResetParseSwitchesForTests();
        ItemOnNoteFixture::TearDown();
    }

    // A fresh context in place of the last one: the drivers' defaults and
    // the item's font at face 1, plain, colour 0, 10 points.
    void NewContext() {
        FreeWalkContext(context_);
        context_ = static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context)));
        context_->session = session_;
        SetHtmlImportDefaults(context_);
        context_->default_font = cdbytes::kDefaultFont;
        context_->font_stack[0] = context_->default_font;
        item_->internal->cdtext_template.FontID = cdbytes::kDefaultFont;
        InstallImportSinkHooks();
        process_->sink.import_context = context_;
    }
    void Parse(const std::string& html) {
        ASSERT_EQ(LoadAndParseHTMLInline(html.c_str(), static_cast<DWORD>(html.size()), "indent", context_), NOERROR)
            << html;
    }
    // The page walked from its root into a fresh context.
    void Walk(const std::string& html) {
        NewContext();
        ASSERT_NO_FATAL_FAILURE(Parse(html));
        RecurseOnParsedHTML(process_, context_, context_->document, 1);
    }

    // The import list's records as collected (native; the same bytes as the
    // stored form for every record these tests expect).
    std::vector<cdbytes::Bytes> Listed() const {
        std::vector<cdbytes::Bytes> out;
        for (record_storage* node = context_->first_record; node; node = node->next)
            out.emplace_back(node->data, node->data + node->length);
        return out;
    }

    TarvoRTChunk* chunk_ = nullptr;
    html_import_context* context_ = nullptr;
    long live_ = 0;
};

#endif
