// The link-matching keyword cache: what its release frees, and a session
// that ends while it holds one.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "core/link_matching_info.h"
#include "core/pool.h"
#include "core/session.h"
#include "platform/memory.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"

namespace {

bool Live(DHANDLE handle) {
    DWORD size = 0;
    return OSMemGetSize(handle, &size) == NOERROR;
}

DHANDLE NewHandle() {
    DHANDLE handle = NULLHANDLE;
    EXPECT_EQ(OSMemAlloc(0x8000, 64, &handle), NOERROR);
    return handle;
}

// The pool block holding data is free again.
bool Released(LSXLsiSession* session, const void* data) {
    for (tarvo_allocation* block = session->internal->pool; block; block = block->next)
        if (block->data == data) return block->line == 0;
    return false;
}

// Fills the cache as a build leaves it: lists in the given slots, the
// locked index and both pool blocks.
void Fill(link_matching_info* cache, LSXLsiSession* session, std::initializer_list<int> lists) {
    for (int slot : lists) cache->keyword_lists[slot] = NewHandle();
    cache->index_handle = NewHandle();
    cache->index = static_cast<DWORD*>(OSLockObject(cache->index_handle));
    cache->used_flags = static_cast<DWORD*>(POOL_ALLOC(session, 64, 1));
    cache->first_letters = static_cast<BYTE*>(POOL_ALLOC(session, 100, 1));
    ASSERT_NE(cache->used_flags, nullptr);
    ASSERT_NE(cache->first_letters, nullptr);
}

class LinkMatchingInfoTest : public ::testing::Test {
protected:
    void SetUp() override { PlatformTestClearLog(); }
    void TearDown() override { PlatformTestClearLog(); }
};

// A cache made over used memory holds nothing, and its release frees
// nothing.
TEST_F(LinkMatchingInfoTest, MadeEmptyAndReleasedWithNothingToFree) {
    LSXLsiSession session;
    alignas(link_matching_info) unsigned char memory[sizeof(link_matching_info)];
    std::memset(memory, 0xA5, sizeof memory);
    const int handles = PlatformTestLiveHandleCount();
    link_matching_info* cache = new (memory) link_matching_info(&session);
    EXPECT_EQ(cache->session, &session);
    cache->~link_matching_info();
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
    EXPECT_TRUE(LogLines().empty());
}

// Every list is freed, also one past an empty list; then the index and both
// pool blocks.
TEST_F(LinkMatchingInfoTest, ReleaseFreesListsPastAnEmptyOne) {
    LSXLsiSession session;
    link_matching_info* cache = new link_matching_info(&session);
    Fill(cache, &session, {0, 1, 3});
    const DHANDLE first = cache->keyword_lists[0];
    const DHANDLE second = cache->keyword_lists[1];
    const DHANDLE fourth = cache->keyword_lists[3];
    const DHANDLE index = cache->index_handle;
    void* usedFlags = cache->used_flags;
    void* firstLetters = cache->first_letters;
    const int handles = PlatformTestLiveHandleCount();

    delete cache;
    EXPECT_FALSE(Live(first));
    EXPECT_FALSE(Live(second));
    EXPECT_FALSE(Live(index));
    EXPECT_FALSE(Live(fourth)) << "past the empty third list";
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles - 4);
    EXPECT_TRUE(Released(&session, usedFlags));
    EXPECT_TRUE(Released(&session, firstLetters));
    EXPECT_TRUE(LogLines().empty());
}

// A session that ends holding a cache frees every list handle (gaps
// included), the index and the pool blocks before its pool is emptied: no
// handle stays live and no block is reported as held.
TEST_F(LinkMatchingInfoTest, SessionEndingWithACacheFreesIt) {
    const int handles = PlatformTestLiveHandleCount();
    LSXLsiSession* session = new LSXLsiSession();
    link_matching_info* cache = new link_matching_info(session);
    Fill(cache, session, {0, 1, 3});
    session->internal->link_matching = cache;
    std::strcpy(session->internal->link_database, "names.nsf");
    session->internal->link_keyword_total = 12;
    session->internal->link_build_time = 1000;
    PlatformTestClearLog();

    delete session;
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
    EXPECT_TRUE(LogLines().empty()) << LogLines().front();
}

}  // namespace
