// Writing a record list back as item values, and the output buffers.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/sink_output.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"

using cdbytes::Bytes;

namespace {

class BodySaveTest : public ItemOnNoteFixture {
protected:
    void TearDown() override {
        PlatformTestResetFailures();
        for (body_context* context : contexts_) DeleteBodyContext(session_, context);
        ItemOnNoteFixture::TearDown();
    }

    void AppendValue(const Bytes& records) {
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, records.data(), static_cast<DWORD>(records.size())),
                  NOERROR);
    }

    body_context* Load() {
        body_context* context = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "Body");
        contexts_.push_back(context);
        return context;
    }

    // Every value of Body without its type word.
    std::vector<Bytes> Values() {
        std::vector<Bytes> values;
        BLOCKID item, value;
        WORD type = 0;
        DWORD length = 0;
        STATUS status = NSFItemInfo(note_, "Body", 4, &item, &type, &value, &length);
        while (status == NOERROR) {
            const BYTE* data = static_cast<const BYTE*>(OSLockBlock(value));
            EXPECT_EQ(type, TYPE_COMPOSITE);
            values.emplace_back(data + 2, data + length);
            OSUnlockBlock(value);
            BLOCKID previous = item;
            status = NSFItemInfoNext(note_, previous, "Body", 4, &item, &type, &value, &length);
        }
        return values;
    }

    // Loads Body, replaces it by the list written back, and returns the list.
    body_context* LoadAndSave(DWORD* appended = nullptr) {
        body_context* context = Load();
        EXPECT_EQ(context->status, NOERROR);
        EXPECT_EQ(NSFItemDelete(note_, "Body", 4), NOERROR);
        EXPECT_EQ(SaveBodyItemsCounted(context, item_, appended), NOERROR);
        return context;
    }

    static void ExpectSameRecords(body_context* a, body_context* b) {
        record_storage* x = a->records;
        record_storage* y = b->records;
        for (; x && y; x = x->next, y = y->next) {
            SCOPED_TRACE(x->count);
            ASSERT_EQ(x->signature, y->signature);
            ASSERT_EQ(x->length, y->length);
            ASSERT_EQ(x->count, y->count);
            ASSERT_EQ(memcmp(x->data, y->data, x->length + (x->length & 1)), 0);
        }
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(y, nullptr);
    }

    // A native 2-byte PARAGRAPH node.
    static record_storage* NewParagraph() {
        record_storage* paragraph = NewRecordStorage(2);
        paragraph->CreateRecordData(0x81, 2, 2);
        paragraph->data[0] = 0x81;
        paragraph->data[1] = 2;
        return paragraph;
    }

    static Bytes TextOfLength(size_t canonicalLength) { return cdbytes::Text(std::string(canonicalLength - 8, 'q')); }

    std::vector<body_context*> contexts_;
};

TEST_F(BodySaveTest, LoadSaveLoadIsByteIdentical) {
    Bytes v1 = cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("Hello"),
                                 cdbytes::Paragraph()});
    Bytes v2 = cdbytes::Records({cdbytes::PreTableBegin(1, 1), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
                                 cdbytes::Text("odd"), cdbytes::TableEnd(), cdbytes::Graphic(3, 4)});
    Bytes v3 = cdbytes::Records({cdbytes::Begin(0xFF85), cdbytes::LongRecord(0x95, Bytes{1, 2, 3}),
                                 cdbytes::End(0xFF85), cdbytes::Text("")});
    AppendValue(v1);
    AppendValue(v2);
    AppendValue(v3);
    DWORD appended = 0;
    body_context* first = LoadAndSave(&appended);
    EXPECT_EQ(appended, 1u);  // small enough for one value

    Bytes all = v1;
    all.insert(all.end(), v2.begin(), v2.end());
    all.insert(all.end(), v3.begin(), v3.end());
    std::vector<Bytes> values = Values();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], all);

    ExpectSameRecords(first, Load());
}

TEST_F(BodySaveTest, SeventyThousandBytesSaveAsTwoValues) {
    Bytes half;
    for (int i = 0; i < 350; ++i) cdbytes::AppendRecord(half, TextOfLength(100));
    AppendValue(half);
    AppendValue(half);
    DWORD appended = 0;
    body_context* first = LoadAndSave(&appended);
    EXPECT_EQ(appended, 2u);
    std::vector<Bytes> values = Values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].size(), 49000u);  // the next record would pass 49,022
    EXPECT_EQ(values[1].size(), 21000u);
    body_context* second = Load();
    ExpectSameRecords(first, second);
    EXPECT_EQ(second->first_body_item->last_record, 490);
    EXPECT_EQ(second->last_body_item->first_record, 491);
}

// A value holds up to 49,022 bytes; a trailing 2-byte PARAGRAPH that
// starts a value of its own is written too.
TEST_F(BodySaveTest, ValueLimitAndTrailingParagraph) {
    Bytes records;
    for (int i = 0; i < 490; ++i) cdbytes::AppendRecord(records, TextOfLength(100));
    cdbytes::AppendRecord(records, TextOfLength(20));
    cdbytes::AppendRecord(records, cdbytes::Paragraph());  // exactly 49,022
    cdbytes::AppendRecord(records, cdbytes::Paragraph());
    AppendValue(records);
    LoadAndSave();
    std::vector<Bytes> values = Values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].size(), 49022u);
    EXPECT_EQ(values[1], cdbytes::Paragraph());
}

TEST_F(BodySaveTest, SingleParagraphIsWritten) {
    AppendValue(cdbytes::Paragraph());
    LoadAndSave();
    std::vector<Bytes> values = Values();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], cdbytes::Paragraph());
}

// A record above the value limit goes into a value of its own.
TEST_F(BodySaveTest, LargeRecordTakesAValueOfItsOwn) {
    AppendValue(cdbytes::Records({cdbytes::Paragraph(), TextOfLength(60000), cdbytes::Paragraph()}));
    body_context* first = LoadAndSave();
    std::vector<Bytes> values = Values();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1].size(), 60000u);
    ExpectSameRecords(first, Load());
}

// Conversion failures and records that no value can hold fail before the
// note is touched. A long record shorter than its native fixed part keeps
// its native header (length after two pad bytes): written as it is, it
// would read back with a length of 20 << 16.
TEST_F(BodySaveTest, UnwritableRecordFailsWithoutAppending) {
    struct Case {
        const char* what;
        WORD signature;
        DWORD length;
        STATUS status;
    } cases[] = {
        {"text too long for the codec", 0xFF85, 70000, ERR_CD_TOO_LONG},
        {"text too long for a value", 0xFF85, 65000, ERR_CD_TOO_LONG},
        {"graphic shorter than its fixed part", 0x0099, 20, ERR_CD_BAD_LENGTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        body_context* context = NewOutputBodyContext(note_, "Body");
        contexts_.push_back(context);
        ASSERT_EQ(AppendBodyRecord(context, NewParagraph()), NOERROR);
        record_storage* bad = NewRecordStorage(c.length);
        bad->CreateRecordData(c.signature, c.length, c.length);
        bad->data[0] = static_cast<BYTE>(c.signature);
        bad->data[1] = static_cast<BYTE>(c.signature >> 8);
        if (c.signature == 0x0099) bad->data[4] = static_cast<BYTE>(c.length);
        ASSERT_EQ(AppendBodyRecord(context, bad), NOERROR);
        DWORD appended = 9;
        EXPECT_EQ(SaveBodyItemsCounted(context, item_, &appended), c.status);
        EXPECT_EQ(appended, 0u);
        EXPECT_FALSE(NSFItemIsPresent(note_, "Body", 4));
        body_value* values = reinterpret_cast<body_value*>(1);
        EXPECT_EQ(BuildBodyValues(context, &values), c.status);
        EXPECT_EQ(values, nullptr);
    }
}

// The same short graphic read from disk carries its canonical header: it
// passes through both ways and is written back as it was.
TEST_F(BodySaveTest, ShortLongRecordFromDiskIsWrittenBackUnchanged) {
    Bytes value = cdbytes::Records({cdbytes::Paragraph(), cdbytes::LongRecord(0x99, Bytes(14, 0x5A)),
                                    cdbytes::Text("after")});
    AppendValue(value);
    body_context* first = LoadAndSave();
    std::vector<Bytes> values = Values();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], value);
    ExpectSameRecords(first, Load());
}

// A zero header ends its value's records. When records follow it the list
// holds only part of the item: neither SaveBodyItems nor Commit writes it
// back, and the item stays as it was. Zero padding after it loses nothing.
TEST_F(BodySaveTest, PartlyLoadedItemIsNotWrittenBack) {
    // 148 bytes with the type word; the zero-length header at byte 108.
    Bytes before = cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                     cdbytes::Text("twenty-four characters..")});
    ASSERT_EQ(before.size() + 2, 108u);
    Bytes rest = cdbytes::Records({cdbytes::Text("twenty more characte"), cdbytes::Paragraph(),
                                   cdbytes::PabReference(1), cdbytes::Paragraph()});
    struct Case {
        const char* what;
        Bytes after;
        WORD partial;
    } cases[] = {{"records after the header", rest, 1}, {"zero padding after the header", Bytes(rest.size(), 0), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "Body", 4);
        Bytes value = before;
        value.insert(value.end(), {0x85, 0xFF, 0, 0});
        value.insert(value.end(), c.after.begin(), c.after.end());
        ASSERT_EQ(value.size() + 2, 148u);
        AppendValue(value);

        body_context* context = Load();
        EXPECT_EQ(context->status, NOERROR);
        EXPECT_EQ(context->partial, c.partial);
        EXPECT_EQ(context->last_record->count, 3);
        body_value* built = nullptr;
        STATUS status = BuildBodyValues(context, &built);
        FreeBodyValues(built);
        if (!c.partial) {
            EXPECT_EQ(status, NOERROR);
            LoadAndSave();
            EXPECT_EQ(Values(), std::vector<Bytes>{before});
            continue;
        }
        EXPECT_EQ(status, STATUS_PARTIAL_ITEM);
        EXPECT_EQ(built, nullptr);
        DWORD appended = 9;
        EXPECT_EQ(SaveBodyItemsCounted(context, item_, &appended), STATUS_PARTIAL_ITEM);
        EXPECT_EQ(appended, 0u);
        EXPECT_EQ(Values(), std::vector<Bytes>{value});

        // Commit of the unchanged item.
        TarvoRTItem connected(session_);
        ASSERT_EQ(connected.ConnectBackend(note_, "Body", 0), NOERROR);
        body_context* pending = StoreItemsAndRecords(&connected, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
        ASSERT_NE(pending, nullptr);
        EXPECT_EQ(pending->partial, 1);
        ASSERT_EQ(connected.internal->pending, nullptr);
        connected.internal->pending = pending;
        EXPECT_EQ(connected.Commit(), STATUS_PARTIAL_ITEM);
        EXPECT_EQ(Values(), std::vector<Bytes>{value});
    }
}

// A name longer than the platform's 16-bit name length would wrap to
// another name: nothing is written.
TEST_F(BodySaveTest, NameThatWouldWrapWritesNothing) {
    const std::string wrapping = "Body" + std::string(65536, 'x');
    body_context* context = NewOutputBodyContext(note_, wrapping.c_str());
    contexts_.push_back(context);
    ASSERT_EQ(AppendBodyRecord(context, NewParagraph()), NOERROR);
    EXPECT_EQ(SaveBodyItems(context, item_), STATUS_BAD_ARGUMENT);
    EXPECT_FALSE(NSFItemIsPresent(note_, "Body", 4));
}

// A failed append ends the save with its own status, whether the append
// runs out of memory for its value or fails as a whole.
TEST_F(BodySaveTest, SaveStopsAtTheFirstFailedAppend) {
    Bytes records;
    for (int i = 0; i < 1200; ++i) cdbytes::AppendRecord(records, TextOfLength(100));
    struct Case {
        const char* what;
        void (*fail)(int);
    } cases[] = {{"allocation", PlatformTestFailAllocation}, {"item append", PlatformTestFailItemAppend}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "Body", 4);
        AppendValue(Bytes(records.begin(), records.begin() + 60000));
        AppendValue(Bytes(records.begin() + 60000, records.end()));
        body_context* context = Load();
        ASSERT_EQ(context->status, NOERROR);
        ASSERT_EQ(NSFItemDelete(note_, "Body", 4), NOERROR);
        PlatformTestResetFailures();
        c.fail(2);
        DWORD appended = 0;
        EXPECT_EQ(SaveBodyItemsCounted(context, item_, &appended), ERR_MEMORY);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        EXPECT_EQ(appended, 1u);
        EXPECT_EQ(Values().size(), 1u);  // the third value was not tried
        PlatformTestResetFailures();
    }
}

TEST_F(BodySaveTest, OutputBuffersNumberTheirRecords) {
    body_context* context = NewOutputBodyContext(note_, "Body");
    contexts_.push_back(context);
    ASSERT_EQ(OpenOutputBuffer(session_, context), NOERROR);
    body_item* first = context->first_body_item;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sequence, 1);
    EXPECT_EQ(first->size, BODY_OUTPUT_CAPACITY);
    EXPECT_EQ(context->current_buffer, first->buffer_start);
    EXPECT_EQ(context->value_length, BODY_OUTPUT_CAPACITY);

    for (int i = 0; i < 3; ++i) {
        record_storage* node = NewRecordStorage(2);
        node->CreateRecordData(0x81, 2, 2);
        ASSERT_EQ(AppendBodyRecord(context, node), NOERROR);
    }
    CloseOutputBuffer(context, first->buffer_start + 6);
    EXPECT_EQ(first->size, 6u);
    EXPECT_EQ(first->last_record, 3);

    ASSERT_EQ(OpenOutputBuffer(session_, context), NOERROR);
    body_item* second = context->last_body_item;
    EXPECT_EQ(second->sequence, 2);
    EXPECT_EQ(second->first_record, 4);
    EXPECT_EQ(first->next, second);

    EXPECT_EQ(CleanupBodyContext(session_, context), NOERROR);
    EXPECT_EQ(context->records, nullptr);
    EXPECT_EQ(context->first_body_item, nullptr);
    EXPECT_EQ(context->current_buffer, nullptr);
    EXPECT_EQ(context->buffer_start, nullptr);
}

TEST_F(BodySaveTest, DiscardOutputBuffersFreesFromTheGivenBuffer) {
    body_context* context = NewOutputBodyContext(note_, "Body");
    contexts_.push_back(context);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(OpenOutputBuffer(session_, context), NOERROR);
    body_item* first = context->first_body_item;
    BYTE* laterBuffers[] = {first->next->buffer_start, first->next->next->buffer_start};

    EXPECT_EQ(DiscardOutputBuffers(session_, context, 1), NOERROR);
    EXPECT_EQ(context->first_body_item, first);
    EXPECT_EQ(context->last_body_item, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(context->current_buffer, nullptr);  // it pointed into the third buffer

    // The freed buffers went back to the pool: the next one is one of them.
    ASSERT_EQ(OpenOutputBuffer(session_, context), NOERROR);
    EXPECT_EQ(context->last_body_item->sequence, 2);
    BYTE* reused = context->last_body_item->buffer_start;
    EXPECT_TRUE(reused == laterBuffers[0] || reused == laterBuffers[1]);

    EXPECT_EQ(DiscardOutputBuffers(session_, context, 0), NOERROR);
    EXPECT_EQ(context->first_body_item, nullptr);
    EXPECT_EQ(context->last_body_item, nullptr);
    EXPECT_EQ(DiscardOutputBuffers(session_, context, 0), NOERROR);  // nothing left: no harm
}

// The output side of a rewrite as the record sink sees it: the item's output
// context made on first use, the state following the current buffer.
TEST_F(BodySaveTest, CreateBodyItemOpensTheItemsOutputForTheState) {
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 1), NOERROR);
    record_sink_state* state = sink();
    ASSERT_EQ(item_->internal->output, nullptr);
    ASSERT_EQ(CreateBodyItem(state), NOERROR);
    body_context* output = item_->internal->output;
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->output_flag, 1u);
    EXPECT_EQ(output->note_handle, note_);
    EXPECT_STREQ(output->item_name, "Body");
    body_item* first = output->first_body_item;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(state->buffer_start, first->buffer_start);
    EXPECT_EQ(state->write_position, first->buffer_start);
    EXPECT_EQ(state->capacity, BODY_OUTPUT_CAPACITY);

    // Closed at the state's write position.
    for (int i = 0; i < 3; ++i) {
        record_storage* node = NewRecordStorage(2);
        node->CreateRecordData(0x81, 2, 2);
        ASSERT_EQ(AppendBodyRecord(output, node), NOERROR);
    }
    state->write_position += 6;
    StoreBodyItem(state);
    EXPECT_EQ(first->size, 6u);
    EXPECT_EQ(first->last_record, 3);

    // The next buffer joins the same context.
    ASSERT_EQ(CreateBodyItem(state), NOERROR);
    EXPECT_EQ(item_->internal->output, output);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->first_record, 4);
    EXPECT_EQ(state->buffer_start, first->next->buffer_start);
    EXPECT_EQ(state->write_position, state->buffer_start);

    // A buffer that cannot be had leaves the state where it was.
    BYTE* position = state->write_position;
    PlatformTestFailAllocation(1);
    EXPECT_EQ(CreateBodyItem(state), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(state->write_position, position);
    EXPECT_EQ(output->last_body_item, first->next);

    record_sink_state none{};
    EXPECT_EQ(CreateBodyItem(nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(CreateBodyItem(&none), STATUS_BAD_ARGUMENT);
    none.session = session_;
    EXPECT_EQ(CreateBodyItem(&none), STATUS_BAD_ARGUMENT);
    StoreBodyItem(nullptr);
    StoreBodyItem(&none);
}

TEST_F(BodySaveTest, CleanupBodyItemsFreesTheStatesHandles) {
    const int live = PlatformTestLiveHandleCount();
    record_sink_state* state = sink();
    for (WORD i = 0; i < 3; ++i) ASSERT_EQ(OSMemAlloc(0, 16, &state->handle_table[i]), NOERROR);
    state->handle_count = 3;
    ASSERT_EQ(OSMemAlloc(0, 16, &state->locked_handle), NOERROR);
    ASSERT_NE(OSLockObject(state->locked_handle), nullptr);
    ASSERT_EQ(PlatformTestLiveHandleCount(), live + 4);

    EXPECT_EQ(CleanupBodyItems(state, 1), NOERROR);
    EXPECT_EQ(state->handle_count, 0);
    EXPECT_EQ(state->handle_table[1], NULLHANDLE);
    EXPECT_EQ(state->handle_table[2], NULLHANDLE);
    EXPECT_EQ(state->locked_handle, NULLHANDLE);
    EXPECT_EQ(PlatformTestLiveHandleCount(), live + 1) << "the handle before the index stays";
    EXPECT_NE(state->handle_table[0], NULLHANDLE);
    OSMemFree(state->handle_table[0]);
    EXPECT_EQ(CleanupBodyItems(state, 0), NOERROR);  // nothing left: no harm
    EXPECT_EQ(CleanupBodyItems(nullptr, 0), NOERROR);
}

}  // namespace
