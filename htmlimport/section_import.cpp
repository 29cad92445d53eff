#include "htmlimport/section_import.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/cd_records.h"
#include "core/lmbcs_characters.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/link_builders.h"
#include "generation/retrieval.h"
#include "generation/section_builder.h"
#include "htmlimport/block_elements.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/layer_import.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tree_queries.h"

namespace {

constexpr char kPostReply[] = "BorderStyle='PostReply' ";
constexpr WORD kSectionEndSignature = 174;
constexpr char kQuoteClass[] = "gmail_quote";
// A quoted reply's first text is longer than this.
constexpr DWORD kQuoteTextMinimum = 32;
constexpr char kCollapseSource[] = "cid:_a_collapse";
constexpr char kCollapseAlt[] = "Inactive - section collapsed";

bool Named(const html_node* node, const char* name) {
    return node && IsHtmlElement(node) && node->element && SameAsciiName(node->element, name);
}

bool IsCell(const html_node* node) { return Named(node, "td") || Named(node, "th"); }

bool ClassIs(const html_node* node, const char* value) {
    const html_attr* attribute = FindAttr(node, "class");
    return attribute && attribute->value && strcasecmp(attribute->value, value) == 0;
}

bool IsQuoteBlock(const html_node* node) { return Named(node, "blockquote") && ClassIs(node, kQuoteClass); }

bool IsCollapseImage(const html_node* node) {
    if (!Named(node, "img")) return false;
    const html_attr* source = FindAttr(node, "src");
    if (source && source->value && strcasecmp(source->value, kCollapseSource) == 0) return true;
    const html_attr* alt = FindAttr(node, "alt");
    return alt && alt->value && strcasecmp(alt->value, kCollapseAlt) == 0;
}

// Whether the page holds any collapsed-section image: looked for once per
// import, so that pages without one (nearly all) never search each
// division's content.
bool PageHasCollapseImages(html_import_context* context) {
    if (context->collapse_images == 0) {
        context->collapse_images = 1;
        const html_node* node = context->document;
        while (node) {
            if (IsCollapseImage(node)) {
                context->collapse_images = 2;
                break;
            }
            if (node->content) {
                node = node->content;
                continue;
            }
            while (node && !node->next) node = node->parent;
            if (node) node = node->next;
        }
    }
    return context->collapse_images == 2;
}

html_node* FindCollapseImage(const html_node* start) {
    html_node* image = FindTagWithAttributeValue(start, "img", "src", kCollapseSource);
    return image ? image : FindTagWithAttributeValue(start, "img", "alt", kCollapseAlt);
}

void CopyFirstText(html_import_context* context, const html_node* cell, char* destination, WORD capacity,
                   const char* fallback) {
    CopyTranslatedTextNode(context, FindTextBelow(cell, nullptr, 0), destination, capacity, fallback);
}

// The record after which a collapsed section's content goes: from the
// record before the newest, back to the nearest text or END; null (the end
// of the list) when there is none.
record_storage* InsideCollapsedSection(const html_import_context* context) {
    record_storage* at = context->newest_record ? context->newest_record->prev : nullptr;
    while (at && at->signature != SIG_CD_TEXT && at->signature != SIG_CD_TEXT_RTL && at->signature != SIG_CD_END)
        at = at->prev;
    return at;
}

// The same for a quoted reply: the nearest cell start, paragraph
// definition or text before the newest record, else the newest record.
record_storage* InsideQuotedReply(const html_import_context* context) {
    record_storage* newest = context->newest_record;
    if (!newest) return nullptr;
    for (record_storage* at = newest->prev; at; at = at->prev) {
        const WORD signature = at->signature;
        if (signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL ||
            signature == SIG_CD_PABDEFINITION || signature == SIG_CD_TEXT || signature == SIG_CD_TEXT_RTL)
            return at;
    }
    return newest;
}

// The builders number their definitions from highest_pab_id: it must count
// the item's own ids before the first of them, as the import's do.
void KnowItemDefinitionIds(chunk_process_state* state, html_import_context* context) {
    if (context->item_pab_ids_read) return;
    SetLastPABID(state);
    context->item_pab_ids_read = 1;
}

// Opens a post-reply section titled with the session's return text. The
// builders' statuses are not kept: a section that cannot be written leaves
// its content in place (a lack of memory is still noted by the list).
void OpenSection(chunk_process_state* state, html_import_context* context) {
    LSXLsiSession* session = state->session;
    KnowItemDefinitionIds(state, context);
    std::memcpy(session->main_scratch, kPostReply, sizeof kPostReply);
    const char* savedTitle = state->text1;
    const char* savedProperties = session->internal->operation_properties;
    state->text1 = session->return_text;
    session->internal->operation_properties = session->main_scratch;
    GenerateSectionBegin(state);
    GenerateLinkEnd(state, kSectionEndSignature);
    state->text1 = savedTitle;
    session->internal->operation_properties = savedProperties;
}

void CollapsedSection(chunk_process_state* state, html_import_context* context, const char* author,
                      const char* subject, const char* date) {
    if (!state->session || !state->session->internal) return;
    char* title = state->session->return_text;
    const size_t room = sizeof state->session->return_text;
    if (date[0]) std::snprintf(title, room, "%s---%s---%s", author, date, subject);
    else if (author[0]) std::snprintf(title, room, "%s---%s", author, subject);
    else std::snprintf(title, room, "%s", subject);
    OpenSection(state, context);
    context->insert_after = InsideCollapsedSection(context);
}

// A quoted reply's first text and the text of its link, when the division
// qualifies.
bool QuotedReply(html_import_context* context, html_node* division, html_node** first, html_node** link) {
    const html_lexer* lexer = context->lexer;
    html_node* text = division->content;
    if (!text || text->type != HTML_TEXT_NODE || !lexer || !lexer->text || text->start > text->end ||
        text->end > lexer->length || text->end - text->start <= kQuoteTextMinimum)
        return false;
    if (strncasecmp(reinterpret_cast<const char*>(lexer->text) + text->start, "On ", 3) != 0) return false;
    const html_node* anchor = FindTagRecursively(division, "a", nullptr, nullptr, nullptr);
    html_node* linkText = anchor ? anchor->content : nullptr;
    if (!linkText || linkText->type != HTML_TEXT_NODE || linkText->end <= linkText->start) return false;
    *first = text;
    *link = linkText;
    return true;
}

void QuotedReplySection(chunk_process_state* state, html_import_context* context, html_node* first,
                        html_node* link) {
    LSXLsiSession* session = state->session;
    if (!session || !session->internal) return;
    // Both texts in the platform set, each bounded by its buffer.
    char* copy = session->main_scratch;
    WORD length = CopyTranslatedTextNode(context, first, copy, sizeof session->main_scratch, nullptr);
    // Blanks and commas that are characters of their own, not the last
    // byte of a group.
    length = static_cast<WORD>(LmbcsLengthWithoutTrailing(reinterpret_cast<const BYTE*>(copy), length, " ,"));
    copy[length] = '\0';
    char linkText[SESSION_TEXT_SIZE];
    CopyTranslatedTextNode(context, link, linkText, sizeof linkText, nullptr);
    // The text after its "On " (none when blanks were all it had).
    const char* rest = copy + (length < 3 ? length : 3);
    std::snprintf(session->return_text, sizeof session->return_text, "%s---%s---%s, wrote:", linkText, rest, copy);
    OpenSection(state, context);
    context->insert_after = InsideQuotedReply(context);
}

// A division that only makes up the header row of a collapsed section:
// the first child of one, or its second after an empty span.
bool InSectionHeader(html_import_context* context, html_node* node) {
    html_node* parent = node->parent;
    if (!Named(node, "div") || !Named(parent, "div")) return false;
    const html_node* first = parent->content;
    const bool placed = first == node || (Named(first, "span") && !first->content && first->next == node);
    return placed && IsSectionDiv(context, parent, nullptr, nullptr, nullptr) == 1;
}

void SetDirection(html_import_context* context, html_node* node) {
    char* value = FindAttrValue(node, "dir");
    if (!value) value = FindStyleValue(node, "direction", context->css_rules, context->second_css_rules);
    context->right_to_left = value && strcasecmp(value, "rtl") == 0 ? 1 : 0;
    MemFree(value);
}

bool Hidden(html_import_context* context, html_node* node) {
    char* value = FindStyleValue(node, "visibility", context->css_rules, context->second_css_rules);
    const bool hidden = value && strncasecmp(value, "hid", 3) == 0;
    MemFree(value);
    return hidden;
}

STATUS Keep(html_import_context* context, STATUS status) {
    context->status = status;
    if (status == STATUS_OUT_OF_MEMORY) context->out_of_memory = 1;
    return status;
}

}  // namespace

int IsSectionDiv(html_import_context* context, html_node* node, char* author, char* subject, char* date) {
    if (!context || !node || !node->content) return 0;
    if (!PageHasCollapseImages(context)) return 0;
    const bool buffers = author && subject && date;
    html_node* division = node;
    if (Named(node, "table")) {
        if (node->prev || !Named(node->parent, "div")) return 0;
        division = node->parent;
    } else if (Named(node, "div")) {
        const html_node* first = node->content;
        const bool imageFirst = Named(first, "img") && !node->prev && Named(node->parent, "div");
        if (!imageFirst && Named(first, "span") && !first->content && Named(first->next, "div"))
            division = first->next;
    }

    html_node* table = division->content;
    if (Named(table, "table")) {
        if (const html_node* image = FindCollapseImage(table->content)) {
            if (!buffers) return 1;
            const html_node* cell = image->parent;
            if (!IsCell(cell)) cell = cell ? cell->parent : nullptr;
            if (!IsCell(cell)) return 0;
            cell = cell->next;
            if (Named(cell, "td")) {
                CopyFirstText(context, cell, author, SECTION_AUTHOR_SIZE, "Unknown");
                cell = cell->next;
                if (Named(cell, "td")) {
                    CopyFirstText(context, cell, subject, SECTION_SUBJECT_SIZE, "No subject");
                    cell = cell->next;
                    if (Named(cell, "td")) CopyFirstText(context, cell, date, SECTION_DATE_SIZE, nullptr);
                }
            }
            return 1;
        }
    }
    if (!FindCollapseImage(division->content)) return 0;
    const html_node* text = FindTextBelow(division, nullptr, 0);
    if (!text) return 0;
    if (buffers) {
        author[0] = '\0';
        date[0] = '\0';
        CopyTranslatedTextNode(context, text, subject, SECTION_SUBJECT_SIZE, "No subject");
    }
    return 1;
}

STATUS ImportBlockElementStart(chunk_process_state* state, html_import_context* context, html_node* node,
                               LONG depth) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (IsQuoteBlock(node)) return Keep(context, NOERROR);
    if (InSectionHeader(context, node)) {
        context->skip_node = 1;
        return Keep(context, NOERROR);
    }
    // Other blocks take their direction with their paragraph.
    const bool division = Named(node, "div");
    if (division) SetDirection(context, node);
    if (division && HasLayerElements(context, node)) {
        if (Hidden(context, node)) return Keep(context, NOERROR);
        const STATUS status = Keep(context, ImportHTMLLayer(state, context, node, depth));
        // The division's content goes into the layer, on its text before
        // its END; what follows the division goes on after that END.
        record_storage* end = context->newest_record;
        if (end && end->signature == SIG_CD_END && end->prev) {
            node->table_anchor = end;
            context->insert_after = end->prev;
        }
        return status;
    }
    if (division) {
        char author[SECTION_AUTHOR_SIZE] = "";
        char subject[SECTION_SUBJECT_SIZE] = "";
        char date[SECTION_DATE_SIZE] = "";
        if (IsSectionDiv(context, node, author, subject, date)) {
            CollapsedSection(state, context, author, subject, date);
            if (author[0]) return Keep(context, NOERROR);
        } else if (ClassIs(node, kQuoteClass)) {
            html_node* first = nullptr;
            html_node* link = nullptr;
            if (QuotedReply(context, node, &first, &link)) QuotedReplySection(state, context, first, link);
        }
    }
    return ImportBlockStart(state, context, node);
}

STATUS ImportBlockElementEnd(chunk_process_state* state, html_import_context* context, html_node* node) {
    if (!state || !context || !node) return STATUS_BAD_ARGUMENT;
    if (IsQuoteBlock(node)) {
        context->end_sibling_chain = 1;
        return Keep(context, NOERROR);
    }
    if (Named(node, "blockquote")) return ImportBlockquoteEnd(state, context, node);
    if (node->table_anchor) {
        context->insert_after = node->table_anchor;
        node->table_anchor = nullptr;
    }
    return ImportDivisionEnd(state, context, node);
}
