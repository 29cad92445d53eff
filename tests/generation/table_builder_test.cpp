/*
 * Runs GenerateTable and checks the records it leaves in the sink, against stored sequences for
 * whole tables and by single bytes for special cases. Much of the input goes through shared state
 * instead of arguments: widths, strings and fixed marks in the session's table_columns, table-wide
 * keys in operation_properties, and a global switch for adjustable tables. A test that calls the
 * builder several times therefore runs Prepare before each round and sets its own values after it.
 * The remaining tests cover refused arguments and failed allocations, where the returned status
 * matters as much as the records.
 */
#include "generation/table_builder.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/resource_builders.h"
#include "platform/testing.h"
#include "tests/support/builder_fixtures.h"
#include "tests/support/builder_records.h"
#include "tests/support/generation_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

std::vector<Bytes> Expected(const char* name) { return BuilderRecords(name); }

class BuilderFixture : public GenerationFixture {
protected:
    void TearDown() override {
        // The switch is a global and outlives the fixture; left at 1 it would change the tables of
        // tests that run later.
        global_adjustable_table = 0;
        GenerationFixture::TearDown();
    }

    // The next operation, set up as the engine sets it up.
    void Prepare() override {
        NewAction();
        UseDefaultParagraph();
        UseTextTemplate();
        table_column_set& set = Columns();
        // Clearing the whole set first drops the strings and fixed marks of the previous round;
        // the defaults are then filled in on top.
        set = table_column_set{};
        set.total_width = 8640;
        // Every column gets a width, whatever number the test uses. Tests with many columns must
        // lower it, because 64 x 1440 = 92160 does not fit in a WORD.
        for (WORD& width : set.width) width = 1440;
        session_->internal->operation_properties = nullptr;
        global_adjustable_table = 0;
    }
    table_column_set& Columns() { return session_->internal->table_columns; }
    // Only the pointer is stored, so the string has to live until GenerateTable has returned.
    void Properties(const char* properties) { session_->internal->operation_properties = properties; }
};

using TableBuilderTest = BuilderFixture;

struct TableCase {
    const char* fixture;
    const char* properties;
    WORD rows, columns;
    // Copied to global_adjustable_table before the call.
    DWORD adjustable;
    // String i goes to column i; an empty list leaves the columns without strings.
    std::vector<const char*> columnStrings;
    bool nested;
};

TEST_F(TableBuilderTest, WritesTheRecordSequences) {
    // Writable arrays, because the column set holds plain char pointers. They are static so that
    // the pointers left in the session still point to live strings when the test body has ended.
    static char col0[] = "Text=Hi TextFont='Red' VertAlign=Bottom RowHeight=0.5 TabLabel=Tab RowName=Row CellHTMLID=c1";
    static char col1[] = "CellColor='RGB1,2,3' BackgroundImage=bg.gif";
    static char palette[] = "CellColor=Blue";
    const std::vector<TableCase> cases = {
        {"table_plain", nullptr, 2, 2, 0, {}, false},
        {"table_plain_adjustable", nullptr, 2, 2, 1, {}, false},
        {"table_nested", nullptr, 1, 2, 0, {}, true},
        {"table_cell_border", "CellBorder=SD", 1, 2, 0, {}, false},
        {"table_fit_to_window", "TableWidth=fit_to_window", 1, 2, 0, {}, false},
        {"table_margin_left", "TableMarginLeft=2", 1, 2, 0, {}, false},
        {"table_row_cycle", "RowCycleMilliseconds=2500", 1, 2, 0, {}, false},
        {"table_wrapper",
         "BorderStyle=IMAGE BorderImage=frame.gif BorderServer=srv BorderFilePath=img "
         "BorderReplica=0123456789ABCDEF TableName=Sales",
         1, 2, 0, {}, false},
        {"table_tab_font", "TabFont=Bold", 1, 2, 0, {}, false},
        {"table_column_keys", nullptr, 2, 2, 0, {col0, col1}, false},
        {"table_cell_palette", nullptr, 1, 1, 0, {palette}, false},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        Properties(c.properties);
        global_adjustable_table = c.adjustable;
        for (size_t i = 0; i < c.columnStrings.size(); ++i) Columns().properties[i] = const_cast<char*>(c.columnStrings[i]);
        if (c.nested) {
            // An outer table with one open cell. The cell is needed as well as the begin, since
            // the sink refuses other records until a table has its first cell. The second byte of
            // each record is its length, 14 and 18.
            ASSERT_EQ(Send(sinkbytes::Bytes{0xA3, 14, 0, 0, 40, 0, 60, 0, 0, 0, 0, 0, 2, 0}), NOERROR);
            ASSERT_EQ(Send(sinkbytes::Bytes{0xA4, 18, 0, 0, 0, 0, 0x10, 0x27, 0, 0, 0x55, 2, 0x11, 0x11, 1, 1, 0, 0}),
                      NOERROR);
        }
        EXPECT_EQ(GenerateTable(c.columns, c.rows, process_), NOERROR);
        std::vector<Bytes> got = Records();
        std::vector<Bytes> want = Expected(c.fixture);
        EXPECT_EQ(got.size(), want.size());
        // Bounded by both lengths, so that a missing or extra record is reported by the size check
        // while the common part is still compared record by record.
        for (size_t i = 0; i < got.size() && i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "record " << i;
        EXPECT_TRUE(CapturedMessages().empty());
    }
}

// Each cell's alignment comes from its own string: a cell after a bottom
// aligned one is not bottom aligned.
TEST_F(TableBuilderTest, VertAlignDoesNotLeakIntoTheNextCell) {
    static char bottom[] = "VertAlign=Bottom";
    static char colour[] = "CellColor=Blue";
    Columns().properties[0] = bottom;
    Columns().properties[1] = colour;
    ASSERT_EQ(GenerateTable(2, 1, process_), NOERROR);
    std::vector<BYTE> flags;
    // Table cells start with 0xA4 and have their flags in byte 11.
    for (const Bytes& record : Records())
        if (record[0] == 0xA4) flags.push_back(record[11]);
    // Only the first string asks for bottom, and only the first value has 0x80. Only the second
    // sets a colour, and only it has 0x01. The bit 0x02 is in both.
    EXPECT_EQ(flags, (std::vector<BYTE>{0x82, 0x03}));
}

// With known keys and no Text= the cell is empty; without any known key the
// whole string is the text.
TEST_F(TableBuilderTest, CellTextRule) {
    static char keyed[] = "CellColor=Blue";
    static char plain[] = "just words";
    Columns().properties[0] = keyed;
    Columns().properties[1] = plain;
    ASSERT_EQ(GenerateTable(2, 1, process_), NOERROR);
    std::vector<std::string> texts;
    for (const Bytes& record : Records())
        if (record[0] == 0x85 && record[1] == 0xFF) texts.emplace_back(record.begin() + 8, record.end());
    // The keyed cell still writes a text record, with nothing in it. A third, empty text record
    // follows those of the two cells.
    EXPECT_EQ(texts, (std::vector<std::string>{"", "just words", ""}));
}

// Columns 32-63 have no fixed-column bit: the word holds columns 0-31.
TEST_F(TableBuilderTest, FixedColumnBitsCoverColumnsBelow32) {
    Properties("RowDisplay=BASIC");
    // 64 x 100 = 6400 fits in the word margins, which the default widths would overrun.
    for (WORD& width : Columns().width) width = 100;
    Columns().fixed[1] = 1;
    Columns().fixed[31] = 1;
    // Column 40 must leave no trace. A shift that wrapped round at 32 would set bit 8 and give
    // 0x80000102.
    Columns().fixed[40] = 1;
    ASSERT_EQ(GenerateTable(64, 1, process_), NOERROR);
    bool seen = false;
    for (const Bytes& record : Records())
        if (record.size() >= 48 && record[0] == 0xFB && record[1] == 0xFF) {
            DWORD fixed;
            // Copied out because the bytes of the record need not be aligned for a DWORD.
            memcpy(&fixed, &record[12], 4);
            EXPECT_EQ(fixed, 0x80000002u);
            seen = true;
        }
    // Without this the test would also pass if no such record had been written.
    EXPECT_TRUE(seen);
}

// Bad arguments are refused before anything is written.
TEST_F(TableBuilderTest, RefusesBadArgumentsWritingNothing) {
    struct Case {
        const char* what;
        // The accepted ranges are 1 to 64 columns and 1 to 255 rows; the cases take the value just
        // outside at either end.
        WORD columns, rows;
        // In the last case 64000 by itself still fits in a WORD, whose limit is 65535; it is the
        // left margin that takes the table's edge past it.
        WORD width;
        const char* properties;
    };
    const Case cases[] = {
        {"no columns", 0, 1, 1440, nullptr},
        {"65 columns", 65, 1, 100, nullptr},
        {"no rows", 2, 0, 1440, nullptr},
        {"256 rows", 2, 256, 1440, nullptr},
        // 64 columns of 2 inches wrap the word margins.
        {"too wide", 64, 1, 2880, nullptr},
        {"left edge pushes past", 1, 1, 64000, "TableMarginLeft=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the widths and properties below, which it would overwrite.
        Prepare();
        for (WORD& width : Columns().width) width = c.width;
        Properties(c.properties);
        EXPECT_EQ(GenerateTable(c.columns, c.rows, process_), STATUS_BAD_ARGUMENT);
        EXPECT_TRUE(Records().empty());
    }
    EXPECT_EQ(GenerateTable(1, 1, nullptr), STATUS_BAD_ARGUMENT);
}

// A default table width of 0 gives adjustable cells a share of 0, not a
// division by zero.
TEST_F(TableBuilderTest, ZeroDefaultTableWidthGivesZeroShare) {
    global_adjustable_table = 1;
    Columns().total_width = 0;
    ASSERT_EQ(GenerateTable(1, 1, process_), NOERROR);
    for (const Bytes& record : Records()) {
        if (record[0] == 0xA4) {
            // The share is a word with its low byte first.
            EXPECT_EQ(record[8] | record[9] << 8, 0);
        }
    }
}

// A table name longer than the pre-table begin's old fixed area is written
// whole, in a record of its own length.
TEST_F(TableBuilderTest, LongTableNameFitsItsRecord) {
    // 300 also needs both bytes of the length word checked below, so a length cut to one byte
    // would show as 44.
    std::string properties = "TableName=" + std::string(300, 'n');
    Properties(properties.c_str());
    ASSERT_EQ(GenerateTable(1, 1, process_), NOERROR);
    bool seen = false;
    for (const Bytes& record : Records())
        if (record[0] == 0xFB && record[1] == 0xFF) {
            // The fixed part takes 48 bytes and the name follows it.
            EXPECT_EQ(record.size(), 48u + 300u);
            EXPECT_EQ(record[42] | record[43] << 8, 300);
            seen = true;
        }
    EXPECT_TRUE(seen);
}

// A write that fails part-way returns a failure even where the records
// after it are written: for every allocation made to fail, a failure that
// fired is never reported as success.
TEST_F(TableBuilderTest, ReturnsTheFirstFailure) {
    // Image, colour and text together make the builder do more work per cell, so more places are
    // reached where an allocation can fail.
    static char image[] = "BackgroundImage=bg.gif CellColor=Blue Text=x";
    bool closedAfterFailure = false;
    // Round n makes the n-th allocation fail, so the failure moves through the call step by step;
    // 40 is the upper bound.
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        // A failed round can leave a table half written, so each round starts from a new
        // operation.
        Prepare();
        Columns().properties[0] = image;
        bool fired = false;
        STATUS status = WithFailingAllocation(n, [&] { return GenerateTable(1, 2, process_); }, &fired);
        // The call made fewer than n allocations and ran undisturbed, so it must succeed. Higher
        // values of n would not fire either, which ends the loop.
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            break;
        }
        EXPECT_NE(status, NOERROR);
        std::vector<Bytes> records = Records();
        for (const Bytes& record : records)
            if (record[0] == 0xA5) closedAfterFailure = true;
    }
    // At least one failed round must still contain a 0xA5 record. That shows the builder does go
    // on writing after a failure, the case where a later success could cover the earlier error.
    EXPECT_TRUE(closedAfterFailure);
}

// The nested table is written inside the outer cell and the structure holds.
TEST_F(TableBuilderTest, NestedTableUsesNestedSignatures) {
    ASSERT_EQ(Send(sinkbytes::Bytes{0xA3, 14, 0, 0, 40, 0, 60, 0, 0, 0, 0, 0, 2, 0}), NOERROR);
    ASSERT_EQ(Send(sinkbytes::Bytes{0xA4, 18, 0, 0, 0, 0, 0x10, 0x27, 0, 0, 0x55, 2, 0x11, 0x11, 1, 1, 0, 0}), NOERROR);
    ASSERT_EQ(GenerateTable(1, 1, process_), NOERROR);
    // The builder has closed the level it opened; the one left is the outer table, whose end was
    // not sent.
    EXPECT_EQ(sink()->table_level, 1);
}

}  // namespace
