// Attachment lookups by internal name: matching, the names they hand back
// (whole or not at all), sizes and dates, and damaged $FILE values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/status.h"
#include "core/attachment_names.h"
#include "core/attachment_reader.h"
#include "platform/database.h"
#include "platform/status.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/attachment_fixture.h"

namespace {

using attbytes::FileObjectFields;
using attbytes::FileValue;

// Checks the result of each lookup together with what it leaves in the caller's variables. Tests
// put attachments on the fixture's note_ through Attach, or as values built with FileValue when a
// stored field must be damaged or known exactly, then call the lookups. Some outputs start with a
// marker such as "junk" or 7, so a call that left them untouched would show. The exists calls
// answer only TRUE or FALSE, so the reason for a failure is checked through the calls that return
// a STATUS.
class AttachmentNamesTest : public AttachmentFixture {};

// The two stored names share a prefix on purpose, and the longer one is attached first: a lookup
// comparing only the wanted length would answer "PHOTO" with "photo.jpg". Hits give back the
// stored spelling, so "Photo.JPG" yields "photo.jpg".
TEST_F(AttachmentNamesTest, NamesMatchWithoutCaseAndAtTheirWholeLength) {
    Attach(note_, "photo.jpg", "jpeg bytes");
    Attach(note_, "photo", "other bytes");
    const struct {
        const char* wanted;
        STATUS status;
        const char* stored;
    } cases[] = {
        {"Photo.JPG", NOERROR, "photo.jpg"}, {"photo.jpg", NOERROR, "photo.jpg"}, {"PHOTO", NOERROR, "photo"},
        {"photo.jp", ERR_ITEM_NOT_FOUND, ""}, {"photo.jpgx", ERR_ITEM_NOT_FOUND, ""}, {"", ERR_ITEM_NOT_FOUND, ""},
    };
    for (const auto& c : cases) {
        // Starting from "junk" proves that a miss writes an empty string instead of leaving the
        // buffer alone.
        char out[256] = "junk";
        EXPECT_EQ(ExternalFileNameFromInternal(note_, c.wanted, out), c.status) << c.wanted;
        EXPECT_STREQ(out, c.stored) << c.wanted;
        // The exists call takes a writable buffer, because its first-name mode fills it, so the
        // literal is copied. With FALSE an empty name is a plain miss, even though the note has
        // attachments.
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s", c.wanted);
        EXPECT_EQ(FileAttachmentExistsFromInternal(note_, buffer, FALSE), c.status == NOERROR ? TRUE : FALSE);
    }
}

TEST_F(AttachmentNamesTest, FirstNameModeFillsAnEmptyBuffer) {
    char buffer[256] = "";
    // Asking for the first name on a note without attachments is simply FALSE.
    EXPECT_EQ(FileAttachmentExistsFromInternal(note_, buffer, TRUE), FALSE);
    Attach(note_, "first.txt", "1");
    Attach(note_, "second.txt", "2");
    EXPECT_EQ(FileAttachmentExistsFromInternal(note_, buffer, TRUE), TRUE);
    EXPECT_STREQ(buffer, "first.txt");
    // Not empty: the buffer is the name looked for.
    std::strcpy(buffer, "SECOND.TXT");
    EXPECT_EQ(FileAttachmentExistsFromInternal(note_, buffer, TRUE), TRUE);
    // A hit on a given name leaves the caller's spelling in place; the stored "second.txt" is not
    // written back.
    EXPECT_STREQ(buffer, "SECOND.TXT");
    char name[256];
    EXPECT_EQ(GetFirstFileAttachmentName(note_, name), NOERROR);
    EXPECT_STREQ(name, "first.txt");
}

// Names are handed back whole or not at all: a cut name names another file.
TEST_F(AttachmentNamesTest, SizedFormsRefuseANameThatDoesNotFit) {
    Attach(note_, "quarterly.pdf", "x");
    // "quarterly.pdf" needs 14 bytes, 13 characters and the terminator, so 8 cannot hold it.
    char small[8] = "junk";
    EXPECT_EQ(ExternalFileNameFromInternalSized(note_, "quarterly.pdf", small, sizeof small), STATUS_INTERRUPTED);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(GetFirstFileAttachmentNameSized(note_, small, sizeof small), STATUS_INTERRUPTED);
    EXPECT_STREQ(small, "");
    // Empty, so this asks for the first name. The attachment is there, yet the answer is FALSE
    // because its name cannot be handed over.
    char first[8] = "";
    EXPECT_EQ(FileAttachmentExistsFromInternalSized(note_, first, sizeof first, TRUE), FALSE);
    EXPECT_STREQ(first, "");
    // Exactly the 14 bytes needed, which pins the limit: the terminator counts, and nothing beyond
    // it is demanded.
    char fits[14];
    EXPECT_EQ(ExternalFileNameFromInternalSized(note_, "QUARTERLY.PDF", fits, sizeof fits), NOERROR);
    EXPECT_STREQ(fits, "quarterly.pdf");
}

// A stored name longer than the platform keeps is refused by every form
// that copies names into 256-byte buffers, never cut to 255 bytes.
TEST_F(AttachmentNamesTest, StoredNameAboveTheLimitIsRefused) {
    // The value is appended directly, with a name of 300 bytes, to get a stored name above the
    // limit onto the note.
    AppendFileValue(note_, FileValue(std::string(300, 'n'), FileObjectFields()));
    char buffer[256] = "";
    EXPECT_EQ(GetFirstFileAttachmentName(note_, buffer), STATUS_INTERRUPTED);
    EXPECT_STREQ(buffer, "");
    // The buffer is still empty after the failed call above, so this runs in first-name mode.
    EXPECT_EQ(FileAttachmentExistsFromInternal(note_, buffer, TRUE), FALSE);
    EXPECT_STREQ(buffer, "");
}

// A $FILE whose name length passes its value (by far, or by the one byte
// after the name), or that is shorter than a file object, is never read
// past; the lookups say so.
TEST_F(AttachmentNamesTest, DamagedFileValuesGiveAStatus) {
    FileObjectFields passing;
    // Claims 40 bytes for a name of 9, far past the end of the value.
    passing.claimed_name_length = 40;
    FileObjectFields oneOver;
    oneOver.claimed_name_length = 10;  // "short.txt" has 9
    const cdbytes::Bytes values[] = {FileValue("short.txt", passing), FileValue("short.txt", oneOver),
                                     cdbytes::Bytes{3, 0, 0, 0, 1, 0, 0, 0, 9, 0}};
    for (const cdbytes::Bytes& value : values) {
        // Leaves the damaged value as the only $FILE, so no lookup can succeed on an item from an
        // earlier round.
        NSFItemDelete(note_, "$FILE", 5);
        AppendFileValue(note_, value);
        std::string before = NoteItems(note_);
        char buffer[256] = "";
        EXPECT_EQ(GetFirstFileAttachmentName(note_, buffer), STATUS_INTERRUPTED);
        EXPECT_EQ(ExternalFileNameFromInternal(note_, "short.txt", buffer), STATUS_INTERRUPTED);
        EXPECT_EQ(FileAttachmentExistsFromInternal(note_, buffer, TRUE), FALSE);
        // A nonzero start shows that the failed call sets the size to 0.
        DWORD size = 7;
        EXPECT_EQ(FileSizeFromInternal(db_, note_, "short.txt", &size, FALSE), STATUS_INTERRUPTED);
        EXPECT_EQ(size, 0u);
        // The lookups only read: even a damaged item is neither removed nor repaired.
        EXPECT_EQ(NoteItems(note_), before);
    }
}

TEST_F(AttachmentNamesTest, SizesOfFileAndObject) {
    std::string content = Content(50000);
    Attach(note_, "packed.txt", content, ATTACH_ENCODING_COMPRESS);
    Attach(note_, "plain.txt", content);
    DWORD size = 0;
    // The last argument picks the size: FALSE gives that of the file, TRUE that of the stored
    // object. For the compressed copy they differ, 50000 against something smaller; for the plain
    // one both are 50000.
    EXPECT_EQ(FileSizeFromInternal(db_, note_, "PACKED.txt", &size, FALSE), NOERROR);
    EXPECT_EQ(size, 50000u);
    EXPECT_EQ(FileSizeFromInternal(db_, note_, "packed.txt", &size, TRUE), NOERROR);
    EXPECT_LT(size, 50000u);
    EXPECT_EQ(FileSizeFromInternal(db_, note_, "plain.txt", &size, TRUE), NOERROR);
    EXPECT_EQ(size, 50000u);
    EXPECT_EQ(FileSizeFromInternal(db_, note_, "missing.txt", &size, FALSE), ERR_ITEM_NOT_FOUND);
    // A null output gives NOERROR even for a name that is not there, so this result must not be
    // taken as proof that the attachment exists.
    EXPECT_EQ(FileSizeFromInternal(db_, note_, "missing.txt", nullptr, FALSE), NOERROR);
}

TEST_F(AttachmentNamesTest, CreatedAndModifiedDates) {
    FileObjectFields fields;
    // The two dates differ in both words, so a lookup that mixed up the fields or halves would be
    // caught. TRUE asks for the created date, FALSE for the modified one.
    fields.created[0] = 100;
    fields.created[1] = 2460000;
    fields.modified[0] = 200;
    fields.modified[1] = 2460001;
    AppendFileValue(note_, FileValue("dated.txt", fields));
    TIMEDATE td;
    EXPECT_EQ(FileTimeDateFromInternal(note_, "Dated.txt", &td, TRUE), NOERROR);
    EXPECT_EQ(td.Innards[0], 100u);
    EXPECT_EQ(td.Innards[1], 2460000u);
    EXPECT_EQ(FileTimeDateFromInternal(note_, "dated.txt", &td, FALSE), NOERROR);
    EXPECT_EQ(td.Innards[0], 200u);
    EXPECT_EQ(td.Innards[1], 2460001u);
    EXPECT_EQ(FileTimeDateFromInternal(note_, "none.txt", &td, FALSE), ERR_ITEM_NOT_FOUND);
    EXPECT_EQ(FileTimeDateFromInternal(note_, "none.txt", nullptr, FALSE), NOERROR);
}

}  // namespace
