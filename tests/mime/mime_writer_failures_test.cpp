// Item mode is all or nothing: with an allocation, an item append or an
// object write made to fail at each point in turn, a ConvertToMIME that
// fails leaves the note's items as they were (name by name; values, types
// and flags in order within a name), adds no $FILE, no database object and
// no $NoteHasNativeMIME, and leaves no live handle; a call that succeeds
// gives a message the checker reads. ExportToMIME that fails leaves the
// file it was to replace as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/item.h"
#include "core/session.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "platform/db_testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/mime_writer_fixture.h"

namespace {

using cdbytes::Bytes;

class MimeWriterFailuresTest : public MimeWriterFixture {
protected:
    // A body with enough text that its rendering passes the room of one
    // part and goes into a $FILE, and an attached file by option: every
    // kind of step the conversion has.
    void SetUpNote(int paragraphs = 40) {
        Bytes records = cdbytes::Records({cdbytes::PabDefinition(1)});
        for (int i = 0; i < paragraphs; ++i) {
            cdbytes::AppendRecord(records, cdbytes::Paragraph());
            cdbytes::AppendRecord(records, cdbytes::PabReference(1));
            cdbytes::AppendRecord(records, cdbytes::Text("Paragraph " + std::to_string(i) + " " +
                                                         std::string(1800, static_cast<char>('a' + i % 26))));
        }
        AppendBody("Body", records);
        // Items the call replaces or sets, present beforehand.
        ASSERT_EQ(NSFItemSetText(note_, "MIME_Version", "0.9", 3), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "$MessageID", "<old@id>", 8), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "$MIMETrack", "old track", 9), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Subject", "Hello", 5), NOERROR);
        Attach(note_, "own.bin", Content(3000));
        attached_ = WriteFile("report.txt", Content(7000, 3));
        Connect();
        // The item keeps its work buffers from its first use on: made
        // here, so that a call's own handles can be counted.
        ASSERT_EQ(Export(dir_.File("warm.eml"), ""), 0);
    }
    std::string Options() const { return "Overwrite='Yes' MimeTrack='new track' AttachedFile='" + attached_ + "'"; }

    // Runs the conversion with a switch set by arm(n) for n = 1, 2, ...
    // until a call goes through without the switch firing. Every failing
    // call is checked against the note as it was; returns the count of
    // failing calls.
    template <typename Arm>
    int Sweep(Arm arm, int limit) {
        const ItemsByName before = ByName(note_);
        const size_t files = ItemCount("$FILE");
        const std::string objects = ObjectRows();
        int failed = 0;
        for (int n = 1; n <= limit; ++n) {
            SCOPED_TRACE("failure at " + std::to_string(n));
            PlatformTestResetFailures();
            const int handles = HandlesOutsideThePool();
            item_->last_status = 0;
            arm(n);
            const STATUS status = Convert("", Options());
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            if (!fired) {
                EXPECT_EQ(status, 0);
                return failed;
            }
            if (status == 0) continue;  // a failure the call could go round
            ++failed;
            EXPECT_EQ(item_->extended_error, MIME_EXTENDED_ERROR);
            EXPECT_EQ(ByName(note_), before);
            EXPECT_FALSE(NSFItemIsPresent(note_, "$NoteHasNativeMIME", 18));
            EXPECT_EQ(ItemCount("$FILE"), files);
            EXPECT_EQ(HandlesOutsideThePool(), handles);
            EXPECT_EQ(TempFiles(), "");
            if (n % 16 == 1) {
                EXPECT_EQ(ObjectRows(), objects);
            }
            if (HasFailure()) return failed;
        }
        ADD_FAILURE() << "the call still failed after " << limit << " failures";
        return failed;
    }

    // Part items of the name whose bodies are kept in $FILEs of their own.
    size_t PartsInFiles(const char* name) {
        size_t count = 0;
        BLOCKID item, value;
        WORD type = 0;
        DWORD length = 0;
        const WORD nameLength = static_cast<WORD>(std::strlen(name));
        STATUS status = NSFItemInfo(note_, name, nameLength, &item, &type, &value, &length);
        while (status == NOERROR) {
            const void* data = OSLockBlock(value);
            mime_part_view part;
            if (type == TYPE_MIME_PART && data && ReadMimePartValue(data, length, &part) == NOERROR &&
                (part.record.dwFlags & MIME_PART_BODY_IN_DBOBJECT) && !(part.record.dwFlags & MIME_PART_SHARED_DBOBJECT))
                ++count;
            if (data) OSUnlockBlock(value);
            BLOCKID next;
            status = NSFItemInfoNext(note_, item, name, nameLength, &next, &type, &value, &length);
            item = next;
        }
        return count;
    }

    std::string attached_;
};

TEST_F(MimeWriterFailuresTest, ItemAppendAtEachPoint) {
    SetUpNote();
    const int failed = Sweep([](int n) { PlatformTestFailItemAppend(n); }, 80);
    EXPECT_GE(failed, 4);  // MIME_Version, $MessageID, the attachment, parts, the setters
    const std::string message = dir_.File("message.eml");
    Reassemble("Body", message);
    int status = -1;
    std::string said = Check(message, "", &status);
    EXPECT_EQ(status, 0) << said;
}

TEST_F(MimeWriterFailuresTest, ItemAppendAndPutBackFail) {
    // The put-back fails as well: the original failure is returned and the
    // lost item reported.
    SetUpNote();
    MessageCapture capture;
    capture.Start();
    PlatformTestFailItemAppends(3, 40);
    const STATUS status = Convert("", Options());
    EXPECT_GT(PlatformTestFailuresFired(), 0);
    EXPECT_EQ(status, ERR_MEMORY);
    EXPECT_EQ(item_->extended_error, MIME_EXTENDED_ERROR);
    PlatformTestResetFailures();
    bool reported = false;
    for (const std::string& text : CapturedMessages())
        reported = reported || text == "DOVRA: Item MIME_Version could not be restored";
    EXPECT_TRUE(reported);
}

TEST_F(MimeWriterFailuresTest, ObjectWriteAtEachAttachment) {
    SetUpNote();
    const int failed = Sweep([](int n) { PlatformTestFailObjectWrite(n); }, 20);
    EXPECT_GE(failed, 2);  // the attached file and the rendering's file
}

TEST_F(MimeWriterFailuresTest, AllocationAtEachPoint) {
    SetUpNote(3);
    const int failed = Sweep([](int n) { PlatformTestFailAllocation(n); }, 4000);
    EXPECT_GE(failed, 5);
}

// A Body converted into Body (its HTML past the room of one part, kept in a
// $FILE) and saved, then converted again with a forced save: a save that
// fails leaves the note, Body and $FILE, as it was in memory and as stored;
// the call that goes through stores the new message without the file the
// replaced parts named.
TEST_F(MimeWriterFailuresTest, ForcedSaveOverAConvertedBody) {
    SetUpNote(34);
    const size_t files = ItemCount("$FILE");
    ASSERT_EQ(Convert("Body", "Overwrite='Yes'"), 0);
    ASSERT_EQ(PartsInFiles("Body"), 1u) << "the rendering is kept in a $FILE";
    ASSERT_EQ(ItemCount("$FILE"), files + 1);
    const std::string id = Save();
    NOTEID noteId = 0;
    NSFNoteGetInfo(note_, _NOTE_ID, &noteId);
    auto stored = [&]() {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteOpen(db_, noteId, 0, &note), NOERROR);
        ItemsByName items = ByName(note);
        NSFNoteClose(note);
        return items;
    };
    const ItemsByName before = ByName(note_);
    ASSERT_EQ(stored(), before);
    const std::string objects = ObjectRows();
    bool done = false;
    for (int n = 1; n <= 4 && !done; ++n) {
        SCOPED_TRACE("save " + std::to_string(n) + " fails");
        PlatformTestResetFailures();
        PlatformTestFailNoteUpdate(n);
        const STATUS status = Convert("Body", "Overwrite='Yes' ForceSave='YES'");
        done = PlatformTestFailuresFired() == 0;
        PlatformTestResetFailures();
        if (done) {
            EXPECT_EQ(status, 0);
            break;
        }
        EXPECT_EQ(status, ERR_DB_UPDATE_FAILED);
        EXPECT_EQ(ByName(note_), before);
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(ObjectRows(), objects);
        if (HasFailure()) return;
    }
    ASSERT_TRUE(done);
    // Stored as it is in memory: the new parts, and of the $FILEs the
    // note's own and those the new parts name, the old rendering's gone.
    const ItemsByName after = ByName(note_);
    EXPECT_EQ(stored(), after);
    EXPECT_NE(after.at("Body"), before.at("Body"));
    EXPECT_EQ(ItemCount("$FILE"), files + PartsInFiles("Body"));
}

// ExportToMIME over a file that is there: with an allocation made to fail
// at each point in turn, a failing call leaves the old file byte for byte
// and no other file in its folder; the call that goes through replaces it.
TEST_F(MimeWriterFailuresTest, ExportKeepsTheOldFileAtEachAllocation) {
    SetUpNote(3);
    ASSERT_EQ(std::system(("mkdir -p '" + dir_.File("out") + "'").c_str()), 0);
    const std::string target = dir_.File("out/message.eml");
    const std::string old = "Subject: the old message\n\nold body\n";
    auto listing = [&] { return RunCommand("ls -A '" + dir_.File("out") + "'"); };
    int failed = 0;
    bool done = false;
    for (int n = 1; n <= 4000 && !done; ++n) {
        SCOPED_TRACE("failure at " + std::to_string(n));
        WriteFile("out/message.eml", old);
        PlatformTestResetFailures();
        item_->last_status = 0;
        item_->extended_error = 0;
        PlatformTestFailAllocation(n);
        const STATUS status = Export(target, "");
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        EXPECT_EQ(listing(), "message.eml\n");
        done = !fired;
        if (status == 0 && item_->extended_error == 0) {
            EXPECT_NE(ReadFile(target), old);
            if (done) {
                int checked = -1;
                const std::string said = Check(target, "", &checked);
                EXPECT_EQ(checked, 0) << said;
            }
            continue;
        }
        EXPECT_TRUE(fired) << status;
        ++failed;
        EXPECT_EQ(ReadFile(target), old);
        if (HasFailure()) return;
    }
    EXPECT_TRUE(done) << "the export still failed after 4000 failures";
    EXPECT_GE(failed, 2);  // the records, the rendering
}

// The note as stored, compared through the nsf tool after a failed call at
// one point of each kind.
TEST_F(MimeWriterFailuresTest, StoredNoteUnchangedThroughTheNsfTool) {
    SetUpNote();
    const std::string id = Save();
    const ItemsByName before = StoredByName(id);
    const std::string objects = ObjectRows();
    struct Case {
        const char* what;
        void (*arm)();
    } cases[] = {
        {"the first part's append", [] { PlatformTestFailItemAppend(4); }},
        {"the attached file", [] { PlatformTestFailObjectWrite(1); }},
        {"the rendering's file", [] { PlatformTestFailObjectWrite(2); }},
        {"the attached file's item", [] { PlatformTestFailItemAppend(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformTestResetFailures();
        c.arm();
        EXPECT_NE(Convert("", Options()), 0);
        EXPECT_GT(PlatformTestFailuresFired(), 0);
        PlatformTestResetFailures();
        EXPECT_EQ(Save(), id);
        EXPECT_EQ(StoredByName(id), before);
        EXPECT_EQ(ObjectRows(), objects);
    }
}

}  // namespace
