/*
 * Works out, in twips, the width of a table and of its columns from width attributes, styles and
 * the room around a nested table. SetTableWidths fills the level with defaults, settles the
 * table's width and then calls FindWidthsPerTable, which divides that width and so relies on it
 * being set. The results are held per nesting level in the session, selected by the context's
 * table_depth, and the column widths are also copied into the context. TableAvailableWidth is
 * plain arithmetic that turns a width or a margin into the room a table may take.
 */
#include "htmlimport/table_widths.h"

#include <stddef.h>
#include <stdlib.h>
#include <strings.h>

#include <cstring>

#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/property.h"
#include "generation/table_builder.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/table_grid.h"
#include "htmlimport/tree_queries.h"

namespace {

// Twips held in a width word; what does not fit is cut to its bounds.
LONG Twips(double value) {
    // Written as a negated test so that a value that is not a number also gives 0.
    if (!(value > 0.0)) return 0;
    if (value >= 65535.0) return 65535;
    return static_cast<LONG>(value);
}

// Inches to twips in 32-bit floats, as lengths are held: 100 pixels come
// to 1,500 twips, not 1,499. The store rounds away the x87's extra
// precision, which would keep 1,499.9999.
LONG InchTwips(float inches) {
    volatile float twips = 1440.0f * inches;
    return Twips(twips);
}

// The number before a "%".
double Percent(const char* value) { return atof(value); }

// Room of the cell or paragraph the nested table is written into: the
// nearest cell record (edges) or paragraph definition (margins) before the
// insertion point whose left is below its right. 0 when none.
LONG RoomAround(const html_import_context* context) {
    for (const record_storage* record = context->insert_after; record; record = record->prev) {
        if (!record->data) continue;
        size_t left = 0;
        size_t right = 0;
        if (record->signature == SIG_CD_TABLECELL || record->signature == SIG_CD_NESTEDTABLECELL) {
            left = offsetof(CDTABLECELL, LeftMargin);
            right = offsetof(CDTABLECELL, RightMargin);
        } else if (record->signature == SIG_CD_PABDEFINITION) {
            // Offsets of the left and right margins in a paragraph definition.
            left = 14;
            right = 16;
        } else {
            continue;
        }
        // The record must reach past the right-hand word, the later of the two.
        if (record->length < right + 2) continue;
        const WORD l = WordAt(record->data, left);
        const WORD r = WordAt(record->data, right);
        // Edges of 1440 and 5760 leave 4320 twips. An empty or reversed pair is passed over and
        // the search goes further back.
        if (l < r) return r - l;
    }
    return 0;
}

// The CSS width of the node, else its width attribute; MemAlloc text or null.
char* WidthValue(html_import_context* context, html_node* node) {
    char* value = FindStyleValue(node, "width", context->css_rules, context->second_css_rules);
    if (!value) value = FindAttrValue(node, "width");
    return value;
}

// Keeps the count between 1 and the array size, so that it can be divided by and used as a loop
// bound.
WORD Columns(WORD columns) {
    if (columns < 1) return 1;
    return columns > HTML_TABLE_LEVEL_COLUMNS ? HTML_TABLE_LEVEL_COLUMNS : columns;
}

bool IsCell(const html_node* node) {
    return node && node->type == HTML_START_TAG && node->element &&
           (SameAsciiName(node->element, "td") || SameAsciiName(node->element, "th"));
}

}  // namespace

// Level 1 is the outermost table and uses slot 0. Null is returned without a session or for a
// level out of range, which callers rely on for their own checks.
html_table_level* TableLevel(html_import_context* context, LONG level) {
    if (!context || !context->session || !context->session->internal) return nullptr;
    if (level < 1 || level > HTML_TABLE_LEVEL_SLOTS) return nullptr;
    return &context->session->internal->generation.html_tables[level - 1];
}

// Returns 1 when the width was given or limited by the surroundings, 0 when the default stands. A
// null context yields depth 0 and so no level, which ends the call before the context is used.
int SetTableWidths(html_import_context* context, html_node* table, WORD columns) {
    const LONG depth = context ? context->table_depth : 0;
    html_table_level* level = TableLevel(context, depth);
    if (!level || !table) return 0;
    const WORD n = Columns(columns);
    level->table_width = static_cast<WORD>(HTML_TABLE_DEFAULT_WIDTH);
    // Every slot is filled, not just the first n, so no width of an earlier table at this level
    // remains.
    for (int c = 0; c < HTML_TABLE_LEVEL_COLUMNS; ++c) {
        level->column_widths[c] = static_cast<WORD>(HTML_TABLE_DEFAULT_WIDTH / n);
        level->column_flags[c] = 0;
    }
    int explicit_width = 0;
    // A nested table is measured against the cell it stands in.
    WORD cell_left = 0;
    WORD cell_right = 0;
    const LONG cell_room =
        depth >= 2 && EnclosingCellEdges(context, table, &cell_left, &cell_right) ? cell_right - cell_left : 0;
    if (const html_attr* width = FindHtmlAttr(table, "width")) {
        const char* value = width->value ? width->value : "";
        // Stays -1 when the width cannot be measured, as for a percentage on an outermost table.
        LONG twips = -1;
        if (!std::strchr(value, '%')) {
            twips = InchTwips(CalculatedMarginFloat(context, value, 7.0f));
        } else if (depth >= 2 && (cell_room > 0 || context->insert_after)) {
            // The edges of the enclosing cell are preferred to the records before the insertion
            // point. With a room of 4320, "50%" gives 2160.
            const LONG room = cell_room > 0 ? cell_room : RoomAround(context);
            if (room > 0) twips = Twips(room * Percent(value) / 100.0);
        }
        // A width of nothing leaves the default, as no width does.
        if (twips > 0) {
            level->table_width = static_cast<WORD>(twips);
            explicit_width = 1;
        }
        if (strcasecmp(value, "100%") == 0) global_adjustable_table = 1;
    }
    if (cell_room > 0) {
        // At most the cell's room; the whole of it without a width.
        if (!explicit_width || level->table_width > cell_room) {
            level->table_width = static_cast<WORD>(cell_room);
            explicit_width = 1;
        }
    } else if (depth >= 2) {
        // Without known cell edges the table is at least kept no wider than the table around it.
        const html_table_level* outer = TableLevel(context, depth - 1);
        if (outer && outer->table_width != 0 && outer->table_width < level->table_width) {
            level->table_width = outer->table_width;
            explicit_width = 1;
        }
    }
    // Must be set before the call below, which reads it to leave tab rows out.
    context->tab_table_flags[depth] = TableIsTabRow(context, table->content) ? 1 : 0;
    FindWidthsPerTable(context, table, n);
    return explicit_width;
}

void FindWidthsPerTable(html_import_context* context, html_node* table, WORD columns) {
    const LONG depth = context ? context->table_depth : 0;
    html_table_level* level = TableLevel(context, depth);
    if (!level || !table) return;
    const WORD n = Columns(columns);
    const int tabbed = context->tab_table_flags[depth] ? 1 : 0;
    // Marks the columns that have been given a width; the first row to give one decides.
    bool seen[HTML_TABLE_LEVEL_COLUMNS] = {};

    char* own = WidthValue(context, table);
    // Only a table with an absolute width has its columns scaled to it at the end.
    const bool absolute = own && !std::strchr(own, '%');
    MemFree(own);

    const LONG table_width = level->table_width;
    for (int c = 0; c < HTML_TABLE_LEVEL_COLUMNS; ++c) {
        // Starts each column with an equal share of the settled table width, which stands for
        // columns no cell gives a width.
        level->column_widths[c] = static_cast<WORD>(table_width / n);
        level->column_flags[c] = 0;
    }

    html_node* row = FindTagRecursively(table->content, "tr", nullptr, nullptr, nullptr);
    for (; row; row = row->next) {
        if (!IsStartTagged(row, TAG_TR)) continue;
        if (tabbed && TableIsTabRow(context, row)) continue;
        bool spanned = false;
        html_node* cell = FindTagRecursively(row->content, "td", "th", nullptr, nullptr);
        for (; cell; cell = cell->next) {
            DWORD at_row = 0;
            DWORD column = 0;
            // A cell found below a row without cells of its own belongs to
            // a nested table.
            if (!IsCell(cell) || cell->parent != row) break;
            if (!TableCellPosition(context, cell, tabbed, &at_row, &column) || column >= HTML_TABLE_LEVEL_COLUMNS)
                break;
            const html_attr* colspan = FindHtmlAttr(cell, "colspan");
            // The width of a spanning cell cannot be assigned to one column, so the row ends here.
            // Widths already taken from its earlier cells are kept.
            if (colspan && colspan->value && atoi(colspan->value) > 1) {
                spanned = true;
                break;
            }
            if (seen[column]) continue;
            char* value = WidthValue(context, cell);
            if (!value) continue;
            LONG twips = 0;
            if (!std::strchr(value, '%')) {
                twips = InchTwips(CalculatedMarginFloat(context, value, static_cast<float>(6.0 / n)));
            } else {
                // A percentage is taken of the table's width: 25% of 8000 gives 2000.
                twips = Twips(Percent(value) / 100.0 * table_width);
            }
            MemFree(value);
            level->column_widths[column] = static_cast<WORD>(twips);
            // A width of 0 counts as given too, so later rows do not replace it.
            seen[column] = true;
        }
        if (spanned) continue;
        bool all = true;
        for (WORD c = 0; c < n; ++c) all = all && seen[c];
        // Once every column has a width, further rows cannot change anything.
        if (all) break;
    }

    // Summed in 32 bits: 64 columns of up to 65,535 twips each.
    DWORD sum = 0;
    for (WORD c = 0; c < n; ++c) sum += level->column_widths[c];
    // A sum of 0 must be kept out, as it is the divisor below.
    if (absolute && sum != 0) {
        const double ratio = sum == static_cast<DWORD>(table_width) ? 1.0 : static_cast<double>(table_width) / sum;
        // A difference within one percent is left alone. With a table of 6000 and columns of 1000
        // and 2000 the ratio is 2, and they become 2000 and 4000.
        if (ratio < 0.99 || ratio > 1.01) {
            // Multiplied before dividing, so whole results stay whole.
            for (WORD c = 0; c < n; ++c) {
                const double scaled = static_cast<double>(level->column_widths[c]) * table_width / sum;
                level->column_widths[c] = static_cast<WORD>(Twips(scaled));
            }
        }
    }
    if (depth >= 1 && depth <= HTML_TABLE_LEVELS) {
        // The context's copy is indexed by the level itself, unlike the session's slots.
        for (int c = 0; c < HTML_TABLE_GRID_COLUMNS; ++c)
            context->table_column_widths[depth][c] = level->column_widths[c];
    }
}

// Takes the first that applies: an explicit width, the TableMarginRight property less the left
// margin, or the page width less the left margin.
LONG TableAvailableWidth(const char* properties, LONG left_margin, WORD table_width, int explicit_width) {
    LONG available = 0;
    char value[PROPERTY_BUFFER_SIZE];
    if (explicit_width && table_width != 0) {
        available = table_width;
    } else if (properties && ExtractPropertySized(properties, "TableMarginRight=", value, sizeof value)) {
        const double right = 1440.0 * atof(value);
        // Bounded before the conversion, because a double outside the range of LONG has no defined
        // result. A value of "6.5" gives 9360, and a left margin of 1440 then leaves 7920.
        available = right > 2.0e9 ? 2000000000L : right < -2.0e9 ? -2000000000L : static_cast<LONG>(right);
        available -= left_margin;
    } else {
        available = HTML_TABLE_PAGE_WIDTH - left_margin;
    }
    // A right margin at or left of the left one leaves no room, so the page is tried, and after it
    // the default width.
    if (available <= 0) available = HTML_TABLE_PAGE_WIDTH - left_margin;
    if (available <= 0) available = HTML_TABLE_DEFAULT_WIDTH;
    return available;
}
