/*
 * Lists the attachments of a note by index with MailGetMessageAttachmentInfo. The fixture opens a
 * new mail.box and creates one note in it, Attach adds small files to that note, and the test then
 * walks, detaches and walks again.
 */
#include "platform/mail_attachments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/status.h"
#include "tests/support/scratch_dir.h"

namespace {

class MailAttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NSFDbCreate("mail.box", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("mail.box", &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    }
    // TearDown also runs when an assertion in SetUp fails, hence the null checks. The note is
    // closed before the database it belongs to.
    void TearDown() override {
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
    }
    void Attach(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.File(name);
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before it is attached.
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), nullptr, 0), NOERROR);
    }
    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
};

TEST_F(MailAttachmentsTest, AttachmentsInFileItemOrder) {
    Attach("b.txt", "bee");
    ASSERT_EQ(NSFItemSetText(note_, "Subject", "x", 0xFFFF), NOERROR);
    // A $FILE that is not a whole file object is not an attachment.
    const unsigned char damaged[] = {0, 0, 1, 2};
    // This item lies between the two good ones, so index 1 must skip it and give a.ndl.
    ASSERT_EQ(NSFItemAppend(note_, 0, "$FILE", 5, TYPE_OBJECT, damaged, sizeof damaged), NOERROR);
    Attach("a.ndl", "longer text");
    std::vector<std::string> names;
    std::vector<DWORD> sizes;
    char name[MAXPATH + 1];
    DWORD size = 0;
    BLOCKID item;
    WORD i = 0;
    // The first index without an attachment returns FALSE and ends the walk. The sizes are those
    // of the file contents: 3 for "bee", 11 for "longer text".
    for (; MailGetMessageAttachmentInfo(note_, i, &item, name, &size, nullptr, nullptr, nullptr, nullptr); ++i) {
        names.push_back(name);
        sizes.push_back(size);
        EXPECT_FALSE(ISNULLBLOCKID(item));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "a.ndl"}));
    EXPECT_EQ(sizes, (std::vector<DWORD>{3, 11}));
    // The item found is the one NSFNoteDetachFile takes.
    ASSERT_TRUE(MailGetMessageAttachmentInfo(note_, 0, &item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(NSFNoteDetachFile(note_, item), NOERROR);
    // Indexes are not stable: once b.txt is detached, a.ndl moves from 1 to 0 and index 1 is past
    // the end.
    ASSERT_TRUE(MailGetMessageAttachmentInfo(note_, 0, nullptr, name, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ(name, "a.ndl");
    EXPECT_FALSE(MailGetMessageAttachmentInfo(note_, 1, nullptr, name, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(MailGetMessageAttachmentInfo(NULLHANDLE, 0, nullptr, name, nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
