// The per-record worker: its frame, the locate answers behind Exists,
// FirstRecord and LastRecord, and the two contains tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/process_chunk.h"
#include "engine/record_worker.h"
#include "generation/process_state.h"
#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/note_fixture.h"
#include "tests/support/sink_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

using cdbytes::Bytes;

constexpr WORD kHighlight = 2372;
constexpr WORD kHighlightText = 2373;
// A rewriting action without a per-record case.
constexpr WORD kRewrite = 2814;

// Drives the worker through ProcessChunk over a stored Body. The status comes back as the return
// value, while what the walk found is read from the session through Answers().
class RecordWorkerTest : public ChunkOnNoteFixture {
protected:
    // Stores the records as Body and makes an Everything chunk of them.
    void Item(const std::vector<Bytes>& records) {
        StoreBody(records, "Everything");
    }
    WORD Run(WORD action, WORD p1 = 0) {
        return ProcessChunk(chunk_, item_->note_handle, item_->item_name, action, p1, 0, 0, 0, nullptr, nullptr, 0,
                            nullptr, nullptr);
    }
    // Returned by reference so that a test can clear a field before a run. The state belongs to
    // the session and outlives a single walk.
    engine_generation_state& Answers() { return session_->internal->generation; }

};

// Exists and FirstRecord stop at the chunk's first record; LastRecord and
// find walk on to its last.
TEST_F(RecordWorkerTest, LocateRecordsFirstAndLastRecord) {
    // first and last are record numbers counted from 1, and 0 means that none was noted. The item
    // below has four records, so a walk to its end gives 4.
    struct Case {
        WORD p1;
        WORD first;
        WORD last;
    } cases[] = {
        {LOCATE_FOR_EXISTS, 1, 0},
        {LOCATE_FOR_FIRST_RECORD, 1, 0},
        {LOCATE_FOR_LAST_RECORD, 1, 4},
        {LOCATE_FOR_FIND, 1, 4},
    };
    Item({cdbytes::Paragraph(), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Text("b")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p1);
        // Without this reset the find row would pass on the 4 left by the LastRecord row, even if
        // its own walk noted nothing.
        Answers().first_record = 0;
        Answers().last_record = 0;
        EXPECT_EQ(Run(ACTION_LOCATE, c.p1), NOERROR);
        EXPECT_EQ(Answers().first_record, c.first);
        EXPECT_EQ(Answers().last_record, c.last);
    }
}

TEST_F(RecordWorkerTest, ExistsFindsAChunkWithRecords) {
    Item({cdbytes::Paragraph(), cdbytes::Text("a")});
    Answers().first_record = 0;
    EXPECT_EQ(chunk_->Exists(), 1);
    EXPECT_EQ(chunk_->last_error, 0);
    // Exists leaves its locate answer in the session, so a call to it overwrites the first_record
    // of an earlier locate.
    EXPECT_EQ(Answers().first_record, 1);
}

// Each test stops at its first hit: the answer is 1 however many records
// would match.
TEST_F(RecordWorkerTest, ContainsTests) {
    // something and text are the answers expected from the two actions. They differ only in the
    // last row: table records count as something, but its one text is empty. Paragraphs, their
    // definitions and references, BEGIN/END envelopes and empty texts count for neither.
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        WORD something;
        WORD text;
    } cases[] = {
        {"paragraphs and empty text",
         {cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1), cdbytes::Text("")}, 0, 0},
        {"an empty text envelope", {cdbytes::Begin(0xFF85), cdbytes::Text(""), cdbytes::End(0xFF85)}, 0, 0},
        {"two texts", {cdbytes::Paragraph(), cdbytes::Text("ab"), cdbytes::Text("cd")}, 1, 1},
        {"a table without text",
         {cdbytes::Paragraph(), cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text(""),
          cdbytes::TableEnd()},
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item(c.records);
        Answers().contains_answer = 0;
        EXPECT_EQ(Run(ACTION_CONTAINS_SOMETHING), NOERROR);
        EXPECT_EQ(Answers().contains_answer, c.something);
        // The first action may have left 1 here. In the row of the table without text that would
        // hide the 0 expected from the second.
        Answers().contains_answer = 0;
        EXPECT_EQ(Run(ACTION_CONTAINS_TEXT), NOERROR);
        EXPECT_EQ(Answers().contains_answer, c.text);
    }
}

// 1 x, 2 table, 3-10 a 2x2 table's cells and texts (the last cell
// empty), 11 table end, 12 paragraph, 13 empty text.
const std::vector<Bytes> kTable = {
    cdbytes::Text("x"),      cdbytes::TableBegin(),   cdbytes::TableCell(0, 0), cdbytes::Text("a"),
    cdbytes::TableCell(0, 1), cdbytes::Text("b"),     cdbytes::TableCell(1, 0), cdbytes::Text("c"),
    cdbytes::TableCell(1, 1), cdbytes::Text(""),      cdbytes::TableEnd(),      cdbytes::Paragraph(),
    cdbytes::Text("")};

TEST_F(RecordWorkerTest, LocateInsideADefinedChunk) {
    // Record numbers count from the start of the item, not of the chunk: row 2 of the table gives
    // 7 to 10, not 1 to 4. Column 2 starts at its first cell, record 5, and its last stays 0
    // because a first-record locate does not note one. Table 2 does not exist, yet defining and
    // locating it still succeed; only the zeros and Exists tell.
    struct Case {
        const char* definition;
        WORD p1;
        WORD first;
        WORD last;
        int exists;
    } cases[] = {
        {"Table 1", LOCATE_FOR_LAST_RECORD, 2, 11, 1},
        {"Table 1; Row 2", LOCATE_FOR_LAST_RECORD, 7, 10, 1},
        {"Table 1; Column 2", LOCATE_FOR_FIRST_RECORD, 5, 0, 1},
        {"After Table 1", LOCATE_FOR_FIND, 12, 13, 1},
        {"Table 2", LOCATE_FOR_LAST_RECORD, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        Item(kTable);
        // Item has just made an Everything chunk. It is deleted before chunk_ takes the defined
        // one, or its only pointer here would be lost.
        delete chunk_;
        chunk_ = item_->DefineChunk(c.definition);
        // Ends the test here on null, since Exists is called through chunk_ below.
        ASSERT_NE(chunk_, nullptr);
        Answers().first_record = 0;
        Answers().last_record = 0;
        EXPECT_EQ(Run(ACTION_LOCATE, c.p1), NOERROR);
        EXPECT_EQ(Answers().first_record, c.first);
        EXPECT_EQ(Answers().last_record, c.last);
        // Comes after the checks of first_record and last_record because Exists runs a locate of
        // its own and writes to the same answers.
        EXPECT_EQ(chunk_->Exists(), c.exists);
    }
}

TEST_F(RecordWorkerTest, ContainsInsideADefinedChunk) {
    struct Case {
        // Row 1 holds records 3 to 6 with the texts a and b. Row 2, column 2 holds 9 and 10, where
        // the cell record alone makes something 1. After the table only 12 and 13 are left, a
        // paragraph and an empty text, which count for neither.
        const char* definition;
        WORD something;
        WORD text;
    } cases[] = {
        {"Table 1; Row 1", 1, 1},
        {"Table 1; Row 2; Column 2", 1, 0},  // its cell, an empty text
        {"After Table 1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        Item(kTable);
        delete chunk_;
        chunk_ = item_->DefineChunk(c.definition);
        ASSERT_NE(chunk_, nullptr);
        Answers().contains_answer = 0;
        EXPECT_EQ(Run(ACTION_CONTAINS_SOMETHING), NOERROR);
        EXPECT_EQ(Answers().contains_answer, c.something);
        Answers().contains_answer = 0;
        EXPECT_EQ(Run(ACTION_CONTAINS_TEXT), NOERROR);
        EXPECT_EQ(Answers().contains_answer, c.text);
    }
}

// The frame on hand-made contexts: records a read-ahead wrote, the copy of
// a rewriting walk and the modified word.
class RecordWorkerFrameTest : public SinkFixture {
protected:
    // Hands one record straight to the worker, without ProcessChunk. The test must therefore set
    // in process_ what a walk would have kept, such as the record number. The cast is needed
    // because the worker takes a non-const pointer.
    WORD Call(const Bytes& record) {
        return ProcessChunkRecord(const_cast<BYTE*>(record.data()), sinkbytes::SignatureOf(record),
                                  static_cast<DWORD>(record.size()), process_);
    }
};

TEST_F(RecordWorkerFrameTest, ReadAheadRecordsAreNotHandledAgain) {
    NewAction();
    process_->action = ACTION_CONTAINS_SOMETHING;
    process_->record_number = 3;
    // A mark equal to the record number means that a read-ahead has already dealt with this
    // record. The table would otherwise be a hit, so the answer staying 0 shows that it was
    // skipped.
    process_->read_ahead_mark = 3;
    process_->chunk_start = 1;
    const Bytes table = sinkbytes::TableBegin();
    EXPECT_EQ(Call(table), NOERROR);
    EXPECT_EQ(session_->internal->generation.contains_answer, 0);
    EXPECT_EQ(process_->read_ahead_mark, 3u);
    // chunk_start is cleared even for a skipped record.
    EXPECT_EQ(process_->chunk_start, 0u);

    process_->record_number = 4;
    // Record 4 lies past the mark of 3, so it is handled and the mark is cleared. STATUS_NOT_FOUND
    // accompanies a hit here and is no failure; ProcessChunk returns NOERROR for the same action.
    EXPECT_EQ(Call(table), STATUS_NOT_FOUND);
    EXPECT_EQ(session_->internal->generation.contains_answer, 1);
    EXPECT_EQ(process_->read_ahead_mark, 0u);
}

// On a rewriting walk a record without a case is copied unchanged; one a
// read-ahead wrote is dropped, which marks the item modified except for
// the highlight actions. A query copies nothing.
TEST_F(RecordWorkerFrameTest, CopyAndDropOnARewritingWalk) {
    struct Case {
        WORD action;
        DWORD rewrites;
        bool readAhead;
        size_t copied;
        WORD modified;
    } cases[] = {
        {kRewrite, 1, false, 1, 0},
        {kRewrite, 1, true, 0, 1},
        {kHighlight, 1, true, 0, 0},
        {kHighlightText, 1, true, 0, 0},
        {ACTION_LOCATE, 0, false, 0, 0},
    };
    const Bytes text = sinkbytes::WordRecord(0xFF85, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        NewAction();
        // The item is shared by all rows, so a 1 left by the second row would fail the highlight
        // rows.
        item_->Modified = 0;
        process_->action = c.action;
        // Matters to the ACTION_LOCATE row: a last-record locate walks on past a record instead of
        // stopping at it, in keeping with the NOERROR expected below.
        process_->p1 = LOCATE_FOR_LAST_RECORD;
        process_->rewrites = c.rewrites;
        process_->record_number = 2;
        // With record_number at 2, a mark of 2 makes this a record the read-ahead wrote, and 0
        // stands for no read-ahead.
        process_->read_ahead_mark = c.readAhead ? 2 : 0;
        EXPECT_EQ(Call(text), NOERROR);
        // There may be no output at all when nothing was copied; an empty list then lets the count
        // be compared with 0.
        const std::vector<Bytes> out = Output() ? Records() : std::vector<Bytes>{};
        ASSERT_EQ(out.size(), c.copied);
        if (c.copied) {
            EXPECT_EQ(out[0], text);
        }
        EXPECT_EQ(item_->Modified, c.modified);
    }
}

}  // namespace
