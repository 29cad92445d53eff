/*
 * Drives a session's block pool through its allocate, release, grow and free-all calls, and checks
 * the outcome in the block list itself, in the log and in the captured messages. The fixture gives
 * each test a new session and compares the platform handle count from before it with the count
 * after it is deleted. Two facts carry most of the checks: a block with an empty file tag is free,
 * and the list keeps its first block in front with the others sorted largest first. Failure tests
 * arm an allocation to fail, then inspect the pool again to see that nothing half-made stayed in
 * it.
 */
#include "core/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "platform/messages.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/scratch_dir.h"

namespace {

// A backward search that begins at position 0 can match only there, so the rest of the text is not
// scanned. Used for log lines that go on after the part being compared.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Owns the session as a raw pointer because some tests delete or replace it themselves. Whatever
// session_ points to when a test ends is deleted by TearDown.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the session exists, so a handle that the session or its pool does not
        // return makes the counts in TearDown differ.
        baseHandles_ = PlatformTestLiveHandleCount();
        session_ = new LSXLsiSession();
        capture_.Start();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body at once, perhaps with an allocation failure still
        // armed, so this comes before the session is deleted.
        PlatformTestFailAllocation(0);
        // Null when the test has already deleted its session, which delete accepts. The capture
        // stops and the handles are counted only after this, so both cover the deletion too.
        delete session_;
        capture_.Stop();
        EXPECT_EQ(PlatformTestLiveHandleCount(), baseHandles_) << "platform handles left after the session";
    }

    // Requests a block in the name of this test file. The line number matters only to tests that
    // look for it in the log or in the block.
    tarvo_allocation* Get(DWORD size, int line = 1, int zeroFill = 0) {
        return TarvoAllocate(session_, line, "pool_test.cpp", size, zeroFill);
    }
    // A snapshot of the list in its own order, so comparing two results checks both identity and
    // order. The pointers dangle once the pool has freed their blocks, and the session's private
    // record must be in place for the walk.
    std::vector<tarvo_allocation*> Blocks() const {
        std::vector<tarvo_allocation*> blocks;
        for (tarvo_allocation* b = session_->internal->pool; b; b = b->next) blocks.push_back(b);
        return blocks;
    }

    ScratchDataDir data_;
    LSXLsiSession* session_ = nullptr;
    MessageCapture capture_;
    int baseHandles_ = 0;
};

// With 100, 4000 and 200 bytes free, a request for 150 skips the head as too small and takes the
// 4000-byte block, although 200 would be the closer fit: the walk stops at the first block that is
// large enough. The request for 50 then gets the head, since the head is looked at first.
TEST_F(PoolTest, ReuseTakesTheHeadFirstThenTheLargestFittingBlock) {
    tarvo_allocation* head = Get(100);
    tarvo_allocation* big = Get(4000);
    tarvo_allocation* small = Get(200);
    ASSERT_TRUE(head && big && small);
    // The head keeps its place although it is the smallest; only the blocks after it are sorted by
    // size.
    EXPECT_EQ(Blocks(), (std::vector<tarvo_allocation*>{head, big, small}));
    for (tarvo_allocation* b : {head, big, small}) TarvoDeallocate(session_, b);

    EXPECT_EQ(Get(150), big);
    EXPECT_EQ(Get(50), head);
    EXPECT_EQ(Get(0), small) << "0 bytes: the first free block, whatever its size";
    // One use from the block's creation and one from its reuse.
    EXPECT_EQ(big->use_count, 2u);
    EXPECT_EQ(Blocks().size(), 3u);
}

// The record keeps the rounded size, 8 for a request of 7. Had it kept 7, the later request for 8
// would not fit and a second block would be made.
TEST_F(PoolTest, OddSizesRoundUpAndTheBlockIsReused) {
    tarvo_allocation* seven = Get(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->size, 8u);
    TarvoDeallocate(session_, seven);
    EXPECT_EQ(Get(8), seven);
}

// The limit lies between 65364, which takes one platform handle, and 65365, which is rounded to
// 65366 and comes from the heap with no handle at all.
TEST_F(PoolTest, PlatformMemoryUpTo65364BytesHeapAbove) {
    int before = PlatformTestLiveHandleCount();
    tarvo_allocation* platform = Get(65364);
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->platform_memory, 1u);
    EXPECT_NE(platform->handle, NULLHANDLE);
    EXPECT_EQ(PlatformTestLiveHandleCount(), before + 1);

    tarvo_allocation* heap = Get(65365);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->size, 65366u);
    EXPECT_EQ(heap->platform_memory, 0u);
    EXPECT_EQ(heap->handle, NULLHANDLE);
    EXPECT_EQ(PlatformTestLiveHandleCount(), before + 1);
    // Writes each byte that size promises, so a block shorter than its recorded size can be caught
    // by a memory checker.
    std::memset(heap->data, 1, heap->size);
    std::memset(platform->data, 1, platform->size);
}

// A request for 10 bytes gets the dirty 4000-byte block back. All 4000 bytes must be zero, not
// just the 10 asked for, because the holder may use the block up to its recorded size.
TEST_F(PoolTest, ZeroFillClearsTheWholeReusedBlock) {
    tarvo_allocation* block = Get(4000);
    ASSERT_NE(block, nullptr);
    std::memset(block->data, 0xAB, block->size);
    TarvoDeallocatePtr(session_, block->data);

    tarvo_allocation* again = Get(10, 2, 1);
    ASSERT_EQ(again, block);
    const unsigned char* bytes = static_cast<const unsigned char*>(again->data);
    for (DWORD i = 0; i < again->size; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

// Releasing marks the block free without clearing or unmapping it. The text therefore lasts until
// the next request takes the block, here one for 20 bytes that fits in the 32.
TEST_F(PoolTest, ReleasedPointerStaysReadableAndComesBack) {
    char* text = static_cast<char*>(TarvoAllocatePtr(session_, 5, "pool_test.cpp", 32, 1));
    ASSERT_NE(text, nullptr);
    std::strcpy(text, "still here");
    TarvoDeallocatePtr(session_, text);
    EXPECT_STREQ(text, "still here");
    EXPECT_EQ(TarvoAllocatePtr(session_, 6, "pool_test.cpp", 20, 0), text);
}

TEST_F(PoolTest, ForeignPointerIsReportedAndNothingReleased) {
    tarvo_allocation* block = Get(64, 77);
    ASSERT_NE(block, nullptr);
    // Static storage cannot lie inside a pool block, so the address is foreign to the pool in each
    // run.
    static char foreign[16];
    TarvoDeallocatePtr(session_, foreign);

    const std::string unknown = "Attempted to deallocate a pointer not allocated through system.";
    ASSERT_FALSE(LogLines().empty());
    // Only the first line is compared, which leaves room for lines about related blocks after it.
    EXPECT_EQ(LogLines()[0], unknown);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{unknown});
    // The tag and line are as the request set them, so the block is still held. The tag is the
    // file name without its extension.
    EXPECT_STREQ(block->file, "pool_test");
    EXPECT_EQ(block->line, 77);
}

// An address 10 bytes into a block is not accepted as that block's pointer. The report lists the
// block it falls in, which leads a maintainer to the request that made it.
TEST_F(PoolTest, PointerInsideABlockNamesThatBlock) {
    tarvo_allocation* block = Get(100, 321);
    ASSERT_NE(block, nullptr);
    TarvoDeallocatePtr(session_, static_cast<char*>(block->data) + 10);

    char related[200];
    // The address is printed with %x, so where pointers have 64 bits the expected text must be cut
    // to the low 32 bits as well.
    std::snprintf(related, sizeof related,
                  "1) Might be related to %x --> item of size 100 allocated at line 321 in file pool_test",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(block->data)));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Attempted to deallocate a pointer not allocated through system.", related}));
    EXPECT_STREQ(block->file, "pool_test") << "the block must stay in use";
}

// The second half takes back the 10-byte head and the 70000-byte block, while the 300-byte block
// stays free. Two lines are logged in list order, yet all three blocks are freed: the flag decides
// whether the call acts at all, not which blocks it frees.
TEST_F(PoolTest, FreeAllLogsOnlyTheBlocksStillHeld) {
    tarvo_allocation* a = Get(10, 11);
    tarvo_allocation* b = Get(300, 12);
    tarvo_allocation* c = Get(70000, 13);
    ASSERT_TRUE(a && b && c);
    for (tarvo_allocation* x : {a, b, c}) TarvoDeallocate(session_, x);

    TarvoDeallocateAndFreeAll(session_, 1);
    EXPECT_EQ(Blocks().size(), 3u) << "nothing held: onlyWhenInUse leaves the pool alone";

    Get(10, 21);
    Get(70000, 23);
    // Drops earlier lines so that the comparison sees only those of the next call.
    PlatformTestClearLog();
    TarvoDeallocateAndFreeAll(session_, 1);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "TarvoDeallocate all: Freeing item of size 10 allocated at line 21 in file pool_test",
                              "TarvoDeallocate all: Freeing item of size 70000 allocated at line 23 in file pool_test",
                          }));
    EXPECT_TRUE(Blocks().empty());
    EXPECT_EQ(PlatformTestLiveHandleCount(), baseHandles_);
}

// The only block is held and too small for 500 bytes, so the request must go to the platform,
// where it fails. The list must come out unchanged and the error must be both logged and shown.
TEST_F(PoolTest, FailedPlatformAllocationLeavesThePoolSound) {
    tarvo_allocation* first = Get(100);
    ASSERT_NE(first, nullptr);
    std::vector<tarvo_allocation*> before = Blocks();

    PlatformTestFailAllocation(1);
    EXPECT_EQ(TarvoAllocatePtr(session_, 9, "pool_test.cpp", 500, 1), nullptr);
    EXPECT_EQ(Blocks(), before);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_TRUE(StartsWith(LogLines()[0], "Quennimore: Unable to allocate 500 bytes of memory")) << LogLines()[0];
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"Quennimore: Memory allocation error"});

    // The next request works and the failed one is not reported as a leak.
    EXPECT_NE(TarvoAllocatePtr(session_, 10, "pool_test.cpp", 500, 1), nullptr);
    TarvoDeallocate(session_, first);
    // The head holds the first request, so index 1 is the block made by the request that
    // succeeded. With both released, a line from the free-all below could only come from a record
    // left by the failed request.
    TarvoDeallocatePtr(session_, Blocks()[1]->data);
    PlatformTestClearLog();
    TarvoDeallocateAndFreeAll(session_, 0);
    EXPECT_TRUE(LogLines().empty());
}

// Here the pool is still empty, so the failure hits the making of the very first block and the
// list must stay without a head. The heap path words its log line differently from the platform
// path.
TEST_F(PoolTest, FailedHeapAllocationLeavesThePoolSound) {
    // The count of fired failures outlives a single test, so it is reset before the check and
    // again at the end.
    PlatformTestResetFailures();
    PlatformTestFailAllocation(1);
    EXPECT_EQ(TarvoAllocatePtr(session_, 9, "pool_test.cpp", 100000, 1), nullptr);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_TRUE(Blocks().empty());
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_TRUE(StartsWith(LogLines()[0], "Quennimore: Unable to successfully allocate 100000 bytes of memory"))
        << LogLines()[0];
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"Quennimore: Memory allocation error"});

    EXPECT_NE(TarvoAllocatePtr(session_, 10, "pool_test.cpp", 100000, 1), nullptr);
    PlatformTestResetFailures();
}

// A held heap block grows where it is and keeps its place in the size
// order; a platform block moves to a new block with its bytes; a failed
// growth or a pointer that is not held changes nothing.
TEST_F(PoolTest, GrowingKeepsTheBytesAndTheOrder) {
    tarvo_allocation* head = Get(100);
    tarvo_allocation* heap = Get(70000);
    tarvo_allocation* middle = Get(90000);
    ASSERT_TRUE(head && heap && middle);
    std::memset(heap->data, 0x5A, heap->size);
    void* grown = TarvoGrowPtr(session_, 3, "pool_test.cpp", heap->data, 200001);
    ASSERT_NE(grown, nullptr);
    // The record stays the same while its data may move, so the holder has to go on with the
    // returned pointer. 200001 is rounded up to 200002.
    EXPECT_EQ(heap->data, grown);
    EXPECT_EQ(heap->size, 200002u);
    for (DWORD i = 0; i < 70000; ++i) ASSERT_EQ(static_cast<unsigned char*>(grown)[i], 0x5A) << i;
    // At 70000 bytes the block stood behind the 90000-byte one; after growing it must be moved in
    // front of it, or the size order would be broken.
    EXPECT_EQ(Blocks(), (std::vector<tarvo_allocation*>{head, heap, middle})) << "largest first after the head";
    EXPECT_EQ(TarvoGrowPtr(session_, 3, "pool_test.cpp", grown, 10), grown) << "already large enough";

    PlatformTestResetFailures();
    // A null result means the old block is still held with its old address and size, so the caller
    // must not treat it as lost.
    PlatformTestFailAllocation(1);
    EXPECT_EQ(TarvoGrowPtr(session_, 4, "pool_test.cpp", grown, 400000), nullptr);
    PlatformTestResetFailures();
    EXPECT_EQ(heap->data, grown);
    EXPECT_EQ(heap->size, 200002u);

    std::memset(head->data, 0x33, head->size);
    void* moved = TarvoGrowPtr(session_, 5, "pool_test.cpp", head->data, 300);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, head->data);
    EXPECT_FALSE(head->file[0]) << "the platform block it left is free";
    for (DWORD i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char*>(moved)[i], 0x33) << i;

    TarvoDeallocatePtr(session_, middle->data);
    // The released block is still in the list, since 90,100 free bytes are fewer than the bytes in
    // use, so its record can be read. Growth is refused because the block is free, not because the
    // address is unknown.
    EXPECT_EQ(TarvoGrowPtr(session_, 6, "pool_test.cpp", middle->data, 100000), nullptr) << "not held";
    int local = 0;
    EXPECT_EQ(TarvoGrowPtr(session_, 6, "pool_test.cpp", &local, 100000), nullptr);
    EXPECT_EQ(TarvoGrowPtr(session_, 6, "pool_test.cpp", nullptr, 100000), nullptr);
}

// An empty tag marks a free block: a holder that names no file must still
// hold its block, or the next request would be handed the same memory.
TEST_F(PoolTest, HolderWithoutAFileNameStillHoldsItsBlock) {
    for (const char* file : {static_cast<const char*>(nullptr), ""}) {
        tarvo_allocation* held = TarvoAllocate(session_, 4, file, 32, 0);
        ASSERT_NE(held, nullptr);
        EXPECT_NE(held->file[0], '\0');
        tarvo_allocation* other = Get(32);
        EXPECT_NE(other, held);
        // The held block is not released, so in the second round the first holder's block is still
        // in the pool and must not be handed out either.
        TarvoDeallocate(session_, other);
    }
}

// The private record may fail to be made with the session; its pool functions
// then refuse instead of reaching through the missing record.
TEST_F(PoolTest, SessionWithoutItsPrivateRecordHandsOutNothing) {
    // The record has to be put back before TearDown deletes the session. The checks in between are
    // EXPECTs, which do not leave the test early and so cannot skip that step.
    _internal_SESS* record = session_->internal;
    session_->internal = nullptr;
    static char foreign[16];
    EXPECT_EQ(TarvoAllocatePtr(session_, 8, "pool_test.cpp", 16, 1), nullptr);
    EXPECT_EQ(TarvoAllocatePtrAndCopy(session_, 8, "pool_test.cpp", "abc", 0), nullptr);
    TarvoDeallocatePtr(session_, foreign);
    TarvoDeallocateAndFreeAll(session_, 0);
    session_->internal = record;
    // One line for each of the two requests; the release and the free-all return without a word.
    // The file name appears whole here.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Quennimore: Memory allocation error at 8 in pool_test.cpp: Out of memory",
                              "Quennimore: Memory allocation error at 8 in pool_test.cpp: Out of memory",
                          }));
    EXPECT_EQ(CapturedMessages().size(), 2u);
}

// 0xFFFFFFFF would round to 0 and could be met by any free block, leaving the caller with far less
// memory than it asked for. 0xFFFFFFFE needs no rounding and must fail all the same.
TEST_F(PoolTest, RequestBeyondTheLargestBlockFailsWithoutWrapping) {
    Get(100);
    std::vector<tarvo_allocation*> before = Blocks();
    // An odd size this large would wrap to 0 when rounded in 32 bits.
    EXPECT_EQ(TarvoAllocatePtr(session_, 3, "pool_test.cpp", 0xFFFFFFFFu, 1), nullptr);
    EXPECT_EQ(TarvoAllocatePtr(session_, 3, "pool_test.cpp", 0xFFFFFFFEu, 1), nullptr);
    EXPECT_EQ(Blocks(), before);
    ASSERT_FALSE(LogLines().empty());
    EXPECT_TRUE(StartsWith(LogLines()[0], "Quennimore: Unable to successfully allocate 4294967255 bytes of memory"))
        << LogLines()[0];
    // The copy needs one byte more than its length for the NUL, and that sum would wrap to 0 here.
    EXPECT_EQ(TarvoAllocatePtrAndCopy(session_, 3, "pool_test.cpp", "x", 0xFFFFFFFFu), nullptr);
}

// Length 3 cuts "abcdef" to three bytes and a NUL; length 5 stops at the end of "ab" and fills the
// other four bytes with NULs; length 0 takes the whole text.
TEST_F(PoolTest, CopiesStopAtTheSourceNulAndEndAtLength) {
    struct Case {
        const char* text;
        DWORD length;
        std::string expected;  // the whole block, length + 1 bytes
    } cases[] = {
        {"abcdef", 3, std::string("abc\0", 4)},
        {"ab", 5, std::string("ab\0\0\0\0", 6)},
        {"whole", 0, std::string("whole\0", 6)},
    };
    for (const Case& c : cases) {
        // Dirty a free block first so that the NUL fill is visible.
        char* dirty = static_cast<char*>(TarvoAllocatePtr(session_, 1, "pool_test.cpp", 16, 0));
        std::memset(dirty, 'x', 16);
        TarvoDeallocatePtr(session_, dirty);
        char* copy = TarvoAllocatePtrAndCopy(session_, 2, "pool_test.cpp", c.text, c.length);
        // The pool's one block comes back, so a byte that the copy left alone would still be 'x'.
        ASSERT_EQ(copy, dirty);
        EXPECT_EQ(std::string(copy, c.expected.size()), c.expected) << c.text;
        TarvoDeallocatePtr(session_, copy);
    }
    EXPECT_EQ(TarvoAllocatePtrAndCopy(session_, 2, "pool_test.cpp", nullptr, 4), nullptr);
}

// An empty value gives null just as a missing key does, so a caller of this form cannot tell the
// two apart.
TEST_F(PoolTest, ExtractedPropertyCopies) {
    const char* properties = "Name='two words' Empty= Other=x";
    char* value = TarvoAllocatePtrExtractProperty(session_, 1, "pool_test.cpp", properties, "name=");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "two words");
    EXPECT_EQ(TarvoAllocatePtrExtractProperty(session_, 1, "pool_test.cpp", properties, "Empty="), nullptr);
    EXPECT_EQ(TarvoAllocatePtrExtractProperty(session_, 1, "pool_test.cpp", properties, "Missing="), nullptr);

    // Properties held in the scratch buffer that the value is extracted into.
    std::strcpy(session_->main_scratch, "N=abcdefgh X=1");
    value = TarvoAllocatePtrExtractProperty(session_, 1, "pool_test.cpp", session_->main_scratch, "n=");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "abcdefgh");
}

// Bytes of the pool's blocks: held in all, and in the free ones.
struct PoolBytes {
    unsigned long long held = 0, free = 0;
};

// Free blocks past the bound go back: a long-running host keeps no peak.
// What stays free is at most the bytes in use or the floor, whichever is
// more; the first block is never given back.
TEST_F(PoolTest, FreeBytesStayWithinTheBytesInUseOrTheFloor) {
    // Reads session_ at each call, so it follows the session that is replaced in each step. Held
    // counts the free blocks too; the bytes in use are the difference.
    auto bytes = [this] {
        PoolBytes b;
        for (tarvo_allocation* block : Blocks()) {
            b.held += block->size;
            if (!block->file[0]) b.free += block->size;
        }
        return b;
    };
    struct Step {
        const char* what;
        int blocks;      // heap blocks of 1 MiB made
        int kept;        // of them still held at the end
    };
    const Step steps[] = {
        {"everything released", 8, 0},
        {"one block kept", 8, 1},
        {"most blocks kept", 8, 6},
        {"under the floor", 2, 0},
    };
    const DWORD kBlock = 1u << 20;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A new session starts with an empty pool, so the 16-byte block becomes the head and is
        // the one that must survive.
        delete session_;
        session_ = new LSXLsiSession();
        tarvo_allocation* first = Get(16);
        ASSERT_NE(first, nullptr);
        std::vector<tarvo_allocation*> made;
        for (int i = 0; i < step.blocks; ++i) {
            made.push_back(Get(kBlock));
            ASSERT_NE(made.back(), nullptr);
        }
        TarvoDeallocate(session_, first);
        // A release may give blocks back to the system, so the pointers in made are not followed
        // after this loop.
        for (int i = step.kept; i < step.blocks; ++i) TarvoDeallocate(session_, made[i]);
        PoolBytes b = bytes();
        const unsigned long long inUse = b.held - b.free;
        EXPECT_LE(b.free, std::max<unsigned long long>(inUse, POOL_KEEP_FREE_MIN));
        EXPECT_EQ(Blocks().front(), first) << "the first block stays";
        // Under the bound nothing goes back.
        const unsigned long long made_bytes = static_cast<unsigned long long>(step.blocks) * kBlock + first->size;
        // The left side is what would be free if nothing had gone back. With 6 of 8 blocks kept
        // that is 2 MiB and 16 bytes against 6 MiB in use, so all blocks must still be there.
        if (made_bytes - inUse <= std::max<unsigned long long>(inUse, POOL_KEEP_FREE_MIN)) {
            EXPECT_EQ(b.held, made_bytes);
        }
        // What is left is handed out again as before.
        tarvo_allocation* again = Get(kBlock);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->size, kBlock);
    }
}

// The pool's lookup tables answer as the walk of the list does: a random
// run of requests and releases, each request checked against the walk
// (the first block when it is free and fits, else the first free block
// after it that fits) and the list's order after every step.
TEST_F(PoolTest, RequestsTakeTheBlockTheListWalkFinds) {
    // A xorshift generator with a fixed seed, so a given build repeats the same run. The state
    // must not start at 0, where it would stay.
    uint32_t state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Odd and even sizes, zero, and both sides of the limit between platform and heap memory.
    static const DWORD kSizes[] = {0, 7, 8, 40, 100, 101, 4000, 65364, 65365, 70000, 200000};
    std::vector<void*> held;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        if (!held.empty() && next() % 5 < 2) {
            size_t at = next() % held.size();
            TarvoDeallocatePtr(session_, held[at]);
            held.erase(held.begin() + static_cast<long>(at));
        } else {
            DWORD size = kSizes[next() % (sizeof kSizes / sizeof *kSizes)] + (next() % 3 == 0 ? next() % 64 : 0);
            tarvo_allocation* expected = nullptr;
            std::vector<tarvo_allocation*> blocks = Blocks();
            // The head comes first in the list, so one plain walk covers both rules. Block sizes
            // are even, so comparing with the unrounded size gives the same answer as comparing
            // with the rounded one.
            for (tarvo_allocation* b : blocks)
                if (!b->file[0] && b->size >= size) {
                    expected = b;
                    break;
                }
            tarvo_allocation* got = Get(size);
            ASSERT_NE(got, nullptr);
            if (expected) {
                ASSERT_EQ(got, expected);
            } else {
                ASSERT_EQ(std::count(blocks.begin(), blocks.end(), got), 0) << "a new block";
            }
            held.push_back(got->data);
        }
        std::vector<tarvo_allocation*> blocks = Blocks();
        // Starts with the pair at 1 and 2 because the head is exempt from the size order.
        for (size_t i = 2; i < blocks.size(); ++i) ASSERT_GE(blocks[i - 1]->size, blocks[i]->size) << i;
    }
    for (void* data : held) TarvoDeallocatePtr(session_, data);
}

TEST_F(PoolTest, DeletingTheSessionReturnsEveryPlatformHandle) {
    for (DWORD size : {10u, 2000u, 65364u, 100000u}) ASSERT_NE(Get(size), nullptr);
    ASSERT_EQ(session_->CreateCachedStuff(), NOERROR);
    EXPECT_GT(PlatformTestLiveHandleCount(), baseHandles_);
    // Deleted here so that the count and the log can be read afterwards; the null keeps TearDown
    // from deleting it again.
    delete session_;
    session_ = nullptr;
    EXPECT_EQ(PlatformTestLiveHandleCount(), baseHandles_);
    EXPECT_EQ(LogLines().size(), 4u) << "one leak line per block still held";
}

}  // namespace
