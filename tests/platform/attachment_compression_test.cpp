// Attachments stored compressed (encoding 0x0900): the object holds a zlib
// stream, the file object the real size, and extraction gives the file back
// byte for byte or refuses a damaged stream without leaving a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "tests/support/note_fixture.h"

namespace {

// Attaches generated files to a note and checks both the stored object and what comes back out. A
// test writes a source file, attaches it, finds the $FILE item through FirstFile, reads or alters
// its file object through FileObjectField and SetFileSize, and in most tests extracts it again.
// The looping tests detach the attachment at the end of each turn, so that FirstFile has a single
// $FILE to find in the next.
class AttachmentCompressionTest : public NoteFixture {
protected:
    // Text-like bytes, so that the stream is clearly shorter than the file.
    std::string WriteFile(const std::string& name, size_t size) {
        std::string path = dir_.File(name);
        std::ofstream out(path, std::ios::binary);
        // The text has 18 characters, and successive 4096-byte stretches shift them by 0, 1 or 2:
        // byte 4096 takes index 10, 'm', and writes 'n'.
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>("lorem ipsum dolor "[i % 18] + (i / 4096) % 3));
        return path;
    }
    // Returns the item and hands its value block out through the pointer. The check is an EXPECT
    // because ASSERT macros need a function that returns void.
    BLOCKID FirstFile(BLOCKID* value) {
        BLOCKID item;
        WORD type = 0;
        DWORD length = 0;
        EXPECT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, &type, value, &length), NOERROR);
        return item;
    }
    // A field of the canonical file object of the value, read or replaced.
    DWORD FileObjectField(BLOCKID value, int offset, int width) {
        // A two-byte type word comes before the file object, so offsets count from byte 2 of the
        // value.
        const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value)) + 2 + offset;
        DWORD field = 0;
        // Bytes are stored low first, so the loop starts at the top one: 70 11 01 00 gives
        // 0x11170, which is 70000.
        for (int i = width - 1; i >= 0; --i) field = (field << 8) | p[i];
        OSUnlockBlock(value);
        return field;
    }
    void SetFileSize(BLOCKID value, DWORD size) {
        // Offset 16 holds the file's own size. Only this number changes; the stored stream stays
        // as it was.
        unsigned char* p = static_cast<unsigned char*>(OSLockBlock(value)) + 2 + 16;
        for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(size >> (8 * i));
        OSUnlockBlock(value);
    }
    static bool Exists(const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0;
    }
    static bool Same(const std::string& a, const std::string& b) {
        // cmp exits with 0 only for identical files, so a missing file counts as different too.
        return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
    }
};

TEST_F(AttachmentCompressionTest, CompressedAttachmentsExtractIdenticalWithTheirOwnSize) {
    const size_t sizes[] = {0, 1, 70000, 1 << 20};
    for (size_t size : sizes) {
        std::string source = WriteFile("in.txt", size);
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), "in.txt", ATTACH_ENCODING_COMPRESS), NOERROR);
        BLOCKID value;
        BLOCKID item = FirstFile(&value);
        // Even the empty file must be marked as compressed.
        EXPECT_NE(FileObjectField(value, 10, 2), 0u) << size;
        EXPECT_EQ(FileObjectField(value, 16, 4), size);
        DWORD objectSize = 0;
        ASSERT_EQ(NSFDbGetObjectSize(db_, FileObjectField(value, 2, 4), OBJECT_FILE, &objectSize, nullptr, nullptr),
                  NOERROR);
        // zlib's header and checksum can make a tiny file grow, so the ratio is checked only for
        // large ones: 70000 bytes must take fewer than 17500.
        if (size > 1000) {
            EXPECT_LT(objectSize, size / 4);
        }

        std::string out = dir_.File("out.txt");
        ASSERT_EQ(NSFNoteExtractFile(note_, item, out.c_str(), nullptr), NOERROR);
        EXPECT_TRUE(Same(source, out)) << size;
        std::string ole = dir_.File("ole.txt");
        ASSERT_EQ(NSFNoteExtractOLE2Object(note_, "in.txt", ole.c_str(), nullptr, TRUE, 0), NOERROR);
        EXPECT_TRUE(Same(source, ole)) << size;
        ASSERT_EQ(NSFNoteDetachFile(note_, item), NOERROR);
    }
}

TEST_F(AttachmentCompressionTest, OtherEncodingsStoreTheBytesAsTheyAre) {
    std::string source = WriteFile("plain.txt", 5000);
    // 0x0100 shares a bit with the compressing encoding 0x0900, so a test for any common bit would
    // compress here and fail the checks below.
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), nullptr, 0x0100), NOERROR);
    BLOCKID value;
    FirstFile(&value);
    EXPECT_EQ(FileObjectField(value, 10, 2), 0u);
    DWORD objectSize = 0;
    ASSERT_EQ(NSFDbGetObjectSize(db_, FileObjectField(value, 2, 4), OBJECT_FILE, &objectSize, nullptr, nullptr),
              NOERROR);
    EXPECT_EQ(objectSize, 5000u);
}

TEST_F(AttachmentCompressionTest, DamagedStreamsGiveCorruptAndLeaveNoFile) {
    enum Damage { kGarbage, kEndsShort, kRunsPast };
    const struct {
        Damage damage;
        const char* what;
    } cases[] = {{kGarbage, "not a zlib stream"}, {kEndsShort, "file size one above the stream"},
                 {kRunsPast, "file size one below the stream"}};
    for (const auto& c : cases) {
        std::string source = WriteFile("in.txt", 20000);
        // No name is passed, so the attachment takes the source's file name; the lookup of in.txt
        // below relies on that.
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), nullptr, ATTACH_ENCODING_COMPRESS), NOERROR);
        BLOCKID value;
        BLOCKID item = FirstFile(&value);
        if (c.damage == kGarbage) {
            DHANDLE junk = NULLHANDLE;
            ASSERT_EQ(OSMemAlloc(0, 16, &junk), NOERROR);
            ASSERT_EQ(NSFDbWriteObject(db_, FileObjectField(value, 2, 4), junk, 0, 16), NOERROR);
            OSMemFree(junk);
        } else {
            // The stream still inflates to 20000 bytes: against 20001 it ends one byte early,
            // against 19999 it runs one byte over.
            SetFileSize(value, c.damage == kEndsShort ? 20001 : 19999);
        }
        std::string out = dir_.File("out.txt");
        EXPECT_EQ(NSFNoteExtractFile(note_, item, out.c_str(), nullptr), ERR_DB_CORRUPT) << c.what;
        EXPECT_FALSE(Exists(out)) << c.what;
        EXPECT_EQ(NSFNoteExtractOLE2Object(note_, "in.txt", out.c_str(), nullptr, TRUE, 0), ERR_DB_CORRUPT) << c.what;
        EXPECT_FALSE(Exists(out)) << c.what;
        ASSERT_EQ(NSFNoteDetachFile(note_, item), NOERROR);
    }
}

// The stored database, read with Python's sqlite3 and zlib, holds a deflated
// object whose file object gives the file's own size.
TEST_F(AttachmentCompressionTest, StoredObjectInflatesWithZlibToTheFile) {
    ASSERT_EQ(std::system("python3 -c 'import sqlite3, zlib' 2>/dev/null"), 0) << "python3 is needed";
    std::string source = WriteFile("stored.txt", 300000);
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), nullptr, ATTACH_ENCODING_COMPRESS), NOERROR);
    // The script is a separate process that reads the database file, so the note must be stored
    // first.
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note_, _NOTE_ID, &id);
    std::string command = "python3 " DOVRA_SOURCE_DIR "/tests/platform/attachment_zlib_check.py '" +
                          dir_.File("test.nsf") + "' " + std::to_string(id) + " '" + source + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose waits for the script and gives its exit status, so it comes after the output has been
    // read to the end.
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(output, "ok\n");
}

}  // namespace
