#include "core/kept_memory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define KEPT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEPT_TEST_ASAN 1
#endif
#endif
#ifdef KEPT_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Bytes of the heap in use, as the allocator in charge counts them.
size_t HeapInUse() {
#ifdef KEPT_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Lines the pool wrote for blocks still held when a session ended.
int HeldBlockLines() {
    int count = 0;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i)
        if (std::string(PlatformTestLogLine(i)).find("TarvoDeallocate all") != std::string::npos) ++count;
    return count;
}

class KeptMemoryTest : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        // Enough paragraphs that the list takes several node blocks.
        cdbytes::Bytes value;
        cdbytes::AppendRecord(value, cdbytes::PabDefinition(1));
        for (int i = 0; i < 3000; ++i) {
            cdbytes::AppendRecord(value, cdbytes::Paragraph());
            cdbytes::AppendRecord(value, cdbytes::PabReference(1));
            cdbytes::AppendRecord(value, cdbytes::Text("Paragraph " + std::to_string(i)));
        }
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        PlatformTestClearLog();
    }

    // A session as a host opens it for one request: connect, render in each
    // flavour, give each result back, end. The text of the last rendering.
    std::string Request() {
        std::string text;
        LSXLsiSession session;
        TarvoRTItem* item = new TarvoRTItem(&session);
        EXPECT_EQ(item->ConnectBackend(note_, "Body", 0), NOERROR);
        TarvoRTChunk* chunk = item->DefineChunk(const_cast<char*>("Everything"));
        EXPECT_NE(chunk, nullptr);
        if (chunk) {
            for (const char* format : {"HTML", "xhtml", "Plain Text"}) {
                char* result = chunk->GenerateHTML(const_cast<char*>(""), const_cast<char*>(format),
                                                   const_cast<char*>(""), 0, nullptr, nullptr);
                EXPECT_NE(result, nullptr) << format;
                if (result) {
                    text.assign(result, session.return_text_length);
                    POOL_FREE(&session, result);
                }
            }
        }
        delete chunk;
        delete item;
        return text;
    }
};

// A host keeps one session open and serves requests with sessions of their
// own: what a request's session took is reused by the next, and all of it
// goes back to the system with the last session.
TEST_F(KeptMemoryTest, WhatSessionsKeepGoesWithTheLastSession) {
    ASSERT_EQ(KeptSessionRecords(), 0u);
    ASSERT_EQ(KeptNodeBlocks(), 0u);
    {
        LSXLsiSession host;
        _internal_SESS* first = nullptr;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(Request().find("Paragraph 2999"), std::string::npos);
            // The ended session's record and its list's blocks wait for the next.
            EXPECT_EQ(KeptSessionRecords(), 1u);
            EXPECT_GT(KeptNodeBlocks(), 0u);
            LSXLsiSession next;
            EXPECT_EQ(KeptSessionRecords(), 0u);
            if (!first) first = next.internal;
            EXPECT_EQ(next.internal, first) << "request " << i;
            // A reused record starts as a new one does.
            EXPECT_EQ(next.internal->pool, nullptr);
            EXPECT_EQ(next.internal->cached, nullptr);
            EXPECT_EQ(next.internal->link_build_time, 0);
        }
    }
    EXPECT_EQ(KeptSessionRecords(), 0u);
    EXPECT_EQ(KeptNodeBlocks(), 0u);
    EXPECT_EQ(HeldBlockLines(), 0);
}

// Sessions one after another, each alone: nothing is kept between them.
TEST_F(KeptMemoryTest, ALoneSessionKeepsNothingWhenItEnds) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(Request().find("Paragraph 0"), std::string::npos);
        EXPECT_EQ(KeptSessionRecords(), 0u);
        EXPECT_EQ(KeptNodeBlocks(), 0u);
    }
}

// Many requests beside a long-lived session: the heap in use after the
// last is what it was after the first ones (which set up what lives as long
// as the process), and no session ended holding a block.
TEST_F(KeptMemoryTest, RequestAfterRequestTheHeapStaysAsItWas) {
    LSXLsiSession host;
    Request();
    Request();
    const size_t start = HeapInUse();
    const int handles = PlatformTestLiveHandleCount();
    for (int i = 0; i < 40; ++i) Request();
    EXPECT_EQ(HeapInUse(), start);
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
    EXPECT_EQ(HeldBlockLines(), 0);
}

}  // namespace
