#include "htmlimport/table_grid.h"

#include <stddef.h>
#include <stdint.h>
#include <strings.h>

#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/status.h"
#include "htmlimport/sparse_table.h"
#include "htmlimport/tag_table.h"
#include "htmlimport/tree_queries.h"

html_tab_row_test html_table_tab_row_test = nullptr;

int TableIsTabRow(html_import_context* context, html_node* node) {
    return html_table_tab_row_test && node ? html_table_tab_row_test(context, node) : 0;
}

namespace {

bool IsNamed(const html_node* node, const char* name) {
    return node && node->type == HTML_START_TAG && node->element && SameAsciiName(node->element, name);
}

bool IsCell(const html_node* node) { return IsStartTagged(node, TAG_TD) || IsStartTagged(node, TAG_TH); }

bool IsRow(const html_node* node) { return IsStartTagged(node, TAG_TR); }

bool IsTable(const html_node* node) { return IsStartTagged(node, TAG_TABLE); }

bool IsRowGroup(const html_node* node) {
    return IsStartTagged(node, TAG_TBODY) || IsStartTagged(node, TAG_THEAD) || IsStartTagged(node, TAG_TFOOT);
}

// Leading digits of the attribute's value (an optional sign first), held
// within [0, limit]; -1 when the node lacks the attribute or its value.
long AttributeNumber(const html_node* node, const char* name, long limit) {
    const html_attr* attribute = FindHtmlAttr(node, name);
    if (!attribute || !attribute->value) return -1;
    const char* at = attribute->value;
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
    bool negative = false;
    if (*at == '-' || *at == '+') negative = *at++ == '-';
    long value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (value < limit) value = value * 10 + (*at - '0');
    }
    if (negative) return 0;
    return value > limit ? limit : value;
}

// A span of 0, a negative one or none counts 1.
DWORD Span(const html_node* cell, const char* name, long limit) {
    if (!cell->attributes) return 1;
    const long value = AttributeNumber(cell, name, limit);
    return value < 1 ? 1 : static_cast<DWORD>(value);
}

// The next row of a table from a sibling chain that may step into one row
// group: *at is the next node to look at, *group the group being walked
// (null at the table's own level).
html_node* NextRow(html_node** at, html_node** group) {
    for (;;) {
        html_node* node = *at;
        if (!node) {
            if (!*group) return nullptr;
            *at = (*group)->next;
            *group = nullptr;
            continue;
        }
        *at = node->next;
        if (IsRow(node)) return node;
        if (!*group && IsRowGroup(node)) {
            *group = node;
            *at = node->content;
        }
    }
}

// Positions covered by spans of earlier rows, one bit per column.
struct coverage {
    uint64_t rows[HTML_TABLE_GRID_ROWS];
};

bool Covered(const coverage& covered, DWORD row, DWORD column) {
    return row < HTML_TABLE_GRID_ROWS && column < HTML_TABLE_GRID_COLUMNS &&
           (covered.rows[row] >> column & 1u) != 0;
}

}  // namespace

int WalkTableCells(html_import_context* context, html_node* first, int skip_tab_rows, DWORD row_limit,
                   DWORD column_limit, html_table_cell_visit visit, void* data) {
    if (row_limit > HTML_TABLE_GRID_ROWS) row_limit = HTML_TABLE_GRID_ROWS;
    if (column_limit > HTML_TABLE_GRID_COLUMNS) column_limit = HTML_TABLE_GRID_COLUMNS;
    coverage covered;
    std::memset(&covered, 0, sizeof covered);
    html_node* at = first;
    html_node* group = nullptr;
    DWORD row = 0;
    for (html_node* tr = NextRow(&at, &group); tr; tr = NextRow(&at, &group)) {
        if (skip_tab_rows && TableIsTabRow(context, tr)) continue;
        DWORD column = 0;
        for (html_node* cell = tr->content; cell; cell = cell->next) {
            if (!IsCell(cell)) continue;
            while (Covered(covered, row, column)) ++column;
            html_table_cell_place place{cell, tr, row, column, 1, 1};
            const DWORD column_span = Span(cell, "colspan", HTML_TABLE_MAX_COLSPAN);
            if (row < row_limit && column < column_limit) {
                const DWORD row_span = Span(cell, "rowspan", HTML_TABLE_MAX_ROWSPAN);
                place.row_span = row_span < row_limit - row ? row_span : row_limit - row;
                place.column_span = column_span < column_limit - column ? column_span : column_limit - column;
                const uint64_t bits = (place.column_span >= 64 ? ~uint64_t{0}
                                                               : ((uint64_t{1} << place.column_span) - 1))
                                      << column;
                for (DWORD below = 1; below < place.row_span; ++below) covered.rows[row + below] |= bits;
            }
            if (visit && visit(data, place)) return 1;
            column += column_span;
        }
        ++row;
    }
    return 0;
}

void FindTDsPerTR(html_node* first, BYTE* min_rowspan, BYTE* max_rowspan, BYTE* cell_count) {
    DWORD count = 0;
    DWORD smallest = 0;
    DWORD largest = 0;
    bool ended = false;
    for (html_node* node = first; node; node = node->next) {
        if (node->type != HTML_START_TAG || !node->element) continue;
        if (IsRow(node)) {
            ended = true;
            break;
        }
        if (!IsCell(node)) continue;
        count += 1;
        const long colspan = AttributeNumber(node, "colspan", HTML_TABLE_MAX_COLSPAN);
        if (colspan > 1) count += static_cast<DWORD>(colspan) - 1;
        if (count > 255) count = 255;
        const long rowspan = AttributeNumber(node, "rowspan", 255);
        if (rowspan > 0) {
            if (smallest == 0 || static_cast<DWORD>(rowspan) < smallest) smallest = static_cast<DWORD>(rowspan);
            if (static_cast<DWORD>(rowspan) > largest) largest = static_cast<DWORD>(rowspan);
        } else {
            smallest = 1;
        }
    }
    if (!ended) {
        if (smallest == 0) smallest = 1;
        if (largest == 0) largest = 1;
    }
    if (min_rowspan) *min_rowspan = static_cast<BYTE>(smallest);
    if (max_rowspan) *max_rowspan = static_cast<BYTE>(largest);
    if (cell_count) *cell_count = static_cast<BYTE>(count);
}

namespace {

// An empty cell pushed past the others (the one cell of a row that row
// spans already fill) has nothing to lose and asks for no column.
int WidestRow(void* data, const html_table_cell_place& place) {
    DWORD* widest = static_cast<DWORD*>(data);
    if (place.cell->content && place.column < HTML_TABLE_GRID_COLUMNS &&
        place.column + place.column_span > *widest)
        *widest = place.column + place.column_span;
    return 0;
}

}  // namespace

void CountParsedRowsAndColumns(html_import_context* context, html_node* first, BYTE* rows, BYTE* columns) {
    DWORD row_count = 0;
    DWORD column_count = 1;
    const int tabbed = TableIsTabRow(context, first);
    DWORD owed = 0;
    html_node* at = first;
    html_node* group = nullptr;
    for (html_node* tr = NextRow(&at, &group); tr; tr = NextRow(&at, &group)) {
        if (tabbed && TableIsTabRow(context, tr)) continue;
        const html_node* only = tr->content;
        if (owed > 0 && only && !only->next && only->type == HTML_START_TAG && only->element && !only->content) {
            --owed;
            continue;
        }
        BYTE smallest = 0;
        BYTE largest = 0;
        BYTE cells = 0;
        FindTDsPerTR(tr->content, &smallest, &largest, &cells);
        // A row holds at least itself, so a row cut short by a stray tr
        // neither counts nothing nor owes rows it never asked for.
        row_count += smallest > 1 ? smallest : 1;
        if (row_count > HTML_TABLE_MAX_ROWS) row_count = HTML_TABLE_MAX_ROWS;
        owed = smallest > 1 ? smallest - 1u : 0;
        if (cells > column_count) column_count = cells;
    }
    // Spans of earlier rows push cells to the right of what the rows' own
    // cells add up to; those places need columns too.
    DWORD widest = 0;
    WalkTableCells(context, first, tabbed, HTML_TABLE_MAX_ROWS, HTML_TABLE_GRID_COLUMNS, WidestRow, &widest);
    if (widest > column_count) column_count = widest;
    if (column_count > HTML_TABLE_GRID_COLUMNS) column_count = HTML_TABLE_GRID_COLUMNS;
    if (rows) *rows = static_cast<BYTE>(row_count);
    if (columns) *columns = static_cast<BYTE>(column_count);
}

namespace {

int MarkSpan(void* data, const html_table_cell_place& place) {
    html_table_grid* grid = static_cast<html_table_grid*>(data);
    if (place.row_span <= 1 && place.column_span <= 1) return 0;
    const DWORD r = place.row;
    const DWORD c = place.column;
    // The walk cut the spans at the grid's bounds, so these stay inside.
    grid->span_flags[r][c] |= 0x2;
    grid->span_columns[r + place.row_span - 1][c + place.column_span - 1] = static_cast<BYTE>(place.column_span);
    grid->span_rows[r + place.row_span - 1][c + place.column_span - 1] = static_cast<BYTE>(place.row_span);
    for (DWORD i = 0; i < place.row_span; ++i) {
        for (DWORD j = 0; j + 1 < place.column_span; ++j) {
            WORD& flags = grid->span_flags[r + i][c + j];
            if (!(flags & 0x8)) flags |= 0x4;
        }
    }
    for (DWORD i = 0; i + 1 < place.row_span; ++i) {
        for (DWORD j = 0; j < place.column_span; ++j) {
            WORD& flags = grid->span_flags[r + i][c + j];
            flags = static_cast<WORD>((flags | 0x8) & ~0x4);
        }
    }
    return 0;
}

html_node* RowOf(const html_node* node) {
    if (IsCell(node)) return IsRow(node->parent) ? node->parent : nullptr;
    return IsRow(node) ? const_cast<html_node*>(node) : nullptr;
}

html_node* TableOfRow(const html_node* row) {
    html_node* parent = row->parent;
    if (parent && !IsTable(parent) && parent->type == HTML_START_TAG && parent->element) parent = parent->parent;
    return IsTable(parent) ? parent : nullptr;
}

// The level whose grid holds the table's spans (0 when none does).
LONG GridLevel(const html_import_context* context, const html_node* table) {
    if (!context || !table) return 0;
    for (LONG level = HTML_TABLE_LEVELS; level >= 1; --level) {
        if (context->table_grid_states[level].table == table) return level;
    }
    return 0;
}

// The bounds the table's spans were cut at: its level's counts when a
// level holds it, else the grid's.
void TableBounds(const html_import_context* context, const html_node* table, DWORD* rows, DWORD* columns) {
    *rows = HTML_TABLE_MAX_ROWS;
    *columns = HTML_TABLE_GRID_COLUMNS;
    if (const LONG level = GridLevel(context, table)) {
        *rows = context->table_grid_states[level].rows;
        *columns = context->table_grid_states[level].columns;
    }
}

// The index of the row among the table's rows, as WalkTableCells counts
// them. The walk asks for its cells in order, so the row of the last
// question, or the one after it, is tried before counting from the start.
bool RowIndex(html_import_context* context, html_table_grid_state* state, html_node* table, html_node* tr,
              DWORD* index) {
    if (state->row == tr) {
        *index = state->row_index;
        return true;
    }
    html_node* at = state->next_at;
    html_node* group = state->next_group;
    DWORD next = state->row_index + 1;
    for (int attempt = state->row ? 0 : 1; attempt < 2; ++attempt) {
        if (attempt == 1) {
            at = table->content;
            group = nullptr;
            next = 0;
        }
        for (html_node* row = NextRow(&at, &group); row; row = NextRow(&at, &group)) {
            if (state->skip_tab_rows && TableIsTabRow(context, row)) continue;
            if (row == tr) {
                state->row = tr;
                state->row_index = next;
                state->next_at = at;
                state->next_group = group;
                *index = next;
                return true;
            }
            if (attempt == 0) break;  // only the row right after the last
            ++next;
        }
    }
    return false;
}

// The place of a cell (or of a row's first cell) read from the grid of the
// level that holds its table: a position is covered by a span of an earlier
// row exactly when the position above it is merged downward (0x8), which
// is what WalkTableCells finds by walking the whole table.
bool PlaceFromGrid(html_import_context* context, LONG level, html_node* table, html_node* tr,
                   const html_node* target, html_table_cell_place* place) {
    html_table_grid_state* state = &context->table_grid_states[level];
    DWORD row = 0;
    if (!RowIndex(context, state, table, tr, &row)) return false;
    const html_table_grid& grid = context->table_grids[level - 1];
    // From the cell placed last in this row when the target comes after it
    // (each cell of a row would else count the row from its start), else
    // from the row's first cell.
    const bool resume = target && state->placed_cell && state->placed_cell->parent == tr && state->row == tr;
    for (int attempt = resume ? 0 : 1; attempt < 2; ++attempt) {
        html_node* cell = attempt == 0 ? state->placed_cell->next : tr->content;
        DWORD column = attempt == 0 ? state->placed_next_column : 0;
        for (; cell; cell = cell->next) {
            if (!IsCell(cell)) continue;
            while (row >= 1 && row - 1 < HTML_TABLE_GRID_ROWS && column < HTML_TABLE_GRID_COLUMNS &&
                   (grid.span_flags[row - 1][column] & 0x8))
                ++column;
            const DWORD column_span = Span(cell, "colspan", HTML_TABLE_MAX_COLSPAN);
            if (cell == target || !target) {
                *place = html_table_cell_place{cell, tr, row, column, 1, 1};
                if (row < state->rows && column < state->columns) {
                    const DWORD row_span = Span(cell, "rowspan", HTML_TABLE_MAX_ROWSPAN);
                    place->row_span = row_span < state->rows - row ? row_span : state->rows - row;
                    place->column_span =
                        column_span < state->columns - column ? column_span : state->columns - column;
                }
                state->placed_cell = cell;
                state->placed_next_column = column + column_span;
                return true;
            }
            column += column_span;
        }
    }
    return false;
}

struct cell_search {
    const html_node* cell;  // the td or th looked for
    const html_node* row;   // or, for a tr, its first cell
    html_table_cell_place found;
};

int FindCell(void* data, const html_table_cell_place& place) {
    cell_search* search = static_cast<cell_search*>(data);
    if (place.cell == search->cell || (search->row && place.row_node == search->row)) {
        search->found = place;
        return 1;
    }
    return 0;
}

bool IsCellRecord(const record_storage* record) {
    return record->signature == SIG_CD_TABLECELL || record->signature == SIG_CD_NESTEDTABLECELL;
}

bool IsTableEnd(const record_storage* record) {
    return record->signature == SIG_CD_TABLEEND || record->signature == SIG_CD_NESTEDTABLEEND;
}

}  // namespace

void CheckParsedRowsAndColumnsForSpans(html_import_context* context, html_node* first) {
    if (!context || context->table_depth < 1 || context->table_depth > HTML_TABLE_LEVELS) return;
    const LONG level = context->table_depth;
    html_table_grid_state& state = context->table_grid_states[level];
    state = html_table_grid_state{};
    state.table = first ? first->parent : nullptr;
    state.rows = context->table_rows;
    state.columns = context->table_columns;
    state.skip_tab_rows = TableIsTabRow(context, first) ? 1 : 0;
    html_table_grid* grid = &context->table_grids[level - 1];
    WalkTableCells(context, first, state.skip_tab_rows, state.rows, state.columns, MarkSpan, grid);
}

int TableCellPosition(html_import_context* context, const html_node* cell, int skip_tab_rows, DWORD* row,
                      DWORD* column) {
    if (!cell) return 0;
    html_node* tr = RowOf(cell);
    if (!tr) return 0;
    html_node* table = TableOfRow(tr);
    if (!table) return 0;
    const LONG level = GridLevel(context, table);
    if (level && (skip_tab_rows ? 1 : 0) == context->table_grid_states[level].skip_tab_rows) {
        html_table_cell_place place{};
        if (!PlaceFromGrid(context, level, table, tr, IsCell(cell) ? cell : nullptr, &place)) return 0;
        if (row) *row = place.row + place.row_span - 1;
        if (column) *column = place.column + place.column_span - 1;
        return 1;
    }
    DWORD row_limit = 0;
    DWORD column_limit = 0;
    TableBounds(context, table, &row_limit, &column_limit);
    cell_search search{};
    search.cell = IsCell(cell) ? cell : nullptr;
    search.row = IsCell(cell) ? nullptr : tr;
    // A tr without cells, or a row the walk leaves out, has no position.
    if (!WalkTableCells(context, table->content, skip_tab_rows, row_limit, column_limit, FindCell, &search))
        return 0;
    if (row) *row = search.found.row + search.found.row_span - 1;
    if (column) *column = search.found.column + search.found.column_span - 1;
    return 1;
}

record_storage* FindRelevantTableCell(html_node* cell, html_import_context* context, WORD* row, WORD* column,
                                      int skip_tab_rows) {
    DWORD at_row = 0;
    DWORD at_column = 0;
    if (!TableCellPosition(context, cell, skip_tab_rows, &at_row, &at_column)) return nullptr;
    if (row || column) {
        if (row) *row = static_cast<WORD>(at_row > 0xFFFF ? 0xFFFF : at_row);
        if (column) *column = static_cast<WORD>(at_column > 0xFFFF ? 0xFFFF : at_column);
        return nullptr;
    }
    if (!context || at_row >= HTML_TABLE_MAX_ROWS || at_column >= HTML_TABLE_GRID_COLUMNS) return nullptr;
    const html_node* table = TableOfRow(RowOf(cell));
    // A table whose skeleton is open: its cell record is remembered.
    record_storage* record = nullptr;
    if (SkeletonCellRecord(context, table, at_row, at_column, &record)) {
        if (!record) return nullptr;
        while (record->next && !IsCellRecord(record->next) && !IsTableEnd(record->next)) record = record->next;
        return record;
    }
    record = table->table_anchor ? table->table_anchor->next : context->first_record;
    int level = 0;
    for (; record; record = record->next) {
        const WORD signature = record->signature;
        if (signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN) {
            ++level;
        } else if (IsTableEnd(record)) {
            if (--level <= 0) return nullptr;
        } else if (level == 1 && IsCellRecord(record) && record->data &&
                   record->length >= offsetof(CDTABLECELL, Column) + 1 &&
                   record->data[offsetof(CDTABLECELL, Row)] == at_row &&
                   record->data[offsetof(CDTABLECELL, Column)] == at_column) {
            break;
        }
    }
    if (!record) return nullptr;
    while (record->next && !IsCellRecord(record->next) && !IsTableEnd(record->next)) record = record->next;
    return record;
}

int EnclosingCellEdges(html_import_context* context, const html_node* table, WORD* left, WORD* right) {
    if (!context || !table) return 0;
    const html_node* cell = table->parent;
    while (cell && !IsCell(cell)) {
        if (IsTable(cell)) return 0;
        cell = cell->parent;
    }
    html_node* tr = cell ? RowOf(cell) : nullptr;
    html_node* outer = tr ? TableOfRow(tr) : nullptr;
    const LONG level = GridLevel(context, outer);
    html_table_cell_place place{};
    if (!level || !PlaceFromGrid(context, level, outer, tr, cell, &place)) return 0;
    // A cell spanning columns reaches from its first column's left edge to
    // its last one's right edge, in the row its content is written in.
    const DWORD row = place.row + place.row_span - 1;
    record_storage* first = nullptr;
    record_storage* last = nullptr;
    SkeletonCellRecord(context, outer, row, place.column, &first);
    SkeletonCellRecord(context, outer, row, place.column + place.column_span - 1, &last);
    const size_t end = offsetof(CDTABLECELL, RightMargin) + 2;
    if (!first || !last || !first->data || !last->data || first->length < end || last->length < end) return 0;
    const size_t l = offsetof(CDTABLECELL, LeftMargin);
    const size_t r = offsetof(CDTABLECELL, RightMargin);
    const WORD from = static_cast<WORD>(first->data[l] | first->data[l + 1] << 8);
    const WORD to = static_cast<WORD>(last->data[r] | last->data[r + 1] << 8);
    if (from >= to) return 0;
    if (left) *left = from;
    if (right) *right = to;
    return 1;
}

namespace {

struct covering_search {
    DWORD row;
    DWORD column;
    html_node* found;
};

int FindCovering(void* data, const html_table_cell_place& place) {
    covering_search* search = static_cast<covering_search*>(data);
    if (search->row >= place.row && search->row - place.row < place.row_span && search->column >= place.column &&
        search->column - place.column < place.column_span) {
        search->found = place.cell;
        return 1;
    }
    return 0;
}

}  // namespace

html_node* FindRelevantTDNode(html_import_context* context, html_node* table, DWORD row, DWORD column) {
    if (!IsTable(table)) return nullptr;
    DWORD row_limit = 0;
    DWORD column_limit = 0;
    TableBounds(context, table, &row_limit, &column_limit);
    covering_search search{row, column, nullptr};
    WalkTableCells(context, table->content, 0, row_limit, column_limit, FindCovering, &search);
    return search.found;
}

namespace {

void Unlink(html_node* node) {
    html_node* parent = node->parent;
    if (node->prev) node->prev->next = node->next;
    else if (parent) parent->content = node->next;
    if (node->next) node->next->prev = node->prev;
    else if (parent) parent->last = node->prev;
    node->parent = node->prev = node->next = nullptr;
}

void InsertAfter(html_node* at, html_node* node) {
    node->parent = at->parent;
    node->prev = at;
    node->next = at->next;
    if (at->next) at->next->prev = node;
    else if (at->parent) at->parent->last = node;
    at->next = node;
}

// An empty element like the node: its name, tag and attributes (an id
// stays with the original, so no target is named twice); linked after the
// node after, or else as the last child of parent (the tree's strings are
// found through the links).
html_node* EmptyCopy(const html_node* like, html_node* after, html_node* parent) {
    html_node* node = NewHtmlNode(const_cast<html_node*>(like), HTML_START_TAG);
    if (!node) return nullptr;
    node->element = NewHtmlString(const_cast<html_node*>(like), like->element, std::strlen(like->element));
    if (!node->element) return nullptr;
    node->tag = like->tag;
    node->closed = 1;
    if (after) InsertAfter(after, node);
    else AppendHtmlChild(parent, node);
    for (const html_attr* attribute = like->attributes; attribute; attribute = attribute->next) {
        if (!attribute->name || strcasecmp(attribute->name, "id") == 0) continue;
        if (AddHtmlAttribute(node, attribute->name, attribute->value) != NOERROR) return nullptr;
    }
    return node;
}

std::vector<html_node*> RowsOf(html_node* table) {
    std::vector<html_node*> rows;
    html_node* at = table->content;
    html_node* group = nullptr;
    for (html_node* tr = NextRow(&at, &group); tr; tr = NextRow(&at, &group)) rows.push_back(tr);
    return rows;
}

void InsertBefore(html_node* at, html_node* node) {
    node->parent = at->parent;
    node->next = at;
    node->prev = at->prev;
    if (at->prev) at->prev->next = node;
    else if (at->parent) at->parent->content = node;
    at->prev = node;
}

// The attribute's value made the number; the attribute added when missing.
STATUS SetNumber(html_node* node, const char* name, DWORD number) {
    const std::string text = std::to_string(number);
    html_attr* attribute = FindHtmlAttr(node, name);
    if (!attribute) return AddHtmlAttribute(node, name, text.c_str());
    char* value = NewHtmlString(node, text.data(), text.size());
    if (!value) return STATUS_OUT_OF_MEMORY;
    attribute->value = value;
    return NOERROR;
}

// A cell of the grid's columns whose rows run on past the table it stands
// in: the rest of its span goes on in the next table, from its first row.
// (A cell past the grid's columns covers nothing the walk counts, and its
// band's table closes up its cells: it does not go on.)
struct running_span {
    html_node* cell;
    DWORD column;     // its first column, as the walk placed it
    DWORD rows_left;  // rows of its span past the table's last
};

struct span_search {
    DWORD rows;  // rows of the table walked
    std::vector<running_span>* running;
};

int FindRunningSpan(void* data, const html_table_cell_place& place) {
    const span_search* search = static_cast<span_search*>(data);
    if (place.column >= HTML_TABLE_GRID_COLUMNS) return 0;
    const DWORD rows_in = search->rows - place.row;
    const DWORD span = Span(place.cell, "rowspan", HTML_TABLE_MAX_ROWSPAN);
    if (span > rows_in) search->running->push_back({place.cell, place.column, span - rows_in});
    return 0;
}

// An empty td in the tree of like, to hold a gap of a row open.
html_node* GapCell(html_node* like) {
    html_node* node = NewHtmlNode(like, HTML_START_TAG);
    if (!node) return nullptr;
    node->element = NewHtmlString(like, "td", 2);
    if (!node->element) return nullptr;
    node->tag = IsNamed(like, "td") || !LookupTag("td") ? like->tag : LookupTag("td");
    node->closed = 1;
    return node;
}

// Puts node in tr before the cell before (at the row's end when null).
void PutInRow(html_node* tr, html_node* before, html_node* node) {
    if (before) InsertBefore(before, node);
    else AppendHtmlChild(tr, node);
}

// The first row of the next table takes the running spans as cells of
// their own, each with the rest of its rows, at the column it stood in, so
// the row's own cells keep the columns the spans left them. A span past
// the row's last cell is reached through an empty cell over the gap. The
// cell running on is cut at the table's end.
STATUS ContinueSpans(html_node* tr, std::vector<running_span> running, DWORD rows_after) {
    std::stable_sort(running.begin(), running.end(),
                     [](const running_span& a, const running_span& b) { return a.column < b.column; });
    uint64_t covered = 0;
    for (const running_span& span : running) {
        const DWORD columns = Span(span.cell, "colspan", HTML_TABLE_MAX_COLSPAN);
        const DWORD width = columns < HTML_TABLE_GRID_COLUMNS - span.column ? columns
                                                                             : HTML_TABLE_GRID_COLUMNS - span.column;
        covered |= (width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1)) << span.column;
    }
    size_t next = 0;
    DWORD at = 0;  // the column the next cell put in the row takes
    auto put_spans = [&](DWORD up_to, html_node* before) -> STATUS {
        for (; next < running.size() && running[next].column <= up_to; ++next) {
            const running_span& span = running[next];
            if (at < span.column) {
                html_node* gap = GapCell(span.cell);
                if (!gap) return STATUS_OUT_OF_MEMORY;
                PutInRow(tr, before, gap);
                const STATUS status = SetNumber(gap, "colspan", span.column - at);
                if (status != NOERROR) return status;
                at = span.column;
            }
            html_node* rest = EmptyCopy(span.cell, nullptr, tr);
            if (!rest) return STATUS_OUT_OF_MEMORY;
            Unlink(rest);
            PutInRow(tr, before, rest);
            const DWORD rows = span.rows_left < rows_after ? span.rows_left : rows_after;
            STATUS status = SetNumber(rest, "rowspan", rows);
            if (status == NOERROR)
                status = SetNumber(span.cell, "rowspan",
                                   Span(span.cell, "rowspan", HTML_TABLE_MAX_ROWSPAN) - span.rows_left);
            if (status != NOERROR) return status;
            at += Span(span.cell, "colspan", HTML_TABLE_MAX_COLSPAN);
        }
        return NOERROR;
    };
    // The row's own cells as the walk places them, the spans' positions
    // covered.
    DWORD column = 0;
    for (html_node* cell = tr->content; cell; cell = cell->next) {
        if (!IsCell(cell)) continue;
        while (column < HTML_TABLE_GRID_COLUMNS && (covered >> column & 1u)) ++column;
        const STATUS status = put_spans(column, cell);
        if (status != NOERROR) return status;
        const DWORD columns = Span(cell, "colspan", HTML_TABLE_MAX_COLSPAN);
        column += columns;
        at += columns;
    }
    return put_spans(~DWORD{0}, nullptr);
}

// The rows past the grid's, HTML_TABLE_MAX_ROWS at a time, each moved to a
// further table after the table; a cell spanning rows past a table's end
// goes on in the next one (at most one for each of the grid's columns).
STATUS SplitRows(html_import_context* context, html_node* table) {
    const std::vector<html_node*> rows = RowsOf(table);
    if (rows.size() <= HTML_TABLE_MAX_ROWS) return NOERROR;
    std::vector<html_node*> pieces(1, table);
    for (size_t first = HTML_TABLE_MAX_ROWS; first < rows.size(); first += HTML_TABLE_MAX_ROWS) {
        html_node* piece = EmptyCopy(table, pieces.back(), nullptr);
        if (!piece) return STATUS_OUT_OF_MEMORY;
        pieces.push_back(piece);
        for (size_t i = first; i < rows.size() && i < first + HTML_TABLE_MAX_ROWS; ++i) {
            Unlink(rows[i]);
            AppendHtmlChild(piece, rows[i]);
        }
    }
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        std::vector<running_span> running;
        span_search search{HTML_TABLE_MAX_ROWS, &running};
        WalkTableCells(context, pieces[i]->content, 0, HTML_TABLE_MAX_ROWS, HTML_TABLE_GRID_COLUMNS,
                       FindRunningSpan, &search);
        if (running.empty()) continue;
        const size_t first = (i + 1) * HTML_TABLE_MAX_ROWS;
        const STATUS status = ContinueSpans(rows[first], running, static_cast<DWORD>(rows.size() - first));
        if (status != NOERROR) return status;
    }
    return NOERROR;
}

struct placed_cell {
    html_node* cell;
    DWORD row;
    DWORD band;  // the cell's column / HTML_TABLE_GRID_COLUMNS
};

int CollectCell(void* data, const html_table_cell_place& place) {
    auto* cells = static_cast<std::vector<placed_cell>*>(data);
    if (place.column >= HTML_TABLE_GRID_COLUMNS)
        cells->push_back({place.cell, place.row, place.column / HTML_TABLE_GRID_COLUMNS});
    return 0;
}

// The cells standing at the grid's last column or past it, each band of
// HTML_TABLE_GRID_COLUMNS columns moved to a further table after the table,
// in band order; bands without any text are left where they are.
STATUS SplitColumns(html_import_context* context, html_node* table) {
    std::vector<placed_cell> cells;
    WalkTableCells(context, table->content, 0, HTML_TABLE_MAX_ROWS, HTML_TABLE_GRID_COLUMNS, CollectCell, &cells);
    if (cells.empty()) return NOERROR;
    DWORD bands = 0;
    for (const placed_cell& placed : cells)
        if (placed.band + 1 > bands) bands = placed.band + 1;
    std::vector<char> shown(bands, 0);
    for (const placed_cell& placed : cells)
        if (placed.cell->content) shown[placed.band] = 1;
    std::vector<html_node*> pieces(bands, nullptr);
    html_node* after = table;
    for (DWORD band = 1; band < bands; ++band) {
        if (!shown[band]) continue;
        pieces[band] = EmptyCopy(table, after, nullptr);
        if (!pieces[band]) return STATUS_OUT_OF_MEMORY;
        after = pieces[band];
    }
    // A band's table has a row for each of the table's rows up to its
    // last cell's, so each cell keeps its row.
    const std::vector<html_node*> rows = RowsOf(table);
    std::vector<std::vector<html_node*>> band_rows(bands);
    for (const placed_cell& placed : cells) {
        html_node* piece = pieces[placed.band];
        if (!piece || placed.row >= rows.size()) continue;
        std::vector<html_node*>& own = band_rows[placed.band];
        while (own.size() <= placed.row) {
            html_node* tr = EmptyCopy(rows[own.size()], nullptr, piece);
            if (!tr) return STATUS_OUT_OF_MEMORY;
            own.push_back(tr);
        }
        Unlink(placed.cell);
        AppendHtmlChild(own[placed.row], placed.cell);
    }
    return NOERROR;
}

}  // namespace

STATUS SplitOversizedTable(html_import_context* context, html_node* table) {
    if (!IsTable(table) || TableIsTabRow(context, table->content)) return NOERROR;
    try {
        const STATUS status = SplitRows(context, table);
        return status != NOERROR ? status : SplitColumns(context, table);
    } catch (const std::bad_alloc&) {
        return STATUS_OUT_OF_MEMORY;
    }
}
