// Graphic CD storage: the storage action, the object it writes (read back
// by an outside Python reader), the restore, and every failure leaving the
// note as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/graphic_storage.h"
#include "engine/process_chunk.h"
#include "engine/property_actions.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/property_bytes.h"
#include "tests/support/run_command.h"

namespace {

using cdbytes::Bytes;
namespace pb = propbytes;

// One $FILE item of the note, as FileItems() decodes it. The object id and size are what
// ReadObject needs to fetch the bytes the item refers to.
struct FileItem {
    WORD host;
    DWORD object;
    DWORD size;
    std::string name;
};

class GraphicStorageTest : public EditFixture {
protected:
    // Failures are disarmed first, so that one a test left armed cannot hit the calls of the
    // fixture's own teardown.
    void TearDown() override {
        PlatformTestResetFailures();
        EditFixture::TearDown();
    }
    WORD Run(const char* mode) {
        return ProcessChunk(chunk_, item_->note_handle, item_->item_name, PROPERTY_ACTION_SET_GRAPHIC_STORAGE, 0, 0, 0,
                            0, const_cast<char*>(mode), nullptr, 0, nullptr, nullptr);
    }
    // Decodes the $FILE items in the order the note lists them, so a newly appended one comes
    // last. Each value starts with a two-byte type word, hence the "v + 2". After it come the
    // object id at 2, the name length at 6, the host type at 8 and the size at 16. The name
    // follows the fixed part without a terminator, so its length word decides where it ends.
    std::vector<FileItem> FileItems() {
        std::vector<FileItem> out;
        BLOCKID item{}, value{};
        DWORD length = 0;
        for (STATUS s = NSFItemInfo(note_, "$FILE", 5, &item, nullptr, &value, &length); s == NOERROR;
             s = NSFItemInfoNext(note_, item, "$FILE", 5, &item, nullptr, &value, &length)) {
            const BYTE* v = static_cast<const BYTE*>(OSLockBlock(value));
            FileItem f{};
            std::memcpy(&f.host, v + 2 + 8, 2);
            std::memcpy(&f.object, v + 2 + 2, 4);
            std::memcpy(&f.size, v + 2 + 16, 4);
            WORD n = 0;
            std::memcpy(&n, v + 2 + 6, 2);
            f.name.assign(reinterpret_cast<const char*>(v) + 2 + FILEOBJECT_CANONICAL_SIZE, n);
            OSUnlockBlock(value);
            out.push_back(f);
        }
        return out;
    }
    // A failed read is recorded as a test failure and, when no handle came back, gives empty
    // bytes. The bytes are copied out, so the handle is freed here.
    Bytes ReadObject(DWORD id, DWORD size) {
        DHANDLE h = NULLHANDLE;
        EXPECT_EQ(NSFDbReadObject(db_, id, 0, size, &h), NOERROR);
        if (!h) return {};
        const BYTE* p = static_cast<const BYTE*>(OSLockObject(h));
        Bytes out(p, p + size);
        OSUnlockObject(h);
        OSMemFree(h);
        return out;
    }
    // Stores the note, closes everything and opens it again with a new item.
    void Reopen() {
        // The update comes before the id is asked for, since a note that was never stored has no
        // id to open it by.
        ASSERT_EQ(NSFNoteUpdate(note_, UPDATE_FORCE), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note_, _NOTE_ID, &id);
        // Torn down from the inside out: the chunk before its item, the item before the note it is
        // connected to, and the note before its database.
        delete chunk_;
        chunk_ = nullptr;
        delete item_;
        NSFNoteClose(note_);
        NSFDbClose(db_);
        ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
        ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note_), NOERROR);
        item_ = new TarvoRTItem(session_);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        chunk_ = item_->DefineChunk(const_cast<char*>("Everything"));
        ASSERT_NE(chunk_, nullptr);
    }
    // The records as bytes, the closing empty text left out.
    std::vector<Bytes> Kept() {
        std::vector<Bytes> out;
        for (const Record& r : Output()) out.push_back(r.bytes);
        // Only a final text record of 8 bytes is dropped: 4 bytes of header and 4 of font, with no
        // characters. An empty text elsewhere stays and is compared.
        if (!out.empty() && out.back().size() == 8 && out.back()[0] == 0x85 && out.back()[1] == 0xFF) out.pop_back();
        return out;
    }
    // Records of odd length take one zero byte in the storage object, so that the next record
    // starts at an even offset.
    static Bytes Padded(const Bytes& record) {
        Bytes out(record);
        if (out.size() % 2) out.push_back(0);
        return out;
    }
};

// 14 bytes: the signature, the width 0x012C (300), the height 0x14 (20), three zero bytes and the
// trailer.
Bytes GifBytes() {
    Bytes gif = pb::Text("GIF89a");
    gif.insert(gif.end(), {0x2C, 0x01, 0x14, 0x00, 0x00, 0x00, 0x00, 0x3B});
    return gif;
}

// Storage then inline, across a reopened database, gives the graphic's
// records back byte for byte; the object has the layout {1, 2 + L, 1,
// records}, which the outside reader takes apart into the same records.
TEST_F(GraphicStorageTest, StorageAndInlineRoundTrip) {
    StoreBody({cdbytes::Text("a"), pb::Graphic(2880, 1440, 0, 0), pb::ImageHeader(1, 300, 20, 1),
               pb::ImageSegment(GifBytes()), cdbytes::Text("b")},
              "Everything");
    const std::vector<Bytes> original = Kept();
    // Five records make indices 1 to 3 the graphic's own: the graphic, the image header and the
    // image segment. The loops below rely on this.
    ASSERT_EQ(original.size(), 5u);

    ASSERT_EQ(Run("storage"), NOERROR);
    const std::vector<WORD> stored = Signatures();
    // The graphic record stays and a storage link (0xFFC4) follows the data's move into the
    // object. The image header (0x7D) and image segment (0x7C) must be gone from the item. The
    // body held no bitmap header (0x95), so the one counted here was made by the action.
    EXPECT_EQ(Count(stored, SIG_CD_GRAPHIC), 1u);
    EXPECT_EQ(Count(stored, 0xFFC4), 1u);
    EXPECT_EQ(Count(stored, 0x95), 1u);
    EXPECT_EQ(Count(stored, 0x7D), 0u);
    EXPECT_EQ(Count(stored, 0x7C), 0u);
    for (const Record& r : Output()) {
        if (r.signature != 0x95) continue;
        EXPECT_EQ(Word(r, 24), 300);  // the image header's size
        EXPECT_EQ(Word(r, 26), 20);
    }

    const std::vector<FileItem> files = FileItems();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].host, HOST_CDSTORAGE);
    EXPECT_EQ(files[0].name, "Graphic");
    Bytes records;
    for (size_t i = 1; i <= 3; ++i) {
        const Bytes p = Padded(original[i]);
        records.insert(records.end(), p.begin(), p.end());
    }
    const Bytes object = ReadObject(files[0].object, files[0].size);
    // The six extra bytes are three words: the segment count, the segment length and the segment
    // word. The length counts the segment word but not itself, so records of 100 bytes would give
    // a length of 102 in an object of 106.
    ASSERT_EQ(object.size(), records.size() + 6);
    EXPECT_EQ(object[0] | (object[1] << 8), 1);
    EXPECT_EQ(size_t(object[2] | (object[3] << 8)), 2 + records.size());
    EXPECT_EQ(object[4] | (object[5] << 8), 1);
    EXPECT_EQ(Bytes(object.begin() + 6, object.end()), records);

    // The outside reader.
    const std::string path = dir_.File("object.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(object.data(), 1, object.size(), f);
    std::fclose(f);
    int status = 0;
    const std::string read =
        RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/engine/cd_storage_reader.py " + path + " 2>/dev/null", &status);
    // With no output, as on a machine without python3, the comparison is skipped. Otherwise the
    // reader prints one line of hex digits per record, the padding byte included.
    if (!read.empty()) {
        std::string expected;
        for (size_t i = 1; i <= 3; ++i) {
            for (uint8_t b : Padded(original[i])) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", b);
                expected += hex;
            }
            expected += "\n";
        }
        EXPECT_EQ(read, expected);
    }

    // Reopening makes "inline" work from what the database holds, not from what the first action
    // left in memory.
    Reopen();
    ASSERT_EQ(Run("inline"), NOERROR);
    EXPECT_EQ(Kept(), original);
    EXPECT_EQ(FileItems().size(), 1u);  // the attachment stays
    ExpectStoredItemWalks();
}

// A bitmap graphic keeps one bitmap header after storage, and comes back
// whole.
TEST_F(GraphicStorageTest, BitmapGraphicKeepsOneBitmapHeader) {
    StoreBody({cdbytes::Text("a"), pb::Graphic(0, 0, 0, 0), pb::BitmapHeader(64, 32),
               pb::BitmapSegment(pb::Zeros(40)), pb::BitmapSegment(pb::Zeros(40)), cdbytes::Text("b")},
              "Everything");
    const std::vector<Bytes> original = Kept();
    ASSERT_EQ(Run("storage"), NOERROR);
    // The body already has a bitmap header, so storage must not add a second one as it does for an
    // image. Both bitmap segments (0x96) have left the item.
    EXPECT_EQ(Count(Signatures(), 0x95), 1u);
    EXPECT_EQ(Count(Signatures(), 0x96), 0u);
    Reopen();
    ASSERT_EQ(Run("inline"), NOERROR);
    EXPECT_EQ(Kept(), original);
}

// "inline" on a storage link that names an ordinary attachment leaves the
// item as it was.
TEST_F(GraphicStorageTest, InlineOnAPlainAttachmentChangesNothing) {
    const std::string path = dir_.File("pic.gif");
    FILE* f = std::fopen(path.c_str(), "wb");
    const Bytes gif = GifBytes();
    std::fwrite(gif.data(), 1, gif.size(), f);
    std::fclose(f);
    // The attachment has the very name the link gives, so the lookup can succeed and the contents
    // decide. Read as a count word, its first bytes "GI" are 0x4947, or 18,759 segments.
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), "pic.gif", 0), NOERROR);
    StoreBody({cdbytes::Text("a"), pb::Graphic(0, 0, 0, 0), pb::StorageLink(1, "pic.gif"), pb::BitmapHeader(1, 1),
               cdbytes::Text("b")},
              "Everything");
    const std::vector<Bytes> original = Kept();
    // Finding nothing to bring back is no error: the status is NOERROR and the records stay.
    ASSERT_EQ(Run("inline"), NOERROR);
    EXPECT_EQ(Kept(), original);
}

// A damaged object (a count of 0) is no CD storage either.
TEST_F(GraphicStorageTest, InlineOnADamagedObjectChangesNothing) {
    StoreBody({cdbytes::Text("a"), pb::Graphic(0, 0, 0, 0), pb::ImageSegment(GifBytes()), cdbytes::Text("b")},
              "Everything");
    ASSERT_EQ(Run("storage"), NOERROR);
    const std::vector<FileItem> files = FileItems();
    ASSERT_EQ(files.size(), 1u);
    DHANDLE h = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, 2, &h), NOERROR);
    // Only the count word at the start of the object becomes 0. The rest stays intact, so the
    // count alone must make "inline" refuse it.
    std::memset(OSLockObject(h), 0, 2);
    OSUnlockObject(h);
    ASSERT_EQ(NSFDbWriteObject(db_, files[0].object, h, 0, 2), NOERROR);
    OSMemFree(h);
    const std::vector<Bytes> before = Kept();
    ASSERT_EQ(Run("inline"), NOERROR);
    EXPECT_EQ(Kept(), before);
}

// A failing object write or a failing allocation leaves the item and the
// note's attachments as they were.
TEST_F(GraphicStorageTest, FailuresLeaveTheNoteAsItWas) {
    const std::vector<Bytes> body{cdbytes::Text("a"), pb::Graphic(0, 0, 0, 0), pb::ImageSegment(GifBytes()),
                                  cdbytes::Text("b")};
    StoreBody(body, "Everything");
    const std::vector<Bytes> original = Kept();
    PlatformTestFailObjectWrite(1);
    EXPECT_NE(Run("storage"), NOERROR);
    // Shows that the error came from the armed object write and not from some other cause.
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_TRUE(FileItems().empty());
    EXPECT_EQ(Kept(), original);
    PlatformTestResetFailures();

    int failed = 0;
    // Each round lets a later allocation fail: the first, then the second, and so on. A round in
    // which nothing fires means the action needs fewer than n allocations, so the loop ends there;
    // 80 is only an upper bound.
    for (int n = 1; n < 80; ++n) {
        SCOPED_TRACE(n);
        // A round that succeeded leaves an attachment and a changed body behind, so both are put
        // back before the next one.
        NSFItemDelete(note_, "$FILE", 5);
        StoreBody(body, "Everything");
        PlatformTestResetFailures();
        // Armed after StoreBody, so that n counts the allocations of the action alone.
        PlatformTestFailAllocation(n);
        const WORD status = Run("storage");
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        if (!fired) break;
        // The action may get over a failed allocation and still finish. Such a round has no
        // failure to look at.
        if (status == NOERROR) continue;
        ++failed;
        EXPECT_TRUE(FileItems().empty());
        EXPECT_EQ(Kept(), original);
    }
    // Without this the loop could pass without a single failing round.
    EXPECT_GT(failed, 0);
}

// The first free name is taken; with every name taken the graphic stays.
TEST_F(GraphicStorageTest, AttachmentNames) {
    // Appends a $FILE item with nothing but a name: the other fields are zero and no object stands
    // behind it. The length goes to offset 6 without the extra 2 used in FileItems(), because the
    // type is passed separately here.
    auto attach = [&](const std::string& name) {
        Bytes value(FILEOBJECT_CANONICAL_SIZE, 0);
        pb::PutWordAt(value, 6, static_cast<uint16_t>(name.size()));
        value.insert(value.end(), name.begin(), name.end());
        ASSERT_EQ(NSFItemAppend(note_, 0, "$FILE", 5, TYPE_OBJECT, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
    };
    attach("Graphic");
    attach("Graphic0");
    StoreBody({cdbytes::Text("a"), pb::Graphic(0, 0, 0, 0), pb::ImageSegment(GifBytes()), cdbytes::Text("b")},
              "Everything");
    ASSERT_EQ(Run("storage"), NOERROR);
    std::vector<FileItem> files = FileItems();
    ASSERT_EQ(files.size(), 3u);
    // "Graphic" is tried first, then the name with a number from 0 on. The new item is the third,
    // as it was appended last.
    EXPECT_EQ(files[2].name, "Graphic1");

    NSFItemDelete(note_, "$FILE", 5);
    attach("Graphic");
    // Together with the bare name this takes 1,001 names, "Graphic" and "Graphic0" to
    // "Graphic999", which leaves none to try.
    for (int i = 0; i < 1000; ++i) attach("Graphic" + std::to_string(i));
    StoreBody({cdbytes::Text("a"), pb::Graphic(0, 0, 0, 0), pb::ImageSegment(GifBytes()), cdbytes::Text("b")},
              "Everything");
    const std::vector<Bytes> original = Kept();
    EXPECT_EQ(Run("storage"), STATUS_TARGET_EXISTS);
    EXPECT_EQ(FileItems().size(), 1001u);
    EXPECT_EQ(Kept(), original);
}

// Begin and end signatures are separate sets, and EqualsValidHotspotSignature accepts a member of
// either. A text record (0xFF85) belongs to neither.
TEST(HotspotSignatures, Sets) {
    for (WORD s : {0xFFA9, 0xFFAD, 0xFF7E, 0xFF74}) {
        EXPECT_EQ(EqualsValidHotspotBegin(s), 1);
        EXPECT_EQ(EqualsValidHotspotSignature(s), 1);
        EXPECT_EQ(EqualsValidHotspotEnd(s), 0);
    }
    for (WORD s : {0xAA, 0xAE, 0x7F}) {
        EXPECT_EQ(EqualsValidHotspotEnd(s), 1);
        EXPECT_EQ(EqualsValidHotspotSignature(s), 1);
        EXPECT_EQ(EqualsValidHotspotBegin(s), 0);
    }
    EXPECT_EQ(EqualsValidHotspotSignature(0xFF85), 0);
}

// The reader refuses objects whose lengths do not fit.
TEST(ReadCDStorage, RefusesBadLayouts) {
    auto visit = [](void* count, const BYTE*, WORD, DWORD) {
        ++*static_cast<int*>(count);
        return true;
    };
    // One segment of length 8: the segment word (2), a record of 2 bytes and a record of 4. Both
    // records are visited.
    const Bytes good{1, 0, 8, 0, 1, 0, 0x81, 2, 0x83, 4, 1, 0};
    int count = 0;
    EXPECT_TRUE(ReadCDStorage(good.data(), static_cast<DWORD>(good.size()), visit, &count));
    EXPECT_EQ(count, 2);
    // In the last entry the length 0xFFFFFFFF, rounded up to even, wraps to 0 in a DWORD. A walk
    // that trusted it would never move on.
    const Bytes bad[] = {
        {0, 0},                                  // no segment
        {0xE9, 0x03, 4, 0},                      // 1,001 segments
        {1, 0, 20, 0, 1, 0, 0x81, 2},            // segment past the object
        {1, 0, 4, 0, 2, 0, 0x81, 2},             // segment word not 1
        {1, 0, 6, 0, 1, 0, 0x81, 2, 0x83, 9},    // record past its segment
        {1, 0, 4, 0, 1, 0, 0x81, 0},             // record length below its header
        {1, 0, 10, 0, 1, 0, 0x99, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},  // a length that rounds to 0
    };
    for (const Bytes& b : bad) {
        count = 0;
        EXPECT_FALSE(ReadCDStorage(b.data(), static_cast<DWORD>(b.size()), visit, &count));
        // The fifth layout starts with a sound record, yet the visitor is not called for it. The
        // whole object is therefore checked before the first visit, and a caller never gets part
        // of a bad one.
        EXPECT_EQ(count, 0);
    }
}

}  // namespace
