/*
 * Answers questions about a table's layout by walking the linked record list, with no index or
 * cache. The two step functions move from cell to cell of one table, counting begins and ends so
 * that a nested table is passed over, and the other walks are built on them. Covered positions are
 * resolved through the rule that a span's record stands at its last row and column, so a span's
 * first position is computed backwards from that record. The header and hidden-table tests read
 * the raw records between cells instead. The list is not changed; TableAllHidden moves its
 * caller's pointer, and that on success alone.
 */
#include "render/table_navigation.h"

#include <stddef.h>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "render/generation_context.h"
#include "render/list_helpers.h"
#include "render/paragraphs.h"
#include "render/record_walk.h"

namespace {

constexpr BYTE kCoveredAcross = 0x04;
constexpr BYTE kCoveredDown = 0x08;
constexpr BYTE kCovered = kCoveredAcross | kCoveredDown;
constexpr WORD kHeaderFlagsKind = 131;
// A cell record must reach through its ColumnSpan byte before a field is read from it; a shorter
// one is refused as a whole, so no half-filled position gets out.
constexpr DWORD kCellFields = offsetof(CDTABLECELL, ColumnSpan) + 1;

// Drops the success flag, so an unreadable record comes back as row 0, column 0 with spans of 1.
// Callers that must tell this from a real first cell use ReadTableCell itself.
table_cell_fields Cell(const record_storage* node) {
    table_cell_fields cell;
    ReadTableCell(node, &cell);
    return cell;
}

bool Spans(const table_cell_fields& cell) { return cell.row_span > 1 || cell.column_span > 1; }

// A span's record stands at its last row and column; these are its first.
int FirstRow(const table_cell_fields& cell) { return cell.row - cell.row_span + 1; }
// A record at column 3 with a column span of 2 covers columns 2 and 3, so this gives 3 - 2 + 1 =
// 2. The result is an int because a span larger than its position would give a negative number.
int FirstColumn(const table_cell_fields& cell) { return cell.column - cell.column_span + 1; }

// A plain one-cell record gives false even for its own position; CellStartsSpan treats that case
// apart.
bool SpanStartsAt(const table_cell_fields& span, const table_cell_fields& cell) {
    return Spans(span) && FirstRow(span) == cell.row && FirstColumn(span) == cell.column;
}

}  // namespace

bool IsTableCell(const record_storage* node) {
    return node && (node->signature == SIG_CD_TABLECELL || node->signature == SIG_CD_NESTEDTABLECELL);
}

bool IsTableBegin(const record_storage* node) {
    return node && (node->signature == SIG_CD_TABLEBEGIN || node->signature == SIG_CD_NESTEDTABLEBEGIN);
}

bool IsTableEnd(const record_storage* node) {
    return node && (node->signature == SIG_CD_TABLEEND || node->signature == SIG_CD_NESTEDTABLEEND);
}

// The defaults are stored before the checks, so the fields hold usable values even when the result
// is false.
bool ReadTableCell(const record_storage* node, table_cell_fields* cell) {
    *cell = table_cell_fields{0, 0, 0, 1, 1};
    if (!IsTableCell(node) || !node->data || node->length < kCellFields) return false;
    cell->row = node->data[offsetof(CDTABLECELL, Row)];
    cell->column = node->data[offsetof(CDTABLECELL, Column)];
    cell->flags = node->data[offsetof(CDTABLECELL, Flags)];
    // A span of 0 covers the cell alone, as 1 does.
    const BYTE rows = node->data[offsetof(CDTABLECELL, RowSpan)];
    const BYTE columns = node->data[offsetof(CDTABLECELL, ColumnSpan)];
    cell->row_span = rows ? rows : 1;
    cell->column_span = columns ? columns : 1;
    return true;
}

// The search starts after the given record, so a table begin may be passed in to get the first
// cell of that table. At depth 0 the table's own end record is returned in place of a cell, which
// is why callers test the result with IsTableCell before reading it.
record_storage* FindNextTableCell(const html_generation_context*, record_storage* cell) {
    if (!cell) return nullptr;
    DWORD depth = 0;
    for (record_storage* node = cell->next; node; node = node->next) {
        if (IsTableBegin(node)) {
            ++depth;
        } else if (IsTableEnd(node)) {
            if (depth == 0) return node;
            --depth;
        } else if (depth == 0 && IsTableCell(node)) {
            return node;
        }
    }
    return nullptr;
}

// The mirror of FindNextTableCell: it stops at the table's own begin record, and here an end
// record raises the depth because a nested table is entered from behind.
record_storage* FindPreviousTableCell(const html_generation_context*, record_storage* cell) {
    if (!cell) return nullptr;
    DWORD depth = 0;
    for (record_storage* node = cell->prev; node; node = node->prev) {
        if (IsTableEnd(node)) {
            ++depth;
        } else if (IsTableBegin(node)) {
            if (depth == 0) return node;
            --depth;
        } else if (depth == 0 && IsTableCell(node)) {
            return node;
        }
    }
    return nullptr;
}

// A node that is already a table end is returned as it is; null means the list ran out first.
record_storage* FindEndOfTable(const html_generation_context* context, record_storage* node) {
    while (node && !IsTableEnd(node)) node = FindNextTableCell(context, node);
    return node;
}

// Returns the cell itself when it is not covered, else the later span record whose first position
// is this cell. Null means that the position lies inside a span and does not start it, or that the
// record is unreadable.
record_storage* FindDisplayedTableCell(const html_generation_context* context, record_storage* cell) {
    table_cell_fields position;
    if (!ReadTableCell(cell, &position)) return nullptr;
    if (!(position.flags & kCovered)) return cell;
    // The span's record follows within the span. A position of this column
    // in another row that no span covers lies past any span that starts
    // here, so the walk stops there.
    for (record_storage* next = FindNextTableCell(context, cell); IsTableCell(next);
         next = FindNextTableCell(context, next)) {
        const table_cell_fields other = Cell(next);
        if (SpanStartsAt(other, position)) return next;
        if (other.row != position.row && other.column == position.column && !(other.flags & kCovered)) break;
    }
    return nullptr;
}

// Together with FindDisplayedTableCell this tells whether something is written at a position:
// either the cell stands for itself with spans of 1, or the displayed span begins exactly here.
DWORD CellStartsSpan(const html_generation_context*, const record_storage* cell, const record_storage* displayed) {
    table_cell_fields position;
    table_cell_fields shown;
    if (!ReadTableCell(cell, &position) || !ReadTableCell(displayed, &shown)) return 0;
    if (cell == displayed && !Spans(shown)) return 1;
    return SpanStartsAt(shown, position) ? 1 : 0;
}

// Column 0 starts a row at once. From other columns the walk goes back over covered neighbours
// until one settles the matter: a smaller row number or the table's begin means nothing shown
// stands before this cell.
DWORD CellStartsRow(const html_generation_context* context, record_storage* cell) {
    table_cell_fields position;
    if (!ReadTableCell(cell, &position)) return 0;
    if (position.column == 0) return 1;
    for (record_storage* previous = FindPreviousTableCell(context, cell); IsTableCell(previous);
         previous = FindPreviousTableCell(context, previous)) {
        const table_cell_fields p = Cell(previous);
        if (p.row < position.row) return 1;
        bool coveredDown = (p.flags & kCoveredDown) != 0;
        if (coveredDown) {
            // For a covered position a result here means that a span begins there and its cell is
            // written there, so the position no longer counts as covered in the tests below.
            record_storage* shown = FindDisplayedTableCell(context, previous);
            if (shown) {
                coveredDown = false;
                const table_cell_fields d = Cell(shown);
                if (d.row + d.row_span - 1 == p.row && d.column + d.column_span - 1 == p.column) return 0;
            }
        }
        const bool covered = coveredDown || (p.flags & kCoveredAcross);
        // A cell that spans rows and ends left of this one says nothing
        // about where this row starts.
        if (p.row_span > 1 && p.column + p.column_span - 1 < position.column) continue;
        if (!covered && p.row_span == 1) return 0;
        if (p.column != 0 && p.column_span > 1 && p.row_span < 2) return 0;
    }
    return 1;
}

// Answers 1 once the walk from a covered column 0 reaches another row without meeting a span that
// is shown in this one. A table that ends first gives 0, so the last row is never reported as
// invisible.
DWORD AllRowCellsInvisible(const html_generation_context* context, record_storage* cell) {
    table_cell_fields position;
    if (!ReadTableCell(cell, &position)) return 0;
    if (!(position.flags & kCovered) || position.column != 0) return 0;
    bool haveStart = (position.flags & kCovered) == kCoveredAcross;
    table_cell_fields start = position;
    for (record_storage* next = FindNextTableCell(context, cell); IsTableCell(next);
         next = FindNextTableCell(context, next)) {
        const table_cell_fields n = Cell(next);
        if (n.row != position.row) return 1;
        // Remembers the first position covered across, as a horizontal span may begin there. After
        // a span over several columns has ended, the next run needs a start of its own.
        if (!haveStart && (n.flags & kCovered) == kCoveredAcross) {
            haveStart = true;
            start = n;
        }
        if (Spans(n)) {
            if (!haveStart) return 0;
            if (SpanStartsAt(n, start)) return 0;
        }
        if (n.column_span > 1) haveStart = false;
    }
    return 0;
}

// Expects the record after the cell, not the cell itself: a cell at depth 0 ends the search with
// 0.
DWORD CellIsHeader(const html_generation_context*, const record_storage* node) {
    DWORD depth = 0;
    for (; node; node = node->next) {
        if (IsTableBegin(node)) {
            ++depth;
        } else if (IsTableEnd(node)) {
            if (depth == 0) return 0;
            --depth;
        } else if (depth == 0 && IsTableCell(node)) {
            return 0;
        } else if (depth == 0 && node->signature == SIG_CD_TABLECELLDATA) {
            WORD count = 0;
            WORD kind = 0;
            if (!RecordWord(node, offsetof(CDTABLECELLDATA, Word2), &count) ||
                !RecordWord(node, offsetof(CDTABLECELLDATA, Word4), &kind) || kind != kHeaderFlagsKind)
                continue;
            // The count is the record's word: only flag words inside the
            // record are read.
            for (DWORD i = 0; i < count; ++i) {
                DWORD flags = 0;
                if (!RecordDword(node, static_cast<DWORD>(CD_TABLECELLDATA_FLAGS_OFFSET + 4 * i), &flags)) break;
                if (flags & (TABLECELLDATA_COLUMN_HEADER | TABLECELLDATA_ROW_HEADER)) return flags;
            }
        }
    }
    return 0;
}

// References inside nested tables count too, as the walk looks at them at any depth. One paragraph
// that shows is enough for 0, and then *node stays where it was.
DWORD TableAllHidden(html_generation_context* context, record_storage** node) {
    if (!context || !node || !*node || !(context->options2 & OPT2_RESPECT_HIDDEN_FORMULAS)) return 0;
    DWORD depth = 0;
    bool begun = false;
    bool referenced = false;
    record_storage* end = nullptr;
    for (record_storage* n = *node; n; n = n->next) {
        if (IsTableBegin(n)) {
            ++depth;
            begun = true;
        } else if (IsTableEnd(n)) {
            if (depth == 0) return 0;  // an end without its begin: shown
            if (--depth == 0) {
                end = n;
                break;
            }
        } else if (n->signature == SIG_CD_PABREFERENCE) {
            // A reference too short to hold its id counts as a paragraph that shows.
            WORD id = 0;
            if (!RecordWord(n, offsetof(CDPABREFERENCE, PABID), &id)) return 0;
            referenced = true;
            const record_storage* definition =
                ParagraphDefinitionInForce(context, n, ConvertPABIDToMapping(context, id));
            bool hidden = false;
            // Without a definition, or with a formula that fails, the
            // paragraph shows.
            if (!definition || ParagraphHidden(context, n, id, definition, &hidden) != NOERROR || !hidden) return 0;
        }
    }
    // A list that ends before the table does gives no verdict, so the table is kept.
    if (!begun || !end) return 0;
    if (!referenced) {
        // "All hidden" would hold for no paragraph at all and drop visible
        // text: such a table is judged by the definition in force where it
        // begins.
        const record_storage* definition = context->current_definition;
        WORD id = 0;
        if (!definition || !RecordWord(definition, offsetof(CDPABDEFINITION, PABID), &id)) return 0;
        bool hidden = false;
        if (ParagraphHidden(context, *node, id, definition, &hidden) != NOERROR || !hidden) return 0;
    }
    *node = end->next;
    return 1;
}

// Column 40, for example, is bit 8 of FixedColumns2. The ranges are split at 32 so that no shift
// reaches the width of the word.
bool ColumnHasFixedWidth(const record_storage* pretable, DWORD column) {
    if (!pretable || pretable->signature != SIG_CD_PRETABLEBEGIN) return false;
    DWORD bits = 0;
    if (column < 32) return RecordDword(pretable, offsetof(CDPRETABLEBEGIN, FixedColumns), &bits) && (bits >> column & 1);
    // Columns from 64 on have no fixed-width bit.
    if (column < 64)
        return RecordDword(pretable, offsetof(CDPRETABLEBEGIN, FixedColumns2), &bits) && (bits >> (column - 32) & 1);
    return false;
}
