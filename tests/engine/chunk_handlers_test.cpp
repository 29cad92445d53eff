// The chunk start and stop handlers: the pending run, and the steps of the
// queries and of the setters that add a record at the chunk's ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/chunk_handlers.h"
#include "engine/process_chunk.h"
#include "engine/record_worker.h"
#include "generation/process_state.h"
#include "platform/database.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/emit_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/sink_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests hand these numbers to the handlers through process_->action. kRecordType, kCellIsMerged
// and the like are queries that leave an answer behind, while kSetRowLabel, kSetPassthru and
// kSetCellColor may add a record at one end of the chunk.
enum : WORD {
    kSortKeys = 2,
    kMargins = 36,
    kSetRowLabel = 42,
    kGetPassthru = 47,
    kSetPassthru = 48,
    kClearNodeFlag = 54,
    kRecordType = 2330,
    kSetCellColor = 2394,
    kCellIsMerged = 2601,
    kTargetColumn = 2602,
    kTargetRow = 2603,
    kInsideHotspot = 2615,
};
// This and the next constant travel in p1 of a kMargins action to choose which margin is answered.
// They are not used as actions themselves.
constexpr WORD kMaxRightMargin = 2604;
constexpr WORD kMinLeftMargin = 2605;
// A rewriting action without steps.
constexpr WORD kRewrite = 2814;

// The expected output is compared byte for byte with these two records, and the same bytes are
// also fed in as the chunk's own markers.
const Bytes kPassthruBegin = sinkbytes::WordRecord(0xFFCC, 8);
const Bytes kPassthruEnd = sinkbytes::WordRecord(0xFFCD, 8);

// Handlers called on the fixture's context, output read from its sink.
class ChunkHandlersTest : public SinkFixture {
protected:
    // Calls the start handler directly, with no walk of an item around it. Whatever a walk would
    // have prepared, such as record_number, current_record or the sink's state, has to be set on
    // process_ first. The cast is needed because the handler takes a non-const pointer; the bytes
    // stay the caller's.
    WORD Start(const Bytes& record) {
        return ProcessStartChunk(const_cast<BYTE*>(record.data()), sinkbytes::SignatureOf(record),
                                 static_cast<DWORD>(record.size()), process_);
    }
    // Works as Start does, but for the record at the chunk's end. It can be called without a Start
    // before it, because the tests set by hand the fields that Stop goes by.
    WORD Stop(const Bytes& record) {
        return ProcessStopChunk(const_cast<BYTE*>(record.data()), sinkbytes::SignatureOf(record),
                                static_cast<DWORD>(record.size()), process_);
    }
    // Begins a new action, then fills in its number and arguments. Set the other fields a case
    // needs after this call, as the tests do with chunk, target_found and rewrites. Modified goes
    // back to 0 so that a later check sees only what this action did.
    void Action(WORD action, WORD p1 = 0, WORD p2 = 0, const char* text1 = nullptr) {
        NewAction();
        item_->Modified = 0;
        process_->action = action;
        process_->p1 = p1;
        process_->p2 = p2;
        process_->text1 = text1;
    }
    // No output at all gives an empty list, so a case that expects nothing to be written can
    // compare with {} in the same way as the others.
    std::vector<Bytes> Written() { return Output() ? Records() : std::vector<Bytes>{}; }
};

TEST_F(ChunkHandlersTest, StartMarksTheChunkStarted) {
    Action(kRewrite);
    EXPECT_EQ(Start(cdbytes::Paragraph()), NOERROR);
    EXPECT_EQ(process_->chunk_started, 1u);
    EXPECT_EQ(process_->chunk_start, 1u);
}

// LOCATE_FOR_EXISTS is settled as soon as the chunk opens. The handler still returns NOERROR and
// passes the news on through the chunk's last_error, which LOCATE_FOR_LAST_RECORD leaves alone.
TEST_F(ChunkHandlersTest, ExistsMarksTheChunkReadOnly) {
    TarvoRTChunk chunk(session_, item_);
    Action(ACTION_LOCATE, LOCATE_FOR_EXISTS);
    process_->chunk = &chunk;
    EXPECT_EQ(Start(cdbytes::Paragraph()), NOERROR);
    EXPECT_EQ(chunk.last_error, STATUS_READ_ONLY_DONE);

    // The same chunk serves both halves, so the status left by the first has to go before the
    // second can show that nothing was set.
    chunk.last_error = 0;
    Action(ACTION_LOCATE, LOCATE_FOR_LAST_RECORD);
    process_->chunk = &chunk;
    EXPECT_EQ(Start(cdbytes::Paragraph()), NOERROR);
    EXPECT_EQ(chunk.last_error, 0);
}

// One sort entry per occurrence, from its first record to the record that
// closes it.
TEST_F(ChunkHandlersTest, SortKeysMakeOneEntryPerOccurrence) {
    Action(kSortKeys);
    const Bytes cell = sinkbytes::TableCell(sinkbytes::Cell{});
    // Each pair holds the first and last record number of one occurrence.
    const WORD bounds[][2] = {{2, 5}, {6, 9}};
    for (const auto& b : bounds) {
        // Set to 1 beforehand so that the check after Start proves the flag is cleared for each
        // new occurrence and does not carry over from the one before.
        process_->target_found = 1;
        process_->record_number = b[0];
        ASSERT_EQ(Start(cell), NOERROR);
        EXPECT_EQ(process_->target_found, 0u);
        // Both handlers get the same cell bytes, so the bounds can only come from record_number:
        // Start stores 2 as first_record, then Stop stores 5 as last_record of that same entry.
        process_->record_number = b[1];
        ASSERT_EQ(Stop(cell), NOERROR);
    }
    ASSERT_EQ(process_->sort_entry_count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(process_->sort_entries[i].first_record, bounds[i][0]);
        EXPECT_EQ(process_->sort_entries[i].last_record, bounds[i][1]);
        // Opening and closing an occurrence records its bounds only; the key is still empty at
        // this point.
        EXPECT_EQ(process_->sort_entries[i].key_length, 0);
    }
    // The array lives in the session's pool and outlasts the handler calls, so the test gives it
    // back and clears the pointer to leave no freed address in process_.
    POOL_FREE(session_, process_->sort_entries);
    process_->sort_entries = nullptr;
}

// Without memory for the grown array the entries stay as they were.
TEST_F(ChunkHandlersTest, SortKeysWithoutMemory) {
    Action(kSortKeys);
    const Bytes cell = sinkbytes::TableCell(sinkbytes::Cell{});
    // Gives entry 0 a recognisable first record, 3, which is looked up again after the failed
    // growth.
    process_->record_number = 3;
    ASSERT_EQ(Start(cell), NOERROR);
    // The array grows geometrically: fill the room it has first.
    while (process_->sort_entry_count < 256) ASSERT_EQ(Start(cell), NOERROR);
    // With 256 entries the first room is full, so the next Start has to allocate. Keeping the old
    // address lets the test see whether the array was replaced.
    sort_entry* before = process_->sort_entries;
    PlatformTestFailAllocation(1);
    process_->record_number = 8;
    EXPECT_EQ(Start(cell), STATUS_OUT_OF_MEMORY);
    // Proves that the refused Start really reached an allocation and did not fail for some other
    // reason.
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    // The count may only rise once there is room for the new entry. Were it raised before the
    // failure, it would say 257 with storage for 256.
    EXPECT_EQ(process_->sort_entry_count, 256);
    EXPECT_EQ(process_->sort_entries, before);
    EXPECT_EQ(process_->sort_entries[0].first_record, 3);
    POOL_FREE(session_, process_->sort_entries);
    process_->sort_entries = nullptr;
}

// Through the engine: an Everything chunk is one occurrence, closed after
// the walk at the last record.
TEST_F(ChunkHandlersTest, SortKeysOverTheWholeItem) {
    // Three records, numbered from 1 in the walk: the paragraph is 1, the texts are 2 and 3. That
    // is where the bounds 1 and 3 below come from.
    const Bytes value = cdbytes::Records({cdbytes::Paragraph(), cdbytes::Text("a"), cdbytes::Text("b")});
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
              NOERROR);
    // The value is appended first and the item connected afterwards, so that the item is opened on
    // a Body that already exists.
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    TarvoRTChunk* chunk = item_->DefineChunk("Everything");
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(ProcessChunk(chunk, item_->note_handle, item_->item_name, kSortKeys, 0, 0, 0, 0, nullptr, nullptr, 0,
                           nullptr, nullptr),
              NOERROR);
    // After ProcessChunk the entries are reached through the chunk's internal part, not through
    // process_, and so must be read before the chunk is deleted.
    ASSERT_EQ(chunk->internal->sort_entry_count, 1u);
    EXPECT_EQ(chunk->internal->sort_entries[0].first_record, 1);
    EXPECT_EQ(chunk->internal->sort_entries[0].last_record, 3);
    delete chunk;
}

TEST_F(ChunkHandlersTest, QueriesAtTheStart) {
    Action(kSetRowLabel);
    // The depth at which the chunk opens is copied to start_table_depth, where it stays available
    // once table_depth has moved on.
    process_->table_depth = 2;
    EXPECT_EQ(Start(cdbytes::Paragraph()), NOERROR);
    EXPECT_EQ(process_->start_table_depth, 2);

    Action(kRecordType);
    EXPECT_EQ(Start(sinkbytes::TableBegin()), NOERROR);
    EXPECT_EQ(session_->internal->generation.record_type_answer, 0xA3);

    Action(kSetCellColor);
    process_->target_found = 1;
    EXPECT_EQ(Start(cdbytes::Paragraph()), NOERROR);
    EXPECT_EQ(process_->target_found, 0u);

    // Any depth above 0 counts the chunk once: depths 1 and 2 both take the counter from 4 to 5,
    // and depth 0 leaves it at 4. Starting from 4 tells adding one apart from storing one.
    for (LONG depth : {0, 1, 2}) {
        Action(kInsideHotspot);
        session_->internal->generation.inside_hotspot_count = 4;
        process_->hotspot_depth = depth;
        EXPECT_EQ(Start(cdbytes::Paragraph()), NOERROR);
        EXPECT_EQ(session_->internal->generation.inside_hotspot_count, depth ? 5 : 4);
    }
    EXPECT_EQ(item_->Modified, 0);
}

TEST_F(ChunkHandlersTest, ClearsTheNodeFlagOfTheFirstRecord) {
    emitbytes::RecordChain chain;
    const Bytes paragraph = cdbytes::Paragraph();
    record_storage* node = chain.Add(0x81, paragraph);
    // Three bits are set and only 0x0004 may go: 0x0007 becomes 0x0003. A handler that zeroed the
    // whole word would fail here.
    node->flags = 0x0007;
    Action(kClearNodeFlag);
    // The flag belongs to the stored node, not to the record's bytes, so the handler has to find
    // it through current_record.
    process_->current_record = node;
    EXPECT_EQ(Start(paragraph), NOERROR);
    EXPECT_EQ(node->flags, 0x0003);
}

// Get PassthruHTML: the first marker from the chunk's first record on.
TEST_F(ChunkHandlersTest, PassthruAnswerFollowsTheFirstMarker) {
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        const char* answer;
    } cases[] = {
        {"none", {cdbytes::Text("a"), cdbytes::Text("b")}, "FALSE"},
        {"a begin first", {cdbytes::Text("a"), kPassthruBegin, cdbytes::Text("b"), kPassthruEnd}, "TRUE"},
        {"an end first", {cdbytes::Text("a"), kPassthruEnd, kPassthruBegin}, "FALSE"},
        {"the first record", {kPassthruBegin, cdbytes::Text("a")}, "TRUE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emitbytes::RecordChain chain;
        // The nodes are chained in the order listed, which is the order the search follows.
        for (const Bytes& record : c.records) chain.Add(sinkbytes::SignatureOf(record), record);
        Action(kGetPassthru);
        // The search begins with this node itself, which is why a begin marker as the very first
        // record already answers TRUE.
        process_->current_record = chain.First();
        // The answer is complete at this point, and STATUS_NOT_FOUND is how the handler stops the
        // walk. It is returned for TRUE and FALSE alike; ProcessChunk reports the same query as
        // NOERROR in the walk test below.
        EXPECT_EQ(Start(c.records.front()), STATUS_NOT_FOUND);
        EXPECT_STREQ(session_->main_scratch, c.answer);
    }
}

// Set PassthruHTML: pass-thru closed before the chunk and resumed after it
// (p1 0), or opened before it and closed after it.
TEST_F(ChunkHandlersTest, PassthruMarkersAroundTheChunk) {
    // inPassthru and closed are the sink's state before the call, closedAfter is passthru_closed
    // after it. For example, "close before" enters inside pass-thru with p1 0, writes an end
    // marker and sets passthru_closed to 1; "resume after" starts from that 1 and writes a begin
    // marker. When the record at hand is itself the marker needed, none is added.
    struct Case {
        const char* what;
        bool start;
        WORD p1;
        DWORD inPassthru;
        DWORD closed;
        Bytes record;
        std::vector<Bytes> out;
        DWORD closedAfter;
    } cases[] = {
        {"open before", true, 1, 0, 0, cdbytes::Text(""), {kPassthruBegin}, 0},
        {"already open", true, 1, 1, 0, cdbytes::Text(""), {}, 0},
        {"chunk opens it", true, 1, 0, 0, kPassthruBegin, {}, 0},
        {"close before", true, 0, 1, 0, cdbytes::Text(""), {kPassthruEnd}, 1},
        {"not open", true, 0, 0, 0, cdbytes::Text(""), {}, 0},
        {"chunk closes it", true, 0, 1, 0, kPassthruEnd, {}, 0},
        {"resume after", false, 0, 0, 1, cdbytes::Text(""), {kPassthruBegin}, 1},
        {"nothing closed", false, 0, 0, 0, cdbytes::Text(""), {}, 0},
        {"resumed by the record", false, 0, 0, 1, kPassthruBegin, {}, 1},
        {"close after", false, 1, 1, 0, cdbytes::Text(""), {kPassthruEnd}, 0},
        {"closed by the record", false, 1, 1, 0, kPassthruEnd, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Action(kSetPassthru, c.p1);
        // Puts the action in its rewriting form, in which the setters send records to the sink.
        process_->rewrites = 1;
        process_->sink.in_passthru = c.inPassthru;
        process_->sink.passthru_closed = c.closed;
        EXPECT_EQ(c.start ? Start(c.record) : Stop(c.record), NOERROR);
        EXPECT_EQ(Written(), c.out);
        EXPECT_EQ(process_->sink.passthru_closed, c.closedAfter);
        // The item counts as modified only when a marker was added; finding the wanted state
        // already in place is no change.
        EXPECT_EQ(item_->Modified, c.out.empty() ? 0 : 1);
    }
}

// The cell queries answer in the third scratch buffer; anything but a
// whole cell leaves the answer as it was.
TEST_F(ChunkHandlersTest, CellQueries) {
    // Cells store row and column from 0, while the answers count from 1: row 1 and column 2 read
    // as "2" and "3".
    sinkbytes::Cell plain;
    plain.row = 1;
    plain.column = 2;
    sinkbytes::Cell rowSpan = plain;
    rowSpan.rowSpan = 2;
    sinkbytes::Cell columnSpan = plain;
    columnSpan.columnSpan = 3;
    sinkbytes::Cell nested = plain;
    // A cell with signature 0xD0 has to give the same answers as an ordinary one.
    nested.signature = 0xD0;
    const Bytes whole = sinkbytes::TableCell(plain);
    // Its signature is that of a cell, but its 12 bytes are fewer than a whole one. The handler
    // must go by the length too, or it would read fields beyond the record.
    const Bytes shortCell(whole.begin(), whole.begin() + 12);
    struct Case {
        const char* what;
        Bytes record;
        const char* merged;
        const char* column;
        const char* row;
    } cases[] = {
        {"plain", whole, "FALSE", "3", "2"},
        {"row span", sinkbytes::TableCell(rowSpan), "TRUE", "3", "2"},
        {"column span", sinkbytes::TableCell(columnSpan), "TRUE", "3", "2"},
        {"nested", sinkbytes::TableCell(nested), "FALSE", "3", "2"},
        {"short cell", shortCell, "kept", "kept", "kept"},
        {"not a cell", sinkbytes::TableBegin(), "kept", "kept", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::pair<WORD, const char*> queries[] = {
            {kCellIsMerged, c.merged}, {kTargetColumn, c.column}, {kTargetRow, c.row}};
        for (const auto& q : queries) {
            Action(q.first);
            // Filled before every query, so that "kept" afterwards means the buffer was not
            // touched, as opposed to being emptied.
            std::snprintf(session_->property_text, sizeof session_->property_text, "kept");
            EXPECT_EQ(Start(c.record), NOERROR);
            EXPECT_STREQ(session_->property_text, q.second) << q.first;
        }
    }
}

// Either flag alone is enough for TRUE, even though the cell has no span of its own. In the tables
// of the next test 0x04 stands on the left cell of a wide merge and 0x08 on the upper cell of a
// tall one.
TEST_F(ChunkHandlersTest, CoveredCellsAreMerged) {
    for (BYTE flags : {0x04, 0x08}) {
        sinkbytes::Cell covered;
        covered.flags = flags;
        Action(kCellIsMerged);
        EXPECT_EQ(Start(sinkbytes::TableCell(covered)), NOERROR);
        EXPECT_STREQ(session_->property_text, "TRUE") << int(flags);
    }
}

// Through the engine: a cell covered by a span answers the spanning
// cell's column (and, covered from above, its row), found by a walk of
// the item; the spanning cell stands at the end of its span.
TEST_F(ChunkHandlersTest, CoveredCellsAnswerTheSpanningCell) {
    auto cell = [](uint8_t row, uint8_t column, uint8_t flags, uint8_t rowSpan, uint8_t columnSpan) {
        sinkbytes::Cell c;
        c.row = row;
        c.column = column;
        c.flags = flags;
        c.rowSpan = rowSpan;
        c.columnSpan = columnSpan;
        return sinkbytes::TableCell(c);
    };
    // One row of two cells merged; one column of two cells merged.
    const Bytes wide = cdbytes::Records({cdbytes::TableBegin(), cell(0, 0, 0x04, 1, 1), cdbytes::Text("a"),
                                         cell(0, 1, 0, 1, 2), cdbytes::Text("b"), cdbytes::TableEnd()});
    // The covered cell is at row 0 and the spanning one at row 1 with a row span of 2. Asked about
    // Row 1, the query therefore answers the spanning cell's row, 1 counted from 0, which reads as
    // "2".
    const Bytes tall = cdbytes::Records({cdbytes::TableBegin(), cell(0, 0, 0x08, 1, 1), cdbytes::Text("a"),
                                         cell(1, 0, 0, 2, 1), cdbytes::Text("b"), cdbytes::TableEnd()});
    struct Case {
        const char* what;
        const Bytes* value;
        const char* definition;
        WORD action;
        const char* answer;
    } cases[] = {
        {"wide, column", &wide, "Table 1; Column 1", kTargetColumn, "2"},
        {"wide, row", &wide, "Table 1; Column 1", kTargetRow, "1"},
        {"wide, spanning cell", &wide, "Table 1; Column 2", kTargetColumn, "2"},
        {"tall, row", &tall, "Table 1; Row 1", kTargetRow, "2"},
        {"tall, column", &tall, "Table 1; Row 1", kTargetColumn, "1"},
        {"tall, merged", &tall, "Table 1; Row 1", kCellIsMerged, "TRUE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own table as the only Body, so the previous one is deleted before
        // the append and the item is connected again after it.
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, c.value->data(),
                                static_cast<DWORD>(c.value->size())),
                  NOERROR);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        TarvoRTChunk* chunk = item_->DefineChunk(c.definition);
        ASSERT_NE(chunk, nullptr);
        std::snprintf(session_->property_text, sizeof session_->property_text, "none");
        // These queries need the whole engine: the covered cell does not hold its spanning cell's
        // position, and a bare Start has no item to search for it.
        EXPECT_EQ(ProcessChunk(chunk, item_->note_handle, item_->item_name, c.action, 0, 0, 0, 0, nullptr, nullptr,
                               0, nullptr, nullptr),
                  NOERROR);
        EXPECT_STREQ(session_->property_text, c.answer);
        delete chunk;
    }
}

// Through the engine, on chunks that open after the item's first record.
class ChunkHandlersWalkTest : public ChunkHandlersTest {
protected:
    // Replaces Body and reconnects the item. An ASSERT in here leaves only this helper, so the
    // calling test goes on after a failure.
    void Store(const Bytes& value) {
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    }
    // Defines a chunk, runs one action over it and deletes it again. Only what the action leaves
    // in the session or the note can be examined afterwards.
    WORD Run(const char* definition, WORD action, bool everyOccurrence = false) {
        TarvoRTChunk* chunk = item_->DefineChunk(definition);
        EXPECT_NE(chunk, nullptr) << definition;
        if (!chunk) return STATUS_BAD_ARGUMENT;
        // Clearing simple_definition lets the action go on past the first match, which "Table *;
        // Column 1" needs in order to open once in each table.
        if (everyOccurrence) chunk->internal->simple_definition = 0;
        const WORD status = ProcessChunk(chunk, item_->note_handle, item_->item_name, action, 0, 0, 0, 0, nullptr,
                                         nullptr, 0, nullptr, nullptr);
        delete chunk;
        return status;
    }
};

// Two tables in the form the sink writes, so that a rewrite that changes
// nothing gives the same bytes.
const Bytes kTwoTables = cdbytes::Records(
    {cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("x"), cdbytes::Paragraph(),
     cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text("a"), cdbytes::TableCell(0, 1),
     cdbytes::Text("b"), cdbytes::TableEnd(), cdbytes::Paragraph(), cdbytes::Text("y"), cdbytes::Paragraph(),
     cdbytes::TableBegin(), cdbytes::TableCell(0, 0), cdbytes::Text("c"), cdbytes::TableEnd(),
     cdbytes::Paragraph(), cdbytes::Text("")});

// The records before each chunk are copied when it opens, once and in
// order: a rewrite that changes nothing gives the item back as it was.
TEST_F(ChunkHandlersWalkTest, PendingRunIsCopiedBeforeEachChunk) {
    // The flag is passed on as everyOccurrence. "Table 999" matches nothing, and the item must
    // still come back whole; "Table *; Column 1" opens twice, so records copied for the first
    // opening must not be copied again for the second.
    const std::pair<const char*, bool> definitions[] = {
        {"Everything", false},        {"Table 999", false},         {"Table 1", false}, {"Table 2", false},
        {"Table 1; Column 2", false}, {"Table *; Column 1", true},  {"Text 'y'", false}};
    for (const auto& d : definitions) {
        SCOPED_TRACE(d.first);
        Store(kTwoTables);
        EXPECT_EQ(Run(d.first, kRewrite, d.second), NOERROR);
        // One stored value with identical bytes is expected, so a lost, doubled or reordered
        // record shows up here, as does an item split in two.
        EXPECT_EQ(ItemValues(note_, "Body"), (std::vector<StoredValue>{StoredValue{TYPE_COMPOSITE, kTwoTables}}));
    }
}

// Get PassthruHTML ends the walk at the chunk's start as a success.
TEST_F(ChunkHandlersWalkTest, PassthruAnswerAfterTheChunk) {
    // The search starts at Paragraph 2. In the first case both markers lie ahead of it and do not
    // count, so the answer is FALSE although the item has pass-thru.
    struct Case {
        const char* what;
        Bytes value;
        const char* answer;
    } cases[] = {
        {"no marker after", cdbytes::Records({kPassthruBegin, cdbytes::Text("x"), kPassthruEnd, cdbytes::Paragraph(),
                                              cdbytes::Text("y")}),
         "FALSE"},
        {"a begin after", cdbytes::Records({cdbytes::Text("x"), cdbytes::Paragraph(), cdbytes::Text("y"),
                                            kPassthruBegin, cdbytes::Text("z"), kPassthruEnd}),
         "TRUE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.value);
        // Emptied so that the previous case's answer cannot pass for this one's.
        session_->main_scratch[0] = '\0';
        EXPECT_EQ(Run("Paragraph 2", kGetPassthru), NOERROR);
        EXPECT_STREQ(session_->main_scratch, c.answer);
    }
}

// The answer belongs to the record on which the chunk opens: 0xA3 for the table begin of Table 2,
// and 0xA4 for a cell, because Column 2 opens at its cell record.
TEST_F(ChunkHandlersWalkTest, RecordTypeOfTheChunksFirstRecord) {
    Store(kTwoTables);
    EXPECT_EQ(Run("Table 2", kRecordType), NOERROR);
    EXPECT_EQ(session_->internal->generation.record_type_answer, 0xA3);
    EXPECT_EQ(Run("Table 1; Column 2", kRecordType), NOERROR);
    EXPECT_EQ(session_->internal->generation.record_type_answer, 0xA4);
}

// Margins are held at 1440 to the inch and printed with three decimals, so 720 gives "0.500" and
// 14400 gives "10.000". The first two cases share their margins and differ only in p1, which shows
// that the right one is picked.
TEST_F(ChunkHandlersTest, MarginAnswersInInches) {
    struct Case {
        WORD p1;
        WORD left;
        WORD right;
        const char* answer;
    } cases[] = {
        {kMaxRightMargin, 1440, 720, "0.500"},
        {kMinLeftMargin, 1440, 720, "1.000"},
        {kMinLeftMargin, 0, 0, "0.000"},
        {kMaxRightMargin, 0, 14400, "10.000"},
    };
    for (const Case& c : cases) {
        Action(kMargins, c.p1);
        process_->min_left_margin = c.left;
        process_->max_right_margin = c.right;
        EXPECT_EQ(Stop(cdbytes::Paragraph()), NOERROR);
        EXPECT_STREQ(session_->property_text, c.answer);
    }
}

// Set row label adds one label after the chunk unless a row already took
// it; the label is p2 characters of text1, at most 127, and never more
// than text1 holds.
TEST_F(ChunkHandlersTest, RowLabelAfterTheChunk) {
    // Longer than the 127 characters a label may have, so that with p2 at 200 the limit decides
    // the length, not p2 or the text.
    const std::string longLabel(200, 'x');
    // Exactly as long as its text: a read past it is caught under ASan.
    const std::vector<char> shortText = {'a', 'b', '\0'};
    struct Case {
        const char* what;
        const char* text;
        WORD p2;
        DWORD found;
        std::vector<Bytes> out;
    } cases[] = {
        {"cut to p2", "Rowlabel", 3, 0, {emitbytes::TabLabel(0, "Row")}},
        {"at most 127", longLabel.c_str(), 200, 0, {emitbytes::TabLabel(0, std::string(127, 'x'))}},
        {"text shorter than p2", shortText.data(), 100, 0, {emitbytes::TabLabel(0, "ab")}},
        {"no text", nullptr, 5, 0, {emitbytes::TabLabel(0, "")}},
        {"a row had one", "Rowlabel", 3, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Action(kSetRowLabel, 0, c.p2, c.text);
        process_->rewrites = 1;
        // A 1 here stands for a row inside the chunk that already took the label; Stop then writes
        // nothing.
        process_->target_found = c.found;
        EXPECT_EQ(Stop(cdbytes::Paragraph()), NOERROR);
        EXPECT_EQ(Written(), c.out);
        // Set whether or not a label was written, so that a later Stop of the same action adds no
        // second one.
        EXPECT_EQ(process_->target_found, 1u);
        EXPECT_EQ(item_->Modified, c.out.empty() ? 0 : 1);
    }
}

// Set CellColor adds the colour record after the chunk once, when no cell
// took the colour.
TEST_F(ChunkHandlersTest, CellColourAfterTheChunk) {
    for (DWORD found : {0u, 1u}) {
        SCOPED_TRACE(found);
        Action(kSetCellColor);
        process_->rewrites = 1;
        process_->target_found = found;
        // The colour's lowest byte comes first in the record: 0x00302010 is written as 0x10, 0x20,
        // 0x30.
        session_->internal->generation.cell_color_value = 0x00302010;
        EXPECT_EQ(Stop(cdbytes::Paragraph()), NOERROR);
        const std::vector<Bytes> expected =
            found ? std::vector<Bytes>{} : std::vector<Bytes>{emitbytes::Colour(0xD3, 0x0001, 0x10, 0x20, 0x30)};
        EXPECT_EQ(Written(), expected);
        EXPECT_EQ(process_->target_found, 1u);
    }
}

}  // namespace
