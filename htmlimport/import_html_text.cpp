#include "htmlimport/import_html_text.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "core/item.h"
#include "core/lmbcs_characters.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/status.h"
#include "generation/emit_text.h"
#include "generation/hotspot_builders.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_node_access.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/text_font.h"
#include "htmlimport/tree_queries.h"
#include "core/attachment_names.h"
#include "platform/status.h"

namespace {

// Texts whose platform form fits here need no buffer of their own.
constexpr DWORD kLocalTextRoom = 4096;

bool IsFontOrSpan(const html_node* node) {
    return node && node->type == HTML_START_TAG && node->element &&
           (SameAsciiName(node->element, "font") || SameAsciiName(node->element, "span"));
}

bool IsOneBlank(const html_import_context* context, const html_node* node) {
    return node && node->type == HTML_TEXT_NODE && node->end == node->start + 1 && node->end <= context->lexer->length &&
           context->lexer->text[node->start] == ' ';
}

bool StartsWithText(const html_node* element) {
    const html_node* first = element->content;
    return first && first->type == HTML_TEXT_NODE && first->end > first->start;
}

bool IsLineBreak(const html_node* node) {
    return (node->type == HTML_START_TAG || node->type == HTML_START_END_TAG) && node->element &&
           SameAsciiName(node->element, "br");
}

// A span or font element with text of its own right before the node: the
// blank after such an element has gone inside it when its last node is
// text (BlankFollowsParent), and after a line break a browser shows none;
// after an image or a comment it stays.
bool FollowsFilledSpan(const html_node* node) {
    const html_node* before = node->prev;
    if (!IsFontOrSpan(before) || !StartsWithText(before)) return false;
    const html_node* last = before->content;
    for (;;) {
        while (last->next) last = last->next;
        if (last->type != HTML_START_TAG || !last->content) break;
        last = last->content;
    }
    if (last->type == HTML_TEXT_NODE) return last->end > last->start;
    return IsLineBreak(last);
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
STATUS EmitText(html_import_context* context, const html_node* node, const html_text_look& look, DWORD from,
                DWORD to) {
    const BYTE* text = context->lexer->text + from;
    const DWORD length = to - from;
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
    else if (to == node->end && BlankFollowsParent(context, node))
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

STATUS EmitLook(html_import_context* context, const html_node* node, const html_text_look& look, DWORD from,
                DWORD to) {
    const WORD kind = context->right_to_left ? SIG_CD_TEXT_RTL : static_cast<WORD>(SIG_CD_TEXT);
    STATUS status = NOERROR;
    if (look.colour_pending) {
        status = GenerateCDBeginToRec(kind, 0, context);
        if (status != NOERROR) return status;
    }
    status = EmitText(context, node, look, from, to);
    if (status != NOERROR || !look.colour_pending) return status;
    status = CopyCDUpdatedToRec(look.colour_record, SIG_CD_TEXTCOLOR, sizeof look.colour_record, context);
    context->status = status;
    if (status != NOERROR) return status;
    status = GenerateCDEndToRec(kind, 0, context);
    if (status == NOERROR && context->font_depth != 0 && context->font_depth < HTML_FONT_STACK_SIZE)
        context->font_rgb_stack[context->font_depth] = look.rgb;
    return status;
}


// References to attached files: "(See attached file: 'name')".
constexpr DWORD kReferenceHead = 21;  // "(" and the 20 characters after it
constexpr DWORD kReferenceShortest = 24;
constexpr DWORD kReferenceLongest = 149;
constexpr DWORD kReferenceNameMax = 127;
constexpr const char* kReferenceWords = "See attached file: '";

// One stretch of a text node: plain text, or a reference turned into a
// file hotspot.
struct TextPiece {
    DWORD from;
    DWORD to;
    bool reference;
};

bool OnlyBlanks(const BYTE* text, DWORD from, DWORD to) {
    for (DWORD at = from; at < to; ++at)
        if (text[at] != ' ') return false;
    return true;
}

// The next character of text whose last byte is at last: raw text is
// platform text, whose groups may hold any byte ("(" or ")" too); other
// text has no group bytes and steps a byte at a time.
DWORD NextCharacter(const BYTE* text, DWORD at, DWORD last) {
    return at + LmbcsCharacterBytes(text + at, last + 1 - at);
}

// The closing ")" of a reference that starts at the "(" at p, or 0 when the
// text there is none.
DWORD ReferenceEnd(const BYTE* text, DWORD p, DWORD last) {
    if (last <= p + kReferenceShortest - 1) return 0;
    DWORD q = p + kReferenceHead;
    while (q < last && text[q] != 0 && text[q] != ')') q = NextCharacter(text, q, last);
    // A group that ends the text is no ")".
    if (q > last) return 0;
    if (q - p < kReferenceShortest || q - p > kReferenceLongest || text[q] != ')') return 0;
    if (strncasecmp(reinterpret_cast<const char*>(text) + p + 1, kReferenceWords, kReferenceHead - 1) != 0) return 0;
    return q;
}

// The attachment name of the reference from p to q as platform text, in
// name (kReferenceNameMax + 1 bytes); false when the note has no
// attachment of that name.
bool ReferencedAttachment(const html_import_context* context, NOTEHANDLE note, const BYTE* text, DWORD p, DWORD q,
                          char* name) {
    // Cut between characters.
    const DWORD length = WholeCharacterBytes(text + p + kReferenceHead, q - p - (kReferenceHead + 1), kReferenceNameMax);
    BYTE converted[kLocalTextRoom];
    if (PageTextRoom(length) + 1 > sizeof converted) return false;
    DWORD made = TranslatePageText(context, text + p + kReferenceHead, length, converted, 0);
    made = WholeCharacterBytes(converted, made, kReferenceNameMax);
    std::memcpy(name, converted, made);
    name[made] = 0;
    return note && made && FileAttachmentExistsFromInternal(note, name, 0);
}

// Splits the node's text at the references to attachments of the note that
// stand at its start (after at most one blank) and follow one another, each
// at the next "(". The first "(" that is no such reference ends the search:
// the rest is text. Stretches of only blanks beside references go.
std::vector<TextPiece> SplitAtReferences(const html_import_context* context, NOTEHANDLE note,
                                         const html_node* node) {
    std::vector<TextPiece> pieces;
    const BYTE* text = context->lexer->text;
    const DWORD first = node->start, last = node->end - 1;
    DWORD p = first;
    if (text[p] == ' ' && p < last && text[p + 1] == '(') ++p;
    DWORD plain = first;  // start of the text not taken yet
    char name[kReferenceNameMax + 1];
    while (p < last && text[p] == '(') {
        const DWORD q = ReferenceEnd(text, p, last);
        if (!q || !ReferencedAttachment(context, note, text, p, q, name)) break;
        if (!OnlyBlanks(text, plain, p)) pieces.push_back({plain, p, false});
        pieces.push_back({p, q + 1, true});
        plain = q + 1;
        p = plain;
        while (p < last && text[p] != 0 && text[p] != '(') p = NextCharacter(text, p, last);
    }
    if (pieces.empty()) return pieces;
    if (plain <= last && !OnlyBlanks(text, plain, last + 1)) pieces.push_back({plain, last + 1, false});
    return pieces;
}

// The file hotspot of the reference from p to q, in the reset font.
STATUS ReferenceHotspot(chunk_process_state* state, html_import_context* context, const TextPiece& piece) {
    TarvoRTItem* item = state->sink.item;
    char name[kReferenceNameMax + 1];
    ReferencedAttachment(context, item->note_handle, context->lexer->text, piece.from, piece.to - 1, name);
    _internal_RTITEM* internal = item->internal;
    const FONTID font = internal->cdtext_template.FontID;
    internal->cdtext_template.FontID = EMIT_DEFAULT_FONTID;
    const STATUS status = GenerateFileHotspot(name, name, name, 1, "AlreadyAttached='Yes'", state);
    internal->cdtext_template.FontID = font;
    return status;
}

// A node whose text holds references: each stretch of text once, each
// reference as a file hotspot, in order. A hotspot that cannot be made
// leaves the reference and all after it as text.
STATUS ImportWithReferences(chunk_process_state* state, html_import_context* context, html_node* node,
                            const std::vector<TextPiece>& pieces) {
    TarvoRTItem* item = state->sink.item;
    _internal_RTITEM* internal = item->internal;
    const FONTID before = internal->cdtext_template.FontID;
    internal->cdtext_template.FontID = EMIT_DEFAULT_FONTID;
    html_text_look look{};
    STATUS status = ResolveTextLook(context, item, node, &look);
    if (status != NOERROR) {
        internal->cdtext_template.FontID = before;
        return status;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        const TextPiece& piece = pieces[i];
        if (!piece.reference) {
            status = EmitLook(context, node, look, piece.from, piece.to);
            if (status != NOERROR) break;
            continue;
        }
        const STATUS made = ReferenceHotspot(state, context, piece);
        if (made == NOERROR) continue;
        status = made;
        // The rest goes in as text; a later emitter's status wins.
        const STATUS rest = EmitLook(context, node, look, piece.from, node->end);
        if (rest != NOERROR) status = rest;
        break;
    }
    FinishTextLook(context, item, &look);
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

    TarvoRTItem* item = state->sink.item;
    if (item && item->internal) {
        const std::vector<TextPiece> pieces = SplitAtReferences(context, item->note_handle, node);
        if (!pieces.empty()) return ImportWithReferences(state, context, node, pieces);
    }
    // Every text starts from the import's base font and takes its look from
    // its ancestors only.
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
    if (!IsOneBlank(context, node) || !FollowsFilledSpan(node)) status = EmitLook(context, node, look, node->start, node->end);
    FinishTextLook(context, item, &look);
    return status;
}
