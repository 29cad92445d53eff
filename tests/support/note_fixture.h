// A fresh data directory with one open database and one new, unsaved note;
// the item fixture adds a session and an unconnected rich text item.
#ifndef TESTS_SUPPORT_NOTE_FIXTURE_H
#define TESTS_SUPPORT_NOTE_FIXTURE_H

#include <gtest/gtest.h>

#include "core/item.h"
#include "core/session.h"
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

// The same, with a session and one rich text item of it, not yet connected.
class ItemOnNoteFixture : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
    }
    void TearDown() override {
        delete item_;
        delete session_;
        NoteFixture::TearDown();
    }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
};

#endif
