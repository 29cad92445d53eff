// AppendChunk: paragraph ids kept apart from the target's, the record range,
// the same-note walk, AppendRow cells, links by index, attachments carried
// into the target and taken away again when the append fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/append_chunk.h"
#include "engine/carried_objects.h"
#include "engine/chunk.h"
#include "core/attachment_reader.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/append_fixture.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/message_capture.h"
#include "tests/support/rich_text_bytes.h"

namespace {

using cdbytes::Bytes;

enum : WORD {
    kParagraph = 0x81,
    kPabReference = 0x83,
    kPabDefinition = 0xFF82,
    kText = 0xFF85,
    kTableCell = 0xA4,
    kRowHeight = 0xE2,
    kLinkByIndex = 0xFF91,
    kLinkInline = 0xFF92,
    kImageHeader = 0x7D,
};

// A definition of the id whose left margin tells it apart.
Bytes Definition(uint16_t id, uint16_t leftMargin) {
    Bytes out = cdbytes::PabDefinition(id);
    out[14] = static_cast<uint8_t>(leftMargin & 0xFF);
    out[15] = static_cast<uint8_t>(leftMargin >> 8);
    return out;
}

// A table cell with flags and row span.
Bytes Cell(uint8_t column, uint8_t flags, uint8_t rowSpan) {
    Bytes out = cdbytes::TableCell(0, column);
    out[11] = flags;
    out[14] = rowSpan;
    return out;
}

// A file hotspot naming the attachment.
Bytes FileHotspot(const std::string& name) {
    Bytes data(name.begin(), name.end());
    data.push_back(0);
    return cdbytes::HotspotBegin(0xFFA9, 4, 0, data);
}

class AppendChunkTest : public AppendFixture {
protected:
    void SetUp() override {
        AppendFixture::SetUp();
        StoreBody({Definition(1, 1440), cdbytes::PabReference(1), cdbytes::Text("target")}, "Everything");
    }
    void TearDown() override {
        PlatformTestResetFailures();
        AppendFixture::TearDown();
    }
    // The chunk of a source note's Body, the whole item as the range.
    TarvoRTChunk* Source(const std::vector<Bytes>& records) {
        NOTEHANDLE note = SourceNote(records);
        TarvoRTChunk* chunk = ChunkOf(ItemOf(note));
        session_->internal->generation.first_record = 0;
        session_->internal->generation.last_record = 0;
        return chunk;
    }
    static std::vector<Record> Only(const std::vector<Record>& records, WORD signature) {
        std::vector<Record> out;
        for (const Record& r : records)
            if (r.signature == signature) out.push_back(r);
        return out;
    }
    // A row appended to an open one-cell table, with properties as the
    // column's cell string.
    std::vector<Record> AppendRowWithCellString(char* properties, STATUS* status) {
        StoreBody({cdbytes::TableBegin(), Cell(0, 0, 1), cdbytes::Paragraph(), cdbytes::PabReference(1),
                   cdbytes::Text("old"), cdbytes::TableEnd()},
                  "Everything");
        open_table_ = true;
        session_->internal->table_columns.properties[0] = properties;
        std::vector<Record> out = RunAppend(APPEND_ACTION_ROW, 0, nullptr, status, 0, nullptr, 2, 5);
        session_->internal->table_columns.properties[0] = nullptr;
        return out;
    }
};

TEST_F(AppendChunkTest, CopiedDefinitionsAndTheirReferencesMoveAboveTheTarget) {
    TarvoRTChunk* source = Source({Definition(1, 720), cdbytes::PabReference(1), cdbytes::Text("copied")});
    STATUS status = 0;
    std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 1, source, &status);
    ASSERT_EQ(status, NOERROR);
    std::vector<Record> definitions = Only(out, kPabDefinition);
    ASSERT_EQ(definitions.size(), 1u);
    EXPECT_EQ(Word(definitions[0], 4), 3);  // 1 + highest 1 + 1
    std::vector<Record> references = Only(out, kPabReference);
    ASSERT_EQ(references.size(), 1u);
    EXPECT_EQ(Word(references[0], 2), 3);
}

TEST_F(AppendChunkTest, OffsetZeroChangesNoId) {
    TarvoRTChunk* source = Source({Definition(1, 720), cdbytes::PabReference(1), cdbytes::Text("copied")});
    STATUS status = 0;
    std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
    ASSERT_EQ(status, NOERROR);
    EXPECT_EQ(Word(Only(out, kPabDefinition).at(0), 4), 1);
    EXPECT_EQ(Word(Only(out, kPabReference).at(0), 2), 1);
}

TEST_F(AppendChunkTest, EqualDefinitionTakesTheTargetsId) {
    TarvoRTChunk* source = Source({Definition(7, 1440), cdbytes::PabReference(7), cdbytes::Text("copied")});
    STATUS status = 0;
    std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 50, source, &status);
    ASSERT_EQ(status, NOERROR);
    EXPECT_EQ(Word(Only(out, kPabDefinition).at(0), 4), 1);
    EXPECT_EQ(Word(Only(out, kPabReference).at(0), 2), 1);
}

// Past 100 pairs every further definition still moves above the target:
// a kept source id would name the target's own definition.
TEST_F(AppendChunkTest, TheHundredAndFirstPairIsKept) {
    std::vector<Bytes> records;
    for (uint16_t id = 1; id <= 101; ++id) {
        records.push_back(Definition(id, static_cast<uint16_t>(100 + id)));
        records.push_back(cdbytes::PabReference(id));
        records.push_back(cdbytes::Text("t"));
    }
    TarvoRTChunk* source = Source(records);
    STATUS status = 0;
    std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 1, source, &status);
    ASSERT_EQ(status, NOERROR);
    std::vector<Record> references = Only(out, kPabReference);
    ASSERT_EQ(references.size(), 101u);
    EXPECT_EQ(Word(references[100], 2), 103);
    EXPECT_EQ(Word(Only(out, kPabDefinition).at(100), 4), 103);
}

// A reference whose definition lies before the range: the definition comes
// along under the new id and the reference names that id, so the paragraph
// keeps its own format rather than taking the target's definition 1.
TEST_F(AppendChunkTest, ReferenceWithoutPairNamesItsCopiedDefinition) {
    TarvoRTChunk* source = Source({Definition(1, 720), cdbytes::PabReference(1), cdbytes::Text("a"),
                                   cdbytes::Paragraph(), cdbytes::PabReference(1), cdbytes::Text("b")});
    session_->internal->generation.first_record = 5;
    session_->internal->generation.last_record = 6;
    STATUS status = 0;
    std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 1, source, &status);
    ASSERT_EQ(status, NOERROR);
    ASSERT_EQ(SignaturesOf(out), (std::vector<WORD>{kPabDefinition, kPabReference, kText}));
    EXPECT_EQ(Word(out[0], 4), 3);
    EXPECT_EQ(Word(out[0], 14), 720);
    EXPECT_EQ(Word(out[1], 2), 3);
    EXPECT_EQ(TextOf(out[2]), "b");
}

// Source ids 1 and 3 with the offset 2: the first moves to 3, the source
// id that 3 itself names still moves to 5, whether the pair comes from a
// copied definition or from a reference whose definition lies before the
// range. A pair kept the other way round (3 for 1) gave the second
// paragraph the first one's format.
TEST_F(AppendChunkTest, LaterSourceIdEqualToAMovedIdMovesToo) {
    const struct Case {
        const char* what;
        WORD first;  // the range; 0: the whole item
        WORD last;
    } cases[] = {{"definitions copied", 0, 0}, {"definitions before the range", 3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TarvoRTChunk* source = Source({Definition(1, 720), Definition(3, 900), cdbytes::PabReference(1),
                                       cdbytes::Text("a"), cdbytes::PabReference(3), cdbytes::Text("b")});
        session_->internal->generation.first_record = c.first;
        session_->internal->generation.last_record = c.last;
        STATUS status = 0;
        std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 1, source, &status);
        ASSERT_EQ(status, NOERROR);
        std::vector<std::pair<WORD, WORD>> definitions;
        for (const Record& r : Only(out, kPabDefinition)) definitions.push_back({Word(r, 4), Word(r, 14)});
        EXPECT_EQ(definitions, (std::vector<std::pair<WORD, WORD>>{{3, 720}, {5, 900}}));
        std::vector<WORD> references;
        for (const Record& r : Only(out, kPabReference)) references.push_back(Word(r, 2));
        EXPECT_EQ(references, (std::vector<WORD>{3, 5}));
    }
}

// Moved ids are 16-bit: a copied definition or reference whose id would
// pass 65,535 fails the append with 1027 rather than wrap onto an id the
// target holds (600 above 65,000 wrapped to 65). A definition equal to one
// of the target's takes that id and moves nothing.
TEST_F(AppendChunkTest, MovedIdPastSixteenBitsFails) {
    StoreBody({Definition(65, 1440), cdbytes::PabReference(65), cdbytes::Text("t"), cdbytes::Paragraph(),
               Definition(65000, 2000), cdbytes::PabReference(65000), cdbytes::Text("u")},
              "Everything");
    const struct Case {
        const char* what;
        std::vector<Bytes> records;
        WORD first;
        WORD last;
        WORD highest;
        STATUS status;
    } cases[] = {
        {"definition 600", {Definition(600, 720), cdbytes::PabReference(600), cdbytes::Text("x")}, 0, 0, 65000,
         STATUS_STRUCTURE_ERROR},
        {"reference to 600 before the range",
         {Definition(600, 720), cdbytes::PabReference(600), cdbytes::Text("x")}, 2, 3, 65000,
         STATUS_STRUCTURE_ERROR},
        {"highest id 65,535", {Definition(1, 720), cdbytes::PabReference(1), cdbytes::Text("x")}, 0, 0, 65535,
         STATUS_STRUCTURE_ERROR},
        {"the last id that fits", {Definition(534, 720), cdbytes::PabReference(534), cdbytes::Text("x")}, 0, 0,
         65000, NOERROR},
        {"equal to the target's", {Definition(600, 1440), cdbytes::PabReference(600), cdbytes::Text("x")}, 0, 0,
         65000, NOERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TarvoRTChunk* source = Source(c.records);
        session_->internal->generation.first_record = c.first;
        session_->internal->generation.last_record = c.last;
        STATUS status = 0;
        std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, c.highest, source, &status);
        EXPECT_EQ(status, c.status);
        if (status != NOERROR) continue;
        for (const Record& r : Only(out, kPabDefinition)) EXPECT_TRUE(Word(r, 4) == 65535 || Word(r, 4) == 65);
        for (const Record& r : Only(out, kPabReference)) EXPECT_TRUE(Word(r, 2) == 65535 || Word(r, 2) == 65);
    }
}

TEST_F(AppendChunkTest, RecordsOutsideTheRangeAreNotCopied) {
    TarvoRTChunk* source = Source({cdbytes::Text("a"), cdbytes::Text("b"), cdbytes::Text("c"), cdbytes::Text("d")});
    session_->internal->generation.first_record = 2;
    session_->internal->generation.last_record = 3;
    STATUS status = 0;
    std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
    ASSERT_EQ(status, NOERROR);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(TextOf(out[0]), "b");
    EXPECT_EQ(TextOf(out[1]), "c");
}

TEST_F(AppendChunkTest, SameNoteSourceIsWalkedWithoutBeingReleased) {
    STATUS status = 0;
    item_->internal->pending = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    body_context* own = item_->internal->pending;
    std::vector<Record> out = RunAppend(APPEND_ACTION_ROW, 0, nullptr, &status, 1);
    ASSERT_EQ(status, NOERROR);
    EXPECT_EQ(item_->internal->pending, own);
    ASSERT_NE(own->records, nullptr);
    EXPECT_EQ(Only(out, kText).size(), 1u);
    EXPECT_EQ(TextOf(Only(out, kText).at(0)), "target");
}

TEST_F(AppendChunkTest, SpannedRowCannotBeAppended) {
    struct Case {
        uint8_t flags;
        uint8_t rowSpan;
    } const cases[] = {{0x08, 1}, {0, 2}};
    for (const Case& c : cases) {
        StoreBody({cdbytes::TableBegin(), Cell(0, c.flags, c.rowSpan), cdbytes::PabReference(1), cdbytes::Text("x"),
                   cdbytes::TableEnd()},
                  "Everything");
        STATUS status = 0;
        RunAppend(APPEND_ACTION_ROW, 0, nullptr, &status, 0);
        EXPECT_EQ(status, STATUS_INTERRUPTED);
        EXPECT_EQ(extended_, EXTENDED_SPANNED_ROW);
    }
}

TEST_F(AppendChunkTest, CellStringWithoutTextKeyIsTheCellText) {
    char plain[] = "hello there";
    STATUS status = 0;
    std::vector<Record> out = AppendRowWithCellString(plain, &status);
    ASSERT_EQ(status, NOERROR);
    ASSERT_EQ(SignaturesOf(out), (std::vector<WORD>{kTableCell, kParagraph, kPabReference, kText}));
    EXPECT_EQ(TextOf(out.back()), "hello there");
}

// "BackgroundImage=" gives the new cell its background image resource.
TEST_F(AppendChunkTest, CellStringWithABackgroundImage) {
    char properties[] = "Text=x BackgroundImage=back.gif";
    STATUS status = 0;
    std::vector<Record> out = AppendRowWithCellString(properties, &status);
    ASSERT_EQ(status, NOERROR);
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(TextOf(out[3]), "x");
    bool named = false;
    for (size_t i = 4; i < out.size(); ++i) {
        const std::string bytes(out[i].bytes.begin(), out[i].bytes.end());
        named = named || bytes.find("back.gif") != std::string::npos;
    }
    EXPECT_TRUE(named) << "a record after the text names the image";
}

// Row heights are inches turned into twips with the clamp: a huge value
// gives the largest word instead of a wrapped one.
TEST_F(AppendChunkTest, RowHeightIsClamped) {
    StoreBody({cdbytes::TableBegin(), Cell(0, 0, 1), cdbytes::Text("old"), cdbytes::TableEnd()}, "Everything");
    open_table_ = true;
    struct Case {
        const char* properties;
        WORD twips;
    } const cases[] = {{"Text=a;RowHeight=1", 1440}, {"Text=a;RowHeight=1e30", 65535}, {"Text=a;RowHeight=-3", 0},
                       {"Text=a;RowHeight=nan", 0}};
    for (const Case& c : cases) {
        std::string properties = c.properties;
        session_->internal->table_columns.properties[0] = &properties[0];
        STATUS status = 0;
        std::vector<Record> out = RunAppend(APPEND_ACTION_ROW, 0, nullptr, &status, 0, nullptr, 2, 3);
        session_->internal->table_columns.properties[0] = nullptr;
        ASSERT_EQ(status, NOERROR) << c.properties;
        std::vector<Record> heights = Only(out, kRowHeight);
        ASSERT_EQ(heights.size(), 1u) << c.properties;
        EXPECT_EQ(Word(heights[0], 2), c.twips) << c.properties;
    }
}

// Image sizes are whole numbers held to a word, never wrapped.
TEST_F(AppendChunkTest, ImageSizeIsClamped) {
    Bytes payload;
    cdbytes::PutWord(payload, 1);   // GIF
    cdbytes::PutWord(payload, 10);  // width
    cdbytes::PutWord(payload, 20);  // height
    payload.resize(22, 0);
    Store(SourceNote({cdbytes::LongRecord(kImageHeader, payload)}, NOTE_CLASS_FORM, "logo", "$ImageData"));
    std::string properties = "ImageWidth=99999;ImageHeight=300";
    session_->internal->operation_properties = properties.c_str();
    STATUS status = 0;
    std::vector<Record> out = RunAppend(APPEND_ACTION_IMAGE_RESOURCE, 0, nullptr, &status, 1, "logo");
    session_->internal->operation_properties = nullptr;
    ASSERT_EQ(status, NOERROR);
    std::vector<Record> headers = Only(out, kImageHeader);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(Word(headers[0], 10), 65535);
    EXPECT_EQ(Word(headers[0], 12), 300);
}

// After the font merge the copied text names its face by the target's
// number for it.
TEST_F(AppendChunkTest, CopiedTextTakesTheTargetsFaceNumber) {
    Bytes mine = FontTableRecord({{5, 0x31, "Courier New"}});
    NSFItemDelete(note_, "$Fonts", 6);
    ASSERT_EQ(NSFItemAppend(note_, 0, "$Fonts", 6, TYPE_COMPOSITE, mine.data(), static_cast<DWORD>(mine.size())),
              NOERROR);
    NOTEHANDLE note = SourceNote({cdbytes::Text("arial", 0x0A000005)});
    Bytes theirs = FontTableRecord({{5, 0x22, "Arial"}});
    ASSERT_EQ(NSFItemAppend(note, 0, "$Fonts", 6, TYPE_COMPOSITE, theirs.data(), static_cast<DWORD>(theirs.size())),
              NOERROR);
    TarvoRTChunk* source = ChunkOf(ItemOf(note));
    STATUS status = 0;
    std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
    ASSERT_EQ(status, NOERROR);
    ASSERT_EQ(out.size(), 1u);
    char name[64] = "";
    TarvoRTItem* reader = ItemOf(note_);
    ASSERT_EQ(reader->FindFaceByID(out[0].bytes[4], name), 1);
    EXPECT_STREQ(name, "Arial");
}

TEST_F(AppendChunkTest, LinksByIndexAreInlined) {
    NOTEHANDLE note = SourceNote({cdbytes::DocLink(1), cdbytes::Text("x")});
    Links(note, 2, 2);
    TarvoRTChunk* source = ChunkOf(ItemOf(note));
    STATUS status = 0;
    std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
    ASSERT_EQ(status, NOERROR);
    ASSERT_EQ(SignaturesOf(out), (std::vector<WORD>{kLinkInline, kText}));
    ASSERT_EQ(out[0].bytes.size(), 44u);
    EXPECT_EQ(out[0].bytes[4], 0x11);
    EXPECT_EQ(out[0].bytes[43], 0x11);
}

// An index equal to the count, or one whose entry the value does not hold,
// is a broken reference: message, record dropped, the append goes on.
TEST_F(AppendChunkTest, BrokenLinkReferencesAreDropped) {
    struct Case {
        uint16_t index;
        uint16_t count;
        int entries;
    } const cases[] = {{2, 2, 2}, {1, 5, 1}, {0, 1, 0}};
    for (const Case& c : cases) {
        NOTEHANDLE note = SourceNote({cdbytes::DocLink(c.index), cdbytes::Text("x")});
        Links(note, c.count, c.entries);
        TarvoRTChunk* source = ChunkOf(ItemOf(note));
        MessageCapture capture;
        capture.Start();
        STATUS status = 0;
        std::vector<Record> out = RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
        capture.Stop();
        EXPECT_EQ(status, NOERROR);
        EXPECT_EQ(SignaturesOf(out), (std::vector<WORD>{kText}));
        ASSERT_FALSE(CapturedMessages().empty());
        EXPECT_EQ(CapturedMessages().back(), "DOVRA: Broken $Links reference");
    }
}

// A link-data record whose index or data would lie past its own end.
TEST_F(AppendChunkTest, LinkDataIndexIsBoundByTheRecord) {
    Bytes payload(24, 0);  // flags, kind, class, data length, run lengths
    payload[4] = 2;        // kind: by index
    payload[8] = 200;      // data length past the record
    Bytes record;
    cdbytes::PutWord(record, 0xFFF6);
    cdbytes::PutWord(record, static_cast<uint16_t>(4 + payload.size() + 4));
    record.insert(record.end(), payload.begin(), payload.end());
    cdbytes::PutWord(record, 0);  // index
    cdbytes::PutWord(record, 0);
    NOTEHANDLE note = SourceNote({record});
    Links(note, 1, 1);
    TarvoRTChunk* source = ChunkOf(ItemOf(note));
    STATUS status = 0;
    RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
    EXPECT_EQ(status, STATUS_BAD_ARGUMENT);
}

TEST_F(AppendChunkTest, AttachmentArrivesByteForByteAndLeavesNoTemporaryFile) {
    NOTEHANDLE note = SourceNote({FileHotspot("report.txt"), cdbytes::Text("x"), cdbytes::HotspotEnd(0xAA)});
    const std::string bytes = std::string("line one\n") + std::string(5000, 'z') + '\0' + "end";
    Attach(note, "report.txt", bytes);
    TarvoRTChunk* source = ChunkOf(ItemOf(note));
    const std::set<std::string> before = Files(temp_);
    STATUS status = 0;
    RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
    ASSERT_EQ(status, NOERROR);
    EXPECT_EQ(Files(temp_), before);
    unsigned char* read = nullptr;
    DWORD length = 0;
    ASSERT_EQ(ReadAttachmentByName(note_, "report.txt", &read, &length), NOERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), length), bytes);
    std::free(read);
}

// An OLE object record: the object (kept as an attachment of its name)
// arrives in the target; a name past the record is refused.
TEST_F(AppendChunkTest, OleObjectIsCarried) {
    auto ole = [](const std::string& name, uint16_t claimed) {
        Bytes payload(16, 0);
        payload[8] = static_cast<uint8_t>(claimed & 0xFF);  // attach name length
        payload[9] = static_cast<uint8_t>(claimed >> 8);
        payload.insert(payload.end(), name.begin(), name.end());
        Bytes record;
        cdbytes::PutWord(record, 0xFFA7);
        cdbytes::PutWord(record, static_cast<uint16_t>(4 + payload.size()));
        record.insert(record.end(), payload.begin(), payload.end());
        return record;
    };
    NOTEHANDLE note = SourceNote({ole("object1", 7), cdbytes::Text("x")});
    Attach(note, "object1", "ole bytes");
    TarvoRTChunk* source = ChunkOf(ItemOf(note));
    STATUS status = 0;
    RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
    ASSERT_EQ(status, NOERROR);
    unsigned char* read = nullptr;
    DWORD length = 0;
    ASSERT_EQ(ReadAttachmentByName(note_, "object1", &read, &length), NOERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), length), "ole bytes");
    std::free(read);

    TarvoRTChunk* longer = Source({ole("object1", 40), cdbytes::Text("x")});
    RunAppend(APPEND_ACTION_RT_CHUNK, 0, longer, &status);
    EXPECT_EQ(status, STATUS_BAD_ARGUMENT);
}

// Names from records go nowhere but into the attach name: nothing is
// written beside the temporary directory, and a name past the longest
// attachment name is refused.
TEST_F(AppendChunkTest, RecordNamesNeverLeaveTheTemporaryDirectory) {
    const std::string parent = dir_.path();
    struct Case {
        std::string name;
        STATUS status;
    } const cases[] = {{"../x", NOERROR}, {std::string(300, 'n'), STATUS_BAD_ARGUMENT}};
    for (const Case& c : cases) {
        NOTEHANDLE note = SourceNote({FileHotspot(c.name), cdbytes::Text("x")});
        Attach(note, "x", "payload");
        TarvoRTChunk* source = ChunkOf(ItemOf(note));
        const std::set<std::string> inside = Files(temp_);
        const std::set<std::string> beside = Files(parent);
        STATUS status = 0;
        RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Files(temp_), inside);
        EXPECT_EQ(Files(parent), beside);
        EXPECT_EQ(CountFileItems(note_), 0u);
    }
}

// A failure after an attachment was carried takes it away again.
TEST_F(AppendChunkTest, FailedAppendLeavesTheTargetsAttachments) {
    Attach(note_, "own.txt", "own");
    NOTEHANDLE note = SourceNote({FileHotspot("a.txt"), cdbytes::Text("x"), FileHotspot("b.txt")});
    Attach(note, "a.txt", "first");
    Attach(note, "b.txt", "second");
    TarvoRTChunk* source = ChunkOf(ItemOf(note));
    PlatformTestFailItemAppend(2);
    STATUS status = 0;
    RunAppend(APPEND_ACTION_RT_CHUNK, 0, source, &status);
    EXPECT_NE(status, NOERROR);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(CountFileItems(note_), 1u);
    attachment_file file;
    EXPECT_EQ(FindFileAttachment(note_, "own.txt", 7, &file), NOERROR);
    EXPECT_EQ(FindFileAttachment(note_, "a.txt", 5, &file), ERR_ITEM_NOT_FOUND);
}

}  // namespace
