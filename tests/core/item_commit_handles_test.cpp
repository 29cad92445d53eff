// Platform handles across repeated commits of an item: the note holds its
// current values and nothing more; the only handles that pile up are free
// blocks of the session's pool (the copies a load reads the values into,
// kept for reuse), and they go with the session.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/field_regeneration.h"
#include "engine/process_chunk.h"
#include "platform/database.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/field_fixtures.h"

namespace {

// A rewriting action that asks nothing of the records it walks.
constexpr WORD kRewrite = 2814;
constexpr int kCommits = 6;

class ItemCommitHandlesTest : public ChunkOnNoteFixture {
protected:
    void SetUp() override {
        baseline_ = PlatformTestLiveHandleCount();
        ChunkOnNoteFixture::SetUp();
    }
    void TearDown() override {
        ChunkOnNoteFixture::TearDown();
        EXPECT_EQ(PlatformTestLiveHandleCount(), baseline_) << "handles left after the note and session closed";
    }

    // Live handles other than the note's item values and the free blocks of
    // the session's pool.
    int OtherHandles() const {
        std::vector<DHANDLE> live(static_cast<size_t>(PlatformTestLiveHandleCount()) + 16);
        const int count = PlatformTestListLiveHandles(live.data(), static_cast<int>(live.size()));
        live.resize(static_cast<size_t>(count));
        std::set<DHANDLE> pooled;
        for (tarvo_allocation* block = session_->internal->pool; block; block = block->next)
            if (block->platform_memory && block->handle && block->file[0] == '\0') pooled.insert(block->handle);
        int other = 0;
        for (DHANDLE handle : live) other += pooled.count(handle) ? 0 : 1;
        return other - NoteItems();
    }
    // The items of the open note (none once it is closed); each holds one
    // value handle.
    int NoteItems() const {
        int items = 0;
        if (note_)
            NSFItemScan(
                note_,
                [](WORD, WORD, char*, WORD, void*, DWORD, void* count) -> STATUS {
                    ++*static_cast<int*>(count);
                    return NOERROR;
                },
                &items);
        return items;
    }
    int PoolBlocksInUse() const {
        int used = 0;
        for (tarvo_allocation* block = session_->internal->pool; block; block = block->next)
            used += block->file[0] != '\0';
        return used;
    }
    void StoreText() {
        StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
                   cdbytes::Text("z")},
                  "Everything");
    }
    DWORD BodyLength() const {
        DWORD length = 0;
        EXPECT_EQ(NSFItemInfo(note_, "Body", 4, nullptr, nullptr, nullptr, &length), NOERROR);
        return length;
    }
    // Runs the commit kCommits times; after the first no more handles are
    // live than the note's values (an added field adds an item) and the free
    // pool blocks, and no pool block is held between actions.
    void ExpectSteady(const std::function<WORD()>& commit, bool grows) {
        ASSERT_EQ(commit(), NOERROR);
        const int other = OtherHandles();
        int live = 0;
        DWORD length = BodyLength();
        for (int i = 1; i < kCommits; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(commit(), NOERROR);
            EXPECT_EQ(OtherHandles(), other);
            EXPECT_EQ(PoolBlocksInUse(), 0);
            const DWORD now = BodyLength();
            if (grows) {
                EXPECT_GT(now, length) << "each commit writes a longer value";
            } else {
                EXPECT_EQ(now, length);
                // The second action takes one more pool block than the
                // first; from then on the same blocks serve every action.
                if (i == 1) live = PlatformTestLiveHandleCount();
                EXPECT_EQ(PlatformTestLiveHandleCount(), live) << "a value of the same size reuses its pool block";
            }
            length = now;
        }
        // The note's values go with it; the pool's blocks with the session.
        delete chunk_;
        chunk_ = nullptr;
        delete item_;
        item_ = nullptr;
        ASSERT_EQ(NSFNoteClose(note_), NOERROR);
        note_ = NULLHANDLE;
        EXPECT_EQ(OtherHandles(), other) << "the note's values went with it";
    }

    int baseline_ = 0;
};

TEST_F(ItemCommitHandlesTest, AppendTextHoldsNoMoreHandlesThanOneCommit) {
    StoreText();
    ExpectSteady([this] { return chunk_->AppendText(const_cast<char*>("new"), 3, nullptr); }, true);
}

TEST_F(ItemCommitHandlesTest, RewriteHoldsNoMoreHandlesThanOneCommit) {
    StoreText();
    ExpectSteady(
        [this] {
            return ProcessChunk(chunk_, item_->note_handle, item_->item_name, kRewrite, 0, 0, 0, 0, nullptr, nullptr,
                                0, nullptr, nullptr);
        },
        false);
}

TEST_F(ItemCommitHandlesTest, AddedFieldsHoldNoMoreHandlesThanOneCommit) {
    StoreText();
    const std::vector<std::vector<unsigned char>> records = FieldRecords("stored_total");
    ASSERT_EQ(records.size(), size_t(CHUNK_FIELD_BUFFERS));
    ExpectSteady(
        [this, &records] {
            AllocateChunkFieldBuffers(chunk_->internal);
            for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) {
                if (!chunk_->internal->field_buffers[i]) return WORD(STATUS_OUT_OF_MEMORY);
                std::memcpy(chunk_->internal->field_buffers[i], records[i].data(), records[i].size());
            }
            return chunk_->AlterRichText(ACTION_ADD_FIELD, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        },
        true);
}

}  // namespace
