#include "htmlimport/tree_copy.h"

#include <string.h>
#include <strings.h>

#include <tidy/tidybuffio.h>

#include "core/charset_names.h"
#include "core/property.h"
#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parser_input.h"
#include "htmlimport/tidy_allocator.h"
#include "platform/nls.h"

namespace {

// Raw text keeps the page's bytes: platform text, or text in the set the
// page names. A character that libtidy decoded from a reference is
// Unicode, so it goes in as that set's character for it (page_set null:
// the platform's), '?' when the set has none. At most 4 bytes for a BMP
// character, 6 past it.
size_t PutPageCharacter(DWORD code, NLS_PINFO page_set, BYTE* out) {
    static const NLS_PINFO utf8 = [] {
        NLS_PINFO info = nullptr;
        if (NLS_load_charset(NLS_CS_UTF8, &info) != NOERROR) info = nullptr;
        return info;
    }();
    BYTE source[4];
    const WORD count = code <= 0x7FF ? 2 : code <= 0xFFFF ? 3 : 4;
    static const BYTE kLeadMark[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    DWORD rest = code;
    for (WORD i = count - 1; i > 0; i--) {
        source[i] = static_cast<BYTE>(0x80 | (rest & 0x3F));
        rest >>= 6;
    }
    source[0] = static_cast<BYTE>(kLeadMark[count] | rest);
    BYTE platform[8];
    WORD size = sizeof platform;
    if (code > 0x10FFFF || !utf8 ||
        NLS_translate(source, count, platform, &size, NLS_TARGETISLMBCS, utf8) != NOERROR || size == 0) {
        out[0] = '?';
        return 1;
    }
    if (!page_set) {
        memcpy(out, platform, size);
        return size;
    }
    BYTE page[8];
    WORD page_size = sizeof page;
    if (NLS_translate(platform, size, page, &page_size, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, page_set) !=
            NOERROR ||
        page_size == 0 || page_size > (code > 0xFFFF ? 6 : 4)) {
        out[0] = '?';
        return 1;
    }
    memcpy(out, page, page_size);
    return page_size;
}

// The set the import later reads raw text in: the charset= property, else
// the charset= of head's first meta named content-type; 0 when neither or
// when the caller says the text is platform text already.
WORD NamedPageSet(TidyDoc doc, const html_import_context* context) {
    char value[PROPERTY_BUFFER_SIZE];
    if (context->properties && ExtractPropertySized(context->properties, "PlatformText=", value, sizeof value) &&
        strcasecmp(value, "Yes") == 0)
        return 0;
    if (context->properties && ExtractPropertySized(context->properties, "charset=", value, sizeof value) &&
        value[0])
        return CSIDFromString(value, NLS_CS_UTF8);
    TidyNode head = tidyGetHead(doc);
    for (TidyNode meta = head ? tidyGetChild(head) : nullptr; meta; meta = tidyGetNext(meta)) {
        if (tidyNodeGetId(meta) != TidyTag_META) continue;
        const char* name = tidyAttrValue(tidyAttrGetById(meta, TidyAttr_NAME));
        if (!name || strcasecmp(name, "content-type") != 0) continue;
        const char* content = tidyAttrValue(tidyAttrGetById(meta, TidyAttr_CONTENT));
        if (content && ExtractPropertySized(content, "charset=", value, sizeof value))
            return value[0] ? CSIDFromString(value, NLS_CS_UTF8) : 0;
    }
    return 0;
}

// Room DecodeText needs for length bytes of libtidy's text. Outside raw
// encoding the text is copied as it is. In raw encoding a raw byte's code
// point takes three bytes, and no character in any set is more than twice
// as long as its UTF-8.
DWORD DecodedRoom(size_t length, int encoding) {
    return static_cast<DWORD>(encoding == HTML_INPUT_RAW ? 2 * length : length);
}

// Stores length bytes of libtidy's UTF-8 text in out, which has room for
// DecodedRoom bytes. libtidy has decoded the character references by its
// own rules. Outside raw encoding the bytes are stored as they are; in raw
// encoding a character is stored by the lexer's rule (AddCharToLexer over
// out), but one past ASCII that did not come from the page's bytes by
// PutPageCharacter. Returns the bytes stored.
size_t DecodeText(const BYTE* in, size_t length, int encoding, NLS_PINFO page_set, BYTE* out) {
    if (encoding != HTML_INPUT_RAW) {
        if (length) memcpy(out, in, length);
        return length;
    }
    html_lexer sink = {};
    sink.encoding = encoding;
    sink.text = out;
    sink.capacity = DecodedRoom(length, encoding);
    size_t i = 0;
    while (i < length) {
        const BYTE c = in[i];
        if (c < 0x80) {
            sink.text[sink.length++] = c;
            i++;
            continue;
        }
        // A whole UTF-8 sequence is one character; a private-use code
        // point of the byte sources is the byte it stands for.
        DWORD code = c;
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra && i + extra < length) {
            code = c & (0x3F >> extra);
            for (size_t k = 1; k <= extra; k++) {
                if ((in[i + k] & 0xC0) != 0x80) {
                    extra = 0;
                    code = c;
                    break;
                }
                code = (code << 6) | (in[i + k] & 0x3F);
            }
        } else {
            extra = 0;
        }
        if (code >= HTML_RAW_BYTE_BASE && code <= HTML_RAW_BYTE_BASE + 0xFF)
            AddCharToLexer(&sink, code - HTML_RAW_BYTE_BASE);
        else if (extra && code >= 0x80)
            sink.length += static_cast<DWORD>(PutPageCharacter(code, page_set, sink.text + sink.length));
        else
            AddCharToLexer(&sink, code);
        i += extra + 1;
    }
    return sink.length;
}

// Lexer text appended by the copy: grows it to hold length more bytes.
bool ReserveLexerText(html_lexer* lexer, DWORD length) {
    if (lexer->capacity - lexer->length >= length) return true;
    if (length > 0x7FFFFFFF - lexer->length) return false;
    DWORD capacity = lexer->capacity < 128 ? 256 : lexer->capacity;
    while (capacity - lexer->length < length) capacity = capacity > 0x3FFFFFFF ? 0x7FFFFFFF : capacity * 2;
    BYTE* grown = static_cast<BYTE*>(MemRealloc(lexer->text, capacity));
    if (!grown) return false;
    lexer->text = grown;
    lexer->capacity = capacity;
    return true;
}

struct Copier {
    TidyDoc doc;
    html_lexer* lexer;
    html_node* tree;
    TidyBuffer value;
    NLS_PINFO page_set;  // raw encoding: the set the page names, when it loads

    // The node's copy, its attributes and its text; null when memory runs
    // out.
    html_node* Copy(TidyNode from, html_node* parent) {
        const int type = tidyNodeGetType(from);
        html_node* node = NewHtmlNode(tree, static_cast<html_node_type>(type));
        if (!node) return nullptr;
        // Linked first, so that the strings below find the tree.
        AppendHtmlChild(parent, node);
        const char* name = tidyNodeGetName(from);
        if (name && *name) {
            node->element = NewHtmlString(tree, name, strlen(name));
            if (!node->element) return nullptr;
            node->tag = LookupTag(name);
        }
        if (type == HTML_START_TAG || type == HTML_START_END_TAG) node->closed = 1;
        for (TidyAttr attr = tidyAttrFirst(from); attr; attr = tidyAttrNext(attr)) {
            const char* attr_name = tidyAttrName(attr);
            if (!attr_name) continue;
            const char* value = tidyAttrValue(attr);
            char* decoded = nullptr;
            if (value) {
                const size_t length = strlen(value);
                decoded = NewHtmlString(tree, nullptr, DecodedRoom(length, lexer->encoding));
                if (!decoded) return nullptr;
                decoded[DecodeText(reinterpret_cast<const BYTE*>(value), length, lexer->encoding, page_set,
                                   reinterpret_cast<BYTE*>(decoded))] = 0;
            }
            if (AddHtmlAttribute(node, attr_name, decoded) != NOERROR) return nullptr;
        }
        if (IsHtmlTag(node, TAG_STYLE) && !FindHtmlAttr(node, "type") &&
            AddHtmlAttribute(node, "type", "text/css") != NOERROR)
            return nullptr;
        // 5.6.0 copies a length of -1 for a processing instruction that is
        // only its target ("<?xy?>"); nothing reads their text.
        if (type != HTML_PROC_INS_TAG && tidyNodeGetValue(doc, from, &value)) {
            const DWORD length = value.size;
            if (!ReserveLexerText(lexer, DecodedRoom(length, lexer->encoding))) return nullptr;
            node->start = lexer->length;
            if (length)
                lexer->length += static_cast<DWORD>(
                    DecodeText(value.bp, length, lexer->encoding, page_set, lexer->text + lexer->length));
            node->end = lexer->length;
        }
        return node;
    }
};

}  // namespace

STATUS CopyTidyTree(TidyDoc doc, html_import_context* context, html_node** root, const html_copy_options* options) {
    if (root) *root = nullptr;
    if (!doc || !context || !root) return STATUS_BAD_ARGUMENT;
    TidyNode tidy_root = tidyGetRoot(doc);
    if (!tidy_root) return STATUS_BAD_ARGUMENT;

    const bool made_lexer = !context->lexer;
    if (made_lexer) {
        context->lexer = NewLexer(nullptr);
        if (!context->lexer) return STATUS_OUT_OF_MEMORY;
    }
    html_lexer* lexer = context->lexer;
    const DWORD kept_length = lexer->length;

    Copier copier = {doc, lexer, NewHtmlTree(), {}, nullptr};
    if (lexer->encoding == HTML_INPUT_RAW) {
        const WORD named = NamedPageSet(doc, context);
        if (named && NLS_load_charset(named, &copier.page_set) != NOERROR) copier.page_set = nullptr;
    }
    if (options && options->allocator)
        tidyBufInitWithAllocator(&copier.value, options->allocator);
    else
        tidyBufInit(&copier.value);
    bool whole = copier.tree != nullptr;
    // Offset 0 is no text's start.
    if (whole && lexer->length == 0) whole = AddCharToLexer(lexer, 0) == NOERROR;

    // Depth first without recursion: libtidy's parent links lead back up.
    TidyNode from = whole ? tidyGetChild(tidy_root) : nullptr;
    html_node* into = copier.tree;
    const tidy_allocator* refusals = options ? options->refusals : nullptr;
    const size_t node_limit = options ? options->node_limit : 0;
    size_t nodes = 0;
    STATUS status = STATUS_OUT_OF_MEMORY;
    while (from) {
        if (node_limit && ++nodes > node_limit) {
            status = STATUS_HTML_TOO_COMPLEX;
            whole = false;
            break;
        }
        html_node* node = refusals && TidyRefused(refusals) ? nullptr : copier.Copy(from, into);
        if (!node) {
            whole = false;
            break;
        }
        if (options && options->copied) options->copied(options->data, from, node);
        if (TidyNode child = tidyGetChild(from)) {
            into = node;
            from = child;
            continue;
        }
        for (;;) {
            if (TidyNode next = tidyGetNext(from)) {
                from = next;
                break;
            }
            if (into == copier.tree) {
                from = nullptr;
                break;
            }
            from = tidyGetParent(from);
            into = into->parent;
        }
    }
    tidyBufFree(&copier.value);
    if (copier.page_set) NLS_unload_charset(copier.page_set);

    if (!whole) {
        FreeHtmlTree(copier.tree);
        if (made_lexer) {
            FreeLexer(lexer);
            context->lexer = nullptr;
        } else {
            lexer->length = kept_length;
        }
        return status;
    }
    *root = copier.tree;
    return NOERROR;
}
