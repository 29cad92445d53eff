// Failures injected on demand: every kind of item append and object write
// counts against its switch, fails without changing the note, and is
// counted as fired.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "platform/timedate.h"
#include "tests/support/note_fixture.h"

namespace {

// Keeps the failure switches from leaking between tests: they are reset once the note exists and
// again before it is torn down.
class FailureSwitchesTest : public NoteFixture {
protected:
    // The base set-up runs first, so the reset also clears whatever it may have counted, and a
    // test starts with a fired count of zero.
    void SetUp() override {
        NoteFixture::SetUp();
        PlatformTestResetFailures();
    }
    // Resetting comes before the base tear-down, because a switch still armed by a test that
    // stopped early could otherwise fail the calls that clean up.
    void TearDown() override {
        PlatformTestResetFailures();
        NoteFixture::TearDown();
    }

    int ItemCount() {
        int count = 0;
        // The callback captures nothing, so it reaches the counter through the last argument. It
        // returns NOERROR to let the scan go on to the next item.
        NSFItemScan(
            note_,
            [](WORD, WORD, char*, WORD, void*, DWORD, void* counter) -> STATUS {
                ++*static_cast<int*>(counter);
                return NOERROR;
            },
            &count);
        return count;
    }

    // A memory block holding a type word and text, as the append calls take it.
    BLOCKID ValueBlock(const char* text) {
        DHANDLE handle = NULLHANDLE;
        // Two bytes for the type word and no terminator: "y" gives 3, the length the append cases
        // pass.
        DWORD length = static_cast<DWORD>(2 + std::strlen(text));
        EXPECT_EQ(OSMemAlloc(0, length, &handle), NOERROR);
        unsigned char* p = static_cast<unsigned char*>(OSLockObject(handle));
        // Low byte first, these two bytes make the type word 0x0500, which marks plain text.
        p[0] = 0x00;
        p[1] = 0x05;
        std::memcpy(p + 2, text, length - 2);
        OSUnlockObject(handle);
        // The value starts at offset 0 of its own allocation. The caller owns the handle until an
        // append takes it over.
        return BLOCKID{handle, 0};
    }
};

TEST_F(FailureSwitchesTest, EveryItemAppendCountsFailsOnceAndLeavesTheNote) {
    // The known value that each pass of the loop checks after the injected failure.
    ASSERT_EQ(NSFItemSetText(note_, "Subject", "old", 3), NOERROR);
    // A second note supplies the item for the NSFItemCopy case. It has to stay open until the loop
    // is done, since the copied block belongs to it.
    NOTEHANDLE other = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &other), NOERROR);
    ASSERT_EQ(NSFItemAppend(other, 0, "Copied", 6, TYPE_TEXT, "c", 1), NOERROR);
    BLOCKID copied;
    ASSERT_EQ(NSFItemInfo(other, "Copied", 6, &copied, nullptr, nullptr, nullptr), NOERROR);

    const double number = 4;
    TIMEDATE time;
    OSCurrentTIMEDATE(&time);
    struct Case {
        const char* what;
        std::function<STATUS()> call;
    };
    // Each lambda runs twice, first to fail and then to succeed, so it must leave nothing behind
    // on failure that would spoil the second run. The value blocks are made inside the lambdas for
    // that reason.
    const Case cases[] = {
        {"NSFItemAppend", [&] { return NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "x", 1); }},
        {"NSFItemAppendByBLOCKID",
         [&] {
             BLOCKID value = ValueBlock("y");
             STATUS status = NSFItemAppendByBLOCKID(note_, 0, "B", 1, value, 3, nullptr);
             // The block is freed here only after a failure; after a success it is left to the
             // note. The NSFItemAppendObject case differs: it frees its block either way.
             if (status != NOERROR) OSMemFree(value.pool);
             return status;
         }},
        {"NSFItemAppendObject",
         [&] {
             BLOCKID value = ValueBlock("z");
             STATUS status = NSFItemAppendObject(note_, 0, "C", 1, value, 3, FALSE);
             OSMemFree(value.pool);
             return status;
         }},
        {"NSFItemCopy", [&] { return NSFItemCopy(note_, copied); }},
        {"NSFItemSetText", [&] { return NSFItemSetText(note_, "Subject", "new", 3); }},
        {"NSFItemSetNumber", [&] { return NSFItemSetNumber(note_, "Number", &number); }},
        {"NSFItemSetTime", [&] { return NSFItemSetTime(note_, "Time", &time); }},
        {"NSFItemAppendTextList", [&] { return NSFItemAppendTextList(note_, "Subject", "more", 4, TRUE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken again on each pass, since the successful second call of an earlier case may have
        // added an item.
        int items = ItemCount();
        // The fired count keeps growing through the loop, as nothing resets it, so the check below
        // is for one more than before.
        int fired = PlatformTestFailuresFired();
        PlatformTestFailItemAppend(1);
        EXPECT_EQ(c.call(), ERR_MEMORY);
        EXPECT_EQ(PlatformTestFailuresFired(), fired + 1);
        EXPECT_EQ(ItemCount(), items);
        // Reading the text back catches a call that removes or alters the old value before its
        // append fails, which an item count alone could miss if the item was replaced.
        char text[16] = {};
        NSFItemGetText(note_, "Subject", text, sizeof text);
        EXPECT_STREQ(text, "old");
        // Fired once: the same call now works.
        EXPECT_EQ(c.call(), NOERROR);
        // Puts the baseline back: the NSFItemSetText case has just left "new" there, and the next
        // pass expects "old".
        NSFItemSetText(note_, "Subject", "old", 3);
    }
    NSFNoteClose(other);
}

TEST_F(FailureSwitchesTest, TheNthAppendFailsAndTheOnesBeforeItWork) {
    // The argument is a countdown: with 3, two appends go through, the third fails and the switch
    // is then spent.
    PlatformTestFailItemAppend(3);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "1", 1), NOERROR);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "2", 1), NOERROR);
    EXPECT_EQ(PlatformTestFailuresFired(), 0);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "3", 1), ERR_MEMORY);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "4", 1), NOERROR);
    // Texts 1, 2 and 4 were stored. They share the name A, yet count as three items because
    // NSFItemAppend adds and does not replace.
    EXPECT_EQ(ItemCount(), 3);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
}

TEST_F(FailureSwitchesTest, ARunOfAppendsFailsThenAppendsWorkAgain) {
    // The first argument is the append at which the run starts and the second its length, so (2,
    // 2) fails appends 2 and 3.
    PlatformTestFailItemAppends(2, 2);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "1", 1), NOERROR);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "2", 1), ERR_MEMORY);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "3", 1), ERR_MEMORY);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "4", 1), NOERROR);
    EXPECT_EQ(ItemCount(), 2);
    EXPECT_EQ(PlatformTestFailuresFired(), 2);
    // A reset ends a run that has not finished.
    PlatformTestFailItemAppends(1, 5);
    // Only the first of five planned failures is used up here; the reset has to drop the other
    // four for the next append to work.
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "5", 1), ERR_MEMORY);
    PlatformTestResetFailures();
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "6", 1), NOERROR);
}

TEST_F(FailureSwitchesTest, ObjectWritesFailWithDiskFullAndWriteNothing) {
    // The object is allocated before the switch is armed, so that the write is the only step that
    // can trip it.
    DWORD object = 0;
    ASSERT_EQ(NSFDbAllocObject(db_, 4, NOTE_CLASS_OBJECT, 0, &object), NOERROR);
    DHANDLE buffer = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, 4, &buffer), NOERROR);
    std::memcpy(OSLockObject(buffer), "abcd", 4);
    OSUnlockObject(buffer);

    PlatformTestFailObjectWrite(1);
    EXPECT_EQ(NSFDbWriteObject(db_, object, buffer, 0, 4), ERR_DISK_FULL);
    DHANDLE read = NULLHANDLE;
    ASSERT_EQ(NSFDbReadObject(db_, object, 0, 4, &read), NOERROR);
    // The new object must not hold the buffer's bytes after the failed write.
    EXPECT_NE(std::memcmp(OSLockObject(read), "abcd", 4), 0);
    OSUnlockObject(read);
    OSMemFree(read);
    // The switch is spent and the buffer still belongs to the test, so the same write can be
    // repeated unchanged.
    EXPECT_EQ(NSFDbWriteObject(db_, object, buffer, 0, 4), NOERROR);
    OSMemFree(buffer);

    std::string path = dir_.File("attached.txt");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("attached", file);
    std::fclose(file);
    PlatformTestFailObjectWrite(1);
    // Attaching stores the file's contents through an object write, so the same switch stops it.
    // No $FILE item may be left pointing at contents that were not written.
    EXPECT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), nullptr, 0), ERR_DISK_FULL);
    EXPECT_FALSE(NSFItemIsPresent(note_, "$FILE", 5));
    // One failure from the direct write and one from the attachment, as there was no reset in
    // between.
    EXPECT_EQ(PlatformTestFailuresFired(), 2);
    EXPECT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), nullptr, 0), NOERROR);
}

// A call that makes a value and cannot lock it fails and frees what it made;
// the lock it does not reach leaves the call working.
TEST_F(FailureSwitchesTest, AFailedLockOfANewValueFailsTheCallCleanly) {
    ASSERT_EQ(NSFItemSetText(note_, "Subject", "old", 3), NOERROR);
    // The note must be saved before its ID is read, because the NSFNoteOpen case opens it from the
    // database by that ID.
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note_, _NOTE_ID, &id);
    const TIMEDATE time = {{1, 2}};
    struct Case {
        const char* what;
        std::function<STATUS(NOTEHANDLE*)> call;  // a note it made, if any
    };
    const Case cases[] = {
        {"NSFItemAppend", [&](NOTEHANDLE*) { return NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "1", 1); }},
        {"NSFItemSetTime", [&](NOTEHANDLE*) { return NSFItemSetTime(note_, "Time", &time); }},
        {"NSFNoteOpen", [&](NOTEHANDLE* made) { return NSFNoteOpen(db_, id, 0, made); }},
        {"NSFNoteCopy", [&](NOTEHANDLE* made) { return NSFNoteCopy(note_, made); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = false;
        // Moves the failing lock through the call: n = 1 fails the first lock, n = 2 the second,
        // and so on. Once n exceeds the locks a call takes, it simply succeeds.
        for (int n = 1; n <= 8; ++n) {
            // Both baselines are read before the switch is armed, so that counting cannot use up
            // the lock meant for the call. They are read for each n because a successful append
            // changes the item count.
            const int handles = PlatformTestLiveHandleCount();
            const int items = ItemCount();
            NOTEHANDLE made = NULLHANDLE;
            PlatformTestResetFailures();
            PlatformTestFailLock(n);
            STATUS status = c.call(&made);
            // The reset clears the fired count, so it is read first. The reset then has to come
            // before the closing and counting below, which an unspent switch could upset.
            const bool fired = PlatformTestFailuresFired() == 1;
            PlatformTestResetFailures();
            if (status == NOERROR) {
                // A note made by a successful call is closed here, or it would raise the next
                // round's live handle count.
                if (made) NSFNoteClose(made);
                continue;
            }
            failed = true;
            // A failure counts only if the switch caused it. It must then give the bad handle
            // status, hand out no note, add no item and leave no handle allocated.
            EXPECT_TRUE(fired) << "lock " << n;
            EXPECT_EQ(status, ERR_BAD_HANDLE) << "lock " << n;
            EXPECT_EQ(made, NULLHANDLE) << "lock " << n;
            EXPECT_EQ(ItemCount(), items) << "lock " << n;
            EXPECT_EQ(PlatformTestLiveHandleCount(), handles) << "lock " << n;
        }
        // Without this, a call that never reached an armed lock would pass with nothing tested.
        EXPECT_TRUE(failed);
    }
}

TEST_F(FailureSwitchesTest, ResetDisarmsEverySwitchAndClearsTheCount) {
    // Appending an item allocates memory, so the allocation switch stops it with the same status
    // as the append switch.
    PlatformTestFailAllocation(1);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "1", 1), ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);

    // Armed together and never triggered. The append and the update after the reset would trip an
    // allocation, append or update switch that was still set.
    PlatformTestFailAllocation(1);
    PlatformTestFailItemAppend(1);
    PlatformTestFailObjectWrite(1);
    PlatformTestFailNoteUpdate(1);
    PlatformTestResetFailures();
    EXPECT_EQ(PlatformTestFailuresFired(), 0);
    EXPECT_EQ(NSFItemAppend(note_, 0, "A", 1, TYPE_TEXT, "1", 1), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    EXPECT_EQ(PlatformTestFailuresFired(), 0);
}

}  // namespace
