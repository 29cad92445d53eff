// The tree walk of the HTML import. One pass over the parse tree in
// document order: a node's own handling before its children, the closing
// handling of start tags after them. The descent keeps its place in the
// tree's own links (first child, next sibling, parent) rather than on the
// machine stack, since pages can nest elements tens of thousands deep.
#include "htmlimport/tree_walk.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/colour_values.h"
#include "generation/link_builders.h"
#include "htmlimport/block_elements.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/font_lengths.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_html_text.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/image_import.h"
#include "htmlimport/link_import.h"
#include "htmlimport/list_elements.h"
#include "htmlimport/section_import.h"
#include "htmlimport/table_walk.h"
#include "htmlimport/tag_table.h"
#include "htmlimport/tree_queries.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/settings.h"

namespace {

constexpr char kPaperColorEx[] = "$PaperColorEx";
constexpr char kPaperColor[] = "$PaperColor";
constexpr char kBodyClassPrefix[] = "RTF";
// "RTF" and an item name of at most 256 characters.
constexpr size_t kBodyClassSize = sizeof kBodyClassPrefix + 256;
constexpr WORD kPassthruRecordLength = 8;
constexpr BYTE kColorRecordLength = 8;

// What every handler of one walk needs.
struct Walk {
    chunk_process_state* state;
    html_import_context* c;
    TarvoRTItem* item;  // whose current font the font elements change
    DWORD depth;        // of the node in hand
};

bool Tracing() { return debug_level >= 3; }

// Every status is kept, and a lack of memory is never forgotten.
void Keep(html_import_context* c, STATUS status) {
    c->status = status;
    if (status == STATUS_OUT_OF_MEMORY) c->out_of_memory = 1;
}

int SpecialistDepth(const Walk& w) { return static_cast<int>(w.depth) + 1; }

bool Named(const html_node* node, const char* name) {
    return node && node->element && strcasecmp(node->element, name) == 0;
}

// h1 to h6: an "h" and one digit, two characters.
bool IsHeading(const html_node* node) {
    const char* name = node->element;
    return name && (name[0] == 'h' || name[0] == 'H') && name[1] >= '1' && name[1] <= '6' && name[2] == '\0';
}

bool HasPassthruClass(const html_node* node) {
    const html_attr* attribute = FindAttr(node, "class");
    return attribute && attribute->value && std::strcmp(attribute->value, HTML_PASSTHRU_CLASS) == 0;
}

// The text of a text node within the lexer's buffer; false when its offsets
// do not lie there.
bool NodeText(const html_import_context* c, const html_node* node, const char** text, DWORD* length) {
    const html_lexer* lexer = c->lexer;
    if (!lexer || !lexer->text || node->start > node->end || node->end > lexer->length) return false;
    *text = reinterpret_cast<const char*>(lexer->text) + node->start;
    *length = node->end - node->start;
    return true;
}

// The engine's chunk may bring style-sheet text of its own (an import from
// another item); it is read whole, however long.
void LoadChunkStyleSheet(chunk_process_state* state, html_import_context* c) {
    const TarvoRTChunk* chunk = state->chunk;
    if (!chunk || !chunk->internal || !chunk->internal->style_sheet_text || !chunk->internal->style_sheet_length)
        return;
    Keep(c, ParseAndLoadCSS(c, chunk->internal->style_sheet_text, chunk->internal->style_sheet_length));
    c->status = NOERROR;
}

void ImportTextNode(Walk& w, html_node* node) {
    html_import_context* c = w.c;
    if (c->in_head && !c->in_style_element) return;
    if (c->in_style_element) {
        const char* text = nullptr;
        DWORD length = 0;
        if (!NodeText(c, node, &text, &length)) {
            Keep(c, STATUS_BAD_ARGUMENT);
            return;
        }
        Keep(c, ParseAndLoadCSS(c, text, length));
        return;
    }
    if (c->text_consumed) return;
    Keep(c, ImportHTMLText(w.state, c, node));
    if (node->end > node->start) c->insert_after = c->newest_record;
}

// A page colour that ParseColorString reads is kept for the write-out; a
// later body's replaces it.
void KeepPageColour(Walk& w, const char* value) {
    WORD index = 0;
    DWORD rgb = 0;
    if (ParseColorString(value, &index, &rgb) != NOERROR) return;
    w.c->page_colour_set = 1;
    w.c->page_colour_index = index;
    w.c->page_colour_rgb = rgb;
}

void BodySettings(Walk& w, html_node* node) {
    html_import_context* c = w.c;
    if (!FindAttr(node, "class")) {
        char name[kBodyClassSize];
        const char* itemName = w.item && w.item->item_name ? w.item->item_name : "";
        const size_t room = sizeof name - sizeof kBodyClassPrefix;
        size_t length = std::strlen(itemName);
        if (length > room) length = room;
        std::memcpy(name, kBodyClassPrefix, sizeof kBodyClassPrefix - 1);
        std::memcpy(name + sizeof kBodyClassPrefix - 1, itemName, length);
        name[sizeof kBodyClassPrefix - 1 + length] = '\0';
        Keep(c, AddClass(node, name));
    }
    const html_attr* colour = FindAttr(node, "bgcolor");
    if (colour && colour->value && colour->value[0] && strcasecmp(colour->value, "transparent") != 0)
        KeepPageColour(w, colour->value);
}

void EmitPassthru(Walk& w, WORD signature) {
    BYTE record[kPassthruRecordLength] = {};
    record[0] = static_cast<BYTE>(signature & 0xFF);
    record[1] = static_cast<BYTE>(signature >> 8);
    record[2] = static_cast<BYTE>(kPassthruRecordLength);
    Keep(w.c, CopyCDUpdatedToRec(record, signature, kPassthruRecordLength, w.c));
}

// A pass-thru span opens pass-thru HTML, or closes it unless it lies
// inside another pass-thru span.
void PassthruSpan(Walk& w, html_node* node) {
    html_import_context* c = w.c;
    if (!HasPassthruClass(node)) return;
    if (!c->passthru_active) {
        c->passthru_active = 1;
        EmitPassthru(w, SIG_CD_HTMLBEGIN);
        return;
    }
    c->passthru_active = 0;
    for (const html_node* up = node->parent; up; up = up->parent) {
        if (IsHtmlElement(up) && Named(up, "span") && HasPassthruClass(up)) {
            c->passthru_active = 1;
            return;
        }
    }
    EmitPassthru(w, SIG_CD_HTMLEND);
}

void StyleElement(Walk& w, html_node* node) {
    const html_attr* first = node->attributes;
    if (first && first->name && strcasecmp(first->name, "type") == 0 && first->value &&
        strcasecmp(first->value, "text/css") == 0)
        w.c->in_style_element = 1;
}

// A block is a section, a layer or a paragraph.
void BlockStart(Walk& w, html_node* node) {
    if (Tracing()) AddInLogMessageText("%s: Step 1", 0, node->element);
    Keep(w.c, ImportBlockElementStart(w.state, w.c, node, SpecialistDepth(w)));
}

// An image the link import has taken already is passed over once.
void ImageElement(Walk& w, html_node* node) {
    if (w.c->skip_next_image) {
        w.c->skip_next_image = 0;
        return;
    }
    Keep(w.c, ImportHTMLGraphic(w.state, w.c, node, static_cast<WORD>(SpecialistDepth(w))));
}

void ListStart(Walk& w, html_node* n) { Keep(w.c, ImportListStart(w.state, w.c, n)); }
void ListEnd(Walk& w, html_node* n) { Keep(w.c, ImportListEnd(w.state, w.c, n)); }

void TableEnd(Walk& w, html_node* n) {
    Keep(w.c, ImportTableEnd(w.state, w.c, n));
    const STATUS continued = ImportTableEndInListItem(w.state, w.c);
    if (continued != NOERROR) Keep(w.c, continued);
}

using Handler = void (*)(Walk& w, html_node* node);

struct ElementRow {
    const char* name;
    Handler handler;
};

// Before the children. Elements without a row only have their children
// visited.
const ElementRow kPreRows[] = {
    {"br", [](Walk& w, html_node* n) { Keep(w.c, ImportLineBreak(w.state, w.c, n)); }},
    {"font", [](Walk& w, html_node* n) { PreProcessFontElement(w.c, w.item, n); }},
    {"style", StyleElement},
    {"link", [](Walk& w, html_node* n) { Keep(w.c, ImportHTMLStylesheet(w.state, w.c, n, SpecialistDepth(w))); }},
    {"head", [](Walk& w, html_node*) { w.c->in_head = 1; }},
    {"body", BodySettings},
    {"script", [](Walk& w, html_node*) { w.c->skip_children = 1; }},
    {"div", BlockStart},
    {"p", BlockStart},
    {"blockquote", BlockStart},
    {"center", BlockStart},
    // Blocks a browser shows on lines of their own, as divisions.
    {"address", BlockStart},
    {"article", BlockStart},
    {"aside", BlockStart},
    {"dd", BlockStart},
    {"details", BlockStart},
    {"dialog", BlockStart},
    {"dt", BlockStart},
    {"fieldset", BlockStart},
    {"figcaption", BlockStart},
    {"figure", BlockStart},
    {"footer", BlockStart},
    {"form", BlockStart},
    {"header", BlockStart},
    {"hgroup", BlockStart},
    {"legend", BlockStart},
    {"main", BlockStart},
    {"nav", BlockStart},
    {"optgroup", BlockStart},
    {"option", BlockStart},
    {"section", BlockStart},
    {"summary", BlockStart},
    {"span", PassthruSpan},
    {"a", [](Walk& w, html_node* n) { Keep(w.c, ImportHTMLHotspot(w.state, w.c, n, SpecialistDepth(w))); }},
    {"img", ImageElement},
    {"hr", [](Walk& w, html_node* n) { Keep(w.c, ImportHorizontalRule(w.state, w.c, n)); }},
    {"ul", ListStart},
    {"ol", ListStart},
    // Lists of bullets as a browser shows them.
    {"menu", ListStart},
    {"dir", ListStart},
    {"li", [](Walk& w, html_node* n) { Keep(w.c, ImportListItem(w.state, w.c, n)); }},
    {"pre", [](Walk& w, html_node* n) { Keep(w.c, ImportPreformattedStart(w.state, w.c, n)); }},
    {"dl", [](Walk& w, html_node* n) { Keep(w.c, ImportDefinitionListBreak(w.state, w.c, n)); }},
    {"table", [](Walk& w, html_node* n) { Keep(w.c, ImportTableStart(w.state, w.c, n)); }},
    {"tr", [](Walk& w, html_node* n) { Keep(w.c, ImportTableRow(w.state, w.c, n)); }},
    {"td", [](Walk& w, html_node* n) { Keep(w.c, ImportTableCell(w.state, w.c, n)); }},
    {"th", [](Walk& w, html_node* n) { Keep(w.c, ImportTableCell(w.state, w.c, n)); }},
    {"caption", [](Walk& w, html_node* n) { Keep(w.c, ImportTableCaption(w.state, w.c, n)); }},
};

void LinkEnd(Walk& w, html_node*) {
    html_import_context* c = w.c;
    if (c->link_open) {
        Keep(c, GenerateLinkEnd(w.state, 0xAE));
        c->link_open = 0;
    }
    std::memset(c->font_colour_name, 0, sizeof c->font_colour_name);
    c->text_consumed = 0;
}

void BlockEnd(Walk& w, html_node* n) { Keep(w.c, ImportBlockElementEnd(w.state, w.c, n)); }

// After the children of start tags.
const ElementRow kPostRows[] = {
    {"a", LinkEnd},
    {"font", [](Walk& w, html_node* n) { PostProcessFontElement(w.c, w.item, n); }},
    {"head", [](Walk& w, html_node*) { w.c->in_head = 0; }},
    // Text after the element (a style in the body) is page text again.
    {"style", [](Walk& w, html_node*) { w.c->in_style_element = 0; }},
    {"ul", ListEnd},
    {"ol", ListEnd},
    {"menu", ListEnd},
    {"dir", ListEnd},
    {"li", [](Walk& w, html_node* n) { Keep(w.c, ImportListItemEnd(w.state, w.c, n)); }},
    {"div", BlockEnd},
    {"blockquote", BlockEnd},
    {"center", BlockEnd},
    {"address", BlockEnd},
    {"article", BlockEnd},
    {"aside", BlockEnd},
    {"dd", BlockEnd},
    {"details", BlockEnd},
    {"dialog", BlockEnd},
    {"dt", BlockEnd},
    {"fieldset", BlockEnd},
    {"figcaption", BlockEnd},
    {"figure", BlockEnd},
    {"footer", BlockEnd},
    {"form", BlockEnd},
    {"header", BlockEnd},
    {"hgroup", BlockEnd},
    {"legend", BlockEnd},
    {"main", BlockEnd},
    {"nav", BlockEnd},
    {"optgroup", BlockEnd},
    {"option", BlockEnd},
    {"section", BlockEnd},
    {"summary", BlockEnd},
    // Its options are lines of their own: text after it starts another.
    {"select", [](Walk& w, html_node* n) { Keep(w.c, ImportBlockHolderEnd(w.state, w.c, n)); }},
    {"p", [](Walk& w, html_node* n) { Keep(w.c, ImportParagraphEnd(w.state, w.c, n)); }},
    {"pre", [](Walk& w, html_node* n) { Keep(w.c, ImportPreformattedEnd(w.state, w.c, n)); }},
    {"dl", [](Walk& w, html_node* n) { Keep(w.c, ImportDefinitionListBreak(w.state, w.c, n)); }},
    {"table", TableEnd},
};

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// A row's name (lower case) against an element name in any case.
bool SameName(const char* row, const char* name) {
    for (;; ++row, ++name) {
        const char c = FoldAscii(*name);
        if (c != *row) return false;
        if (!c) return true;
    }
}

// A name the tag table lacks is looked for row by row, passed over on its
// first letter before any whole name is compared.
template <size_t N>
Handler FindByName(const ElementRow (&rows)[N], const html_node* node) {
    const char* name = node->element;
    const char first = FoldAscii(name[0]);
    for (const ElementRow& row : rows)
        if (row.name[0] == first && SameName(row.name, name)) return row.handler;
    return nullptr;
}

// The first row of each tag, by the tag's identity.
template <size_t N>
std::array<Handler, TAG_COUNT> ByTag(const ElementRow (&rows)[N]) {
    std::array<Handler, TAG_COUNT> handlers{};
    for (const ElementRow& row : rows) {
        const html_tag* tag = LookupTag(row.name);
        if (tag && tag->id < TAG_COUNT && !handlers[tag->id]) handlers[tag->id] = row.handler;
    }
    return handlers;
}

// Every element asks both tables, most by the tag the copy gave it (a node
// of a known name has the row of that name).
Handler PreHandler(const html_node* node) {
    static const std::array<Handler, TAG_COUNT> byTag = ByTag(kPreRows);
    return node->tag && node->tag->id < TAG_COUNT ? byTag[node->tag->id] : FindByName(kPreRows, node);
}

Handler PostHandler(const html_node* node) {
    static const std::array<Handler, TAG_COUNT> byTag = ByTag(kPostRows);
    return node->tag && node->tag->id < TAG_COUNT ? byTag[node->tag->id] : FindByName(kPostRows, node);
}

void DispatchElement(Walk& w, html_node* node) {
    w.c->in_style_element = 0;
    if (IsHeading(node)) {
        Keep(w.c, ImportHeadingStart(w.state, w.c, node));
        return;
    }
    if (node->tag && node->tag->id == TAG_V_IMAGEDATA) {
        ImageElement(w, node);
        return;
    }
    if (Handler handler = PreHandler(node)) handler(w, node);
}

void PreProcess(Walk& w, html_node* node) {
    html_import_context* c = w.c;
    c->current_node = node;
    switch (node->type) {
    case HTML_COMMENT_TAG:
    case HTML_PROC_INS_TAG:
        c->skip_children = 1;
        break;
    case HTML_TEXT_NODE:
        if (!node->end) break;
        if (Tracing()) AddInLogMessageText("TextNode in", 0);
        ImportTextNode(w, node);
        if (Tracing()) AddInLogMessageText("TextNode out", 0);
        break;
    case HTML_START_TAG:
    case HTML_START_END_TAG:
        if (!node->element) break;
        if (Tracing()) AddInLogMessageText("StartTag in with %s", 0, node->element);
        DispatchElement(w, node);
        if (Tracing()) AddInLogMessageText("StartTag done with %s", 0, node->element);
        break;
    default:
        break;
    }
}

void PostProcess(Walk& w, html_node* node) {
    if (node->type != HTML_START_TAG || !node->element) return;
    w.c->current_node = node;
    if (Tracing()) AddInLogMessageText("POSTPROCESS StartTag in with %s", 0, node->element);
    if (IsHeading(node)) Keep(w.c, ImportHeadingEnd(w.state, w.c, node));
    else if (Handler handler = PostHandler(node)) handler(w, node);
    if (Tracing()) AddInLogMessageText("POSTPROCESS StartTag done with %s", 0, node->element);
}

}  // namespace

DWORD RecurseOnParsedHTML(chunk_process_state* state, html_import_context* c, html_node* node, WORD depth) {
    debug_level = static_cast<int>(OSGetEnvironmentLong("ZarnEditDebug"));
    if (!state || !c) return 0;
    Walk w = {state, c, state->sink.item, depth};
    if (depth == 1) LoadChunkStyleSheet(state, c);

    // Down to the first child, else on to the next sibling, else back up
    // through the parents (closing each) to one that has a next sibling;
    // never above the chain the walk began with.
    // A handler may pass over a node whole (skip_node) or end the walk of
    // the sibling chain it stands in (end_sibling_chain: from pre-processing
    // only together with skip_node, else from the closing handling). Once
    // the records are more than the item can hold, the walk ends.
    while (node && !c->records_refused) {
        c->skip_children = 0;
        c->skip_node = 0;
        c->end_sibling_chain = 0;
        PreProcess(w, node);
        if (!c->skip_node && !c->skip_children && node->content) {
            if (Tracing()) AddInLogMessageText("Recursing to level=%d", 0, static_cast<int>(w.depth + 1));
            node = node->content;
            ++w.depth;
            continue;
        }
        bool closing = !c->skip_node;
        for (;;) {
            if (closing) PostProcess(w, node);
            closing = true;
            const bool chainEnds = c->end_sibling_chain != 0;
            c->end_sibling_chain = 0;
            if (node->next && !chainEnds) {
                node = node->next;
                break;
            }
            if (w.depth == depth || !node->parent) {
                node = nullptr;
                break;
            }
            if (Tracing()) AddInLogMessageText("Unrecursing from level=%d", 0, static_cast<int>(w.depth));
            node = node->parent;
            --w.depth;
        }
    }
    c->current_node = nullptr;
    return 0;
}

STATUS StoreImportPageColour(chunk_process_state* state, html_import_context* c) {
    if (!state || !c || !c->page_colour_set) return NOERROR;
    TarvoRTItem* item = state->sink.item;
    if (!item || !item->note_handle) return NOERROR;
    const DWORD rgb = c->page_colour_rgb;
    BYTE record[kColorRecordLength] = {};
    record[0] = static_cast<BYTE>(SIG_CD_TEXTCOLOR);
    record[1] = kColorRecordLength;
    record[2] = static_cast<BYTE>(COLOR_VALUE_FLAGS_ISRGB);
    record[4] = static_cast<BYTE>(rgb & 0xFF);
    record[5] = static_cast<BYTE>((rgb >> 8) & 0xFF);
    record[6] = static_cast<BYTE>((rgb >> 16) & 0xFF);
    DWORD length = kColorRecordLength;
    const char* canonical =
        item->ConvertToCanonicalData(reinterpret_cast<const char*>(record), SIG_CD_TEXTCOLOR, &length);
    if (!canonical) return STATUS_INTERRUPTED;
    const NOTEHANDLE note = item->note_handle;
    STATUS status = NSFItemDelete(note, kPaperColorEx, sizeof kPaperColorEx - 1);
    if (status != NOERROR && status != STATUS_NOT_FOUND) return status;
    status = NSFItemAppend(note, ITEM_SUMMARY, kPaperColorEx, sizeof kPaperColorEx - 1, TYPE_COMPOSITE, canonical,
                           length);
    if (status != NOERROR) return status;
    const double number = c->page_colour_index;
    return NSFItemSetNumber(note, kPaperColor, &number);
}
