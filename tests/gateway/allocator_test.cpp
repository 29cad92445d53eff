// The gateway's per-event allocator, called directly on a context of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gateway/allocator.h"
#include "gateway/zn_context.h"
#include "platform/memory.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/scratch_dir.h"

namespace {

// Drives the gateway's block allocator on a zero-filled context and checks the list it keeps in
// dynamic.allocations. Allocating takes the first free block that is large enough or links in a
// new one by size, then locks and tags it; deallocating clears lock and tag but leaves the block
// listed for reuse. TarvoZNDeallocateAndFreeAll ends the event: it logs blocks still in use and
// empties the list. The fixture compares the platform's live handle count before and after each
// test, so a leaked block fails it. The context comes from calloc, so the deleter must use free.
struct FreeContext {
    void operator()(zn_context* ctx) const { std::free(ctx); }
};

class GatewayAllocatorTest : public ::testing::Test {
protected:
    // The zeroed context starts with an empty list and debug 0. Failures are reset before the
    // handle count is taken, so that nothing armed earlier disturbs the test.
    void SetUp() override {
        ctx_.reset(static_cast<zn_context*>(std::calloc(1, sizeof(zn_context))));
        ASSERT_NE(ctx_, nullptr);
        PlatformTestResetFailures();
        live_before_ = PlatformTestLiveHandleCount();
        PlatformTestClearLog();
    }
    // The blocks must go before the count is compared, so a test may end with blocks still
    // allocated. This also runs when SetUp failed to get a context, and then passes null.
    void TearDown() override {
        TarvoZNDeallocateAndFreeAll(ctx_.get());
        PlatformTestResetFailures();
        EXPECT_EQ(PlatformTestLiveHandleCount(), live_before_);
    }

    // The line and file name are fixed because the tests expect them back, in the block's fields
    // and in the end-of-event report.
    tarvo_zn_allocation* Allocate(DWORD size) { return TarvoZNAllocate(ctx_.get(), 42, "allocator_test.cpp", size); }

    // Lists the sizes from head to tail, counting free blocks as well as those in use.
    std::vector<DWORD> Sizes() const {
        std::vector<DWORD> sizes;
        for (tarvo_zn_allocation* b = ctx_->dynamic.allocations; b; b = b->next) sizes.push_back(b->size);
        return sizes;
    }

    ScratchDataDir dir_;
    std::unique_ptr<zn_context, FreeContext> ctx_;
    int live_before_ = 0;
};

TEST_F(GatewayAllocatorTest, RoundsRequestsUpToEvenAndCapsThem) {
    struct Case {
        DWORD request;
        DWORD size;
    };
    // Odd sizes go up by one and 65374 is the cap, which 65373 reaches by rounding alone. The
    // largest DWORD guards the order of the two steps: rounded up before being capped, it would
    // wrap to 0.
    const Case cases[] = {{11, 12}, {12, 12}, {1, 2}, {65373, 65374}, {65374, 65374}, {70000, 65374}, {0xFFFFFFFFu, 65374}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        tarvo_zn_allocation* block = Allocate(c.request);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->size, c.size);
        ASSERT_NE(block->locked, nullptr);
        DWORD platform_size = 0;
        ASSERT_EQ(OSMemGetSize(block->memory, &platform_size), NOERROR);
        EXPECT_EQ(platform_size, c.size);
        EXPECT_EQ(block->line, 42);
        EXPECT_STREQ(block->file_tag, "allocator");  // nine characters of the file's name
        EXPECT_EQ(block->use_count, 1u);
        // The whole block is usable.
        static_cast<unsigned char*>(block->locked)[c.size - 1] = 0x5A;
        // Emptying the list makes the next case create its own block. Otherwise the request for 12
        // would reuse the 12-byte block made for 11, and its use_count would be 2.
        TarvoZNDeallocateAndFreeAll(ctx_.get());
    }
}

TEST_F(GatewayAllocatorTest, FreedBlockIsReused) {
    tarvo_zn_allocation* first = Allocate(100);
    ASSERT_NE(first, nullptr);
    TarvoZNDeallocate(ctx_.get(), first);
    // The block stays in the list after being freed, so reading it here is valid. Its empty
    // file_tag is what marks it as free.
    EXPECT_EQ(first->line, 0);
    EXPECT_STREQ(first->file_tag, "");
    EXPECT_EQ(first->locked, nullptr);

    tarvo_zn_allocation* second = Allocate(100);
    EXPECT_EQ(second, first);
    // The count covers the block's whole life and is not reset when it is freed; the end-of-event
    // totals are summed from it.
    EXPECT_EQ(second->use_count, 2u);
    EXPECT_NE(second->locked, nullptr);
    EXPECT_EQ(Sizes(), std::vector<DWORD>({100}));
}

TEST_F(GatewayAllocatorTest, BlockInUseIsNotHandedOutAgain) {
    tarvo_zn_allocation* first = Allocate(100);
    tarvo_zn_allocation* second = Allocate(100);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->locked, second->locked);
}

TEST_F(GatewayAllocatorTest, FreeBlockLargeEnoughIsTakenInListOrder) {
    std::vector<tarvo_zn_allocation*> held;
    for (DWORD size : {200u, 50u, 120u, 300u, 50u}) {
        held.push_back(Allocate(size));
        ASSERT_NE(held.back(), nullptr);
    }
    // The list is kept in ascending order, so the first free block that fits is also the smallest
    // that fits. In creation order these are held[1], held[4], held[2], held[0] and held[3].
    EXPECT_EQ(Sizes(), std::vector<DWORD>({50, 50, 120, 200, 300}));
    for (tarvo_zn_allocation* block : held) TarvoZNDeallocate(ctx_.get(), block);
    EXPECT_EQ(Allocate(100), held[2]);  // the 120, not the 200 made before it
    EXPECT_EQ(Allocate(50), held[1]);
    EXPECT_EQ(Allocate(50), held[4]);
    EXPECT_EQ(Allocate(2), held[0]);    // the smaller of the two left
    EXPECT_EQ(held[2]->use_count, 2u);
}

TEST_F(GatewayAllocatorTest, SmallerBlockMadeAfterLargerOneBecomesHead) {
    tarvo_zn_allocation* large = Allocate(400);
    tarvo_zn_allocation* small = Allocate(40);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    // A block smaller than the present head has to replace it in the context itself, not just be
    // linked to a neighbour.
    EXPECT_EQ(ctx_->dynamic.allocations, small);
    TarvoZNDeallocate(ctx_.get(), large);
    TarvoZNDeallocate(ctx_.get(), small);
    EXPECT_EQ(Allocate(40), small);
    EXPECT_EQ(Allocate(40), large);  // the only free block large enough
}

TEST_F(GatewayAllocatorTest, EqualSizesGoAfterTheLastOfTheirSize) {
    // Calling the creating function directly links blocks in without marking them as used. Sizes
    // 60, 20, 60, 100 and 22 must end up as 20, 22, 60, 60, 100, with the earlier 60 first.
    tarvo_zn_allocation* a = CreateTarvoZNAllocation(ctx_.get(), 60);
    tarvo_zn_allocation* b = CreateTarvoZNAllocation(ctx_.get(), 20);
    tarvo_zn_allocation* c = CreateTarvoZNAllocation(ctx_.get(), 60);
    tarvo_zn_allocation* d = CreateTarvoZNAllocation(ctx_.get(), 100);
    tarvo_zn_allocation* e = CreateTarvoZNAllocation(ctx_.get(), 21);  // 22
    std::vector<tarvo_zn_allocation*> order;
    for (tarvo_zn_allocation* x = ctx_->dynamic.allocations; x; x = x->next) order.push_back(x);
    EXPECT_EQ(order, std::vector<tarvo_zn_allocation*>({b, e, a, c, d}));
    // Made but not handed out: free, so no report at the end.
    for (tarvo_zn_allocation* x : order) EXPECT_STREQ(x->file_tag, "");
}

TEST_F(GatewayAllocatorTest, DeallocateByPointer) {
    tarvo_zn_allocation* block = Allocate(64);
    ASSERT_NE(block, nullptr);
    int foreign = 0;
    // An address that belongs to no block, and null, are ignored: the block that is in use keeps
    // its tag.
    TarvoZNDeallocatePtr(ctx_.get(), &foreign);
    TarvoZNDeallocatePtr(ctx_.get(), nullptr);
    EXPECT_STREQ(block->file_tag, "allocator");
    // The lookup goes by the locked address, which is what a user of the memory holds, not by the
    // block's own address.
    TarvoZNDeallocatePtr(ctx_.get(), block->locked);
    EXPECT_STREQ(block->file_tag, "");
    EXPECT_EQ(block->locked, nullptr);
}

TEST_F(GatewayAllocatorTest, RemoveUnlinksAndFreesTheBlock) {
    tarvo_zn_allocation* a = Allocate(10);
    tarvo_zn_allocation* b = Allocate(20);
    tarvo_zn_allocation* c = Allocate(30);
    ASSERT_TRUE(a && b && c);
    // The middle block is removed, so its predecessor must be linked to its successor. It is
    // removed while still in use, and b must not be read afterwards.
    RemoveTarvoZNAllocation(ctx_.get(), b);
    EXPECT_EQ(Sizes(), std::vector<DWORD>({10, 30}));
    // Each block accounts for one live handle, so two of the three remain.
    EXPECT_EQ(PlatformTestLiveHandleCount(), live_before_ + 2);
}

TEST_F(GatewayAllocatorTest, EndOfEventReportsBlocksStillInUse) {
    struct Case {
        const char* name;
        WORD debug;
        bool leave_one;
        std::vector<std::string> lines;
    };
    // Totals appear with debug 4 and 5 but not 0, while a block left in use is reported even at 0.
    const Case cases[] = {
        {"quiet, all freed", 0, false, {}},
        {"quiet, one left", 0, true,
         {"TarvoZNDeallocate all: Freeing item of size 12 allocated at line 42 in file allocator"}},
        {"totals", 4, false, {"TarvoZNDeallocate all: Total_usage=3, total_blocks=2, average=1.50"}},
        {"totals and one left", 5, true,
         {"TarvoZNDeallocate all: Freeing item of size 12 allocated at line 42 in file allocator",
          "TarvoZNDeallocate all: Total_usage=3, total_blocks=2, average=1.50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx_->dynamic.debug = c.debug;
        tarvo_zn_allocation* other = Allocate(11);
        ASSERT_NE(other, nullptr);
        tarvo_zn_allocation* used_twice = Allocate(100);
        ASSERT_NE(used_twice, nullptr);
        TarvoZNDeallocate(ctx_.get(), used_twice);
        // The 12-byte block is in use and too small, so 90 goes to the freed 100-byte block. That
        // makes three uses over two blocks, hence the average of 1.50.
        ASSERT_EQ(Allocate(90), used_twice);
        TarvoZNDeallocate(ctx_.get(), used_twice);
        if (!c.leave_one) TarvoZNDeallocatePtr(ctx_.get(), other->locked);
        // Cleared here so that the lines compared below come from the end-of-event call alone.
        PlatformTestClearLog();
        TarvoZNDeallocateAndFreeAll(ctx_.get());
        EXPECT_EQ(LogLines(), c.lines);
        EXPECT_EQ(ctx_->dynamic.allocations, nullptr);
        EXPECT_EQ(PlatformTestLiveHandleCount(), live_before_);
    }
    // With no blocks the average is left out, as it would mean dividing by zero.
    ctx_->dynamic.debug = 4;
    PlatformTestClearLog();
    TarvoZNDeallocateAndFreeAll(ctx_.get());
    EXPECT_EQ(LogLines(), std::vector<std::string>({"TarvoZNDeallocate all: Total_usage=0, total_blocks=0"}));
}

// A request whose memory or lock cannot be had yields null and leaves no
// block behind: nothing is reported at the event's end.
TEST_F(GatewayAllocatorTest, FailedAllocationOrLockLeavesNoBlock) {
    struct Case {
        const char* name;
        bool fail_lock;
        bool reuse;  // a freed block is there to be reused
    };
    const Case cases[] = {
        {"allocation of a new block", false, false},
        {"lock of a new block", true, false},
        {"lock of a reused block", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformTestResetFailures();
        // The freed block makes the next request skip creating one, so the failure hits the lock
        // on the reuse path. It is set up before the failure is armed, since its own lock would
        // otherwise use that up.
        if (c.reuse) {
            tarvo_zn_allocation* block = Allocate(300);
            ASSERT_NE(block, nullptr);
            TarvoZNDeallocate(ctx_.get(), block);
        }
        if (c.fail_lock)
            PlatformTestFailLock(1);
        else
            PlatformTestFailAllocation(1);
        EXPECT_EQ(Allocate(300), nullptr);
        // Shows that the null came from the armed failure and not from some other refusal.
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        // A block whose lock fails is removed altogether, even a reused one that was in the list
        // before; it does not go back to being free.
        EXPECT_EQ(ctx_->dynamic.allocations, nullptr);
        EXPECT_EQ(PlatformTestLiveHandleCount(), live_before_);
        PlatformTestClearLog();
        ctx_->dynamic.debug = 0;
        TarvoZNDeallocateAndFreeAll(ctx_.get());
        EXPECT_EQ(LogLines(), std::vector<std::string>());
        // The next request works.
        tarvo_zn_allocation* next = Allocate(300);
        ASSERT_NE(next, nullptr);
        TarvoZNDeallocate(ctx_.get(), next);
        TarvoZNDeallocateAndFreeAll(ctx_.get());
    }
    PlatformTestResetFailures();
    PlatformTestFailAllocation(1);
    // Creating a block directly must leave the list just as empty when memory is refused.
    EXPECT_EQ(CreateTarvoZNAllocation(ctx_.get(), 30), nullptr);
    EXPECT_EQ(ctx_->dynamic.allocations, nullptr);
}

// Each entry point must accept a null context: the allocating ones return null and the others do
// nothing.
TEST_F(GatewayAllocatorTest, NullContextGetsNothing) {
    EXPECT_EQ(TarvoZNAllocate(nullptr, 1, "x", 10), nullptr);
    EXPECT_EQ(CreateTarvoZNAllocation(nullptr, 10), nullptr);
    TarvoZNDeallocate(nullptr, nullptr);
    TarvoZNDeallocatePtr(nullptr, nullptr);
    TarvoZNDeallocateAndFreeAll(nullptr);
    RemoveTarvoZNAllocation(nullptr, nullptr);
    // A block without a file name still counts as in use.
    tarvo_zn_allocation* block = TarvoZNAllocate(ctx_.get(), 7, nullptr, 10);
    ASSERT_NE(block, nullptr);
    // As an empty tag means free, a missing file name still needs some tag. Without one the next
    // request for 10 would be given this same block while it is in use.
    EXPECT_STRNE(block->file_tag, "");
    EXPECT_NE(Allocate(10), block);
}

}  // namespace
