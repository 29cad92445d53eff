// Image-resource design notes: made from a group, kept or replaced, read
// back as the same file; $ImageData holds canonical records; a replace
// that fails leaves the old resource and no new note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "core/graphic_files.h"
#include "core/image_resource.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/image_bytes.h"
#include "tests/support/note_fixture.h"

namespace {

using imgbytes::Bytes;

// The segment count is the size divided by 10,240, rounded up: 10,573 bytes give (10,573 + 10,239)
// / 10,240 = 2, and 70,001 bytes give 7. The width and height are fixed, so a test that compares
// stored header records must build its expected header here as well.
imgbytes::Header HeaderOf(WORD type, size_t size) {
    imgbytes::Header header;
    header.type = type;
    header.width = 16;
    header.height = 32;
    header.size = static_cast<uint32_t>(size);
    header.segments = static_cast<uint32_t>((size + 10239) / 10240);
    return header;
}

// Fixture for the tests below. Make stores an image, Find and StoredNotes look at the design notes
// it leaves, ImageData gives the stored records, and ReadBack turns the resource into a file
// again.
class ImageResource : public ItemOnNoteFixture {
protected:
    void TearDown() override {
        // Failures still armed when a test stops early are cleared first, so that they cannot
        // strike the clean-up of the base fixture.
        PlatformTestResetFailures();
        ItemOnNoteFixture::TearDown();
    }

    // The group of the image with a sized GRAPHIC, as a loaded item has it.
    std::vector<Bytes> Group(const Bytes& image, WORD type = 1) {
        // The destination size and the third field are set to non-zero values here, so that the
        // comparison with a canonical GRAPHIC of zeros shows that they were dropped.
        imgbytes::Graphic graphic = {120, 240, 1, 0x01};
        std::vector<Bytes> records = imgbytes::NativeGroup(image, HeaderOf(type, image.size()), graphic);
        // A record that does not belong to the image follows the last segment. The exact
        // comparison of $ImageData fails if copying runs on past the group.
        records.push_back(cdbytes::Text("not copied"));
        return records;
    }
    // The group has image type 1; a test that needs another type builds its own list. replace is
    // passed on as it is: 0 keeps an existing resource of that name, 1 puts the new one in its
    // place.
    STATUS Make(const Bytes& image, DWORD replace, const char* name = "logo.gif") {
        imgbytes::RecordList list(Group(image));
        return GenerateImageResourceFromCDRecords(name, list.first(), db_, replace);
    }
    Bytes ReadBack(const char* name = "logo.gif") {
        std::string path = dir_.File("back.gif");
        // The file of an earlier call is removed first. Otherwise a call that writes nothing could
        // pass with the bytes left from the last one.
        unlink(path.c_str());
        EXPECT_EQ(GenerateGraphicFileFromImageResource(session_, "", "test.nsf", name, path.c_str()), NOERROR);
        return imgbytes::ReadFile(path);
    }
    // Gives 0 when no form note of that name is found, so a caller can compare ids without looking
    // at a status.
    NOTEID Find(const char* name = "logo.gif") {
        NOTEID id = 0;
        return NIFFindDesignNote(db_, name, NOTE_CLASS_FORM, &id) == NOERROR ? id : 0;
    }
    std::vector<NOTEID> StoredNotes() {
        std::vector<NOTEID> ids;
        // The walk starts at id 0 and passes each id found back in as the place to go on from,
        // until the call answers something other than NOERROR.
        NOTEID id = 0;
        while (PlatformTestNextNoteId(db_, id, &id) == NOERROR) ids.push_back(id);
        return ids;
    }
    // The $ImageData values, type word left out.
    std::vector<Bytes> ImageData(NOTEHANDLE note) {
        std::vector<Bytes> values;
        BLOCKID item, value;
        WORD type = 0;
        DWORD length = 0;
        for (STATUS status = NSFItemInfo(note, "$ImageData", 10, &item, &type, &value, &length); status == NOERROR;
             status = NSFItemInfoNext(note, item, "$ImageData", 10, &item, &type, &value, &length)) {
            EXPECT_EQ(type, TYPE_COMPOSITE);
            const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
            // length counts the two bytes of the type word, so the records run from bytes + 2 to
            // bytes + length. They are copied while the block is locked, since the pointer must
            // not be used after the unlock.
            values.emplace_back(bytes + 2, bytes + length);
            OSUnlockBlock(value);
        }
        return values;
    }
};

TEST_F(ImageResource, MadeWithCanonicalRecords) {
    // 10,573 bytes make one whole segment of 10,240 and a last one of 333, an odd length that
    // needs a pad byte.
    Bytes image = imgbytes::Gif(16, 32, 10240 + 333);
    ASSERT_EQ(Make(image, 0), NOERROR);
    NOTEID id = Find();
    ASSERT_NE(id, 0u);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
    WORD noteClass = 0;
    NSFNoteGetInfo(note, _NOTE_CLASS, &noteClass);
    EXPECT_EQ(noteClass, NOTE_CLASS_FORM);
    char text[64];
    NSFItemGetText(note, "$TITLE", text, sizeof text);
    EXPECT_STREQ(text, "logo.gif");
    NSFItemGetText(note, "$ImageNames", text, sizeof text);
    EXPECT_STREQ(text, "logo.gif");
    NSFItemGetText(note, "$Flags", text, sizeof text);
    EXPECT_STREQ(text, "34CiQP");
    double number = -1;
    EXPECT_TRUE(NSFItemGetNumber(note, "$ImagesWide", &number) && number == 1);
    EXPECT_TRUE(NSFItemGetNumber(note, "$ImagesHigh", &number) && number == 1);
    EXPECT_TRUE(NSFItemGetNumber(note, "$ImagesColorize", &number) && number == 0);
    // The GRAPHIC loses its destination size and resize word; the odd last
    // segment is padded.
    Bytes want = imgbytes::CanonicalGraphic({0, 0, 0, 0x01});
    cdbytes::AppendRecord(want, imgbytes::CanonicalHeader(HeaderOf(1, image.size())));
    cdbytes::AppendRecord(want, imgbytes::CanonicalSegment(Bytes(image.begin(), image.begin() + 10240)));
    cdbytes::AppendRecord(want, imgbytes::CanonicalSegment(Bytes(image.begin() + 10240, image.end())));
    // The comparison is with a list of one value, so it also checks that an image of this size is
    // not split.
    EXPECT_EQ(ImageData(note), std::vector<Bytes>{want});
    NSFNoteClose(note);
    EXPECT_EQ(ReadBack(), image);
}

TEST_F(ImageResource, LargeImageSpreadOverValues) {
    // 70,001 bytes make six whole segments and one of 8,561, too much for a single $ImageData
    // value.
    Bytes image = imgbytes::Jpeg(0xC0, 16, 32, 70001);
    imgbytes::RecordList list(Group(image, 2));
    ASSERT_EQ(GenerateImageResourceFromCDRecords("big.jpg", list.first(), db_, 0), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, Find("big.jpg"), 0, &note), NOERROR);
    std::vector<Bytes> values = ImageData(note);
    NSFNoteClose(note);
    ASSERT_EQ(values.size(), 2u);
    Bytes joined;
    for (const Bytes& value : values) {
        EXPECT_LE(value.size(), 49022u);
        // An odd value would put the first record of the next value at an odd place once the
        // values are joined.
        EXPECT_EQ(value.size() % 2, 0u);
        joined.insert(joined.end(), value.begin(), value.end());
    }
    Bytes want = imgbytes::CanonicalGraphic({0, 0, 0, 0x01});
    cdbytes::AppendRecord(want, imgbytes::CanonicalHeader(HeaderOf(2, image.size())));
    for (size_t at = 0; at < image.size(); at += 10240)
        cdbytes::AppendRecord(want, imgbytes::CanonicalSegment(Bytes(
                                        image.begin() + at, image.begin() + std::min(image.size(), at + 10240))));
    // Joining the values and comparing them with the plain run of records shows that a split adds,
    // drops and reorders nothing.
    EXPECT_EQ(joined, want);
    // Four whole segments fit the first value: 28 + 30 + 4 * 10,250 bytes.
    EXPECT_EQ(values[0].size(), 30u + 28 + 4 * 10250);
    EXPECT_EQ(ReadBack("big.jpg"), image);
}

TEST_F(ImageResource, KeptWithoutReplaceAndReplacedWithIt) {
    Bytes first = imgbytes::Gif(16, 32, 500), second = imgbytes::Gif(16, 32, 12345);
    ASSERT_EQ(Make(first, 0), NOERROR);
    NOTEID old = Find();
    // Keeping the old resource counts as success: the status is NOERROR although the second image
    // is not stored.
    ASSERT_EQ(Make(second, 0), NOERROR);
    EXPECT_EQ(Find(), old);
    EXPECT_EQ(ReadBack(), first);
    EXPECT_EQ(StoredNotes().size(), 1u);

    ASSERT_EQ(Make(second, 1), NOERROR);
    // The replacement is a new note with its own id, not the old note rewritten, so an id held
    // from before the call no longer names the resource.
    EXPECT_NE(Find(), old);
    EXPECT_EQ(ReadBack(), second);
    // Exactly one note is left, which shows that the old one was deleted and not merely hidden by
    // the new one.
    EXPECT_EQ(StoredNotes(), std::vector<NOTEID>{Find()});
}

// The new note is stored before the old one goes: a failing item set,
// value append or update leaves the old resource and no new note.
TEST_F(ImageResource, FailingReplaceKeepsTheOld) {
    // 60,000 bytes are five whole segments and one of 8,800. Four fit the first value and two go
    // to the second, which gives the two value appends counted below.
    Bytes first = imgbytes::Gif(16, 32, 500), second = imgbytes::Gif(16, 32, 60000);
    ASSERT_EQ(Make(first, 0), NOERROR);
    NOTEID old = Find();
    // Six item setters, then the two $ImageData values.
    for (int append = 1; append <= 8; ++append) {
        SCOPED_TRACE(append);
        PlatformTestResetFailures();
        PlatformTestFailItemAppend(append);
        EXPECT_EQ(Make(second, 1), ERR_MEMORY);
        // Shows that this append was really reached and that the error came from it, not from an
        // earlier step.
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        PlatformTestResetFailures();
        EXPECT_EQ(Find(), old);
        EXPECT_EQ(StoredNotes(), std::vector<NOTEID>{old});
        EXPECT_EQ(ReadBack(), first);
    }
    // Here all the items are in the new note and only storing it fails, the last step before the
    // old note would go.
    PlatformTestFailNoteUpdate(1);
    EXPECT_EQ(Make(second, 1), ERR_DB_UPDATE_FAILED);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_EQ(StoredNotes(), std::vector<NOTEID>{old});
    EXPECT_EQ(ReadBack(), first);

    // The handle count is taken before the failure is armed, so that an equal count afterwards
    // shows that the failed call released what it had opened.
    int handles = PlatformTestLiveHandleCount();
    PlatformTestFailAllocation(1);
    EXPECT_EQ(Make(second, 1), ERR_MEMORY);
    PlatformTestResetFailures();
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
    EXPECT_EQ(ReadBack(), first);
}

TEST_F(ImageResource, RefusedGroups) {
    Bytes image = imgbytes::Gif(1, 1, 100);
    std::vector<Bytes> group = Group(image);
    struct Case {
        const char* what;
        std::vector<Bytes> records;
    };
    // For an image of 100 bytes, group holds GRAPHIC, header, one segment and the trailing text,
    // in that order. Three cases leave out one needed record; the last has all three but does not
    // start with the GRAPHIC.
    const Case cases[] = {
        {"no GRAPHIC", {group[1], group[2]}},
        {"no IMAGEHEADER", {group[0], group[2]}},
        {"no IMAGESEGMENT", {group[0], group[1], cdbytes::Text("x")}},
        {"text first", {cdbytes::Text("x"), group[0], group[1], group[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        imgbytes::RecordList list(c.records);
        EXPECT_EQ(GenerateImageResourceFromCDRecords("x.gif", list.first(), db_, 1), STATUS_BAD_ARGUMENT);
    }
    imgbytes::RecordList list(group);
    EXPECT_EQ(GenerateImageResourceFromCDRecords("", list.first(), db_, 1), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateImageResourceFromCDRecords(nullptr, list.first(), db_, 1), STATUS_BAD_ARGUMENT);
    // The database starts without notes, so an empty list shows that each refusal came before
    // anything was stored.
    EXPECT_TRUE(StoredNotes().empty());
}

TEST_F(ImageResource, ReadBackFailures) {
    std::string path = dir_.File("back.gif");
    EXPECT_EQ(GenerateGraphicFileFromImageResource(session_, "", "test.nsf", "missing.gif", path.c_str()),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateGraphicFileFromImageResource(session_, "", "nothere.nsf", "logo.gif", path.c_str()),
              STATUS_BAD_ARGUMENT);
    // A stored segment whose data size passes its record.
    Bytes image = imgbytes::Gif(16, 32, 300);
    // A good resource is made first and only its $ImageData is exchanged, so the note is still
    // found by name and the damaged segment is what the reader trips on.
    ASSERT_EQ(Make(image, 0), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, Find(), 0, &note), NOERROR);
    Bytes value = imgbytes::CanonicalGraphic({});
    cdbytes::AppendRecord(value, imgbytes::CanonicalHeader(HeaderOf(1, image.size())));
    Bytes segment = imgbytes::CanonicalSegment(image);
    // With the low byte first the two bytes read 0x01FF, that is 511 bytes claimed in a record
    // that holds 300.
    segment[6] = 0xFF;  // data size 0x..FF past the 300 bytes
    segment[7] = 0x01;
    cdbytes::AppendRecord(value, segment);
    // Appending does not replace an item of the same name, so the good value has to go first or
    // the note would hold both.
    ASSERT_EQ(NSFItemDelete(note, "$ImageData", 10), NOERROR);
    ASSERT_EQ(NSFItemAppend(note, 0, "$ImageData", 10, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
              NOERROR);
    // The reader opens the database by its file name and does not get this note handle, so the
    // change must be stored before the call.
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    EXPECT_EQ(GenerateGraphicFileFromImageResource(session_, "", "test.nsf", "logo.gif", path.c_str()),
              STATUS_BAD_ARGUMENT);
    // None of the three failed calls may leave a file at the path, not even a partial one from the
    // damaged image.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
