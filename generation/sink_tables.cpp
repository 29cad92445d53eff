// The record sink's table records: levels, row numbers, the column
// definitions of each level, cell margins and the border agreement of
// appended rows.
#include <string.h>

#include <algorithm>

#include "core/cd_records.h"
#include "generation/sink_internal.h"

namespace sink {

namespace {

// Cell flags.
constexpr BYTE kCellV42Border = 0x02;
// Either bit marks a cell as covered, which exempts its paragraph margins from fitting.
constexpr BYTE kCellCovered = 0x04 | 0x08;

// The 2-bit sides of a cell's Border byte.
constexpr int kLeftShift = 0;
constexpr int kRightShift = 2;
constexpr int kTopShift = 4;
constexpr int kBottomShift = 6;

// For example, 0x55 shifted by 4 and masked gives 1 for the top side.
BYTE Side(BYTE border, int shift) { return static_cast<BYTE>((border >> shift) & 0x3); }

// A side of the rebuilt Border byte: 1 and 2 are kept, anything else is 0.
BYTE KeptSide(unsigned value, int shift) {
    return static_cast<BYTE>((value == 1 || value == 2 ? value : 0) << shift);
}

// The top border of a cell in a later row follows the bottom border of the
// cell above it in the same column.
void AgreeBorders(record_sink_state* state, CDTABLECELL& cell) {
    if (cell.Column >= SINK_BORDER_COLUMNS) return;
    const bool v42 = (cell.Flags & kCellV42Border) != 0;
    // Read before the next statement overwrites it with this cell's own bottom border, which is
    // what the following row has to match.
    const WORD above = state->column_bottom_border[cell.Column];
    state->column_bottom_border[cell.Column] =
        v42 ? static_cast<WORD>((cell.v42Border >> 12) & 0xF) : Side(cell.Border, kBottomShift);
    // Row 0 has nothing above it, yet its bottom border has been remembered by now.
    if (cell.Row == 0) return;
    const WORD top = v42 ? static_cast<WORD>((cell.v42Border >> 8) & 0xF) : Side(cell.Border, kTopShift);
    if (top == above) return;
    if (v42) {
        // With 0x1111 and a 2 above, this gives 0x1211; the other three sides stay.
        cell.v42Border = static_cast<WORD>((cell.v42Border & ~0x0F00) | ((above & 0xF) << 8));
    } else {
        cell.Border = static_cast<BYTE>(KeptSide(Side(cell.Border, kLeftShift), kLeftShift) |
                                        KeptSide(Side(cell.Border, kRightShift), kRightShift) |
                                        KeptSide(above, kTopShift) |
                                        KeptSide(Side(cell.Border, kBottomShift), kBottomShift));
    }
}

}  // namespace

// Outside a table nothing is fitted. Inside one, fitting applies when definitions are not tracked,
// or when the level forces its margins.
bool FitsMargins(const record_sink_state* state, LONG level) {
    return state->in_table[level] && (!state->pabdef_tracking || state->force_margins[level]);
}

// The inset narrows the cell on both sides: margins 1440 and 4320 with an inset of 20 give a base
// of 1460 and, in CellLimit, a limit of 4300.
WORD CellBase(const record_sink_state* state, LONG level) {
    return static_cast<WORD>(state->table_inset[level] + state->cell_left_margin[level]);
}

WORD CellLimit(const record_sink_state* state, LONG level) {
    return static_cast<WORD>(state->cell_right_margin[level] - state->table_inset[level]);
}

// Saves the surrounding paragraph definition and reference per level, so that TableEnd can bring
// them back, and resets the level's row count.
void TableBegin(Call& call) {
    record_sink_state* state = call.state;
    const LONG level = call.level;
    // The slot holds 92 bytes whatever the definition's length word says.
    const DWORD kept = std::min<DWORD>(state->current_pabdef.Pab.Header.Length, sizeof(_CDPABDEFEXT));
    state->saved_pabdef[level] = _CDPABDEFEXT{};
    memcpy(&state->saved_pabdef[level], &state->current_pabdef, kept);
    state->saved_pabref[level] = state->current_pabref;
    state->in_table[level] = 1;
    state->awaiting_first_cell[level] = 1;
    state->row_counter[level] = 0;
    state->table_start_pab_id[level] = state->last_pab_id;
    state->table_inset[level] = WordAt(call.copy + offsetof(CDTABLEBEGIN, V4HorizInterCellSpace));
    call.copy[1] = static_cast<BYTE>(call.length);
}

STATUS TableCell(Call& call) {
    record_sink_state* state = call.state;
    const LONG level = call.level;
    if (call.signature == SIG_CD_TABLECELL && !state->in_table[level])
        return StructureError(state, "DOVRA: Table cell outside of table.  Operation failed!");

    CDTABLECELL cell = {};
    const DWORD fixed = std::min<DWORD>(call.length, sizeof cell);
    memcpy(&cell, call.copy, fixed);
    // Rows are numbered from 0 in output order.
    if (!state->awaiting_first_cell[level] && cell.Column == 0) ++state->row_counter[level];
    // Column 0 starts a new row except for the table's first cell, so columns 0, 1, 0, 1 get rows
    // 0, 0, 1, 1 whatever the record said.
    cell.Row = state->row_counter[level];
    state->cell_covered[level] = (cell.Flags & kCellCovered) != 0;
    state->cell_spans[level] = cell.ColumnSpan >= 2;
    // A column past the level's 64 slots has no column definition.
    if (cell.Column < SINK_LEVEL_COLUMNS) {
        // Rewrites margins only, so the id that Definition stored for the column survives into
        // later rows.
        CDPABDEFINITION& pab = state->column_pabdef[level][cell.Column].Pab;
        pab.LeftMargin = static_cast<WORD>(state->table_inset[level] + cell.LeftMargin);
        pab.RightMargin = static_cast<WORD>(cell.RightMargin - state->table_inset[level]);
        pab.FirstLineLeftMargin = pab.LeftMargin;
    }
    state->cell_left_margin[level] = cell.LeftMargin;
    state->cell_right_margin[level] = cell.RightMargin;
    state->cell_column[level] = cell.Column;
    state->cell_row[level] = cell.Row;
    state->awaiting_first_cell[level] = 0;
    // Arms the capture in Definition, which takes effect for row 0 cells only.
    state->cell_pabdef_pending[level] = 1;
    state->cell_pab_id[level] = 0;
    cell.Header.Length = static_cast<BYTE>(call.length);
    // Needs the renumbered row, and has to run before the record is copied back.
    if (state->append_row_mode) AgreeBorders(state, cell);
    memcpy(call.copy, &cell, fixed);
    return NOERROR;
}

STATUS TableEnd(Call& call) {
    record_sink_state* state = call.state;
    const LONG level = call.level;
    // Restored ahead of the checks, so the outer definition is back even when the table is
    // rejected.
    state->current_pabdef = state->saved_pabdef[level];
    state->current_pabref = state->saved_pabref[level];
    if (state->awaiting_first_cell[level])
        return StructureError(state, "DOVRA: Table must contain at least one cell. Operation failed!");
    if (!state->in_table[level])
        return StructureError(state, "DOVRA: Table end outside of table.  Operation failed!");
    // The level number is left alone here; CloseLevel lowers it.
    state->in_table[level] = 0;
    state->awaiting_first_cell[level] = 0;
    state->cell_pabdef_pending[level] = 0;
    state->cell_pab_id[level] = 0;
    state->table_ended = 1;
    return NOERROR;
}

void CloseLevel(record_sink_state* state) {
    if (state->table_level <= 0) return;
    // Clears the slots while table_level still names the closing level; the next table there must
    // not inherit ids or margins.
    memset(state->column_pabdef[state->table_level], 0, sizeof state->column_pabdef[state->table_level]);
    --state->table_level;
}

}  // namespace sink
