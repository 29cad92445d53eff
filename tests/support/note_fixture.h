// A fresh data directory with one open database and one new, unsaved note;
// the item fixture adds a session, an unconnected rich text item and a
// zeroed processing context whose record sink writes into the item's output
// context.
#ifndef TESTS_SUPPORT_NOTE_FIXTURE_H
#define TESTS_SUPPORT_NOTE_FIXTURE_H

#include <gtest/gtest.h>

#include "core/item.h"
#include "core/session.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "platform/database.h"
#include "tests/support/scratch_dir.h"

class NoteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NSFDbCreate("test.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    }
    void TearDown() override {
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
};

// The same, with a session and one rich text item of it, not yet connected,
// and the context of one action on the item: zeroed as the engine makes it,
// its session and its sink's item set. The sink opens the item's output
// context with the first record; the process-wide last signature starts at
// 0 in every test.
class ItemOnNoteFixture : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        process_ = new chunk_process_state();
        process_->session = session_;
        process_->sink.session = session_;
        process_->sink.item = item_;
        previous_record_type = 0;
    }
    void TearDown() override {
        delete process_;
        delete item_;
        delete session_;
        NoteFixture::TearDown();
    }

    record_sink_state* sink() { return &process_->sink; }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
    chunk_process_state* process_ = nullptr;
};

#endif
