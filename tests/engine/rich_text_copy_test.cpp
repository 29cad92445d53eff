// CopyRTItem through TarvoRTItem::CopyBackend: records, faces, links by
// index and attachments of another note's item; a failure at any point
// leaves the target's item and attachments as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/carried_objects.h"
#include "engine/rich_text_copy.h"
#include "core/attachment_reader.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/append_fixture.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/rich_text_bytes.h"

namespace {

using cdbytes::Bytes;

enum : WORD {
    kText = 0xFF85,
    kLinkByIndex = 0xFF91,
    kLinkInline = 0xFF92,
};

Bytes FileHotspot(const std::string& name) {
    Bytes data(name.begin(), name.end());
    data.push_back(0);
    return cdbytes::HotspotBegin(0xFFA9, 4, 0, data);
}

// Face 5 of a font in a TEXT record.
Bytes TextInFace(uint8_t face, const std::string& text) { return cdbytes::Text(text, 0x0A000000u | face); }

class RichTextCopyTest : public AppendFixture {
protected:
    void TearDown() override {
        PlatformTestResetFailures();
        AppendFixture::TearDown();
    }
    std::vector<Record> RecordsOf(NOTEHANDLE note, const char* name) {
        std::vector<Record> out;
        body_context* list = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note, name);
        for (record_storage* n = list ? list->records : nullptr; n; n = n->next)
            out.push_back({n->signature, std::vector<BYTE>(n->data, n->data + n->length)});
        if (list) DeleteBodyContext(session_, list);
        return out;
    }
    void Fonts(NOTEHANDLE note, const std::vector<FaceSpec>& faces) {
        Bytes value = FontTableRecord(faces);
        NSFItemDelete(note, "$Fonts", 6);
        ASSERT_EQ(NSFItemAppend(note, 0, "$Fonts", 6, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
    }
};

TEST_F(RichTextCopyTest, NewTargetItemHoldsTheSourceValues) {
    StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("copied")}, "Everything");
    NOTEHANDLE target = SourceNote({cdbytes::Text("other")}, 1, nullptr, "Other");
    ASSERT_EQ(item_->CopyBackend(target, "Body", 1), NOERROR);
    EXPECT_EQ(ItemValues(target, "Body"), ItemValues(note_, "Body"));
    EXPECT_EQ(ItemValues(target, "Other").size(), 1u);
}

TEST_F(RichTextCopyTest, SameNoteCopyMergesNoFonts) {
    StoreBody({cdbytes::Text("copied")}, "Everything");
    const std::vector<StoredValue> fonts = ItemValues(note_, "$Fonts");
    ASSERT_EQ(item_->CopyBackend(note_, "Copy", 1), NOERROR);
    EXPECT_EQ(ItemValues(note_, "Copy"), ItemValues(note_, "Body"));
    EXPECT_EQ(ItemValues(note_, "$Fonts"), fonts);
}

TEST_F(RichTextCopyTest, SourceWithoutTheItemLeavesAnEmptyItem) {
    StoreBody({cdbytes::Text("gone")}, "Everything");
    NSFItemDelete(note_, "Body", 4);
    NOTEHANDLE target = SourceNote({cdbytes::Text("old")});
    ASSERT_EQ(item_->CopyBackend(target, "Body", 1), NOERROR);
    for (const Record& r : RecordsOf(target, "Body")) EXPECT_NE(TextOf(r), "old");
}

// The target numbers Arial otherwise than the source: the copied text
// still names Arial.
TEST_F(RichTextCopyTest, TextKeepsItsFaceNameInTheTarget) {
    Fonts(note_, {{5, 0x22, "Arial"}});
    StoreBody({TextInFace(5, "arial text")}, "Everything");
    NOTEHANDLE target = SourceNote({cdbytes::Text("old")});
    Fonts(target, {{5, 0x31, "Courier New"}});
    ASSERT_EQ(item_->CopyBackend(target, "Body", 1), NOERROR);
    std::vector<Record> out = RecordsOf(target, "Body");
    ASSERT_FALSE(out.empty());
    const BYTE face = out[0].bytes[4];
    TarvoRTItem* reader = ItemOf(target);
    char name[64] = "";
    ASSERT_EQ(reader->FindFaceByID(face, name), 1);
    EXPECT_STREQ(name, "Arial");
}

TEST_F(RichTextCopyTest, LinkByIndexIsWrittenOnceInlined) {
    StoreBody({cdbytes::DocLink(0), cdbytes::Text("x")}, "Everything");
    Links(note_, 1, 1);
    NOTEHANDLE target = SourceNote({cdbytes::Text("old")});
    ASSERT_EQ(item_->CopyBackend(target, "Body", 1), NOERROR);
    std::vector<WORD> signatures = SignaturesOf(RecordsOf(target, "Body"));
    EXPECT_EQ(signatures, (std::vector<WORD>{kLinkInline, kText}));
}

TEST_F(RichTextCopyTest, AttachmentArrivesByteForByte) {
    StoreBody({FileHotspot("data.bin"), cdbytes::Text("x"), cdbytes::HotspotEnd(0xAA)}, "Everything");
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    Attach(note_, "data.bin", bytes);
    NOTEHANDLE target = SourceNote({cdbytes::Text("old")});
    const std::set<std::string> before = Files(temp_);
    ASSERT_EQ(item_->CopyBackend(target, "Body", 1), NOERROR);
    EXPECT_EQ(Files(temp_), before);
    unsigned char* read = nullptr;
    DWORD length = 0;
    ASSERT_EQ(ReadAttachmentByName(target, "data.bin", &read, &length), NOERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), length), bytes);
    std::free(read);
}

// A target item "Old" in the source's own note (no font merge comes
// between), whose hotspot names an attachment of its own.
class FailedCopyTest : public RichTextCopyTest {
protected:
    NOTEHANDLE Target() {
        Bytes value = Value({FileHotspot("old.txt"), cdbytes::Text("old"), cdbytes::HotspotEnd(0xAA)});
        EXPECT_EQ(NSFItemAppend(note_, 0, "Old", 3, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        Attach(note_, "old.txt", "old bytes");
        values_ = ItemValues(note_, "Old");
        files_ = CountFileItems(note_);
        return note_;
    }
    void ExpectUnchanged(NOTEHANDLE target) {
        EXPECT_EQ(ItemValues(target, "Old"), values_);
        ExpectAttachmentsUnchanged(target);
    }
    void ExpectAttachmentsUnchanged(NOTEHANDLE target) {
        EXPECT_EQ(CountFileItems(target), files_);
        attachment_file file;
        EXPECT_EQ(FindFileAttachment(target, "old.txt", 7, &file), NOERROR);
    }
    std::vector<StoredValue> values_;
    DWORD files_ = 0;
};

TEST_F(FailedCopyTest, ValueThatIsNotRichTextStopsTheCopy) {
    StoreBody({FileHotspot("new.txt"), cdbytes::Text("new")}, "Everything");
    Attach(note_, "new.txt", "new bytes");
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_TEXT, "plain", 5), NOERROR);
    NOTEHANDLE target = Target();
    EXPECT_EQ(item_->CopyBackend(target, "Old", 1), STATUS_INTERRUPTED);
    EXPECT_EQ(item_->extended_error, 20029);
    ExpectUnchanged(target);
}

// The save of the new values fails: the caller puts the old item back, so
// the attachments it names must still be there. CopyRTItem is called on
// the old item itself, as a caller holding it would.
TEST_F(FailedCopyTest, FailingSaveKeepsTheOldAttachments) {
    StoreBody({cdbytes::Text("new")}, "Everything");
    NOTEHANDLE target = Target();
    TarvoRTItem* old = ItemOf(target, "Old");
    PlatformTestFailItemAppend(1);
    EXPECT_NE(CopyRTItem(item_, old, 1, 0), NOERROR);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    ExpectAttachmentsUnchanged(target);
}

// Attachments carried before a failure are taken away again.
TEST_F(FailedCopyTest, CarriedAttachmentsGoWhenTheCopyFails) {
    StoreBody({FileHotspot("new.txt"), cdbytes::Text("new")}, "Everything");
    Attach(note_, "new.txt", "new bytes");
    NOTEHANDLE target = Target();
    TarvoRTItem* old = ItemOf(target, "Old");
    PlatformTestFailItemAppend(2);  // the carry succeeds, the save fails
    EXPECT_NE(CopyRTItem(item_, old, 1, 0), NOERROR);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    ExpectAttachmentsUnchanged(target);
}

// The copy fails after the source's font table was merged into the
// target's: the target's table is as it was.
TEST_F(RichTextCopyTest, FailedCopyLeavesTheTargetsFontTable) {
    Fonts(note_, {{5, 0x22, "Arial"}});
    StoreBody({TextInFace(5, "arial text")}, "Everything");
    NOTEHANDLE target = SourceNote({cdbytes::Text("old")});
    Fonts(target, {{5, 0x31, "Courier New"}});
    const std::vector<StoredValue> fonts = ItemValues(target, "$Fonts");
    const std::vector<StoredValue> body = ItemValues(target, "Body");
    PlatformTestFailItemAppend(3);  // the merge writes, the save of the new values fails
    EXPECT_NE(item_->CopyBackend(target, "Body", 1), NOERROR);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_EQ(ItemValues(target, "$Fonts"), fonts);
    EXPECT_EQ(ItemValues(target, "Body"), body);
}

// A font table of the source that cannot be merged stops the copy before
// anything is written: copied text would name faces the target lacks.
TEST_F(RichTextCopyTest, FontMergeFailureKeepsTheTarget) {
    StoreBody({cdbytes::Text("new")}, "Everything");
    NSFItemDelete(note_, "$Fonts", 6);
    ASSERT_EQ(NSFItemAppend(note_, 0, "$Fonts", 6, TYPE_TEXT, "damaged", 7), NOERROR);
    NOTEHANDLE target = SourceNote({cdbytes::Text("old")});
    const std::vector<StoredValue> before = ItemValues(target, "Body");
    EXPECT_NE(item_->CopyBackend(target, "Body", 1), NOERROR);
    EXPECT_EQ(ItemValues(target, "Body"), before);
}

}  // namespace
