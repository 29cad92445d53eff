// Navigation between occurrences, counting and the find methods over an
// item of three tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/target_search.h"
#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/chunk_fixture.h"

namespace {

using cdbytes::Bytes;

// A table of one row: one cell per text.
std::vector<Bytes> Table(const std::vector<std::string>& cells) {
    // A list of n texts becomes 2n + 2 records: the begin, a cell record followed by its text for
    // each entry, and the end. The cell number is narrowed to uint8_t, so more than 256 texts
    // would repeat numbers.
    std::vector<Bytes> out{cdbytes::TableBegin()};
    for (size_t i = 0; i < cells.size(); ++i) {
        out.push_back(cdbytes::TableCell(0, static_cast<uint8_t>(i)));
        out.push_back(cdbytes::Text(cells[i]));
    }
    out.push_back(cdbytes::TableEnd());
    return out;
}

class NavigationTest : public ChunkOnNoteFixture {
protected:
    void Item(const std::vector<Bytes>& records, const char* definition) {
        StoreBody(records, definition);
    }
    // Three tables of two, three and one cells, text between them.
    void ThreeTables(const char* definition) {
        // The stored texts number 1 before, 2 a, 3 b, 4 between, 5 c, 6 d, 7 e, 8 between, 9 f, 10
        // between. The counts and ordinals expected by the tests below rest on this order, so a
        // text added here shifts them.
        std::vector<Bytes> records{cdbytes::Paragraph(), cdbytes::Text("before")};
        for (const auto& table : {Table({"a", "b"}), Table({"c", "d", "e"}), Table({"f"})}) {
            records.insert(records.end(), table.begin(), table.end());
            records.push_back(cdbytes::Paragraph());
            records.push_back(cdbytes::Text("between"));
        }
        Item(records, definition);
    }
    // Returns a copy, so a value kept by a test stays as it was when a move changes the chunk. A
    // null definition reads as empty, since a std::string must not be built from a null pointer.
    std::string Definition() const { return chunk_->definition ? chunk_->definition : ""; }

};

TEST_F(NavigationTest, NextAndPreviousMoveBetweenTables) {
    ThreeTables("Table 1");
    const std::string first = Definition();
    EXPECT_EQ(chunk_->GetNextTarget(0), 1);
    EXPECT_NE(Definition(), first);
    EXPECT_EQ(chunk_->GetNextTarget(0), 1);
    EXPECT_EQ(chunk_->GetNextTarget(0), 0);  // table 4: none, but the chunk moves
    // Steps back from occurrence 4, so the three calls land on tables 3, 2 and 1.
    EXPECT_EQ(chunk_->GetPreviousTarget(0), 1);
    EXPECT_EQ(chunk_->GetPreviousTarget(0), 1);
    EXPECT_EQ(chunk_->GetPreviousTarget(0), 1);
    EXPECT_EQ(Definition(), first);
    EXPECT_EQ(chunk_->GetPreviousTarget(0), 0);  // occurrence 0
    EXPECT_EQ(chunk_->GetPreviousTarget(0), 0);  // stays 0
    // One step reaching table 1 again shows that the second move back stopped at 0 and did not go
    // below it.
    EXPECT_EQ(chunk_->GetNextTarget(0), 1);
    EXPECT_EQ(Definition(), first);
}

TEST_F(NavigationTest, NextMovesARange) {
    ThreeTables("Text 2-4");
    EXPECT_EQ(chunk_->GetNextTarget(0), 1);
    // The expected text comes from a chunk defined directly as the moved range, both ends one
    // higher. That chunk belongs to the test, which deletes it.
    TarvoRTChunk* expected = item_->DefineChunk(const_cast<char*>("Text 3-5"));
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(Definition(), expected->definition);
    delete expected;
}

TEST_F(NavigationTest, LastTargetFindsTheThirdTable) {
    ThreeTables("Table 1");
    EXPECT_EQ(chunk_->GetLastTarget(0), 1);
    TarvoRTChunk* expected = item_->DefineChunk(const_cast<char*>("Table 3"));
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(Definition(), expected->definition);
    delete expected;
}

TEST_F(NavigationTest, LastTargetWithoutTablesEndsAtNone) {
    Item({cdbytes::Paragraph(), cdbytes::Text("only")}, "Table 1");
    EXPECT_EQ(chunk_->GetLastTarget(0), 0);
    // With no table to land on, the occurrence is read from the parsed definition's last step,
    // where it must be 0 and not the starting 1.
    const chunkdef_info* step = LastDefinitionStep(GetChunkDefFromChunk(chunk_));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->occurrences[0], 0);
}

// A valid target with no occurrence, as in the missing table 4, counts 0, while a target that
// cannot be understood gives -1.
TEST_F(NavigationTest, CountsLeaveTheDefinition) {
    struct Case {
        const char* chunk;
        const char* target;
        int count;
    } cases[] = {
        {"Everything", "Table", 3},
        {"Everything", "Text", 10},
        {"Table 2", "Text", 3},
        {"Table 1", "Text", 2},
        {"Table 3", "Text", 1},
        {"Table 4", "Text", 0},
        {"Everything", "Nonsense target", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chunk) + " / " + c.target);
        ThreeTables(c.chunk);
        const std::string before = Definition();
        // Saved with the text because a count must leave both the definition and the target type
        // as they were.
        const WORD type = chunk_->target_type;
        EXPECT_EQ(chunk_->GetCount(const_cast<char*>(c.target)), c.count);
        EXPECT_EQ(Definition(), before);
        EXPECT_EQ(chunk_->target_type, type);
    }
}

// The target and " 1" are built in the 4,096-byte message buffer: a target
// that leaves no room is refused, not written past the buffer.
TEST_F(NavigationTest, CountRefusesATargetThatDoesNotFit) {
    ThreeTables("Everything");
    std::string target(SESSION_TEXT_SIZE + 64, 'T');
    EXPECT_EQ(chunk_->GetCount(&target[0]), -1);
    // The tightest overflow: SIZE - 2 characters plus the two of " 1" fill the buffer exactly, so
    // only the terminating zero would land outside, on the Q set below.
    std::string tight(SESSION_TEXT_SIZE - 2, 'T');
    session_->property_text[0] = 'Q';  // the buffer after message_text
    EXPECT_EQ(chunk_->GetCount(&tight[0]), -1);
    EXPECT_EQ(session_->property_text[0], 'Q');
}

TEST_F(NavigationTest, FindNamedTable) {
    std::vector<Bytes> records{cdbytes::Paragraph()};
    for (const char* id : {"first", "second"}) {
        records.push_back(cdbytes::Begin(0xFFFB));
        records.push_back(cdbytes::IdName(id, ""));
        auto table = Table({"x"});
        records.insert(records.end(), table.begin(), table.end());
        records.push_back(cdbytes::End(0xFFFB));
    }
    Item(records, "Everything");
    char table[] = "Table", exact[] = "EXACT", starts[] = "starts", second[] = "second", sec[] = "sec";
    // The answer is the ordinal of the matching table, 2 for the second one, and 0 when none
    // matches. The number after the name is its length without the terminator.
    EXPECT_EQ(chunk_->FindNamedChunk(1, table, second, 6, exact, nullptr), 2);
    EXPECT_EQ(chunk_->FindNamedChunk(1, table, sec, 3, starts, nullptr), 2);
    EXPECT_EQ(chunk_->FindNamedChunk(1, table, sec, 3, exact, nullptr), 0);
    char section[] = "Section";
    EXPECT_EQ(chunk_->FindNamedChunk(1, section, second, 6, exact, nullptr), 0);
}

TEST_F(NavigationTest, FindsRefuseARange) {
    ThreeTables("Table 1-2");
    char table[] = "Table", exact[] = "EXACT", name[] = "x";
    EXPECT_EQ(chunk_->FindNamedChunk(1, table, name, 1, exact, nullptr), 0);
    EXPECT_EQ(chunk_->last_error, FIND_BAD_DEFINITION);
    // Cleared so that the next check cannot pass on the code left by the first call.
    chunk_->last_error = 0;
    EXPECT_EQ(chunk_->FindTextChunk(1, name, 1, exact, nullptr), 0);
    EXPECT_EQ(chunk_->last_error, FIND_BAD_DEFINITION);
}

// The ordinal is that of the first matching text: "between" is stored as texts 4, 8 and 10, and
// each partial match on it expects 4. The match words are given in mixed case on purpose of
// coverage, and no match gives 0.
TEST_F(NavigationTest, FindTextByContent) {
    ThreeTables("Everything");
    struct Case {
        const char* text;
        const char* match;
        WORD ordinal;
    } cases[] = {
        {"before", "EXACT", 1}, {"d", "entire", 6}, {"betw", "STARTS", 4},
        {"ween", "ENDS", 4},    {"twe", "SUBSTR", 4}, {"zzz", "SUBSTR", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text, match = c.match;
        EXPECT_EQ(chunk_->FindTextChunk(1, &text[0], static_cast<WORD>(text.size()), &match[0], nullptr), c.ordinal);
    }
}

}  // namespace
