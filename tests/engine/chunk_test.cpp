// The chunk object: its defaults, sub-chunks, zooming and what it frees.
#include "engine/chunk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/definition.h"
#include "platform/memory.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rich_text_bytes.h"

namespace {

// Target types the cases name.
constexpr WORD kTable = 1;
constexpr WORD kRow = 5;
constexpr WORD kColumn = 6;
constexpr WORD kText = 9;
constexpr WORD kParagraph = 21;

// Walks the session's own list through the next links, so a chunk that was built and then
// abandoned during a refused call would still show up as a higher count.
int ChunkCount(LSXLsiSession* session) {
    int count = 0;
    for (TarvoRTChunk* chunk = session->rtchunk_list; chunk; chunk = chunk->next) ++count;
    return count;
}

// Follows next from the given step; a null chain counts as 0, and the chain of "Table 1; Row 2"
// counts as 2.
int StepCount(const chunkdef_info* steps) {
    int count = 0;
    for (; steps; steps = steps->next) ++count;
    return count;
}

// Asks the platform for the block's size and takes a refusal to mean the handle has been freed, so
// the memory itself is never touched.
bool HandleLive(DHANDLE handle) {
    DWORD size = 0;
    return OSMemGetSize(handle, &size) == NOERROR;
}

// A pool block is free again when it has no holder's line.
bool PoolBlockHeld(LSXLsiSession* session, const void* data) {
    for (tarvo_allocation* block = session->internal->pool; block; block = block->next)
        if (block->data == data) return block->line != 0;
    // A block the pool does not list counts as not held, so a check for release passes whether the
    // pool keeps the block for reuse or has dropped it.
    return false;
}

// The copy comes from malloc because the chunk takes it over and such texts are released with
// free. The size includes the terminator: "text" takes 5 bytes.
char* Owned(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Gives the tests a note with a blank rich text item, a session and an item object connected to
// it. Chunks made with DefineChunk or DefineSubChunk belong to the test, which deletes them before
// TearDown; the default chunk belongs to the item.
class ChunkTest : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        Bytes blank = BlankRichTextValue();
        // The value has to be in the note before ConnectBackend below is asked for "Body". The 4
        // is the length of that name.
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, blank.data(), blank.size()), NOERROR);
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    }
    // Runs in the reverse order of SetUp: the item was built on the session, so it goes first, and
    // the note is left to the base class at the end. A null item_ is fine here, since deleting
    // null does nothing.
    void TearDown() override {
        delete item_;
        delete session_;
        NoteFixture::TearDown();
    }

    // A fatal assertion cannot be used in a function that returns a value, so a failure is only
    // recorded here and the caller must still check for null before using the chunk.
    TarvoRTChunk* Define(const std::string& definition) {
        TarvoRTChunk* chunk = item_->DefineChunk(definition.c_str());
        EXPECT_NE(chunk, nullptr) << definition;
        return chunk;
    }

    // Both pointers start as null because TearDown also runs when an assertion in SetUp stops it
    // early.
    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
};

TEST_F(ChunkTest, NewChunkHasTheDefaultOptions) {
    // A local chunk is destroyed at the end of the test body, before TearDown deletes the item and
    // session it was given.
    TarvoRTChunk chunk(session_, item_);
    EXPECT_EQ(chunk.AccentSensitive, 1);
    EXPECT_EQ(chunk.CaseSensitive + chunk.RegularExpression + chunk.SearchWordBoundaries +
                  chunk.SetImpliedProperties + chunk.TextWildcards,
              0);
    EXPECT_EQ(chunk.insert_side, 1u);
    EXPECT_EQ(chunk.last_error, 0);
    EXPECT_EQ(chunk.extended_error, 0);
    EXPECT_EQ(chunk.event_data_kind, 0);
    ASSERT_NE(chunk.internal, nullptr);
    EXPECT_EQ(chunk.internal->tag, RTCHUNK_TAG);
    EXPECT_EQ(chunk.internal->steps, nullptr);
    EXPECT_EQ(chunk.internal->field_handles[0], NULLHANDLE);
    EXPECT_EQ(chunk.internal->sort_entry_count, 0u);
    // A new chunk goes in at the head of the session's list.
    EXPECT_EQ(session_->rtchunk_list, &chunk);
}

// One parent definition, the sub-definition added to it, and the text, target and simple flag the
// resulting chunk must have.
struct SubChunkCase {
    const char* parent;
    const char* sub;
    const char* expected;
    WORD target;
    DWORD simple;
};

TEST_F(ChunkTest, SubChunkAppendsStepsAndLeavesTheParent) {
    // The target comes from the last step, so "Table 1" with "Column 2" targets a column. A "*" in
    // place of a number turns the simple flag to 0. In the last row 'Dear' comes back in double
    // quotes, so the expected text is not just the two inputs joined by "; ".
    const SubChunkCase cases[] = {
        {"Table 1", "Paragraph 2", "Table 1; Paragraph 2", kParagraph, 1},
        {"Table 1", "Column 2", "Table 1; Column 2", kColumn, 1},
        {"Table 1", "Paragraph *", "Table 1; Paragraph *", kParagraph, 0},
        {"Paragraph Starts 'Dear' 1", "Text 1", "Paragraph Starts \"Dear\" 1; Text 1", kText, 1},
    };
    for (const SubChunkCase& c : cases) {
        SCOPED_TRACE(c.parent + std::string(" + ") + c.sub);
        TarvoRTChunk* parent = Define(c.parent);
        ASSERT_NE(parent, nullptr);
        // Copied as a string, so that the later comparison looks at the characters and would
        // notice the parent's text being edited in place.
        std::string before = parent->definition;
        chunkdef_info* parentSteps = parent->internal->steps;

        TarvoRTChunk* sub = parent->DefineSubChunk(c.sub);
        ASSERT_NE(sub, nullptr);
        EXPECT_STREQ(sub->definition, c.expected);
        EXPECT_EQ(sub->target_type, c.target);
        EXPECT_EQ(sub->internal->simple_definition, c.simple);
        EXPECT_EQ(sub->unzoomed_definition, nullptr);
        EXPECT_EQ(sub->item, item_);
        EXPECT_EQ(session_->rtchunk_list, sub);
        // The parent's steps are copied, never shared.
        EXPECT_NE(sub->internal->steps, parentSteps);
        // The second step must point back to the sub-chunk's own first step; a link copied
        // unchanged from elsewhere would lead out of this chain.
        EXPECT_EQ(sub->internal->steps->next->previous, sub->internal->steps);
        // Only the 'Dear' case has a match text. Its characters must be equal but its address
        // different, because the two chunks are deleted separately below.
        if (parentSteps->match_text) {
            EXPECT_EQ(sub->internal->steps->match_kind, parentSteps->match_kind);
            EXPECT_STREQ(sub->internal->steps->match_text, parentSteps->match_text);
            EXPECT_NE(sub->internal->steps->match_text, parentSteps->match_text);
        }
        EXPECT_EQ(parent->definition, before);
        EXPECT_EQ(StepCount(parentSteps), 1);
        EXPECT_EQ(parent->last_error, 0);
        delete sub;
        delete parent;
    }
}

// Refused sub-definitions make no chunk and say why on the parent.
TEST_F(ChunkTest, RefusedSubChunkMakesNoChunk) {
    // This text is 1516 characters long, about half of the parent's 3021, which is accepted.
    // Joined with "; " the two come to 4539, and it is that combined length that is refused.
    const std::string tooLong = "Text Starts '" + std::string(1500, 'b') + "' 1";
    TarvoRTChunk* parent = Define("Paragraph Starts '" + std::string(3000, 'a') + "' 1");
    ASSERT_NE(parent, nullptr);
    const std::string before = parent->definition;
    // Taken once the parent exists, so the parent is part of the baseline and only an extra chunk
    // would change the number.
    int chunks = ChunkCount(session_);
    for (const std::string& sub : {std::string("Nonsense 1"), std::string(""), tooLong}) {
        SCOPED_TRACE(sub.substr(0, 20));
        EXPECT_EQ(parent->DefineSubChunk(sub.c_str()), nullptr);
        EXPECT_EQ(parent->last_error, STATUS_BAD_ARGUMENT);
        EXPECT_EQ(ChunkCount(session_), chunks);
        EXPECT_EQ(parent->definition, before);
        EXPECT_EQ(StepCount(parent->internal->steps), 1);
    }
    delete parent;
}

TEST_F(ChunkTest, TwoZoomsAndBack) {
    TarvoRTChunk* chunk = Define("Table 1");
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(chunk->ZoomIn("Row 2"), 1);
    EXPECT_STREQ(chunk->definition, "Table 1; Row 2");
    EXPECT_EQ(chunk->target_type, kRow);
    ASSERT_EQ(chunk->ZoomIn("Column 3"), 1);
    EXPECT_STREQ(chunk->definition, "Table 1; Row 2; Column 3");
    EXPECT_EQ(chunk->target_type, kColumn);
    // The saved text is the one from before the first zoom, not "Table 1; Row 2". The second
    // ZoomIn must leave it alone, which is why a single ZoomOut undoes both.
    EXPECT_STREQ(chunk->unzoomed_definition, "Table 1");
    EXPECT_EQ(StepCount(chunk->internal->steps), 3);

    chunk->ZoomOut();
    EXPECT_STREQ(chunk->definition, "Table 1");
    EXPECT_EQ(chunk->target_type, kTable);
    EXPECT_EQ(chunk->unzoomed_definition, nullptr);
    EXPECT_EQ(StepCount(chunk->internal->steps), 1);
    EXPECT_EQ(chunk->internal->simple_definition, 1u);
    EXPECT_EQ(chunk->last_error, 0);

    chunk->ZoomOut();  // never zoomed now: nothing happens
    EXPECT_STREQ(chunk->definition, "Table 1");
    EXPECT_EQ(chunk->last_error, 0);
    delete chunk;
}

// The flag describes the whole chain: "Table 1" alone gives 1, adding "Row *" gives 0, and going
// back to the saved text gives 1 again.
TEST_F(ChunkTest, ZoomInNarrowsTheSimpleFlag) {
    TarvoRTChunk* chunk = Define("Table 1");
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(chunk->ZoomIn("Row *"), 1);
    EXPECT_EQ(chunk->internal->simple_definition, 0u);
    chunk->ZoomOut();
    EXPECT_EQ(chunk->internal->simple_definition, 1u);
    delete chunk;
}

// A refused zoom keeps the chain, its text, its target and its flag.
TEST_F(ChunkTest, FailedZoomInLeavesTheChunk) {
    const std::string longStep = "Text Starts '" + std::string(1500, 'b') + "' 1";
    // The three ways to be refused are an unknown target word, an empty text, and a step that is
    // acceptable in length by itself but not when joined to its base.
    struct Case {
        std::string base;
        std::string zoom;
    } cases[] = {
        {"Table 1", "Nonsense 1"},
        {"Table 1", ""},
        {"Paragraph Starts '" + std::string(3000, 'a') + "' 1", longStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom.substr(0, 20));
        TarvoRTChunk* chunk = Define(c.base);
        ASSERT_NE(chunk, nullptr);
        const std::string before = chunk->definition;
        // The address is kept as well as the text, so the checks below can tell an untouched chain
        // from an equal one that was rebuilt.
        chunkdef_info* steps = chunk->internal->steps;
        WORD target = chunk->target_type;
        DWORD simple = chunk->internal->simple_definition;

        EXPECT_EQ(chunk->ZoomIn(c.zoom.c_str()), 0);
        EXPECT_EQ(chunk->last_error, STATUS_BAD_ARGUMENT);
        EXPECT_EQ(chunk->definition, before);
        EXPECT_EQ(chunk->internal->steps, steps);
        // The base has a single step, so a next link here would mean that part of the refused zoom
        // stayed attached.
        EXPECT_EQ(steps->next, nullptr);
        EXPECT_EQ(chunk->target_type, target);
        EXPECT_EQ(chunk->internal->simple_definition, simple);
        // The text to come back to is kept; going back changes nothing.
        ASSERT_NE(chunk->unzoomed_definition, nullptr);
        EXPECT_EQ(chunk->unzoomed_definition, before);
        chunk->ZoomOut();
        EXPECT_EQ(chunk->unzoomed_definition, nullptr);
        EXPECT_EQ(chunk->internal->steps, steps);
        EXPECT_EQ(chunk->definition, before);
        delete chunk;
    }
}

// A saved text that no longer parses: the zoomed chain stays in force.
TEST_F(ChunkTest, FailedZoomOutKeepsTheChain) {
    TarvoRTChunk* chunk = Define("Table 1");
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(chunk->ZoomIn("Row 2"), 1);
    // The chunk owns this text, so the old one is freed and its replacement is allocated the same
    // way, ready for the chunk to release.
    std::free(chunk->unzoomed_definition);
    chunk->unzoomed_definition = Owned("Nonsense 1");
    chunkdef_info* steps = chunk->internal->steps;

    chunk->ZoomOut();
    EXPECT_EQ(chunk->last_error, STATUS_BAD_ARGUMENT);
    // The saved text has to be parsed before the current chain is given up; otherwise a refusal
    // would leave the chunk with no steps. The unusable saved text is kept too, so the chunk still
    // counts as zoomed.
    EXPECT_EQ(chunk->internal->steps, steps);
    EXPECT_EQ(StepCount(chunk->internal->steps), 2);
    EXPECT_STREQ(chunk->definition, "Table 1; Row 2");
    EXPECT_EQ(chunk->target_type, kRow);
    EXPECT_STREQ(chunk->unzoomed_definition, "Nonsense 1");
    delete chunk;
}

TEST_F(ChunkTest, ExistsAnswersWithoutAnError) {
    TarvoRTChunk* chunk = Define("Table 1");  // the blank item has none
    ASSERT_NE(chunk, nullptr);
    session_->internal->generation.first_record = 7;  // left by an earlier call
    // A missing target is an ordinary answer of 0 and not a failure, and the 7 left in the
    // generation state must not turn it into a yes.
    EXPECT_EQ(chunk->Exists(), 0);
    EXPECT_EQ(chunk->last_error, 0);
    delete chunk;
}

// Everything the chunk owns goes with it: run under ASan for the texts.
TEST_F(ChunkTest, DeletingAChunkFreesWhatItOwns) {
    TarvoRTChunk* chunk = Define("Everything");
    ASSERT_NE(chunk, nullptr);
    _internal_RTCHUNK* internal = chunk->internal;
    AllocateChunkFieldBuffers(internal);
    // The handles are copied out because the array holding them goes away with the chunk.
    std::vector<DHANDLE> handles(internal->field_handles, internal->field_handles + CHUNK_FIELD_BUFFERS);
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) {
        ASSERT_NE(internal->field_buffers[i], nullptr);
        // Reading the last byte shows that the buffer has its full size and is cleared at its far
        // end.
        EXPECT_EQ(internal->field_buffers[i][CHUNK_FIELD_BUFFER_SIZE - 1], 0);
    }
    // The owned fields are filled by hand, with the allocator that suits them: malloc for texts
    // and blocks, new for the image nodes, the session's pool for the sort entries. The second
    // image node has a null text, so the walk along the list meets both forms.
    internal->owned_text = Owned("text");
    internal->owned_block = std::malloc(32);
    internal->mime_images =
        new mime_image_node{static_cast<BYTE*>(std::malloc(4)), 4, MIME_IMAGE_GIF, Owned("one"),
                            new mime_image_node{static_cast<BYTE*>(std::malloc(8)), 8, MIME_IMAGE_JPEG, nullptr, nullptr}};
    auto* entries = static_cast<sort_entry*>(POOL_ALLOC(session_, 2 * sizeof(sort_entry), 1));
    ASSERT_NE(entries, nullptr);
    // The keys are pool blocks of their own, so releasing just the entry array would leave them
    // held. The count set below has to match the entries filled here.
    entries[0].key = POOL_COPY(session_, "b", 0);
    entries[1].key = POOL_COPY(session_, "a", 0);
    internal->sort_entries = entries;
    internal->sort_entry_count = 2;
    // Saved now because the entries cannot be read after the delete. The session outlives the
    // chunk, so its pool can still be searched for these addresses.
    const void* keys[] = {entries[0].key, entries[1].key};

    delete chunk;
    for (DHANDLE handle : handles) EXPECT_FALSE(HandleLive(handle));
    EXPECT_FALSE(PoolBlockHeld(session_, entries));
    for (const void* key : keys) EXPECT_FALSE(PoolBlockHeld(session_, key));
}

TEST_F(ChunkTest, FieldBuffersAreMadeAgainCleanly) {
    TarvoRTChunk* chunk = Define("Everything");
    ASSERT_NE(chunk, nullptr);
    AllocateChunkFieldBuffers(chunk->internal);
    DHANDLE first = chunk->internal->field_handles[0];
    AllocateChunkFieldBuffers(chunk->internal);  // the old ones are freed first
    EXPECT_FALSE(HandleLive(first));
    // Freeing also resets the handles and pointers, which is what makes the second call further
    // down harmless.
    FreeChunkFieldBuffers(chunk->internal);
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) {
        EXPECT_EQ(chunk->internal->field_handles[i], NULLHANDLE);
        EXPECT_EQ(chunk->internal->field_buffers[i], nullptr);
    }
    FreeChunkFieldBuffers(chunk->internal);  // nothing held: nothing to do
    delete chunk;
}

// The item's clean-up frees the default chunk's buffers and block; the
// chunk's own destructor later must not free the block again.
TEST_F(ChunkTest, CleanupTracesAndTheDestructorFreeTheBlockOnce) {
    // The item owns this chunk, so the test does not delete it directly.
    TarvoRTChunk* chunk = item_->default_chunk;
    ASSERT_NE(chunk, nullptr);
    AllocateChunkFieldBuffers(chunk->internal);
    std::vector<DHANDLE> handles(chunk->internal->field_handles, chunk->internal->field_handles + CHUNK_FIELD_BUFFERS);
    chunk->internal->owned_block = std::malloc(64);

    // Cleaning up cuts the chunk's link to the item and clears owned_block after freeing it; the
    // null pointer is what keeps the destructor from freeing the same memory twice.
    item_->CleanupTraces();
    EXPECT_EQ(chunk->item, nullptr);
    EXPECT_EQ(chunk->internal->owned_block, nullptr);
    for (DHANDLE handle : handles) EXPECT_FALSE(HandleLive(handle));
    EXPECT_EQ(chunk->internal->field_handles[0], NULLHANDLE);

    delete item_;  // deletes the detached default chunk
    // Without this TearDown would delete the item a second time.
    item_ = nullptr;
}

// A chunk its item detached refuses work instead of reaching the item.
TEST_F(ChunkTest, DetachedChunkRefusesWork) {
    TarvoRTChunk* chunk = item_->default_chunk;
    ASSERT_NE(chunk, nullptr);
    item_->CleanupTraces();
    // The refusal takes the form of the method's result: a null chunk with the reason in
    // last_error here, 0 from ZoomIn, and the status itself from AlterRichText.
    EXPECT_EQ(chunk->DefineSubChunk("Everything"), nullptr);
    EXPECT_EQ(chunk->last_error, STATUS_BAD_ARGUMENT);
    EXPECT_EQ(chunk->ZoomIn("Everything"), 0);
    EXPECT_EQ(chunk->AlterRichText(9, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), STATUS_BAD_ARGUMENT);
    // Exists still answers no for a detached chunk, and the error left by the refusals above is
    // gone afterwards.
    EXPECT_EQ(chunk->Exists(), 0);
    EXPECT_EQ(chunk->last_error, 0);
}

}  // namespace
