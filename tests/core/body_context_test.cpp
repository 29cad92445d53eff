// Loading an item's values into one record list, and the list's nodes.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/status.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"

using cdbytes::Bytes;

namespace {

class BodyContextTest : public ItemOnNoteFixture {
protected:
    void TearDown() override {
        DeleteBodyContext(session_, context_);
        ItemOnNoteFixture::TearDown();
    }

    void AppendValue(const Bytes& records, const char* name = "Body") {
        ASSERT_EQ(NSFItemAppend(note_, 0, name, static_cast<WORD>(strlen(name)), TYPE_COMPOSITE, records.data(),
                                static_cast<DWORD>(records.size())),
                  NOERROR);
    }

    body_context* Load(WORD text = 0, WORD skip = 0, const char* name = "Body") {
        DeleteBodyContext(session_, context_);
        context_ = StoreItemsAndRecords(item_, skip, 0, nullptr, text, 0, note_, name);
        return context_;
    }

    std::vector<record_storage*> Nodes() {
        std::vector<record_storage*> nodes;
        for (record_storage* node = GetNextCDRecord(context_, nullptr); node; node = GetNextCDRecord(context_, node))
            nodes.push_back(node);
        return nodes;
    }

    body_context* context_ = nullptr;
};

// Three values of one name, written byte by byte.
struct ThreeValues {
    Bytes v1 = cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("Hello"),
                                 cdbytes::Paragraph()});
    Bytes v2 = cdbytes::Records({cdbytes::PreTableBegin(3, 5), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
                                 cdbytes::Text("a"), cdbytes::TableCell(2, 4), cdbytes::TableEnd(),
                                 cdbytes::Graphic(10, 20), cdbytes::Text("after")});
    Bytes v3 = cdbytes::Records({cdbytes::LongRecord(0x95, Bytes{7, 7}), cdbytes::Text("x"), cdbytes::Graphic(1, 2)});
};

TEST_F(BodyContextTest, ThreeValuesLoadAsOneNumberedListWithSideData) {
    ThreeValues f;
    AppendValue(f.v1);
    AppendValue(f.v2);
    AppendValue(f.v3);
    ASSERT_NE(Load(1), nullptr);
    EXPECT_EQ(context_->status, NOERROR);
    EXPECT_EQ(context_->value_type, TYPE_COMPOSITE);

    std::vector<record_storage*> nodes = Nodes();
    const WORD expected[] = {0xFF82, 0x83, 0xFF85, 0x81, 0xFFFB, 0xA3, 0xA4, 0xFF85,
                             0xA4,   0xA5, 0x99,   0xFF85, 0x95, 0xFF85, 0x99};
    ASSERT_EQ(nodes.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i]->signature, expected[i]);
        EXPECT_EQ(nodes[i]->count, i + 1);
        EXPECT_EQ(nodes[i]->prev, i ? nodes[i - 1] : nullptr);
        EXPECT_EQ(GetPreviousCDRecord(context_, nodes[i]), i ? nodes[i - 1] : nullptr);
        EXPECT_TRUE(nodes[i]->flags & RECORD_OWNS_DATA);
    }
    EXPECT_EQ(context_->last_record, nodes.back());

    // Body items: one per value, with the record numbers each gave.
    body_item* value = context_->first_body_item;
    const WORD ranges[3][2] = {{1, 4}, {5, 12}, {13, 15}};
    const Bytes* values[3] = {&f.v1, &f.v2, &f.v3};
    for (int i = 0; i < 3; ++i, value = value->next) {
        SCOPED_TRACE(i);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->sequence, i + 1);
        EXPECT_EQ(value->first_record, ranges[i][0]);
        EXPECT_EQ(value->last_record, ranges[i][1]);
        EXPECT_EQ(value->size, values[i]->size() + 2);  // type word included
    }
    EXPECT_EQ(value, nullptr);

    // Native forms: the definition and the graphic grow, text keeps its odd
    // length with a NUL pad byte.
    EXPECT_EQ(nodes[0]->length, 72u);
    EXPECT_EQ(reinterpret_cast<CDPABDEFINITION*>(nodes[0]->data)->Header.Length, 72);
    EXPECT_EQ(reinterpret_cast<CDPABDEFINITION*>(nodes[0]->data)->Flags2, 0x0494);
    EXPECT_EQ(nodes[10]->length, 32u);
    EXPECT_EQ(reinterpret_cast<CDGRAPHIC*>(nodes[10]->data)->DestHeight, 20);
    EXPECT_EQ(nodes[2]->length, 13u);
    EXPECT_EQ(nodes[2]->data[13], 0);

    // Text side data points into the record.
    record_text_info* text = static_cast<record_text_info*>(nodes[2]->side_data);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->text, text->length), "Hello");
    EXPECT_EQ(text->text, reinterpret_cast<char*>(nodes[2]->data + 8));

    // Tables: sizes from the cells, cells know their table and pretable.
    record_table_info* table = static_cast<record_table_info*>(nodes[5]->side_data);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows, 3);
    EXPECT_EQ(table->columns, 5);
    for (int cell : {6, 8}) {
        record_cell_info* info = static_cast<record_cell_info*>(nodes[cell]->side_data);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->table_begin, nodes[5]);
        EXPECT_EQ(info->pretable, nodes[4]);
    }

    // A graphic inside its value: canonical offset just past it, type word
    // included; the same as computed afterwards from the list.
    size_t pastGraphic = 2 + 48 + 14 + 18 + 10 + 18 + 8 + 30;
    record_position_info* graphic = static_cast<record_position_info*>(nodes[10]->side_data);
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->offset, pastGraphic);
    EXPECT_EQ(graphic->sequence, 2);
    body_item* second = context_->first_body_item->next;
    EXPECT_EQ(CalculateImageOffsetWord(item_, second, nodes[10]), pastGraphic);
    EXPECT_EQ(second->buffer_start[pastGraphic], 0x85);  // the next record starts there

    // 0x95: offset of the record itself.
    record_position_info* position = static_cast<record_position_info*>(nodes[12]->side_data);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->offset, 2u);
    EXPECT_EQ(position->sequence, 3);

    // A graphic that ends its value points into the next value.
    record_position_info* last = static_cast<record_position_info*>(nodes[14]->side_data);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->offset, 2u + 32u);
    EXPECT_EQ(last->sequence, 4);
}

TEST_F(BodyContextTest, MissingItemGivesAnEmptyContext) {
    ASSERT_NE(Load(), nullptr);
    EXPECT_EQ(context_->status, NOERROR);
    EXPECT_EQ(context_->records, nullptr);
    EXPECT_EQ(context_->first_body_item, nullptr);
    EXPECT_EQ(GetNextCDRecord(nullptr, nullptr), nullptr);
}

TEST_F(BodyContextTest, ArgumentsWithoutNoteOrNameGiveNoContext) {
    EXPECT_EQ(StoreItemsAndRecords(nullptr, 0, 0, nullptr, 0, 0, note_, "Body"), nullptr);
    EXPECT_EQ(StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, ""), nullptr);
    // The item holds no note yet.
    EXPECT_EQ(StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr), nullptr);
}

// A load that cannot run must not look like an empty item: written back,
// that would replace the item's records by nothing.
TEST_F(BodyContextTest, LoadThatCannotRunFailsWithAStatus) {
    AppendValue(cdbytes::Records({cdbytes::Paragraph()}));
    // The name's length does not fit the platform's 16-bit length (it
    // would wrap to 4 and name Body).
    const std::string wrapping = "Body" + std::string(65536, 'x');
    TarvoRTItem orphan(nullptr);
    struct Case {
        const char* what;
        TarvoRTItem* item;
        const char* name;
    } cases[] = {{"item without session", &orphan, "Body"}, {"name past 16 bits", item_, wrapping.c_str()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteBodyContext(session_, context_);
        context_ = StoreItemsAndRecords(c.item, 0, 0, nullptr, 0, 0, note_, c.name);
        ASSERT_NE(context_, nullptr);
        EXPECT_EQ(context_->status, STATUS_BAD_ARGUMENT);
        EXPECT_EQ(context_->records, nullptr);
        EXPECT_EQ(SaveBodyItems(context_, item_), STATUS_BAD_ARGUMENT);
    }
}

TEST_F(BodyContextTest, TextListBecomesOneTextRecord) {
    ASSERT_EQ(NSFItemAppendTextList(note_, "Body", "one", 3, TRUE), NOERROR);
    ASSERT_EQ(NSFItemAppendTextList(note_, "Body", "two", 3, TRUE), NOERROR);
    ASSERT_NE(Load(1), nullptr);
    EXPECT_EQ(context_->status, NOERROR);
    std::vector<record_storage*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->signature, 0xFF85);
    EXPECT_EQ(nodes[0]->length, 8u + 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(nodes[0]->data) + 8, 7), "one;two");
    EXPECT_EQ(reinterpret_cast<CDTEXT*>(nodes[0]->data)->Header.Length, 15);
    ASSERT_NE(context_->first_body_item, nullptr);
    EXPECT_EQ(context_->first_body_item->size, 15u);
}

// A context handed in with records keeps them; the text record follows.
TEST_F(BodyContextTest, TextItemLoadedIntoAFilledContextFollowsItsRecords) {
    AppendValue(cdbytes::Records({cdbytes::Paragraph(), cdbytes::PabReference(1)}));
    ASSERT_EQ(NSFItemAppendTextList(note_, "Title", "one", 3, TRUE), NOERROR);
    ASSERT_NE(Load(), nullptr);
    ASSERT_EQ(StoreItemsAndRecords(item_, 0, 0, context_, 0, 0, note_, "Title"), context_);
    EXPECT_EQ(context_->status, NOERROR);
    std::vector<record_storage*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->signature, 0x81);
    EXPECT_EQ(nodes[2]->signature, 0xFF85);
    EXPECT_EQ(nodes[2]->count, 3);
    EXPECT_EQ(nodes[2]->prev, nodes[1]);
    EXPECT_EQ(context_->last_record, nodes[2]);
    body_item* text = context_->last_body_item;
    ASSERT_NE(text, context_->first_body_item);
    EXPECT_EQ(context_->first_body_item->next, text);
    EXPECT_EQ(text->sequence, 2);
    EXPECT_EQ(text->first_record, 3);
    EXPECT_EQ(text->last_record, 3);
}

TEST_F(BodyContextTest, SkipOptionNumbersOnlyStoredRecords) {
    Bytes colour{0xD2, 8, 0, 0, 0, 0, 0, 0};
    AppendValue(cdbytes::Records({cdbytes::Begin(0xFF85), colour, cdbytes::Text("t"), cdbytes::End(0xFF85),
                                  cdbytes::Begin(0x99), cdbytes::Paragraph()}));
    ASSERT_NE(Load(0, 1), nullptr);
    EXPECT_EQ(context_->status, NOERROR);
    std::vector<record_storage*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->signature, 0xFF85);
    EXPECT_EQ(nodes[1]->signature, 0xDD);
    EXPECT_EQ(nodes[2]->count, 3);
    EXPECT_EQ(context_->first_body_item->first_record, 1);
    EXPECT_EQ(context_->first_body_item->last_record, 3);
}

// The offset of an image stored by the loader is the one computed from the
// list afterwards, whether or not the skip option left records out: the
// skipped records still sit before the image in the stored value.
TEST_F(BodyContextTest, ImageOffsetsCountRecordsTheSkipOptionLeavesOut) {
    Bytes colour{0xD2, 8, 0, 0, 0, 0, 0, 0};
    AppendValue(cdbytes::Records({cdbytes::Begin(0xFF85), colour, cdbytes::Text("t"), cdbytes::End(0xFF85),
                                  cdbytes::Graphic(3, 4), cdbytes::Paragraph()}));
    const DWORD pastGraphic = 2 + 6 + 8 + 10 + 6 + 30;
    for (WORD skip : {0, 1}) {
        SCOPED_TRACE(skip);
        ASSERT_NE(Load(0, skip), nullptr);
        EXPECT_EQ(context_->status, NOERROR);
        record_storage* graphic = nullptr;
        for (record_storage* node : Nodes())
            if (node->signature == SIG_CD_GRAPHIC) graphic = node;
        ASSERT_NE(graphic, nullptr);
        EXPECT_EQ(graphic->count, skip ? 2 : 5);
        record_position_info* stored = static_cast<record_position_info*>(graphic->side_data);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->offset, pastGraphic);
        EXPECT_EQ(CalculateImageOffsetWord(item_, context_->first_body_item, graphic), pastGraphic);
        EXPECT_EQ(context_->first_body_item->buffer_start[pastGraphic], 0x81);  // the paragraph
    }
}

// An offset past 16 bits is stored whole by the loader and reported as 0
// (never an image offset) rather than cut, also for records made in memory.
TEST_F(BodyContextTest, ImageOffsetPastSixteenBitsIsReportedNotCut) {
    AppendValue(cdbytes::Records({cdbytes::Text(std::string(59992, 'a')), cdbytes::Text(std::string(5992, 'b')),
                                  cdbytes::Graphic(3, 4), cdbytes::Paragraph()}));
    ASSERT_NE(Load(), nullptr);
    ASSERT_EQ(context_->status, NOERROR);
    std::vector<record_storage*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 4u);
    record_position_info* stored = static_cast<record_position_info*>(nodes[2]->side_data);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->offset, 2u + 60000u + 6000u + 30u);
    EXPECT_EQ(CalculateImageOffsetWord(item_, context_->first_body_item, nodes[2]), 0);

    // Nodes made in memory: measured in canonical form, no stored value.
    body_context* output = NewOutputBodyContext(note_, "Body");
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(OpenOutputBuffer(session_, output), NOERROR);
    struct Made {
        WORD signature;
        DWORD length;
    } made[] = {{SIG_CD_TEXT, 108}, {SIG_CD_GRAPHIC, 32}, {SIG_CD_TEXT, 40000}, {SIG_CD_TEXT, 40000},
                {SIG_CD_GRAPHIC, 32}};
    std::vector<record_storage*> madeNodes;
    for (const Made& m : made) {
        record_storage* node = NewRecordStorage(m.length);
        ASSERT_NE(node, nullptr);
        node->CreateRecordData(m.signature, m.length, m.length);
        node->data[0] = static_cast<BYTE>(m.signature);
        node->data[1] = static_cast<BYTE>(m.signature >> 8);
        if (m.signature == SIG_CD_TEXT) {
            node->data[2] = static_cast<BYTE>(m.length);
            node->data[3] = static_cast<BYTE>(m.length >> 8);
        } else {
            node->data[4] = static_cast<BYTE>(m.length);  // native long header: length after 2 pad bytes
        }
        ASSERT_EQ(AppendBodyRecord(output, node), NOERROR);
        madeNodes.push_back(node);
    }
    EXPECT_EQ(CalculateImageOffsetWord(item_, output->first_body_item, madeNodes[1]), 2 + 108 + 30);
    EXPECT_EQ(CalculateImageOffsetWord(item_, output->first_body_item, madeNodes[4]), 0);
    DeleteBodyContext(session_, output);
}

// A header's length is checked against the bytes left in its value, and a
// record the codec refuses is not copied: the load stops there, keeps what
// it loaded and tells the caller and the item. A record that runs past its
// value, or whose length is shorter than its header, leaves a list that is
// part of the item, never written back.
TEST_F(BodyContextTest, CorruptHeadersStopTheLoadWithAStatus) {
    struct Case {
        const char* name;
        Bytes bad;
        STATUS status;
        WORD partial;
    } cases[] = {
        {"length past the value", cdbytes::WordRecordClaiming(0xFF85, 400, Bytes{1, 2, 3, 4}), ERR_CD_TRUNCATED, 1},
        {"long length past the value", cdbytes::LongRecord(0x99, Bytes(30, 0)), ERR_CD_TRUNCATED, 1},
        {"length below the header", cdbytes::WordRecordClaiming(0xFF85, 2, Bytes{0, 0}), ERR_CD_BAD_LENGTH, 1},
        {"header cut by the value end", Bytes{0x99, 0x00, 0x10, 0x00}, ERR_CD_TRUNCATED, 1},
        {"record longer than the codec takes", cdbytes::LongRecord(0x99, Bytes(70000, 0)), ERR_CD_TOO_LONG, 0},
    };
    // The long record claims 36 bytes but only 6 + 30 - 6 follow.
    cases[1].bad.resize(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSFItemDelete(note_, "Body", 4);
        Bytes value = cdbytes::Records({cdbytes::Paragraph(), cdbytes::PabReference(1)});
        value.insert(value.end(), c.bad.begin(), c.bad.end());
        AppendValue(value);
        AppendValue(cdbytes::Records({cdbytes::Paragraph()}));
        item_->last_status = 0;
        item_->extended_error = 0;
        ASSERT_NE(Load(), nullptr);
        EXPECT_EQ(context_->status, c.status);
        EXPECT_EQ(context_->partial, c.partial);
        EXPECT_EQ(Nodes().size(), 2u);
        EXPECT_EQ(item_->last_status, c.status);
        EXPECT_NE(item_->extended_error, 0);
        // A partial list is never written back.
        EXPECT_EQ(SaveBodyItems(context_, item_), c.partial ? STATUS(STATUS_PARTIAL_ITEM) : c.status);
    }
}

// A failed load of another item (another note's, or another name of this
// note) is not this item's: its last status and extended error stay.
TEST_F(BodyContextTest, FailedLoadOfAnotherItemDoesNotMarkThisItem) {
    AppendValue(cdbytes::Records({cdbytes::Paragraph()}));
    Bytes corrupt = cdbytes::Records({cdbytes::Paragraph()});
    cdbytes::AppendRecord(corrupt, cdbytes::WordRecordClaiming(0xFF85, 400, Bytes{1, 2, 3, 4}));
    AppendValue(corrupt, "Other");
    NOTEHANDLE otherNote = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &otherNote), NOERROR);
    ASSERT_EQ(NSFItemAppend(otherNote, 0, "Body", 4, TYPE_COMPOSITE, corrupt.data(), static_cast<DWORD>(corrupt.size())),
              NOERROR);
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    ASSERT_EQ(item_->last_status, NOERROR);
    ASSERT_EQ(item_->extended_error, 0);

    struct Case {
        const char* what;
        NOTEHANDLE note;
        const char* name;
    } cases[] = {{"another note's item", otherNote, "Body"}, {"another item of the note", note_, "Other"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteBodyContext(session_, context_);
        context_ = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, c.note, c.name);
        ASSERT_NE(context_, nullptr);
        EXPECT_EQ(context_->status, ERR_CD_TRUNCATED);
        EXPECT_EQ(item_->last_status, NOERROR);
        EXPECT_EQ(item_->extended_error, 0);
    }
    // Its own item still reports.
    AppendValue(cdbytes::WordRecordClaiming(0xFF85, 400, Bytes{1, 2}));
    DeleteBodyContext(session_, context_);
    context_ = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "body");
    ASSERT_NE(context_, nullptr);
    EXPECT_EQ(context_->status, ERR_CD_TRUNCATED);
    EXPECT_EQ(item_->last_status, ERR_CD_TRUNCATED);
    EXPECT_NE(item_->extended_error, 0);
    NSFNoteClose(otherNote);
}

// A value of another type among the rich text values cannot join the list:
// the load stops there with the records before it.
TEST_F(BodyContextTest, ValueOfAnotherTypeStopsTheLoad) {
    AppendValue(cdbytes::Records({cdbytes::Paragraph(), cdbytes::PabReference(1)}));
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_TEXT, "text", 4), NOERROR);
    AppendValue(cdbytes::Records({cdbytes::Paragraph()}));
    ASSERT_NE(Load(), nullptr);
    EXPECT_EQ(context_->status, ERR_BAD_ITEM_TYPE);
    EXPECT_EQ(Nodes().size(), 2u);
    EXPECT_EQ(item_->last_status, ERR_BAD_ITEM_TYPE);
    EXPECT_EQ(SaveBodyItems(context_, item_), ERR_BAD_ITEM_TYPE);
}

// Length 0 or type 0 ends the records of that value; later values load.
// With only zero padding after it the list is the whole item; with other
// bytes after it the list holds part of it.
TEST_F(BodyContextTest, ZeroHeaderEndsItsValue) {
    struct Case {
        const char* what;
        Bytes after;  // the zero header and what follows it in its value
        WORD partial;
    } cases[] = {
        {"zero padding", Bytes{0, 0, 0, 0}, 0},
        {"zero length word header, padding", Bytes{0x85, 0xFF, 0, 0, 0, 0}, 0},
        {"zero length word header, a record", cdbytes::Records({Bytes{0x85, 0xFF, 0, 0}, cdbytes::Paragraph()}), 1},
        {"type 0, a record", cdbytes::Records({Bytes{0, 0, 0, 0, 0, 0}, cdbytes::Text("lost")}), 1},
        {"zero length long header, one byte", Bytes{0x99, 0, 0, 0, 0, 0, 0, 7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "Body", 4);
        Bytes value = cdbytes::Records({cdbytes::Paragraph()});
        value.insert(value.end(), c.after.begin(), c.after.end());
        AppendValue(value);
        AppendValue(cdbytes::Records({cdbytes::PabReference(2)}));
        ASSERT_NE(Load(), nullptr);
        EXPECT_EQ(context_->status, NOERROR);
        EXPECT_EQ(context_->partial, c.partial);
        std::vector<record_storage*> nodes = Nodes();
        ASSERT_EQ(nodes.size(), 2u);
        EXPECT_EQ(nodes[1]->signature, 0x83);
        EXPECT_EQ(nodes[1]->count, 2);
    }
}

TEST_F(BodyContextTest, GetBodyRecordReadsTheThreeHeaderForms) {
    struct Case {
        Bytes record;
        DWORD length;
        WORD type;
        STATUS status;
    } cases[] = {
        {cdbytes::Paragraph(), 2, 0x81, NOERROR},
        {cdbytes::Text("ab"), 10, 0xFF85, NOERROR},
        {cdbytes::Graphic(1, 1), 30, 0x99, NOERROR},
        {Bytes{0x99, 0x00, 0, 0, 0, 0}, 0, 0x99, STATUS_NOT_FOUND},
        {Bytes{0x85, 0xFF, 0, 0}, 0, 0xFF85, STATUS_NOT_FOUND},
        {Bytes{0x00, 0x00, 8, 0, 0, 0}, 8, 0, STATUS_NOT_FOUND},
    };
    for (const Case& c : cases) {
        DWORD length = 99;
        WORD type = 99;
        EXPECT_EQ(GetBodyRecord(c.record.data(), &length, &type), c.status);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(GetBodyRecordChecked(c.record.data(), static_cast<DWORD>(c.record.size()), &length, &type),
                  c.status);
    }
    DWORD length;
    WORD type;
    EXPECT_EQ(GetBodyRecordChecked(cdbytes::Text("ab").data(), 9, &length, &type), ERR_CD_TRUNCATED);
    EXPECT_EQ(GetBodyRecordChecked(nullptr, 9, &length, &type), ERR_CD_TRUNCATED);
}

// Record numbers are 16-bit: the 65,536th record stops the load.
TEST_F(BodyContextTest, MoreThan65535RecordsFailWithoutWrapping) {
    Bytes paragraphs;
    for (int i = 0; i < 24000; ++i) cdbytes::AppendRecord(paragraphs, cdbytes::Paragraph());
    AppendValue(paragraphs);
    AppendValue(paragraphs);
    Bytes last(paragraphs.begin(), paragraphs.begin() + 2 * (65536 - 48000));
    AppendValue(last);
    ASSERT_NE(Load(), nullptr);
    EXPECT_EQ(context_->status, ERR_ITEM_TOO_BIG);
    EXPECT_EQ(context_->last_record->count, 65535);
    EXPECT_EQ(item_->last_status, ERR_ITEM_TOO_BIG);
    // Appending past the limit is refused too.
    record_storage* node = NewRecordStorage(2);
    node->CreateRecordData(0x81, 2, 2);
    EXPECT_EQ(AppendBodyRecord(context_, node), ERR_ITEM_TOO_BIG);
    FreeRecordStorage(node);
}

TEST_F(BodyContextTest, NodesLinkAndCarryInlineData) {
    body_context* context = NewOutputBodyContext(note_, "Body");
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->output_flag, 1u);
    record_storage* a = NewRecordStorage(4);
    record_storage* c = NewRecordStorage(2);
    a->CreateRecordData(0x83, 4, 4);
    c->CreateRecordData(0x81, 2, 2);
    EXPECT_EQ(a->count, 1);  // made nodes count from 0
    ASSERT_EQ(AppendBodyRecord(context, a), NOERROR);
    ASSERT_EQ(AppendBodyRecord(context, c), NOERROR);
    EXPECT_EQ(c->count, 2);
    record_storage* b = NewRecordStorage(0);
    c->InsertRecordBefore(b);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    record_storage* d = NewRecordStorage(0);
    c->InsertRecordAfter(d);
    EXPECT_EQ(c->next, d);
    EXPECT_EQ(d->prev, c);
    EXPECT_EQ(d->next, nullptr);
    DeleteBodyContext(session_, context);
}


// Multi-byte characters of a text record become "&#%u;" in an owned copy.
TEST_F(BodyContextTest, CharacterReferencesCopyMultiByteText) {
    AppendValue(cdbytes::Records({cdbytes::Text(std::string("5 \x14\x20\xAC net")), cdbytes::Text("plain")}));
    DeleteBodyContext(session_, context_);
    context_ = StoreItemsAndRecords(item_, 0, 0, nullptr, 1, 1, note_, "Body");
    ASSERT_NE(context_, nullptr);
    EXPECT_EQ(context_->status, NOERROR);
    std::vector<record_storage*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    record_text_info* converted = static_cast<record_text_info*>(nodes[0]->side_data);
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(nodes[0]->flags & RECORD_SIDE_OWNS_TEXT);
    EXPECT_EQ(std::string(converted->text, converted->length), "5 &#8364; net");
    // Single-byte text keeps the pointer into the record.
    record_text_info* plain = static_cast<record_text_info*>(nodes[1]->side_data);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(nodes[1]->flags & RECORD_SIDE_OWNS_TEXT);
    EXPECT_EQ(plain->text, reinterpret_cast<char*>(nodes[1]->data + 8));
}

}  // namespace
