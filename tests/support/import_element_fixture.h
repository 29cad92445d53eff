// A parsed page imported element by element into a note's Body item of a
// new database: the item, chunk and process state the import functions
// write through, the import's record list read back, and checks that no
// note, handle or pool block is left behind.
#ifndef TESTS_SUPPORT_IMPORT_ELEMENT_FIXTURE_H
#define TESTS_SUPPORT_IMPORT_ELEMENT_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "generation/process_state.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/sink_hooks.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/testing.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/image_resource_note.h"
#include "tests/support/scratch_dir.h"

// The note's universal id as addresses write it: 32 upper-case hex digits.
inline std::string NoteUnidText(NOTEHANDLE note) {
    ORIGINATORID oid = {};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    char unid[40];
    std::snprintf(unid, sizeof unid, "%.8lX%.8lX%.8lX%.8lX", (unsigned long)oid.File.Innards[1],
                  (unsigned long)oid.File.Innards[0], (unsigned long)oid.Note.Innards[1],
                  (unsigned long)oid.Note.Innards[0]);
    return unid;
}

// An image view "$ZNIV" keyed by the item Key, and one image note of the
// key holding the file at path attached under each of the names; the image
// note's id.
inline NOTEID StoreKeyedImageNote(DBHANDLE db, const char* key, const std::string& path,
                                  const std::vector<std::string>& names) {
    NOTEHANDLE view = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &view), NOERROR);
    WORD noteClass = NOTE_CLASS_VIEW;
    NSFNoteSetInfo(view, _NOTE_CLASS, &noteClass);
    EXPECT_EQ(NSFItemSetText(view, "$TITLE", "$ZNIV", 5), NOERROR);
    EXPECT_EQ(NSFItemSetText(view, "$ColumnItem", "Key", 3), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(view, 0), NOERROR);
    NSFNoteClose(view);
    NOTEHANDLE image = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &image), NOERROR);
    EXPECT_EQ(NSFItemSetText(image, "Key", key, static_cast<WORD>(std::strlen(key))), NOERROR);
    for (const std::string& name : names)
        EXPECT_EQ(NSFNoteAttachFile(image, "$FILE", 5, path.c_str(), name.c_str(), 0), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(image, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(image, _NOTE_ID, &id);
    NSFNoteClose(image);
    return id;
}

// Platform handles other than the session pool's own blocks (which it keeps).
inline int LiveHandlesBesidesPool(const LSXLsiSession& session) {
    int handles = PlatformTestLiveHandleCount();
    for (const tarvo_allocation* block = session.internal->pool; block; block = block->next)
        handles -= block->platform_memory ? 1 : 0;
    return handles;
}

class ImportElementFixture : public HtmlPageFixture {
protected:
    using RecordBytes = std::vector<uint8_t>;

    // The database's file name; whether handles are counted at the end.
    explicit ImportElementFixture(const char* database, bool countHandles = true)
        : database_(database), countHandles_(countHandles) {}

    void SetUp() override {
        HtmlPageFixture::SetUp();
        notes_ = PlatformTestOpenNoteCount();
        handles_ = LiveHandles();
        ASSERT_EQ(NSFDbCreate(database_, 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen(database_, &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        item_.reset(new TarvoRTItem(&session_));
        ASSERT_EQ(item_->CreateBackend(note_, "Body", 1), NOERROR);
        chunk_.reset(new TarvoRTChunk(&session_, item_.get()));
        state_.reset(new chunk_process_state());
    }
    void TearDown() override {
        FreeImportRecordList(context_.get());
        state_.reset();
        chunk_.reset();
        item_.reset();
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        EXPECT_EQ(PlatformTestOpenNoteCount(), notes_) << "a note left open";
        // Attachments copied into the open note hold memory until it closes,
        // so handles are counted once everything is closed.
        if (countHandles_) {
            EXPECT_EQ(LiveHandles(), handles_) << "a handle left live";
        }
        HtmlPageFixture::TearDown();
    }

    int LiveHandles() const { return LiveHandlesBesidesPool(session_); }
    // Pool blocks handed out and not given back.
    int HeldPoolBlocks() const {
        int held = 0;
        for (const tarvo_allocation* block = session_.internal->pool; block; block = block->next)
            held += block->line != 0 ? 1 : 0;
        return held;
    }

    // Parses the body after a paragraph of text (a page of images alone is
    // not imported); the element with the id, else the first of the name.
    html_node* ParseAndFind(const std::string& body, const char* id, const char* name) {
        Parse("<html><body><p>.</p>" + body + "</body></html>");
        if (html_node* element = ById(id)) return element;
        const std::vector<html_node*> found = Elements(name);
        EXPECT_FALSE(found.empty()) << body;
        return found.empty() ? nullptr : found.front();
    }

    // A fresh process state writing through the item into the import's
    // record list (emptied), with a plain 10 point text template.
    void ResetSinkState() {
        FreeImportRecordList(context_.get());
        chunk_process_state* s = state_.get();
        *s = chunk_process_state();
        s->session = &session_;
        s->chunk = chunk_.get();
        s->sink.session = &session_;
        s->sink.item = item_.get();
        InstallImportSinkHooks();
        s->sink.import_context = context_.get();
        item_->internal->cdtext_template.Header.Signature = 0xFF85;
        item_->internal->cdtext_template.Header.Length = 8;
        item_->internal->cdtext_template.FontID = 0x0A000001;
    }

    // The import's records, first to last.
    std::vector<RecordBytes> Records() const {
        std::vector<RecordBytes> out;
        record_storage* node = context_->first_record;
        while (node && node->prev) node = node->prev;
        for (; node; node = node->next) out.push_back(RecordBytes(node->data, node->data + node->length));
        return out;
    }
    // Word signatures have 0xFF as their high byte; the others are one byte.
    static uint16_t RecordSignature(const RecordBytes& record) {
        if (record.size() < 2) return 0;
        return record[1] == 0xFF ? static_cast<uint16_t>(record[0] | record[1] << 8) : record[0];
    }
    std::vector<uint16_t> Signatures() const {
        std::vector<uint16_t> out;
        for (const RecordBytes& record : Records()) out.push_back(RecordSignature(record));
        return out;
    }
    // The records holding the text.
    int CountHolding(const std::string& text) const {
        const RecordBytes bytes(text.begin(), text.end());
        int count = 0;
        for (const RecordBytes& record : Records())
            count += std::search(record.begin(), record.end(), bytes.begin(), bytes.end()) != record.end() ? 1 : 0;
        return count;
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
    std::unique_ptr<TarvoRTItem> item_;
    std::unique_ptr<TarvoRTChunk> chunk_;
    std::unique_ptr<chunk_process_state> state_;
    int notes_ = 0;
    int handles_ = 0;

private:
    const char* database_;
    bool countHandles_;
};

#endif
