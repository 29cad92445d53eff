// Objects and file attachments: bytes round-trip exactly (checked with cmp),
// objects are freed with what refers to them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "tests/support/note_fixture.h"

namespace {

// Runs attachments and raw database objects through their whole life: attach, store, copy,
// extract, detach and free. Tests make a source file with WriteFile, attach it to note_, and use
// ObjectOf to get the object id out of the $FILE value, so that they can ask the database directly
// whether the object still exists. Detaching only takes the item off the note in memory; the
// object goes when that note is updated, and only if no other stored note refers to it. For this
// reason the order of detach, update and size query matters throughout.
class AttachmentsTest : public NoteFixture {
protected:
    std::string WriteFile(const std::string& name, size_t size) {
        std::string path = dir_.File(name);
        std::ofstream out(path, std::ios::binary);
        // Since 131 is odd, i * 131 alone runs through all 256 byte values, zero and line ends
        // included. Adding i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0,
        // but byte 256 is 1.
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 131 + i / 251) & 0xFF));
        return path;
    }
    // Reads the object id, low byte first, from bytes 4 to 7 of the value: two bytes of type word,
    // then offset 2 in the file object. The id is copied out before the block is unlocked. The top
    // byte is cast before its shift so that it can't reach the sign bit of an int.
    DWORD ObjectOf(BLOCKID value) {
        const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
        DWORD id = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<DWORD>(p[7]) << 24);
        OSUnlockBlock(value);
        return id;
    }
};

TEST_F(AttachmentsTest, FilesRoundTripByteIdentical) {
    const size_t sizes[] = {0, 1, 70000, 1 << 20};
    for (size_t size : sizes) {
        std::string source = WriteFile("in.bin", size);
        // Only the last part of the Windows path is to be stored, the 10 characters of report.pdf
        // that the length and name checks below expect.
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), "C:\\docs\\report.pdf", 0), NOERROR);
        ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note_, _NOTE_ID, &id);
        // Closing and reopening makes the checks look at what was stored, not at the note as it
        // was in memory.
        NSFNoteClose(note_);
        ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note_), NOERROR);

        BLOCKID item, value;
        WORD type = 0;
        DWORD length = 0;
        ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, &type, &value, &length), NOERROR);
        EXPECT_EQ(type, TYPE_OBJECT);
        ASSERT_EQ(length, 2u + FILEOBJECT_CANONICAL_SIZE + 10);
        const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 2 + FILEOBJECT_CANONICAL_SIZE, 10), "report.pdf");
        // Three bytes are enough for the sizes used here: the largest, 1 << 20, is 0x100000.
        EXPECT_EQ(p[2 + 16] | (p[2 + 17] << 8) | (p[2 + 18] << 16), static_cast<int>(size));
        OSUnlockBlock(value);
        DWORD objectSize = 0;
        EXPECT_EQ(NSFDbGetObjectSize(db_, ObjectOf(value), OBJECT_FILE, &objectSize, nullptr, nullptr), NOERROR);
        // With encoding 0 the object holds the plain bytes, so its size equals the file size.
        EXPECT_EQ(objectSize, size);

        std::string out = dir_.File("out.bin");
        ASSERT_EQ(NSFNoteExtractFile(note_, item, out.c_str(), nullptr), NOERROR);
        EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + out + "'").c_str()), 0) << size;
        // Leaves the note without a $FILE, so that NSFItemInfo finds the new attachment in the
        // next turn. The update in that turn stores the removal.
        ASSERT_EQ(NSFNoteDetachFile(note_, item), NOERROR);
    }
}

TEST_F(AttachmentsTest, ObjectSharedByANoteCopyLivesWhileEitherRefersToIt) {
    std::string source = WriteFile("shared.bin", 5000);
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), nullptr, 0), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    NOTEID originalId = 0;
    NSFNoteGetInfo(note_, _NOTE_ID, &originalId);
    // A stored copy (as a design copy is made) refers to the same object.
    NOTEHANDLE copy = NULLHANDLE;
    ASSERT_EQ(NSFNoteCopy(note_, &copy), NOERROR);
    ORIGINATORID oid;
    ASSERT_EQ(NSFDbGenerateOID(db_, &oid), NOERROR);
    // A zero note id makes the update store the copy as a new note; with the original's id it
    // would stand for the original. The new OID likewise gives it an identity of its own.
    NOTEID zero = 0;
    NSFNoteSetInfo(copy, _NOTE_OID, &oid);
    NSFNoteSetInfo(copy, _NOTE_ID, &zero);
    ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
    BLOCKID item, value;
    // The item is taken from the copy, because the original is deleted before the extraction.
    ASSERT_EQ(NSFItemInfo(copy, "$FILE", 5, &item, nullptr, &value, nullptr), NOERROR);
    DWORD object = ObjectOf(value);

    // Deleting the original leaves the copy's attachment whole.
    ASSERT_EQ(NSFNoteDelete(db_, originalId, 0), NOERROR);
    std::string out = dir_.File("out.bin");
    ASSERT_EQ(NSFNoteExtractFile(copy, item, out.c_str(), nullptr), NOERROR);
    EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + out + "'").c_str()), 0);
    // The last note to let go frees it.
    ASSERT_EQ(NSFNoteDetachFile(copy, item), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
    // With the original deleted and the copy stored without its item, no note refers to the object
    // any more.
    EXPECT_EQ(NSFDbGetObjectSize(db_, object, OBJECT_FILE, nullptr, nullptr, nullptr), ERR_OBJECT_NOT_FOUND);
    NSFNoteClose(copy);

    // And detaching in a copy keeps what the original still refers to.
    NSFNoteClose(note_);
    // The earlier note was deleted from the database, so the second half starts with a fresh
    // original.
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), nullptr, 0), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    ASSERT_EQ(NSFNoteCopy(note_, &copy), NOERROR);
    ASSERT_EQ(NSFDbGenerateOID(db_, &oid), NOERROR);
    NSFNoteSetInfo(copy, _NOTE_OID, &oid);
    NSFNoteSetInfo(copy, _NOTE_ID, &zero);
    ASSERT_EQ(NSFItemInfo(copy, "$FILE", 5, &item, nullptr, &value, nullptr), NOERROR);
    object = ObjectOf(value);
    // This copy has never been stored, so its first update comes with the object already detached.
    // That update must notice that the stored original still uses it.
    ASSERT_EQ(NSFNoteDetachFile(copy, item), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
    NSFNoteClose(copy);
    EXPECT_EQ(NSFDbGetObjectSize(db_, object, OBJECT_FILE, nullptr, nullptr, nullptr), NOERROR);
}

TEST_F(AttachmentsTest, DetachFreesTheObjectOnlyWhenTheNoteIsStored) {
    std::string source = WriteFile("a.txt", 100);
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), nullptr, 0), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    BLOCKID item, value;
    ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, nullptr, &value, nullptr), NOERROR);
    DWORD object = ObjectOf(value);
    ASSERT_EQ(NSFNoteDetachFile(note_, item), NOERROR);
    // The stored note still has the attachment until the update, so closing without an update must
    // not lose the bytes.
    EXPECT_EQ(NSFDbGetObjectSize(db_, object, OBJECT_FILE, nullptr, nullptr, nullptr), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    EXPECT_EQ(NSFDbGetObjectSize(db_, object, OBJECT_FILE, nullptr, nullptr, nullptr), ERR_OBJECT_NOT_FOUND);
    // The item handle is stale by now, and a second detach must report that instead of touching
    // anything.
    EXPECT_EQ(NSFNoteDetachFile(note_, item), ERR_ATTACHMENT_NOT_FOUND);
    EXPECT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, dir_.File("missing").c_str(), nullptr, 0), ERR_FILE_NOT_FOUND);
    // The failed attach must not leave a half-made item behind.
    EXPECT_EQ(NSFItemInfo(note_, "$FILE", 5, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
    // A $FILE that is not an object is not extracted.
    NSFItemAppend(note_, 0, "$FILE", 5, TYPE_TEXT, "x", 1);
    ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(NSFNoteExtractFile(note_, item, dir_.File("o").c_str(), nullptr), ERR_BAD_ITEM_TYPE);
}

// A detached object that the caller frees at once stays on the note's list
// of objects to free at its update: the id must not be handed out again, or
// that update would free another note's attachment.
TEST_F(AttachmentsTest, FreedObjectIdsAreNotHandedOutAgain) {
    std::string source = WriteFile("a.txt", 100);
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), nullptr, 0), NOERROR);
    BLOCKID item, value;
    ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, nullptr, &value, nullptr), NOERROR);
    const DWORD object = ObjectOf(value);
    ASSERT_EQ(NSFNoteDetachFile(note_, item), NOERROR);
    ASSERT_EQ(NSFDbFreeObject(db_, object), NOERROR);

    NOTEHANDLE other = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &other), NOERROR);
    ASSERT_EQ(NSFNoteAttachFile(other, "$FILE", 5, source.c_str(), nullptr, 0), NOERROR);
    // The other note is stored before note_ is updated, so a reused id would already belong to a
    // live attachment when note_ frees its list.
    ASSERT_EQ(NSFNoteUpdate(other, 0), NOERROR);
    ASSERT_EQ(NSFItemInfo(other, "$FILE", 5, &item, nullptr, &value, nullptr), NOERROR);
    const DWORD kept = ObjectOf(value);
    EXPECT_NE(kept, object);
    // The list still names an object that is already gone, and the update must succeed all the
    // same.
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    EXPECT_EQ(NSFDbGetObjectSize(db_, kept, OBJECT_FILE, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(NSFNoteExtractFile(other, item, dir_.File("out").c_str(), nullptr), NOERROR);
    NSFNoteClose(other);
}

TEST_F(AttachmentsTest, ObjectsAreWrittenAndReadInPlace) {
    DWORD object = 0;
    ASSERT_EQ(NSFDbAllocObject(db_, 10, NOTE_CLASS_OBJECT, 0, &object), NOERROR);
    DHANDLE buffer = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, 4, &buffer), NOERROR);
    std::memcpy(OSLockObject(buffer), "ABCD", 4);
    OSUnlockObject(buffer);
    // Offset 6 plus 4 bytes ends exactly at the object's 10 bytes; offset 7 would end at 11.
    EXPECT_EQ(NSFDbWriteObject(db_, object, buffer, 6, 4), NOERROR);
    EXPECT_EQ(NSFDbWriteObject(db_, object, buffer, 7, 4), ERR_BAD_PARAMETER);  // objects do not grow
    EXPECT_EQ(NSFDbWriteObject(db_, object + 100, buffer, 0, 4), ERR_OBJECT_NOT_FOUND);
    OSMemFree(buffer);
    DHANDLE read = NULLHANDLE;
    // The length 0xFFFFFFFF reads to the end of the object: from offset 4 of 10 bytes, 6 remain.
    ASSERT_EQ(NSFDbReadObject(db_, object, 4, 0xFFFFFFFF, &read), NOERROR);
    DWORD size = 0;
    OSMemGetSize(read, &size);
    ASSERT_EQ(size, 6u);
    // Bytes 4 and 5 were never written and must read as zero; ABCD follows from offset 6.
    EXPECT_EQ(std::memcmp(OSLockObject(read), "\0\0ABCD", 6), 0);
    OSUnlockObject(read);
    OSMemFree(read);
    // An explicit length is not cut down to fit: 8 plus 5 is 13, past the end at 10, so the read
    // is refused.
    EXPECT_EQ(NSFDbReadObject(db_, object, 8, 5, &read), ERR_BAD_PARAMETER);
    WORD objectClass = 0;
    // The class that comes back is the one given at allocation.
    EXPECT_EQ(NSFDbGetObjectSize(db_, object, OBJECT_FILE, &size, &objectClass, nullptr), NOERROR);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(objectClass, NOTE_CLASS_OBJECT);
    EXPECT_EQ(NSFDbFreeObject(db_, object), NOERROR);
    EXPECT_EQ(NSFDbFreeObject(db_, object), ERR_OBJECT_NOT_FOUND);
}

TEST_F(AttachmentsTest, AppendedObjectItemAndOleObjectsByName) {
    // An object item built by hand, as the attachment code of the system does.
    DWORD object = 0;
    ASSERT_EQ(NSFDbAllocObject(db_, 3, NOTE_CLASS_OBJECT, 0, &object), NOERROR);
    // The type word is 3, low byte first, and the remaining bytes start as zero, so only the
    // fields that matter are filled in below.
    unsigned char value[2 + FILEOBJECT_CANONICAL_SIZE + 5] = {3, 0};
    // Only the low two bytes of the id are written, which is enough for ids below 65536.
    value[2 + 2] = static_cast<unsigned char>(object);
    value[2 + 3] = static_cast<unsigned char>(object >> 8);
    // Offset 6 holds the name length, 5 for o.bin, and offset 16 the file size, 3. The name
    // follows the file object without a terminating zero.
    value[2 + 6] = 5;
    value[2 + 16] = 3;
    std::memcpy(value + 2 + FILEOBJECT_CANONICAL_SIZE, "o.bin", 5);
    DHANDLE handle = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, sizeof value, &handle), NOERROR);
    std::memcpy(OSLockObject(handle), value, sizeof value);
    OSUnlockObject(handle);
    BLOCKID block = {handle, 0};
    // The final TRUE hands the memory block over to the call, so the handle is not freed here,
    // unlike bytes below.
    ASSERT_EQ(NSFItemAppendObject(note_, 7, "$FILE", 5, block, sizeof value, TRUE), NOERROR);
    DHANDLE bytes = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, 3, &bytes), NOERROR);
    std::memcpy(OSLockObject(bytes), "xyz", 3);
    OSUnlockObject(bytes);
    // The content may arrive after the item is appended, since the item only refers to the object
    // by id.
    ASSERT_EQ(NSFDbWriteObject(db_, object, bytes, 0, 3), NOERROR);
    OSMemFree(bytes);
    std::string out = dir_.File("ole.out");
    // The stored name is o.bin, so finding it as O.BIN shows that the lookup ignores case.
    ASSERT_EQ(NSFNoteExtractOLE2Object(note_, "O.BIN", out.c_str(), nullptr, TRUE, 0), NOERROR);
    std::ifstream in(out, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "xyz");
    EXPECT_EQ(NSFNoteDeleteOLE2Object(note_, "o.bin"), NOERROR);
    // The first delete took the item off the note, so the same name is no longer found.
    EXPECT_EQ(NSFNoteDeleteOLE2Object(note_, "o.bin"), ERR_ITEM_NOT_FOUND);
}

}  // namespace
