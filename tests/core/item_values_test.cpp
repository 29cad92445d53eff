// Putting an item's saved values back: the note gets them back in their
// order, with their flags, when the put-back's own appends fail too; a value
// not put back stays saved for the next try, and nothing is left behind.
#include "core/item_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/testing.h"
#include "tests/support/note_fixture.h"
#include "tests/support/note_items.h"

namespace {

class SavedItemValuesTest : public NoteFixture {
protected:
    void SetUp() override {
        baseline_ = PlatformTestLiveHandleCount();
        NoteFixture::SetUp();
        PlatformTestResetFailures();
        // Three values of the name, of two types and flags, around another item.
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, "\x81\x00", 2), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Subject", "Figures", 0xFFFF), NOERROR);
        ASSERT_EQ(NSFItemAppend(note_, ITEM_SUMMARY, "Body", 4, TYPE_TEXT, "second", 6), NOERROR);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, "\x81\x00\x81\x00", 4), NOERROR);
        before_ = BodyItems();
    }
    void TearDown() override {
        PlatformTestResetFailures();
        NoteFixture::TearDown();
    }

    std::vector<std::string> BodyItems() {
        std::vector<std::string> body;
        for (const std::string& item : NoteItems(note_))
            if (item.find("Body") != std::string::npos) body.push_back(item);
        return body;
    }

    // What a failed operation leaves: the values replaced by one new one.
    void Overwrite() {
        ASSERT_EQ(NSFItemDelete(note_, "Body", 4), NOERROR);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_TEXT, "half-written", 12), NOERROR);
    }

    int baseline_ = 0;
    std::vector<std::string> before_;
};

// The put-back's appends fail at each value in turn, for one call and for
// more calls in a row than it tries: the values come back whole, at once or
// with the next Restore.
TEST_F(SavedItemValuesTest, FailedAppendsArePutBackLater) {
    struct Case {
        int count;        // appends that fail in a row
        bool first_ok;    // the first Restore puts every value back
    };
    const Case cases[] = {{1, true}, {2, true}, {3, false}, {5, false}, {9, false}};
    for (const Case& c : cases) {
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE("count " + std::to_string(c.count) + " from append " + std::to_string(n));
            SavedItemValues saved;
            ASSERT_EQ(saved.Take(note_, "Body"), NOERROR);
            Overwrite();
            const unsigned long failuresBefore = ItemPutBackFailures();
            PlatformTestFailItemAppends(n, c.count);
            const STATUS first = saved.Restore();
            EXPECT_EQ(first == NOERROR, c.first_ok);
            EXPECT_EQ(ItemPutBackFailures() - failuresBefore, c.first_ok ? 0u : 1u);
            EXPECT_EQ(saved.Holds(), !c.first_ok);
            // The later tries find the appends working again.
            for (int attempt = 0; saved.Holds() && attempt < 4; ++attempt) saved.Restore();
            PlatformTestResetFailures();
            EXPECT_FALSE(saved.Holds());
            EXPECT_EQ(BodyItems(), before_);
        }
    }
}

// Values not put back are freed with the saved values; those put back belong
// to the note: no handle is left or freed twice.
TEST_F(SavedItemValuesTest, UnfinishedPutBackLeavesNoHandle) {
    {
        SavedItemValues saved;
        ASSERT_EQ(saved.Take(note_, "Body"), NOERROR);
        Overwrite();
        PlatformTestFailItemAppends(2, 100);
        EXPECT_NE(saved.Restore(), NOERROR);
        EXPECT_TRUE(saved.Holds());
        PlatformTestResetFailures();
    }
    EXPECT_EQ(ItemCount(note_, "Body"), 1u);
    NSFNoteClose(note_);
    note_ = NULLHANDLE;
    NSFDbClose(db_);
    db_ = NULLHANDLE;
    EXPECT_EQ(PlatformTestLiveHandleCount(), baseline_);
}

}  // namespace
