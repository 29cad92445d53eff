// The engine record walk: one action over an item's records, from the
// context's set-up to the committed list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/process_chunk.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/message_capture.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/sink_bytes.h"

namespace {

using cdbytes::Bytes;

// A rewriting action that asks nothing of the records it walks.
constexpr WORD kRewrite = 2814;
// A query.
constexpr WORD kQuery = 2414;

Bytes Join(std::initializer_list<Bytes> records) { return cdbytes::Records(records); }

Bytes Header(uint16_t signature, uint16_t length) {
    Bytes out;
    cdbytes::PutWord(out, signature);
    cdbytes::PutWord(out, length);
    return out;
}

class ProcessChunkTest : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        previous_record_type = 0;
    }
    void TearDown() override {
        ControlBreak = nullptr;
        PlatformTestResetFailures();
        delete item_;
        delete session_;
        NoteFixture::TearDown();
    }

    void Store(const Bytes& value) {
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
    }
    // Connects the item to Body and makes a chunk of it.
    TarvoRTChunk* Chunk(const char* definition = "Everything") {
        EXPECT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        TarvoRTChunk* chunk = item_->DefineChunk(definition);
        EXPECT_NE(chunk, nullptr);
        return chunk;
    }
    WORD Run(TarvoRTChunk* chunk, WORD action, char* text1 = nullptr) {
        return ProcessChunk(chunk, item_->note_handle, item_->item_name, action, 0, 0, 0, 0, text1, nullptr, 0,
                            nullptr, nullptr);
    }
    std::vector<StoredValue> Values() { return ItemValues(note_, "Body"); }
    static std::vector<StoredValue> Single(const Bytes& bytes) { return {StoredValue{TYPE_COMPOSITE, bytes}}; }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
};

// Fixtures already in the sink's normal form come back byte for byte.
TEST_F(ProcessChunkTest, RewriteOfNormalFormIsByteIdentical) {
    struct Case {
        const char* what;
        Bytes value;
    } cases[] = {
        {"paragraphs and text",
         Join({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("Hello"), cdbytes::Paragraph(),
               cdbytes::Text("World")})},
        {"a table after a paragraph",
         Join({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("x"), cdbytes::Paragraph(),
               cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text("a"), cdbytes::TableCell(0, 1),
               cdbytes::Text("b"), cdbytes::TableEnd(), cdbytes::Paragraph(), cdbytes::Text("")})},
        {"ends in a text envelope",
         Join({cdbytes::Text("a"), cdbytes::Begin(0xFF85), cdbytes::Text("b"), cdbytes::End(0xFF85)})},
        {"blank item", BlankRichTextValue()},
    };
    // Inside the chunk the records are copied one by one; outside it, in
    // one run at the end.
    for (const char* definition : {"Everything", "Table 999"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(definition) + ": " + c.what);
            Store(c.value);
            TarvoRTChunk* chunk = Chunk(definition);
            ASSERT_NE(chunk, nullptr);
            EXPECT_EQ(Run(chunk, kRewrite), NOERROR);
            EXPECT_EQ(Values(), Single(c.value));
            delete chunk;
        }
}

// Steps of a sub-definition are walked for one call only: the chunk's
// chain is given back unlinked from them.
TEST_F(ProcessChunkTest, SubDefinitionStepsAreUnlinkedAfterTheCall) {
    const Bytes value = Join({cdbytes::Text("a")});
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    chunkdef_info* extra = nullptr;
    ASSERT_EQ(ParseDefinition(session_, chunk->internal->steps, "Table 999", &extra, nullptr), NOERROR);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(ProcessChunk(chunk, item_->note_handle, item_->item_name, kRewrite, 0, 0, 0, 0, nullptr, nullptr, 0,
                           extra, nullptr),
              NOERROR);
    EXPECT_EQ(Values(), Single(value));
    for (const chunkdef_info* step = chunk->internal->steps; step; step = step->next) EXPECT_NE(step, extra);
    FreeDefinitionSteps(extra);
    delete chunk;
}

// Remove of a located chunk whose attachments cannot be read (a hotspot
// name without its end) refuses before anything is written.
TEST_F(ProcessChunkTest, RemoveWithDamagedAttachmentNameWritesNothing) {
    const Bytes value = Join({cdbytes::Text("a"), cdbytes::Paragraph(),
                              attbytes::HotspotBegin(0xFFA9, 4, Bytes{'a', '.', 'b'})});
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    session_->internal->generation.first_record = 1;
    session_->internal->generation.last_record = 3;
    EXPECT_EQ(Run(chunk, 2366), STATUS_INTERRUPTED);
    EXPECT_EQ(Values(), Single(value));
    EXPECT_EQ(item_->internal->output, nullptr);
    delete chunk;
}

// Action 37 only leaves the append base: the item's highest paragraph
// definition id, 50 when it has none.
TEST_F(ProcessChunkTest, BeginAppendLeavesTheAppendBase) {
    struct Case {
        Bytes value;
        WORD base;
    } cases[] = {
        {Join({cdbytes::PabDefinition(7), cdbytes::PabReference(7), cdbytes::Text("a"), cdbytes::PabDefinition(3)}),
         7},
        {Join({cdbytes::Text("a")}), 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        Store(c.value);
        TarvoRTChunk* chunk = Chunk();
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(Run(chunk, 37), NOERROR);
        EXPECT_EQ(session_->internal->generation.append_pab_base, c.base);
        EXPECT_EQ(Values(), Single(c.value));
        delete chunk;
    }
}

// Any other fixture comes out in the normal form.
TEST_F(ProcessChunkTest, RewriteGivesTheNormalForm) {
    const Bytes pab = cdbytes::PabDefinition(1);
    const Bytes ref = cdbytes::PabReference(1);
    struct Case {
        const char* what;
        Bytes value;
        Bytes expected;
    } cases[] = {
        {"ends in a paragraph: a closing empty text", Join({pab, ref, cdbytes::Text("a"), cdbytes::Paragraph()}),
         Join({pab, ref, cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("")})},
        {"an empty text after an empty text", Join({pab, ref, cdbytes::Text(""), cdbytes::Text("")}),
         Join({pab, ref, cdbytes::Text("")})},
        {"a table without a paragraph before it",
         Join({pab, ref, cdbytes::Text("x"), cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text("a"),
               cdbytes::TableEnd(), cdbytes::Text("")}),
         Join({pab, ref, cdbytes::Text("x"), cdbytes::Paragraph(), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
               cdbytes::Text("a"), cdbytes::TableEnd(), cdbytes::Text("")})},
        {"two references in a row", Join({pab, ref, cdbytes::PabReference(1), cdbytes::Text("a")}),
         Join({pab, ref, cdbytes::Text("a")})},
        {"one paragraph", Join({cdbytes::Paragraph()}), Join({cdbytes::Paragraph(), cdbytes::Text("")})},
        {"no records: only an empty text in the default font", Bytes(), Join({cdbytes::Text("")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.value);
        TarvoRTChunk* chunk = Chunk();
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(Run(chunk, kRewrite), NOERROR);
        EXPECT_EQ(Values(), Single(c.expected));
        // The normal form is a fixed point.
        EXPECT_EQ(Run(chunk, kRewrite), NOERROR);
        EXPECT_EQ(Values(), Single(c.expected));
        delete chunk;
    }
}

// A query changes nothing and leaves 1298 in the chunk's last error.
TEST_F(ProcessChunkTest, QueryLeaves1298AndWritesNothing) {
    const Bytes value = Join({cdbytes::Text("a"), cdbytes::Paragraph()});
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    chunk->last_error = 0;
    EXPECT_EQ(Run(chunk, kQuery), NOERROR);
    EXPECT_EQ(chunk->last_error, STATUS_READ_ONLY_DONE);
    EXPECT_EQ(Values(), Single(value));
    EXPECT_EQ(item_->internal->output, nullptr);
    delete chunk;
}

TEST_F(ProcessChunkTest, NoChunkIsRefused) {
    EXPECT_EQ(ProcessChunk(nullptr, NULLHANDLE, nullptr, kRewrite, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr, nullptr),
              STATUS_BAD_ARGUMENT);
}

int g_breaks = 0;
WORD BreakAtOnce() {
    ++g_breaks;
    return 1;
}
WORD NeverBreak() {
    ++g_breaks;
    return 0;
}

// The hook is asked at records 1, 101, 201...; a non-zero answer stops the
// walk with 257, reported once, and nothing is written.
TEST_F(ProcessChunkTest, ControlBreakStopsTheWalk) {
    Bytes value;
    for (int i = 0; i < 250; ++i) cdbytes::AppendRecord(value, cdbytes::Text("t"));
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);

    g_breaks = 0;
    ControlBreak = NeverBreak;
    EXPECT_EQ(Run(chunk, kQuery), NOERROR);
    EXPECT_EQ(g_breaks, 3);

    g_breaks = 0;
    ControlBreak = BreakAtOnce;
    MessageCapture messages;
    messages.Start();
    EXPECT_EQ(Run(chunk, kRewrite), STATUS_INTERRUPTED);
    EXPECT_EQ(g_breaks, 1);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Interrupted by user!"});
    EXPECT_EQ(Values(), Single(value));
    EXPECT_EQ(item_->internal->output, nullptr);
    ASSERT_NE(item_->internal->pending, nullptr) << "the input list stays";
    delete chunk;
}

// A record the codec cannot write back (over 64,382 bytes) ends a
// rewriting walk with 257 before anything is written.
TEST_F(ProcessChunkTest, RecordTooLongForTheCodecStopsARewrite) {
    const Bytes value = Join({cdbytes::Text("a"), cdbytes::Paragraph()});
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    body_context* list = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    ASSERT_NE(list, nullptr);
    item_->internal->pending = list;

    struct Case {
        DWORD length;
        WORD status;
    } cases[] = {{64382, NOERROR}, {64383, STATUS_INTERRUPTED}, {65536, STATUS_INTERRUPTED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        if (!item_->internal->pending) item_->internal->pending =
            StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
        body_context* pending = item_->internal->pending;
        ASSERT_NE(pending, nullptr);
        // A long TEXT built in memory after the first record.
        record_storage* node = NewRecordStorage(c.length);
        ASSERT_NE(node, nullptr);
        node->CreateRecordData(SIG_CD_TEXT, c.length, c.length);
        node->flags = RECORD_OWNS_DATA;
        WORD header[2] = {SIG_CD_TEXT, 0};
        std::memcpy(node->data, header, sizeof header);
        std::memset(node->data + 8, 'x', c.length - 8);
        pending->records->InsertRecordAfter(node);
        if (pending->last_record == pending->records) pending->last_record = node;
        item_->CacheRecords = 1;  // keep the list in memory, no commit

        EXPECT_EQ(Run(chunk, kRewrite), c.status);
        EXPECT_EQ(Values(), Single(value));
        EXPECT_EQ(item_->internal->output, nullptr);
        DeleteBodyContext(session_, item_->internal->pending);
        item_->internal->pending = nullptr;
    }
    delete chunk;
}

// A load that stopped at a record running past its value, or at a zero
// header with records after it: a rewrite is refused and writes nothing.
TEST_F(ProcessChunkTest, PartlyLoadedItemIsNotRewritten) {
    Bytes value = Join({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("abc")});
    // A text whose length runs past the value.
    const Bytes broken = Header(0xFF85, 200);
    value.insert(value.end(), broken.begin(), broken.end());
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(Run(chunk, kRewrite), STATUS_PARTIAL_ITEM);
    ASSERT_NE(item_->internal->pending, nullptr);
    EXPECT_EQ(item_->internal->pending->status, ERR_CD_TRUNCATED);
    EXPECT_EQ(Values(), Single(value));
    EXPECT_EQ(item_->internal->output, nullptr);
    // That list is the item's state: a read runs on it, and no new load
    // (which would log the damage again) is made for it.
    PlatformTestClearLog();
    EXPECT_EQ(Run(chunk, kQuery), NOERROR);
    EXPECT_EQ(PlatformTestLogLineCount(), 0);
    ASSERT_NE(item_->internal->pending, nullptr);
    EXPECT_EQ(item_->internal->pending->status, ERR_CD_TRUNCATED);

    // A zero header with records after it: only part of the item.
    DeleteBodyContext(session_, item_->internal->pending);
    item_->internal->pending = nullptr;
    Bytes partial = Join({cdbytes::Text("abcd")});
    partial.insert(partial.end(), {0x85, 0xFF, 0, 0});
    const Bytes rest = Join({cdbytes::Text("more"), cdbytes::Paragraph()});
    partial.insert(partial.end(), rest.begin(), rest.end());
    Store(partial);
    EXPECT_EQ(Run(chunk, kRewrite), STATUS_PARTIAL_ITEM);
    EXPECT_EQ(Values(), Single(partial));
    delete chunk;
}

// A load cut short by a failed lock or allocation is not the item's state:
// the next action loads the item again and answers as a clean run does.
TEST_F(ProcessChunkTest, LoadStoppedByLockOrMemoryIsLoadedAgain) {
    const Bytes value = Join({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("Hello"),
                              cdbytes::Paragraph(), cdbytes::Text("World")});
    char paragraph[] = "Paragraph";
    char more[] = "more";
    auto textOf = [](TarvoRTChunk* chunk) {
        char buffer[64] = "";
        const int length = chunk->GetText(nullptr, buffer, sizeof buffer, 0, nullptr);
        return std::string(buffer, length > 0 ? size_t(length) : 0);
    };

    // A clean run's answers, and the item a clean edit leaves.
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    const std::string cleanText = textOf(chunk);
    const int cleanCount = chunk->GetCount(paragraph);
    ASSERT_FALSE(cleanText.empty());
    ASSERT_GT(cleanCount, 0);
    ASSERT_EQ(chunk->AppendText(more, 4, nullptr), NOERROR);
    const std::vector<StoredValue> cleanEdit = Values();
    delete chunk;
    chunk = nullptr;

    struct Failure {
        const char* what;
        void (*arm)(int);
        STATUS status;
    } failures[] = {
        {"lock", PlatformTestFailLock, ERR_BAD_HANDLE},
        {"allocation", PlatformTestFailAllocation, STATUS_OUT_OF_MEMORY},
    };
    Store(value);
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        // A query whose load fails: the failed list stays on the item. A new
        // session each time, so the load asks the heap for its memory.
        auto failLoad = [&]() {
            delete chunk;
            delete item_;
            delete session_;
            session_ = new LSXLsiSession();
            item_ = new TarvoRTItem(session_);
            chunk = Chunk();
            ASSERT_NE(chunk, nullptr);
            PlatformTestResetFailures();
            f.arm(1);
            EXPECT_NE(Run(chunk, kQuery), NOERROR);
            EXPECT_EQ(PlatformTestFailuresFired(), 1);
            ASSERT_NE(item_->internal->pending, nullptr);
            EXPECT_EQ(item_->internal->pending->status, f.status);
        };
        failLoad();
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(textOf(chunk), cleanText);
        failLoad();
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->GetCount(paragraph), cleanCount);
        failLoad();
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->AppendText(more, 4, nullptr), NOERROR);
        EXPECT_EQ(Values(), cleanEdit);
        Store(value);
    }
    delete chunk;
}

// A commit that fails is the action's failure; the item keeps its values.
TEST_F(ProcessChunkTest, FailedCommitFailsTheAction) {
    const Bytes value = Join({cdbytes::Text("a"), cdbytes::Paragraph()});
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    PlatformTestFailItemAppend(1);
    EXPECT_NE(Run(chunk, kRewrite), NOERROR);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(Values(), Single(value));
    delete chunk;
}

// With CacheRecords the rewritten list stays in memory and nothing is
// written.
TEST_F(ProcessChunkTest, CachedRecordsAreNotCommitted) {
    const Bytes value = Join({cdbytes::Text("a"), cdbytes::Paragraph()});
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    item_->CacheRecords = 1;
    EXPECT_EQ(Run(chunk, kRewrite), NOERROR);
    EXPECT_EQ(Values(), Single(value));
    ASSERT_NE(item_->internal->pending, nullptr);
    ASSERT_NE(item_->internal->pending->last_record, nullptr);
    EXPECT_EQ(item_->internal->pending->last_record->signature, SIG_CD_TEXT);
    EXPECT_EQ(item_->internal->pending->last_record->length, 8u);
    delete chunk;
}

// Queries count table levels themselves, within the sink's bound: a begin
// that would open a tenth level ends the walk with the structure error.
TEST_F(ProcessChunkTest, QueryHoldsTableLevelToTheSinkBound) {
    for (int depth : {9, 10}) {
        SCOPED_TRACE(depth);
        Bytes value = Join({cdbytes::Paragraph()});
        for (int i = 0; i < depth; ++i) {
            cdbytes::AppendRecord(value, cdbytes::TableBegin());
            cdbytes::AppendRecord(value, cdbytes::TableCell(0, 0));
        }
        for (int i = 0; i < depth; ++i) cdbytes::AppendRecord(value, cdbytes::TableEnd());
        cdbytes::AppendRecord(value, cdbytes::Text(""));
        Store(value);
        TarvoRTChunk* chunk = Chunk();
        ASSERT_NE(chunk, nullptr);
        MessageCapture messages;
        messages.Start();
        const WORD status = Run(chunk, kQuery);
        if (depth == 9) {
            EXPECT_EQ(status, NOERROR);
        } else {
            EXPECT_EQ(status, STATUS_STRUCTURE_ERROR);
            EXPECT_EQ(chunk->extended_error, 20025);
            ASSERT_EQ(CapturedMessages().size(), 1u);
            EXPECT_NE(CapturedMessages()[0].find("9 deep"), std::string::npos);
        }
        delete chunk;
        DeleteBodyContext(session_, item_->internal->pending);
        item_->internal->pending = nullptr;
    }
}

// SortByRow: too few entries is 1026; a long order text is bounded by the
// scratch buffer.
TEST_F(ProcessChunkTest, SortByRowOrderTextIsBounded) {
    Store(Join({cdbytes::Text("a")}));
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(Run(chunk, 2396), STATUS_NOTHING_TO_SORT);

    sort_entry* entries = static_cast<sort_entry*>(POOL_ALLOC(session_, 2 * sizeof(sort_entry), 1));
    ASSERT_NE(entries, nullptr);
    const char* keys[] = {"b", "a"};
    for (int i = 0; i < 2; ++i) {
        char* key = static_cast<char*>(POOL_ALLOC(session_, 2, 1));
        ASSERT_NE(key, nullptr);
        key[0] = keys[i][0];
        entries[i].key = key;
        entries[i].key_length = 1;
        entries[i].first_record = static_cast<WORD>(i + 1);
        entries[i].last_record = static_cast<WORD>(i + 1);
    }
    chunk->internal->sort_entries = entries;
    chunk->internal->sort_entry_count = 2;
    // Longer than the 4,096-byte scratch buffer, "reverse" beyond it.
    std::string order(SESSION_TEXT_SIZE + 100, 'n');
    order += "reverse";
    Run(chunk, 2396, &order[0]);
    EXPECT_EQ(std::strlen(session_->main_scratch), static_cast<size_t>(SESSION_TEXT_SIZE - 1));
    EXPECT_EQ(chunk->internal->sort_entries, nullptr) << "the entries went with the action";
    delete chunk;
}

// Action 2416's five field buffers never outlive the action, whether it
// succeeds or fails, and any other action frees what an earlier one left.
TEST_F(ProcessChunkTest, FieldBuffersAreFreedOnEveryExit) {
    const Bytes value = Join({cdbytes::Text("a")});
    Store(value);
    TarvoRTChunk* chunk = Chunk();
    ASSERT_NE(chunk, nullptr);
    // Each case against the same walk of an action without buffers.
    for (bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted);
        ControlBreak = interrupted ? BreakAtOnce : nullptr;
        const WORD expected = interrupted ? WORD(STATUS_INTERRUPTED) : WORD(NOERROR);
        // Twice: the note settles its own blocks after its first rewrite.
        EXPECT_EQ(Run(chunk, kRewrite), expected);
        EXPECT_EQ(Run(chunk, kRewrite), expected);
        const int live = PlatformTestLiveHandleCount();
        EXPECT_EQ(Run(chunk, 2416), expected);
        EXPECT_EQ(PlatformTestLiveHandleCount(), live);
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) {
            EXPECT_EQ(chunk->internal->field_handles[i], NULLHANDLE);
            EXPECT_EQ(chunk->internal->field_buffers[i], nullptr);
        }
    }
    ControlBreak = nullptr;

    // Buffers left by someone else go with the next action.
    EXPECT_EQ(Run(chunk, kQuery), NOERROR);
    const int live = PlatformTestLiveHandleCount();
    AllocateChunkFieldBuffers(chunk->internal);
    EXPECT_EQ(PlatformTestLiveHandleCount(), live + CHUNK_FIELD_BUFFERS);
    EXPECT_EQ(Run(chunk, kQuery), NOERROR);
    EXPECT_EQ(PlatformTestLiveHandleCount(), live);
    delete chunk;
}

// The context of a walk over records given by hand, as ProcessChunk makes it.
class OneRecordTest : public ItemOnNoteFixture {
protected:
    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        item_->internal->cdtext_template.FontID = cdbytes::kDefaultFont;
    }
    // Feeds the record through a heap copy of exactly its length, so that a
    // read past its end shows under the address sanitizer.
    WORD Feed(const Bytes& record, DWORD length) {
        std::vector<BYTE> copy(record.begin(), record.begin() + length);
        return Process_OneCDRecord(copy.data(), sinkbytes::SignatureOf(record), length, process_);
    }
};

// A PABDEFINITION longer than the 92 bytes of the current definition is
// cut there, and its length word says so.
TEST_F(OneRecordTest, LongParagraphDefinitionIsCut) {
    const DWORD length = 200;
    Bytes record = Header(0xFF82, static_cast<uint16_t>(length));
    record.resize(length, 0x11);
    // Guards after the current definition in the context stay as they were.
    const DWORD restart = 0x5A5A5A5A;
    process_->sink.restart = restart;
    EXPECT_EQ(Feed(record, length), NOERROR);
    EXPECT_EQ(process_->sink.current_pabdef.Pab.Header.Length, sizeof(_CDPABDEFEXT));
    EXPECT_EQ(process_->sink.restart, restart);
    EXPECT_EQ(process_->pabdef_seen, 1u);

    // A short one keeps its own length; the extension is cleared.
    Bytes shorter = Header(0xFF82, 72);
    shorter.resize(72, 0x22);
    EXPECT_EQ(Feed(shorter, 72), NOERROR);
    EXPECT_EQ(process_->sink.current_pabdef.Pab.Header.Length, 72);
    EXPECT_EQ(process_->sink.current_pabdef.RightMarginPercent, 0);
    EXPECT_EQ(process_->sink.current_pabdef.Flags3, 0u);
}

// Records shorter than the fields the walk reads are taken only as far as
// they go.
TEST_F(OneRecordTest, ShortRecordsAreNotReadPastTheirEnd) {
    struct Case {
        const char* what;
        Bytes record;
        DWORD length;
    } cases[] = {
        {"TEXT of 4 bytes", Header(0xFF85, 4), 4},
        {"BEGIN of 2 bytes", cdbytes::ByteHeader(0xDD, 2), 2},
        {"END of 2 bytes", cdbytes::ByteHeader(0xDE, 2), 2},
        {"0xFF68 of 4 bytes", Header(0xFF68, 4), 4},
        {"PABREFERENCE of 2 bytes", cdbytes::ByteHeader(0x83, 2), 2},
        {"PABDEFINITION of 4 bytes", Header(0xFF82, 4), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CDTEXT before = item_->internal->cdtext_template;
        const WORD pabId = process_->sink.current_pabref.PABID;
        EXPECT_EQ(Feed(c.record, c.length), NOERROR);
        EXPECT_EQ(std::memcmp(&item_->internal->cdtext_template, &before, sizeof before), 0);
        EXPECT_EQ(process_->sink.current_pabref.PABID, pabId);
    }
}

// The walk's nesting: a 51st BEGIN does not go past 50; tables count once.
TEST_F(OneRecordTest, BeginDepthStopsAtFifty) {
    for (int i = 0; i < 51; ++i) ASSERT_EQ(Feed(cdbytes::Begin(0xFF85), 6), NOERROR);
    EXPECT_EQ(process_->begin_depth, 50);
    ASSERT_EQ(Feed(cdbytes::End(0xFF85), 6), NOERROR);
    EXPECT_EQ(process_->begin_depth, 49);
}

TEST_F(OneRecordTest, TableCountedOnceHoweverItIsIntroduced) {
    struct Case {
        const char* what;
        std::vector<Bytes> records;
    } cases[] = {
        {"pre-table record", {cdbytes::PreTableBegin(1, 1), cdbytes::TableBegin()}},
        {"BEGIN wrapping the pre-table record", {cdbytes::Begin(0xFFFB), cdbytes::TableBegin()}},
        {"table begin alone", {cdbytes::TableBegin()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        process_->table_depth = 0;
        process_->pretable_seen = 0;
        for (const Bytes& record : c.records)
            ASSERT_EQ(Feed(record, static_cast<DWORD>(record.size())), NOERROR);
        EXPECT_EQ(process_->table_depth, 1);
        ASSERT_EQ(Feed(cdbytes::TableEnd(), 8), NOERROR);
        EXPECT_EQ(process_->table_depth, 0);
    }
}

// Merging after an append: adjacent empty texts go, and empty pass-thru
// pairs.
TEST_F(ProcessChunkTest, MergePassDropsEmptyTextAndPassthruPairs) {
    struct Case {
        const char* what;
        Bytes value;
        Bytes expected;
    } cases[] = {
        {"empty text before text", Join({cdbytes::Text(""), cdbytes::Text("x")}), Join({cdbytes::Text("x")})},
        {"pass-thru begin and end",
         Join({cdbytes::Text("a"), Header(0xFFCC, 4), Header(0xFFCD, 4), cdbytes::Text("b")}),
         Join({cdbytes::Text("a"), cdbytes::Text("b")})},
        {"pass-thru around an empty text: the text stays",
         Join({cdbytes::Text("a"), Header(0xFFCC, 4), cdbytes::Text(""), Header(0xFFCD, 4), cdbytes::Paragraph(),
               cdbytes::Text("b")}),
         Join({cdbytes::Text("a"), cdbytes::Text(""), cdbytes::Paragraph(), cdbytes::Text("b")})},
        {"a pass-thru end without its begin", Join({cdbytes::Text("a"), Header(0xFFCD, 4), cdbytes::Text("b")}),
         Join({cdbytes::Text("a"), cdbytes::Text("b")})},
        {"non-empty text between texts stays",
         Join({cdbytes::Text("a"), cdbytes::Text("b"), cdbytes::Text("")}),
         Join({cdbytes::Text("a"), cdbytes::Text("b")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.value);
        TarvoRTChunk* chunk = Chunk();
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(Run(chunk, 49), NOERROR);
        EXPECT_EQ(Values(), Single(c.expected));
        delete chunk;
    }
}

}  // namespace

namespace {

// With AutoMergeText, an empty text envelope after a text goes whole.
TEST_F(ProcessChunkTest, MergePassDropsEmptyTextEnvelopesWithAutoMergeText) {
    const Bytes value = Join({cdbytes::Text("a"), cdbytes::Begin(0xFF85), cdbytes::Text(""), cdbytes::End(0xFF85),
                              cdbytes::Text("b")});
    for (WORD autoMerge : {0, 1}) {
        SCOPED_TRACE(autoMerge);
        Store(value);
        TarvoRTChunk* chunk = Chunk();
        ASSERT_NE(chunk, nullptr);
        item_->AutoMergeText = autoMerge;
        EXPECT_EQ(Run(chunk, 49), NOERROR);
        EXPECT_EQ(Values(), Single(autoMerge ? Join({cdbytes::Text("a"), cdbytes::Text("b")}) : value));
        delete chunk;
    }
}

}  // namespace
