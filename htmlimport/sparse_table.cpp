/*
 * Writes the empty frame of an HTML table as a fixed run of records: pre-table, border, table
 * begin, cells, table end and closing paragraph. Each step leaves its status in the context and
 * generation goes on after a failure, while a separate accumulator keeps the first one for the
 * result. The context's properties text and the grid of the current depth are read throughout, so
 * they must be ready beforehand. The cell records are remembered per nesting level, so that the
 * lookup by table, row and column can find them while content is filled in.
 */
#include "htmlimport/sparse_table.h"

#include <stdlib.h>
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/retrieval.h"
#include "generation/table_builder.h"
#include "generation/table_properties.h"
#include "htmlimport/block_elements.h"
#include "htmlimport/border_settings.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/list_elements.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/table_grid.h"
#include "htmlimport/table_widths.h"
#include "htmlimport/tree_queries.h"
#include "platform/messages.h"

namespace {

constexpr WORD kTwipsPerInch = 1440;
constexpr WORD kPreTableLength = 48;
constexpr WORD kBorderInfoLength = 60;
constexpr WORD kTableBeginLength = 14;
constexpr WORD kCellLength = 18;
constexpr WORD kTableEndLength = 8;
constexpr WORD kCellDefinitionLength = 92;
// Room for a pre-table record that TableName= lengthens.
constexpr DWORD kPreTableCapacity = 1024;
constexpr WORD kMinHorizontalSpacing = 40;
constexpr WORD kMinVerticalSpacing = 60;
// Twips between one cell's right edge and the left edge of the next. Horizontal spacing shifts the
// whole row and does not widen this gap.
constexpr WORD kCellGap = 45;
// A cell's share of the table width is stored in units of this whole: half the table is 14400.
constexpr WORD kWholeTableFraction = 28800;
constexpr DWORD kAdaptsToWindow = 0x1;
constexpr BYTE kTabbedViewer = 4;
// The left margin and available width of a table fitted to the window.
constexpr LONG kFitLeft = 1080;
constexpr LONG kFitWidth = 11520;
constexpr size_t kFrameTextSize = 1024;

// The first failure of a run of records; later successes do not hide it.
struct FirstFailure {
    STATUS status = NOERROR;
    void Add(STATUS s) {
        if (status == NOERROR && s != NOERROR) status = s;
    }
};


// A 16-bit twips field takes what fits.
WORD Clamp16(double value) {
    // The negated test also catches NaN, which compares false with everything and has no defined
    // conversion to an integer.
    if (!(value > 0.0)) return 0;
    if (value >= 65535.0) return 65535;
    // The fraction is dropped, so callers that want the nearest twip add 0.5 and take the floor
    // first.
    return static_cast<WORD>(value);
}

// Matches opening tags in any letter case. A null node or one without a name gives false, so a
// missing parent or sibling can be passed directly.
bool Named(const html_node* node, const char* name) {
    return node && node->type == HTML_START_TAG && node->element && strcasecmp(node->element, name) == 0;
}

// The list must end with a null pointer, which is what stops the loop when nothing matches.
bool NamedAny(const html_node* node, const char* const* names) {
    for (; *names; ++names)
        if (Named(node, *names)) return true;
    return false;
}

// Overwrites the context's status even with NOERROR, so it tells of the latest step alone;
// out_of_memory, once set, is not cleared here. GenerateSparseTable therefore collects failures
// separately.
STATUS Keep(html_import_context* context, STATUS status) {
    context->status = status;
    if (status == STATUS_OUT_OF_MEMORY) context->out_of_memory = 1;
    return status;
}

// The length is passed apart from the record, because the pre-table record can grow while
// properties are applied to it.
STATUS Write(html_import_context* context, const BYTE* record, WORD signature, DWORD length) {
    return Keep(context, CopyCDUpdatedToRec(record, signature, length, context));
}

const CDTEXT* TextTemplate(const chunk_process_state* state) {
    TarvoRTItem* item = state->sink.item;
    return item && item->internal ? &item->internal->cdtext_template : nullptr;
}

// A property's number in inches, to twips; false without the property.
bool PropertyInches(const char* properties, const char* key, double* twips) {
    // On false *twips is untouched, so the caller's default stands. A value of "0.5" gives 720;
    // text that does not begin with a number gives 0 and still counts as found.
    char value[PROPERTY_BUFFER_SIZE];
    if (!properties || !ExtractPropertySized(properties, key, value, sizeof value)) return false;
    *twips = kTwipsPerInch * atof(value);
    return true;
}

// The record at the insertion point is an empty text after a paragraph
// reference, in a block that the table may open its paragraph in.
bool ReusesParagraph(const record_storage* at, const html_node* table) {
    // Just the table's direct parent is tested: a table in a span inside a div gets a paragraph of
    // its own.
    static const char* const kBlocks[] = {"div", "p", "center", "ol", "ul", nullptr};
    // The caller moves the insertion point in front of this text, so a text that holds characters
    // would end up behind the table.
    return at && (at->signature == SIG_CD_TEXT || at->signature == SIG_CD_TEXT_RTL) && at->length == 8 &&
           at->prev && at->prev->signature == SIG_CD_PABREFERENCE && NamedAny(table->parent, kBlocks);
}

// The left margin that the paragraph in force before the table gives.
LONG MarginOfParagraph(const record_storage* before) {
    if (!before || before->signature != SIG_CD_PABREFERENCE || before->length < 4) return kTwipsPerInch;
    const WORD id = WordOrZero(before->data, before->length, 2);
    // Searching backwards makes the nearest earlier definition win when an id was defined more
    // than once.
    for (const record_storage* r = before->prev; r; r = r->prev) {
        if (r->signature != SIG_CD_PABDEFINITION || WordOrZero(r->data, r->length, 4) != id) continue;
        const WORD flags = WordOrZero(r->data, r->length, 68);
        // The order of these tests decides: 0x10 with its word at offset 76 goes before 0x4 with
        // the word at 72, and both go before 0x300, which ignores the stored margins and gives one
        // inch.
        if (flags & 0x10) return WordOrZero(r->data, r->length, 76);
        if (flags & 0x4) return WordOrZero(r->data, r->length, 72);
        if (flags & 0x300) return kTwipsPerInch;
        const WORD first = WordOrZero(r->data, r->length, 18);
        return first ? first : WordOrZero(r->data, r->length, 14);
    }
    return kTwipsPerInch;
}

// Finds the key anywhere in the text, even inside a value or a longer name. The comparison stops
// at the terminating zero, so a key longer than the rest of the text is not read past its end.
bool HasKeyNoCase(const char* properties, const char* key) {
    if (!properties) return false;
    const size_t length = std::strlen(key);
    for (const char* p = properties; *p; ++p)
        if (strncasecmp(p, key, length) == 0) return true;
    return false;
}

// CellBorder= normalised into the border byte and word of every cell.
void CellBorders(const char* properties, BYTE* border, WORD* word) {
    *border = 0;
    *word = 0;
    char value[PROPERTY_BUFFER_SIZE];
    if (!properties || !ExtractPropertySized(properties, "CellBorder=", value, sizeof value)) return;
    // Each side owns two bits of the byte and four of the word, so multiplying by a style of 1 or
    // 2 cannot reach a neighbour's bits: 0x40 * 2 is 0x80.
    static const BYTE kByteBits[4] = {0x10, 0x40, 0x01, 0x04};
    static const WORD kWordBits[4] = {0x100, 0x1000, 0x1, 0x10};
    int previous = 0;
    char last = '\0';
    for (int side = 0; side < 4; ++side) {
        // Sides beyond the end of the value repeat its last character: "1" sets all four sides and
        // gives 0x55 and 0x1111, while "10" sets the first side alone and gives 0x10 and 0x100.
        char ch = value[0] ? last : '\0';
        const size_t length = std::strlen(value);
        if (static_cast<size_t>(side) < length) ch = value[side];
        int v = -1;
        switch (ch) {
        case '0': case 'N': case 'n': v = 0; break;
        case '1': case 'S': case 's': v = 1; break;
        case '2': case 'D': case 'd': v = 2; break;
        default: break;
        }
        if (v < 0) {
            // The first side has no earlier one to copy, so an unknown character here means no
            // borders at all. An empty value ends here too, as its character is zero.
            if (side == 0) {
                *border = 0;
                *word = 0;
                return;
            }
            // An unknown character later on takes the style of the side before it: "1x0" is read
            // as 1, 1, 0, 0.
            v = previous;
        }
        if (v) {
            *border = static_cast<BYTE>(*border | kByteBits[side] * v);
            *word = static_cast<WORD>(*word | kWordBits[side] * v);
        }
        previous = v;
        last = ch;
    }
}

// The table's spacing from the properties (inches), else its attribute
// (pixels); keeps what it had without either.
void Spacing(html_import_context* context, html_node* table, const char* key, const char* attribute, WORD* out) {
    double twips = 0;
    // The value is rounded to the nearest twip: 0.03 inches are 43.2 twips and give 43.
    if (PropertyInches(context->properties, key, &twips)) {
        *out = Clamp16(std::floor(twips + 0.5));
        return;
    }
    // A pixel counts as 20 twips and its fraction is dropped: "3" gives 60 and "2.5" gives 40. An
    // attribute that is zero, negative or no number gives 0, which still replaces the earlier
    // spacing.
    char* value = FindAttrValue(table, attribute);
    if (value) {
        *out = Clamp16(atof(value) > 0 ? static_cast<double>(atol(value)) * 20.0 : 0.0);
        MemFree(value);
    }
}

// Leaves *out alone when the cell has no such style, but a padding of zero does replace it. Call
// it after Spacing, or Spacing may overwrite the style's value.
void CssPadding(html_import_context* context, html_node* cell, const char* name, WORD* out) {
    char* value = FindStyleValue(cell, name, context->css_rules, context->second_css_rules);
    if (!value) return;
    const float inches = CalculatedMarginFloat(context, value, 0.0f);
    MemFree(value);
    *out = Clamp16(std::floor(inches * 1440.0 + 0.5));
}

// The paragraph after a table, on the definition in force where the table
// began: for a nested table that of its cell (or of a block in the cell),
// whose margins were fitted to the cell when it was written.
STATUS ClosingParagraph(html_import_context* context, chunk_process_state* state, LONG depth) {
    // All three records are attempted even when an earlier one fails; the first failure is
    // returned.
    FirstFailure failure;
    failure.Add(EmitParagraphRecord(state, context));
    failure.Add(EmitReference(state, context, context->table_pabdef_ids[depth]));
    failure.Add(EmitEmptyText(state, context));
    return failure.status;
}

}  // namespace

// Searches every level instead of the current one, so an outer table is still found while a table
// nested in it is being handled.
int SkeletonCellRecord(const html_import_context* context, const html_node* table, DWORD row, DWORD column,
                       record_storage** record) {
    // Cleared first, so the caller sees null on each path without a record: a missing argument, an
    // unknown table, a position outside the grid or a cell whose write failed.
    if (record) *record = nullptr;
    if (!context || !table) return 0;
    for (int level = 1; level <= HTML_TABLE_LEVELS; ++level) {
        const html_table_skeleton& skeleton = context->table_skeletons[level];
        if (skeleton.table != table) continue;
        // Without a cell list the result is still 1, but the record stays null.
        if (record && skeleton.cells && row < skeleton.rows && column < skeleton.columns)
            *record = skeleton.cells[row * skeleton.columns + column];
        return 1;
    }
    return 0;
}

STATUS GenerateSparseTable(WORD columns, WORD rows, html_import_context* context, chunk_process_state* state,
                           html_node* table) {
    if (!context || !state || !table) return STATUS_BAD_ARGUMENT;
    const LONG depth = context->table_depth;
    html_table_level* level = TableLevel(context, depth);
    // The skeletons and paragraph ids are indexed by the depth itself, the grids further down by
    // depth less one; a depth out of range must stop here.
    if (!level || depth > HTML_TABLE_LEVELS) return STATUS_BAD_ARGUMENT;
    const bool nested = depth >= 2;
    // The count is held to the grid's limit because it indexes the column widths, the cell texts
    // and the span arrays below; columns beyond it get no cell record.
    const WORD n = columns < 1 ? 1 : columns > HTML_TABLE_GRID_COLUMNS ? HTML_TABLE_GRID_COLUMNS : columns;
    // A table with no rows still gets one cell: a table record needs one.
    const WORD m = rows < 1 ? 1 : rows > HTML_TABLE_MAX_ROWS ? static_cast<WORD>(HTML_TABLE_MAX_ROWS) : rows;
    const char* properties = context->properties;
    FirstFailure failure;

    html_table_skeleton& skeleton = context->table_skeletons[depth];
    skeleton.table = table;
    skeleton.rows = static_cast<BYTE>(m);
    skeleton.columns = static_cast<BYTE>(n);
    // Records after the insertion point: the table goes in among them.
    skeleton.inserted = context->insert_after && context->insert_after->next ? 1 : 0;
    // Stays null until the closing records are written, so that it does not name the end of an
    // earlier table at this level.
    skeleton.last = nullptr;
    // The level's cell list grows to the table; without it cells are found
    // by walking the table's records.
    const DWORD cellCount = static_cast<DWORD>(m) * n;
    if (cellCount > skeleton.cells_room) {
        // The old pointers belong to an earlier table, so the list is replaced without copying
        // them. If the allocation fails, the room becomes 0 and the next table at this level tries
        // again.
        std::free(skeleton.cells);
        skeleton.cells = static_cast<record_storage**>(std::calloc(cellCount, sizeof *skeleton.cells));
        skeleton.cells_room = skeleton.cells ? cellCount : 0;
    } else if (skeleton.cells) {
        std::memset(skeleton.cells, 0, cellCount * sizeof *skeleton.cells);
    }

    // 1. Widths (and the level's tab-table flag).
    const int explicit_width = SetTableWidths(context, table, n);
    const bool tabbed = context->tab_table_flags[depth] != 0;

    // 2. The opening paragraph: an empty one the table stands in is reused.
    record_storage* before = RecordAtInsertion(context);
    // A tabbed table, or one standing in a reused paragraph, gets the begin and end pair even
    // without a border.
    bool framed = tabbed;
    if (ReusesParagraph(before, table)) {
        // Steps from the empty text back to the paragraph reference before it. The table's records
        // go between the two, and step 5 reads the margin from this same reference.
        before = before->prev;
        context->insert_after = before;
        framed = true;
    } else {
        failure.Add(EmitParagraphRecord(state, context));
        // Definition 1 is referenced unless the list item call puts another id here.
        WORD id = 1;
        failure.Add(ImportTableStartInListItem(state, context, &id));
        failure.Add(EmitReference(state, context, id));
    }

    // 3. The frame.
    char frame[kFrameTextSize];
    CalculateBorderSettingFromHTML(context, table, frame, sizeof frame, 0);
    // Step 9 tests this same value to write the matching end, so a begun frame is also closed.
    const bool begun = framed || frame[0] != '\0';
    if (begun) failure.Add(Keep(context, GenerateCDBeginToRec(SIG_CD_PRETABLEBEGIN, 1, context)));

    // 4. The pre-table record.
    BYTE pre[kPreTableCapacity] = {};
    DWORD preLength = kPreTableLength;
    PutWord(pre, 0, SIG_CD_PRETABLEBEGIN);
    PutWord(pre, 2, kPreTableLength);
    const bool adjustable = global_adjustable_table != 0;
    DWORD flags = adjustable ? kAdaptsToWindow : 0;
    pre[8] = static_cast<BYTE>(m);
    pre[9] = static_cast<BYTE>(n);
    DWORD mask = 0;
    // Column c sets bit c, so flagged columns 0 and 2 give 5. The mask has 32 bits; columns from
    // the 33rd on have none.
    for (WORD c = 0; c < n && c < 32; ++c)
        if (level->column_flags[c]) mask |= 1UL << c;
    PutDword(pre, 12, mask);
    if (tabbed) pre[20] = kTabbedViewer;
    PutDword(pre, 4, flags);
    // The defaults are in the record before the properties are applied to it, so a property can
    // replace them. The length goes in by address and comes back as the one to write.
    ApplyPropertiesToTableRecord(context->session, state, SIG_CD_PRETABLEBEGIN, pre, &preLength, sizeof pre,
                                 properties, TRUE);

    // 5. The left margin.
    double leftTwips = 0;
    // The margin is taken from the first source that has one: the property, where "1.25" gives
    // 1800 twips, then the enclosing cell's edge, then the paragraph before the table.
    LONG left = kTwipsPerInch;
    WORD cellLeft = 0;
    if (PropertyInches(properties, "TableMarginLeft=", &leftTwips))
        left = leftTwips >= 65535.0 ? 65535 : leftTwips <= 0.0 ? 0 : static_cast<LONG>(leftTwips);
    else if (nested && EnclosingCellEdges(context, table, &cellLeft, nullptr))
        left = cellLeft;  // a nested table starts at its cell's edge, not the page's margin
    else
        left = MarginOfParagraph(before);

    // 6, 7. The available width; a table fitted to the window.
    LONG available = TableAvailableWidth(properties, left, level->table_width, explicit_width);
    char value[PROPERTY_BUFFER_SIZE];
    if (properties && ExtractPropertySized(properties, "TableWidth=", value, sizeof value) &&
        strncasecmp(value, "FIT", 3) == 0 && strcasecmp(value, "FIT_TO_WINDOW") == 0) {
        // Read back from the record, low byte first, because the properties may have set other
        // bits than the local flags hold.
        flags = static_cast<DWORD>(pre[4] | pre[5] << 8 | pre[6] << 16 | static_cast<DWORD>(pre[7]) << 24) |
                kAdaptsToWindow;
        PutDword(pre, 4, flags);
        // A table that states its own nonzero width keeps its margin and width here; just the flag
        // is added.
        if (!explicit_width || level->table_width == 0) {
            left = kFitLeft;
            available = kFitWidth;
        }
    }
    // Set again because the properties were applied after the first time and may have changed this
    // byte.
    if (adjustable) pre[4] = static_cast<BYTE>(pre[4] | kAdaptsToWindow);
    // The record is written this late because its flags can still change in step 7.
    failure.Add(Write(context, pre, SIG_CD_PRETABLEBEGIN, preLength));

    // 8. Where the cell lookup starts.
    if (!table->table_anchor) table->table_anchor = context->insert_after ? context->insert_after : context->last_record;

    // 9. The border record and the end of the frame.
    if (begun) {
        CalculateBorderSettingFromHTML(context, table, frame, sizeof frame, 0);
        if (frame[0] || HasKeyNoCase(properties, "BorderColor=") || HasKeyNoCase(properties, "BorderEffects=") ||
            HasKeyNoCase(properties, "BorderThickness")) {
            BYTE border[kBorderInfoLength] = {};
            PutWord(border, 0, SIG_CD_BORDERINFO);
            PutWord(border, 2, kBorderInfoLength);
            ApplyPropertiesToBorderRecord(context->session, SIG_CD_BORDERINFO, border, sizeof border, sizeof border,
                                          properties ? properties : "", TRUE);
            // The frame text is applied on top of the properties. Its status goes into the context
            // and not into the result, and the border record is written either way.
            if (frame[0])
                Keep(context, ApplyPropertiesToBorderRecord(context->session, SIG_CD_BORDERINFO, border,
                                                            sizeof border, sizeof border, frame, FALSE));
            failure.Add(Write(context, border, SIG_CD_BORDERINFO, sizeof border));
        }
        failure.Add(Keep(context, GenerateCDEndToRec(SIG_CD_PRETABLEBEGIN, 1, context)));
    }

    // 10. The table begin.
    BYTE begin[kTableBeginLength] = {};
    const BYTE beginSignature = nested ? SIG_CD_NESTEDTABLEBEGIN : SIG_CD_TABLEBEGIN;
    begin[0] = beginSignature;
    begin[1] = kTableBeginLength;
    WORD horizontal = 0;
    WORD vertical = 0;
    Spacing(context, table, "cellspacing=", "cellspacing", &horizontal);
    Spacing(context, table, "cellpadding=", "cellpadding", &vertical);
    // The padding of one cell stands for the whole table, and replaces the spacing found above
    // where that cell's style gives a value.
    if (html_node* cell = FindTagRecursively(table->content, "td", "th", nullptr, nullptr)) {
        CssPadding(context, cell, "padding-top", &vertical);
        CssPadding(context, cell, "padding-right", &horizontal);
    }
    PutWord(begin, 2, static_cast<WORD>(left));
    // Offsets 4 and 6 hold the spacing raised to a minimum, offsets 8 and 10 the plain values:
    // cellspacing 1 gives 40 at offset 4 and 20 at offset 8.
    PutWord(begin, 4, horizontal > kMinHorizontalSpacing ? horizontal : kMinHorizontalSpacing);
    PutWord(begin, 6, vertical > kMinVerticalSpacing ? vertical : kMinVerticalSpacing);
    PutWord(begin, 8, horizontal);
    PutWord(begin, 10, vertical);
    PutWord(begin, 12, static_cast<WORD>(0x2 | ((!properties || !properties[0] || adjustable) ? 0x1 : 0)));
    DWORD beginLength = kTableBeginLength;
    ApplyPropertiesToTableRecord(context->session, state, beginSignature, begin, &beginLength, sizeof begin,
                                 properties, TRUE);
    failure.Add(Write(context, begin, beginSignature, kTableBeginLength));
    // Read back from the record, as the properties may have changed the spacing that positions the
    // cells.
    horizontal = static_cast<WORD>(begin[8] | begin[9] << 8);

    // 11, 12. Paragraph ids from the item's; the cells' borders.
    SetLastPABID(state);
    BYTE borderByte = 0;
    WORD borderWord = 0;
    CellBorders(properties, &borderByte, &borderWord);

    // 13. The cells.
    const html_table_grid& grid = context->table_grids[depth - 1];
    const BYTE cellSignature = nested ? SIG_CD_NESTEDTABLECELL : SIG_CD_TABLECELL;
    // This width is a divisor below, so a table width of zero is replaced by the default.
    const LONG tableWidth = level->table_width ? level->table_width : HTML_TABLE_DEFAULT_WIDTH;
    // The equal share of a table that does not adapt: 9360 twips over 4 columns are 2340 each, and
    // 2340 * 28800 / 9360 is 7200.
    const DWORD evenFraction = static_cast<DWORD>(available / n) * kWholeTableFraction / static_cast<DWORD>(available);
    for (WORD r = 0; r < m; ++r) {
        LONG x = left;
        for (WORD c = 0; c < n; ++c) {
            // An adjustable table gives each column its own share: 2880 of 11520 twips is a
            // quarter, or 7200.
            const WORD w = level->column_widths[c];
            const DWORD fraction =
                adjustable ? static_cast<DWORD>(w) * kWholeTableFraction / static_cast<DWORD>(tableWidth) : evenFraction;
            BYTE cell[kCellLength] = {};
            cell[0] = cellSignature;
            cell[1] = kCellLength;
            cell[2] = static_cast<BYTE>(r);
            cell[3] = static_cast<BYTE>(c);
            // With left 1440, spacing 40 and widths of 2880, the first cell runs from 1480 to
            // 4360. Then x is 4365 and the second cell starts at 4405, which is 45 past the first
            // one's end.
            const WORD leftEdge = Clamp16(static_cast<double>(x) + horizontal);
            const WORD rightEdge = Clamp16(static_cast<double>(leftEdge) + w);
            PutWord(cell, 4, leftEdge);
            PutWord(cell, 6, rightEdge);
            PutWord(cell, 8, static_cast<WORD>(fraction > 0xFFFF ? 0xFFFF : fraction));
            cell[10] = borderByte;
            cell[11] = static_cast<BYTE>(0x2 | (grid.span_flags[r][c] & 0xC));
            PutWord(cell, 12, borderWord);
            // A span of zero in the grid counts as one, so a cell covers at least its own
            // position.
            cell[14] = grid.span_rows[r][c] ? grid.span_rows[r][c] : 1;
            cell[15] = grid.span_columns[r][c] ? grid.span_columns[r][c] : 1;
            // Each cell overwrites the level's entry, so after the loops it holds the last
            // column's right edge.
            if (depth < SINK_TABLE_LEVELS) state->sink.cell_right_edge[depth] = rightEdge;
            x += w + kCellGap;

            const STATUS written = Write(context, cell, cellSignature, kCellLength);
            failure.Add(written);
            // Must come straight after the write, before the paragraph records below can become
            // the newest. The index is the one SkeletonCellRecord computes.
            if (skeleton.cells) skeleton.cells[r * n + c] = written == NOERROR ? context->newest_record : nullptr;
            failure.Add(EmitParagraphRecord(state, context));
            _CDPABDEFEXT pab;
            std::memset(&pab, 0, sizeof pab);
            pab.Pab.Header.Signature = SIG_CD_PABDEFINITION;
            pab.Pab.Header.Length = kCellDefinitionLength;
            BYTE* raw = reinterpret_cast<BYTE*>(&pab);
            // Every cell has a definition of its own, since the margins written into it are this
            // cell's edges. The reference after it needs the same id.
            const WORD id = NextDefinitionId(state);
            PutWord(raw, 4, id);
            PutWord(raw, 14, leftEdge);
            PutWord(raw, 16, rightEdge);
            PutWord(raw, 18, leftEdge);
            PutWord(raw, 62, 0x186);
            // The two values differ by 0x300, the bits that MarginOfParagraph tests as well.
            PutWord(raw, 68, adjustable ? 0x794 : 0x494);
            PutWord(raw, 82, 100);
            failure.Add(EmitDefinition(state, context, pab));
            failure.Add(EmitReference(state, context, id));
            // The slot belongs to the column, so each row repeats its text; a null slot is written
            // with length 0.
            const char* slot = level->cell_texts[c];
            failure.Add(Keep(context, GenerateCDTextToRec(slot, slot ? std::strlen(slot) : 0, TextTemplate(state),
                                                          context)));
        }
    }

    // 14. The table end.
    BYTE end[kTableEndLength] = {};
    end[0] = nested ? SIG_CD_NESTEDTABLEEND : SIG_CD_TABLEEND;
    end[1] = kTableEndLength;
    failure.Add(Write(context, end, end[0], kTableEndLength));
    if (debug_level > 2)
        AddInLogMessageText("%s: Sig=%ld Len=%ld sizeof=%ld", 0, nested ? "NestedTableEnd" : "TableEnd",
                            static_cast<long>(end[0]), static_cast<long>(end[1]), static_cast<long>(kTableEndLength));

    // 15. The paragraph after the table, unless a block follows it.
    static const char* const kOwnParagraph[] = {"div", "p", "h1", "h2", "h3", "center", nullptr};
    // Only the next sibling is tested. Headings h4 to h6 and lists are not in the names above, so
    // a table before one of them still gets the paragraph.
    if (!NamedAny(table->next, kOwnParagraph)) failure.Add(ClosingParagraph(context, state, depth));
    skeleton.last = context->newest_record;

    // Later steps that succeeded have overwritten the context's status, so the first failure is
    // put back to agree with the result.
    if (failure.status != NOERROR) Keep(context, failure.status);
    return failure.status;
}
