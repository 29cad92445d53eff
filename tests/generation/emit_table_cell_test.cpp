// Table cell data records written by GenerateTableCellData.
#include "generation/emit_table_cell.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/emit_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

// Works through GenerateTableCellData alone: each test passes a signature, two values and the
// sink, then reads the result back from the fixture.
class EmitTableCellTest : public SinkFixture {};

TEST_F(EmitTableCellTest, HeaderCellRecordOfTheImport) {
    EXPECT_EQ(GenerateTableCellData(0x57, 1, 0x26FF7B, sink()), NOERROR);
    // Numbers are stored low byte first: 0x14 is the whole record's length of 20, the argument 1
    // stands at offset 12, and 0x26FF7B fills the last four bytes as 7B FF 26 00.
    const Bytes expected = {0x57, 0x14, 0x02, 0x00, 0x83, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x7B, 0xFF, 0x26, 0x00};
    EXPECT_EQ(Records(), std::vector<Bytes>{expected});
    ASSERT_EQ(Nodes().size(), 1u);
    EXPECT_EQ(Nodes()[0]->signature, 0x57);
}

TEST_F(EmitTableCellTest, ValuesAreCopiedAsTheyAre) {
    EXPECT_EQ(GenerateTableCellData(0x57, 0xFFFFFFFF, 0x80000001, sink()), NOERROR);
    EXPECT_EQ(Records(), std::vector<Bytes>{emitbytes::TableCellData(0x57, 0xFFFFFFFF, 0x80000001)});
}

TEST_F(EmitTableCellTest, NullStateIsRefused) {
    EXPECT_EQ(GenerateTableCellData(0x57, 1, 2, nullptr), STATUS_BAD_ARGUMENT);
}

}  // namespace
