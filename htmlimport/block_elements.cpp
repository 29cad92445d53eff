/*
 * Turns the start and end of HTML block elements (line breaks, rules, pre, headings, divisions,
 * paragraphs, blockquotes) into rich-text records in the import's record list. A start handler
 * gathers the element's settings as a property text, reads that into the change set, applies the
 * set to a copy of the definition in force, makes the copy current and writes definition,
 * reference and an empty text. The change set stays in the state until it is reset, so a reset has
 * to come before a new reading. The context holds the list, the insertion point, the table and
 * list depths and the last status; the state holds the current definition and the font template.
 * Inside an open list item the block handlers write line breaks instead of paragraphs, so the item
 * stays one paragraph.
 */
#include "htmlimport/block_elements.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/item.h"
#include "core/little_endian.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/font_override.h"
#include "generation/font_strings.h"
#include "generation/paragraph_definitions.h"
#include "generation/retrieval.h"
#include "generation/table_properties.h"
#include "htmlimport/border_settings.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/paragraph_settings.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tree_queries.h"

namespace {

constexpr WORD kHorizontalRuleSignature = 0xFFC9;
constexpr WORD kBorderSignature = 0xFFFC;
constexpr DWORD kBorderLength = 60;
// In twips, the unit in which the margin offsets below are compared and reduced.
constexpr WORD kOneInch = 1440;
// Flags bits a block's own definition keeps from the one it is made from;
// it is no list paragraph, whatever list went before.
constexpr WORD kBlockFlagsKept = 0xF801;
constexpr WORD kListFlags = 0x0400 | 0x1000;
constexpr WORD kListFlags2 = 0x3802;
// Records a look back for the start of a line passes at most: past them
// the line counts as holding something.
constexpr int kLineStartSearch = 16;
// Point sizes of h1 to h6.
constexpr BYTE kHeadingSizes[6] = {20, 16, 12, 10, 9, 7};
constexpr const char* kShiftBack = "ShiftLeftOffset='-0.25' ShiftRightOffset='0.25'";

// Null is accepted and gives false, so a backward walk can hand in its end unchecked; the same
// holds for the two tests that follow.
bool IsTextRecord(const record_storage* record) {
    return record && (record->signature == SIG_CD_TEXT || record->signature == SIG_CD_TEXT_RTL);
}
bool IsCellStart(const record_storage* record) {
    return record && (record->signature == SIG_CD_TABLECELL || record->signature == SIG_CD_NESTEDTABLECELL);
}
bool IsDefinition(const record_storage* record) {
    return record && record->signature == SIG_CD_PABDEFINITION;
}

// The entry of a per-list-depth array: from the last entry on, all share it.
int ListSlot(WORD depth) { return depth < HTML_LIST_BASE_SIZE ? depth : HTML_LIST_BASE_SIZE - 1; }

TarvoRTItem* ItemOf(const chunk_process_state* state) { return state ? state->sink.item : nullptr; }

// The item's text template: the current font of every text the import
// writes. Null without an item (the list's default font then).
const CDTEXT* TextTemplate(const chunk_process_state* state) {
    TarvoRTItem* item = ItemOf(state);
    return item && item->internal ? &item->internal->cdtext_template : nullptr;
}

// Records the outcome of a step in the context and passes it on. A later success overwrites the
// status, but out_of_memory is not cleared here, so a shortage stays visible after the steps that
// follow it.
STATUS Keep(html_import_context* context, STATUS status) {
    if (status == STATUS_OUT_OF_MEMORY) context->out_of_memory = 1;
    context->status = status;
    return status;
}

// The first failure of a sequence of emitters.
struct Sequence {
    // Add receives a status already computed, so a failure does not stop the emitters after it; it
    // only fixes which status is reported.
    html_import_context* context;
    STATUS status = NOERROR;
    explicit Sequence(html_import_context* c) : context(c) {}
    void Add(STATUS s) {
        if (status == NOERROR) status = s;
    }
    // Each emitter has overwritten context->status with its own result. If the second of three
    // fails, the context reads NOERROR after the third, and this call puts the failure back.
    STATUS Done() { return Keep(context, status); }
};

// A true answer also promises a non-null element name, which lets callers compare the name without
// another test.
bool IsStartTag(const html_node* node) {
    return node && (node->type == HTML_START_TAG || node->type == HTML_START_END_TAG) && node->element;
}

// Null second and third names are skipped. A null node or a node without a parent gives false,
// because IsElementNamed rejects null.
bool ParentNamed(const html_node* node, const char* a, const char* b = nullptr, const char* c = nullptr) {
    const html_node* parent = node ? node->parent : nullptr;
    return IsElementNamed(parent, a) || (b && IsElementNamed(parent, b)) || (c && IsElementNamed(parent, c));
}

// Any previous sibling counts, text nodes included, so an element after leading text is not a
// first child.
bool FirstChild(const html_node* node) { return node && !node->prev; }

bool FirstChildOfBody(const html_node* node) { return FirstChild(node) && ParentNamed(node, "body"); }

bool InsideTable(const html_import_context* context) { return context->table_depth > 0; }

// The node is the first child of a td or th inside a table.
bool OpensCell(const html_import_context* context, const html_node* node) {
    return InsideTable(context) && FirstChild(node) && ParentNamed(node, "td", "th");
}

// Cell starts, definitions and text records are what the backward searches
// in a cell stop at; headings pass over empty texts.
enum class Stop { none, cell, definition, text };

// A text record of exactly sizeof(CDTEXT) bytes has a header and no characters. With
// textMustHoldText such a record is no stop and the search goes on past it.
Stop Classify(const record_storage* record, bool textMustHoldText) {
    if (IsCellStart(record)) return Stop::cell;
    if (IsDefinition(record)) return Stop::definition;
    if (IsTextRecord(record) && (!textMustHoldText || record->length != sizeof(CDTEXT))) return Stop::text;
    return Stop::none;
}

// Searches back from the record before the one at the insertion point.
record_storage* SearchBack(record_storage* from, bool textMustHoldText, Stop* found) {
    *found = Stop::none;
    // A cell start is itself a stop, so the walk does not run past the nearest one into the cell
    // before. Reaching the start of the list gives null with Stop::none.
    for (record_storage* record = from; record; record = record->prev) {
        const Stop stop = Classify(record, textMustHoldText);
        if (stop != Stop::none) {
            *found = stop;
            return record;
        }
    }
    return nullptr;
}

// Null when the list is empty or when the record at the insertion point is the first one;
// SearchBack takes null as an empty walk.
record_storage* BeforeInsertion(const html_import_context* context) {
    record_storage* at = RecordAtInsertion(context);
    return at ? at->prev : nullptr;
}

// A cell's own paragraph definition gives way to the block's: removed, and
// the insertion point stands where it stood. One with nothing before it
// stays (there would be no place to insert at).
bool RemoveCellDefinition(html_import_context* context, record_storage* definition, html_node* node) {
    // The predecessor must be read first, since the removal unlinks and frees the definition. With
    // no predecessor insert_after would end up null, which RecordAtInsertion reads as the end of
    // the list, so the definition stays.
    record_storage* before = definition ? definition->prev : nullptr;
    if (!before) return false;
    RemoveImportListRecord(context, definition, node);
    context->insert_after = before;
    return true;
}

// Writes a changed definition back into its record node, growing the
// node's data when the definition became longer.
STATUS StoreDefinition(html_import_context* context, record_storage* record, const _CDPABDEFEXT& pab) {
    const DWORD length = pab.Pab.Header.Length;
    // The length comes from the definition's own header and bounds the copy below: shorter than a
    // plain definition, or longer than the structure, is refused before the record is touched.
    if (length < PAB_LENGTH_PLAIN || length > sizeof pab) return STATUS_BAD_ARGUMENT;
    // Only growth needs new memory; a shorter definition reuses the data it has. The old contents
    // need no saving, because the copy below writes the full length.
    if (length > record->length) {
        BYTE* data = static_cast<BYTE*>(MemAlloc(length));
        if (!data) {
            context->out_of_memory = 1;
            return STATUS_OUT_OF_MEMORY;
        }
        ReplaceImportRecordData(record, data);
    }
    std::memcpy(record->data, &pab, length);
    record->length = length;
    return NOERROR;
}

// The enclosing cell's column at this depth: the first cell start going
// back from the insertion point that is not inside a nested table.
bool EnclosingCellColumn(const html_import_context* context, BYTE* column) {
    // Counts tables closed between the insertion point and the record looked at. For a cell of
    // column 2 followed by a complete nested table, the nested end raises level to 1, the nested
    // cells are passed over, the nested begin brings it back to 0, and the outer cell then answers
    // 2.
    long level = 0;
    for (const record_storage* record = RecordAtInsertion(context); record; record = record->prev) {
        const WORD signature = record->signature;
        if (signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND) {
            ++level;
        } else if (signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN) {
            // Below 0 the walk has left the table around the insertion point without meeting one
            // of its cells, so a cell further back would belong to something else.
            if (--level < 0) return false;
        } else if (IsCellStart(record) && level == 0) {
            // The record must reach through the Column byte before that byte is read. A shorter
            // one ends the search rather than letting a farther cell answer; column is left unset
            // on failure.
            if (record->length < offsetof(CDTABLECELL, Column) + 1) return false;
            *column = record->data[offsetof(CDTABLECELL, Column)];
            return true;
        }
    }
    return false;
}

// A definition without a right margin takes its cell's column width. Only
// columns with a width slot have one.
void TakeColumnWidth(const html_import_context* context, _CDPABDEFEXT* pab) {
    // A right margin already set wins. The checks on depth and column must come before the lookup,
    // as both index table_column_widths directly.
    if (pab->Pab.RightMargin != 0) return;
    const LONG depth = context->table_depth;
    if (depth < 1 || depth > HTML_TABLE_LEVELS) return;
    BYTE column = 0;
    if (!EnclosingCellColumn(context, &column) || column >= HTML_TABLE_GRID_COLUMNS) return;
    pab->Pab.RightMargin = context->table_column_widths[depth][column];
}

bool ValueIsRtl(const char* value) { return value && strcasecmp(value, "rtl") == 0; }

// The dir attribute goes before the style: direction is looked up only when the attribute gives
// null. Any value but rtl, or none at all, counts as left to right. The text found belongs to this
// function, which frees it.
void SetDirection(html_import_context* context, html_node* node) {
    char* value = FindAttrValue(node, "dir");
    if (!value) value = FindStyleValue(node, "direction", context->css_rules, context->second_css_rules);
    context->right_to_left = ValueIsRtl(value) ? 1 : 0;
    MemFree(value);
}

bool HasAttributes(const html_node* node) { return node->attributes != nullptr; }

// The block makes no paragraph of its own; its children land in the one
// in force.
bool BlockJoinsParagraph(const html_import_context* context, const html_node* node) {
    // An empty block that opens the body adds nothing, whatever its name. The tests below go from
    // the general to those that hold only for a first child, so their order matters.
    if (!node->content && FirstChildOfBody(node)) return true;
    const bool divOrP = IsElementNamed(node, "div") || IsElementNamed(node, "p");
    // The other blocks (section, dd, form...) make no empty paragraph: none
    // when empty, and none when a block that makes one opens them.
    if (!divOrP && !IsElementNamed(node, "blockquote") && !IsElementNamed(node, "center") &&
        (!node->content || IsBlockElement(node->content)))
        return true;
    // From here on the parent has just opened the paragraph the block could join. A block with a
    // sibling before it needs a paragraph of its own to be separated from that sibling.
    if (!FirstChild(node)) return false;
    // Without attributes the inner block has no settings of its own to carry, so a p directly
    // opening a div adds no second paragraph; one with attributes does, unless a later case takes
    // it.
    if (divOrP && !HasAttributes(node) && ParentNamed(node, "div", "p", "center")) return true;
    // Here attributes make no difference: in a Word 2000 document a p opening a div joins it even
    // when it has some.
    if (context->word2000_document && IsElementNamed(node, "p") && ParentNamed(node, "div")) return true;
    if (divOrP && !HasAttributes(node) && ParentNamed(node, "td", "th")) return true;
    // An item's first block is the item's own paragraph, with its mark.
    if (divOrP && ParentNamed(node, "li")) return true;
    return false;
}

// The element's paragraph settings as a property text.
void ParagraphSettings(html_import_context* context, html_node* node, char* text) {
    // text must have room for BLOCK_PROPERTY_TEXT_SIZE bytes. It is emptied first, so an element
    // without settings leaves an empty text, which callers test for or ParseChangeSet accepts as
    // no change.
    text[0] = '\0';
    CalculateParagraphSettingFromHTML(context, node, text, BLOCK_PROPERTY_TEXT_SIZE);
}

// Makes a font text current: the item's text template changes in place.
void MakeFontCurrent(chunk_process_state* state, const char* text) {
    // The emitters here take their font from this template, so the change holds for texts written
    // after the call, and the call has to stand before the text that is to show it. A text that
    // cannot be parsed leaves the font as it was.
    TarvoRTItem* item = ItemOf(state);
    if (!item || !item->internal) return;
    font_override overrides[2];
    DWORD flags[2][FONT_PART_COUNT];
    if (ParseFontString(text, nullptr, item, overrides, flags) != NOERROR) return;
    // Colour and highlight are needed as targets for the call and are then dropped; of the
    // template only FontID is changed here.
    DWORD rgb = 0;
    WORD highlight = 0;
    ApplyFontOverride(&item->internal->cdtext_template.FontID, &rgb, &highlight, &overrides[0], flags[0]);
}

// Gives 1 to 6, or 0 for anything else. The third character must end the name: \"H3\" gives '3' -
// '0' = 3, while \"h12\" and \"hr\" give 0. The tests run left to right, so a one-letter name is
// not read past its end.
int HeadingLevel(const html_node* node) {
    const char* name = IsStartTag(node) ? node->element : nullptr;
    if (!name || (name[0] != 'h' && name[0] != 'H') || name[1] < '1' || name[1] > '6' || name[2]) return 0;
    return name[1] - '0';
}

// Narrower than IsBlockElement: a ul, for one, is not in the set, so a heading directly before it
// does get a paragraph break from ImportHeadingEnd.
bool IsBlockLikeForHeadingEnd(const html_node* node) {
    static const char* const kNames[] = {"div", "p", "blockquote", "table", "center"};
    for (const char* name : kNames)
        if (IsElementNamed(node, name)) return true;
    return HeadingLevel(node) != 0;
}

// The heading's place in the restore stack; deeper headings share the last.
char* RestoreSlot(html_import_context* context, WORD depth) {
    // The start of a heading writes at the depth before counting up, and its end reads after
    // counting down, so a pair meets at the same slot: a heading inside another uses slots 0 and 1
    // going in, then 1 and 0 coming out.
    const WORD slot = depth < HTML_HEADING_RESTORE_DEPTH ? depth : HTML_HEADING_RESTORE_DEPTH - 1;
    return context->heading_restore_font[slot];
}

// A new definition made from the current one under the change set: the
// next id, the change applied; not yet current.
_CDPABDEFEXT NewDefinition(chunk_process_state* state) {
    _CDPABDEFEXT pab = state->sink.current_pabdef;
    pab.Pab.PABID = NextDefinitionId(state);
    ApplyChangeSet(state, &pab);
    return pab;
}

// Definition and reference change together, because emitters such as EmitParagraphBreak take the
// id from current_pabref alone. Nothing is written to the list here; the caller still has to emit
// both records.
void MakeCurrent(chunk_process_state* state, const _CDPABDEFEXT& pab) {
    state->sink.current_pabdef = pab;
    state->sink.current_pabref.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
    state->sink.current_pabref.Header.Length = sizeof(CDPABREFERENCE);
    state->sink.current_pabref.PABID = pab.Pab.PABID;
}

// The paragraph record that what follows a block's end starts: text after
// the body's first block is a paragraph of its own too. Only with nothing
// written yet does the body start there without one.
void OpenParagraphAfterBlock(chunk_process_state* state, html_import_context* context, const html_node* node,
                             Sequence& sequence) {
    // A paragraph record already at the insertion point is used as it is, which avoids an empty
    // paragraph made of two records in a row.
    const record_storage* at = RecordAtInsertion(context);
    if (!at && FirstChildOfBody(node)) {
        context->body_start = 1;
    } else if (!at || at->signature != SIG_CD_PARAGRAPH) {
        sequence.Add(EmitParagraphRecord(state, context));
    }
}

// What follows an element's end inside an open list item: a line of its
// own when it is text or inline.
STATUS EndInListItem(chunk_process_state* state, html_import_context* context, const html_node* node) {
    if (!NextIsInline(node)) return Keep(context, NOERROR);
    return EmitBlockEdge(state, context);
}

// KeepAnswer and TakeAnswer copy the mask by its size, so a mask declared differently in the
// answer would be cut short or overrun.
static_assert(sizeof(html_paragraph_answer::mask) == sizeof(pab_mask), "a kept mask is a whole pattern mask");

STATUS ParseParagraphText(chunk_process_state* state, TarvoRTItem* item, const char* text) {
    return item->ParseParagraphString(text, nullptr, state->pattern_pabdef, &state->flags_add, &state->flags_remove,
                                      &state->flags2_add, &state->flags2_remove, &state->flags3_add,
                                      &state->flags3_remove, state->lists_wanted, state->lists_refused,
                                      &state->shift_left_offset, &state->shift_right_offset,
                                      &state->shift_left_percent, &state->shift_right_percent, state->pattern_mask);
}

// The change set as ResetChangeSet leaves it (the second mask aside, which
// every reading clears).
bool EmptyChangeSet(const chunk_process_state* state) {
    // The comparison is bytewise, padding included. ResetChangeSet clears with memset, so a reset
    // set compares equal; a stray difference in padding would only cost a fresh reading in
    // ParseChangeSet, not a wrong one.
    static const _CDPABDEFEXT kNoPattern = {};
    static const pab_mask kNoMask = {};
    return std::memcmp(&state->pattern_pabdef[0], &kNoPattern, sizeof kNoPattern) == 0 &&
           std::memcmp(state->pattern_mask[0], kNoMask, sizeof kNoMask) == 0 && state->flags_add == 0 &&
           state->flags_remove == 0 && state->flags2_add == 0 && state->flags2_remove == 0 &&
           state->flags3_add == 0 && state->flags3_remove == 0 && state->lists_wanted[0] == 0 &&
           state->lists_refused[0] == 0 && state->shift_left_offset == 0 && state->shift_right_offset == 0 &&
           state->shift_left_percent == 0 && state->shift_right_percent == 0;
}

void KeepAnswer(const chunk_process_state* state, html_paragraph_answer* answer) {
    std::memcpy(&answer->pattern, &state->pattern_pabdef[0], sizeof answer->pattern);
    std::memcpy(answer->mask, state->pattern_mask[0], sizeof answer->mask);
    // The order, add before remove for each of the three flag words, is a contract with
    // TakeAnswer, which reads these slots by index. The same goes for the shifts below: left and
    // right offset, then left and right percent.
    const WORD flags[6] = {state->flags_add,  state->flags_remove,  state->flags2_add,
                           state->flags2_remove, state->flags3_add, state->flags3_remove};
    std::memcpy(answer->flags, flags, sizeof flags);
    answer->lists_wanted = state->lists_wanted[0];
    answer->lists_refused = state->lists_refused[0];
    const int shifts[4] = {state->shift_left_offset, state->shift_right_offset, state->shift_left_percent,
                           state->shift_right_percent};
    std::memcpy(answer->shifts, shifts, sizeof shifts);
}

// What the reading would leave: the kept set, and the second mask cleared.
void TakeAnswer(chunk_process_state* state, const html_paragraph_answer& answer) {
    std::memcpy(&state->pattern_pabdef[0], &answer.pattern, sizeof answer.pattern);
    std::memcpy(state->pattern_mask[0], answer.mask, sizeof answer.mask);
    // A real reading clears this mask as well. Left alone on a kept answer, it would still hold
    // whatever was there before.
    std::memset(state->pattern_mask[1], 0, sizeof state->pattern_mask[1]);
    state->flags_add = answer.flags[0];
    state->flags_remove = answer.flags[1];
    state->flags2_add = answer.flags[2];
    state->flags2_remove = answer.flags[3];
    state->flags3_add = answer.flags[4];
    state->flags3_remove = answer.flags[5];
    state->lists_wanted[0] = answer.lists_wanted;
    state->lists_refused[0] = answer.lists_refused;
    state->shift_left_offset = answer.shifts[0];
    state->shift_right_offset = answer.shifts[1];
    state->shift_left_percent = answer.shifts[2];
    state->shift_right_percent = answer.shifts[3];
}

}  // namespace

// ---- Shared pieces ----

record_storage* RecordAtInsertion(const html_import_context* context) {
    // An explicit insertion point wins over the end of the list. Otherwise last_record is followed
    // to the real tail, in case records were linked after it. Null means no context or an empty
    // list.
    if (!context) return nullptr;
    if (context->insert_after) return context->insert_after;
    record_storage* record = context->last_record;
    while (record && record->next) record = record->next;
    return record;
}

// Unlinks and frees a record, first turning away the context's pointers to it so that none is left
// dangling. The caller's own pointer is invalid afterwards.
void RemoveImportListRecord(html_import_context* context, record_storage* record, html_node* node) {
    if (!context || !record) return;
    // Both neighbours are saved before the links are cleared, since the pointers below are moved
    // to them.
    record_storage* before = record->prev;
    record_storage* after = record->next;
    if (before) before->next = after;
    if (after) after->prev = before;
    record->next = record->prev = nullptr;
    if (context->first_record == record) context->first_record = after;
    if (context->last_record == record) context->last_record = before;
    if (context->newest_record == record) context->newest_record = before;
    // For the list's first record this becomes null, and RecordAtInsertion then answers with the
    // end of the list instead of a place near the removed record.
    if (context->insert_after == record) context->insert_after = before;
    // A list base is cleared rather than moved: the neighbouring record is not the base of that
    // list.
    for (record_storage*& base : context->list_base)
        if (base == record) base = nullptr;
    // Anchors are corrected on the given node and its ancestors alone, so node has to be the
    // element being imported. With a null node no anchor is touched.
    for (html_node* at = node; at; at = at->parent)
        if (at->table_anchor == record) at->table_anchor = before;
    // The count has to be adjusted while the record can still be read, so before it is freed.
    UncountImportRecord(context, record);
    FreeImportRecord(record);
}

// Compares without regard to case and accepts null for either argument. End tags and text nodes do
// not match, whatever they hold.
bool IsElementNamed(const html_node* node, const char* name) {
    return IsStartTag(node) && name && strcasecmp(node->element, name) == 0;
}

// The tag table's content model decides wherever the element has an entry; the name is looked at
// only without one.
bool IsBlockElement(const html_node* node) {
    if (!IsStartTag(node)) return false;
    if (node->tag) return (node->tag->model & CM_BLOCKPARA) != 0;
    // A block of HTML5 that the tag table lacks.
    return strcasecmp(node->element, "dialog") == 0;
}

bool NextIsBlock(const html_node* node) { return IsBlockElement(node ? node->next : nullptr); }

// Not the opposite of NextIsBlock: without a next sibling both are false, so callers write nothing
// for a last child.
bool NextIsInline(const html_node* node) {
    const html_node* next = node ? node->next : nullptr;
    if (!next) return false;
    if (next->type == HTML_TEXT_NODE) return true;
    if (!IsStartTag(next) || IsBlockElement(next)) return false;
    // A browser shows an element it does not know inline.
    if (!next->tag) return true;
    // A tag whose model has both bits is not taken as inline.
    return (next->tag->model & CM_INLINE) != 0 && (next->tag->model & CM_BLOCK) == 0;
}

// On false, out is left untouched, so it may be read only after a true answer.
bool ReadDefinition(const record_storage* record, _CDPABDEFEXT* out) {
    if (!IsDefinition(record) || !record->data || record->length < PAB_LENGTH_PLAIN) return false;
    // Clearing first makes the extended fields of a shorter, plain definition read as 0 instead of
    // leftover bytes.
    std::memset(out, 0, sizeof *out);
    const DWORD length = record->length < sizeof *out ? record->length : static_cast<DWORD>(sizeof *out);
    std::memcpy(out, record->data, length);
    // The header is set to the bytes really copied, not to what the record claims, so later tests
    // against PAB_LENGTH_PLAIN agree with the data present.
    out->Pab.Header.Length = static_cast<WORD>(length);
    return true;
}

STATUS EmitParagraphRecord(chunk_process_state*, html_import_context* context) {
    CDPARAGRAPH paragraph;
    paragraph.Header.Signature = static_cast<BYTE>(SIG_CD_PARAGRAPH);
    paragraph.Header.Length = sizeof paragraph;
    return Keep(context, CopyCDUpdatedToRec(&paragraph, SIG_CD_PARAGRAPH, sizeof paragraph, context));
}

STATUS EmitReference(chunk_process_state*, html_import_context* context, WORD id) {
    CDPABREFERENCE reference;
    reference.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
    reference.Header.Length = sizeof reference;
    reference.PABID = id;
    return Keep(context, CopyCDUpdatedToRec(&reference, SIG_CD_PABREFERENCE, sizeof reference, context));
}

STATUS EmitDefinition(chunk_process_state*, html_import_context* context, const _CDPABDEFEXT& pab) {
    // A header length outside the valid range is replaced by the full length, so the size handed
    // on stays within the structure. The change is made on a copy and the caller's definition
    // keeps its header.
    WORD length = pab.Pab.Header.Length;
    if (length < PAB_LENGTH_PLAIN || length > sizeof pab) length = PAB_LENGTH_FULL;
    _CDPABDEFEXT copy = pab;
    copy.Pab.Header.Signature = SIG_CD_PABDEFINITION;
    copy.Pab.Header.Length = length;
    return Keep(context, CopyCDUpdatedToRec(&copy, SIG_CD_PABDEFINITION, length, context));
}

// The record has a header and no characters: it carries the current font to this place, and the
// searches for real text can tell it by its length.
STATUS EmitEmptyText(chunk_process_state* state, html_import_context* context) {
    return Keep(context, GenerateCDTextToRec(nullptr, 0, TextTemplate(state), context));
}

// Inside a text a line break is a single zero byte. AtLineStart looks for the same byte at the end
// of a text record, so the two must stay in step.
STATUS EmitLineBreakText(chunk_process_state* state, html_import_context* context) {
    static const char kLineBreak[1] = {'\0'};
    return Keep(context, GenerateCDTextToRec(kLineBreak, 1, TextTemplate(state), context));
}

// Starts a new paragraph under the definition already in force: the reference repeats the current
// id and no definition is written.
STATUS EmitParagraphBreak(chunk_process_state* state, html_import_context* context) {
    Sequence sequence(context);
    sequence.Add(EmitParagraphRecord(state, context));
    sequence.Add(EmitReference(state, context, state->sink.current_pabref.PABID));
    sequence.Add(EmitEmptyText(state, context));
    // ImportLineBreak measures this count against its limit, so it has to start again with each
    // new paragraph.
    context->paragraph_text_size = 0;
    return sequence.Done();
}

// Returned by reference so that callers can set the entry as well as read it. Depths past the last
// entry share it, so such nested lists overwrite each other's value.
LONG& ListItemTableDepth(html_import_context* context, WORD depth) {
    return context->list_item_table_depth[ListSlot(depth)];
}

bool InListItem(const html_import_context* context) {
    const WORD depth = context->list_depth;
    if (depth == 0) return false;
    // An entry is the table depth plus one, which leaves 0 to mean that no item is open. An item
    // opened at table depth 1 has 2; in a table inside that item the depth is 2, 2 differs from 3,
    // and blocks in the nested cells make ordinary paragraphs again.
    const LONG opened = context->list_item_table_depth[ListSlot(depth)];
    return opened != 0 && opened == context->table_depth + 1;
}

// Looks back for anything visible since the line began. Empty texts are passed over, a paragraph,
// reference or definition record means a fresh line, and other records, such as a rule, count as
// content. Text \"abc\" followed by an empty text gives false; a text that ends in a zero byte
// gives true.
bool AtLineStart(const html_import_context* context) {
    int passed = 0;
    for (const record_storage* at = RecordAtInsertion(context); at; at = at->prev) {
        // Running into the limit errs towards false, so at worst a break is written that was not
        // needed.
        if (++passed > kLineStartSearch) return false;
        const WORD signature = at->signature;
        if (signature == SIG_CD_PARAGRAPH || signature == SIG_CD_PABREFERENCE || signature == SIG_CD_PABDEFINITION)
            return true;
        if (!IsTextRecord(at)) return false;
        if (at->length <= sizeof(CDTEXT)) continue;
        // A line break ends the text before.
        return at->data && at->data[at->length - 1] == '\0';
    }
    // Nothing but empty texts, or nothing at all, stands before the insertion point.
    return true;
}

// Makes sure what follows starts on a fresh line, and writes nothing when it already does, so
// edges that meet do not pile up blank lines. An open item gets a line break, since a new
// paragraph would end it.
STATUS EmitBlockEdge(chunk_process_state* state, html_import_context* context) {
    if (AtLineStart(context)) return Keep(context, NOERROR);
    return InListItem(context) ? EmitLineBreakText(state, context) : EmitParagraphBreak(state, context);
}

// Clears entry 0 of the pattern, mask and list arrays, the entry that ApplyChangeSet uses. Without
// this call the settings of an earlier element would be applied to the next one, and
// ParseChangeSet could not use its kept answers.
void ResetChangeSet(chunk_process_state* state) {
    std::memset(&state->pattern_pabdef[0], 0, sizeof state->pattern_pabdef[0]);
    std::memset(state->pattern_mask[0], 0, sizeof state->pattern_mask[0]);
    state->flags_add = state->flags_remove = 0;
    state->flags2_add = state->flags2_remove = 0;
    state->flags3_add = state->flags3_remove = 0;
    state->lists_wanted[0] = state->lists_refused[0] = 0;
    state->shift_left_offset = state->shift_right_offset = 0;
    state->shift_left_percent = state->shift_right_percent = 0;
}

STATUS ParseChangeSet(chunk_process_state* state, html_import_context* context, const char* text) {
    TarvoRTItem* item = ItemOf(state);
    if (!item) return Keep(context, STATUS_BAD_ARGUMENT);
    // No text is a success and leaves the change set as it stands, emptied or not.
    if (!text || !*text) return Keep(context, NOERROR);
    // Read into an empty change set, a text gives the same set every time:
    // kept in the context.
    const size_t length = std::strlen(text);
    // The strict comparison leaves room for the terminator. The set must be empty because a kept
    // answer replaces it whole: whatever an earlier reading had put there would be lost.
    const bool keepable = length < HTML_PARAGRAPH_ANSWER_TEXT && item->session && EmptyChangeSet(state);
    // The terminator is compared too, so a text that merely begins like a kept one does not match
    // it.
    if (keepable)
        for (const html_paragraph_answer& answer : context->paragraph_answers)
            if (std::memcmp(answer.text, text, length + 1) == 0) {
                TakeAnswer(state, answer);
                return Keep(context, NOERROR);
            }
    const STATUS status = ParseParagraphText(state, item, text);
    // Failed readings are not kept, so the same text is tried again next time.
    if (keepable && status == NOERROR) {
        html_paragraph_answer& answer =
            context->paragraph_answers[context->paragraph_answer_next % HTML_PARAGRAPH_ANSWERS];
        // The entries are filled in turn and the oldest gives way: once the last is used, the
        // index returns to 0.
        context->paragraph_answer_next =
            static_cast<WORD>((context->paragraph_answer_next + 1) % HTML_PARAGRAPH_ANSWERS);
        std::memcpy(answer.text, text, length + 1);
        KeepAnswer(state, &answer);
    }
    return Keep(context, status);
}

// Changes pab in place and leaves its set uncleared, so a second call applies the same changes
// again; relative shifts would then add up.
void ApplyChangeSet(chunk_process_state* state, _CDPABDEFEXT* pab) {
    UpdateParagraph(pab, &state->pattern_pabdef[0], state->flags_add, state->flags_remove, state->flags2_add,
                    state->flags2_remove, state->flags3_add, state->flags3_remove, state->lists_wanted[0],
                    state->lists_refused[0], state->shift_left_offset, state->shift_right_offset,
                    state->shift_left_percent, state->shift_right_percent, state->pattern_mask[0], 0, 0);
}

// Compares the pattern, its mask and the lists alone. The flags and shifts of the change set take
// no part in the answer.
bool SatisfiesChangeSet(chunk_process_state* state, const _CDPABDEFEXT& pab) {
    return MatchParagraph(&pab, &state->pattern_pabdef[0], state->lists_wanted[0], state->lists_refused[0],
                          state->pattern_mask[0]) != 0;
}

WORD NextDefinitionId(chunk_process_state* state) {
    html_import_context* context = state->sink.import_context;
    // The ids already in the item have to be read before the first new one is given out, or a new
    // definition could take an id in use. This happens once per context, and again on each call
    // without one. From a highest id of 7 the calls give 8, then 9.
    if (!context || !context->item_pab_ids_read) {
        SetLastPABID(state);
        if (context) context->item_pab_ids_read = 1;
    }
    return ++state->highest_pab_id;
}

void CorrectTableMargins(const html_import_context* context, _CDPABDEFEXT* pab) {
    // A plain definition is too short to contain the two offsets, so there is nothing to correct
    // in it.
    if (!InsideTable(context) || pab->Pab.Header.Length <= PAB_LENGTH_PLAIN) return;
    // Takes off at most one inch, and from each offset on its own: 1800 becomes 360, 1440 becomes
    // 0, 1000 stays, and 3000 becomes 1560. A second call could take off another inch, so it is
    // meant for a definition not yet corrected.
    if (pab->LeftMarginOffset >= kOneInch) pab->LeftMarginOffset = static_cast<int16_t>(pab->LeftMarginOffset - kOneInch);
    if (pab->FirstLineLeftMarginOffset >= kOneInch)
        pab->FirstLineLeftMarginOffset = static_cast<int16_t>(pab->FirstLineLeftMarginOffset - kOneInch);
}

// ---- Elements ----

STATUS ImportLineBreak(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    // A long run of text is split at the line break into a paragraph of its own, which also
    // restarts the count.
    if (context->paragraph_text_size > BLOCK_PARAGRAPH_TEXT_LIMIT) return EmitParagraphBreak(state, context);
    const html_node* parent = node->parent;
    // In <div><span><br> and <div><br>, and directly before a block, the line is opened by the
    // surrounding or following block, so a break here would add a blank line.
    const bool opensSpanOpeningDiv =
        FirstChild(node) && IsElementNamed(parent, "span") && FirstChild(parent) && ParentNamed(parent, "div");
    const bool opensDiv = FirstChild(node) && IsElementNamed(parent, "div");
    if (opensSpanOpeningDiv || opensDiv || NextIsBlock(node)) {
        // Only a text record is made sure of at the insertion point.
        const record_storage* at = RecordAtInsertion(context);
        if (at && !IsTextRecord(at)) return EmitEmptyText(state, context);
        return Keep(context, NOERROR);
    }
    return EmitLineBreakText(state, context);
}

// Writes the rule between two empty texts. The record is laid out by hand: signature at byte 0,
// its length of 16 at byte 2, flags at 4 to 7, then four words up to byte 16.
STATUS ImportHorizontalRule(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    BYTE rule[16] = {};
    PutWord(rule, kHorizontalRuleSignature);
    PutWord(rule + 2, sizeof rule);
    const DWORD flags = 13;
    std::memcpy(rule + 4, &flags, sizeof flags);
    PutWord(rule + 8, 100);      // width
    PutWord(rule + 10, 25);      // height
    PutWord(rule + 12, 0xFFFF);  // colour
    PutWord(rule + 14, 0xFFFF);  // gradient colour
    Sequence sequence(context);
    sequence.Add(EmitEmptyText(state, context));
    sequence.Add(Keep(context, CopyCDUpdatedToRec(rule, kHorizontalRuleSignature, sizeof rule, context)));
    sequence.Add(EmitEmptyText(state, context));
    return sequence.Done();
}

STATUS ImportPreformattedStart(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    // Set before anything is written, so the mode holds for the element's text whichever way the
    // start is written. ImportPreformattedEnd takes it back.
    context->preformatted = 1;
    // In an item a break is written only if the line holds something already; elsewhere a new
    // paragraph is started in any case.
    if (InListItem(context)) return EmitBlockEdge(state, context);
    return EmitParagraphBreak(state, context);
}

STATUS ImportPreformattedEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    context->preformatted = 0;
    // Text after the pre goes on a line of its own; a following block
    // starts its own paragraph.
    if (InListItem(context)) return EndInListItem(state, context, node);
    if (!NextIsInline(node)) return Keep(context, NOERROR);
    return EmitParagraphBreak(state, context);
}

STATUS ImportDefinitionListBreak(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    return EmitLineBreakText(state, context);
}

// A heading is made of font and paragraph changes, not of a definition of its own: it saves the
// font, sets the heading's, and then takes one of three ways, a line in a list item, a change to
// the cell's paragraph, or a new paragraph under the current definition.
STATUS ImportHeadingStart(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    const int level = HeadingLevel(node);
    if (!level) return Keep(context, STATUS_BAD_ARGUMENT);

    // What the end puts back: the size now, and plain unless bold now.
    const CDTEXT* current = TextTemplate(state);
    // Read before the heading's font goes in, as this is what ImportHeadingEnd restores. Without
    // an item there is no template, and a plain 10 point font stands in.
    const FONTID font = current ? current->FontID : MakeFontID(FONT_FACE_SWISS, 0, 0, 10);
    // For plain 10 point text the slot gets \"10pt -BOLD\". For text that is bold already it gets
    // the size alone, so the bold survives the end of the heading.
    char* restore = RestoreSlot(context, context->heading_depth);
    std::snprintf(restore, HTML_HEADING_RESTORE_SIZE, "%dpt %s", FontPointSize(font),
                  (FontAttributes(font) & FONT_BOLD) ? "" : "-BOLD");
    // Stops counting at the largest WORD instead of wrapping to 0, which would send the next
    // heading to the outermost slot.
    if (context->heading_depth < 0xFFFF) ++context->heading_depth;

    // Level 3 takes entry 2, which is 12 points, and makes the text \"+Bold 12pt\".
    const BYTE size = kHeadingSizes[level - 1];
    context->heading_point_size = size;
    char headingFont[16];
    std::snprintf(headingFont, sizeof headingFont, "+Bold %dpt", size);

    if (InListItem(context)) {
        // A line of the item in the heading's font.
        Sequence sequence(context);
        // The break comes before the font change, so it still belongs to the line before; the
        // empty text after it is the first in the heading's font.
        sequence.Add(EmitBlockEdge(state, context));
        MakeFontCurrent(state, headingFont);
        sequence.Add(EmitEmptyText(state, context));
        return sequence.Done();
    }
    if (OpensCell(context, node)) {
        Stop found = Stop::none;
        // Empty texts are passed over here, unlike in ImportBlockStart: a cell with only empty
        // texts does not yet hold anything the heading would have to share a paragraph with.
        record_storage* record = SearchBack(BeforeInsertion(context), true, &found);
        if (found == Stop::definition) {
            // No text stands between the definition and this place, so it goes and the paragraph
            // written further down takes over.
            RemoveCellDefinition(context, record, node);
        } else if (found == Stop::text) {
            // The cell holds text already: the heading changes the cell's
            // own paragraph rather than adding one.
            MakeFontCurrent(state, headingFont);
            // Goes on from the text to the definition it stands under. A cell start ends the walk,
            // so the definition of another cell is not changed; ReadDefinition then fails and the
            // heading gets an ordinary paragraph.
            record_storage* at = record->prev;
            while (at && !IsCellStart(at) && !IsDefinition(at)) at = at->prev;
            _CDPABDEFEXT pab;
            if (ReadDefinition(at, &pab)) {
                ResetChangeSet(state);
                char text[BLOCK_PROPERTY_TEXT_SIZE];
                ParagraphSettings(context, node, text);
                // Nothing to change in the paragraph: the font set above is all the heading needs.
                if (!text[0]) return Keep(context, NOERROR);
                if (ParseChangeSet(state, context, text) != NOERROR) return context->status;
                ApplyChangeSet(state, &pab);
                // No new id is drawn, so references already written to this definition take up the
                // change.
                return Keep(context, StoreDefinition(context, at, pab));
            }
        }
    }
    Sequence sequence(context);
    sequence.Add(EmitParagraphRecord(state, context));
    sequence.Add(EmitReference(state, context, state->sink.current_pabref.PABID));
    // Must come before the empty text, which carries the heading's font into the paragraph.
    MakeFontCurrent(state, headingFont);
    sequence.Add(EmitEmptyText(state, context));
    context->paragraph_text_size = 0;
    return sequence.Done();
}

STATUS ImportHeadingEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    // An end without a start has nothing saved, so the font stays as it is.
    if (context->heading_depth > 0) {
        --context->heading_depth;
        MakeFontCurrent(state, RestoreSlot(context, context->heading_depth));
    }
    context->heading_point_size = 0;
    if (InListItem(context)) return EndInListItem(state, context, node);
    // A last child, or a heading before one of the named blocks, writes nothing; anything else,
    // plain text included, would run on in the heading's paragraph.
    if (node->next && !IsBlockLikeForHeadingEnd(node->next)) return EmitParagraphBreak(state, context);
    return Keep(context, NOERROR);
}

// Gives a block its own paragraph with a new definition, unless it is a line of a list item or
// joins the paragraph in force.
STATUS ImportBlockStart(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    // Done before the early returns, so the direction also holds for blocks that make no
    // paragraph.
    SetDirection(context, node);
    // An item's blocks are lines of its paragraph: the first block is the
    // item's own line, each further one continues the item, unnumbered, at
    // its indent.
    if (InListItem(context)) return EmitBlockEdge(state, context);
    if (BlockJoinsParagraph(context, node)) return Keep(context, NOERROR);

    ResetChangeSet(state);
    char text[BLOCK_PROPERTY_TEXT_SIZE];
    ParagraphSettings(context, node, text);
    ParseChangeSet(state, context, text);
    // Settings that cannot be read cost the block its settings, not its paragraph. A memory
    // shortage stays marked in out_of_memory.
    context->status = NOERROR;

    // Starting from the definition in force lets a nested block inherit what its surroundings set,
    // margins for instance.
    _CDPABDEFEXT pab = state->sink.current_pabdef;
    pab.Pab.PABID = NextDefinitionId(state);
    // Of the 0xF801 kept, the list flags 0x1400 take away 0x1000, which leaves 0xE801. This has to
    // precede ApplyChangeSet, so that flags the block's own settings add are not wiped.
    pab.Pab.Flags = static_cast<WORD>(pab.Pab.Flags & kBlockFlagsKept & ~kListFlags);
    pab.Pab.Flags2 = static_cast<WORD>(pab.Pab.Flags2 & ~kListFlags2);
    if (OpensCell(context, node)) {
        Stop found = Stop::none;
        // Any text record stops this search, even an empty one, so the definition is removed only
        // when no text record comes between.
        record_storage* record = SearchBack(BeforeInsertion(context), false, &found);
        if (found == Stop::definition) RemoveCellDefinition(context, record, node);
    }
    ApplyChangeSet(state, &pab);

    Sequence sequence(context);
    // The first block of the body uses the paragraph the body itself begins with, so it is noted
    // and no paragraph record is written.
    if (!node->prev && ParentNamed(node, "body")) {
        context->body_start = 1;
    } else {
        const record_storage* at = RecordAtInsertion(context);
        if (!at || at->signature != SIG_CD_PARAGRAPH) sequence.Add(EmitParagraphRecord(state, context));
    }
    // Both corrections belong before MakeCurrent, so that the definition in force and the record
    // written are the same. The length is tested first, as a plain definition is left as it is.
    if (InsideTable(context) && pab.Pab.Header.Length > PAB_LENGTH_PLAIN) {
        CorrectTableMargins(context, &pab);
        TakeColumnWidth(context, &pab);
    }
    MakeCurrent(state, pab);
    // The definition goes ahead of the reference that names its id.
    sequence.Add(EmitDefinition(state, context, pab));
    sequence.Add(EmitReference(state, context, pab.Pab.PABID));

    char border[BLOCK_PROPERTY_TEXT_SIZE];
    border[0] = '\0';
    CalculateBorderSettingFromHTML(context, node, border, sizeof border, 1);
    // A border record is written only when the element asks for one. It starts as zeros with its
    // signature and length in place, and the property text is then applied to it.
    if (border[0]) {
        BYTE record[kBorderLength] = {};
        PutWord(record, kBorderSignature);
        PutWord(record + 2, static_cast<WORD>(kBorderLength));
        ApplyPropertiesToBorderRecord(state->session, kBorderSignature, record, kBorderLength, kBorderLength, border,
                                      1);
        sequence.Add(Keep(context, CopyCDUpdatedToRec(record, kBorderSignature, kBorderLength, context)));
    }
    sequence.Add(EmitEmptyText(state, context));
    context->paragraph_text_size = 0;
    return sequence.Done();
}

STATUS ImportParagraphEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (InListItem(context)) return EndInListItem(state, context, node);
    // What follows refers to the import's own paragraph number again, not to the block just
    // closed. This happens before the early return, so it holds even when no record is written.
    state->sink.current_pabref.PABID = context->paragraph_number;
    // Nothing is opened for a last child, next to a table, or before a block, which starts its own
    // paragraph.
    if (!node->next || IsElementNamed(node->next, "table") || IsElementNamed(node->prev, "table") ||
        NextIsBlock(node))
        return Keep(context, NOERROR);

    Sequence sequence(context);
    OpenParagraphAfterBlock(state, context, node, sequence);
    const LONG depth = context->table_depth;
    if (depth > 0 && depth <= HTML_TABLE_LEVELS) {
        const WORD tableId = context->table_pabdef_ids[depth];
        // The result lands in state->retrieved_pabdef, which may hold an earlier definition when
        // nothing is found. Hence the comparison of ids below; an id of 0 stands for no
        // definition.
        RetrievePABDEF(tableId, RETRIEVE_BACKWARD | RETRIEVE_FORWARD, state);
        _CDPABDEFEXT& retrieved = state->retrieved_pabdef;
        const bool found = tableId != 0 && retrieved.Pab.PABID == tableId;
        if (found) MakeCurrent(state, retrieved);
        _CDPABDEFEXT& current = state->sink.current_pabdef;
        const bool extended = current.Pab.Header.Length > PAB_LENGTH_PLAIN;
        // A margin of an inch or more is reduced under a new id, because the definition under the
        // old id may be in use by paragraphs already written. An offset of 1800 becomes 360.
        if ((found && extended && current.FirstLineLeftMarginOffset >= kOneInch) ||
            current.LeftMarginOffset >= kOneInch) {
            current.Pab.PABID = NextDefinitionId(state);
            if (current.LeftMarginOffset >= kOneInch)
                current.LeftMarginOffset = static_cast<int16_t>(current.LeftMarginOffset - kOneInch);
            if (current.FirstLineLeftMarginOffset >= kOneInch)
                current.FirstLineLeftMarginOffset = static_cast<int16_t>(current.FirstLineLeftMarginOffset - kOneInch);
            if (found) retrieved = current;
            // Remembered for this table depth, so the next paragraph end here starts from the
            // reduced definition instead of taking the inch off the original again.
            context->table_pabdef_ids[depth] = current.Pab.PABID;
            // current already is the state's definition; what this call changes is the reference,
            // which must name the new id before it is written below.
            MakeCurrent(state, current);
            sequence.Add(EmitDefinition(state, context, current));
        }
    }
    sequence.Add(EmitReference(state, context, state->sink.current_pabref.PABID));
    sequence.Add(EmitEmptyText(state, context));
    context->paragraph_text_size = 0;
    return sequence.Done();
}

STATUS ImportBlockquoteEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (InListItem(context)) return EndInListItem(state, context, node);
    // The set must hold the shift alone, or settings of a block inside the quote would be applied
    // to the text after it.
    ResetChangeSet(state);
    Sequence sequence(context);
    sequence.Add(ParseChangeSet(state, context, kShiftBack));
    // What follows gets the quote's definition moved back by the shift, not the definition from
    // before the quote. Records are written even if the shift could not be read; the sequence then
    // reports that failure.
    _CDPABDEFEXT pab = NewDefinition(state);
    OpenParagraphAfterBlock(state, context, node, sequence);
    // Comes after the shift has been applied and before the definition is made current or written,
    // so both get the corrected offsets.
    CorrectTableMargins(context, &pab);
    MakeCurrent(state, pab);
    sequence.Add(EmitDefinition(state, context, pab));
    sequence.Add(EmitReference(state, context, pab.Pab.PABID));
    sequence.Add(EmitEmptyText(state, context));
    context->paragraph_text_size = 0;
    return sequence.Done();
}

STATUS ImportDivisionEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (InListItem(context)) return EndInListItem(state, context, node);
    // Changed in the current definition itself and before the early return, so the division's
    // alignment is not passed on to a following block that copies that definition.
    state->sink.current_pabdef.Pab.JustifyMode = 0;
    ResetChangeSet(state);
    const html_node* next = node->next;
    // In these cases the paragraph after the division is left to what follows. A br directly
    // before a block is included, since ImportLineBreak writes no break there either.
    if (!next || IsElementNamed(next, "table") || IsElementNamed(node->prev, "table") ||
        (context->word2000_document && IsElementNamed(node->content, "p")) || NextIsBlock(node) ||
        (IsElementNamed(next, "br") && NextIsBlock(next)))
        return Keep(context, NOERROR);

    Sequence sequence(context);
    sequence.Add(EmitParagraphRecord(state, context));
    // The change set was just emptied, so this is the current definition, now with alignment 0,
    // under a new id.
    _CDPABDEFEXT pab = NewDefinition(state);
    MakeCurrent(state, pab);
    sequence.Add(EmitDefinition(state, context, pab));
    sequence.Add(EmitReference(state, context, pab.Pab.PABID));
    // The import's base font, whatever font is current.
    sequence.Add(Keep(context, GenerateCDTextToRec(nullptr, 0, nullptr, context)));
    return sequence.Done();
}

STATUS ImportBlockHolderEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    // Without text or inline content directly after, nothing needs separating: a following block
    // sees to its own start.
    if (!NextIsInline(node)) return Keep(context, NOERROR);
    return EmitBlockEdge(state, context);
}
