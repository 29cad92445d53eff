#include "htmlimport/import_html_text.h"

#include <strings.h>

#include <cstring>

#include "core/item.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/status.h"
#include "generation/emit_text.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_node_access.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/text_font.h"
#include "platform/status.h"

namespace {

// Texts whose platform form fits here need no buffer of their own.
constexpr DWORD kLocalTextRoom = 4096;

bool IsFontOrSpan(const html_node* node) {
    return node && node->type == HTML_START_TAG && node->element &&
           (strcasecmp(node->element, "font") == 0 || strcasecmp(node->element, "span") == 0);
}

bool IsOneBlank(const html_import_context* context, const html_node* node) {
    return node && node->type == HTML_TEXT_NODE && node->end == node->start + 1 && node->end <= context->lexer->length &&
           context->lexer->text[node->start] == ' ';
}

bool StartsWithText(const html_node* element) {
    const html_node* first = element->content;
    return first && first->type == HTML_TEXT_NODE && first->end > first->start;
}

// A span or font element with text of its own right before the node: the
// blank after such an element has gone inside it.
bool FollowsFilledSpan(const html_node* node) {
    const html_node* before = node->prev;
    return IsFontOrSpan(before) && StartsWithText(before);
}

// The node ends such a span or font element (nothing follows it inside)
// and a lone blank follows the element: the blank moves to the node's end,
// once, so that the element's text keeps its place before it.
bool BlankFollowsParent(const html_import_context* context, const html_node* node) {
    for (const html_node* at = node; at->parent && !at->next; at = at->parent) {
        const html_node* element = at->parent;
        if (IsFontOrSpan(element) && StartsWithText(element) && IsOneBlank(context, element->next)) return true;
    }
    return false;
}

STATUS OutOfMemory(html_import_context* context) {
    DOVRA_OUT_OF_MEMORY();
    context->out_of_memory = 1;
    return STATUS_OUT_OF_MEMORY;
}

// The text record of the node, in the platform character set: line ends
// are line breaks in preformatted text.
STATUS EmitText(html_import_context* context, const html_node* node, const html_text_look& look) {
    const BYTE* text = context->lexer->text + node->start;
    const DWORD length = node->end - node->start;
    // Room for the translation and a blank moved in.
    if (length > (0xFFFFFFFFu - 2) / 3) return STATUS_BAD_ARGUMENT;
    const DWORD room = PageTextRoom(length) + 1;
    BYTE local[kLocalTextRoom];
    BYTE* buffer = local;
    if (room > sizeof local) {
        buffer = static_cast<BYTE*>(POOL_ALLOC(context->session, room, 0));
        if (!buffer) return OutOfMemory(context);
    }
    const int preformatted = context->preformatted ? 1 : 0;
    DWORD bytes = TranslatePageText(context, text, length, buffer, preformatted);
    bool emit = true;
    // The lone blank after a span or font element with text is dropped (in
    // preformatted text as well) and goes to the end of the element's text.
    if (!preformatted && bytes == 1 && buffer[0] == ' ' && FollowsFilledSpan(node))
        emit = false;
    else if (BlankFollowsParent(context, node))
        buffer[bytes++] = ' ';
    STATUS status = NOERROR;
    if (emit) {
        CDTEXT header{};
        header.Header.Signature = SIG_CD_TEXT;
        header.Header.Length = sizeof header;
        header.FontID = look.font;
        status = GenerateCDTextToRec(reinterpret_cast<const char*>(buffer), bytes, &header, context);
    }
    if (buffer != local) POOL_FREE(context->session, buffer);
    return status;
}

STATUS EmitLook(html_import_context* context, const html_node* node, const html_text_look& look) {
    const WORD kind = context->right_to_left ? SIG_CD_TEXT_RTL : static_cast<WORD>(SIG_CD_TEXT);
    STATUS status = NOERROR;
    if (look.colour_pending) {
        status = GenerateCDBeginToRec(kind, 0, context);
        if (status != NOERROR) return status;
    }
    status = EmitText(context, node, look);
    if (status != NOERROR || !look.colour_pending) return status;
    status = CopyCDUpdatedToRec(look.colour_record, SIG_CD_TEXTCOLOR, sizeof look.colour_record, context);
    context->status = status;
    if (status != NOERROR) return status;
    status = GenerateCDEndToRec(kind, 0, context);
    if (status == NOERROR && context->font_depth != 0 && context->font_depth < HTML_FONT_STACK_SIZE)
        context->font_rgb_stack[context->font_depth] = look.rgb;
    return status;
}

}  // namespace

void* ImportCurrentLinkElement(html_import_context* context) {
    if (!context || !context->current_node || !html_node_accessors.is_text) return nullptr;
    return html_node_accessors.is_text(context->current_node) ? context->current_node : nullptr;
}

const char* ImportLinkFont(html_import_context* context) {
    if (!context) return nullptr;
    // Only a terminated text is handed on.
    const char* font = context->font_colour_name;
    return memchr(font, 0, sizeof context->font_colour_name) ? font : nullptr;
}

STATUS ImportHTMLText(chunk_process_state* state, html_import_context* context, void* element) {
    html_node* node = static_cast<html_node*>(element);
    if (!state || !context || !node || node->type != HTML_TEXT_NODE) return STATUS_BAD_ARGUMENT;
    if (node->end == 0 || node->start >= node->end) return NOERROR;
    const html_lexer* lexer = context->lexer;
    if (!lexer || !lexer->text || node->end > lexer->length) return STATUS_BAD_ARGUMENT;

    // Every text starts from the import's base font and takes its look from
    // its ancestors only.
    TarvoRTItem* item = state->sink.item;
    _internal_RTITEM* internal = item ? item->internal : nullptr;
    const FONTID before = internal ? internal->cdtext_template.FontID : 0;
    if (internal) internal->cdtext_template.FontID = EMIT_DEFAULT_FONTID;
    html_text_look look{};
    STATUS status = ResolveTextLook(context, item, node, &look);
    if (status != NOERROR) {
        if (internal) internal->cdtext_template.FontID = before;
        return status;
    }
    // A lone blank after a span that has text went inside the span.
    if (!IsOneBlank(context, node) || !FollowsFilledSpan(node)) status = EmitLook(context, node, look);
    FinishTextLook(context, item, &look);
    return status;
}
