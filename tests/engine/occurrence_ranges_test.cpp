// Occurrence lists and ranges of a definition (1,3  2-3  *  2-) against the
// count of a target inside the chunk, the moves to the next and previous
// targets and Exists, over four tables of 3, 1, 2 and 4 cells with one text
// each and a text before, between and after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/matching.h"
#include "engine/process_chunk.h"
#include "generation/process_state.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"

namespace {

using cdbytes::Bytes;

// Texts per table; the texts outside the tables are never counted, as the
// Table step is pending there.
//   table      1  2  3  4
//   texts      3  1  2  4
const int kCells[] = {3, 1, 2, 4};

std::vector<Bytes> FourTables() {
    std::vector<Bytes> records{cdbytes::Paragraph(), cdbytes::Text("before")};
    int table = 0;
    for (int cells : kCells) {
        ++table;
        records.push_back(cdbytes::TableBegin());
        for (int i = 0; i < cells; ++i) {
            records.push_back(cdbytes::TableCell(0, static_cast<uint8_t>(i)));
            records.push_back(cdbytes::Text("t" + std::to_string(table) + "c" + std::to_string(i + 1)));
        }
        records.push_back(cdbytes::TableEnd());
        records.push_back(cdbytes::Paragraph());
        records.push_back(cdbytes::Text("between"));
    }
    return records;
}

class OccurrenceRangesTest : public ChunkOnNoteFixture {
protected:
    std::string Definition() const { return chunk_->definition ? chunk_->definition : ""; }
    int TextCount() {
        char text[] = "Text";
        return chunk_->GetCount(text);
    }
    // The text of each chunk that a walk over the whole item opens (every
    // occurrence, not only the first).
    std::string Texts() {
        opened = &opened_;
        opened_.clear();
        chunk_edge_observer = [](const chunk_process_state* context, int edge) {
            const record_storage* node = context->current_record;
            if (edge == CHUNK_EDGE_START && node && node->signature == 0xFF85 && node->length >= 8)
                opened->append(reinterpret_cast<const char*>(node->data) + 8, node->length - 8);
        };
        chunk_->internal->simple_definition = 0;
        const WORD status = ProcessChunk(chunk_, item_->note_handle, item_->item_name, 0, 0, 0, 0, 0, nullptr,
                                         nullptr, 0, nullptr, nullptr);
        chunk_edge_observer = nullptr;
        opened = nullptr;
        EXPECT_EQ(status, NOERROR);
        return opened_;
    }
    static std::string* opened;
    std::string opened_;
};

std::string* OccurrenceRangesTest::opened = nullptr;

// Counts by hand: "Table 1,3" counts the texts of tables 1 and 3 apart
// (the inner counter starts again in each), so Text 1 to 3 exist: 3. The
// last table walked (3) saw only 2, so the one-walk answer must be checked
// against Text 3, which table 1 has. "2-3" is inclusive: tables 2 and 3,
// up to 2. "*" counts on across every table: 3+1+2+4 = 10. "2-" has no
// range end: table 2 alone, 1, and so has "3-3" (table 3: 2).
TEST_F(OccurrenceRangesTest, CountsAndExistence) {
    const struct Case {
        const char* definition;
        const char* written;  // the chunk's definition text
        int exists;
        int texts;
    } cases[] = {
        {"Table 1,3", "Table 1,3", 1, 3}, {"Table 3,1", "Table 3,1", 1, 3},     {"Table 2-3", "Table 2-3", 1, 2},
        {"Table *", "Table *", 1, 10},    {"Table 2-", "Table 2", 1, 1},        {"Table 4-9", "Table 4-9", 1, 4},
        {"Table 3-3", "Table 3", 1, 2},   {"Table 5-9", "Table 5-9", 0, 0},     {"Table 5,6", "Table 5,6", 0, 0},
        {"Table 2,4", "Table 2,4", 1, 4}, {"Table 1-2,4", "Table 1-2,4", 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        StoreBody(FourTables(), c.definition);
        EXPECT_EQ(Definition(), c.written);
        EXPECT_EQ(chunk_->Exists(), c.exists);
        EXPECT_EQ(chunk_->GetPropertyNumber("Exists"), c.exists);
        EXPECT_EQ(TextCount(), c.texts);
        EXPECT_EQ(Definition(), c.written) << "the count leaves the definition";
        EXPECT_EQ(chunk_->Exists(), c.exists);
    }
}

// Which texts a chunk of an occurrence list holds: the range's end is part
// of it.
TEST_F(OccurrenceRangesTest, RangeEndsAreInclusive) {
    const struct Case {
        const char* definition;
        const char* texts;
    } cases[] = {
        {"Table 2-3; Text *", "t2c1t3c1t3c2"},
        {"Table 1,3; Text 3", "t1c3"},
        {"Table 1,3; Text 2-3", "t1c2t1c3t3c2"},
        {"Table *; Text 4-5", "t2c1t3c1"},
        {"Table 2-; Text *", "t2c1"},
        {"Table 4; Text 2-", "t4c2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        StoreBody(FourTables(), c.definition);
        EXPECT_EQ(Texts(), c.texts);
    }
}

// GetNextTarget and GetPreviousTarget step every value and every range end
// that is not below its new value; the answer says whether a target exists
// there, and the chunk keeps the new occurrences either way. A list whose
// count is 0 ("*") does not move.
TEST_F(OccurrenceRangesTest, NextAndPreviousSequences) {
    struct Move {
        bool next;
        int found;  // the move's answer
        const char* definition;
        int exists;
        int texts;  // GetCount("Text") there
    };
    const struct Case {
        const char* definition;
        std::vector<Move> moves;
    } cases[] = {
        {"Table 2-3",
         {{true, 1, "Table 3-4", 1, 4},
          {true, 1, "Table 4-5", 1, 4},
          {true, 0, "Table 5-6", 0, 0},
          {false, 1, "Table 4-5", 1, 4},
          {false, 1, "Table 3-4", 1, 4},
          {false, 1, "Table 2-3", 1, 2},
          {false, 1, "Table 1-2", 1, 3}}},
        {"Table 1,3",
         {{true, 1, "Table 2,4", 1, 4},
          {true, 1, "Table 3,5", 1, 2},
          {true, 1, "Table 4,6", 1, 4},
          {true, 0, "Table 5,7", 0, 0},
          {false, 1, "Table 4,6", 1, 4},
          {false, 1, "Table 3,5", 1, 2}}},
        {"Table 1-2,4",
         {{true, 1, "Table 2-3,5", 1, 2}, {true, 1, "Table 3-4,6", 1, 4}, {false, 1, "Table 2-3,5", 1, 2}}},
        // Nothing to step: the answer is 0, the chunk stays and exists.
        {"Table *", {{true, 0, "Table *", 1, 10}, {false, 0, "Table *", 1, 10}}},
        {"Table 2-", {{true, 1, "Table 3", 1, 2}, {true, 1, "Table 4", 1, 4}, {false, 1, "Table 3", 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        StoreBody(FourTables(), c.definition);
        int step = 0;
        for (const Move& m : c.moves) {
            SCOPED_TRACE("move " + std::to_string(++step));
            EXPECT_EQ(m.next ? chunk_->GetNextTarget(0) : chunk_->GetPreviousTarget(0), m.found);
            EXPECT_EQ(Definition(), m.definition);
            EXPECT_EQ(chunk_->Exists(), m.exists);
            EXPECT_EQ(TextCount(), m.texts);
        }
    }
}

}  // namespace
