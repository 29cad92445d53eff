// Action 2411: the field of the chunk's field buffers written before the
// chunk (after the first-record rule) or after it, the buffers freed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/status.h"
#include "engine/chunk.h"
#include "engine/field_regeneration.h"
#include "platform/testing.h"
#include "platform/memory.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/field_fixtures.h"

namespace {

using cdbytes::Bytes;

enum : WORD { kParagraph = 0x81, kText = 0xFF85, kBegin = 0xDD, kField = 0xFF8A };

class FieldStepTest : public EditFixture {
protected:
    // Fills the chunk's buffers by hand, one fixture record to a buffer, so the add action can be
    // run alone. The fixture must supply exactly as many records as there are buffers, and none
    // may be longer than its buffer, because the copy goes by the record's size. A fatal check
    // leaves just this helper, not the test.
    void LoadBuffers(const char* fixture) {
        AllocateChunkFieldBuffers(chunk_->internal);
        std::vector<std::vector<unsigned char>> records = FieldRecords(fixture);
        ASSERT_EQ(records.size(), size_t(CHUNK_FIELD_BUFFERS));
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) {
            ASSERT_NE(chunk_->internal->field_buffers[i], nullptr);
            std::memcpy(chunk_->internal->field_buffers[i], records[i].data(), records[i].size());
        }
    }
};

TEST_F(FieldStepTest, FieldGoesOnTheInsertSide) {
    struct Case {
        // The body is a lone text. Inserting before it must not put the field's begin record
        // first: a paragraph and a text record are expected ahead of it. Inserting after it leaves
        // the body's text as the first record.
        DWORD side;
        std::vector<WORD> head;  // the first records written
    } const cases[] = {{CHUNK_INSERT_BEFORE, {kParagraph, kText, kBegin}}, {CHUNK_INSERT_AFTER, {kText}}};
    for (const Case& c : cases) {
        StoreBody({cdbytes::Text("a")}, "Everything");
        chunk_->insert_side = c.side;
        // Loaded anew in each pass because the action frees the buffers.
        LoadBuffers("stored_total");
        EXPECT_EQ(chunk_->AlterRichText(ACTION_ADD_FIELD, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), NOERROR);
        std::vector<WORD> signatures = Signatures();
        // Fatal, since the next line builds a range of that many signatures and would run past the
        // end of a shorter list.
        ASSERT_GE(signatures.size(), c.head.size());
        EXPECT_EQ(std::vector<WORD>(signatures.begin(), signatures.begin() + c.head.size()), c.head);
        EXPECT_EQ(Count(signatures, kField), 1u);
        // Both the pointer and the handle must be cleared; a handle left set could be freed a
        // second time later.
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) {
            EXPECT_EQ(chunk_->internal->field_buffers[i], nullptr);
            EXPECT_EQ(chunk_->internal->field_handles[i], NULLHANDLE);
        }
    }
}

// A fixed 32 bytes: 2 + 2 + 4 + 2 + 2 + 4 and 16 of zeros, which is the length written in the
// second word. The script is not part of it but follows in a BlobPart record, so scriptLength must
// give the script's true length.
Bytes Event(uint16_t type, uint32_t scriptLength) {
    Bytes out;
    cdbytes::PutWord(out, 0xFFF9);
    cdbytes::PutWord(out, 32);
    cdbytes::PutDword(out, 0);
    cdbytes::PutWord(out, type);
    cdbytes::PutWord(out, 4);  // JavaScript
    cdbytes::PutDword(out, scriptLength);
    out.insert(out.end(), 16, 0);
    return out;
}
// The data is padded to an even size, and the 18 added to it is the size of the fields before it.
// "x" becomes 2 bytes in a record of 20, while the event ahead of it still says 1. The third word
// repeats the event's signature.
Bytes BlobPart(const std::string& script) {
    Bytes data(script.begin(), script.end());
    if (data.size() % 2) data.push_back(0);
    Bytes out;
    cdbytes::PutWord(out, 0xFFDC);
    cdbytes::PutWord(out, static_cast<uint16_t>(18 + data.size()));
    cdbytes::PutWord(out, 0xFFF9);
    cdbytes::PutWord(out, static_cast<uint16_t>(data.size()));
    cdbytes::PutWord(out, 16000);
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Only the named field is written anew, with at most six of its events;
// the other field stays as it was and no buffer is left behind.
TEST_F(FieldStepTest, RegeneratesOnlyTheNamedField) {
    std::vector<Bytes> records = {cdbytes::Text("a"), cdbytes::Begin(0xFF8A), cdbytes::TextField("Total")};
    // Eight events, two above the limit of six, so the cut shows in the output.
    for (uint16_t type = 1; type <= 8; ++type) {
        records.push_back(Event(type, 1));
        records.push_back(BlobPart("x"));
    }
    records.push_back(cdbytes::End(0xFF8A));
    records.push_back(cdbytes::Text("b"));
    records.push_back(cdbytes::Begin(0xFF8A));
    records.push_back(cdbytes::TextField("Other"));
    records.push_back(Event(1, 1));
    records.push_back(BlobPart("y"));
    records.push_back(cdbytes::End(0xFF8A));
    records.push_back(cdbytes::Text("c"));
    StoreBody(records, "Everything");
    std::vector<Record> before = Output();
    char name[] = "Total";
    EXPECT_EQ(chunk_->AlterRichText(ACTION_REGENERATE_FIELD, 5, 0, 0, 0, name, nullptr, nullptr, nullptr), NOERROR);
    std::vector<Record> after = Output();
    std::vector<WORD> signatures = Signatures();
    EXPECT_EQ(Count(signatures, kField), 2u);
    // The first field's events: six of the eight.
    size_t events = 0;
    size_t at = 0;
    while (at < after.size() && after[at].signature != kField) ++at;
    // Starts past the first field record and stops at the next one, so the events of "Other" are
    // not counted.
    for (++at; at < after.size() && after[at].signature != kField; ++at) events += after[at].signature == 0xFFF9;
    EXPECT_EQ(events, 6u);
    // The other field's records are as they were.
    auto tail = [](const std::vector<Record>& all) {
        // Searches from the end, as the rewritten field ahead has fewer records and shifts the
        // positions. It needs at least one field record in the list, or the index would fall below
        // the start.
        size_t i = all.size();
        while (i > 0 && !(all[i - 1].signature == kField)) --i;
        return std::vector<BYTE>(all[i - 1].bytes);
    };
    EXPECT_EQ(tail(after), tail(before));
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) EXPECT_EQ(chunk_->internal->field_handles[i], NULLHANDLE);
    EXPECT_EQ(chunk_->event_data_kind, 0);
}

// The field's five work buffers are given back to the platform: no block
// of their size is live after the action.
TEST_F(FieldStepTest, RegenerationLeavesNoBufferBehind) {
    StoreBody({cdbytes::Text("a"), cdbytes::Begin(0xFF8A), cdbytes::TextField("Total"), Event(1, 1), BlobPart("x"),
               cdbytes::End(0xFF8A), cdbytes::Text("b")},
              "Everything");
    auto buffersLive = [] {
        // The list holds at most 256 handles while the returned count may be larger, so the loop
        // is bounded by both.
        DHANDLE live[256];
        const int count = PlatformTestListLiveHandles(live, 256);
        int buffers = 0;
        for (int i = 0; i < count && i < 256; ++i) {
            DWORD size = 0;
            // Blocks are told apart by size, so other memory that becomes live during the action
            // does not disturb the count.
            if (OSMemGetSize(live[i], &size) == NOERROR && size == CHUNK_FIELD_BUFFER_SIZE) ++buffers;
        }
        return buffers;
    };
    // Compared with the count before the action and not with zero, since a block of that size may
    // already be live for another reason.
    const int before = buffersLive();
    char name[] = "Total";
    ASSERT_EQ(chunk_->AlterRichText(ACTION_REGENERATE_FIELD, 5, 0, 0, 0, name, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(buffersLive(), before);
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) EXPECT_EQ(chunk_->internal->field_handles[i], NULLHANDLE);
}

}  // namespace
