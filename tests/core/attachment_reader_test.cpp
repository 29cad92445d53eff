// Reading attachments: stored as they are or compressed, every reader gives
// the file's own bytes; damaged or missing objects and hostile names give a
// status, write nothing and leave no temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/status.h"
#include "core/attachment_extract.h"
#include "core/attachment_reader.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/attachment_fixture.h"

namespace {

using attbytes::FileObjectFields;
using attbytes::FileValue;

// Runs the readers over attachments of two kinds and checks both the bytes and what is left
// behind. Sound ones come from Attach; for damaged or hostile ones, Object stores chosen bytes in
// the database, its id goes into FileObjectFields, and FileValue and AppendFileValue turn those
// into a $FILE on note_. Tests that loop delete the $FILE items first in each round, since the
// first-file reader takes whichever comes first. Failing calls must also reset their outputs, and
// the damaged-object cases compare items, handles and temporary files as well.
class AttachmentReaderTest : public AttachmentFixture {
protected:
    // Any failure of stat counts as absent, not just a missing file.
    static bool Exists(const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0;
    }
    // A fresh object holding the bytes, as a damaged or foreign writer left it.
    DWORD Object(const std::string& bytes) {
        // The checks here are EXPECT and not ASSERT because ASSERT returns without a value, which
        // a function returning an id cannot do.
        DWORD id = 0;
        EXPECT_EQ(NSFDbAllocObject(db_, static_cast<DWORD>(bytes.size()), NOTE_CLASS_OBJECT, 0, &id), NOERROR);
        DHANDLE h = NULLHANDLE;
        EXPECT_EQ(OSMemoryAllocate(0, static_cast<DWORD>(bytes.size()), &h), NOERROR);
        std::memcpy(OSLockObject(h), bytes.data(), bytes.size());
        OSUnlockObject(h);
        EXPECT_EQ(NSFDbWriteObject(db_, id, h, 0, static_cast<DWORD>(bytes.size())), NOERROR);
        // The memory handle is only the carrier for the write; the object is later read by its id.
        OSMemFree(h);
        return id;
    }
};

// Every reader of the subsystem gives the file's bytes, whether the object
// holds them as they are or deflated (the raw object of a compressed
// attachment is not the file).
TEST_F(AttachmentReaderTest, EveryReaderGivesTheFileWhateverItsStorage) {
    // Covers the empty file, a single byte, and sizes such as 70000 that do not fit in a 16-bit
    // length.
    const size_t sizes[] = {0, 1, 4095, 70000, 1 << 20};
    const WORD encodings[] = {0, ATTACH_ENCODING_COMPRESS};
    for (size_t size : sizes) {
        for (WORD encoding : encodings) {
            SCOPED_TRACE(std::to_string(size) + " bytes, encoding " + std::to_string(encoding));
            NSFItemDelete(note_, "$FILE", 5);
            std::string content = Content(size, static_cast<int>(size));
            Attach(note_, "data.bin", content, encoding);

            unsigned char* bytes = nullptr;
            // Starts at 1 so that the empty file shows the length really being set to 0.
            DWORD length = 1;
            ASSERT_EQ(ReadAttachmentByName(note_, "DATA.bin", &bytes, &length), NOERROR);
            // This must stop the test on a mismatch, because the next line reads that many bytes
            // from the buffer.
            ASSERT_EQ(length, size);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), content);
            // The reader adds a zero byte that the length does not count, so even an empty file
            // gives a buffer that can be read at index 0.
            EXPECT_EQ(bytes[length], 0);
            std::free(bytes);

            char* buffer = nullptr;
            ASSERT_EQ(ExtractFileToBuffer(note_, "data.bin", &buffer, &length), NOERROR);
            ASSERT_EQ(length, size);
            EXPECT_EQ(std::string(buffer, length), content);
            std::free(buffer);

            // From the second round on given.bin already exists, so the call has to replace it.
            std::string given = dir_.File("given.bin");
            ASSERT_EQ(ExtractFileGivenName(note_, "Data.Bin", given.c_str()), NOERROR);
            EXPECT_EQ(ReadFile(given), content);

            // The prefix is joined to the stored name as plain text with no separator, giving
            // "copy-data.bin" here. A caller that means a directory must end the prefix with a
            // slash.
            std::string prefix = dir_.File("copy-");
            char path[MAXPATH + 1];
            ASSERT_EQ(ExtractFirstFileCopyingName(note_, prefix.c_str(), path), NOERROR);
            EXPECT_EQ(std::string(path), prefix + "data.bin");
            EXPECT_EQ(ReadFile(path), content);
            EXPECT_EQ(TempFiles(), "");
        }
    }
}

// The reader takes exactly the file size: a shorter object, a missing one or
// a stream of another size fails, fills nothing and leaves no file behind.
TEST_F(AttachmentReaderTest, DamagedOrMissingObjectsGiveAStatus) {
    // Attach makes a genuine compressed object. Its id, four bytes at offset 4 of the $FILE value,
    // has to be read before the item is deleted; the object itself stays in the database for the
    // cases below.
    std::string content = Content(9000);
    Attach(note_, "packed.txt", content, ATTACH_ENCODING_COMPRESS);
    BLOCKID item, value;
    WORD type;
    DWORD valueLength;
    ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, &type, &value, &valueLength), NOERROR);
    DWORD packedObject = 0;
    std::memcpy(&packedObject, static_cast<char*>(OSLockBlock(value)) + 4, 4);
    OSUnlockBlock(value);
    NSFItemDelete(note_, "$FILE", 5);

    FileObjectFields shortObject;
    // Ten bytes are stored and eleven are claimed.
    shortObject.object_id = Object("only ten b");
    shortObject.file_size = 11;
    FileObjectFields missing;
    missing.object_id = 9999;
    missing.file_size = 4;
    FileObjectFields longer;
    longer.object_id = packedObject;
    longer.compression = 2;
    // The stream really holds 9000 bytes, so 9001 and 8999 miss by one on either side. Both must
    // fail: a reader that stopped at 8999 would pass off a cut file as whole.
    longer.file_size = 9001;
    FileObjectFields shorter = longer;
    shorter.file_size = 8999;
    FileObjectFields notAStream;
    // The text is 20 bytes long and the size below agrees, so only the content is wrong.
    notAStream.object_id = Object("plainly not deflated");
    notAStream.compression = 2;
    notAStream.file_size = 20;
    const struct {
        const char* what;
        FileObjectFields fields;
        STATUS status;
    } cases[] = {
        {"object shorter than the file size", shortObject, STATUS_INTERRUPTED},
        {"no object", missing, ERR_OBJECT_NOT_FOUND},
        {"stream shorter than the file size", longer, ERR_DB_CORRUPT},
        {"stream longer than the file size", shorter, ERR_DB_CORRUPT},
        {"not a stream", notAStream, ERR_DB_CORRUPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "$FILE", 5);
        AppendFileValue(note_, FileValue("bad.txt", c.fields));
        // Taken after the damaged item is appended, so any difference later comes from the read
        // itself.
        std::string before = NoteItems(note_);
        int handles = PlatformTestLiveHandleCount();
        // A non-null pointer and a nonzero length show that failure resets both. The pointer must
        // never be used or freed.
        char* buffer = reinterpret_cast<char*>(1);
        DWORD length = 5;
        EXPECT_EQ(ExtractFileToBuffer(note_, "bad.txt", &buffer, &length), c.status);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
        EXPECT_EQ(TempFiles(), "");
        EXPECT_EQ(NoteItems(note_), before);
    }
}

TEST_F(AttachmentReaderTest, MissingAttachmentOrBadArguments) {
    char* buffer = nullptr;
    DWORD length = 0;
    EXPECT_EQ(ExtractFileToBuffer(note_, "none.txt", &buffer, &length), ERR_ITEM_NOT_FOUND);
    EXPECT_EQ(ExtractFileToBuffer(note_, nullptr, &buffer, &length), STATUS_BAD_ARGUMENT);
    // No such attachment exists either, so this status shows that the arguments are checked before
    // the lookup.
    EXPECT_EQ(ExtractFileToBuffer(note_, "none.txt", nullptr, &length), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ExtractFileGivenName(note_, "none.txt", dir_.File("x").c_str()), ERR_ITEM_NOT_FOUND);
    char path[MAXPATH + 1];
    EXPECT_EQ(ExtractFirstFileCopyingName(note_, "/tmp/", path), ERR_ITEM_NOT_FOUND);
}

// A stored name (a MIME mail's filename= can set it) that would leave the
// prefix's directory writes nothing.
TEST_F(AttachmentReaderTest, HostileStoredNamesWriteNothing) {
    // The last name is built with an explicit length to keep its embedded zero byte; from the
    // literal alone it would be just "a".
    const std::string names[] = {"../escape.txt", "..", ".", "a/b.txt", "..\\up.txt", std::string("a\0b", 3)};
    std::string prefix = dir_.File("out") + "/";
    // The directory has to exist, otherwise a write could fail for that reason and hide a name
    // that was let through.
    ASSERT_EQ(std::system(("mkdir -p '" + prefix + "'").c_str()), 0);
    for (const std::string& name : names) {
        NSFItemDelete(note_, "$FILE", 5);
        FileObjectFields fields;
        // The object is real and its 7 bytes match the size, which leaves the name as the only
        // reason to refuse.
        fields.object_id = Object("hostile");
        fields.file_size = 7;
        AppendFileValue(note_, FileValue(name, fields));
        char path[MAXPATH + 1] = "junk";
        EXPECT_EQ(ExtractFirstFileCopyingName(note_, prefix.c_str(), path), STATUS_BAD_ARGUMENT) << name;
        EXPECT_STREQ(path, "");
    }
    // These are the places where the names would have landed: "../escape.txt" beside out, and
    // "out/a" for "a/b.txt" or for a name cut at its zero byte. On POSIX a backslash is an
    // ordinary character, so the last would be a file inside out.
    EXPECT_FALSE(Exists(dir_.File("escape.txt")));
    EXPECT_FALSE(Exists(dir_.File("out/a")));
    EXPECT_FALSE(Exists(dir_.File("out/..\\up.txt")));
}

TEST_F(AttachmentReaderTest, PathThatDoesNotFitWritesNothing) {
    // The name has 204 characters and the prefix adds 100 more after the directory, so the joined
    // path is what exceeds the limit, not either part alone.
    Attach(note_, std::string(200, 'f') + ".txt", "x");
    std::string prefix = dir_.File(std::string(100, 'p'));
    char path[MAXPATH + 1] = "junk";
    EXPECT_EQ(ExtractFirstFileCopyingName(note_, prefix.c_str(), path), STATUS_BAD_ARGUMENT);
    EXPECT_STREQ(path, "");
}

}  // namespace
