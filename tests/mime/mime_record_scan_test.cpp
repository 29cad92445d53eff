// The record scan of the MIME writer: the levels a body asks for, from
// canonical values loaded as the writer loads them, and each record test
// on native records cut short, which must not match.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "mime/mime_record_scan.h"
#include "platform/database.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/image_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/section_bar_bytes.h"
#include "tests/support/table_render_bytes.h"

using cdbytes::Bytes;

namespace {

// Writes the low byte first, in place and with no bounds check, so both at and at + 1 must lie
// inside the buffer. The value 0x2800 at 68 puts 0x00 at 68 and 0x28 at 69.
void SetWordAt(Bytes& b, size_t at, uint16_t value) {
    b[at] = static_cast<uint8_t>(value);
    b[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A paragraph definition whose flags words (offsets 62 and 68) are given.
Bytes Pab(uint16_t flags, uint16_t flags2) {
    Bytes b = cdbytes::PabDefinition(1);
    SetWordAt(b, 62, flags);
    SetWordAt(b, 68, flags2);
    return b;
}

// A link data record (28 bytes canonical: word header, flags, kind,
// class, three lengths, reserved) and its tail.
Bytes LinkRecord(uint16_t signature, uint16_t kind, uint16_t resourceClass, uint16_t nameLength,
                 uint16_t serverLength, uint16_t fileLength, const std::string& tail = "") {
    // The payload starts after the 4-byte header, so a field's record offset is its payload offset
    // plus 4: the kind follows the zero dword at payload 4, which is record offset 8.
    Bytes payload;
    cdbytes::PutDword(payload, 0);
    cdbytes::PutWord(payload, kind);
    cdbytes::PutWord(payload, resourceClass);
    cdbytes::PutWord(payload, nameLength);
    cdbytes::PutWord(payload, serverLength);
    cdbytes::PutWord(payload, fileLength);
    // The dword and five words fill 14 bytes; the zeros up to 24 make 28 with the header. The tail
    // has to come after this step, and it counts in the claimed length: 8 NULs and "pic.gif" give
    // 4 + 24 + 15 = 43.
    payload.resize(24, 0);
    payload.insert(payload.end(), tail.begin(), tail.end());
    return cdbytes::WordRecordClaiming(signature, static_cast<uint16_t>(4 + payload.size()), payload);
}

Bytes Collapsible() { return cdbytes::WordRecordClaiming(0xFFAC, 12, Bytes(8, 0)); }

// The header announces one segment and 4 bytes of image data, so both numbers must change together
// with the data below.
Bytes ImageGroup() {
    imgbytes::Header header;
    header.type = 1;
    header.size = 4;
    header.segments = 1;
    const Bytes data{'G', 'I', 'F', '8'};
    Bytes out;
    cdbytes::AppendRecord(out, imgbytes::CanonicalGraphic({}));
    cdbytes::AppendRecord(out, imgbytes::CanonicalHeader(header));
    cdbytes::AppendRecord(out, imgbytes::CanonicalSegment(data));
    return out;
}

// Opens the hotspot without closing it. A case that wants later records outside the hotspot has to
// add the HotspotEnd itself.
Bytes AttachmentBegin() {
    return attbytes::HotspotBegin(0xFFA9, 4, attbytes::FileHotspotData("ATT1234", "report.txt"));
}

// Goes through AppendRecord even for a single record, which gives Cat the padded run it expects.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) cdbytes::AppendRecord(out, part);
    return out;
}

// Record runs already padded, one after the other.
Bytes Cat(const Bytes& first, const Bytes& second) {
    Bytes out = first;
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// Holds one loaded context at a time: a pointer returned by Load, and the record nodes reached
// through it, last only until the next Load or the teardown.
class RecordScanTest : public ItemOnNoteFixture {
protected:
    // The context goes first, because deleting it needs the session that the base fixture
    // provides.
    void TearDown() override {
        DeleteBodyContext(session_, context_);
        ItemOnNoteFixture::TearDown();
    }
    // Stores the records in the note's Body item and reads them back through StoreItemsAndRecords,
    // so the scan sees the loaded form and not the bytes built here. On the first call context_ is
    // still null when it is passed to the delete.
    body_context* Load(const Bytes& records) {
        DeleteBodyContext(session_, context_);
        context_ = nullptr;
        // Appending does not replace an item of the same name, so the Body of the case before has
        // to go, or its records would stay on the note. The result is ignored, as there may be no
        // Body yet.
        NSFItemDelete(note_, "Body", 4);
        // Every value opens with a paragraph definition, a reference to it and a text. The "text
        // only" case shows that this lead-in asks for no level by itself.
        Bytes value = Join({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("x")});
        value.insert(value.end(), records.begin(), records.end());
        if (value.size() % 2) value.push_back(0);
        EXPECT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        context_ = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "Body");
        EXPECT_NE(context_, nullptr);
        // ASSERT macros return void and cannot be used in a function with a result, so a null
        // context is handed back and the callers assert on it.
        if (context_) {
            EXPECT_EQ(context_->status, NOERROR);
        }
        return context_;
    }
    body_context* context_ = nullptr;
};

struct LevelCase {
    const char* name;
    Bytes records;
    bool mixed, related, alternative;
};

TEST_F(RecordScanTest, LevelsFollowTheRecords) {
    tablebytes::PreTable tabbed;
    tabbed.viewer = 4;
    tablebytes::PreTable plain;
    // Most cases come in pairs that differ in one detail, to pin what the scan reads. The same
    // image group asks for the related level after a closed attachment hotspot, but not while the
    // hotspot is open. For the boxes, 0x0400 in the first word needs 0x2000 or 0x0002 in the
    // second, and an added 0x1000 or 0x0800 undoes the match.
    const std::vector<LevelCase> cases = {
        {"text only", Bytes{}, false, false, false},
        {"image", ImageGroup(), false, true, true},
        {"attachment", Join({AttachmentBegin()}), true, false, true},
        {"attachment and image", Cat(Join({AttachmentBegin(), cdbytes::HotspotEnd(0xAA)}), ImageGroup()), true, true, true},
        {"image inside the attachment hotspot", Cat(Join({AttachmentBegin()}), ImageGroup()), true, false, true},
        {"attachment hotspot without data", attbytes::HotspotBegin(0xFFA9, 4, {}), false, false, false},
        {"hotspot of another type", attbytes::HotspotBegin(0xFFA9, 1, attbytes::FileHotspotData("a", "b")), false,
         false, false},
        {"collapsible section", Collapsible(), false, true, true},
        {"tab label with its icon", barbytes::TabLabel("Tab", 0x0002), false, true, true},
        {"tab label without the icon bit", barbytes::TabLabel("Tab", 0x0001), false, false, false},
        {"tabbed table", tablebytes::PreTableRecord(tabbed), false, true, true},
        {"plain table", tablebytes::PreTableRecord(plain), false, false, false},
        {"unchecked box", Pab(0x0400, 0x2000), false, true, true},
        {"checked box", Pab(0x0400, 0x0002), false, true, true},
        {"box rule with 0x1000 in the first word", Pab(0x1400, 0x2000), false, false, false},
        {"unchecked rule spoiled by 0x0800", Pab(0x0400, 0x2800), false, false, false},
        {"checked rule spoiled by 0x0800", Pab(0x0400, 0x0802), false, false, false},
        {"doc link", cdbytes::DocLink(0), false, true, true},
        {"link data of kind 2", LinkRecord(0xFFF6, 2, 0, 0, 0, 0), false, true, true},
        {"link data of kind 4", LinkRecord(0xFFF6, 4, 0, 0, 0, 0), false, false, false},
        {"image resource reference", LinkRecord(0xFF5B, 3, 19, 7, 0, 0, std::string(8, '\0') + "pic.gif"), false,
         true, true},
        {"resource reference with a server hint", LinkRecord(0xFF5B, 3, 19, 7, 2, 0, std::string(10, 'x')), false,
         false, false},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        body_context* records = Load(c.records);
        ASSERT_NE(records, nullptr);
        // Both mode flags are off, so the records alone decide the levels.
        const mime_levels levels = ScanMimeRecords(records, false, false);
        EXPECT_EQ(levels.mixed, c.mixed);
        EXPECT_EQ(levels.related, c.related);
        EXPECT_EQ(levels.alternative, c.alternative);
    }
}

// Uses the lead-in alone, which sets no level, so whatever is set comes from the flags: the first
// gives related and alternative, the second only alternative.
TEST_F(RecordScanTest, FileModeIsAlwaysRelatedAndMultiPartAsksForAnAlternative) {
    body_context* records = Load(Bytes{});
    ASSERT_NE(records, nullptr);
    mime_levels levels = ScanMimeRecords(records, true, false);
    EXPECT_FALSE(levels.mixed);
    EXPECT_TRUE(levels.related);
    EXPECT_TRUE(levels.alternative);
    levels = ScanMimeRecords(records, false, true);
    EXPECT_FALSE(levels.mixed);
    EXPECT_FALSE(levels.related);
    EXPECT_TRUE(levels.alternative);
    levels = ScanMimeRecords(nullptr, false, false);
    EXPECT_FALSE(levels.mixed || levels.related || levels.alternative);
}

TEST_F(RecordScanTest, AttachmentNamesAreBoundedByTheRecord) {
    body_context* records = Load(AttachmentBegin());
    ASSERT_NE(records, nullptr);
    const record_storage* begin = nullptr;
    // The paragraph lead-in comes before the hotspot in the list, so the node has to be searched
    // for.
    for (const record_storage* node = records->records; node; node = node->next)
        if (IsAttachmentHotspotBegin(node)) begin = node;
    ASSERT_NE(begin, nullptr);
    std::string object, file;
    ASSERT_TRUE(ReadAttachmentHotspotNames(begin, &object, &file));
    EXPECT_EQ(object, "ATT1234");
    EXPECT_EQ(file, "report.txt");
}

// Native records as the record list holds them (word header, then the
// fields), cut at a given length.
Bytes NativeWordRecord(uint16_t signature, size_t length) {
    // The length must be at least 4 to hold the two header words. Whoever resizes the bytes later
    // has to rewrite the word at offset 2.
    Bytes b(length, 0);
    SetWordAt(b, 0, signature);
    SetWordAt(b, 2, static_cast<uint16_t>(length));
    return b;
}

TEST(RecordScanShortRecords, ARecordTooShortForATestDoesNotMatch) {
    // Each record sets, at its full length, the field its test reads; the
    // same record one byte short of that field must not match.
    struct ShortCase {
        const char* name;
        uint16_t signature;
        size_t field_end;  // the length that holds the field
        size_t at;
        uint16_t value;
        bool (*test)(const record_storage*);
    };
    // The field end is the offset plus the field's width: 138 + 2 = 140 and 8 + 2 = 10 for words,
    // 20 + 1 = 21 for the single byte of the pre-table.
    const ShortCase cases[] = {
        {"tab label", 0xFFE3, 140, 138, 0x2, IsIconTabLabel},
        {"link of kind 2", 0xFFF6, 10, 8, 2, IsLinkRecord},
        {"tabbed pre-table", 0xFFFB, 21, 20, 4, IsTabbedPreTable},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes whole = NativeWordRecord(c.signature, c.field_end);
        // The pre-table's field is the last byte of the record; a word written at 20 would run
        // past its 21 bytes.
        if (c.signature == 0xFFFB)
            whole[c.at] = static_cast<uint8_t>(c.value);
        else
            SetWordAt(whole, c.at, c.value);
        imgbytes::RecordList full({whole});
        EXPECT_TRUE(c.test(full.first()));
        // For the word fields the low byte survives the cut: the link record keeps its 2 at offset
        // 8 in 9 bytes. A test that looked at that byte alone would still match, so this proves
        // that the whole field is required.
        Bytes cut(whole.begin(), whole.end() - 1);
        SetWordAt(cut, 2, static_cast<uint16_t>(cut.size()));
        imgbytes::RecordList shortList({cut});
        EXPECT_FALSE(c.test(shortList.first()));
    }

    // Paragraph rule: both flag words are needed.
    Bytes pab = NativeWordRecord(0xFF82, 70);
    SetWordAt(pab, 62, 0x0400);
    SetWordAt(pab, 68, 0x2000);
    imgbytes::RecordList wholePab({pab});
    EXPECT_EQ(CheckboxRule(wholePab.first()), MIME_CHECKBOX_UNCHECKED);
    // Leaves the first flags word whole and takes only the high byte of the second, the 0x20 of
    // 0x2000.
    Bytes cutPab(pab.begin(), pab.begin() + 69);
    SetWordAt(cutPab, 2, 69);
    imgbytes::RecordList shortPab({cutPab});
    EXPECT_EQ(CheckboxRule(shortPab.first()), MIME_CHECKBOX_NONE);

    // Attachment hotspot: type at 4 and data length at 12.
    Bytes hotspot = NativeWordRecord(0xFFA9, 14);
    // The length word ends at 14, exactly the record's size, so the type test can match although
    // no data follows.
    SetWordAt(hotspot, 4, 4);
    SetWordAt(hotspot, 12, 5);
    imgbytes::RecordList wholeHotspot({hotspot});
    EXPECT_TRUE(IsAttachmentHotspotBegin(wholeHotspot.first()));
    std::string object = "kept", file = "kept";
    // No data area inside the record: no names, whatever the length says.
    EXPECT_FALSE(ReadAttachmentHotspotNames(wholeHotspot.first(), &object, &file));
    EXPECT_EQ(object, "kept");
    // Cuts the length word in half while the type at 4 stays intact, so the type alone is not
    // enough for a match.
    Bytes cutHotspot(hotspot.begin(), hotspot.begin() + 13);
    SetWordAt(cutHotspot, 2, 13);
    imgbytes::RecordList shortHotspot({cutHotspot});
    EXPECT_FALSE(IsAttachmentHotspotBegin(shortHotspot.first()));
}

TEST(RecordScanShortRecords, AttachmentNamesWithoutTheirNulStopAtTheRecordEnd) {
    // The data length claims more than the record holds, and neither name
    // is terminated: both are read up to the record's end only.
    Bytes hotspot = NativeWordRecord(0xFFA9, 16);
    // The names start at offset 16. The tail is 3 + 1 + 6 = 10 bytes, which makes a record of 26
    // against a claimed data length of 200.
    SetWordAt(hotspot, 4, 4);
    SetWordAt(hotspot, 12, 200);
    const std::string tail = std::string("OBJ") + '\0' + "name.t";
    hotspot.insert(hotspot.end(), tail.begin(), tail.end());
    SetWordAt(hotspot, 2, static_cast<uint16_t>(hotspot.size()));
    imgbytes::RecordList list({hotspot});
    std::string object, file;
    ASSERT_TRUE(ReadAttachmentHotspotNames(list.first(), &object, &file));
    EXPECT_EQ(object, "OBJ");
    EXPECT_EQ(file, "name.t");

    // The object name cut to the data length.
    SetWordAt(hotspot, 12, 2);
    // With a data length of 2 the object name ends before its own NUL, although the record still
    // holds the third letter.
    imgbytes::RecordList cutList({hotspot});
    ASSERT_TRUE(ReadAttachmentHotspotNames(cutList.first(), &object, &file));
    EXPECT_EQ(object, "OB");
}

}  // namespace
