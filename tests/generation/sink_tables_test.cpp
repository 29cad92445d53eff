// The record sink's tables: nesting, row numbers, margins fitted into
// cells, the column definitions of each level, the border agreement of
// appended rows and the structure errors.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "generation/record_sink.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

using sinkbytes::Bytes;
using sinkbytes::Cell;

// These short names are forwards to the shared byte builders; they keep the tables of records in
// the tests readable as sequences.
Bytes Paragraph() { return cdbytes::Paragraph(); }
Bytes Text(const std::string& text) { return cdbytes::Text(text); }
Bytes Ref(WORD id) { return cdbytes::PabReference(id); }
Bytes TableBegin(WORD inset = 0) { return sinkbytes::TableBegin(inset); }
// Same builder as TableBegin with no inset and the signature 0xCF. The tests use the nested
// signatures 0xCF, 0xD0 and 0xD1 for every level below the outermost.
Bytes NestedBegin() { return sinkbytes::TableBegin(0, 0xCF); }
Bytes TableEnd() { return sinkbytes::TableEnd(); }
Bytes NestedEnd() { return sinkbytes::TableEnd(0xD1); }
// The row given here is only what the test sends: the sink numbers rows by itself, so tests can
// send 7 or 9 and expect 0 or 1. Pass 0xD0 for a cell of a nested table. Fields not set here keep
// the defaults of Cell.
Bytes CellAt(BYTE row, BYTE column, BYTE signature = 0xA4) {
    Cell cell;
    cell.signature = signature;
    cell.row = row;
    cell.column = column;
    return sinkbytes::TableCell(cell);
}
Bytes Layout() { return sinkbytes::ByteRecord(0xB7, 28); }

// The default definition as it is written in a cell of no margins.
pabbytes::Pab InCell(WORD id) {
    pabbytes::Pab pab;
    pab.id = id;
    // These are the bits the sink adds to the flags of a definition it fits to a cell: flags sent
    // as 0 are written as 0x0184, and 0x0001 as 0x0185.
    pab.flags = 0x0184;
    return pab;
}

class SinkTablesTest : public SinkFixture {
protected:
    // Copies the whole slot, so a comparison also covers the bytes behind the definition proper.
    // Expected bytes must first be padded to the size of the slot.
    static std::vector<BYTE> SlotBytes(const _CDPABDEFEXT& slot) {
        const BYTE* p = reinterpret_cast<const BYTE*>(&slot);
        return std::vector<BYTE>(p, p + sizeof slot);
    }
    // An unused column slot is all zero bytes, so this check over a whole array finds a stray
    // write anywhere in it.
    static bool IsZero(const void* p, size_t size) {
        const BYTE* bytes = static_cast<const BYTE*>(p);
        for (size_t i = 0; i < size; ++i)
            if (bytes[i]) return false;
        return true;
    }
};

// Between a table begin and its first cell, text, definitions and the end are all refused; the end
// has a message of its own. Once a cell is there the same records pass, as the last row shows.
TEST_F(SinkTablesTest, StructureErrors) {
    const char* const kFormat = "DOVRA: Invalid table format.  Operation failed!";
    // Each row holds a name, the records sent and the records expected, then the status and
    // messages where a refusal is due. In the refused rows the last record sent is the one that
    // fails, so the expected output stops just before it. The Paragraph ahead of each TableBegin
    // is not sent by the test: the sink adds it.
    RunSequences({
        {"a definition before the first cell", {TableBegin(), Definition(2)}, {Paragraph(), TableBegin()},
         STATUS_STRUCTURE_ERROR, {kFormat}},
        {"text before the first cell", {TableBegin(), Text("a")}, {Paragraph(), TableBegin()},
         STATUS_STRUCTURE_ERROR, {kFormat}},
        {"an end before the first cell", {TableBegin(), TableEnd()}, {Paragraph(), TableBegin()},
         STATUS_STRUCTURE_ERROR, {"DOVRA: Table must contain at least one cell. Operation failed!"}},
        {"a cell outside a table", {CellAt(0, 0)}, {}, STATUS_STRUCTURE_ERROR,
         {"DOVRA: Table cell outside of table.  Operation failed!"}},
        // No table awaits a first cell at level 0: column 0 starts a row.
        {"a nested cell outside a table is taken", {CellAt(0, 0, 0xD0)}, {CellAt(1, 0, 0xD0)}},
        {"an end outside a table", {TableEnd()}, {}, STATUS_STRUCTURE_ERROR,
         {"DOVRA: Table end outside of table.  Operation failed!"}},
        {"an end after the table's end", {TableBegin(), CellAt(0, 0), TableEnd(), TableEnd()},
         {Paragraph(), TableBegin(), CellAt(0, 0), TableEnd()}, STATUS_STRUCTURE_ERROR,
         {"DOVRA: Table end outside of table.  Operation failed!"}},
        {"a layout region in a table", {TableBegin(), CellAt(0, 0), Layout()},
         {Paragraph(), TableBegin(), CellAt(0, 0)}, STATUS_STRUCTURE_ERROR,
         {"DOVRA: Layout region cannot be inside table.  Operation failed!"}},
        {"a layout region after a table", {TableBegin(), CellAt(0, 0), TableEnd(), Layout()},
         {Paragraph(), TableBegin(), CellAt(0, 0), TableEnd(), Layout()}},
        {"a whole table",
         {Text("a"), TableBegin(), CellAt(0, 0), Definition(2), Ref(2), Text("b"), TableEnd(), Paragraph()},
         {Text("a"), Paragraph(), TableBegin(), CellAt(0, 0), Definition(InCell(2)), Ref(2), Text("b"), TableEnd(),
          Paragraph()}},
    });
}

// A record the table format refuses changes nothing: no id is taken and no
// stored definition comes back ahead of a refused reference.
TEST_F(SinkTablesTest, ARecordRefusedByTheTableFormatChangesNothing) {
    Store(Definition(6));
    // With the begin sent and no cell yet, the table format refuses both records that follow.
    ASSERT_EQ(Send(TableBegin()), NOERROR);
    EXPECT_EQ(Send(Ref(6)), STATUS_STRUCTURE_ERROR);
    EXPECT_EQ(Send(Definition(0)), STATUS_STRUCTURE_ERROR);
    // The count is still 1 because the refused reference did not take definition 6 out of the
    // store; the last id is still 0 because the refused definition was given none.
    EXPECT_EQ(StoreCount(), 1);
    EXPECT_EQ(sink()->last_pab_id, 0);
    EXPECT_EQ(Records(), (std::vector<Bytes>{Paragraph(), TableBegin()}));
}

// A table's first cell is row 0, and each later cell in column 0 adds one to the counter of its
// level. In the second sequence the nested rows run 0, 0, 1, after which the outer table goes on
// where it stopped: column 1 is still row 0, and the next column 0 is row 1.
TEST_F(SinkTablesTest, RowsAreNumberedInOutputOrderPerLevel) {
    RunSequences({
        {"columns 0, 1, 0, 1",
         {TableBegin(), CellAt(7, 0), CellAt(7, 1), CellAt(7, 0), CellAt(7, 1), TableEnd()},
         {Paragraph(), TableBegin(), CellAt(0, 0), CellAt(0, 1), CellAt(1, 0), CellAt(1, 1), TableEnd()}},
        {"a table inside a cell",
         {TableBegin(), CellAt(5, 0), NestedBegin(), CellAt(9, 0, 0xD0), CellAt(9, 1, 0xD0), CellAt(9, 0, 0xD0),
          NestedEnd(), CellAt(5, 1), CellAt(5, 0), TableEnd()},
         {Paragraph(), TableBegin(), CellAt(0, 0), Paragraph(), NestedBegin(), CellAt(0, 0, 0xD0),
          CellAt(0, 1, 0xD0), CellAt(1, 0, 0xD0), NestedEnd(), CellAt(0, 1), CellAt(1, 0), TableEnd()}},
    });
    EXPECT_EQ(sink()->table_level, 0);
}

// Every table begin opens a level of its own: a tenth is refused, and the
// nine ends that follow close the nine levels.
TEST_F(SinkTablesTest, ATenthTableLevelIsRefused) {
    for (int level = 1; level <= SINK_MAX_TABLE_LEVEL; ++level) {
        SCOPED_TRACE(level);
        ASSERT_EQ(Send(level == 1 ? TableBegin() : NestedBegin()), NOERROR);
        ASSERT_EQ(Send(CellAt(0, 0, level == 1 ? 0xA4 : 0xD0)), NOERROR);
        // The second cell in column 0 starts row 1 on this level. A counter that is not 0 is
        // needed for the check after the refused begin, which would otherwise miss a reset.
        ASSERT_EQ(Send(CellAt(0, 0, level == 1 ? 0xA4 : 0xD0)), NOERROR);
        EXPECT_EQ(sink()->table_level, level);
        EXPECT_EQ(sink()->row_counter[level], 1);
    }
    // Taken before the refused begin, so that the count can be compared afterwards.
    const size_t written = Nodes().size();
    EXPECT_EQ(Send(NestedBegin()), STATUS_STRUCTURE_ERROR);
    EXPECT_EQ(CapturedMessages(),
              std::vector<std::string>{"DOVRA: Tables cannot be nested more than 9 deep.  Operation failed!"});
    EXPECT_EQ(sink()->extended_error, SINK_EXTENDED_STRUCTURE_ERROR);
    EXPECT_EQ(sink()->table_level, SINK_MAX_TABLE_LEVEL);
    EXPECT_EQ(sink()->row_counter[SINK_MAX_TABLE_LEVEL], 1) << "the ninth level's rows go on";
    // The paragraph the sink puts ahead of a table begin must be held back too, not only the begin
    // itself.
    EXPECT_EQ(Nodes().size(), written);

    // The ends go from the innermost level outwards, and only the last one has the outermost
    // signature. Had the refused begin been counted as a level, the final level would be 1 and not
    // 0.
    for (int level = SINK_MAX_TABLE_LEVEL; level >= 1; --level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(Send(level == 1 ? TableEnd() : NestedEnd()), NOERROR);
    }
    EXPECT_EQ(sink()->table_level, 0);
}

TEST_F(SinkTablesTest, MarginsAreFittedIntoTheCell) {
    // Table inset 100; the cell's margins 200 and 3000: base 300, limit 2900.
    struct Case {
        const char* what;
        // Stored in pabdef_tracking. With this set and no force, a definition passes through a
        // cell unchanged, without even the added flag bits.
        DWORD marginMode;
        // Stored in force_margins for level 1. Forced margins replace those sent even where they
        // already fit: 500, 400 and 2000 become 300, 300 and 2900.
        DWORD force;
        // With bit 0x04 or 0x08 set, the cell's margins are not applied and only the flag bits are
        // added.
        BYTE cellFlags;
        // A span above 1 leaves the left and first line margins as sent; the right margin is still
        // lowered to the limit.
        BYTE columnSpan;
        // The limit is this margin less the table inset. In the last case 50 - 100 gives -50,
        // stored in a WORD as 0xFFCE. The 0 sent is greater than -50 and is replaced; compared as
        // unsigned values, 0 would be the smaller and would stay.
        WORD cellRight;
        WORD left, firstLine, right, flags;           // the definition sent
        WORD outLeft, outFirstLine, outRight, outFlags;  // as written
    } cases[] = {
        {"raised to the cell", 0, 0, 0, 1, 3000, 0, 0, 5000, 0x0001, 300, 300, 2900, 0x0185},
        {"inside the cell: kept", 0, 0, 0, 1, 3000, 500, 400, 2000, 0x0001, 500, 400, 2000, 0x0185},
        {"margin mode without force: kept", 1, 0, 0, 1, 3000, 0, 0, 5000, 0x0001, 0, 0, 5000, 0x0001},
        {"margin mode with force: set", 1, 1, 0, 1, 3000, 500, 400, 2000, 0x0001, 300, 300, 2900, 0x0185},
        {"force without margin mode: set", 0, 1, 0, 1, 3000, 500, 0, 2000, 0x0001, 300, 300, 2900, 0x0185},
        {"covered cell: flags only", 0, 0, 0x04, 1, 3000, 0, 0, 5000, 0x0001, 0, 0, 5000, 0x0185},
        {"covered cell (0x08): flags only", 0, 0, 0x08, 1, 3000, 0, 0, 5000, 0x0001, 0, 0, 5000, 0x0185},
        {"spanning cell: right margin only", 0, 0, 0, 2, 3000, 0, 0, 5000, 0x0001, 0, 0, 2900, 0x0185},
        {"right margin compared as signed", 0, 0, 0, 1, 50, 400, 400, 0, 0x0000, 400, 400, 0xFFCE, 0x0184},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        sink()->pabdef_tracking = c.marginMode;
        Cell cell;
        cell.leftMargin = 200;
        cell.rightMargin = c.cellRight;
        cell.flags = c.cellFlags;
        cell.columnSpan = c.columnSpan;
        ASSERT_EQ(Send(TableBegin(100)), NOERROR);
        // Index 1 is the level that the begin above has just opened. The switch has to be in place
        // before the cell and its definition arrive.
        sink()->force_margins[1] = c.force;
        ASSERT_EQ(Send(sinkbytes::TableCell(cell)), NOERROR);
        pabbytes::Pab in;
        in.id = 2;
        in.leftMargin = c.left;
        in.firstLineMargin = c.firstLine;
        in.rightMargin = c.right;
        in.flags = c.flags;
        ASSERT_EQ(Send(Definition(in)), NOERROR);
        // Starting from the definition sent means that a change to any field other than the
        // margins and flags also fails the comparison.
        pabbytes::Pab out = in;
        out.leftMargin = c.outLeft;
        out.firstLineMargin = c.outFirstLine;
        out.rightMargin = c.outRight;
        out.flags = c.outFlags;
        // Paragraph, table begin, cell and definition: the definition is therefore record 3.
        ASSERT_EQ(Nodes().size(), 4u);
        EXPECT_EQ(Records()[3], Definition(out));
    }
    // Outside a table nothing is fitted.
    NewAction();
    // The flags must come out as sent as well, without the bits that a cell adds.
    pabbytes::Pab plain;
    plain.id = 2;
    ASSERT_EQ(Send(Definition(plain)), NOERROR);
    EXPECT_EQ(Records(), std::vector<Bytes>{Definition(plain)});
}

TEST_F(SinkTablesTest, TheFirstRowKeepsTheColumnDefinitions) {
    // A value other than 0, so that the copy the begin takes into table_start_pab_id can be
    // recognised.
    sink()->last_pab_id = 4;
    ASSERT_EQ(Send(TableBegin(100)), NOERROR);
    EXPECT_EQ(sink()->table_inset[1], 100);
    EXPECT_EQ(sink()->table_start_pab_id[1], 4);
    Cell cell;
    // The first cell need not be in column 0: this one still belongs to row 0, and the cell in
    // column 0 further down starts row 1.
    cell.column = 2;
    cell.leftMargin = 200;
    cell.rightMargin = 3000;
    ASSERT_EQ(Send(sinkbytes::TableCell(cell)), NOERROR);
    // The cell alone sets the column's margins.
    const CDPABDEFINITION& slot = sink()->column_pabdef[1][2].Pab;
    // The slots are indexed by level, then by column. The left value is the inset 100 plus the
    // cell's 200, the right one 3000 less 100.
    EXPECT_EQ(slot.LeftMargin, 300);
    EXPECT_EQ(slot.FirstLineLeftMargin, 300);
    EXPECT_EQ(slot.RightMargin, 2900);
    // Set by the cell and cleared by the first definition that follows it, which is the one the
    // column keeps.
    EXPECT_EQ(sink()->cell_pabdef_pending[1], 1u);

    // Its definition is kept whole, with the cell's margins.
    pabbytes::Pab in;
    in.id = 7;
    // These margins lie inside the cell's 300 to 2900, so fitting alone would leave them as they
    // are. The slot must hold the cell's margins all the same.
    in.leftMargin = 500;
    in.rightMargin = 2000;
    in.firstLineMargin = 600;
    ASSERT_EQ(Send(Definition(in)), NOERROR);
    EXPECT_EQ(sink()->cell_pabdef_pending[1], 0u);
    pabbytes::Pab kept = in;
    kept.flags = static_cast<WORD>(in.flags | 0x184);
    kept.leftMargin = 300;
    kept.firstLineMargin = 300;
    kept.rightMargin = 2900;
    Bytes expected = Definition(kept);
    // The slot is compared over its full size, and whatever lies behind the definition must be
    // zero.
    expected.resize(sizeof(_CDPABDEFEXT), 0);
    EXPECT_EQ(SlotBytes(sink()->column_pabdef[1][2]), expected);
    // The definition brought its own id, which replaces the 4 set at the start.
    EXPECT_EQ(sink()->last_pab_id, 7);

    // A reference in the cell is the cell's; a new cell starts without.
    ASSERT_EQ(Send(Ref(7)), NOERROR);
    EXPECT_EQ(sink()->cell_pab_id[1], 7);

    // A later row's definition is not kept.
    ASSERT_EQ(Send(CellAt(0, 0)), NOERROR);
    EXPECT_EQ(sink()->cell_pab_id[1], 0);
    EXPECT_EQ(sink()->cell_row[1], 1);
    ASSERT_EQ(Send(Definition(8)), NOERROR);
    // The first row had no cell in column 0, so an id of 8 here could only come from the later
    // row.
    EXPECT_EQ(sink()->column_pabdef[1][0].Pab.PABID, 0);

    // The table's end brings back the definition and reference of its
    // begin and forgets the level's columns.
    ASSERT_EQ(Send(TableEnd()), NOERROR);
    EXPECT_EQ(sink()->table_level, 0);
    EXPECT_TRUE(IsZero(sink()->column_pabdef[1], sizeof sink()->column_pabdef[1]));
    EXPECT_EQ(sink()->table_ended, 1u);
    ASSERT_EQ(Send(Paragraph()), NOERROR);
    EXPECT_EQ(sink()->table_ended, 0u);
}

TEST_F(SinkTablesTest, TheTableEndRestoresTheDefinitionAndReferenceOfItsBegin) {
    pabbytes::Pab outer;
    outer.id = 3;
    // Kept for the comparison at the end, so that the whole definition must come back and not just
    // its id.
    const Bytes outerBytes = pabbytes::Native(outer);
    memcpy(&sink()->current_pabdef, outerBytes.data(), sizeof sink()->current_pabdef);
    sink()->current_pabref = CDPABREFERENCE{{0x83, 4}, 3};
    ASSERT_EQ(Send(TableBegin()), NOERROR);
    ASSERT_EQ(Send(CellAt(0, 0)), NOERROR);
    // Without different values here, a table end that restored nothing would pass as well.
    sink()->current_pabdef.Pab.PABID = 9;  // as the engine takes the cell's
    sink()->current_pabref.PABID = 9;
    ASSERT_EQ(Send(TableEnd()), NOERROR);
    EXPECT_EQ(SlotBytes(sink()->current_pabdef), outerBytes);
    EXPECT_EQ(sink()->current_pabref.PABID, 3);
}

// A Column byte of 64 or more has no column definition slot: the cell is
// written, and no slot (of this level or another) is.
TEST_F(SinkTablesTest, AColumnPastTheSixtyFourSlotsKeepsNoDefinition) {
    // The slots are 0 to 63, so 64 is the first column past them. 200 and 255 would turn negative
    // if the byte were read as signed.
    for (BYTE column : {BYTE(64), BYTE(200), BYTE(255)}) {
        SCOPED_TRACE(column);
        NewAction();
        ASSERT_EQ(Send(TableBegin(100)), NOERROR);
        Cell cell;
        cell.column = column;
        cell.leftMargin = 200;
        cell.rightMargin = 3000;
        ASSERT_EQ(Send(sinkbytes::TableCell(cell)), NOERROR);
        // The cell sets margins in a slot and the definition is stored in one, so both are sent
        // before the slots are checked.
        ASSERT_EQ(Send(Definition(5)), NOERROR);
        EXPECT_EQ(Records()[2], sinkbytes::TableCell(cell));
        EXPECT_EQ(sink()->cell_column[1], column);
        EXPECT_EQ(sink()->cell_left_margin[1], 200);
        // Column 64 of level 1 would fall on column 0 of level 2 in memory, which is why the array
        // is checked across all levels.
        EXPECT_TRUE(IsZero(sink()->column_pabdef, sizeof sink()->column_pabdef)) << "no level's slots";
    }
}

// In a row after the first, a cell's top border is made equal to the bottom border of the cell
// above it in the same column. This takes append_row_mode and a column below 30; otherwise the
// cell is written as sent.
TEST_F(SinkTablesTest, AppendedRowsTakeTheBottomBorderOfTheCellAbove) {
    struct Case {
        const char* what;
        DWORD agreement;
        Cell above;
        Cell cell;      // sent in the next row
        Cell written;   // as written
    };
    auto cellWith = [](BYTE column, BYTE flags, BYTE border, WORD v42) {
        Cell c;
        c.column = column;
        // With 0x02 the borders are in the v42Border word, otherwise in the border byte. In the
        // word the bottom is bits 12-15 and the top bits 8-11, so 0xA000 above turns 0x0345 into
        // 0x0A45.
        c.flags = flags;
        c.border = border;
        c.v42Border = v42;
        return c;
    };
    // Border byte: left bits 0-1, right 2-3, top 4-5, bottom 6-7.
    const Case cases[] = {
        {"byte form: top from above, other sides 1 or 2 kept", 1, cellWith(0, 0, 0x80, 0),
         cellWith(0, 0, 0x5D, 0), cellWith(0, 0, 0x61, 0)},
        {"byte form: a top that agrees stays as it was", 1, cellWith(0, 0, 0x80, 0), cellWith(0, 0, 0xEC, 0),
         cellWith(0, 0, 0xEC, 0)},
        {"v42 form: bits 8-11 from above", 1, cellWith(0, 0x02, 0, 0xA000), cellWith(0, 0x02, 0, 0x0345),
         cellWith(0, 0x02, 0, 0x0A45)},
        {"switch off: as sent", 0, cellWith(0, 0, 0x80, 0), cellWith(0, 0, 0x5D, 0), cellWith(0, 0, 0x5D, 0)},
        {"column 30 or more: as sent", 1, cellWith(30, 0, 0x80, 0), cellWith(30, 0, 0x5D, 0),
         cellWith(30, 0, 0x5D, 0)},
    };
    // First case by bits: the 0x80 above has bottom 2. The 0x5D sent has left 1, right 3, top 1
    // and bottom 1. The top becomes 2, the right side's 3 becomes 0 and the 1s stay, which gives
    // 0x61. In the second case the top of 0xEC is 2 already, so nothing changes and its 3s stay
    // too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        sink()->append_row_mode = c.agreement;
        ASSERT_EQ(Send(TableBegin()), NOERROR);
        ASSERT_EQ(Send(sinkbytes::TableCell(c.above)), NOERROR);
        // The first row's top is never changed.
        EXPECT_EQ(Records()[2], sinkbytes::TableCell(c.above));
        // A cell in column 30 does not start a row, so without a column 0 cell in front it would
        // still be in the first row and the case would show nothing.
        if (c.cell.column) {
            ASSERT_EQ(Send(CellAt(0, 0)), NOERROR);  // the next row starts at column 0
        }
        ASSERT_EQ(Send(sinkbytes::TableCell(c.cell)), NOERROR);
        Cell written = c.written;
        // The cases leave the row at its default; the sink numbers this cell as the second row.
        written.row = 1;
        EXPECT_EQ(Records().back(), sinkbytes::TableCell(written));
    }
}

}  // namespace
