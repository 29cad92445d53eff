// The chunk methods that append another item, a chunk of it, or the body of
// a form, page or subform found by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/carried_objects.h"
#include "engine/chunk.h"
#include "core/attachment_reader.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/append_fixture.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/note_items.h"

namespace {

using cdbytes::Bytes;

enum : WORD { kText = 0xFF85, kPabDefinition = 0xFF82, kPabReference = 0x83 };

char kDatabase[] = "test.nsf";
char kBody[] = "Body";

Bytes Definition(uint16_t id, uint16_t leftMargin) {
    Bytes out = cdbytes::PabDefinition(id);
    out[14] = static_cast<uint8_t>(leftMargin & 0xFF);
    out[15] = static_cast<uint8_t>(leftMargin >> 8);
    return out;
}

Bytes FileHotspot(const std::string& name) {
    Bytes data(name.begin(), name.end());
    data.push_back(0);
    return cdbytes::HotspotBegin(0xFFA9, 4, 0, data);
}

// One more value of the note's Body, after those it has.
void AddValue(NOTEHANDLE note, WORD type, const Bytes& value) {
    ASSERT_EQ(NSFItemAppend(note, 0, kBody, 4, type, value.data(), static_cast<DWORD>(value.size())), NOERROR);
}

// A link by index whose data runs past the record: it fails a copy.
Bytes DamagedLinkByIndex() {
    Bytes link;
    cdbytes::PutWord(link, 0xFFF6);
    cdbytes::PutWord(link, 32);
    Bytes payload(24, 0);
    payload[4] = 2;    // by index
    payload[8] = 200;  // data past the record
    link.insert(link.end(), payload.begin(), payload.end());
    cdbytes::PutDword(link, 0);
    return link;
}

class BodyAppendsTest : public AppendFixture {
protected:
    void SetUp() override {
        AppendFixture::SetUp();
        StoreBody({Definition(1, 1440), cdbytes::PabReference(1), cdbytes::Text("target")}, "Everything");
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const Record& r : Output())
            if (r.signature == kText && r.bytes.size() > 8) out.push_back(TextOf(r));
        return out;
    }
};

TEST_F(BodyAppendsTest, AppendRTItemCopiesTheOtherItemAboveTheTargetsIds) {
    NOTEID id = Store(SourceNote({Definition(1, 720), cdbytes::PabReference(1), cdbytes::Text("appended")}));
    ASSERT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, id, kBody), NOERROR);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target", "appended"}));
    std::vector<WORD> ids;
    for (const Record& r : Output())
        if (r.signature == kPabDefinition) ids.push_back(Word(r, 4));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_GT(ids[1], 1);
}

TEST_F(BodyAppendsTest, AppendRTItemRefusals) {
    NOTEID id = Store(SourceNote({cdbytes::Text("appended")}));
    char missing[] = "Missing";
    EXPECT_EQ(chunk_->AppendRTItem(nullptr, nullptr, id, kBody), 20017);
    EXPECT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, id, nullptr), 20017);
    EXPECT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, id, missing), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target"}));
}

TEST_F(BodyAppendsTest, AppendRTItemCarriesAnAttachment) {
    NOTEHANDLE source = SourceNote({FileHotspot("a.txt"), cdbytes::Text("x"), cdbytes::HotspotEnd(0xAA)});
    Attach(source, "a.txt", "attached bytes");
    NOTEID id = Store(source);
    const std::set<std::string> before = Files(temp_);
    ASSERT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, id, kBody), NOERROR);
    EXPECT_EQ(Files(temp_), before);
    unsigned char* read = nullptr;
    DWORD length = 0;
    ASSERT_EQ(ReadAttachmentByName(note_, "a.txt", &read, &length), NOERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), length), "attached bytes");
    std::free(read);
}

// A damaged record after the attachment fails the append: the attachment
// it carried goes again and the item is as it was.
TEST_F(BodyAppendsTest, FailedAppendRTItemLeavesTheTargetsFiles) {
    const Bytes link = DamagedLinkByIndex();
    NOTEHANDLE source = SourceNote({FileHotspot("a.txt"), cdbytes::Text("x"), link});
    Attach(source, "a.txt", "attached bytes");
    NOTEID id = Store(source);
    const DWORD files = CountFileItems(note_);
    EXPECT_NE(chunk_->AppendRTItem(nullptr, kDatabase, id, kBody), NOERROR);
    EXPECT_EQ(CountFileItems(note_), files);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target"}));
}

// The other item's definition 600 would move above the target's 65,000 to
// 65,601, past 16 bits: the append fails with 1027 and the note is as it
// was (wrapped, the copy took id 65 beside the target's own 65).
TEST_F(BodyAppendsTest, AppendRTItemWhoseIdsWouldPassSixteenBitsChangesNothing) {
    StoreBody({Definition(65, 1440), cdbytes::PabReference(65), cdbytes::Text("target"), cdbytes::Paragraph(),
               Definition(65000, 2000), cdbytes::PabReference(65000), cdbytes::Text("second")},
              "Everything");
    NOTEID id = Store(SourceNote({Definition(600, 720), cdbytes::PabReference(600), cdbytes::Text("appended")}));
    const std::vector<std::string> before = NoteItems(note_);
    EXPECT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, id, kBody), STATUS_STRUCTURE_ERROR);
    EXPECT_EQ(NoteItems(note_), before);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target", "second"}));
}

// The attachment is carried, then the item's own save fails.
TEST_F(BodyAppendsTest, FailedSaveAfterTheCarryLeavesTheTargetsFiles) {
    NOTEHANDLE source = SourceNote({FileHotspot("a.txt"), cdbytes::Text("x"), cdbytes::HotspotEnd(0xAA)});
    Attach(source, "a.txt", "attached bytes");
    NOTEID id = Store(source);
    const DWORD files = CountFileItems(note_);
    PlatformTestFailItemAppend(2);
    EXPECT_NE(chunk_->AppendRTItem(nullptr, kDatabase, id, kBody), NOERROR);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(CountFileItems(note_), files);
    PlatformTestResetFailures();
}

TEST_F(BodyAppendsTest, AppendRTChunkThatLocatesNothingChangesNothing) {
    NOTEID id = Store(SourceNote({cdbytes::Text("appended")}));
    char definition[] = "Table 1";
    EXPECT_EQ(chunk_->AppendRTChunk(nullptr, kDatabase, id, kBody, definition, 0), STATUS_NOT_FOUND);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target"}));
}

TEST_F(BodyAppendsTest, AppendRTChunkCopiesTheLocatedRecords) {
    NOTEID id = Store(SourceNote({cdbytes::Text("one"), cdbytes::Paragraph(), cdbytes::Text("two")}));
    char definition[] = "Everything";
    ASSERT_EQ(chunk_->AppendRTChunk(nullptr, kDatabase, id, kBody, definition, 0), NOERROR);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target", "one", "two"}));
}

TEST_F(BodyAppendsTest, DesignBodiesAreFoundByName) {
    struct Case {
        const char* name;
        WORD (TarvoRTChunk::*method)(char*);
    } const cases[] = {{"Form One", &TarvoRTChunk::AppendFormBody},
                       {"Page One", &TarvoRTChunk::AppendPageBody},
                       {"Subform One", &TarvoRTChunk::AppendSubformBody}};
    std::vector<std::string> expected{"target"};
    for (const Case& c : cases) {
        const std::string text = std::string("from ") + c.name;
        Store(SourceNote({cdbytes::Text(text)}, NOTE_CLASS_FORM, c.name, "$Body"));
        std::string name = c.name;
        ASSERT_EQ((chunk_->*c.method)(&name[0]), NOERROR) << c.name;
        expected.push_back(text);
        EXPECT_EQ(Texts(), expected) << c.name;
        EXPECT_EQ((chunk_->*c.method)(nullptr), NOERROR);
        EXPECT_EQ(Texts(), expected) << c.name;
    }
}

// A copied field is written anew once, from the chunk's field buffers,
// which are gone afterwards.
TEST_F(BodyAppendsTest, FieldIsCopiedOnceThroughTheFieldBuffers) {
    NOTEID id = Store(SourceNote({cdbytes::Text("one"), cdbytes::Begin(0xFF8A), cdbytes::TextField("Total"),
                                  cdbytes::End(0xFF8A), cdbytes::Text("two")}));
    char definition[] = "Everything";
    ASSERT_EQ(chunk_->AppendRTChunk(nullptr, kDatabase, id, kBody, definition, 0), NOERROR);
    size_t fields = 0, begins = 0, ends = 0;
    std::string name;
    for (const Record& r : Output()) {
        if (r.signature == 0xFF8A) {
            ++fields;
            name.assign(r.bytes.begin(), r.bytes.end());
        }
        if ((r.signature == 0xDD || r.signature == 0xDE) && Word(r, 4) == 0xFF8A) ++(r.signature == 0xDD ? begins : ends);
    }
    EXPECT_EQ(fields, 1u);
    EXPECT_NE(name.find("Total"), std::string::npos);
    EXPECT_EQ(begins, ends);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target", "one", "two"}));
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) EXPECT_EQ(chunk_->internal->field_buffers[i], nullptr);
}

// With the flag the copy continues the paragraph in force where it goes:
// a reference at the source's first record without its definition brings
// that paragraph's definition (not the default one) under its id.
TEST_F(BodyAppendsTest, AppendRTChunkWithTheFlagContinuesTheParagraphInForce) {
    StoreBody({Definition(1, 2000), cdbytes::PabReference(1), cdbytes::Text("target")}, "Everything");
    NOTEID id = Store(SourceNote({cdbytes::PabReference(9), cdbytes::Text("lone")}));
    char definition[] = "Everything";
    struct Case {
        int flag;
        WORD margin;
    } const cases[] = {{1, 2000}, {0, 1440}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        StoreBody({Definition(1, 2000), cdbytes::PabReference(1), cdbytes::Text("target")}, "Everything");
        session_->internal->generation.append_pab_base = 5;
        ASSERT_EQ(chunk_->AppendRTChunk(nullptr, kDatabase, id, kBody, definition, c.flag), NOERROR);
        const std::vector<Record> out = Output();
        size_t lone = 0;
        while (lone < out.size() && !(out[lone].signature == kText && TextOf(out[lone]) == "lone")) ++lone;
        ASSERT_LT(lone, out.size());
        ASSERT_GE(lone, 2u);
        const Record& reference = out[lone - 1];
        const Record& defined = out[lone - 2];
        ASSERT_EQ(reference.signature, kPabReference);
        ASSERT_EQ(defined.signature, kPabDefinition);
        EXPECT_EQ(Word(defined, 4), Word(reference, 2));
        EXPECT_EQ(Word(defined, 14), c.margin);
    }
}

// Paragraphs appended into a table cell sit inside it: their definitions
// take the cell's margins, a list paragraph 480 twips further in.
TEST_F(BodyAppendsTest, AppendedParagraphsSitInsideTheCell) {
    Bytes cell = cdbytes::TableCell(0, 0);
    cell[4] = 0xA0;  // left margin 1440 (0x05A0)
    cell[5] = 0x05;
    cell[6] = 0x40;  // right margin 5440 (0x1540)
    cell[7] = 0x15;
    StoreBody({cdbytes::Paragraph(), cdbytes::PreTableBegin(1, 1), cdbytes::TableBegin(), cell,
               Definition(1, 1440), cdbytes::PabReference(1), cdbytes::Text("in cell"), cdbytes::TableEnd(),
               cdbytes::Paragraph(), cdbytes::Text("after")},
              "Text 1");
    Bytes wide = Definition(1, 9000);
    Bytes list = Definition(2, 0);
    list[62] = 0x00;  // flags: bulleted list
    list[63] = 0x04;
    NOTEID id = Store(SourceNote({wide, cdbytes::PabReference(1), cdbytes::Text("wide"), cdbytes::Paragraph(), list,
                                  cdbytes::PabReference(2), cdbytes::Text("bullet")}));
    char definition[] = "Everything";
    ASSERT_EQ(chunk_->AppendRTChunk(nullptr, kDatabase, id, kBody, definition, 0), NOERROR);
    std::vector<WORD> lefts;
    for (const Record& r : Output())
        if (r.signature == kPabDefinition) lefts.push_back(Word(r, 14));
    ASSERT_EQ(lefts.size(), 3u);
    EXPECT_EQ(lefts[1], lefts[0]) << "the cell's own margin";
    EXPECT_EQ(lefts[2], lefts[0] + 480);
}

// A field's name record may lie in the item's next value: the field is
// still written once, with its name.
TEST_F(BodyAppendsTest, AppendRTItemFindsTheFieldsNameRecordInTheNextValue) {
    NOTEHANDLE source = SourceNote({cdbytes::Text("one"), cdbytes::Begin(0xFF8A), cdbytes::TextField("Total")});
    AddValue(source, TYPE_COMPOSITE,
             Value({cdbytes::IdName("total-id", "total-name"), cdbytes::End(0xFF8A), cdbytes::Text("two")}));
    NOTEID id = Store(source);
    ASSERT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, id, kBody), NOERROR);
    size_t fields = 0, names = 0, begins = 0, ends = 0;
    std::string field, name;
    for (const Record& r : Output()) {
        if (r.signature == 0xFF8A) {
            ++fields;
            field.assign(r.bytes.begin(), r.bytes.end());
        }
        if (r.signature == 0xFF7A) {
            ++names;
            name.assign(r.bytes.begin(), r.bytes.end());
        }
        if ((r.signature == 0xDD || r.signature == 0xDE) && Word(r, 4) == 0xFF8A) ++(r.signature == 0xDD ? begins : ends);
    }
    EXPECT_EQ(fields, 1u);
    EXPECT_NE(field.find("Total"), std::string::npos);
    EXPECT_EQ(names, 1u);
    EXPECT_NE(name.find("total-id"), std::string::npos);
    EXPECT_NE(name.find("total-name"), std::string::npos);
    EXPECT_EQ(begins, ends);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target", "one", "two"}));
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) EXPECT_EQ(chunk_->internal->field_buffers[i], nullptr);
}

// A fault in a later value of the source is met part-way through the copy:
// the append fails and the target note is as it was, whatever the first
// value brought into it.
class LaterValueFaultTest : public BodyAppendsTest {
protected:
    void ExpectEachFaultLeavesTheTarget(const std::vector<Bytes>& first, bool attach) {
        Bytes truncated = Value({cdbytes::Text("y")});
        const Bytes claiming = cdbytes::WordRecordClaiming(0xFF85, 40, Bytes(6, 'z'));
        truncated.insert(truncated.end(), claiming.begin(), claiming.end());
        Bytes afterTheEnd = Value({cdbytes::Text("y")});
        afterTheEnd.push_back(0);
        afterTheEnd.push_back(0);
        cdbytes::AppendRecord(afterTheEnd, cdbytes::Text("lost"));
        const std::string plain = "plain text";
        struct Fault {
            const char* what;
            WORD type;
            Bytes value;
        } const faults[] = {
            {"a truncated record", TYPE_COMPOSITE, truncated},
            {"data after the end mark", TYPE_COMPOSITE, afterTheEnd},
            {"a value of another type", TYPE_TEXT, Bytes(plain.begin(), plain.end())},
        };
        for (const Fault& fault : faults) {
            SCOPED_TRACE(fault.what);
            NOTEHANDLE source = SourceNote(first);
            if (attach) Attach(source, "a.txt", "attached bytes");
            AddValue(source, fault.type, fault.value);
            NOTEID id = Store(source);
            const std::vector<std::string> items = NoteItems(note_);
            const DWORD files = CountFileItems(note_);
            const std::set<std::string> temporary = Files(temp_);
            EXPECT_NE(chunk_->AppendRTItem(nullptr, kDatabase, id, kBody), NOERROR);
            EXPECT_EQ(Texts(), (std::vector<std::string>{"target"}));
            EXPECT_EQ(CountFileItems(note_), files);
            EXPECT_EQ(NoteItems(note_), items);
            EXPECT_EQ(Files(temp_), temporary);
            for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) EXPECT_EQ(chunk_->internal->field_buffers[i], nullptr);
        }
        // The same source with a sound second value is appended whole.
        NOTEHANDLE source = SourceNote(first);
        if (attach) Attach(source, "a.txt", "attached bytes");
        AddValue(source, TYPE_COMPOSITE, Value({cdbytes::Text("y")}));
        NOTEID id = Store(source);
        ASSERT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, id, kBody), NOERROR);
        const std::vector<std::string> texts = Texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts.back(), "y");
    }
};

TEST_F(LaterValueFaultTest, TextOnlyBefore) { ExpectEachFaultLeavesTheTarget({cdbytes::Text("x")}, false); }

TEST_F(LaterValueFaultTest, AttachmentCarriedBefore) {
    ExpectEachFaultLeavesTheTarget({FileHotspot("a.txt"), cdbytes::Text("x"), cdbytes::HotspotEnd(0xAA)}, true);
}

// A copied field adds its name to $Fields and an item of its own.
TEST_F(LaterValueFaultTest, FieldCopiedBefore) {
    ExpectEachFaultLeavesTheTarget(
        {cdbytes::Text("x"), cdbytes::Begin(0xFF8A), cdbytes::TextField("Total"), cdbytes::End(0xFF8A)}, false);
}

// The source's font table is merged into the target's before the copy: a
// failed append takes the merge back too.
TEST_F(BodyAppendsTest, FailedAppendLeavesTheTargetsFontTable) {
    auto sourceWithFonts = [&](bool damaged) {
        NOTEHANDLE source = SourceNote({cdbytes::Text("x")});
        const Bytes fonts = FontTableRecord({{5, 0x22, "Arial"}});
        EXPECT_EQ(NSFItemAppend(source, 0, "$Fonts", 6, TYPE_COMPOSITE, fonts.data(), static_cast<DWORD>(fonts.size())),
                  NOERROR);
        const std::string plain = "plain text";
        if (damaged) AddValue(source, TYPE_TEXT, Bytes(plain.begin(), plain.end()));
        return Store(source);
    };
    const std::vector<std::string> items = NoteItems(note_);
    EXPECT_NE(chunk_->AppendRTItem(nullptr, kDatabase, sourceWithFonts(true), kBody), NOERROR);
    EXPECT_EQ(NoteItems(note_), items);
    // The same source whole: the merge shows in the target.
    ASSERT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, sourceWithFonts(false), kBody), NOERROR);
    EXPECT_NE(NoteItems(note_), items);
}

// A field copied before a record that fails the copy: its name leaves
// $Fields again and its item goes, also when the source is walked as a
// list (a chunk of another item).
TEST_F(BodyAppendsTest, FailedAppendRTChunkTakesBackACopiedField) {
    const Bytes link = DamagedLinkByIndex();
    NOTEID id = Store(SourceNote({cdbytes::Text("one"), cdbytes::Begin(0xFF8A), cdbytes::TextField("Total"),
                                  cdbytes::End(0xFF8A), link, cdbytes::Text("two")}));
    const std::vector<std::string> items = NoteItems(note_);
    char definition[] = "Everything";
    EXPECT_NE(chunk_->AppendRTChunk(nullptr, kDatabase, id, kBody, definition, 0), NOERROR);
    EXPECT_EQ(NoteItems(note_), items);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target"}));
}

TEST_F(BodyAppendsTest, AppendRTItemOfAPlainTextItemAppendsItsText) {
    NOTEHANDLE source = SourceNote({cdbytes::Text("unused")}, 1, nullptr, "Other");
    ASSERT_EQ(NSFItemSetText(source, "Plain", "plain words", 0xFFFF), NOERROR);
    NOTEID id = Store(source);
    char plain[] = "Plain";
    ASSERT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, id, plain), NOERROR);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target", "plain words"}));
}

// An item the source note does not have: refused, the target untouched.
TEST_F(BodyAppendsTest, AppendRTItemOfAnAbsentItemChangesNothing) {
    NOTEID id = Store(SourceNote({cdbytes::Text("appended")}));
    const std::vector<std::string> items = NoteItems(note_);
    char missing[] = "Missing";
    EXPECT_EQ(chunk_->AppendRTItem(nullptr, kDatabase, id, missing), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target"}));
    EXPECT_EQ(NoteItems(note_), items);
}

}  // namespace
