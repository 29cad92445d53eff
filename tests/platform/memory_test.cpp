/*
 * Exercises memory blocks that are reached through handles: allocating, locking, sizing and
 * freeing them, and refusing bad handles. It also covers two test hooks, one that makes a chosen
 * allocation fail and one that lists the live handles. The fixture compares the live handle count
 * before and after each test, so a test must free what it allocates.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/status.h"
#include "platform/testing.h"

namespace {

const WORD kBlockType = 0x8000;

// For blocks a test expects to get. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value, so after a failure the caller still runs on with the handle it
// got.
DHANDLE Alloc(DWORD size) {
    DHANDLE handle = NULLHANDLE;
    EXPECT_EQ(OSMemAlloc(kBlockType, size, &handle), NOERROR) << size;
    EXPECT_NE(handle, NULLHANDLE);
    return handle;
}

class MemoryTest : public ::testing::Test {
protected:
    // The count is compared with this starting value rather than with zero, so handles that were
    // live before the test do not matter.
    void SetUp() override { liveBefore_ = PlatformTestLiveHandleCount(); }
    void TearDown() override {
        // Disarms a failure that has not fired yet. A test that stopped early would otherwise pass
        // it on to the next one's allocations.
        PlatformTestFailAllocation(0);
        EXPECT_EQ(PlatformTestLiveHandleCount(), liveBefore_) << "a test leaked handles";
    }
    int liveBefore_ = 0;
};

TEST_F(MemoryTest, LocksAreCountedAndTheAddressNeverMoves) {
    DHANDLE handle = Alloc(100);
    char* first = static_cast<char*>(OSLockObject(handle));
    ASSERT_NE(first, nullptr);
    // Five bytes take in the NUL, which the later string comparison needs.
    std::memcpy(first, "kept", 5);
    EXPECT_EQ(OSLockObject(handle), first);
    EXPECT_TRUE(OSUnlockObject(handle));
    EXPECT_TRUE(OSUnlockObject(handle));
    // Two locks allow two unlocks. The third finds the count at zero and returns FALSE.
    EXPECT_FALSE(OSUnlockObject(handle)) << "more unlocks than locks";

    // Many other blocks come and go; the first block stays where it was.
    std::vector<DHANDLE> others;
    // Sizes run from 0 to 199 * 37 = 7363 bytes, and all these blocks are live at once before they
    // are freed.
    for (int i = 0; i < 200; ++i) others.push_back(Alloc(static_cast<DWORD>(i * 37)));
    for (DHANDLE other : others) EXPECT_EQ(OSMemFree(other), NOERROR);
    EXPECT_EQ(OSLockObject(handle), first);
    EXPECT_STREQ(first, "kept");
    EXPECT_TRUE(OSUnlockObject(handle));
    EXPECT_EQ(OSMemFree(handle), NOERROR);
}

// A lock does not keep a block alive: the free succeeds with a lock outstanding, and the pointer
// from that lock must not be used afterwards.
TEST_F(MemoryTest, FreeWorksOnALockedHandle) {
    DHANDLE handle = Alloc(10);
    ASSERT_NE(OSLockObject(handle), nullptr);
    EXPECT_EQ(OSMemFree(handle), NOERROR);
    EXPECT_EQ(OSLockObject(handle), nullptr);
}

TEST_F(MemoryTest, SizeLimitsOfBothAllocators) {
    // OSMemAlloc accepts up to 65535 bytes and answers ERR_MEM_TOO_BIG from 65536 on.
    // OSMemoryAllocate takes that size and 1 << 20 as well, but gives ERR_MEMORY for 0x40000001,
    // which is one byte over 1 << 30.
    struct Case {
        bool small;  // OSMemAlloc, else OSMemoryAllocate
        DWORD size;
        STATUS expected;
    } cases[] = {
        {true, 0, NOERROR},
        {true, 1, NOERROR},
        {true, 65535, NOERROR},
        {true, 65536, ERR_MEM_TOO_BIG},
        {true, 0xFFFFFFFFu, ERR_MEM_TOO_BIG},
        {false, 0, NOERROR},
        {false, 65536, NOERROR},
        {false, 1u << 20, NOERROR},
        {false, 0xFFFFFFFFu, ERR_MEMORY},
        {false, 0x40000001u, ERR_MEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.small ? "OSMemAlloc " : "OSMemoryAllocate ") << c.size);
        // A nonzero start value shows that a refused call sets the handle to NULLHANDLE instead of
        // leaving it alone.
        DHANDLE handle = 0x1234;
        STATUS status = c.small ? OSMemAlloc(kBlockType, c.size, &handle) : OSMemoryAllocate(kBlockType, c.size, &handle);
        EXPECT_EQ(status, c.expected);
        if (status != NOERROR) {
            EXPECT_EQ(handle, NULLHANDLE);
            continue;
        }
        DWORD size = 12345;
        EXPECT_EQ(OSMemGetSize(handle, &size), NOERROR);
        EXPECT_EQ(size, c.size);
        unsigned char* data = static_cast<unsigned char*>(OSLockObject(handle));
        ASSERT_NE(data, nullptr) << "a 0-byte block still has an address";
        EXPECT_TRUE(std::all_of(data, data + c.size, [](unsigned char b) { return b == 0; })) << "blocks are zeroed";
        OSUnlockObject(handle);
        EXPECT_EQ(OSMemFree(handle), NOERROR);
    }
}

TEST_F(MemoryTest, BadAndStaleHandlesAreReportedNotUsed) {
    DHANDLE stale = Alloc(16);
    EXPECT_EQ(OSMemFree(stale), NOERROR);
    DHANDLE fresh = Alloc(16);
    EXPECT_NE(fresh, stale) << "a freed handle number must not come back soon";

    // The null handle, a freed one and two values that were not handed out must all be told apart
    // from live handles. If the freed number came back at once, the stale handle would reach the
    // new block.
    for (DHANDLE bad : {NULLHANDLE, stale, static_cast<DHANDLE>(0xDEADBEEF), static_cast<DHANDLE>(0x80000001)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(OSLockObject(bad), nullptr);
        EXPECT_FALSE(OSUnlockObject(bad));
        EXPECT_EQ(OSMemFree(bad), ERR_BAD_HANDLE);
        DWORD size = 7;
        EXPECT_EQ(OSMemGetSize(bad, &size), ERR_BAD_HANDLE);
        // The size is set to 0 on failure, so the 7 from before the call does not survive.
        EXPECT_EQ(size, 0u);
        BLOCKID block = {bad, 0};
        EXPECT_EQ(OSLockBlock(block), nullptr);
        EXPECT_FALSE(OSUnlockBlock(block));
    }
    EXPECT_EQ(OSMemAlloc(kBlockType, 1, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(OSMemoryAllocate(kBlockType, 1, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(OSMemGetSize(fresh, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(OSMemFree(fresh), NOERROR);
}

// The offset may equal the size: in a 64-byte block, 64 gives the address just past the data and
// 65 gives null. Locks taken through block ids count on the handle, so they can be released in any
// mix with OSUnlockObject.
TEST_F(MemoryTest, LockBlockAddsTheOffsetAndRefusesOffsetsPastTheEnd) {
    DHANDLE handle = Alloc(64);
    char* base = static_cast<char*>(OSLockObject(handle));
    ASSERT_NE(base, nullptr);
    BLOCKID inside = {handle, 10};
    EXPECT_EQ(OSLockBlock(inside), base + 10);
    BLOCKID end = {handle, 64};
    EXPECT_EQ(OSLockBlock(end), base + 64);
    BLOCKID past = {handle, 65};
    EXPECT_EQ(OSLockBlock(past), nullptr);
    // Three locks were taken: the handle's own and two through block ids.
    EXPECT_TRUE(OSUnlockBlock(inside));
    EXPECT_TRUE(OSUnlockBlock(end));
    EXPECT_TRUE(OSUnlockObject(handle));
    // The refused lock at offset 65 took no count, so a fourth unlock fails.
    EXPECT_FALSE(OSUnlockBlock(inside));
    EXPECT_EQ(OSMemFree(handle), NOERROR);
}

TEST_F(MemoryTest, InjectedFailureHitsTheNthAllocationOnce) {
    // Armed for the third allocation: a is the first, the two refused sizes do not count, b is the
    // second, and the OSMemAlloc for failed is the third.
    PlatformTestFailAllocation(3);
    DHANDLE a = Alloc(8);
    // Refused before allocating: not counted.
    DHANDLE refused = NULLHANDLE;
    EXPECT_EQ(OSMemAlloc(kBlockType, 70000, &refused), ERR_MEM_TOO_BIG);
    EXPECT_EQ(OSMemoryAllocate(kBlockType, 0x40000001u, &refused), ERR_MEMORY);
    DHANDLE b = NULLHANDLE;
    EXPECT_EQ(OSMemoryAllocate(kBlockType, 100000, &b), NOERROR);
    // Taken after b exists, so an equal count later shows that the failed allocation left no
    // handle behind.
    int live = PlatformTestLiveHandleCount();
    DHANDLE failed = 0x55;
    EXPECT_EQ(OSMemAlloc(kBlockType, 8, &failed), ERR_MEMORY);
    EXPECT_EQ(failed, NULLHANDLE);
    EXPECT_EQ(PlatformTestLiveHandleCount(), live);
    DHANDLE c = Alloc(8);  // the failure fired once
    for (DHANDLE h : {a, b, c}) EXPECT_EQ(OSMemFree(h), NOERROR);

    PlatformTestFailAllocation(1);
    // Zero cancels the failure armed on the line before, so the next allocation succeeds.
    PlatformTestFailAllocation(0);
    DHANDLE d = Alloc(8);
    EXPECT_EQ(OSMemFree(d), NOERROR);
}

TEST_F(MemoryTest, LiveHandlesAreCountedAndListedInOrder) {
    DHANDLE made[3] = {Alloc(1), Alloc(2), Alloc(3)};
    EXPECT_EQ(PlatformTestLiveHandleCount(), liveBefore_ + 3);
    // A null list with room for 0 entries just asks for the count, which then sizes the vector.
    int total = PlatformTestListLiveHandles(nullptr, 0);
    ASSERT_EQ(total, liveBefore_ + 3);
    std::vector<DHANDLE> listed(static_cast<size_t>(total));
    EXPECT_EQ(PlatformTestListLiveHandles(listed.data(), total), total);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    for (DHANDLE h : made) EXPECT_NE(std::find(listed.begin(), listed.end(), h), listed.end());

    DHANDLE one = 0;
    EXPECT_EQ(PlatformTestListLiveHandles(&one, 1), total) << "a short list still reports the total";
    // With room for one entry the list gets the lowest handle, since the order is ascending.
    EXPECT_EQ(one, listed[0]);

    EXPECT_EQ(OSMemFree(made[1]), NOERROR);
    std::vector<DHANDLE> after(static_cast<size_t>(total));
    EXPECT_EQ(PlatformTestListLiveHandles(after.data(), total), total - 1);
    // After the free only total - 1 entries are filled, so the search stops before the last slot
    // of the vector.
    EXPECT_EQ(std::find(after.begin(), after.begin() + (total - 1), made[1]), after.begin() + (total - 1));
    EXPECT_EQ(OSMemFree(made[0]), NOERROR);
    EXPECT_EQ(OSMemFree(made[2]), NOERROR);
}

}  // namespace
