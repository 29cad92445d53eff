// The HTML import's general heap: blocks, the live count, and failures made
// on demand through the stand-in's allocation switch.
#include "htmlimport/import_memory.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "platform/testing.h"

namespace {

class ImportMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformTestResetFailures();
        live_ = MemLiveBlockCount();
    }
    void TearDown() override {
        PlatformTestResetFailures();
        EXPECT_EQ(MemLiveBlockCount(), live_);
    }
    long live_ = 0;
};

TEST_F(ImportMemoryTest, BlocksAreCountedUntilFreed) {
    std::vector<void*> blocks;
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{70000}}) {
        SCOPED_TRACE(size);
        void* block = MemAlloc(size);
        ASSERT_NE(block, nullptr);
        memset(block, 0x5A, size);
        blocks.push_back(block);
        EXPECT_EQ(MemLiveBlockCount(), live_ + static_cast<long>(blocks.size()));
    }
    // Growing keeps the contents and the count.
    blocks[2] = MemRealloc(blocks[2], 200000);
    ASSERT_NE(blocks[2], nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(blocks[2])[99], 0x5A);
    EXPECT_EQ(MemLiveBlockCount(), live_ + 4);
    // A null block is a new one.
    void* fresh = MemRealloc(nullptr, 16);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(MemLiveBlockCount(), live_ + 5);
    MemFree(fresh);
    MemFree(nullptr);
    for (void* block : blocks) MemFree(block);
    EXPECT_EQ(MemLiveBlockCount(), live_);
}

TEST_F(ImportMemoryTest, TheSwitchFailsTheNthCallFromNowOnce) {
    void* kept = MemAlloc(8);
    ASSERT_NE(kept, nullptr);
    memcpy(kept, "abcdefg", 8);
    const long live = MemLiveBlockCount();
    struct Case {
        const char* what;
        int failing;
    } cases[] = {{"first call", 1}, {"second call", 2}, {"third call", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformTestResetFailures();
        PlatformTestFailAllocation(c.failing);
        // Calls in turn: alloc, realloc of the kept block, alloc.
        void* first = MemAlloc(4);
        void* grown = MemRealloc(kept, 64);
        void* third = MemAlloc(4);
        EXPECT_EQ(first == nullptr, c.failing == 1);
        EXPECT_EQ(grown == nullptr, c.failing == 2);
        EXPECT_EQ(third == nullptr, c.failing == 3);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        if (grown) kept = grown;
        // A failed resize leaves the block as it was.
        EXPECT_STREQ(static_cast<char*>(kept), "abcdefg");
        EXPECT_EQ(MemLiveBlockCount(), live + (first ? 1 : 0) + (third ? 1 : 0));
        MemFree(first);
        MemFree(third);
        EXPECT_EQ(MemLiveBlockCount(), live);
    }
    // Fired once: the calls after it succeed; reset stops a pending failure.
    PlatformTestResetFailures();
    PlatformTestFailAllocation(2);
    void* a = MemAlloc(1);
    PlatformTestResetFailures();
    void* b = MemAlloc(1);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(PlatformTestFailuresFired(), 0);
    MemFree(a);
    MemFree(b);
    MemFree(kept);
}

}  // namespace
