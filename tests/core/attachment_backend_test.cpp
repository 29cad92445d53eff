// Attachments made from memory and copied between notes: the values they
// write, the names copies take, and failures that leave the note, the
// database's objects and the memory handles as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/status.h"
#include "core/attachment_backend.h"
#include "core/attachment_extract.h"
#include "core/attachment_names.h"
#include "core/attachment_reader.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/attachment_fixture.h"

namespace {

using attbytes::FileObjectFields;
using attbytes::FileValue;

class AttachmentBackendTest : public AttachmentFixture {
protected:
    void SetUp() override {
        AttachmentFixture::SetUp();
        ASSERT_EQ(NSFNoteCreate(db_, &target_), NOERROR);
    }
    void TearDown() override {
        if (target_) NSFNoteClose(target_);
        AttachmentFixture::TearDown();
    }
    std::string Read(NOTEHANDLE note, const char* name) {
        char* buffer = nullptr;
        DWORD length = 0;
        STATUS status = ExtractFileToBuffer(note, name, &buffer, &length);
        if (status != NOERROR) return "status " + std::to_string(status);
        std::string out(buffer, length);
        std::free(buffer);
        return out;
    }
    // A $FILE of the name with no object: enough for a name to be taken.
    void TakeName(NOTEHANDLE note, const std::string& name) { AppendFileValue(note, FileValue(name, {})); }
    std::string CopyName(const char* name) {
        char newName[256] = "junk";
        STATUS status = CopyAttachmentBackend(db_, note_, target_, name, newName);
        return status == NOERROR ? std::string(newName) : "status " + std::to_string(status);
    }

    // What a failed call must leave as it was.
    struct State {
        std::string items;
        std::string objects;
        int handles;
        bool operator==(const State& o) const {
            return items == o.items && objects == o.objects && handles == o.handles;
        }
    };
    State Snapshot(NOTEHANDLE note) { return State{NoteItems(note), ObjectRows(), PlatformTestLiveHandleCount()}; }

    // Runs the call once for each way it can fail: each allocation in turn,
    // the item append, the object write and, when asked, the note update.
    // Each failure must leave the note's items, the objects and the handles
    // as they were. Returns how many allocations the call makes.
    int EveryFailure(NOTEHANDLE note, bool update, const std::function<STATUS()>& call) {
        State before = Snapshot(note);
        int allocation = 1;
        for (;; ++allocation) {
            PlatformTestResetFailures();
            PlatformTestFailAllocation(allocation);
            STATUS status = call();
            if (PlatformTestFailuresFired() == 0) {
                EXPECT_EQ(status, NOERROR);
                break;
            }
            EXPECT_NE(status, NOERROR) << "allocation " << allocation;
            EXPECT_TRUE(Snapshot(note) == before) << "allocation " << allocation;
            if (allocation > 50) break;
        }
        PlatformTestResetFailures();
        // The call succeeded: take it back so that the next failure starts
        // from the same state.
        Undo(note, before);

        std::vector<std::function<void()>> switches = {[] { PlatformTestFailItemAppend(1); },
                                                        [] { PlatformTestFailObjectWrite(1); }};
        if (update) switches.push_back([] { PlatformTestFailNoteUpdate(1); });
        for (size_t i = 0; i < switches.size(); ++i) {
            PlatformTestResetFailures();
            switches[i]();
            STATUS status = call();
            EXPECT_EQ(PlatformTestFailuresFired(), 1) << "switch " << i;
            EXPECT_NE(status, NOERROR) << "switch " << i;
            EXPECT_TRUE(Snapshot(note) == before) << "switch " << i;
        }
        PlatformTestResetFailures();
        return allocation - 1;
    }
    // Removes the $FILE item the call added (the last one) and its object.
    void Undo(NOTEHANDLE note, const State&) {
        BLOCKID item, value, last, lastValue;
        WORD type;
        DWORD length;
        STATUS status = NSFItemInfo(note, "$FILE", 5, &item, &type, &value, &length);
        ASSERT_EQ(status, NOERROR);
        while (status == NOERROR) {
            last = item;
            lastValue = value;
            status = NSFItemInfoNext(note, item, "$FILE", 5, &item, &type, &value, &length);
        }
        DWORD object = 0;
        std::memcpy(&object, static_cast<char*>(OSLockBlock(lastValue)) + 4, 4);
        OSUnlockBlock(lastValue);
        ASSERT_EQ(NSFNoteDetachFile(note, last), NOERROR);
        NSFDbFreeObject(db_, object);
    }

    NOTEHANDLE target_ = NULLHANDLE;
};

TEST_F(AttachmentBackendTest, CreateWritesTheFileObjectAndTheBytes) {
    std::string content = Content(70000);
    ASSERT_EQ(CreateAttachmentBackendFromBuffer(db_, note_, "made.bin", content.data(), 70000), NOERROR);
    BLOCKID item, value;
    WORD type;
    DWORD length;
    ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, &type, &value, &length), NOERROR);
    const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
    cdbytes::Bytes stored(p, p + length);
    OSUnlockBlock(value);
    FileObjectFields fields;
    std::memcpy(&fields.object_id, stored.data() + 4, 4);
    fields.file_size = 70000;
    EXPECT_EQ(stored, FileValue("made.bin", fields));
    EXPECT_NE(NoteItems(note_).find("$FILE/7="), std::string::npos);
    EXPECT_EQ(Read(note_, "made.bin"), content);
    ASSERT_EQ(CreateAttachmentBackendFromBuffer(db_, note_, "empty.bin", "", 0), NOERROR);
    EXPECT_EQ(Read(note_, "empty.bin"), "");
}

TEST_F(AttachmentBackendTest, CreateRefusesUnusableNamesBeforeMakingAnything) {
    State before = Snapshot(note_);
    const std::string tooLong(256, 'x');
    const char* names[] = {nullptr, "", tooLong.c_str()};
    for (const char* name : names) {
        EXPECT_EQ(CreateAttachmentBackendFromBuffer(db_, note_, name, "abc", 3), STATUS_BAD_ARGUMENT);
        EXPECT_TRUE(Snapshot(note_) == before);
    }
    EXPECT_EQ(CreateAttachmentBackendFromBuffer(db_, note_, "n.bin", nullptr, 3), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Snapshot(note_) == before);
    const std::string longest(255, 'y');
    EXPECT_EQ(CreateAttachmentBackendFromBuffer(db_, note_, longest.c_str(), "abc", 3), NOERROR);
}

// The object is written before the $FILE is appended, and each failure
// frees what was made: no orphan object, no $FILE without its bytes.
TEST_F(AttachmentBackendTest, EveryFailureInCreationLeavesEverythingAsItWas) {
    Attach(note_, "kept.txt", "already here");
    std::string content = Content(100000);
    int allocations = EveryFailure(note_, false, [&] {
        return CreateAttachmentBackendFromBuffer(db_, note_, "new.bin", content.data(), 100000);
    });
    EXPECT_GE(allocations, 2);
    EXPECT_EQ(Read(note_, "kept.txt"), "already here");
}

TEST_F(AttachmentBackendTest, CopiesTakeAFreeName) {
    Attach(note_, "report.pdf", "pdf");
    const std::string longName = "a_name_of_twenty_eight.txt";  // 26 characters
    const std::string longer = "twenty-eight characters1.txt";
    ASSERT_EQ(longer.size(), 28u);
    Attach(note_, longer, "long");
    Attach(note_, "README", "readme");
    const std::string longNoStop(30, 'z');
    Attach(note_, longNoStop, "zzz");

    EXPECT_EQ(CopyName("report.pdf"), "report.pdf");
    TakeName(target_, "report_2.pdf");
    EXPECT_EQ(CopyName("report.pdf"), "report_3.pdf");
    EXPECT_EQ(CopyName(longer.c_str()), longer);
    EXPECT_EQ(CopyName(longer.c_str()), "att2.txt");
    EXPECT_EQ(CopyName(longer.c_str()), "att3.txt");
    EXPECT_EQ(CopyName("README"), "README");
    EXPECT_EQ(CopyName("README"), "README_2");
    EXPECT_EQ(CopyName(longNoStop.c_str()), longNoStop);
    EXPECT_EQ(CopyName(longNoStop.c_str()), "att2");
    EXPECT_EQ(Read(target_, "report_3.pdf"), "pdf");
    EXPECT_EQ(Read(target_, "att2.txt"), "long");
    EXPECT_EQ(Read(target_, "README_2"), "readme");
    EXPECT_EQ(CopyName("absent.pdf"), "status 1028");
}

// With every numbered name taken the copy fails instead of making a second
// attachment of a taken name.
TEST_F(AttachmentBackendTest, AllNumberedNamesTakenGivesTargetExists) {
    Attach(note_, "full.txt", "f");
    TakeName(target_, "full.txt");
    for (int n = 2; n <= 999; ++n) TakeName(target_, "full_" + std::to_string(n) + ".txt");
    State before = Snapshot(target_);
    char newName[256] = "junk";
    EXPECT_EQ(CopyAttachmentBackend(db_, note_, target_, "full.txt", newName), STATUS_TARGET_EXISTS);
    EXPECT_STREQ(newName, "");
    EXPECT_TRUE(Snapshot(target_) == before);
}

// The copy keeps the stored bytes with their compression type and file
// size, so a compressed attachment reads back as the file.
TEST_F(AttachmentBackendTest, CopiedCompressedAttachmentExtractsIdentical) {
    std::string content = Content(300000, 5);
    Attach(note_, "packed.txt", content, ATTACH_ENCODING_COMPRESS);
    ASSERT_EQ(CopyName("packed.txt"), "packed.txt");
    EXPECT_EQ(Read(target_, "packed.txt"), content);
    attachment_file copied;
    ASSERT_EQ(FindFileAttachment(target_, "packed.txt", 10, &copied), NOERROR);
    EXPECT_NE(copied.compression_type, 0);
    EXPECT_EQ(copied.file_size, 300000u);
    std::string out = dir_.File("copied.txt");
    ASSERT_EQ(NSFNoteExtractFile(target_, copied.item, out.c_str(), nullptr), NOERROR);
    EXPECT_EQ(ReadFile(out), content);
    // The target was saved with it.
    NOTEID id = 0;
    NSFNoteGetInfo(target_, _NOTE_ID, &id);
    EXPECT_NE(id, 0u);
}

TEST_F(AttachmentBackendTest, EveryFailureInCopyingLeavesTheTargetAsItWas) {
    Attach(note_, "source.txt", Content(80000), ATTACH_ENCODING_COMPRESS);
    Attach(target_, "mine.txt", "target's own");
    ASSERT_EQ(NSFNoteUpdate(target_, 0), NOERROR);
    int allocations = EveryFailure(target_, true, [&] {
        char newName[256];
        return CopyAttachmentBackend(db_, note_, target_, "source.txt", newName);
    });
    EXPECT_GE(allocations, 2);
    EXPECT_EQ(Read(target_, "mine.txt"), "target's own");
}

TEST_F(AttachmentBackendTest, DamagedSourceGivesAStatusAndCopiesNothing) {
    FileObjectFields shortObject;
    shortObject.file_size = 10;
    shortObject.claimed_name_length = 50;
    AppendFileValue(note_, FileValue("bad.txt", shortObject));
    State before = Snapshot(target_);
    EXPECT_EQ(CopyName("bad.txt"), "status 257");
    EXPECT_TRUE(Snapshot(target_) == before);
}

}  // namespace
