/*
 * Writes the tables of a rich text record list as HTML, from the table tag down to each cell's
 * attributes. One TableCall lives for each ProcessXMLTable call and its loop sends begin, cell and
 * end records to their handlers, while cell content goes to ProcessXMLStream, which moves the
 * shared cursor current_record. What must outlast a call is kept in the context: one
 * table_level_state per nesting level, the border classes and the flags of the encapsulating
 * table. Closing tags are stacked as elements open, so a handler closes what is open before it
 * writes the next element. The exception is the encapsulating table at level 0, whose table and
 * row tags are tracked by table_open and row_open.
 */
#include "render/tables.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/colour_tables.h"
#include "generation/font_override.h"
#include "render/document_head.h"
#include "render/element_attributes.h"
#include "render/generation_context.h"
#include "render/list_helpers.h"
#include "render/output_buffer.h"
#include "render/paragraphs.h"
#include "render/record_walk.h"
#include "render/table_navigation.h"
#include "render/tabbed_tables.h"
#include "render/tag_stack.h"
#include "render/text_runs.h"
#include "render/url_text.h"
#include "render/xml_stream.h"

// Ids of a data table's header cells, by column (kind 1) and by row (kind
// 4), as they were written; empty where the header cell got none.
struct table_header_ids {
    std::vector<std::string> columns;
    std::vector<std::string> rows;
};

namespace {

constexpr WORD kPreTable = 0xFFFB;
constexpr WORD kBorderInfo = 0xFFFC;
constexpr WORD kTableIDName = 0xFF7A;
constexpr WORD kCellIDName = 0xFF7B;
constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kParagraph = 0x81;
constexpr WORD kParagraphRef = 0x83;
constexpr WORD kDefinition = 0xFF82;
constexpr WORD kBegin = 0xDD;
constexpr WORD kEnd = 0xDE;
constexpr WORD kCellColour = 0xD3;
constexpr WORD kBackgroundRepeat = 0xFFEE;
constexpr WORD kImageReference = 0xFF78;
constexpr WORD kImageReference2 = 0xFF5A;
constexpr DWORD kTextHeader = 8;
constexpr DWORD kLinkFixed = sizeof(CDLINKDATA);
constexpr DWORD kReplicaId = 8;
constexpr WORD kFitWindow = 0x0001;
constexpr WORD kEmboss = 0x0004;
constexpr WORD kExtrude = 0x0008;
constexpr WORD kRightToLeft = 0x0010;
// The union of the single style bits. CellColour uses it both as the mask for the style and, when
// all the bits are set together, as the solid style.
constexpr WORD kSolidStyle = 0x0080 | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x2000 | 0x4000;
// In twips, 1440 to the inch, so 20 inches. The cap also keeps the width within the WORD that
// stores it.
constexpr DWORD kMaxTableWidth = 28800;
constexpr DWORD kMaxRows = 256;  // Row is a byte

// Reads past the record's end give 0, so callers can test flag bytes of short or null records
// without a check of their own.
BYTE ByteOr0(const record_storage* node, DWORD offset) {
    return node && node->data && node->length > offset ? node->data[offset] : 0;
}

DWORD DwordOr0(const record_storage* node, DWORD offset) {
    DWORD value = 0;
    RecordDword(node, offset, &value);
    return value;
}

bool IsText(const record_storage* node) { return node->signature == kText || node->signature == kBidiText; }

bool Xhtml(const html_generation_context* context) { return context->flavour != FLAVOUR_HTML; }
const char* LineBreak(const html_generation_context* context) { return Xhtml(context) ? "<br />" : "<br>"; }
bool Sparse(const html_generation_context* context) { return (context->options4 & OPT4_SPARSE_TABLE) != 0; }
// SparseTable= on, and not in its Width form: no widths either.
bool SparseNoWidth(const html_generation_context* context) {
    return Sparse(context) && !(context->options4 & OPT4_SPARSE_BY_WIDTH);
}
bool CSSBorders(const html_generation_context* context) { return (context->options1 & OPT1_CSS_BORDERS) != 0; }

// A key of a NUL-terminated attribute text (null: none).
bool Has(const char* text, const char* key) {
    // The small buffer is enough because the value is thrown away; what counts is that the
    // extraction reports something.
    if (!text || !*text) return false;
    char value[8];
    return ExtractPropertySized(text, key, value, sizeof value) != 0;
}

// The value must begin with "Yes" in upper or lower case: stristr has to find it at the very start
// of the text. A null or empty text is a no.
bool IsYes(const char* text, const char* key) {
    if (!text || !*text) return false;
    char value[8];
    return ExtractPropertySized(text, key, value, sizeof value) && stristr(value, "Yes") == value;
}

// A number as "%W.Pf" would write it in the C locale, whatever the
// process's locale.
std::string Fixed(double value, int width, int precision) {
    // Works in whole units of the last decimal place and prints integers, so no locale can put a
    // comma in. For 0.5 with width 6 and precision 4, scaled is 5000, whole is 0 and part is 5000,
    // which gives "0.5000". Negative values become 0, and a short result is padded with blanks on
    // the left.
    double scale = 1.0;
    for (int i = 0; i < precision; ++i) scale *= 10.0;
    if (value < 0) value = 0;
    const long long scaled = static_cast<long long>(nearbyint(value * scale));
    const long long whole = scaled / static_cast<long long>(scale);
    const long long part = scaled % static_cast<long long>(scale);
    char text[64];
    if (precision)
        snprintf(text, sizeof text, "%lld.%0*lld", whole, precision, part);
    else
        snprintf(text, sizeof text, "%lld", whole);
    std::string out = text;
    if (static_cast<int>(out.size()) < width) out.insert(0, width - out.size(), ' ');
    return out;
}

std::string Format(const char* format, int a) {
    char text[64];
    snprintf(text, sizeof text, format, a);
    return text;
}

// A tracked copy, NUL-terminated; null when the pool has no room.
char* TrackedCopy(html_generation_context* context, const char* text, DWORD length) {
    // One byte more than the text is requested and memcpy fills just the text, so the closing NUL
    // has to come from the block that POOL_ALLOC hands out.
    char* copy = static_cast<char*>(POOL_ALLOC(context->session, length + 1, 1));
    if (copy && length) std::memcpy(copy, text, length);
    return copy;
}

// Takes the pointer by reference and clears it, so a second call for the same text does nothing.
// The destructor of TableCall depends on this after the handlers have freed their texts early.
void TrackedFree(html_generation_context* context, char*& text) {
    if (text) POOL_FREE(context->session, text);
    text = nullptr;
}

void CutTrailingBlanks(char* text) {
    size_t length = std::strlen(text);
    while (length && text[length - 1] == ' ') text[--length] = 0;
}

// The four border values of a cell: top, right, bottom, left.
void CellBorders(const record_storage* cell, int side[4]) {
    // With flag 0x02 in byte 11 the borders are four-bit fields of the word at 12: 0x2143 gives
    // top 1, right 4, bottom 2, left 3. Otherwise they are two-bit fields of byte 10, where 0x55
    // gives 1 on each side. The values thus run to 15 or to 3.
    if (ByteOr0(cell, 11) & 0x02) {
        const WORD border = WordOr(cell, 12, 0);
        side[0] = (border >> 8) & 0xF;
        side[1] = (border >> 4) & 0xF;
        side[2] = (border >> 12) & 0xF;
        side[3] = border & 0xF;
    } else {
        const BYTE border = ByteOr0(cell, 10);
        side[0] = (border >> 4) & 0x3;
        side[1] = (border >> 2) & 0x3;
        side[2] = (border >> 6) & 0x3;
        side[3] = border & 0x3;
    }
}

// The CSS text of a BORDERINFO record (one blank without one).
std::string BorderCSS(html_generation_context* context, const record_storage* border) {
    // The text is delivered in the session's shared message buffer, so it is copied out at once,
    // before another call can write there.
    CalculateXMLBorderString(border ? border->data : nullptr, border ? border->length : 0, context, 0);
    return context->session ? std::string(context->session->message_text) : std::string(" ");
}

bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The TABLEBEGIN a cell belongs to: back from cell to cell of its own table.
record_storage* TableBeginOf(record_storage* cell) {
    // The walk does not read its context argument, so null will do. The result is null when the
    // cell has no begin record before it.
    record_storage* node = FindPreviousTableCell(nullptr, cell);
    while (node && !IsTableBegin(node)) node = FindPreviousTableCell(nullptr, node);
    return node;
}

// Looks back over just those records that may stand between a pre-table record and its table.
// Anything else ends the search, so the pre-table record of an earlier table is not taken for this
// one.
record_storage* PreTableOf(record_storage* begin) {
    for (record_storage* node = begin ? begin->prev : nullptr; node; node = node->prev) {
        if (node->signature == kPreTable) return node;
        if (node->signature != kBorderInfo && node->signature != kTableIDName && node->signature != 0xFF5C)
            return nullptr;
    }
    return nullptr;
}

// What the records of a cell (up to its next cell or table end, nested
// tables stepped over) hold for its tag.
struct CellRecords {
    record_storage* idname = nullptr;
    record_storage* text = nullptr;
    record_storage* definition = nullptr;
    record_storage* colour = nullptr;
    record_storage* image = nullptr;  // background image reference
    record_storage* repeat = nullptr;
};

// Name of a background image reference: the data of a kind-3 link after
// the runs and the replica id; false when the record does not hold it.
bool ImageName(const record_storage* node, const char** name, DWORD* length) {
    // The name's place is computed from lengths stored in the record: the fixed part, the two
    // runs, then the replica id. The checks compare the start with the record's length first, so
    // the subtraction after it cannot wrap. In a record of 100 bytes with the name at 90, a size
    // of 10 is accepted and 11 is refused.
    if (node->signature != kImageReference && node->signature != kImageReference2) return false;
    if (WordOr(node, 8, 0) != 3 || WordOr(node, 10, 0) != 19 || !node->data || node->length < kLinkFixed) return false;
    const DWORD at = kLinkFixed + WordOr(node, 14, 0) + WordOr(node, 16, 0) + kReplicaId;
    const DWORD size = WordOr(node, 12, 0);
    if (size == 0 || at > node->length || size > node->length - at) return false;
    *name = reinterpret_cast<const char*>(node->data) + at;
    *length = size;
    return true;
}

// The first record of each kind wins and later ones are ignored. Records inside nested tables are
// skipped by depth, so a cell does not take the colour or id of a table it holds. The scan also
// ends at the last record of the chunk.
CellRecords ScanCell(const html_generation_context* context, record_storage* cell) {
    CellRecords found;
    int depth = 0;
    for (record_storage* node = cell->next; node; node = node->next) {
        if (context->last_record && node->count > context->last_record->count) break;
        if (IsTableBegin(node)) {
            ++depth;
            continue;
        }
        if (IsTableEnd(node)) {
            if (depth == 0) break;
            --depth;
            continue;
        }
        if (depth) continue;
        if (IsTableCell(node)) break;
        const char* name = nullptr;
        DWORD length = 0;
        if (node->signature == kCellIDName && !found.idname) {
            found.idname = node;
        } else if (IsText(node) && !found.text) {
            found.text = node;
        } else if (node->signature == kDefinition && !found.definition) {
            found.definition = node;
        } else if (node->signature == kParagraphRef && !found.definition) {
            // A definition record met first is used directly; otherwise the first reference that
            // leads to a definition supplies it, for the alignment and width of the cell.
            WORD id = 0;
            if (RecordWord(node, 2, &id))
                found.definition = const_cast<record_storage*>(
                    FindParagraphDefinition(context, node, ConvertPABIDToMapping(context, id)));
        } else if (node->signature == kCellColour && !found.colour && node->length >= sizeof(CDCOLOR)) {
            found.colour = node;
        } else if (!found.image && ImageName(node, &name, &length)) {
            found.image = node;
            // The repeat record belongs to the image only when it comes directly after it.
            if (node->next && node->next->signature == kBackgroundRepeat) found.repeat = node->next;
        }
    }
    return found;
}

// The extra text of an IDNAME record as a tracked copy (empty texts give
// none); false when the copy cannot be made.
bool ExtraOf(html_generation_context* context, const record_storage* idname, char** extra) {
    *extra = nullptr;
    // Having nothing to copy is a success with a null text. Callers therefore have to read false
    // as out of memory, not as missing attributes.
    idname_texts texts;
    if (!idname || !ReadIDNameTexts(idname->data, idname->length, &texts) || !texts.extra_length) return true;
    *extra = TrackedCopy(context, texts.extra, texts.extra_length);
    return *extra != nullptr;
}

// The member pointer picks which text is asked about, so one function serves the id, class and
// style tests that keep an attribute from being written twice.
bool IDNameHas(const record_storage* idname, WORD idname_texts::*length) {
    idname_texts texts;
    return idname && ReadIDNameTexts(idname->data, idname->length, &texts) && texts.*length;
}

// Copies the id out with its stored length, so no NUL is needed behind it. Empty means that the
// cell has no id of its own.
std::string IDNameId(const record_storage* idname) {
    idname_texts texts;
    if (!idname || !ReadIDNameTexts(idname->data, idname->length, &texts)) return std::string();
    return std::string(texts.id, texts.id_length);
}

// One call of the table writer: the texts it owns and what it remembered.
class TableCall {
public:
    // Keeps the nesting level found on entry. The call is finished when a table end brings
    // table_level back to this value, which lets one call handle tables nested in its own.
    TableCall(html_generation_context* context, WORD stop, WORD depth)
        : c_(context), stop_(stop), depth_(depth), entry_level_(context->table_level) {}
    // The handlers return early on many errors; the two texts they may leave behind are released
    // here.
    ~TableCall() {
        TrackedFree(c_, extra_);
        TrackedFree(c_, caption_);
    }
    // A copy would own the same two pool texts and free them a second time.
    TableCall(const TableCall&) = delete;
    TableCall& operator=(const TableCall&) = delete;

    STATUS Run();

private:
    // Lets a handler end the loop without an error; the STATUS result is kept for failures.
    enum Next { kGoOn, kReturn };

    STATUS RememberIDName(record_storage* node);
    STATUS CloseBeforeTable(record_storage* begin);
    STATUS TableBegin(record_storage* begin, Next* next);
    void Survey(record_storage* begin, table_level_state* level, bool* allSingle, bool* noBorders);
    STATUS BorderAttributes(record_storage* begin, table_level_state* level, bool allSingle, const char* extra,
                            bool idnameStyle);
    STATUS SpaceAttributes();
    STATUS Encapsulate(record_storage* cell);
    STATUS Cell(record_storage* node, Next* next);
    STATUS CloseCell(table_level_state* level);
    STATUS Row(record_storage* cell, const table_cell_fields& position, table_level_state* level,
               const CellRecords& records);
    STATUS CellTag(record_storage* cell, const table_cell_fields& position, table_level_state* level,
                   const CellRecords& records);
    bool HeaderCell(record_storage* cell, const table_cell_fields& position, const table_level_state* level,
                    const CellRecords& records, const char* extra, const char** scope);
    STATUS WidthAttribute(record_storage* cell, const table_cell_fields& fields, const table_cell_fields& position,
                          const table_level_state* level, const CellRecords& records, const char* extra,
                          const int side[4]);
    STATUS HeaderIds(const table_cell_fields& position, const table_level_state* level, const char* extra,
                     const std::string& ownId, const char* scope, bool* idWritten);
    STATUS CellBorderStyle(record_storage* cell, const table_level_state* level, const char* extra, bool ownClass,
                       const int side[4], const std::string& backgroundStyle, const std::string& backgroundAttribute,
                       std::string* style, bool* inlineBorder);
    STATUS BackgroundImage(const CellRecords& records, std::string* style, std::string* attribute,
                           STATUS* formulaStatus);
    std::string CellColour(record_storage* cell, const table_cell_fields& position, table_level_state* level,
                           const CellRecords& records, bool* quoted);
    STATUS TableEnd(record_storage* end, Next* next);

    html_generation_context* c_;
    WORD stop_;
    WORD depth_;
    WORD entry_level_;
    bool first_ = true;
    bool opened_ = false;  // this call opened a table
    char* extra_ = nullptr;
    char* caption_ = nullptr;
    record_storage* idname_ = nullptr;
    record_storage* border_ = nullptr;
};

// Keeps the record for its id, class and style, and copies its extra attributes for the table tag.
// A record without extra text leaves the texts already held untouched.
STATUS TableCall::RememberIDName(record_storage* node) {
    idname_ = node;
    idname_texts texts;
    if (!ReadIDNameTexts(node->data, node->length, &texts) || !texts.extra_length) return NOERROR;
    TrackedFree(c_, extra_);
    extra_ = TrackedCopy(c_, texts.extra, texts.extra_length);
    if (!extra_) return STATUS_OUT_OF_MEMORY;
    // Sized like the whole attribute text, as a value taken from it cannot be longer.
    std::vector<char> value(std::strlen(extra_) + 1, '\0');
    if (ExtractPropertySized(extra_, "Caption=", value.data(), value.size()) && value[0]) {
        TrackedFree(c_, caption_);
        caption_ = TrackedCopy(c_, value.data(), static_cast<DWORD>(std::strlen(value.data())));
        if (!caption_) return STATUS_OUT_OF_MEMORY;
        // The extra text is later written into the tag as it stands, so the caption key has to go,
        // and the loop removes repeated ones too.
        while (EliminateProperty(extra_, "Caption=")) {
        }
    }
    CutTrailingBlanks(extra_);
    // A text that held nothing but the caption or blanks is freed, so a plain null test later
    // tells whether there is something to write.
    if (!extra_[0]) TrackedFree(c_, extra_);
    return NOERROR;
}

// The records between a paragraph's start and a table that leave the
// table inside that paragraph.
bool PassedBeforeTable(const record_storage* node) {
    // The default case also passes text records that are exactly as long as their header: they
    // hold no characters and so put nothing between the paragraph and the table.
    switch (node->signature) {
    case 0xFF68:
    case kParagraph:
    case kDefinition:
    case 0xA6:
    case 0xBC:
    case kBorderInfo:
    case kPreTable:
    case 0xFF5C:
    case kTableIDName:
    case kBegin:
    case kEnd:
        return true;
    default:
        return IsText(node) && node->length == kTextHeader;
    }
}

// Ends the paragraph element in which the table would otherwise be nested. It looks back from the
// table for the first record that matters; when that is a paragraph reference, the paragraph has
// shown nothing yet.
STATUS TableCall::CloseBeforeTable(record_storage* begin) {
    first_ = false;
    const record_storage* stop = begin->prev;
    while (stop && PassedBeforeTable(stop)) {
        // The nearest pre-table record is picked up on the way when the loop in Run has not
        // already stored one.
        if (stop->signature == kPreTable && !c_->pretable_record) c_->pretable_record = const_cast<record_storage*>(stop);
        stop = stop->prev;
    }
    const bool atReference = stop && stop->signature == kParagraphRef;
    STATUS status = NOERROR;
    // Only what is open inside the current cell (or outside any table).
    if (TagOnXMLStackBefore(c_, 0, "</div>", "</td>", "</th>", "</table>")) {
        table_level_state* enclosing = TableLevel(c_, c_->table_level);
        // Three cases leave the division open: it may belong to the tab of an enclosing tabbed
        // table, it may be a section's division, or the table comes first in its paragraph.
        // Closing it in the first two would end the tab or the section too early.
        const bool keep = ((c_->options2 & OPT2_TABBED_TABLES_IN_CSS) && enclosing && enclosing->tabbed_table) ||
                          ((c_->options2 & OPT2_SECTIONS_IN_CSS) && TagOnXMLStackWithID(c_, 0, "</div>", 0) == 1) ||
                          atReference;
        if (!keep) PopXMLStack(c_, 0, "</div>", 1, 1, 0, 0, 1, &status);
    } else if (TagOnXMLStackBefore(c_, 0, "</p>", "</td>", "</th>", "</table>")) {
        // A paragraph with nothing before the table gets a line break before it is closed, so it
        // does not end up without content. That also counts as content for the enclosing cell.
        if (atReference) {
            status = AppendOutputString(c_, LineBreak(c_));
            ClearCellEmpty(c_);
        }
        if (status == NOERROR) PopXMLStack(c_, 0, "</p>", 1, 1, 0, 0, 1, &status);
    }
    return status;
}

// One pass over the table's own cells: border marks, the rows in which a
// cell or span begins, the last column and the first row's extent.
void TableCall::Survey(record_storage* begin, table_level_state* level, bool* allSingle, bool* noBorders) {
    // Border marks are collected just when CSS borders are in use. Without them both results stay
    // true, and BorderAttributes relies on that to reach its plain border attribute.
    const bool borders = !Sparse(c_) && CSSBorders(c_);
    *allSingle = true;
    *noBorders = true;
    WORD smallest = 0xFFFF;
    WORD largest = 0;
    bool firstRow = true;
    int firstRowNumber = -1;
    for (record_storage* node = FindNextTableCell(c_, begin); IsTableCell(node); node = FindNextTableCell(c_, node)) {
        table_cell_fields cell;
        ReadTableCell(node, &cell);
        if (!(cell.flags & 0x0C)) {
            // A span's record stands at its last row, so the row it is written in is computed
            // backwards. An uncovered record at row 3 with a row span of 2 marks row 2; a plain
            // cell in row 40 sets bit 8 of the second word. WrittenRows reads these marks for
            // rowspan.
            const int start = cell.row - (cell.row_span ? cell.row_span : 1) + 1;
            if (start >= 0) level->written_rows[start / 32] |= 1u << (start % 32);
        }
        if (cell.column + 0u > level->last_column) level->last_column = cell.column;
        if (firstRow) {
            // The extent is taken from the row of the first cell alone: its smallest left and
            // largest right margin. A later row switches the measuring off, while the walk goes on
            // for the marks and the last column.
            if (firstRowNumber < 0) firstRowNumber = cell.row;
            if (cell.row != firstRowNumber) {
                firstRow = false;
            } else {
                const WORD left = WordOr(node, 4, 0);
                const WORD right = WordOr(node, 6, 0);
                if (left < smallest) smallest = left;
                if (right > largest) largest = right;
            }
        }
        if (borders) {
            int side[4];
            CellBorders(node, side);
            for (int i = 0; i < 4; ++i)
                if (side[i] != 1) *allSingle = false;
            if (side[0] + side[1] + side[2] + side[3] != 0) *noBorders = false;
        }
    }
    level->rows_marked = 1;
    // Stored for tables that fit the window, where WidthAttribute turns it into percentages. With
    // no cell seen, smallest still holds 0xFFFF and the width stays 0, so cells fall back to
    // pixels.
    if (c_->auto_width && smallest != 0xFFFF && largest > smallest) {
        const DWORD width = static_cast<DWORD>(largest - smallest);
        level->table_width = static_cast<WORD>(width > kMaxTableWidth ? kMaxTableWidth : width);
    }
}

// The HTML attributes hold one number for both sides, so the larger of the two margins is used.
// The values come from the member border_, which must be set before the call.
STATUS TableCall::SpaceAttributes() {
    STATUS status = NOERROR;
    const WORD top = WordOr(border_, 36, 0);
    const WORD bottom = WordOr(border_, 40, 0);
    const WORD left = WordOr(border_, 38, 0);
    const WORD right = WordOr(border_, 42, 0);
    if (top + bottom > 0) status = AppendOutputFormat(c_, " vspace=\"%d\"", top > bottom ? top : bottom);
    if (status == NOERROR && left + right > 0)
        status = AppendOutputFormat(c_, " hspace=\"%d\"", left > right ? left : right);
    return status;
}

// The style attribute of a table with the border declarations before the
// closing brace of UseCurlyBracesInline=.
STATUS TableStyle(html_generation_context* context, const char* collapse, const std::string& css) {
    std::string style = " style='";
    if (context->inline_style_open) style += context->inline_style_open;
    style += "border-collapse: ";
    style += collapse;
    style += ";";
    style += css;
    if (context->inline_style_close) style += context->inline_style_close;
    style += "'";
    return AppendOutputString(context, style.c_str());
}

// Takes one of three ways: a plain border attribute when CSS borders are off, a collapsed table
// when each border is 1, and a separate one for the rest. Attributes given in the extra text are
// left out here so that the tag does not carry them twice, and a sparse table gets none of this.
STATUS TableCall::BorderAttributes(record_storage* begin, table_level_state* level, bool allSingle,
                                   const char* extra, bool idnameStyle) {
    STATUS status = NOERROR;
    const bool css = CSSBorders(c_);
    if (Sparse(c_)) return NOERROR;
    if (!Has(extra, "border=") && allSingle) {
        if (!css) {
            // The first cell stands for the table: its top border becomes the attribute. When the
            // record after the begin is not a cell, 1 is used.
            record_storage* next = begin->next;
            int side[4] = {1, 1, 1, 1};
            if (next && IsTableCell(next)) CellBorders(next, side);
            return AppendOutputFormat(c_, " border='%d'", next && IsTableCell(next) ? side[0] : 1);
        }
        if (!Has(extra, "cellspacing=")) status = AppendOutputString(c_, " cellspacing='0'");
        if (status == NOERROR && !Has(extra, "cellpadding=")) status = AppendOutputString(c_, " cellpadding='0'");
        const std::string text = BorderCSS(c_, border_);
        const bool styled = !(c_->no_borders && Blank(text));
        if (status == NOERROR && c_->no_borders && text.find("border=") == std::string::npos)
            status = AppendOutputString(c_, " border='0'");
        else
            level->border_state = 1;
        if (status == NOERROR) status = SpaceAttributes();
        if (status == NOERROR && styled && !idnameStyle) status = TableStyle(c_, "collapse", text);
        return status;
    }
    if (!css) return NOERROR;
    if (!Has(extra, "cellspacing=")) status = AppendOutputString(c_, " cellspacing='0'");
    if (status == NOERROR && !Has(extra, "cellpadding=")) status = AppendOutputString(c_, " cellpadding='0'");
    const std::string text = BorderCSS(c_, border_);
    // A border record whose word at 8 is 0 counts here like a missing one.
    const bool noStyle = !border_ || WordOr(border_, 8, 0) == 0;
    if (status == NOERROR && (c_->no_borders || noStyle) && text.find("border=") == std::string::npos &&
        !Has(extra, "border="))
        status = AppendOutputString(c_, " border='0'");
    if (status == NOERROR && !(c_->no_borders && Blank(text)) && !idnameStyle)
        status = TableStyle(c_, "separate", text);
    if (status == NOERROR) status = SpaceAttributes();
    return status;
}

// Handles one table start. The order matters: the open paragraph is closed first, a hidden table
// is dropped before the counters move, and the level is reset before the attributes that fill it
// are worked out. The texts and records remembered for this table are cleared at the end, so the
// next table cannot take them over.
STATUS TableCall::TableBegin(record_storage* begin, Next* next) {
    STATUS status = CloseBeforeTable(begin);
    if (status != NOERROR) return status;
    record_storage* after = begin;
    if (TableAllHidden(c_, &after)) {
        // Skips the table with its remembered records. The level was not raised, so a call made
        // for this table alone finds itself at its entry level and returns.
        c_->current_record = after;
        c_->pretable_record = nullptr;
        idname_ = border_ = nullptr;
        TrackedFree(c_, extra_);
        TrackedFree(c_, caption_);
        *next = c_->table_level <= entry_level_ ? kReturn : kGoOn;
        return NOERROR;
    }
    // The enclosing cell is no longer empty.
    ClearCellEmpty(c_);
    // Records that belong to the table stand before it, and the loop in Run may not have seen
    // them, for instance when the call starts at the begin record or first_ was already cleared.
    // The search stops at content or at another table, so it cannot pick up a neighbour's records.
    if (!idname_ || !border_) {
        for (record_storage* node = begin->prev; node; node = node->prev) {
            if (node->signature == kPreTable) {
                if (!c_->pretable_record) c_->pretable_record = node;
                break;
            }
            if (node->signature == kParagraphRef || IsText(node) || IsTableCell(node) || IsTableBegin(node) ||
                IsTableEnd(node))
                break;
            if (node->signature == kTableIDName && !idname_) {
                if (!extra_) {
                    status = RememberIDName(node);
                    if (status != NOERROR) return status;
                }
                idname_ = node;
            }
            if (node->signature == kBorderInfo && !border_) border_ = node;
        }
    }
    // Computed in a DWORD so that a level of 0xFFFF gives 65536 and is refused, instead of
    // wrapping round to 0 and reusing the outermost level.
    const DWORD levelNumber = static_cast<DWORD>(c_->table_level) + 1;
    table_level_state* level = levelNumber <= 0xFFFF ? TableLevel(c_, levelNumber) : nullptr;
    if (!level) return STATUS_OUT_OF_MEMORY;
    // Raised after the level's memory has been obtained, so a failure leaves both counters as they
    // were.
    ++c_->table_level;
    ++c_->table_count;
    opened_ = true;
    // The colour the enclosing cell left for this level stays.
    char colour[sizeof level->cell_colour];
    std::memcpy(colour, level->cell_colour, sizeof colour);
    // The reset below overwrites this pointer, so ids left by an earlier table at the same level
    // have to be freed before it.
    delete level->header_ids;
    *level = table_level_state();
    std::memcpy(level->cell_colour, colour, sizeof colour);
    level->table_number = c_->table_count;
    level->table_begin = begin;
    // The record found on the way wins; PreTableOf is the fallback. The context's pointer is then
    // cleared, as it would otherwise be used for the next table.
    level->pretable = c_->pretable_record ? c_->pretable_record : PreTableOf(begin);
    c_->pretable_record = nullptr;
    const BYTE viewer = ByteOr0(level->pretable, 20);
    level->tabbed_table = viewer == 4;
    level->accordion_table = viewer == 8 && (c_->options5 & OPT5_SUPPORT_RICO);
    const WORD flags = WordOr(begin, 12, 0);

    // Tabbed and accordion tables (render/tabbed_tables.h): the tab list
    // stands right before the table; an accordion has no table tag.
    if ((c_->options2 & OPT2_TABBED_TABLES_IN_CSS) && level->tabbed_table)
        status = WriteTabList(c_, begin, level->table_number);
    if (status == NOERROR && level->accordion_table) {
        // The survey is still needed for the marks of written rows and the last column; its two
        // border results are not used, as there is no table tag to put them in.
        bool allSingle = true, noBorders = true;
        Survey(begin, level, &allSingle, &noBorders);
        status = WriteAccordionBegin(c_, level->table_number);
        c_->current_record = begin->next;
        TrackedFree(c_, extra_);
        TrackedFree(c_, caption_);
        idname_ = border_ = nullptr;
        c_->auto_width = 0;
        *next = kGoOn;
        return status;
    }
    if (status != NOERROR) return status;

    status = AppendOutputString(c_, "<table");
    char none[1] = {0};
    if (status == NOERROR && idname_) status = CalculateXMLIDName(idname_, c_, none);
    // Tells whether CalculateXMLIDName had an id or a style to write, so that the automatic id and
    // the border style below do not repeat an attribute.
    const bool idWritten = IDNameHas(idname_, &idname_texts::id_length);
    const bool idnameStyle = IDNameHas(idname_, &idname_texts::style_length);
    // Table number 3 becomes "tbl3" at the first level and "n2tbl3" when it is nested at level 2.
    if (status == NOERROR && !idWritten && (c_->options4 & OPT4_AUTOTAG_TABLE)) {
        status = c_->table_level > 1
                     ? AppendOutputFormat(c_, " id='n%dtbl%d'", c_->table_level, level->table_number)
                     : AppendOutputFormat(c_, " id='tbl%d'", level->table_number);
    }
    if (status == NOERROR && extra_) {
        std::vector<char> value(std::strlen(extra_) + 1, '\0');
        // This key is an instruction to the writer and not HTML, so it is taken out before the
        // rest goes into the tag. Values outside 1 to 4 give kind 0, an ordinary table.
        if (ExtractPropertySized(extra_, "DovraDataTable=", value.data(), value.size())) {
            const int kind = atoi(value.data());
            level->data_kind = static_cast<WORD>(kind >= 1 && kind <= 4 ? kind : 0);
            while (EliminateProperty(extra_, "DovraDataTable=")) {
            }
            CutTrailingBlanks(extra_);
        }
        if (extra_[0]) status = AppendOutputFormat(c_, "%s%s", extra_[0] == ' ' ? "" : " ", extra_);
    }
    if (level->data_kind) {
        // The index tells HeaderIds whether this is the first data table. If the id store cannot
        // be allocated, the table is still written, just without headers= attributes.
        level->data_table_index = ++c_->data_table_count;
        level->header_ids = new (std::nothrow) table_header_ids;
    }
    level->cell_spacing[0] = WordOr(begin, 8, 0);
    level->cell_spacing[1] = WordOr(begin, 10, 0);
    const DWORD preFlags = DwordOr0(level->pretable, 4);
    // Has to be set before Survey, which measures the width while it is on. It is turned off again
    // at the end of this function, and level->fit_to_window keeps the answer for the cells.
    c_->auto_width = (flags & kFitWindow) || (preFlags & 0x41) ? 1 : 0;
    level->fit_to_window = c_->auto_width;
    if (status == NOERROR && c_->auto_width && !Has(extra_, "width=") && !SparseNoWidth(c_))
        status = AppendOutputString(c_, " width='100%'");
    bool allSingle = true;
    bool noBorders = true;
    Survey(begin, level, &allSingle, &noBorders);
    c_->no_borders = noBorders;
    // 0xFFFF means that cells show their borders through classes or inline styles; 0 and 1 mean
    // that each cell tag carries a border attribute.
    level->border_state = (!Sparse(c_) && CSSBorders(c_)) ? (noBorders ? 0 : 0xFFFF) : 0;
    if (status == NOERROR) status = BorderAttributes(begin, level, allSingle, extra_, idnameStyle);
    if (status == NOERROR) {
        // Once a right-to-left table has been written, later tables state their direction as well,
        // so that a table nested in it does not inherit rtl.
        if (flags & kRightToLeft) {
            status = AppendOutputString(c_, " dir='rtl'");
            c_->force_direction = 1;
        } else if (c_->force_direction) {
            status = AppendOutputString(c_, " dir='ltr'");
        }
    }
    if (status == NOERROR) status = AppendOutputString(c_, ">");
    // Stacked after the start tag is complete, so a failure within the tag does not leave a
    // closing tag for it on the stack.
    if (status == NOERROR && !PushXMLStack(c_, 0, "</table>")) status = STATUS_OUT_OF_MEMORY;
    c_->current_record = begin->next;
    TrackedFree(c_, extra_);
    // HTML wants the caption as the first child of the table, so it is written before a row can
    // start. It goes through the text translation, unlike the attributes.
    if (status == NOERROR && caption_) {
        status = AppendOutputString(c_, "<caption>");
        if (status == NOERROR)
            status = CopyTranslatedText(c_, caption_, static_cast<WORD>(std::strlen(caption_)), nullptr, 0, 0, 0);
        if (status == NOERROR) status = AppendOutputString(c_, "</caption>");
    }
    TrackedFree(c_, caption_);
    idname_ = border_ = nullptr;
    c_->auto_width = 0;
    *next = kGoOn;
    return status;
}

// A chunk that starts inside a table gets a table of its own around its
// cells.
STATUS TableCall::Encapsulate(record_storage* cell) {
    // Works on level 0, which no table of this call uses, since TableBegin raises the level first.
    // Attributes are taken from the begin record of the table in which the chunk starts, so that
    // it looks like the whole table.
    record_storage* begin = TableBeginOf(cell);
    record_storage* idname = nullptr;
    record_storage* border = nullptr;
    record_storage* pretable = nullptr;
    for (record_storage* node = begin ? begin->prev : nullptr; node; node = node->prev) {
        if (node->signature == kPreTable) {
            pretable = node;
            break;
        }
        if (node->signature == kBegin || node->signature == kEnd || IsText(node) || IsTableCell(node) ||
            IsTableEnd(node) || node->signature == kParagraphRef)
            break;
        if (node->signature == kTableIDName && !idname) idname = node;
        if (node->signature == kBorderInfo && !border) border = node;
    }
    char* extra = nullptr;
    if (!ExtraOf(c_, idname, &extra)) return STATUS_OUT_OF_MEMORY;
    if (extra) {
        // The chunk shows neither the caption nor the header ids of the full table, so both keys
        // are dropped before the text goes into the tag.
        for (const char* key : {"Caption=", "DovraDataTable="})
            while (EliminateProperty(extra, key)) {
            }
        CutTrailingBlanks(extra);
    }
    table_level_state* level = TableLevel(c_, 0);
    if (!level) {
        TrackedFree(c_, extra);
        return STATUS_OUT_OF_MEMORY;
    }
    level->table_begin = begin;
    level->pretable = pretable;
    STATUS status = AppendOutputString(c_, "<table");
    char none[1] = {0};
    if (status == NOERROR && idname) status = CalculateXMLIDName(idname, c_, none);
    if (status == NOERROR && !IDNameHas(idname, &idname_texts::id_length))
        status = AppendOutputString(c_, " id='tbl0'");
    if (status == NOERROR && extra && extra[0]) status = AppendOutputFormat(c_, " %s", extra);
    const WORD flags = WordOr(begin, 12, 0);
    // The flags of the pre-table record count here when it stands directly before the begin
    // record.
    const bool fit = (flags & kFitWindow) || (pretable && pretable->next == begin && (DwordOr0(pretable, 4) & 0x41));
    c_->auto_width = fit;
    level->fit_to_window = fit;
    if (status == NOERROR && fit && !Has(extra, "width=") && !SparseNoWidth(c_))
        status = AppendOutputString(c_, " width='100%'");
    level->cell_spacing[0] = WordOr(begin, 8, 0);
    level->cell_spacing[1] = WordOr(begin, 10, 0);
    if (status == NOERROR && !Has(extra, "border=") && !Sparse(c_) && !CSSBorders(c_)) {
        int side[4] = {1, 1, 1, 1};
        CellBorders(cell, side);
        status = AppendOutputFormat(c_, " border='%d'", side[0]);
    } else if (status == NOERROR && !Sparse(c_) && CSSBorders(c_)) {
        if (!Has(extra, "cellspacing=")) status = AppendOutputString(c_, " cellspacing='0'");
        if (status == NOERROR && !Has(extra, "cellpadding=")) status = AppendOutputString(c_, " cellpadding='0'");
        // Lent to the member for the length of this branch, because SpaceAttributes reads its
        // margins from there. It is cleared afterwards so that a nested table does not find it.
        border_ = border;
        const std::string text = BorderCSS(c_, border);
        if (status == NOERROR && !IDNameHas(idname, &idname_texts::style_length))
            status = TableStyle(c_, "separate", text);
        if (status == NOERROR) status = SpaceAttributes();
        border_ = nullptr;
    }
    TrackedFree(c_, extra);
    c_->auto_width = 0;
    if (status == NOERROR) status = AppendOutputString(c_, ">");
    if (status != NOERROR) return status;
    // The closing tag is not stacked, as this table stays open across calls; the flag is what
    // CloseEncapsulatingTable goes by.
    c_->table_open = 1;
    table_cell_fields fields;
    ReadTableCell(cell, &fields);
    // A chunk that starts in the middle of a row needs its row tag now. With open_row set to this
    // row, Cell sees the row as open and does not start another. At column 0 the row is left to
    // Row, which writes it with its attributes.
    if (fields.column != 0 || c_->chunk_target_type == 6) {
        c_->row_open = 1;
        level->open_row = static_cast<WORD>(fields.row + 1);
        status = AppendOutputString(c_, "<tr>");
    }
    return status;
}

// Closes the current cell of this table, if there is one. The search stops at the row and table
// tags, so in a nested table without an open cell the enclosing table's cell is left alone.
STATUS TableCall::CloseCell(table_level_state* level) {
    STATUS status = NOERROR;
    const bool td = TagOnXMLStackBefore(c_, 0, "</td>", "</tr>", "</table>", nullptr) != 0;
    const bool th = !td && TagOnXMLStackBefore(c_, 0, "</th>", "</tr>", "</table>", nullptr) != 0;
    if (!td && !th) return NOERROR;
    // The flag is set when a cell's tag is written and cleared when content follows, so it is
    // still set just for a cell that showed nothing.
    if ((c_->options3 & OPT3_FILL_EMPTY_TABLE_CELLS) && level->cell_empty) {
        // The cell's own paragraph element may still be open: the break
        // goes inside it.
        status = AppendOutputString(c_, LineBreak(c_));
        level->cell_empty = 0;
    }
    if (status == NOERROR) PopXMLStack(c_, 0, td ? "</td>" : "</th>", 1, 1, 0, 0, 0, &status);
    return status;
}

// Closes the previous row and starts the next. The order follows the nesting in HTML: the old row
// ends first, then a row group may close and open, then the tab header row comes, and the new row
// tag is last. The row groups come from keys in the first cell's attributes.
STATUS TableCall::Row(record_storage* cell, const table_cell_fields& position, table_level_state* level,
                      const CellRecords& records) {
    char* extra = nullptr;
    if (!ExtraOf(c_, records.idname, &extra)) return STATUS_OUT_OF_MEMORY;
    STATUS status = NOERROR;
    if (level->open_row && TagOnXMLStackBefore(c_, 0, "</tr>", "</table>", nullptr, nullptr))
        PopXMLStack(c_, 0, "</tr>", 1, 1, 0, 0, 0, &status);
    if (status == NOERROR && c_->row_open && c_->table_level == 0) {
        // The encapsulating table's first row is not on the stack.
        status = AppendOutputString(c_, "</tr>");
        c_->row_open = 0;
    }
    // An accordion's row is a panel (render/tabbed_tables.h).
    if (status == NOERROR && level->accordion_table)
        status = WriteAccordionRowStart(c_, cell, level->table_number, position.row, level->open_row != 0);
    if (status == NOERROR) {
        if (IsYes(extra, "DovraTHEAD=")) {
            status = AppendOutputString(c_, "<thead>");
            if (status == NOERROR && !PushXMLStack(c_, 0, "</thead>")) status = STATUS_OUT_OF_MEMORY;
        } else if (IsYes(extra, "DovraTFOOT=")) {
            PopXMLStack(c_, 0, "</thead>", 1, 1, 0, 0, 0, &status);
            if (status == NOERROR) status = AppendOutputString(c_, "<tfoot>");
            if (status == NOERROR && !PushXMLStack(c_, 0, "</tfoot>")) status = STATUS_OUT_OF_MEMORY;
        } else if (IsYes(extra, "DovraTBODY=")) {
            // A body may follow a head, a foot or another body. Each is closed only if it is open
            // inside this table, so the groups of an enclosing table are not touched.
            for (const char* group : {"</thead>", "</tfoot>", "</tbody>"})
                if (status == NOERROR && TagOnXMLStackBefore(c_, 0, group, "</table>", nullptr, nullptr))
                    PopXMLStack(c_, 0, group, 1, 1, 0, 0, 0, &status);
            if (status == NOERROR) status = AppendOutputString(c_, "<tbody>");
            if (status == NOERROR && !PushXMLStack(c_, 0, "</tbody>")) status = STATUS_OUT_OF_MEMORY;
        }
    }
    // The tab header row above each row of a tabbed table.
    if (status == NOERROR && (c_->options5 & OPT5_OSTREL_TABS) && level->tabbed_table) {
        // The tab header gets the colour this row's first cell will have, worked out by the same
        // function, so the tab and its row match.
        bool quoted = true;
        status = WriteTabHeaderRow(c_, cell, c_->table_level, level->cell_colour,
                                   CellColour(cell, position, level, records, &quoted));
    }
    if (status == NOERROR) status = AppendOutputString(c_, "<tr");
    if (status == NOERROR && (c_->options4 & OPT4_AUTOTAG_ROW)) {
        // Ids count rows from 1 while the records count from 0: row 0 of table 3 becomes
        // "tbl3_r1".
        status = c_->table_level > 1 ? AppendOutputFormat(c_, " id='n%dtbl%d_r%d'", c_->table_level,
                                                          level->table_number, position.row + 1)
                                     : AppendOutputFormat(c_, " id='tbl%d_r%d'", level->table_number, position.row + 1);
    }
    if (status == NOERROR && !Has(extra, "valign=") && !Sparse(c_)) {
        // Flag 0x80 wins over 0x20 when both are set; with neither the row is aligned to the top.
        const BYTE flags = ByteOr0(cell, 11);
        status = AppendOutputFormat(c_, " valign='%s'", (flags & 0x80) ? "bottom" : (flags & 0x20) ? "middle" : "top");
    }
    if (status == NOERROR) status = AppendOutputString(c_, ">");
    // A row of the encapsulating table stays open across the calls that
    // render the chunk: the end of the stream or the next row closes it.
    if (status == NOERROR && c_->table_open && c_->table_level == 0)
        c_->row_open = 1;
    else if (status == NOERROR && !PushXMLStack(c_, 0, "</tr>"))
        status = STATUS_OUT_OF_MEMORY;
    // Stored one higher than the row number so that 0 can mean that no row is open. Cell compares
    // it with position.row + 1 to see whether a new row begins.
    level->open_row = static_cast<WORD>(position.row + 1);
    TrackedFree(c_, extra);
    return status;
}

STATUS TableCall::BackgroundImage(const CellRecords& records, std::string* style, std::string* attribute,
                                  STATUS* formulaStatus) {
    // Without a usable image name both texts stay empty and the result is NOERROR, so the cell is
    // written without a background.
    const char* stored = nullptr;
    DWORD length = 0;
    if (!records.image || !ImageName(records.image, &stored, &length)) return NOERROR;
    std::string name(stored, length);
    if (DwordOr0(records.image, 4) & LINKDATA_FLAG_FORMULA) {
        std::string result;
        STATUS compiled = NOERROR;
        // The length is cut to what the WORD parameter can hold, so a longer formula is evaluated
        // in part instead of with a wrapped length.
        if (!EvaluateFormulaText(c_, stored, static_cast<WORD>(length > 0xFFFF ? 0xFFFF : length), &result,
                                 &compiled)) {
            // No name without a result; a formula that does not compile
            // ends the walk once the cell's tag is written.
            *formulaStatus = compiled;
            return NOERROR;
        }
        name = result;
    }
    // The name ends at the first bar or NUL, so "logo.gif|x" becomes "logo.gif". Slashes are then
    // turned into underscores, which leaves a single name without a path for the cid: address.
    const size_t bar = name.find('|');
    if (bar != std::string::npos) name.resize(bar);
    const size_t nul = name.find('\0');
    if (nul != std::string::npos) name.resize(nul);
    for (char& ch : name)
        if (ch == '\\' || ch == '/') ch = '_';
    if (name.empty()) return NOERROR;
    // The name is encoded twice because it goes to two places: into url() in a style, which needs
    // the CSS form, and into the background attribute.
    std::vector<char> cssName(name.size() * 9 + 16, '\0');
    std::vector<char> plainName(name.size() * 9 + 16, '\0');
    STATUS status = CopyURLTextToBuffer(name.data(), static_cast<DWORD>(name.size()), URL_TEXT_CSS, cssName.data(),
                                        static_cast<DWORD>(cssName.size()));
    if (status == NOERROR)
        status = CopyURLTextToBuffer(name.data(), static_cast<DWORD>(name.size()), 0, plainName.data(),
                                     static_cast<DWORD>(plainName.size()));
    if (status != NOERROR) return status;
    *style = std::string("background-image: url(cid:") + cssName.data() + ");";
    *attribute = std::string(" background=\"cid:") + plainName.data() + "\"";
    if (records.repeat) {
        // Value 5 writes no repeat rule and stretches the image to 100%, and 6 centres it. A
        // repeat record too short to hold the byte is treated as if there were none, and the image
        // is tiled.
        const BYTE repeat = ByteOr0(records.repeat, 4);
        if (records.repeat->length > 4) {
            switch (repeat) {
            case 4: *style += "background-repeat:repeat;"; break;
            case 2: *style += "background-repeat:repeat-y;"; break;
            case 3: *style += "background-repeat:repeat-x;"; break;
            case 5: break;
            default: *style += "background-repeat:no-repeat;"; break;
            }
            *style += repeat == 6 ? "background-position:center;" : "background-position:left top;";
            if (repeat == 5) *style += "background-size:100%;";
        } else {
            *style += "background-repeat:repeat;";
        }
    } else {
        *style += "background-repeat:repeat;";
    }
    return NOERROR;
}

std::string Hex(DWORD red, DWORD green, DWORD blue) {
    char text[16];
    // Each part is masked to its low byte, so callers can pass a whole colour word shifted by 0, 8
    // and 16 bits. The word 0x00332211 gives "#112233", red being the lowest byte.
    snprintf(text, sizeof text, "#%02x%02x%02x", red & 0xFF, green & 0xFF, blue & 0xFF);
    return text;
}

// The cell's background colour ("#rrggbb"), empty when it has none.
std::string TableCall::CellColour(record_storage* cell, const table_cell_fields& position, table_level_state* level,
                                  const CellRecords& records, bool* quoted) {
    *quoted = true;
    // The cell's own colour record comes first, then its palette index, then the colour style of
    // the table. An empty result means that no bgcolor is written.
    if (records.colour)
        return Hex(ByteOr0(records.colour, 4), ByteOr0(records.colour, 5), ByteOr0(records.colour, 6));
    // Index 0 means that the cell has no palette colour, and the upper bound keeps the lookup
    // inside RGB_TABLE. Clearing quoted makes CellTag write this colour in single quotes.
    const WORD palette = WordOr(cell, 16, 0);
    if (palette >= 1 && palette <= PALETTE_INDEX_MAX) {
        *quoted = false;
        const DWORD rgb = RGB_TABLE[palette];
        return Hex(rgb, rgb >> 8, rgb >> 16);
    }
    const WORD style = WordOr(level->table_begin, 12, 0) & kSolidStyle;
    if (!style || !level->pretable) return std::string();
    // The table colour (StyleColor1) at 32, the body colour (StyleColor2)
    // at 28: the colour styles give the body colour to the other cells.
    const DWORD first = DwordOr0(level->pretable, 32);
    const DWORD second = DwordOr0(level->pretable, 28);
    const bool lastColumn = position.column + 0u == level->last_column;
    bool useFirst = false;
    // The full mask is tested first, because it contains each of the single bits and would
    // otherwise be taken for one of them. Counting from 0, the alternating styles give the first
    // colour to columns or rows 1, 3, 5 and so on.
    if (style == kSolidStyle)
        useFirst = true;
    else if (style & 0x0400)
        useFirst = position.column % 2 == 1;
    else if (style & 0x0800)
        useFirst = position.row % 2 == 1;
    else if (style & 0x0080)
        useFirst = position.row == 0 || position.column == 0;
    else if (style & 0x0200)
        useFirst = position.column == 0;
    else if (style & 0x0100)
        useFirst = position.row == 0;
    else if (style & 0x2000)
        useFirst = position.row == 0 || lastColumn;
    else if (style & 0x4000)
        useFirst = lastColumn;
    const DWORD colour = useFirst ? first : second;
    return Hex(colour, colour >> 8, colour >> 16);
}

// Rows the span covers that are written (a row made only of covered
// positions is not).
int WrittenRows(const table_level_state* level, int start, int span) {
    // A rowspan must not count rows for which no row tag is written. For a span of 3 from row 2
    // where row 3 holds nothing but covered positions, rows 2 and 4 are marked and the result is
    // 2. The result is at least 1, and the row bound keeps the index inside the bitmap.
    if (!level->rows_marked) return span;
    int count = 0;
    for (int row = start; row < start + span && row < static_cast<int>(kMaxRows); ++row)
        if (level->written_rows[row / 32] & (1u << (row % 32))) ++count;
    return count ? count : 1;
}

std::string SpacingStyle(const table_level_state* level) {
    // Spacing is stored in twips. Values of 144 and 72 give "padding: 0.1000in 0.0500in; ", where
    // CSS takes the first number for top and bottom and the second for left and right.
    if (!level->cell_spacing[0] && !level->cell_spacing[1]) return std::string();
    return "padding: " + Fixed(level->cell_spacing[0] / 1440.0, 6, 4) + "in " +
           Fixed(level->cell_spacing[1] / 1440.0, 6, 4) + "in; ";
}

// Whether the cell is written as a header cell, and the scope its header
// flags give (null: none).
bool TableCall::HeaderCell(record_storage* cell, const table_cell_fields& position, const table_level_state* level,
                           const CellRecords& records, const char* extra, const char** scope) {
    bool header = false;
    *scope = nullptr;
    // When a header font is configured it replaces the DovraTH= key, and the font of the cell's
    // first text record decides. The length check makes sure the font id is inside the record
    // before it is copied.
    if (c_->th_font_set) {
        if (records.text && records.text->length >= kTextHeader) {
            FONTID font;
            std::memcpy(&font, records.text->data + 4, sizeof font);
            header = FontNotFiltered(&font, &c_->th_font[0], c_->th_font_filter[0]) != 0;
        }
    } else {
        header = IsYes(extra, "DovraTH=");
    }
    if (!header) {
        // The search starts one record later, because CellIsHeader would stop at the cell itself.
        // With both flag bits set the scope is "row".
        const DWORD flags = cell->next ? CellIsHeader(c_, cell->next) : 0;
        if (flags) {
            header = true;
            *scope = (flags & 0x2) ? "row" : "col";
        }
    }
    const WORD kind = level->data_kind;
    // In a data table, kinds 1 and 2 make the first row the headers and kinds 3 and 4 the first
    // column, whatever the records say. No scope is set here; HeaderIds adds it for kinds 2 and 3.
    if (!header && (((kind == 1 || kind == 2) && position.row == 0) || ((kind == 3 || kind == 4) && position.column == 0)))
        header = true;
    return header;
}

// The width attribute: from the cell's margins or, for a cell over several
// columns, from its first paragraph; in pixels less the left border.
STATUS TableCall::WidthAttribute(record_storage* cell, const table_cell_fields& fields,
                                 const table_cell_fields& position, const table_level_state* level,
                                 const CellRecords& records, const char* extra, const int side[4]) {
    if (Has(extra, "width=") || SparseNoWidth(c_)) return NOERROR;
    const WORD left = WordOr(cell, 4, 0);
    const WORD right = WordOr(cell, 6, 0);
    // Margins that are equal or the wrong way round give 0 instead of wrapping round.
    DWORD twips = right > left ? static_cast<DWORD>(right - left) : 0;
    bool fallback = false;
    if (fields.column_span > 1) {
        const WORD paraLeft = WordOr(records.definition, 14, 0);
        const WORD paraRight = WordOr(records.definition, 16, 0);
        if (records.definition && paraRight > paraLeft)
            twips = static_cast<DWORD>(paraRight - paraLeft);
        else if (records.definition && right > paraLeft)
            twips = static_cast<DWORD>(right - paraLeft);
        else if (records.definition)
            fallback = true;
    }
    // There are 1440 twips and 96 pixels to the inch, so 2880 twips give 192 pixels, and 191 after
    // a left border of 1. The border is taken off only when it is smaller than the width, which
    // keeps the unsigned value from wrapping.
    DWORD pixels = fallback ? 96 : twips * 96 / 1440;
    if (static_cast<DWORD>(side[3]) < pixels) pixels -= static_cast<DWORD>(side[3]);
    // The table width is known just for tables that fit the window: a cell of 1440 twips in a
    // table of 5760 gets 25%. A column marked as fixed keeps its pixels there, so that it does not
    // grow with the window.
    const double percent = level->table_width && !fallback ? twips * 100.0 / level->table_width : 0.0;
    if (percent > 0 && !(level->fit_to_window && ColumnHasFixedWidth(level->pretable, position.column)))
        return AppendOutputFormat(c_, " width='%s%%'", Fixed(percent, 2, 0).c_str());
    return AppendOutputFormat(c_, " width='%u'", static_cast<unsigned>(pixels));
}

// The header ids of a data table and the headers= of its other cells: the
// first data table of a rendering keeps the plain ids, later ones carry
// their table number so that ids stay unique. Then the scope its kind gives.
STATUS TableCall::HeaderIds(const table_cell_fields& position, const table_level_state* level, const char* extra,
                            const std::string& ownId, const char* scope, bool* idWritten) {
    // Header cells are met before the cells that refer to them, since they stand in the first row
    // or column. Their ids are stored as written, and data cells look them up by their own column
    // or row.
    table_header_ids* ids = level->header_ids;
    const bool firstData = level->data_table_index == 1;
    STATUS status = NOERROR;
    const WORD kind = level->data_kind;
    if (kind == 1 || kind == 4) {
        const bool isHeader = kind == 1 ? position.row == 0 : position.column == 0;
        const int index = kind == 1 ? position.column : position.row;
        std::vector<std::string>* list = ids ? (kind == 1 ? &ids->columns : &ids->rows) : nullptr;
        const char letter = kind == 1 ? 'c' : 'r';
        if (isHeader) {
            std::string id = ownId;
            if (!*idWritten) {
                char text[32];
                // Column 0 gets "c1" in the first data table and, for example, "t5c1" in a later
                // one with table number 5. An id the cell already has is used instead and merely
                // stored.
                if (firstData)
                    snprintf(text, sizeof text, "%c%d", letter, index + 1);
                else
                    snprintf(text, sizeof text, "t%d%c%d", level->table_number, letter, index + 1);
                id = text;
                status = AppendOutputFormat(c_, " id='%s'", text);
                *idWritten = true;
            }
            if (list) {
                // The list grows on demand, and gaps are filled with empty strings, which the
                // lookup below treats as having no id.
                if (list->size() <= static_cast<size_t>(index)) list->resize(index + 1);
                (*list)[index] = id;
            }
        } else if (!Has(extra, "headers=") && list && static_cast<size_t>(index) < list->size() &&
                   !(*list)[index].empty()) {
            const std::string& id = (*list)[index];
            status = AppendOutputString(c_, " headers=\"");
            if (status == NOERROR)
                status = CopyTranslatedText(c_, id.data(), static_cast<WORD>(id.size()), nullptr, 1, 0, 0);
            if (status == NOERROR) status = AppendOutputString(c_, "\"");
        }
    }
    // A scope already written from the header flags or given in the extra text is kept; a second
    // attribute would make the tag invalid.
    if (status == NOERROR && !scope && !Has(extra, "scope=")) {
        if (kind == 2 && position.row == 0) status = AppendOutputString(c_, " scope='col'");
        if (kind == 3 && position.column == 0) status = AppendOutputString(c_, " scope='row'");
    }
    return status;
}

// The cell's borders: a border attribute and style under a table's own
// border state, else inline styles for 3D or coloured borders or a border
// class. *style gets what goes into the style attribute.
STATUS TableCall::CellBorderStyle(record_storage* cell, const table_level_state* level, const char* extra, bool ownClass,
                                  const int side[4], const std::string& backgroundStyle,
                                  const std::string& backgroundAttribute, std::string* styleOut, bool* inlineBorder) {
    // Collects declarations in a local text and adds them to the caller's style at the end.
    // *inlineBorder tells the caller that the padding is already among them, so that it is not
    // written twice.
    std::string style;
    const WORD tableFlags = WordOr(level->table_begin, 12, 0);
    const bool threeD = (tableFlags & (kEmboss | kExtrude)) != 0;
    const bool rgbInner = (WordOr(level->pretable, 36, 0) & 0x0001) != 0;
    const char* word = (tableFlags & kExtrude) ? "ridge" : (tableFlags & kEmboss) ? "groove" : "solid";
    const std::string colour =
        rgbInner ? Hex(ByteOr0(level->pretable, 38), ByteOr0(level->pretable, 39), ByteOr0(level->pretable, 40))
                 : std::string("black");
    STATUS status = NOERROR;
    // For a table whose cells carry the border attribute. One number has to stand for the whole
    // cell, and the left border is used.
    if (level->border_state != 0xFFFF) {
        status = AppendOutputFormat(c_, " border=\"%d\"", side[3]);
        if (threeD || rgbInner) {
            if (status == NOERROR) status = AppendOutputString(c_, backgroundAttribute.c_str());
            style += backgroundStyle;
            style += SpacingStyle(level);
            style += Format("border: %dpx ", side[3]) + word + " " + colour + "; ";
            *inlineBorder = true;
        } else {
            style += backgroundStyle;
            style += Format("border: %dpx solid black; ", side[3]);
        }
    } else if (CSSBorders(c_) && !Sparse(c_) && !c_->section_panel_open && !c_->no_borders &&
               !Has(extra, "class=") && !ownClass) {
        if (threeD || rgbInner) {
            style += backgroundStyle;
            style += SpacingStyle(level);
            // The names run top, left, right, bottom while side[] runs top, right, bottom, left,
            // so the order array brings the two together. Change them only as a pair.
            static const char* const kSides[4] = {"border-top: ", "border-left: ", "border-right: ", "border-bottom: "};
            const int order[4] = {side[0], side[3], side[1], side[2]};
            if (side[0] + side[1] + side[2] + side[3] == 0) {
                style += "border: none; ";
            } else if (side[0] == side[1] && side[1] == side[2] && side[2] == side[3]) {
                style += Format("border: %dpx ", side[0]) + word + " " + colour + "; ";
            } else {
                for (int i = 0; i < 4; ++i)
                    style += std::string(kSides[i]) +
                             (order[i] ? Format("%dpx ", order[i]) + word + " " + colour + "; " : "none; ");
            }
            while (!style.empty() && style.back() == ' ') style.pop_back();
            *inlineBorder = true;
        } else {
            // A cell without a border code is treated as having 1 on each side. The code names a
            // class, or with inline styles on, the class's rule is looked up and put into the
            // cell's own style.
            std::string code = CellBorderCode(cell);
            if (code.empty()) code = "1111";
            if (c_->options2 & OPT2_MOVE_STYLES_INLINE) {
                const char* rule = FindBorderClass(c_, code.c_str());
                if (rule) style += rule;
            } else {
                status = AppendOutputFormat(c_, " class='brdr%s'", code.c_str());
            }
        }
    }
    *styleOut += style;
    return status;
}

STATUS TableCall::CellTag(record_storage* cell, const table_cell_fields& position, table_level_state* level,
                          const CellRecords& records) {
    // Builds the tag attribute by attribute. Each step first checks whether the cell's extra text
    // or its id record already supplies the attribute, as a tag must not hold the same one twice.
    // The position comes from where the span begins, while the spans, margins and colours come
    // from the record that displays it.
    char* extra = nullptr;
    if (!ExtraOf(c_, records.idname, &extra)) return STATUS_OUT_OF_MEMORY;
    table_cell_fields fields;
    ReadTableCell(cell, &fields);
    const char* scope = nullptr;
    const bool header = HeaderCell(cell, position, level, records, extra, &scope);

    STATUS status = NOERROR;
    if (TagOnXMLStackBefore(c_, 0, "</td>", "</tr>", "</table>", nullptr))
        PopXMLStack(c_, 0, "</td>", 1, 1, 0, 0, 0, &status);
    else if (TagOnXMLStackBefore(c_, 0, "</th>", "</tr>", "</table>", nullptr))
        PopXMLStack(c_, 0, "</th>", 1, 1, 0, 0, 0, &status);
    if (status == NOERROR) status = AppendOutputString(c_, header ? "<th" : "<td");
    if (status == NOERROR && scope) status = AppendOutputFormat(c_, " scope=\"%s\"", scope);
    // Assumed empty until something is written into it; ClearCellEmpty takes the mark away.
    level->cell_empty = 1;

    int side[4];
    CellBorders(cell, side);
    if (status == NOERROR) status = WidthAttribute(cell, fields, position, level, records, extra, side);
    // The cell's own attributes.
    if (status == NOERROR && records.idname) status = CalculateXMLIDName(records.idname, c_, nullptr);
    const std::string ownId = IDNameId(records.idname);
    bool idWritten = !ownId.empty();
    const bool ownClass = IDNameHas(records.idname, &idname_texts::class_length);
    const bool ownStyle = IDNameHas(records.idname, &idname_texts::style_length);
    if (status == NOERROR) status = HeaderIds(position, level, extra, ownId, scope, &idWritten);
    // AutoTag= ids.
    if (status == NOERROR && !idWritten && (c_->options4 & OPT4_AUTOTAG_CELL)) {
        status = c_->table_level > 1
                     ? AppendOutputFormat(c_, " id='n%dtbl%d_r%d_c%d'", c_->table_level, level->table_number,
                                          position.row + 1, position.column + 1)
                     : AppendOutputFormat(c_, " id='tbl%d_r%d_c%d'", level->table_number, position.row + 1,
                                          position.column + 1);
    }
    // Background image.
    std::string backgroundStyle;
    std::string backgroundAttribute;
    // Kept apart from status, so a formula that does not compile does not cut the tag off halfway.
    // It is returned at the end, once the tag is complete and its closing tag is stacked.
    STATUS formulaStatus = NOERROR;
    if (status == NOERROR && !(c_->options1 & OPT1_STANDARD_FONT_TAGS))
        status = BackgroundImage(records, &backgroundStyle, &backgroundAttribute, &formulaStatus);
    // Borders.
    std::string style;
    bool inlineBorder = false;
    if (status == NOERROR)
        status = CellBorderStyle(cell, level, extra, ownClass, side, backgroundStyle, backgroundAttribute, &style,
                                 &inlineBorder);
    // Alignment.
    if (status == NOERROR && !Has(extra, "align=") && !Sparse(c_) && !(c_->options1 & OPT1_FORCE_PARAGRAPHS)) {
        // Paragraph justification 1 is right, 2 is full and 3 is centred. Value 0 writes nothing,
        // as do values above 3, which also keeps the index inside the array.
        static const char* const kAlign[4] = {nullptr, "right", "justify", "center"};
        const WORD justify = WordOr(records.definition, 6, 0);
        if (records.definition && justify >= 1 && justify <= 3)
            status = AppendOutputFormat(c_, " align='%s'", kAlign[justify]);
    }
    // Background colour; it also colours the tab rows of a table nested
    // in the cell.
    if (status == NOERROR && !Has(extra, "bgcolor=") && !Sparse(c_)) {
        bool quoted = true;
        const std::string value = CellColour(cell, position, level, records, &quoted);
        if (!value.empty())
            status = AppendOutputFormat(c_, quoted ? " bgcolor=\"%s\"" : " bgcolor='%s'", value.c_str());
        // The second lookup asks for a level that already exists, so it moves nothing and inner
        // stays valid. A colour too long for the field is stored as none.
        table_level_state* inner = TableLevel(c_, static_cast<DWORD>(c_->table_level) + 1);
        // TableLevel may move the records: level is found again below.
        level = TableLevel(c_, c_->table_level);
        if (inner && value.size() < sizeof inner->cell_colour)
            snprintf(inner->cell_colour, sizeof inner->cell_colour, "%s", value.c_str());
        else if (inner)
            inner->cell_colour[0] = 0;
    }
    // Vertical alignment.
    if (status == NOERROR && !Has(extra, "valign=") && !Sparse(c_)) {
        const BYTE flags = ByteOr0(cell, 11);
        status = AppendOutputFormat(c_, " valign='%s'", (flags & 0x80) ? "bottom" : (flags & 0x20) ? "middle" : "top");
    }
    // Spans.
    if (status == NOERROR && fields.column_span > 1) status = AppendOutputFormat(c_, " colspan='%d'", fields.column_span);
    if (status == NOERROR && fields.row_span > 1) {
        // Skipped when just one of the spanned rows is written. The resume point that Cell set is
        // armed either way, because the positions after this cell still have to be visited.
        const int rows = WrittenRows(level, position.row, fields.row_span);
        if (rows > 1) status = AppendOutputFormat(c_, " rowspan='%d'", rows);
        if (level->resume_record) level->row_span_open = 1;
    }
    // The cell's style.
    if (!inlineBorder) style += SpacingStyle(level);
    if (status == NOERROR && !style.empty() && !ownStyle) {
        std::string attribute = " style=\"";
        if (c_->inline_style_open) attribute += c_->inline_style_open;
        attribute += style;
        if (c_->inline_style_close) attribute += c_->inline_style_close;
        attribute += "\"";
        status = AppendOutputString(c_, attribute.c_str());
    }
    if (status == NOERROR) status = AppendOutputString(c_, ">");
    if (status == NOERROR && !PushXMLStack(c_, 0, header ? "</th>" : "</td>")) status = STATUS_OUT_OF_MEMORY;
    // The row's division of a tabbed table, shown by its tab.
    if (status == NOERROR && (c_->options2 & OPT2_TABBED_TABLES_IN_CSS) && level->tabbed_table && position.column == 0)
        status = WriteTabbedRowDivision(c_, level->table_number, position.row, c_->table_level);
    TrackedFree(c_, extra);
    return status != NOERROR ? status : formulaStatus;
}

// Finds the next position at which something is shown, closes the cell before it, and writes the
// row and cell tags. The cell's content is left to the loop in Run, as the cursor ends on the
// record after the displayed cell.
STATUS TableCall::Cell(record_storage* node, Next* next) {
    *next = kGoOn;
    table_level_state* level = TableLevel(c_, c_->table_level);
    if (!level) return STATUS_OUT_OF_MEMORY;
    // The content of a row-spanning cell has just been written out of order, so the walk returns
    // to the position after the one where the span began. The mark is cleared first, so the jump
    // happens once.
    if (level->resume_record && level->row_span_open) {
        c_->current_record = level->resume_record;
        level->resume_record = nullptr;
        level->row_span_open = 0;
        if (!IsTableCell(c_->current_record)) return NOERROR;
        node = c_->current_record;
    }
    // A call whose first table record is a cell starts inside a table, for instance when a chunk
    // begins there. The level may then lack its begin and pre-table records, which are looked up
    // backwards.
    if (first_) {
        first_ = false;
        STATUS status = NOERROR;
        if ((c_->options2 & OPT2_ENCAPSULATE_TABLE) && !c_->table_open && c_->table_level == 0)
            status = Encapsulate(node);
        if (status != NOERROR) return status;
        level = TableLevel(c_, c_->table_level);
        if (!level->table_begin) {
            level->table_begin = TableBeginOf(node);
            level->pretable = PreTableOf(level->table_begin);
        }
        // A chunk that starts mid-row continues the row it starts in.
        table_cell_fields fields;
        ReadTableCell(node, &fields);
        if (!level->open_row && !CellStartsRow(c_, node)) level->open_row = static_cast<WORD>(fields.row + 1);
    }
    // Skip the positions whose displayed cell does not start there.
    record_storage* cell = node;
    record_storage* displayed = nullptr;
    // A covered position inside a span has no tag of its own and is passed over. Positions where a
    // span begins stop the loop, even though the span's record comes later in the list.
    for (;;) {
        displayed = FindDisplayedTableCell(c_, cell);
        if (displayed && CellStartsSpan(c_, cell, displayed)) break;
        record_storage* after = FindNextTableCell(c_, cell);
        if (!after || !IsTableCell(after)) {
            // The table's end (or the list's) is handled by the loop.
            c_->current_record = after;
            return NOERROR;
        }
        cell = after;
    }
    table_cell_fields position;
    ReadTableCell(cell, &position);
    c_->current_cell = cell;
    STATUS status = CloseCell(level);
    if (status != NOERROR) return status;
    table_cell_fields fields;
    ReadTableCell(displayed, &fields);
    // The spanning cell stands at the span's end: it is written here, and
    // the walk comes back to the next position afterwards when it spans
    // rows. A resume point is only ever the one set here.
    level->resume_record = displayed != cell ? FindNextTableCell(c_, cell) : nullptr;
    level->row_span_open = 0;
    c_->current_cell = displayed;
    c_->current_record = displayed;
    const CellRecords records = ScanCell(c_, displayed);
    // A new row is due when the open one is not this position's row. Target type 6 writes cells
    // without rows.
    if (c_->chunk_target_type != 6 && level->open_row != position.row + 1) {
        status = Row(displayed, position, level, records);
        if (status != NOERROR) return status;
        if (!displayed->next) return 257;
    }
    // CellTag can enlarge the array of levels, so the pointer held in level may be out of date
    // after this call and must not be used again here.
    status = CellTag(displayed, position, level, records);
    c_->current_record = displayed->next;
    return status;
}

// The end record can be reached while positions after a row-spanning cell are still waiting. The
// walk then goes back to them first and meets this end a second time.
STATUS TableCall::TableEnd(record_storage* end, Next* next) {
    *next = kGoOn;
    table_level_state* level = TableLevel(c_, c_->table_level);
    if (!level) return STATUS_OUT_OF_MEMORY;
    if (level->resume_record && level->row_span_open) {
        // Back to the positions after a row-spanning cell.
        c_->current_record = level->resume_record;
        level->resume_record = nullptr;
        level->row_span_open = 0;
        return NOERROR;
    }
    STATUS status = CloseCell(level);
    // An accordion without rows has no table of its own to close.
    const bool tableOpen = !level->accordion_table || level->open_row;
    // Popping the table tag also closes what is still open inside it, such as the last row. An
    // accordion's row tables have to be closed before WriteAccordionEnd closes the divisions
    // around them.
    if (status == NOERROR && tableOpen && TagOnXMLStack(c_, 0, "</table>", 0))
        PopXMLStack(c_, 0, "</table>", 1, 1, 0, 0, 0, &status);
    if (status == NOERROR && level->accordion_table)
        status = WriteAccordionEnd(c_, level->table_number, level->open_row != 0);
    delete level->header_ids;
    // Cleared after the delete, because the level's record stays in the array and would be freed
    // again by ResetTableLevels.
    level->header_ids = nullptr;
    if (c_->table_level > 0) --c_->table_level;
    c_->current_record = end->next;
    c_->current_cell = nullptr;
    // Back at the level found on entry, the call has written its outermost table and the loop
    // ends; an inner table lets it go on.
    if (c_->table_level <= entry_level_) *next = kReturn;
    return status;
}

bool IsContent(WORD signature) {
    // Decides which records the loop hands to ProcessXMLStream. A kind not listed here is stepped
    // over when it stands directly in the table walk, so a new content record must be added to be
    // shown at a cell's start.
    switch (signature) {
    case kParagraph:
    case kParagraphRef:
    case 0x99:
    case 0xA6:
    case kBegin:
    case 0xFF7E:
    case kDefinition:
    case kText:
    case 0xFF91:
    case 0xFF92:
    case 0xFFA9:
    case 0xFFAD:
    case kBidiText:
    // Rules, anchors, fields and pass-thru HTML at a cell's start are the
    // cell's content too.
    case 0xFFC9:
    case 0xFFCB:
    case 0xFF8A:
    case 0xFFCC:
        return true;
    default:
        return false;
    }
}

STATUS TableCall::Run() {
    STATUS status = NOERROR;
    // Runs until an error, the end of the list or the last record of the chunk. Each branch has to
    // move current_record on, or the loop would not end.
    while (status == NOERROR && c_->current_record &&
           (!c_->last_record || c_->current_record->count <= c_->last_record->count)) {
        record_storage* node = c_->current_record;
        Next next = kGoOn;
        if (node->signature == kPreTable) {
            c_->pretable_record = node;
            c_->current_record = node->next;
        } else if (node->signature == kBorderInfo) {
            border_ = node;
            c_->current_record = node->next;
        } else if (node->signature == kTableIDName) {
            // Read here just before the first table or cell. For later tables TableBegin finds the
            // record itself by looking back.
            if (first_) status = RememberIDName(node);
            c_->current_record = node->next;
        } else if (IsTableBegin(node)) {
            status = TableBegin(node, &next);
        } else if (IsTableCell(node)) {
            status = Cell(node, &next);
        } else if (IsTableEnd(node)) {
            status = TableEnd(node, &next);
        } else if (node->signature == kEnd) {
            c_->current_record = node->next;
            return NOERROR;
        } else if (IsContent(node->signature)) {
            // The stream writer consumes as many records as belong to the content and leaves the
            // cursor after them. When the record just before the cursor is an end record for the
            // signature the caller waits for, the call returns and leaves the rest to the caller.
            status = ProcessXMLStream(c_, stop_, static_cast<WORD>(depth_ + 1), XML_STREAM_WHOLE);
            const record_storage* cursor = c_->current_record;
            if (status == NOERROR && stop_ && depth_ && cursor && cursor->prev && cursor->prev->signature == kEnd &&
                WordOr(cursor->prev, 4, 0) == stop_)
                return NOERROR;
            // A level that could not move on ends the table's walk.
            if (status == NOERROR && c_->current_record == node) c_->current_record = node->next;
        } else {
            c_->current_record = node->next;
        }
        if (next == kReturn) break;
    }
    return status;
}

}  // namespace

// Gives the state of one nesting level and makes room when it is missing: the capacity doubles
// from 4, so level 9 leads to 16. Growing may move the array, so a pointer from an earlier call
// must be fetched again after a call for a higher level. Null means no context or no memory, and
// then the old array is still in place.
table_level_state* TableLevel(html_generation_context* context, DWORD level) {
    if (!context) return nullptr;
    if (level < context->table_level_capacity) return &context->table_levels[level];
    DWORD capacity = context->table_level_capacity ? context->table_level_capacity : 4;
    while (capacity <= level) capacity *= 2;
    void* grown = realloc(context->table_levels, capacity * sizeof(table_level_state));
    if (!grown) return nullptr;
    context->table_levels = static_cast<table_level_state*>(grown);
    // realloc leaves the added part undefined, so the new levels are set to their defaults before
    // they are used; header_ids in particular is deleted without another check.
    for (DWORD i = context->table_level_capacity; i < capacity; ++i) context->table_levels[i] = table_level_state();
    context->table_level_capacity = capacity;
    return &context->table_levels[level];
}

// Empties the levels but keeps the array for the next rendering. The ids are deleted first, since
// the assignment would lose their pointer.
void ResetTableLevels(html_generation_context* context) {
    if (!context) return;
    for (DWORD i = 0; i < context->table_level_capacity; ++i) {
        delete context->table_levels[i].header_ids;
        context->table_levels[i] = table_level_state();
    }
    context->current_cell = nullptr;
    context->pretable_record = nullptr;
}

// Does not create a level: when the current one has no state yet, there is no cell to mark.
void ClearCellEmpty(html_generation_context* context) {
    if (context && context->table_level < context->table_level_capacity)
        context->table_levels[context->table_level].cell_empty = 0;
}

// The levels are reset before the array is freed, because they own header ids that free would not
// release. Pointers and counts are zeroed, so the context can be filled again or freed twice.
void FreeTableState(html_generation_context* context) {
    if (!context) return;
    ResetTableLevels(context);
    free(context->table_levels);
    context->table_levels = nullptr;
    context->table_level_capacity = 0;
    for (DWORD i = 0; i < context->border_class_count; ++i) free(context->border_class_table[i].rule);
    free(context->border_class_table);
    context->border_class_table = nullptr;
    context->border_class_count = context->border_class_capacity = 0;
}

STATUS AddBorderClass(html_generation_context* context, const char* code, const char* rule) {
    // The code must leave room for its NUL in the fixed field; a longer one is refused rather than
    // cut, since a cut code could match another class.
    if (!context || !code || !rule || std::strlen(code) >= sizeof(border_class().code)) return STATUS_BAD_ARGUMENT;
    // A code that is already known keeps its first rule, and the call succeeds.
    if (FindBorderClass(context, code)) return NOERROR;
    if (context->border_class_count == context->border_class_capacity) {
        const DWORD capacity = context->border_class_capacity ? context->border_class_capacity * 2 : 16;
        void* grown = realloc(context->border_class_table, capacity * sizeof(border_class));
        if (!grown) return STATUS_OUT_OF_MEMORY;
        context->border_class_table = static_cast<border_class*>(grown);
        context->border_class_capacity = capacity;
    }
    // Copied before the entry is counted, so a failed copy leaves no half-filled entry in the
    // table.
    char* copy = strdup(rule);
    if (!copy) return STATUS_OUT_OF_MEMORY;
    border_class& entry = context->border_class_table[context->border_class_count++];
    snprintf(entry.code, sizeof entry.code, "%s", code);
    entry.rule = copy;
    return NOERROR;
}

// The rule returned still belongs to the table and is gone after FreeTableState. Null means that
// the code has not been added.
const char* FindBorderClass(const html_generation_context* context, const char* code) {
    if (!context || !code) return nullptr;
    for (DWORD i = 0; i < context->border_class_count; ++i)
        if (std::strcmp(context->border_class_table[i].code, code) == 0) return context->border_class_table[i].rule;
    return nullptr;
}

// Expects current_record at the place where the table's records start, and leaves it behind what
// was written. A null context or cursor is refused before TableCall reads the nesting level.
STATUS ProcessXMLTable(html_generation_context* context, WORD stopSignature, WORD depth) {
    if (!context || !context->current_record) return STATUS_BAD_ARGUMENT;
    TableCall call(context, stopSignature, depth);
    return call.Run();
}

STATUS CloseEncapsulatingTable(html_generation_context* context) {
    // Writes the closing tags but leaves table_open and row_open as they are.
    // ReopenEncapsulatingTable needs them to take the tags back when the next part goes on with
    // the same table.
    if (!context->table_open) return NOERROR;
    STATUS status = context->row_open ? AppendOutputString(context, "</tr>") : STATUS(NOERROR);
    if (status == NOERROR) status = AppendOutputString(context, "</table>");
    return status;
}

void ReopenEncapsulatingTable(html_generation_context* context) {
    // Undoes the closing when the output still ends in the tag CloseEncapsulatingTable wrote; 8 is
    // the length of "</table>" and 5 that of "</tr>".
    if (!context->table_open || context->buffer_used <= 8 || !OutputEndsWith(context, "</table>", false)) return;
    // Bytes up to buffer_processed have left the buffer and cannot be taken back, so the tag may
    // be cut off only if all 8 of its bytes are still waiting.
    if (context->buffer_used - context->buffer_processed < 8) {
        // Already handed out: the table stays closed and the next cells
        // get a table of their own.
        context->table_open = 0;
        context->row_open = 0;
        return;
    }
    TruncateOutput(context, 8);
    // The row the last part ended in goes on in this one.
    if (context->buffer_used - context->buffer_processed > 5 && OutputEndsWith(context, "</tr>", false)) {
        TruncateOutput(context, 5);
        context->row_open = 1;
    }
}
