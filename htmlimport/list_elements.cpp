#include "htmlimport/list_elements.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/item.h"
#include "core/status.h"
#include "core/strings.h"
#include "htmlimport/block_elements.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tree_queries.h"

namespace {

constexpr WORD kListFlags = 0x0400 | 0x1000;
constexpr WORD kListFlags2 = 0x3802;
constexpr WORD kEndFlagsKept = 0xF801;
constexpr WORD kEndFlags2Kept = 0xC7FD;
constexpr WORD kFrameSignature = 0x6C;

// Rows of the list keyword table: the first whose text the value holds.
struct KeywordRow {
    const char* text;
    const char* keyword;
};
constexpr KeywordRow kKeywordRows[] = {
    {"_a_checked", "+CHECKED_LIST"},        {"_a_unchecked", "+UNCHECKED_LIST"},
    {"disc", "+BULLET"},                    {"circle", "+CIRCLE_LIST"},
    {"square", "+SQUARE_LIST"},             {"decimal", "+NUMBERED_LIST"},
    {"upper-roman", "+UPPER_ROMAN_LIST"},   {"lower-roman", "+LOWER_ROMAN_LIST"},
    {"upper-latin", "+UPPER_ALPHA_LIST"},   {"upper-alpha", "+UPPER_ALPHA_LIST"},
    {"lower-latin", "+LOWER_ALPHA_LIST"},   {"lower-alpha", "+LOWER_ALPHA_LIST"},
};
constexpr const char* kNumbered = "+NUMBERED_LIST";
// A list whose items show no marker: rich text has no such list kind, so
// its paragraphs are plain ones at the list's indent.
constexpr const char* kNoMarker =
    "-BULLET -NUMBERED_LIST -CHECKED_LIST -UNCHECKED_LIST -CIRCLE_LIST -SQUARE_LIST -LOWER_ALPHA_LIST "
    "-LOWER_ROMAN_LIST -UPPER_ALPHA_LIST -UPPER_ROMAN_LIST";

// The numbering kinds of the type attribute of an ol or li, whose case
// counts ("a" letters, "A" capitals).
struct TypeRow {
    const char* type;
    const char* keyword;
};
constexpr TypeRow kTypeRows[] = {
    {"1", "+NUMBERED_LIST"},    {"a", "+LOWER_ALPHA_LIST"}, {"A", "+UPPER_ALPHA_LIST"},
    {"i", "+LOWER_ROMAN_LIST"}, {"I", "+UPPER_ROMAN_LIST"},
};

bool Contains(const char* value, const char* part) {
    const size_t length = std::strlen(part);
    for (const char* at = value; *at; ++at)
        if (strncasecmp(at, part, length) == 0) return true;
    return false;
}

// The entry of list_base for a depth: from the last entry on, all share it.
record_storage*& BaseEntry(html_import_context* context, WORD depth) {
    return context->list_base[depth < HTML_LIST_BASE_SIZE ? depth : HTML_LIST_BASE_SIZE - 1];
}

// A browser's bullets: a disc, a circle in a list inside another, a square
// in a list inside two or more.
const char* NestingDefault(const html_import_context* context) {
    if (context->list_depth <= 1) return "+BULLET";
    return context->list_depth == 2 ? "+CIRCLE_LIST" : "+SQUARE_LIST";
}

// The keyword of a list-style value; listElement is the list being started
// or ended (null for an item).
const char* KeywordOfValue(const html_import_context* context, const char* value, const html_node* listElement) {
    for (const KeywordRow& row : kKeywordRows)
        if (Contains(value, row.text)) return row.keyword;
    if (Contains(value, "none")) return kNoMarker;
    if (IsElementNamed(listElement, "ol")) return kNumbered;
    return NestingDefault(context);
}

// The keyword of a numbering type attribute of an ol or li (exact, case
// and all), or null.
const char* KeywordOfType(html_node* node, const char* type) {
    if (!IsElementNamed(node, "ol") && !IsElementNamed(node, "li")) return nullptr;
    for (const TypeRow& row : kTypeRows)
        if (std::strcmp(type, row.type) == 0) return row.keyword;
    return nullptr;
}

// The keyword of the element's own list style: list-style-type,
// list-style, then its type attribute; null when it has none.
const char* OwnKeyword(html_import_context* context, html_node* node, const html_node* listElement) {
    char* value = FindStyleValue(node, "list-style-type", context->css_rules, context->second_css_rules);
    if (!value) value = FindStyleValue(node, "list-style", context->css_rules, context->second_css_rules);
    const char* keyword = nullptr;
    if (value) {
        keyword = KeywordOfValue(context, value, listElement);
    } else if ((value = FindAttrValue(node, "type")) != nullptr) {
        keyword = KeywordOfType(node, value);
        if (!keyword) keyword = KeywordOfValue(context, value, listElement);
    }
    MemFree(value);
    return keyword;
}

// The keyword of the element whose style is read (styled), for the list
// element being handled; numberedWithout is whether no value means numbers.
const char* ListKeyword(html_import_context* context, html_node* styled, const html_node* listElement,
                        bool numberedWithout) {
    if (const char* keyword = OwnKeyword(context, styled, listElement)) return keyword;
    return numberedWithout ? kNumbered : NestingDefault(context);
}

void Append(std::string& text, const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char piece[256];
    std::snprintf(piece, sizeof piece, format, a, b, c, d);
    text += piece;
}

char* OwnStyle(html_import_context* context, html_node* node, const char* property) {
    return StyleAttrElem(node, property, nullptr, nullptr, nullptr, nullptr, nullptr, 0, context->css_rules,
                         context->second_css_rules);
}

// One spacing row: the exact texts first, then the length against the
// threshold.
void Spacing(html_import_context* context, html_node* node, const char* property, const char* key,
             const char* doubleText, const char* oneAndHalfText, float threshold, std::string& text) {
    char* value = OwnStyle(context, node, property);
    if (!value) return;
    const char* kind = nullptr;
    if (strcasecmp(value, doubleText) == 0) {
        kind = "DOUBLE";
    } else if (strcasecmp(value, oneAndHalfText) == 0) {
        kind = "'1.5'";
    } else {
        const float inches = CalculatedMarginFloat(context, value, 0.0f);
        if (inches > threshold) {
            kind = "DOUBLE";
        } else if (inches > 0.0f) {
            kind = "'1.5'";
        }
    }
    MemFree(value);
    if (!kind) return;
    text += " ";
    text += key;
    text += "=";
    text += kind;
}

bool IsPercent(const char* value) { return value && std::strchr(value, '%') != nullptr; }

void Indent(html_import_context* context, html_node* node, std::string& text) {
    char* margin = FindStyleValue(node, "margin-left", context->css_rules, context->second_css_rules);
    char* padding = FindStyleValue(node, "padding-left", context->css_rules, context->second_css_rules);
    const bool inTable = context->table_depth > 0;
    double p = 0.25;
    if (padding && margin) {
        if (IsPercent(margin) && IsPercent(padding)) {
            p = std::atof(padding);
        } else if (!IsPercent(margin) && !IsPercent(padding)) {
            p = CalculatedMarginFloat(context, padding, 0.25f);
        }
    }
    if (margin && IsPercent(margin)) {
        const double v = std::atof(margin) + p;
        Append(text, " LeftMarginPercent='%3.0f%%' FirstLineLeftMarginPercent='%3.0f%%'", v, v);
    } else if (margin) {
        const double m = CumulativeMarginFloat(context, node, "margin-left", 2, 1) +
                         CumulativeMarginFloat(context, node, "padding-left", 2, 1);
        Append(text,
               " LeftMargin='%3.2fin' LeftMarginFirst='%3.2fin' LeftMarginOffset='%3.2fin' "
               "FirstLineLeftMarginOffset='%3.2fin'",
               m + 1, m + 1, inTable ? m : m + 1, inTable ? m : m + 1);
    } else {
        const double n = CountAncestorTags(node, "ol", "ul") + 1;
        const double outer = 1.25 + 0.25 * n;
        const double inner = inTable ? 0.25 + 0.25 * n : outer;
        Append(text, " LeftMargin='%f' LeftMarginFirst='%f' LeftMarginOffset='%f' FirstLineLeftMarginOffset='%f'",
               outer, outer, inner, inner);
    }
    MemFree(margin);
    MemFree(padding);
}

// The definition in force before the outermost list: the nearest plain
// (not a list) definition before the insertion point; inside a table cell
// the search goes on to the earliest one.
void FindListBase(html_import_context* context) {
    context->list_base[0] = nullptr;
    bool passedCell = false;
    for (record_storage* record = RecordAtInsertion(context); record; record = record->prev) {
        const WORD signature = record->signature;
        if (signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL || signature == kFrameSignature) {
            passedCell = true;
            continue;
        }
        _CDPABDEFEXT pab;
        if (!ReadDefinition(record, &pab) || (pab.Pab.Flags & kListFlags)) continue;
        context->list_base[0] = record;
        if (!passedCell) return;
    }
}

bool IsReference(const record_storage* record) { return record && record->signature == SIG_CD_PABREFERENCE; }

WORD ReferenceId(const record_storage* reference) {
    WORD id = 0;
    std::memcpy(&id, reference->data + offsetof(CDPABREFERENCE, PABID), sizeof id);
    return id;
}

void SetReferenceId(record_storage* reference, WORD id) {
    std::memcpy(reference->data + offsetof(CDPABREFERENCE, PABID), &id, sizeof id);
}

// The empty paragraph that closes a table ended at the insertion point:
// its reference, or null.
record_storage* TableClosingParagraph(const html_import_context* context) {
    record_storage* text = RecordAtInsertion(context);
    if (!text || text->signature != SIG_CD_TEXT || text->length != sizeof(CDTEXT)) return nullptr;
    record_storage* reference = text->prev;
    if (!IsReference(reference) || !reference->data || reference->length < sizeof(CDPABREFERENCE)) return nullptr;
    const record_storage* paragraph = reference->prev;
    if (!paragraph || paragraph->signature != SIG_CD_PARAGRAPH) return nullptr;
    const record_storage* end = paragraph->prev;
    return end && (end->signature == SIG_CD_TABLEEND || end->signature == SIG_CD_NESTEDTABLEEND) ? reference
                                                                                               : nullptr;
}

// A cell's empty paragraph (definition, reference, empty text ending at the
// insertion point) that the list can take over; the definition, or null.
record_storage* ReusableCellParagraph(const html_import_context* context) {
    if (context->table_depth <= 0) return nullptr;
    record_storage* text = RecordAtInsertion(context);
    if (!text || text->signature != SIG_CD_TEXT || text->length != sizeof(CDTEXT)) return nullptr;
    record_storage* reference = text->prev;
    if (!IsReference(reference) || reference->length < sizeof(CDPABREFERENCE)) return nullptr;
    record_storage* definition = reference->prev;
    if (!definition || definition->signature != SIG_CD_PABDEFINITION || definition->length < PAB_LENGTH_FULL)
        return nullptr;
    return definition;
}

void MakeCurrent(chunk_process_state* state, const _CDPABDEFEXT& pab) {
    state->sink.current_pabdef = pab;
    state->sink.current_pabref.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
    state->sink.current_pabref.Header.Length = sizeof(CDPABREFERENCE);
    state->sink.current_pabref.PABID = pab.Pab.PABID;
}

bool IsListOrItem(const html_node* node) {
    return IsElementNamed(node, "li") || IsElementNamed(node, "ol") || IsElementNamed(node, "ul");
}

bool SameIndent(const _CDPABDEFEXT& a, const _CDPABDEFEXT& b) {
    return a.Pab.LeftMargin == b.Pab.LeftMargin && a.LeftMarginOffset == b.LeftMarginOffset &&
           a.FirstLineLeftMarginOffset == b.FirstLineLeftMarginOffset;
}

// Keeps the first failure of a run of steps.
struct Outcome {
    html_import_context* context;
    STATUS status = NOERROR;
    void Add(STATUS s) {
        if (status == NOERROR) status = s;
    }
    STATUS Done() {
        context->status = status;
        return status;
    }
};

// The current definition without its list kind, under a new id, made
// current: paragraphs that follow name it, and blocks are made from it.
STATUS LeaveList(chunk_process_state* state, html_import_context* context) {
    _CDPABDEFEXT pab = state->sink.current_pabdef;
    const bool named = state->sink.current_pabref.PABID == pab.Pab.PABID;
    if (named && !(pab.Pab.Flags & kListFlags) && !(pab.Pab.Flags2 & kListFlags2)) return NOERROR;
    pab.Pab.Flags = static_cast<WORD>(pab.Pab.Flags & ~kListFlags);
    pab.Pab.Flags2 = static_cast<WORD>(pab.Pab.Flags2 & ~kListFlags2);
    pab.Pab.PABID = NextDefinitionId(state);
    MakeCurrent(state, pab);
    return EmitDefinition(state, context, pab);
}

bool HasListKind(const _CDPABDEFEXT& pab) {
    return (pab.Pab.Flags & kListFlags) || (pab.Pab.Flags2 & kListFlags2);
}

_CDPABDEFEXT WithoutListKind(const _CDPABDEFEXT& pab) {
    _CDPABDEFEXT out = pab;
    out.Pab.Flags = static_cast<WORD>(out.Pab.Flags & ~kListFlags);
    out.Pab.Flags2 = static_cast<WORD>(out.Pab.Flags2 & ~kListFlags2);
    return out;
}

// An item's content (what follows a nested list, a paragraph's end) left
// a definition without a list kind in force, or named another: the item
// that follows is the list's own again.
void BackToListDefinition(chunk_process_state* state, html_import_context* context) {
    const _CDPABDEFEXT& current = state->sink.current_pabdef;
    if (HasListKind(current) && state->sink.current_pabref.PABID == current.Pab.PABID) return;
    _CDPABDEFEXT list;
    if (ReadDefinition(BaseEntry(context, context->list_depth), &list)) MakeCurrent(state, list);
}

// A block a list may stand in within an item, which ends where the list
// ends: not the item or a list, nor a table's part, which ends a cell.
bool WrapsList(const html_node* node) {
    static const char* const kNot[] = {"li", "ol", "ul", "td", "th", "tr", "table", "tbody", "thead", "tfoot",
                                       "caption", "body", "html"};
    if (!node || !node->element) return false;
    for (const char* name : kNot)
        if (IsElementNamed(node, name)) return false;
    return true;
}

// The node after this one that a reader may see: comments are passed over.
const html_node* NextShown(const html_node* node) {
    const html_node* next = node->next;
    while (next && next->type == HTML_COMMENT_TAG) next = next->next;
    return next;
}

// A nested list ends: the enclosing list's definition is in force again,
// so that the enclosing list's next item is one of its own. What goes on in
// the same item stands at the item's indent without a list mark, in a
// paragraph of its own, whose lines the item's further blocks are (outside
// an item a block that follows makes that paragraph itself). A list that
// ends the blocks it stands in (a div around it) is followed by what
// follows them.
STATUS EndNestedList(chunk_process_state* state, html_import_context* context, html_node* node) {
    context->list_reused_paragraph = 0;
    _CDPABDEFEXT list;
    if (!ReadDefinition(BaseEntry(context, context->list_depth - 1), &list)) return NOERROR;
    MakeCurrent(state, list);
    const html_node* last = node;
    while (!NextShown(last) && WrapsList(last->parent)) last = last->parent;
    const html_node* next = NextShown(last);
    if (!next || IsListOrItem(next)) return NOERROR;
    const bool inItem = ListItemTableDepth(context, static_cast<WORD>(context->list_depth - 1)) ==
                        context->table_depth + 1;
    _CDPABDEFEXT rest = WithoutListKind(list);
    rest.Pab.PABID = NextDefinitionId(state);
    MakeCurrent(state, rest);
    if ((!inItem && IsBlockElement(next)) || IsElementNamed(next, "table")) return NOERROR;
    Outcome outcome{context};
    outcome.Add(EmitParagraphRecord(state, context));
    outcome.Add(EmitDefinition(state, context, rest));
    outcome.Add(EmitReference(state, context, rest.Pab.PABID));
    outcome.Add(EmitEmptyText(state, context));
    context->paragraph_text_size = 0;
    return outcome.status;
}

}  // namespace

STATUS ImportListStart(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (context->list_depth == 0) FindListBase(context);
    if (context->list_depth < 0xFFFF) ++context->list_depth;
    ListItemTableDepth(context, context->list_depth) = 0;
    ResetChangeSet(state);

    std::string text = ListKeyword(context, node, node, IsElementNamed(node, "ol"));
    Spacing(context, node, "margin-bottom", "Below", "1em", "0.5em", 0.1f, text);
    Spacing(context, node, "margin-top", "Above", "1em", "0.5em", 0.1f, text);
    Spacing(context, node, "line-height", "InterLine", "2em", "1.5em", 0.25f, text);
    Indent(context, node, text);
    ParseChangeSet(state, context, text.c_str());
    context->status = NOERROR;

    if (record_storage* definition = ReusableCellParagraph(context)) {
        // The list's definition goes right after the cell's, which stays
        // for what follows the list in the cell; the cell's paragraph names
        // the list's.
        _CDPABDEFEXT pab;
        ReadDefinition(definition, &pab);
        ApplyChangeSet(state, &pab);
        pab.Pab.PABID = NextDefinitionId(state);
        context->insert_after = definition;
        const STATUS emitted = EmitDefinition(state, context, pab);
        if (emitted != NOERROR) return emitted;
        record_storage* listRecord = context->newest_record;
        record_storage* reference = listRecord->next;
        if (IsReference(reference) && reference->length >= sizeof(CDPABREFERENCE)) {
            const WORD id = pab.Pab.PABID;
            std::memcpy(reference->data + offsetof(CDPABREFERENCE, PABID), &id, sizeof id);
        }
        context->list_reused_paragraph = 1;
        BaseEntry(context, context->list_depth) = listRecord;
        MakeCurrent(state, pab);
        context->insert_after = listRecord;
        return NOERROR;
    }

    Outcome outcome{context};
    _CDPABDEFEXT pab = state->sink.current_pabdef;
    pab.Pab.PABID = NextDefinitionId(state);
    // Indent gives offsets measured in the cell already.
    ApplyChangeSet(state, &pab);
    const html_node* parent = node->parent;
    if (!IsElementNamed(parent, "td") && !IsElementNamed(parent, "th") && !IsElementNamed(parent, "li"))
        outcome.Add(EmitLineBreakText(state, context));
    const STATUS emitted = EmitDefinition(state, context, pab);
    outcome.Add(emitted);
    if (emitted == NOERROR) {
        BaseEntry(context, context->list_depth) = context->newest_record;
        // The paragraph that follows where the list goes in (a cell's own)
        // names the outermost list until that list ends; a nested list
        // leaves it alone.
        record_storage* after = context->insert_after ? context->insert_after->next : nullptr;
        if (context->list_depth <= 1 && IsReference(after) && after->length >= sizeof(CDPABREFERENCE)) {
            const WORD id = pab.Pab.PABID;
            std::memcpy(after->data + offsetof(CDPABREFERENCE, PABID), &id, sizeof id);
        }
    }
    MakeCurrent(state, pab);
    context->paragraph_text_size = 0;
    return outcome.Done();
}

STATUS ImportListItem(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (context->list_depth > 0) ListItemTableDepth(context, context->list_depth) = context->table_depth + 1;
    Outcome outcome{context};
    std::string text;
    if (context->list_reused_paragraph) {
        context->list_reused_paragraph = 0;
    } else {
        if (const char* keyword = OwnKeyword(context, node, nullptr)) {
            text = keyword;
        } else if (!IsElementNamed(node->content, "ol") && !IsElementNamed(node->content, "ul")) {
            // A plain item: a paragraph in the list's definition; the one
            // that closes a table in the item before is taken over.
            BackToListDefinition(state, context);
            if (record_storage* reference = TableClosingParagraph(context)) {
                SetReferenceId(reference, state->sink.current_pabref.PABID);
            } else {
                outcome.Add(EmitParagraphRecord(state, context));
                outcome.Add(EmitReference(state, context, state->sink.current_pabref.PABID));
            }
            context->paragraph_text_size = 0;
            if (TarvoRTItem* item = state->sink.item) item->Modified = 1;
            return outcome.Done();
        }
    }
    ResetChangeSet(state);
    outcome.Add(ParseChangeSet(state, context, text.c_str()));

    bool placed = false;
    record_storage* at = RecordAtInsertion(context);
    _CDPABDEFEXT found;
    // A list that took over a cell's empty paragraph stands at its
    // definition: the item goes into that paragraph (placed below).
    if (ReadDefinition(at, &found) && found.Pab.PABID == state->sink.current_pabref.PABID) {
        state->sink.current_pabdef = found;
        placed = IsReference(at->next);
    }
    if (!placed) {
        _CDPABDEFEXT& current = state->sink.current_pabdef;
        record_storage* listRecord = BaseEntry(context, context->list_depth);
        _CDPABDEFEXT list;
        const bool haveList = ReadDefinition(listRecord, &list);
        if (SatisfiesChangeSet(state, current)) {
            state->sink.current_pabref.PABID = current.Pab.PABID;
        } else if (haveList && list.Pab.PABID != current.Pab.PABID && SatisfiesChangeSet(state, list)) {
            MakeCurrent(state, list);
        } else {
            bool chosen = false;
            if (haveList) {
                for (record_storage* record = RecordAtInsertion(context); record && record != listRecord;
                     record = record->prev) {
                    _CDPABDEFEXT candidate;
                    if (!ReadDefinition(record, &candidate)) continue;
                    if (SatisfiesChangeSet(state, candidate) && SameIndent(candidate, list)) {
                        MakeCurrent(state, candidate);
                        chosen = true;
                        break;
                    }
                }
            }
            if (!chosen) {
                ApplyChangeSet(state, &current);
                current.Pab.PABID = NextDefinitionId(state);
                MakeCurrent(state, current);
                outcome.Add(EmitDefinition(state, context, current));
            }
        }
    }

    at = RecordAtInsertion(context);
    if (ReadDefinition(at, &found) && found.Pab.PABID == state->sink.current_pabref.PABID && IsReference(at->next)) {
        context->insert_after = at->next;
        if (at->next->next && at->next->next->signature == SIG_CD_TEXT) context->insert_after = at->next->next;
        return outcome.Done();
    }
    if (record_storage* reference = TableClosingParagraph(context)) {
        SetReferenceId(reference, state->sink.current_pabref.PABID);
    } else {
        if (!at || at->signature != SIG_CD_PARAGRAPH) outcome.Add(EmitParagraphRecord(state, context));
        outcome.Add(EmitReference(state, context, state->sink.current_pabref.PABID));
        outcome.Add(EmitEmptyText(state, context));
    }
    context->paragraph_text_size = 0;
    context->list_reused_paragraph = 0;
    return outcome.Done();
}

STATUS ImportListItemEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (context->list_depth > 0) ListItemTableDepth(context, context->list_depth) = 0;
    // A browser shows such text on a line of its own after the item.
    if (!NextIsInline(node)) return NOERROR;
    return EmitParagraphBreak(state, context);
}

STATUS ImportListEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (context->list_depth > 1) {
        const STATUS status = EndNestedList(state, context, node);
        --context->list_depth;
        context->status = status;
        return status;
    }
    Outcome outcome{context};
    html_node* end = node;
    while (end && IsListOrItem(end) && !end->next) end = end->parent;

    _CDPABDEFEXT base;
    bool defined = false;
    if (context->list_depth <= 1 && ReadDefinition(context->list_base[0], &base)) {
        MakeCurrent(state, base);
        if (node->next && !NextIsBlock(node)) outcome.Add(EmitParagraphBreak(state, context));
        context->list_reused_paragraph = 0;
        defined = true;
    } else if (end && end->next && !NextIsBlock(end)) {
        ResetChangeSet(state);
        std::string text;
        const WORD n = CountAncestorTags(node, "ol", "ul");
        if (n == 0) {
            Append(text,
                   "-NUMBERED_LIST -BULLET LeftMargin='%f'  FirstLineLeftMargin='%f' LeftMarginOffset='%f' "
                   "FirstLeftMarginOffset='%f'",
                   1.0, 1.0, 1.0, 1.0);
        } else if (html_node* list = FindAncestorTag(node, "ol", "ul")) {
            text = ListKeyword(context, list, node, IsElementNamed(list, "ol"));
            Append(text, " LeftMarginOffset='%f'", 1.25 + 0.25 * CountAncestorTags(list, "ol", "ul"));
        }
        outcome.Add(ParseChangeSet(state, context, text.c_str()));
        _CDPABDEFEXT& current = state->sink.current_pabdef;
        current.Pab.PABID = NextDefinitionId(state);
        ApplyChangeSet(state, &current);
        if (!IsElementNamed(end->next, "div") && !IsElementNamed(end->next, "table")) {
            outcome.Add(EmitParagraphRecord(state, context));
            CorrectTableMargins(context, &current);
            current.Pab.Flags = static_cast<WORD>(current.Pab.Flags & kEndFlagsKept);
            current.Pab.Flags2 = static_cast<WORD>(current.Pab.Flags2 & kEndFlags2Kept);
            if (context->list_depth <= 1) {
                // After the outermost list no list kind stays (letters and
                // roman numerals keep the numbered bit through the masks).
                current.Pab.Flags = static_cast<WORD>(current.Pab.Flags & ~kListFlags);
                current.Pab.Flags2 = static_cast<WORD>(current.Pab.Flags2 & ~kListFlags2);
            }
            outcome.Add(EmitDefinition(state, context, current));
            MakeCurrent(state, current);
            outcome.Add(EmitReference(state, context, current.Pab.PABID));
            outcome.Add(EmitEmptyText(state, context));
            context->paragraph_text_size = 0;
            context->list_reused_paragraph = 0;
        }
    }
    // The outermost list ended with no definition of its own before it to go
    // back to: what follows must not stay a list paragraph.
    if (context->list_depth <= 1 && !defined) outcome.Add(LeaveList(state, context));
    // A paragraph written before the list came (a cell's own, which the
    // list start made name the list) is no item of it.
    if (context->list_depth <= 1) {
        _CDPABDEFEXT list;
        record_storage* after = context->insert_after ? context->insert_after->next : nullptr;
        if (IsReference(after) && after->data && after->length >= sizeof(CDPABREFERENCE) &&
            ReadDefinition(BaseEntry(context, 1), &list) && ReferenceId(after) == list.Pab.PABID &&
            !HasListKind(state->sink.current_pabdef))
            SetReferenceId(after, state->sink.current_pabref.PABID);
    }
    if (context->list_depth > 0) --context->list_depth;
    return outcome.Done();
}

STATUS ImportTableStartInListItem(chunk_process_state* state, html_import_context* context, WORD* id) {
    if (!state || !context || !id) return STATUS_BAD_ARGUMENT;
    *id = 1;
    const WORD depth = context->list_depth;
    if (depth == 0) return NOERROR;
    const LONG opened = ListItemTableDepth(context, depth);
    _CDPABDEFEXT list;
    if (opened == 0 || opened != context->table_depth || !ReadDefinition(BaseEntry(context, depth), &list))
        return NOERROR;
    _CDPABDEFEXT rest = WithoutListKind(list);
    rest.Pab.PABID = NextDefinitionId(state);
    const STATUS status = EmitDefinition(state, context, rest);
    if (status == NOERROR) *id = rest.Pab.PABID;
    return status;
}

STATUS ImportTableEndInListItem(chunk_process_state* state, html_import_context* context) {
    if (!state || !context) return STATUS_BAD_ARGUMENT;
    if (!InListItem(context)) return NOERROR;
    record_storage* reference = TableClosingParagraph(context);
    _CDPABDEFEXT list;
    if (!reference || !ReadDefinition(BaseEntry(context, context->list_depth), &list)) return NOERROR;
    // The definition goes in before the paragraph that names it.
    record_storage* text = reference->next;
    _CDPABDEFEXT rest = WithoutListKind(list);
    rest.Pab.PABID = NextDefinitionId(state);
    context->insert_after = reference->prev;
    const STATUS status = EmitDefinition(state, context, rest);
    context->insert_after = text;
    context->newest_record = text;
    if (status != NOERROR) return status;
    SetReferenceId(reference, rest.Pab.PABID);
    MakeCurrent(state, rest);
    return NOERROR;
}
