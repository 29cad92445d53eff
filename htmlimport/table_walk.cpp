/*
 * Turns the table elements met by the HTML tree walk into changes on a linked list of records.
 * ImportTableStart raises table_depth and has the table's whole skeleton generated;
 * ImportTableCell then finds its own cell in that skeleton, moves insert_after there and patches
 * or adds records; ImportTableEnd lowers the depth and moves insert_after past the table. The
 * context carries the shared state: table_depth indexes the per-level arrays, and
 * tables_passed_over counts tables that are not written. A start that raises either count needs
 * its matching end. The cell helpers depend on their order, since several search backwards from
 * insert_after.
 */
#include "htmlimport/table_walk.h"

#include <stdlib.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/property.h"
#include "core/status.h"
#include "generation/colour_values.h"
#include "generation/emit_tab_label.h"
#include "generation/emit_table_cell.h"
#include "generation/table_builder.h"
#include "htmlimport/block_elements.h"
#include "htmlimport/border_settings.h"
#include "htmlimport/html_import_entries.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/section_import.h"
#include "htmlimport/sparse_table.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tab_tables.h"
#include "htmlimport/table_grid.h"
#include "htmlimport/tag_table.h"
#include "htmlimport/tree_queries.h"
#include "htmlimport/tree_walk.h"

namespace {

constexpr BYTE SIG_CD_CELLBACKGROUND = 0xD3;
constexpr WORD SIG_CD_IMAGE_RESOURCE = 0xFF78;
// Bytes ahead of the name in an image resource record; BackgroundImage copies the name to this
// offset.
constexpr WORD kResourceHeaderLength = 36;
constexpr BYTE kCellColourLength = 8;
constexpr BYTE kCellHasColour = 0x01;
// The two vertical bits of a cell's Flags exclude each other; with neither set the cell has the
// alignment that "top" gives.
constexpr BYTE kVerticalCentre = 0x20;
constexpr BYTE kVerticalBottom = 0x80;
constexpr DWORD kHeaderCellValue = 0x26FF7B;
constexpr WORD kTabLabelFlags = 2;
constexpr size_t kScratchSize = 4096;

// status holds the latest result only, so a later success replaces an earlier failure.
// out_of_memory is only ever set here, and so outlives it.
STATUS Keep(html_import_context* context, STATUS status) {
    context->status = status;
    if (status == STATUS_OUT_OF_MEMORY) context->out_of_memory = 1;
    return status;
}

bool Named(const html_node* node, const char* name) {
    return node && node->type == HTML_START_TAG && node->element && strcasecmp(node->element, name) == 0;
}

// Accepts null, so the loops can test r->next without a check of their own.
bool IsCellStart(const record_storage* record) {
    return record && (record->signature == SIG_CD_TABLECELL || record->signature == SIG_CD_NESTEDTABLECELL);
}
bool IsTableEnd(const record_storage* record) {
    return record && (record->signature == SIG_CD_TABLEEND || record->signature == SIG_CD_NESTEDTABLEEND);
}

// end is the offset just past the last byte to be touched: a WORD at offset 6 needs end 8.
bool Writable(const record_storage* record, size_t end) { return record && record->data && record->length >= end; }

// The style values a cell's records ask of the cell, its row and its
// table. A node with no style of its own and no rule that matches it
// answers nothing: found once for the node rather than at each of the
// twenty or so properties asked.
class CellStyles {
public:
    // Answers are remembered by node address, so an object is made for one cell and dropped with
    // it.
    explicit CellStyles(html_import_context* context) : context_(context) {}

    // The text returned belongs to the caller, who releases it with MemFree.
    char* Ask(html_node* node, const char* name) {
        if (!node || !MayAnswer(node)) return nullptr;
        return FindStyleValue(node, name, context_->css_rules, context_->second_css_rules);
    }

    // False when the node answers nothing (null answers nothing).
    bool MayAnswer(html_node* node) {
        if (!node) return false;
        for (int i = 0; i < count_; ++i)
            if (nodes_[i] == node) return may_[i];
        const bool may = StyleMayAnswer(node, context_->css_rules, context_->second_css_rules);
        // A node beyond the third is still answered correctly, only not remembered.
        if (count_ < kNodes) {
            nodes_[count_] = node;
            may_[count_++] = may;
        }
        return may;
    }

private:
    // One slot each for the cell, its row and its table, the nodes the helpers ask about.
    static constexpr int kNodes = 3;

    html_import_context* context_;
    // nodes_[i] and may_[i] belong together, and only entries below count_ are valid.
    const html_node* nodes_[kNodes] = {};
    bool may_[kNodes] = {};
    int count_ = 0;
};

// Compares the whole text without regard to case; null matches no word.
bool ValueIs(const char* value, const char* word) { return value && strcasecmp(value, word) == 0; }

// The insertion point, moved back over the record a builder just wrote
// there when it is of the signature.
void StepBackOver(html_import_context* context, WORD signature) {
    // The record stays in the list and only the insertion point moves. The test of prev keeps
    // insert_after from becoming null here.
    record_storage* at = context->insert_after;
    if (at && at->signature == signature && at->prev) context->insert_after = at->prev;
}

// The cell start at or before the insertion point.
record_storage* CellStartBack(const html_import_context* context) {
    for (record_storage* r = context->insert_after; r; r = r->prev)
        if (IsCellStart(r)) return r;
    return nullptr;
}

// An attribute's number as a border width: empty counts 1.
WORD BorderNumber(const char* value) {
    // Text after the number is ignored, so "2px" gives 2; a word without digits gives 0, and 70000
    // is cut to 65535.
    if (!value[0]) return 1;
    const long number = atol(value);
    return static_cast<WORD>(number < 0 ? 0 : number > 0xFFFF ? 0xFFFF : number);
}

// A side of a cell's border and the names of its style properties.
struct CellSide {
    bool left;  // a left border set "none" by the border-left shorthand is none
    const char* style;
    const char* width;
};

// A side's width found in the cell's style; false when the side is left.
bool SideWidth(html_import_context* context, CellStyles& styles, html_node* cell, html_node* row, const CellSide& side,
               WORD* width) {
    // The sources are tried in order: a "none" in the cell's own style, the cell's width, the
    // row's width, then the border attribute held in the context. Only the cell is asked for
    // "none" as a style.
    const char* name = side.style;
    char* style = styles.Ask(cell, name);
    bool none = false;
    if (side.left) {
        char* shorthand = styles.Ask(cell, "border-left");
        none = ValueIs(shorthand, "none");
        MemFree(shorthand);
    }
    none = none || ValueIs(style, "none");
    MemFree(style);
    name = side.width;
    char* value = styles.Ask(cell, name);
    if (!none && ValueIs(value, "none")) none = true;
    // A side set to "none" takes the border attribute's width, which is 0 when there is none.
    // Returning true still marks the side as settled, so CellBorderWord does not fall back to the
    // table's border attribute.
    if (none) {
        MemFree(value);
        *width = context->table_border_attribute;
        return true;
    }
    if (!value) value = styles.Ask(row, name);
    if (value) {
        long number = atol(value);
        // A zero from atol is ambiguous. "0px" starts with a digit and stays 0, while "medium"
        // does not and is looked up as a keyword, giving 2.
        if (number == 0 && !(value[0] >= '0' && value[0] <= '9')) {
            number = strcasestr(value, "thin") ? 1 : strcasestr(value, "medium") ? 2 : strcasestr(value, "thick") ? 4 : 0;
        }
        // Released only now because the keyword search above still reads the text.
        MemFree(value);
        *width = static_cast<WORD>(number < 0 ? 0 : number > 0xFFFF ? 0xFFFF : number);
        return true;
    }
    if (context->table_border_attribute) {
        *width = context->table_border_attribute;
        return true;
    }
    return false;
}

// A wider side would spill into its neighbour's four bits once shifted: 20 becomes 15.
WORD ClampSide(WORD width) { return width > HTML_CELL_BORDER_MAX ? HTML_CELL_BORDER_MAX : width; }

// Packs the four side widths into one word, four bits each. Top 1, bottom 2, left 3 and right 4
// give 0x2143. The caller must clear cell_border_set first, as it tells here whether a side was
// settled.
void CellBorderWord(html_import_context* context, CellStyles& styles, html_node* cell, record_storage* start) {
    BYTE* data = start->data;
    PutWord(data, offsetof(CDTABLECELL, v42Border), 0);
    // Cleared for each cell so that the attribute of an earlier cell is not taken by SideWidth as
    // this cell's fallback.
    context->table_border_attribute = 0;
    if (context->word2000_document) {
        if (char* value = FindAttrValue(cell, "border")) {
            context->table_border_attribute = BorderNumber(value);
            MemFree(value);
        }
    }
    html_node* row = FindAncestorTagged(cell, TAG_TR);
    static const CellSide kSides[4] = {{false, "border-top-style", "border-top-width"},
                                       {false, "border-bottom-style", "border-bottom-width"},
                                       {true, "border-left-style", "border-left-width"},
                                       {false, "border-right-style", "border-right-width"}};
    // Bit positions in the order of kSides: top, bottom, left, right. The two arrays must be
    // changed together.
    static const int kShifts[4] = {8, 12, 0, 4};
    WORD word = 0;
    // Without a style to ask or a border attribute no side has a width.
    const bool sides = styles.MayAnswer(cell) || styles.MayAnswer(row) || context->table_border_attribute;
    for (int i = 0; i < 4 && sides; ++i) {
        WORD width = 0;
        if (!SideWidth(context, styles, cell, row, kSides[i], &width)) continue;
        // Keeps the width before it is clamped, and after the loop that of the last side settled.
        context->cell_border_width = width;
        word = static_cast<WORD>(word | ClampSide(width) << kShifts[i]);
        context->cell_border_set = 1;
    }
    // No side was settled, so the table's own border attribute is used for all four: border="1"
    // gives 0x1111, an attribute without a value counts as 1, and no attribute leaves 0.
    if (!context->cell_border_set) {
        const html_attr* border = FindHtmlAttr(FindAncestorTagged(cell, TAG_TABLE), "border");
        if (border) {
            const WORD width = ClampSide(BorderNumber(border->value ? border->value : ""));
            word = static_cast<WORD>(width << 8 | width << 12 | width | width << 4);
        }
    }
    PutWord(data, offsetof(CDTABLECELL, v42Border), word);
}

// The cell's valign, else that of its row, else that of the row's table.
const html_attr* VerticalAlignAttribute(const html_node* cell) {
    // The presence of the attribute decides, not its value: an empty valign on the cell still
    // hides that of the row.
    if (const html_attr* own = FindHtmlAttr(cell, "valign")) return own;
    const html_node* row = FindAncestorTagged(cell, TAG_TR);
    if (!row) return nullptr;
    if (const html_attr* rows = FindHtmlAttr(row, "valign")) return rows;
    return FindHtmlAttr(FindAncestorTagged(row, TAG_TABLE), "valign");
}

// Without a valign the flags stay as the skeleton has them. The caller has checked that the record
// is long enough for the Flags byte.
void VerticalAlignment(html_node* cell, record_storage* start) {
    const html_attr* attribute = VerticalAlignAttribute(cell);
    if (!attribute) return;
    const char* value = attribute->value ? attribute->value : "";
    BYTE& flags = start->data[offsetof(CDTABLECELL, Flags)];
    if (ValueIs(value, "middle") || ValueIs(value, "center")) {
        flags = static_cast<BYTE>((flags | kVerticalCentre) & ~kVerticalBottom);
    } else if (ValueIs(value, "bottom")) {
        flags = static_cast<BYTE>((flags | kVerticalBottom) & ~kVerticalCentre);
    } else {
        // "top" and words that are not known clear both bits.
        flags = static_cast<BYTE>(flags & ~(kVerticalCentre | kVerticalBottom));
    }
}

// The align attribute wins over the text-align style. The result goes into the paragraph
// definitions already written for this cell, so insert_after must stand within the cell's records.
void Justification(html_import_context* context, CellStyles& styles, html_node* cell) {
    char* value = FindAttrValue(cell, "align");
    if (!value) value = styles.Ask(cell, "text-align");
    if (!value) return;
    // 0xFFFF marks a word without a mode here, such as "left"; the definitions are then left
    // alone.
    WORD mode = 0xFFFF;
    if (ValueIs(value, "center")) mode = 3;
    else if (ValueIs(value, "right")) mode = 1;
    else if (ValueIs(value, "justify")) mode = 2;
    MemFree(value);
    if (mode == 0xFFFF) return;
    // Stopping at the cell start keeps the definitions of earlier cells untouched. Each definition
    // in between is changed, not just the nearest.
    for (record_storage* r = context->insert_after; r && !IsCellStart(r); r = r->prev)
        if (r->signature == SIG_CD_PABDEFINITION && Writable(r, 8)) PutWord(r->data, 6, mode);
}

// url(cid:NAME) or url('cid:NAME'): an image resource record naming it;
// nothing for an empty name.
void BackgroundImage(html_import_context* context, CellStyles& styles, html_node* cell) {
    char* value = styles.Ask(cell, "background-image");
    if (!value) return;
    const size_t length = std::strlen(value);
    if (length > 4 && strncasecmp(value, "url(", 4) == 0) {
        // The character after "url(" tells the quoted form from the plain one. Any other, as in
        // url(images/a.gif), leaves start at -1 and nothing is written.
        const char after = value[4];
        long start = -1;
        long end = -1;
        if (after == 'c' || after == 'C') {
            // The name starts after "url(cid:" and stops before the closing bracket: url(cid:logo)
            // has 13 characters, so start 8 and end 12 give the 4 of "logo".
            start = 8;
            end = static_cast<long>(length) - 1;
        } else if (after == '\'' || after == '"') {
            // A quote on each side moves both bounds by one: url('cid:logo') has 15 characters, so
            // 9 and 13 give the same 4.
            start = 9;
            end = static_cast<long>(length) - 2;
        }
        const long name = end - start;
        // The extra 1 leaves room for the padding byte, so the rounded size cannot pass the record
        // limit.
        const long most = static_cast<long>(IMPORT_MAX_RECORD_LENGTH) - kResourceHeaderLength - 1;
        if (start >= 0 && name > 0 && name <= most) {
            const DWORD recordLength = kResourceHeaderLength + static_cast<DWORD>(name);
            // Records take an even number of bytes. A name of 5 gives a length of 41, stored in
            // the header, and a buffer of 42.
            const DWORD even = (recordLength + 1) & ~1UL;
            BYTE* record = static_cast<BYTE*>(MemAlloc(even));
            if (record) {
                // Clears the padding byte and the header fields that are not set below.
                std::memset(record, 0, even);
                PutWord(record, 0, SIG_CD_IMAGE_RESOURCE);
                PutWord(record, 2, static_cast<WORD>(recordLength));
                PutWord(record, 8, 3);
                PutWord(record, 10, 19);
                PutWord(record, 12, static_cast<WORD>(name));
                std::memcpy(record + kResourceHeaderLength, value + start, static_cast<size_t>(name));
                // Only a lack of memory is noted from this write; context->status is not changed
                // by it.
                if (CopyCDUpdatedToRec(record, SIG_CD_IMAGE_RESOURCE, even, context) == STATUS_OUT_OF_MEMORY)
                    context->out_of_memory = 1;
                MemFree(record);
            } else {
                context->out_of_memory = 1;
            }
        }
    }
    MemFree(value);
}

bool AllLetters(const char* text) {
    for (; *text; ++text)
        if (!((*text >= 'a' && *text <= 'z') || (*text >= 'A' && *text <= 'Z'))) return false;
    return true;
}

// Colour text a browser paints: #rgb or #rrggbb, rgb(...), six hexadecimal
// digits (an old bgcolor), a colour name, the palette's own forms. The
// colour parse reads any other word as black, so a misspelt name or an
// image's address is no colour here.
bool IsColourText(const char* value) {
    const size_t length = std::strlen(value);
    // Four or seven characters counting the "#": "#f00" and "#ff0000" pass, "#ff" does not.
    if (value[0] == '#') return (length == 4 || length == 7) && IsAllHex(value + 1);
    // The matched prefix makes the length at least 4, so length - 1 is a valid index.
    if (strncasecmp(value, "rgb(", 4) == 0 || strncasecmp(value, "rgba(", 5) == 0) return value[length - 1] == ')';
    // Digits alone or mixed are accepted here, before the test for letters would turn them away.
    if (length == 6 && IsAllHex(value)) return true;
    WORD index = 0;
    DWORD rgb = 0;
    if (std::strchr(value, ' ')) return ParseColorString(value, &index, &rgb) == 0;
    if (!AllLetters(value)) return false;
    // Black must be accepted by name, because the line below takes a parse result of all zeros as
    // a word that was not recognised.
    if (ValueIs(value, "black") || ValueIs(value, "windowtext")) return true;
    return ParseColorString(value, &index, &rgb) == 0 && (index != 0 || rgb != 0);
}

// The first colour of the cell's, its row's and its table's style, then of
// their bgcolor attributes; what is not a colour is passed over.
char* CellColourValue(CellStyles& styles, html_node* cell, html_node* row, html_node* table) {
    // Sources 0 to 2 are the styles of cell, row and table, and 3 to 5 their bgcolor attributes in
    // the same order. A style on the table therefore wins over a bgcolor on the cell.
    for (int source = 0; source < 6; ++source) {
        html_node* node = source % 3 == 0 ? cell : source % 3 == 1 ? row : table;
        if (!node) continue;
        char* value = source < 3 ? styles.Ask(node, "background-color") : FindAttrValue(node, "bgcolor");
        if (!value) continue;
        // An empty value or "transparent" also ends the search, so that it hides the colours
        // further out; BackgroundColour then writes nothing. The caller frees the text.
        if (!value[0] || ValueIs(value, "transparent") || IsColourText(value)) return value;
        MemFree(value);
    }
    return nullptr;
}

void BackgroundColour(chunk_process_state* state, html_import_context* context, CellStyles& styles, html_node* cell) {
    html_node* row = FindAncestorTagged(cell, TAG_TR);
    html_node* table = FindAncestorTagged(row ? row : cell, TAG_TABLE);
    char* value = CellColourValue(styles, cell, row, table);
    if (!value) return;
    WORD index = 0;
    DWORD rgb = 0;
    // For "windowtext" the index starts as the colour in the item's current text settings, bits 16
    // to 23 of FontID: 0x00050000 gives 5.
    if (ValueIs(value, "windowtext")) {
        TarvoRTItem* item = state->sink.item;
        if (item && item->internal) index = static_cast<WORD>((item->internal->cdtext_template.FontID >> 16) & 0xFF);
    }
    // Empty text and "transparent" are turned away before the parse, which would otherwise be
    // asked to read them as colours.
    const bool refused = !value[0] || ValueIs(value, "transparent") || ParseColorString(value, &index, &rgb) != 0;
    MemFree(value);
    if (refused) return;
    if (context->suppress_black_background && index == 0 && rgb == 0) return;
    // The colour goes both into the cell record and into a record of its own. Without a writable
    // cell record neither is written.
    record_storage* start = CellStartBack(context);
    if (!Writable(start, sizeof(CDTABLECELL))) return;
    PutWord(start->data, offsetof(CDTABLECELL, BackgroundColor), index);
    // Added with an OR, since VerticalAlignment has already put its bits into the same byte.
    start->data[offsetof(CDTABLECELL, Flags)] |= kCellHasColour;
    BYTE record[kCellColourLength] = {};
    record[0] = SIG_CD_CELLBACKGROUND;
    record[1] = kCellColourLength;
    record[2] = 1;
    // The colour is stored lowest byte first: 0x112233 becomes 33, 22, 11.
    record[4] = static_cast<BYTE>(rgb & 0xFF);
    record[5] = static_cast<BYTE>((rgb >> 8) & 0xFF);
    record[6] = static_cast<BYTE>((rgb >> 16) & 0xFF);
    Keep(context, CopyCDUpdatedToRec(record, SIG_CD_CELLBACKGROUND, sizeof record, context));
    StepBackOver(context, SIG_CD_CELLBACKGROUND);
}

// Writes the header scope: 1 for a column, 2 for a row, 3 for both. The words are searched for
// inside the attribute, so "rowgroup" counts as a row; a missing or other scope gives 1.
void HeaderCell(chunk_process_state* state, html_import_context* context, html_node* cell) {
    char* scope = FindAttrValue(cell, "scope");
    DWORD value = 1;
    if (scope) {
        const bool row = strcasestr(scope, "row") != nullptr;
        const bool col = strcasestr(scope, "col") != nullptr;
        value = row && col ? 3 : row ? 2 : 1;
        MemFree(scope);
    }
    Keep(context, GenerateTableCellData(static_cast<BYTE>(SIG_CD_TABLECELLDATA), value, kHeaderCellValue, &state->sink));
    StepBackOver(context, SIG_CD_TABLECELLDATA);
}

void TabLabel(chunk_process_state* state, html_import_context* context, html_node* cell) {
    html_node* row = cell->parent;
    // Only the first node in a row that has a row before it can carry a label, so a label is
    // written once for each such row.
    if (!row || row->content != cell || !row->prev) return;
    char label[HTML_TAB_LABEL_SIZE] = {};
    // The label text comes from the tab row just before this one, which ImportTableRow passes
    // over.
    if (!IsTabRow(context, row->prev, label)) return;
    Keep(context, GenerateTabLabel(kTabLabelFlags, label, static_cast<WORD>(std::strlen(label)), &state->sink));
    StepBackOver(context, SIG_CD_TABLELABEL);
}

bool IsBlock(const html_node* node) { return node && node->tag && (node->tag->model & CM_BLOCKPARA) != 0; }

// The table's cell border settings appended to the properties for its
// skeleton; the length to cut them back to.
size_t AppendBorderProperties(html_import_context* context, html_node* table) {
    if (!context->properties) return 0;
    const size_t length = std::strlen(context->properties);
    char scratch[kScratchSize] = {};
    CalculateCellBorderSettingFromHTML(context, table, scratch, sizeof scratch);
    // Holds a value cut to kScratchSize, the settings in scratch and the few characters around
    // them.
    char text[kScratchSize * 2 + 32];
    char* border = FindAttrValue(table, "border");
    if (border) {
        char value[PROPERTY_BUFFER_SIZE];
        // A CellBorder already among the properties is kept and repeated. Otherwise the first
        // character of the border attribute stands for all four sides: border="2" gives
        // CellBorder='2222'.
        if (!ExtractPropertySized(context->properties, "CellBorder=", value, sizeof value)) {
            const char ch = border[0] ? border[0] : '1';
            std::snprintf(text, sizeof text, " CellBorder='%c%c%c%c' %s", ch, ch, ch, ch, scratch);
        } else {
            std::snprintf(text, sizeof text, " %.*s %s", static_cast<int>(kScratchSize), value, scratch);
        }
        MemFree(border);
    } else {
        std::snprintf(text, sizeof text, " %s", scratch);
    }
    AppendImportProperties(context, text);
    return length;
}

// The paragraph definition in force at the insertion point: the nearest
// reference before it (in a cell, the cell's own or that of a block in it);
// else the engine's current one.
WORD ParagraphInForce(const chunk_process_state* state, const html_import_context* context) {
    for (const record_storage* r = RecordAtInsertion(context); r; r = r->prev) {
        // The identifier is at bytes 2 and 3, low byte first: 34 and 12 in hexadecimal give
        // 0x1234.
        if (r->signature == SIG_CD_PABREFERENCE && Writable(r, 4))
            return static_cast<WORD>(r->data[2] | r->data[3] << 8);
    }
    return state->sink.current_pabref.PABID;
}

// The insertion point stands where a paragraph begins: nothing written
// yet, a reference, or the empty text after one.
bool AtParagraphStart(const html_import_context* context) {
    const record_storage* at = RecordAtInsertion(context);
    // A text record of length 8 holds its header and no characters. Just one such record is looked
    // through.
    if (at && (at->signature == SIG_CD_TEXT || at->signature == SIG_CD_TEXT_RTL) && at->length == 8) at = at->prev;
    return !at || at->signature == SIG_CD_PABREFERENCE || at->signature == SIG_CD_PARAGRAPH;
}

// The topmost node has depth 1 and each parent adds one; counting stops at 0xFFFF so the result
// fits a WORD.
WORD WalkDepth(const html_node* node) {
    DWORD depth = 1;
    for (const html_node* up = node->parent; up && depth < 0xFFFF; up = up->parent) ++depth;
    return static_cast<WORD>(depth);
}

// A browser shows a caption above its table: its content is walked at the
// insertion point, in a paragraph of its own, before the table's records;
// the walk passes the caption itself over later (ImportTableCaption).
void Captions(chunk_process_state* state, html_import_context* context, html_node* table) {
    for (html_node* caption = table->content; caption; caption = caption->next) {
        if (!Named(caption, "caption") || !caption->content) continue;
        if (!AtParagraphStart(context)) {
            // Read before the new paragraph is written and then referenced again, so that the
            // caption keeps the formatting in force.
            const WORD id = ParagraphInForce(state, context);
            Keep(context, EmitParagraphRecord(state, context));
            Keep(context, EmitReference(state, context, id));
        }
        RecurseOnParsedHTML(state, context, caption->content, WalkDepth(caption->content));
    }
    // The caption's walk uses the same context. What it left in the flags would otherwise make the
    // walk skip parts of the table itself.
    context->skip_node = 0;
    context->skip_children = 0;
    context->end_sibling_chain = 0;
    context->current_node = table;
}

}  // namespace

STATUS ImportTableStart(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (context->tables_passed_over || context->table_depth >= HTML_TABLE_WRITTEN_LEVELS) {
        // Tables inside a passed-over table are counted too, so that each end takes back one start
        // and writing resumes after the outermost of them.
        ++context->tables_passed_over;
        return Keep(context, NOERROR);
    }
    // A tab label of a tabbed table, and a collapsed section's table, are
    // passed over whole.
    if ((context->table_depth > 0 && IsTableRepresentingTab(context, node, nullptr)) ||
        IsSectionDiv(context, node, nullptr, nullptr, nullptr)) {
        // table_depth has not been raised at this point, so a table skipped here leaves the level
        // state as it was.
        context->skip_node = 1;
        return Keep(context, NOERROR);
    }
    // Must come before the rows are counted, because the split changes the tree and the counts
    // below are single bytes.
    if (SplitOversizedTable(context, node) != NOERROR) Keep(context, STATUS_OUT_OF_MEMORY);
    // Runs while table_depth is still that of the surroundings, so a caption's content is not
    // taken for part of this table.
    Captions(state, context, node);
    // Cleared for each table; SetTableWidths sets it for a width of "100%".
    global_adjustable_table = 0;
    BYTE rows = 0;
    BYTE columns = 0;
    CountParsedRowsAndColumns(context, node->content, &rows, &columns);
    context->table_rows = rows;
    context->table_columns = columns;
    // Text after a nested table goes on in its cell's paragraph.
    const WORD in_force = context->table_depth >= 1 ? ParagraphInForce(state, context) : state->sink.current_pabref.PABID;
    // Levels count from 1. table_pabdef_ids is indexed by the level itself, table_grids by the
    // level less one.
    const LONG depth = ++context->table_depth;
    context->table_pabdef_ids[depth] = in_force;
    // An earlier table at the same level may have left its grid here.
    std::memset(&context->table_grids[depth - 1], 0, sizeof context->table_grids[depth - 1]);
    CheckParsedRowsAndColumnsForSpans(context, node->content);
    const size_t length = AppendBorderProperties(context, node);
    const STATUS status = GenerateSparseTable(columns, rows, context, state, node);
    // Takes the border settings off again, so that they do not reach the next table's skeleton.
    if (context->properties) context->properties[length] = '\0';
    context->insert_after = context->newest_record;
    return Keep(context, status);
}

STATUS ImportTableCaption(chunk_process_state*, html_import_context* context, html_node* node) {
    if (!context || !node) return STATUS_BAD_ARGUMENT;
    const LONG depth = context->table_depth;
    // The depth is checked before it is used as an index. A caption whose parent is not the table
    // being written at this level was not walked earlier, and is visited as usual.
    if (!context->tables_passed_over && depth >= 1 && depth <= HTML_TABLE_LEVELS &&
        context->table_skeletons[depth].table == node->parent)
        context->skip_node = 1;
    return NOERROR;
}

STATUS ImportTableRow(chunk_process_state*, html_import_context* context, html_node* node) {
    if (!context || !node) return STATUS_BAD_ARGUMENT;
    if (!context->tables_passed_over && IsTabRow(context, node, nullptr)) context->skip_node = 1;
    return NOERROR;
}

STATUS ImportTableCell(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    const LONG depth = context->table_depth;
    if (context->tables_passed_over || depth < 1 || depth > HTML_TABLE_LEVELS) return NOERROR;
    html_node* row = node->parent;
    // The outer level's flag counts as well, for a table nested in a tabbed one.
    const bool tabRow = ((context->tab_table_flags[depth] || (depth > 1 && context->tab_table_flags[depth - 1])) &&
                         IsTabRow(context, row, nullptr));
    if (tabRow) {
        context->skip_node = 1;
        // The remaining cells of a tab row are passed over along with this one.
        context->end_sibling_chain = 1;
        return NOERROR;
    }
    record_storage* at =
        FindRelevantTableCell(node, context, nullptr, nullptr, context->tab_table_flags[depth] ? 1 : 0);
    // A cell without a cell record keeps the walk's insertion point.
    if (!at) return NOERROR;
    // The lookup may stop on the cell's colour record. Stepping back keeps that record after
    // whatever is written next.
    if (at->signature == SIG_CD_CELLBACKGROUND && at->prev) at = at->prev;
    context->insert_after = at;
    // CellBorderWord reads this flag to learn whether this cell, not an earlier one, settled a
    // side.
    context->cell_border_set = 0;
    CellStyles styles(context);
    Justification(context, styles, node);
    // Looked up once for both functions below, which write to the record without checking its
    // length again.
    record_storage* start = CellStartBack(context);
    if (Writable(start, sizeof(CDTABLECELL))) {
        CellBorderWord(context, styles, node, start);
        VerticalAlignment(node, start);
    }
    BackgroundImage(context, styles, node);
    BackgroundColour(state, context, styles, node);
    if (IsStartTagged(node, TAG_TH)) HeaderCell(state, context, node);
    if (context->tab_table_flags[depth]) TabLabel(state, context, node);
    return context->status;
}

STATUS ImportTableEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (context->tables_passed_over) {
        --context->tables_passed_over;
        return NOERROR;
    }
    const LONG ended = context->table_depth;
    if (ended <= 0 || ended > HTML_TABLE_LEVELS) return NOERROR;
    html_table_skeleton& skeleton = context->table_skeletons[ended];
    // The skeleton is used only if it was written for this very table; otherwise last stays null
    // and the end is searched for below.
    record_storage* last = skeleton.table == node ? skeleton.last : nullptr;
    const bool inserted = skeleton.table == node && skeleton.inserted;
    // Cleared so that a later caption or table end at this level does not match a finished table.
    skeleton.table = nullptr;
    const LONG depth = --context->table_depth;
    if (depth == 0) {
        // A table written inside a section or a layer goes on there.
        context->insert_after = inserted ? last : nullptr;
        const WORD id = context->table_pabdef_ids[1];
        // Inline content after an outermost table needs a paragraph to go into: one is opened with
        // the formatting that was in force before the table. A block around or after the table
        // makes this unnecessary.
        if (id && !IsBlock(node->parent) && !IsBlock(node->next)) {
            state->sink.current_pabref.PABID = id;
            EmitParagraphRecord(state, context);
            EmitReference(state, context, id);
            EmitEmptyText(state, context);
        }
        context->table_pabdef_ids[1] = 0;
        return context->status;
    }
    // Past the nested table: after the last record its skeleton wrote.
    if (last) {
        context->newest_record = last;
        context->insert_after = last;
        return context->status;
    }
    // Without a known last record the place is found by reading forward from the newest record.
    record_storage* r = context->newest_record;
    if (!r) return context->status;
    // Standing right before a table end, possibly with a colour record between, the search first
    // steps over it so as not to stop at the same end again.
    if (IsTableEnd(r->next) ||
        (r->next && r->next->signature == SIG_CD_CELLBACKGROUND && IsTableEnd(r->next->next))) {
        r = r->next;
        if (r->next) r = r->next;
    }
    while (r->next && !IsCellStart(r->next) && !IsTableEnd(r->next)) r = r->next;
    // Stopped before an enclosing table's end, it goes on to the next text or begin record. If
    // there is none, r becomes null and newest_record is kept.
    if (IsTableEnd(r->next)) {
        while (r && r->signature != SIG_CD_TEXT && r->signature != SIG_CD_TEXT_RTL && r->signature != SIG_CD_BEGIN)
            r = r->next;
    }
    if (r) context->newest_record = r;
    context->insert_after = context->newest_record;
    return context->status;
}
