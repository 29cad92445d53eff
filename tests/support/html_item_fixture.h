// A parsed page's context beside an item connected to the Body of a note in
// a real database, for the import steps that write into an item.
#ifndef TESTS_SUPPORT_HTML_ITEM_FIXTURE_H
#define TESTS_SUPPORT_HTML_ITEM_FIXTURE_H

#include <gtest/gtest.h>

#include "core/item.h"
#include "platform/database.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/scratch_dir.h"

class HtmlItemFixture : public HtmlPageFixture {
protected:
    void SetUp() override {
        HtmlPageFixture::SetUp();
        ASSERT_EQ(NSFDbCreate("test.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        item_ = new TarvoRTItem(&session_);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 1), NOERROR);
    }
    void TearDown() override {
        delete item_;
        item_ = nullptr;
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        HtmlPageFixture::TearDown();
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
    TarvoRTItem* item_ = nullptr;
};

#endif
