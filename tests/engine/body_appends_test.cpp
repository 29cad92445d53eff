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
#include "mime/attachment_reader.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/append_fixture.h"
#include "tests/support/cd_bytes.h"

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
    Bytes link;
    cdbytes::PutWord(link, 0xFFF6);
    cdbytes::PutWord(link, 32);
    Bytes payload(24, 0);
    payload[4] = 2;    // by index
    payload[8] = 200;  // data past the record
    link.insert(link.end(), payload.begin(), payload.end());
    cdbytes::PutDword(link, 0);
    NOTEHANDLE source = SourceNote({FileHotspot("a.txt"), cdbytes::Text("x"), link});
    Attach(source, "a.txt", "attached bytes");
    NOTEID id = Store(source);
    const DWORD files = CountFileItems(note_);
    EXPECT_NE(chunk_->AppendRTItem(nullptr, kDatabase, id, kBody), NOERROR);
    EXPECT_EQ(CountFileItems(note_), files);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"target"}));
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

}  // namespace
