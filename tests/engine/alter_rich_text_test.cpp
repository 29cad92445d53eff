// The action dispatcher: when the engine runs, what its status becomes and
// when the note is saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/process_chunk.h"
#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rich_text_bytes.h"

namespace {
// Live objects made with operator new: the sub-definition's steps must not
// outlive the call.
long g_liveObjects = 0;
}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) {
        ++g_liveObjects;
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    void* p = std::malloc(size ? size : 1);
    if (p) ++g_liveObjects;
    return p;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept {
    if (p) --g_liveObjects;
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

// Action codes the cases send.
constexpr WORD kLocate = 1;
constexpr WORD kLocateExists = 2315;
constexpr WORD kGetText = 9;
constexpr WORD kMergeText = 49;  // rewrites the item

class AlterRichTextTest : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        // Enough records for the walk to poll ControlBreak.
        Bytes body = cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::PabReference(1)});
        for (int i = 0; i < 240; ++i) {
            cdbytes::AppendRecord(body, cdbytes::Text("Hello"));
            cdbytes::AppendRecord(body, cdbytes::Paragraph());
        }
        cdbytes::AppendRecord(body, cdbytes::Text(""));
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, body.data(), body.size()), NOERROR);
        ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        chunk_ = item_->DefineChunk("Everything");
        ASSERT_NE(chunk_, nullptr);
    }
    void TearDown() override {
        ControlBreak = nullptr;
        delete chunk_;
        delete item_;
        delete session_;
        NoteFixture::TearDown();
    }

    DWORD Sequence() {
        OID oid{};
        NSFNoteGetInfo(note_, _NOTE_OID, &oid);
        return oid.Sequence;
    }
    WORD Run(WORD action, WORD p1 = 0, const char* subDefinition = nullptr) {
        return chunk_->AlterRichText(action, p1, 0, 0, 0, nullptr, nullptr, subDefinition, nullptr);
    }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
    TarvoRTChunk* chunk_ = nullptr;
};

// A sub-definition that does not parse must not widen the action to the
// whole chunk: nothing runs and nothing is saved.
TEST_F(AlterRichTextTest, UnparsableSubDefinitionRunsNothing) {
    item_->AutoSave = 1;
    const std::vector<StoredValue> before = ItemValues(note_, "Body");
    const DWORD sequence = Sequence();
    chunk_->internal->simple_definition = 1;
    for (const char* sub : {"Nonsense 1", "Row 1", "  "}) {
        SCOPED_TRACE(sub);
        EXPECT_EQ(Run(kMergeText, 0, sub), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(chunk_->last_error, STATUS_BAD_ARGUMENT);
        EXPECT_EQ(Sequence(), sequence);
        EXPECT_EQ(ItemValues(note_, "Body"), before);
        EXPECT_EQ(chunk_->internal->simple_definition, 1u);
    }
}

// The sub-definition's steps live for the call only, whatever its outcome.
TEST_F(AlterRichTextTest, SubDefinitionStepsAreFreed) {
    Run(kGetText);  // loads the records, which stay with the item
    for (const char* sub : {"Paragraph 1", "Nonsense 1"}) {
        SCOPED_TRACE(sub);
        long live = g_liveObjects;
        Run(kGetText, 0, sub);
        EXPECT_EQ(g_liveObjects, live);
    }
    // An engine failure is an exit too.
    ControlBreak = [] { return WORD(1); };
    ASSERT_EQ(Run(kGetText), STATUS_INTERRUPTED);  // the failing path's own first use
    long live = g_liveObjects;
    EXPECT_EQ(Run(kGetText, 0, "Paragraph 1"), STATUS_INTERRUPTED);
    EXPECT_EQ(g_liveObjects, live);
}

TEST_F(AlterRichTextTest, SubDefinitionLeavesTheChunkAsItWas) {
    chunk_->internal->simple_definition = 1;
    chunkdef_info* steps = chunk_->internal->steps;
    Run(kGetText, 0, "Paragraph *");
    EXPECT_EQ(chunk_->internal->simple_definition, 1u);
    EXPECT_EQ(chunk_->internal->steps, steps);
    EXPECT_EQ(steps->next, nullptr);
    EXPECT_STREQ(chunk_->definition, "Everything");
}

// A query's 1298 is no error, and saves nothing even with AutoSave.
TEST_F(AlterRichTextTest, ReadOnlyActionEndsWithoutErrorOrUpdate) {
    item_->AutoSave = 1;
    const DWORD sequence = Sequence();
    for (WORD action : {kGetText, kLocate}) {
        SCOPED_TRACE(action);
        chunk_->last_error = 99;
        EXPECT_EQ(Run(action, action == kLocate ? kLocateExists : 0), 0);
        EXPECT_EQ(chunk_->last_error, 0);
        EXPECT_EQ(Sequence(), sequence);
    }
}

// Each update raises the note's sequence: a saved rewrite raises it once.
TEST_F(AlterRichTextTest, AutoSaveUpdatesTheNoteOnce) {
    const DWORD sequence = Sequence();
    EXPECT_EQ(Run(kMergeText), 0);
    EXPECT_EQ(Sequence(), sequence) << "no AutoSave, no update";
    item_->AutoSave = 1;
    EXPECT_EQ(Run(kMergeText), 0);
    EXPECT_EQ(chunk_->last_error, 0);
    EXPECT_EQ(Sequence(), sequence + 1);
}

// No item of the name: nothing runs, and AutoSave still saves the note.
TEST_F(AlterRichTextTest, MissingItemRunsNothing) {
    ASSERT_EQ(NSFItemDelete(note_, "Body", 4), NOERROR);
    item_->AutoSave = 1;
    const DWORD sequence = Sequence();
    EXPECT_EQ(Run(kMergeText), 0);
    EXPECT_EQ(chunk_->last_error, 0);
    EXPECT_EQ(Sequence(), sequence + 1);
    EXPECT_FALSE(NSFItemIsPresent(note_, "Body", 4));
}

// A failed action is the chunk's last error and is not saved.
TEST_F(AlterRichTextTest, EngineFailureIsTheLastErrorAndNotSaved) {
    item_->AutoSave = 1;
    const std::vector<StoredValue> before = ItemValues(note_, "Body");
    const DWORD sequence = Sequence();
    ControlBreak = [] { return WORD(1); };
    EXPECT_EQ(Run(kMergeText), STATUS_INTERRUPTED);
    EXPECT_EQ(chunk_->last_error, STATUS_INTERRUPTED);
    EXPECT_EQ(Sequence(), sequence);
    EXPECT_EQ(ItemValues(note_, "Body"), before);
}

}  // namespace
