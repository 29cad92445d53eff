// Items damaged in storage: whatever loads of them is read, rendered,
// counted and navigated as a sound item holding those records; an item the
// list holds only part of is never rewritten or written back, and the note
// stays byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "render/generation_context.h"
#include "tests/support/append_fixture.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/damaged_item_bytes.h"
#include "tests/support/dtd_check.h"
#include "tests/support/note_items.h"

namespace {

using damagedbytes::Bytes;
using damagedbytes::DamagedItem;

char kDatabase[] = "test.nsf";
char kBody[] = "Body";

bool Mentions(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

class DamagedItemsTest : public AppendFixture {
protected:
    void TearDown() override {
        PlatformTestClearLog();
        AppendFixture::TearDown();
    }

    // Body as the one value given, the item connected afresh and a chunk of
    // the definition.
    void StoreValue(const Bytes& value, const char* definition = "Everything") {
        NSFItemDelete(note_, kBody, 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, kBody, 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        delete chunk_;
        chunk_ = nullptr;
        delete item_;
        item_ = new TarvoRTItem(session_);
        ASSERT_EQ(item_->ConnectBackend(note_, kBody, 0), NOERROR);
        Define(definition);
    }
    void Define(const char* definition) {
        delete chunk_;
        chunk_ = item_->DefineChunk(const_cast<char*>(definition));
        ASSERT_NE(chunk_, nullptr) << definition;
    }
    // The chunk rendered; the last error it left in *status.
    std::string Render(const char* format, WORD* status) {
        const std::string out = dtdcheck::WithLineFeeds(Rendered(format, ""));
        *status = chunk_->last_error;
        return out;
    }
    std::string TextOf(const char* definition) {
        char buffer[256] = "";
        const int length = chunk_->GetText(definition, buffer, sizeof buffer, 0, nullptr);
        return std::string(buffer, length > 0 ? size_t(length) : 0);
    }
    int LogLinesMentioning(const char* what) {
        int n = 0;
        for (int i = 0; i < PlatformTestLogLineCount(); ++i) n += Mentions(PlatformTestLogLine(i), what);
        return n;
    }
};

// The load keeps the records before the damage; a record past its value
// also marks the list partial and is reported once, in the log and as the
// item's last status.
TEST_F(DamagedItemsTest, LoadKeepsTheRecordsBeforeTheDamage) {
    for (const DamagedItem& c : damagedbytes::DamagedItems()) {
        SCOPED_TRACE(c.name);
        StoreValue(c.value);
        PlatformTestClearLog();
        item_->last_status = 0;
        body_context* list = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->status, c.status);
        EXPECT_EQ(list->partial, c.partial ? 1 : 0);
        size_t records = 0;
        for (record_storage* node = list->records; node; node = node->next) ++records;
        EXPECT_EQ(records, c.loaded);
        EXPECT_EQ(item_->last_status, c.status);
        EXPECT_EQ(LogLinesMentioning("runs past the value"), c.status == ERR_CD_TRUNCATED ? 1 : 0);
        DeleteBodyContext(session_, list);
    }
}

// The texts of the paragraphs in order, nothing of what did not load.
void ExpectParagraphsInOrder(const std::string& rendering, const DamagedItem& c) {
    size_t at = 0;
    for (const std::string& text : c.paragraphs) {
        const size_t found = rendering.find(text, at);
        EXPECT_NE(found, std::string::npos) << text << " in\n" << rendering;
        if (found != std::string::npos) at = found + text.size();
    }
    EXPECT_FALSE(Mentions(rendering, "Lost")) << rendering;
    EXPECT_FALSE(Mentions(rendering, "Cut")) << rendering;
}

// Plain text, HTML and XHTML of what loaded, with status 0: a partial item
// renders exactly as an item of its sound records does, and both flavours
// of markup validate.
TEST_F(DamagedItemsTest, RenderTheRecordsBeforeTheDamage) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << "xmllint, onsgmls" << dtdcheck::kInstallHint;
    const char* const formats[] = {"Plain Text", "HTML", "XHTML"};
    for (const DamagedItem& c : damagedbytes::DamagedItems()) {
        SCOPED_TRACE(c.name);
        std::string sound[3];
        if (c.partial) {
            StoreValue(c.sound);
            for (int f = 0; f < 3; ++f) {
                WORD status = 99;
                sound[f] = Render(formats[f], &status);
                EXPECT_EQ(status, 0);
            }
        }
        StoreValue(c.value);
        std::string rendered[3];
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE(formats[f]);
            WORD status = 99;
            rendered[f] = Render(formats[f], &status);
            EXPECT_EQ(status, 0);
            ExpectParagraphsInOrder(rendered[f], c);
            if (c.partial) { EXPECT_EQ(rendered[f], sound[f]); }
        }
        EXPECT_EQ(dtdcheck::Onsgmls(rendered[1]), "") << rendered[1];
        EXPECT_EQ(dtdcheck::Xmllint(rendered[2]), "") << rendered[2];

        // The same to a caller's file.
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        char properties[] = "Generation=Fragment";
        unsigned long size = 0;
        char name[GENERATION_TEMP_NAME] = "";
        chunk_->GenerateHTMLToMime(0, 0, const_cast<char*>("HTML"), properties, sizeof properties - 1, nullptr,
                                   &size, 2, name, file, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(chunk_->last_error, 0);
        std::rewind(file);
        std::string written;
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) written.append(block, n);
        std::fclose(file);
        ExpectParagraphsInOrder(written, c);
    }
}

// Counting, existence, navigation, text and property reads run on the
// records that loaded: the paragraphs that loaded exist, the next does not.
TEST_F(DamagedItemsTest, ReadingActionsRunOnTheLoadedRecords) {
    const std::vector<DamagedItem> items = damagedbytes::DamagedItems();
    // Every paragraph of every case is in definition 1.
    StoreValue(items[0].sound, "Paragraph 1");
    const double leftMargin = chunk_->GetPropertyNumber("MinLeftMargin");
    EXPECT_GT(leftMargin, 0);
    for (const DamagedItem& c : items) {
        SCOPED_TRACE(c.name);
        StoreValue(c.value);
        const int n = static_cast<int>(c.paragraphs.size());
        char paragraph[] = "Paragraph";
        EXPECT_EQ(chunk_->GetCount(paragraph), n);
        char text[] = "Text";
        EXPECT_EQ(chunk_->GetCount(text), c.texts);
        for (int i = 1; i <= n + 1; ++i) {
            SCOPED_TRACE(i);
            Define(("Paragraph " + std::to_string(i)).c_str());
            EXPECT_EQ(chunk_->Exists(), i <= n ? 1 : 0);
            EXPECT_EQ(chunk_->GetPropertyNumber("Exists"), i <= n ? 1 : 0);
            if (i > n) continue;
            EXPECT_EQ(TextOf(nullptr), c.paragraphs[i - 1]);
            // The sound paragraphs' definition.
            if (i <= 2) { EXPECT_EQ(chunk_->GetPropertyNumber("PABID"), 1); }
            // Only the first paragraph holds a whole definition; a short
            // one has no margin to read.
            EXPECT_EQ(chunk_->GetPropertyNumber("MinLeftMargin"), i == 1 ? leftMargin : 0);
        }
        Define("Paragraph 1");
        for (int i = 2; i <= n; ++i) {
            EXPECT_EQ(chunk_->GetNextTarget(0), 1);
            EXPECT_EQ(TextOf(nullptr), c.paragraphs[i - 1]);
        }
        EXPECT_EQ(chunk_->GetNextTarget(0), 0);
        Define("Paragraph 2");
        EXPECT_EQ(chunk_->GetPreviousTarget(0), 1);
        EXPECT_EQ(TextOf(nullptr), c.paragraphs[0]);
    }
}

// Every write to a partial item is refused before anything changes: the
// rewriting actions, an append into it, its commit and its save.
TEST_F(DamagedItemsTest, WritesToAPartialItemAreRefused) {
    const NOTEID source = Store(SourceNote({cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                            damagedbytes::TextRecord(damagedbytes::Lmbcs("appended"))}));
    for (const DamagedItem& c : damagedbytes::DamagedItems()) {
        if (!c.partial) continue;
        SCOPED_TRACE(c.name);
        StoreValue(c.value, "Paragraph 1");
        const std::vector<std::string> before = NoteItems(note_);

        EXPECT_EQ(chunk_->SetText("Text 1", "replaced", 0, nullptr), STATUS_PARTIAL_ITEM);
        EXPECT_EQ(NoteItems(note_), before);
        EXPECT_EQ(chunk_->Remove(), STATUS_PARTIAL_ITEM);
        EXPECT_EQ(NoteItems(note_), before);
        EXPECT_EQ(chunk_->AppendText(const_cast<char*>("more"), 4, nullptr), STATUS_PARTIAL_ITEM);
        EXPECT_EQ(NoteItems(note_), before);
        EXPECT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, source, kBody), STATUS_PARTIAL_ITEM);
        EXPECT_EQ(NoteItems(note_), before);
        EXPECT_EQ(item_->internal->output, nullptr);

        // The list a reading action loaded is not written back.
        char text[] = "Text";
        EXPECT_EQ(chunk_->GetCount(text), 1);
        ASSERT_NE(item_->internal->pending, nullptr);
        EXPECT_EQ(item_->Commit(), STATUS_PARTIAL_ITEM);
        EXPECT_EQ(NoteItems(note_), before);
        item_->CacheRecords = 1;
        EXPECT_EQ(chunk_->GetCount(text), 1);
        ASSERT_NE(item_->internal->pending, nullptr);
        EXPECT_EQ(item_->Save(), STATUS_PARTIAL_ITEM);
        EXPECT_EQ(NoteItems(note_), before);
        // Reading still works after the refusals.
        Define("Everything");
        WORD status = 99;
        ExpectParagraphsInOrder(Render("XHTML", &status), c);
        EXPECT_EQ(status, 0);
    }
}

// An edit of an item with a short record: the record sink copies a short
// text as it is, but refuses a paragraph reference or definition too short
// for the fields it reads (1028), and the note stays as it was.
TEST_F(DamagedItemsTest, EditOfAnItemWithAShortRecord) {
    const struct {
        const char* name;
        WORD status;
    } outcomes[] = {{"short text", NOERROR}, {"short paragraph reference", STATUS_BAD_ARGUMENT},
                    {"short paragraph definition", STATUS_BAD_ARGUMENT}};
    for (const DamagedItem& c : damagedbytes::DamagedItems()) {
        if (c.partial) continue;
        SCOPED_TRACE(c.name);
        WORD expected = 99;
        for (const auto& o : outcomes)
            if (std::strcmp(o.name, c.name) == 0) expected = o.status;
        ASSERT_NE(expected, 99);
        StoreValue(c.value, "Paragraph 1");
        const std::vector<std::string> before = NoteItems(note_);
        EXPECT_EQ(chunk_->SetText("Text 1", "Replaced", 0, nullptr), expected);
        DamagedItem edited = c;
        if (expected == NOERROR) {
            // The short record is written back byte for byte.
            const std::vector<StoredValue> stored = ItemValues(note_, kBody);
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_NE(std::search(stored[0].bytes.begin(), stored[0].bytes.end(), c.short_record.begin(),
                                  c.short_record.end()),
                      stored[0].bytes.end());
            edited.paragraphs[0] = "Replaced";
        } else {
            EXPECT_EQ(NoteItems(note_), before);
        }
        Define("Everything");
        WORD status = 99;
        const std::string rendered = Render("XHTML", &status);
        EXPECT_EQ(status, 0);
        ExpectParagraphsInOrder(rendered, edited);
    }
}

}  // namespace
