// libtidy's allocator: small blocks cut from chunks and reused by size,
// large blocks of their own, held frees, the reserve behind every refused
// block, and everything given back at the end.
#include "htmlimport/tidy_allocator.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "core/memory_poison.h"
#include "core/status.h"
#include "htmlimport/import_memory.h"
#include "platform/testing.h"

namespace {

class TidyAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformTestResetFailures();
        live_ = MemLiveBlockCount();
        ASSERT_EQ(InitTidyAllocator(&a_, 1000), NOERROR);
    }
    void TearDown() override {
        DoneTidyAllocator(&a_);
        PlatformTestResetFailures();
        EXPECT_EQ(MemLiveBlockCount(), live_) << "blocks left behind";
    }

    void* Alloc(size_t size) { return a_.base.vtbl->alloc(&a_.base, size); }
    void* Realloc(void* block, size_t size) { return a_.base.vtbl->realloc(&a_.base, block, size); }
    void Free(void* block) { a_.base.vtbl->free(&a_.base, block); }
    bool InReserve(const void* block) const {
        const BYTE* at = static_cast<const BYTE*>(block);
        return at >= a_.reserve && at < a_.reserve + a_.reserve_size;
    }
    // A block filled with a pattern of its own.
    void* Filled(size_t size, BYTE seed) {
        BYTE* block = static_cast<BYTE*>(Alloc(size));
        for (size_t i = 0; i < size; i++) block[i] = static_cast<BYTE>(seed + i);
        return block;
    }
    static bool Holds(const void* block, size_t size, BYTE seed) {
        const BYTE* at = static_cast<const BYTE*>(block);
        for (size_t i = 0; i < size; i++)
            if (at[i] != static_cast<BYTE>(seed + i)) return false;
        return true;
    }

    tidy_allocator a_;
    long live_ = 0;
};

bool Aligned(const void* block) { return reinterpret_cast<uintptr_t>(block) % 8 == 0; }

TEST_F(TidyAllocatorTest, AFreedSmallBlockServesTheNextRequestOfItsRoundedSize) {
    struct Case {
        size_t freed;
        size_t next;
        bool reused;
    } cases[] = {
        {24, 24, true},   {17, 24, true},   {24, 17, true}, {24, 25, false}, {25, 24, false},
        {0, 1, true},     {1, 8, true},     {8, 9, false},  {TIDY_SMALL_LIMIT, TIDY_SMALL_LIMIT - 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freed << " then " << c.next);
        void* first = Filled(c.freed, 1);
        Free(first);
        void* second = Filled(c.next, 2);
        EXPECT_EQ(second == first, c.reused);
        EXPECT_TRUE(Aligned(second));
        EXPECT_EQ(TidyBlockSize(second), c.next);
        EXPECT_TRUE(Holds(second, c.next, 2));
        Free(second);
    }
    EXPECT_EQ(a_.live, 0);
    EXPECT_EQ(a_.failed, 0u);
}

// libtidy frees and takes blocks all through a parse: the chunks it needs
// stay those of its largest moment.
TEST_F(TidyAllocatorTest, ChurnStaysWithinTheChunksOfItsPeak) {
    std::vector<void*> window(64, nullptr);
    const long before = MemLiveBlockCount();
    long most = 0;
    for (int round = 0; round < 40000; round++) {
        void*& slot = window[(round * 7) % window.size()];
        Free(slot);
        slot = Alloc(8 + (round * 13) % 300);
        most = std::max(most, MemLiveBlockCount() - before);
    }
    for (void* block : window) Free(block);
    EXPECT_EQ(a_.live, 0);
    // 64 live blocks of at most 320 bytes, in every size: well within two
    // chunks once each size has been freed.
    EXPECT_LE(most, 2);
}

TEST_F(TidyAllocatorTest, HeldFreesAreNotHandedOutUntilReleased) {
    for (size_t size : {size_t{16}, size_t{100}, TIDY_SMALL_LIMIT + 100}) {
        SCOPED_TRACE(size);
        std::vector<void*> held;
        for (int i = 0; i < 4; i++) held.push_back(Alloc(size));
        a_.hold_frees = 1;
        for (void* block : held) Free(block);
        EXPECT_EQ(a_.live, 4) << "held blocks count until released";
        std::vector<void*> taken;
        for (int i = 0; i < 8; i++) {
            taken.push_back(Alloc(size));
            for (void* block : held) EXPECT_NE(taken.back(), block);
        }
        // A block that grows while frees are held moves and stays held too.
        void* grown = Realloc(taken[0], size + 8);
        EXPECT_NE(grown, taken[0]);
        held.push_back(taken[0]);
        taken[0] = grown;
        void* again = Alloc(size);
        for (void* block : held) EXPECT_NE(again, block);
        taken.push_back(again);
        ReleaseHeldBlocks(&a_);
        EXPECT_EQ(a_.hold_frees, 0u);
        EXPECT_EQ(a_.live, static_cast<long>(taken.size()));
        if (size <= TIDY_SMALL_LIMIT) {
            // Now their room is there for the taking.
            void* reused = Alloc(size);
            EXPECT_NE(std::find(held.begin(), held.end(), reused), held.end());
            taken.push_back(reused);
        }
        for (void* block : taken) Free(block);
        EXPECT_EQ(a_.live, 0);
    }
}

// A refused chunk or large block: the request is served from the reserve,
// the failure noted, and the block's room is never handed out again.
TEST_F(TidyAllocatorTest, ARefusedBlockIsServedFromTheReserve) {
    struct Case {
        const char* what;
        size_t size;
    } cases[] = {{"a chunk", 40}, {"an empty request's chunk", 0}, {"a large block", TIDY_SMALL_LIMIT + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoneTidyAllocator(&a_);
        ASSERT_EQ(InitTidyAllocator(&a_, 1000), NOERROR);
        PlatformTestResetFailures();
        PlatformTestFailAllocation(1);
        void* block = Filled(c.size, 3);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        EXPECT_EQ(a_.failed, 1u);
        EXPECT_TRUE(InReserve(block));
        EXPECT_TRUE(Aligned(block));
        EXPECT_EQ(TidyBlockSize(block), c.size);
        EXPECT_TRUE(Holds(block, c.size, 3));
        // Growing, it moves by copy to the heap, which gives again.
        void* moved = Realloc(block, c.size + 1);
        EXPECT_NE(moved, block);
        EXPECT_FALSE(InReserve(moved));
        EXPECT_EQ(TidyBlockSize(moved), c.size + 1);
        EXPECT_TRUE(Holds(moved, c.size, 3));
        // The reserve's room is not taken back.
        void* next = Alloc(c.size);
        EXPECT_NE(next, block);
        EXPECT_FALSE(InReserve(next));
        Free(moved);
        Free(next);
        EXPECT_EQ(a_.live, 0);
    }
}

TEST_F(TidyAllocatorTest, ReallocKeepsTheContentsAcrossTheSmallAndLargeSizes) {
    constexpr size_t kLimit = TIDY_SMALL_LIMIT;
    struct Case {
        size_t from;
        size_t to;
    } cases[] = {
        {10, 12},         {12, 10},         {10, 100},        {100, 10},        {kLimit, kLimit + 1},
        {kLimit + 1, kLimit}, {40, 20000},  {20000, 40},      {20000, 90000},   {90000, 3000},
        {0, 5},           {kLimit - 3, kLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        void* block = Filled(c.from, 5);
        void* other = Filled(24, 6);  // a neighbour that must stay whole
        block = Realloc(block, c.to);
        EXPECT_TRUE(Aligned(block));
        EXPECT_EQ(TidyBlockSize(block), c.to);
        EXPECT_TRUE(Holds(block, std::min(c.from, c.to), 5));
        memset(block, 0x77, c.to);
        EXPECT_TRUE(Holds(other, 24, 6));
        Free(other);
        Free(block);
    }
    void* fresh = Realloc(nullptr, 30);
    EXPECT_FALSE(InReserve(fresh));
    EXPECT_EQ(TidyBlockSize(fresh), 30u);
    EXPECT_EQ(a_.live, 1);
    EXPECT_EQ(a_.failed, 0u);
}

// Any one heap block refused anywhere in a run of requests: every block
// keeps its contents, the refusal is noted, and the end gives back all.
TEST_F(TidyAllocatorTest, EveryRefusalInARunKeepsTheBlocksWhole) {
    constexpr size_t kSizes[] = {16, 3000, 200, TIDY_SMALL_LIMIT, 40000, 8, 1200, TIDY_SMALL_LIMIT + 8};
    bool reserve_reached = false;
    for (int n = 1;; n++) {
        SCOPED_TRACE(n);
        DoneTidyAllocator(&a_);
        ASSERT_EQ(InitTidyAllocator(&a_, 1000), NOERROR);
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        std::vector<void*> blocks;
        std::vector<size_t> sizes;
        for (int round = 0; round < 300; round++) {
            const size_t size = kSizes[round % 8] + round % 5;
            blocks.push_back(Filled(size, static_cast<BYTE>(round)));
            sizes.push_back(size);
            if (round % 3 == 0 && blocks[round / 2]) {
                const size_t at = round / 2;
                const size_t grown = sizes[at] * 2 + 1;
                blocks[at] = Realloc(blocks[at], grown);
                for (size_t i = sizes[at]; i < grown; i++)
                    static_cast<BYTE*>(blocks[at])[i] = static_cast<BYTE>(at + i);
                sizes[at] = grown;
            }
            if (round % 4 == 1) {
                Free(blocks[round - 1]);
                blocks[round - 1] = nullptr;
            }
        }
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestFailAllocation(0);
        for (size_t i = 0; i < blocks.size(); i++) {
            if (!blocks[i]) continue;
            EXPECT_TRUE(Holds(blocks[i], sizes[i], static_cast<BYTE>(i))) << i;
            EXPECT_EQ(TidyBlockSize(blocks[i]), sizes[i]);
            reserve_reached = reserve_reached || InReserve(blocks[i]);
        }
        EXPECT_EQ(a_.failed != 0, fired);
        DoneTidyAllocator(&a_);
        EXPECT_EQ(MemLiveBlockCount(), live_);
        if (!fired || HasFailure()) break;
    }
    EXPECT_TRUE(reserve_reached);
}

// Blocks libtidy never frees, held ones and reserve ones go at the end.
TEST_F(TidyAllocatorTest, TheEndGivesBackEveryBlock) {
    for (size_t size : {size_t{30}, size_t{500}, size_t{70000}}) Filled(size, 7);
    PlatformTestFailAllocation(1);
    EXPECT_TRUE(InReserve(Alloc(TIDY_CHUNK_SIZE)));
    a_.hold_frees = 1;
    Free(Alloc(64));
    Free(Alloc(TIDY_SMALL_LIMIT * 4));
    EXPECT_GT(MemLiveBlockCount(), live_);
    DoneTidyAllocator(&a_);
    EXPECT_EQ(MemLiveBlockCount(), live_);
    EXPECT_EQ(a_.live, 0);
    EXPECT_EQ(a_.reserve, nullptr);
    // Done twice is harmless: the fixture ends it again.
}

// The budget bounds what libtidy holds at once: a block past it is served
// from the reserve as a refused one, noted as such and not as a lack of
// memory; freed blocks make room again.
TEST_F(TidyAllocatorTest, ABlockPastTheBudgetIsRefused) {
    a_.budget = 4096;
    void* first = Filled(3000, 1);
    EXPECT_FALSE(InReserve(first));
    EXPECT_EQ(a_.held_bytes, 3000u);
    void* over = Filled(2000, 2);
    EXPECT_TRUE(InReserve(over));
    EXPECT_EQ(a_.over_budget, 1u);
    EXPECT_EQ(a_.failed, 0u);
    EXPECT_TRUE(TidyRefused(&a_));
    // Growing in place past the budget moves to the reserve too.
    void* grown = Realloc(first, 5000);
    EXPECT_TRUE(InReserve(grown));
    EXPECT_TRUE(Holds(grown, 3000, 1));
    Free(grown);
    Free(over);
    EXPECT_EQ(a_.held_bytes, 0u);
    EXPECT_GE(a_.peak_bytes, 5000u);
    void* again = Alloc(3000);
    EXPECT_FALSE(InReserve(again));
    // A heap refusal after the budget's does not change the cause.
    PlatformTestFailAllocation(1);
    EXPECT_TRUE(InReserve(Alloc(TIDY_SMALL_LIMIT + 1)));
    EXPECT_EQ(a_.failed, 0u);
    Free(again);
}

// A step that would take more than the reserve holds after a refusal is
// left through the escape instead of ending the process; the end gives
// back every block, libtidy's or not.
TEST_F(TidyAllocatorTest, ASpentReserveLeavesTheStep) {
    struct Step {
        tidy_allocator* a;
        int blocks = 0;
    } step{&a_};
    PlatformTestFailAllocations(1, 1 << 30);
    const bool returned = RunTidyStep(
        &a_,
        [](void* data) {
            Step* s = static_cast<Step*>(data);
            for (;;) {
                s->a->base.vtbl->alloc(&s->a->base, 1000);
                s->blocks++;
            }
        },
        &step);
    PlatformTestResetFailures();
    EXPECT_FALSE(returned);
    EXPECT_EQ(a_.escaped, 1u);
    EXPECT_EQ(a_.failed, 1u);
    EXPECT_EQ(a_.escape, nullptr);
    EXPECT_GT(step.blocks, 0);
    EXPECT_LE(a_.reserve_used, a_.reserve_size);
    // A step that returns reports so.
    int calls = 0;
    EXPECT_TRUE(RunTidyStep(&a_, [](void* data) { ++*static_cast<int*>(data); }, &calls));
    EXPECT_EQ(calls, 1);
}

TEST_F(TidyAllocatorTest, ARefusedReserveFailsTheSetUp) {
    DoneTidyAllocator(&a_);
    PlatformTestFailAllocation(1);
    EXPECT_EQ(InitTidyAllocator(&a_, 1000), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(a_.reserve, nullptr);
    EXPECT_EQ(InitTidyAllocator(&a_, SIZE_MAX / 2), STATUS_OUT_OF_MEMORY);
}

#ifdef DOVRA_POISON_MEMORY
// Room no block owns is poisoned, so a stray access into a chunk is caught
// as one past a heap block of its own would be.
TEST_F(TidyAllocatorTest, RoomNoBlockOwnsIsPoisoned) {
    BYTE* small = static_cast<BYTE*>(Alloc(13));
    BYTE* neighbour = static_cast<BYTE*>(Alloc(13));
    EXPECT_FALSE(__asan_address_is_poisoned(small + 12));
    EXPECT_TRUE(__asan_address_is_poisoned(small + 13)) << "past the request";
    EXPECT_TRUE(__asan_address_is_poisoned(neighbour - 1)) << "the neighbour's header";
    EXPECT_TRUE(__asan_address_is_poisoned(neighbour + 16)) << "the chunk's uncut room";
    Free(small);
    EXPECT_TRUE(__asan_address_is_poisoned(small)) << "a freed block";
    a_.hold_frees = 1;
    Free(neighbour);
    EXPECT_TRUE(__asan_address_is_poisoned(neighbour)) << "a held block";
    ReleaseHeldBlocks(&a_);
    BYTE* empty = static_cast<BYTE*>(Alloc(0));
    EXPECT_TRUE(__asan_address_is_poisoned(empty)) << "an empty request";
    PlatformTestFailAllocation(1);
    BYTE* spare = static_cast<BYTE*>(Alloc(TIDY_SMALL_LIMIT * 2));
    ASSERT_TRUE(InReserve(spare));
    EXPECT_TRUE(__asan_address_is_poisoned(spare + TIDY_SMALL_LIMIT * 2)) << "the reserve's uncut room";
    Free(spare);
    EXPECT_TRUE(__asan_address_is_poisoned(spare)) << "a freed reserve block";
    Free(empty);
}
#endif

}  // namespace
