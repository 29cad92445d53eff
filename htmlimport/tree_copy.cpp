#include "htmlimport/tree_copy.h"

#include <stdint.h>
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
#include "htmlimport/tag_table.h"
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

// ---- Texts libtidy leaves as written. ----
//
// libtidy reads the content of svg and math in its own namespace mode, in
// which it decodes no character reference (an attribute's value it still
// decodes). A browser decodes them there as anywhere, so the references of
// such texts are handed to libtidy once more, all of them in one page, and
// read back decoded by its own rules. A reference holds no blank and no
// '<', so each run from an ampersand up to the next blank or '<' goes alone
// between two marks in a paragraph, where libtidy neither trims nor merges
// the characters it decodes; the rest of the text stays as it is. A
// browser also sets each of an svg's text elements apart (they are labels
// placed on their own): the first text of each label after the first
// starts with a blank.

constexpr char kMark = '|';

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The end of the run that may hold references, starting at an ampersand.
size_t ReferencesEnd(const char* text, size_t at, size_t length) {
    while (at < length && !IsBlank(text[at]) && text[at] != '<') at++;
    return at;
}

bool IsForeignRoot(TidyNode node) {
    const TidyTagId id = tidyNodeGetId(node);
    return id == TidyTag_SVG || id == TidyTag_MATHML;
}

bool IsLabel(TidyNode node) {
    const char* name = tidyNodeGetName(node);
    return tidyNodeGetType(node) == TidyNode_Start && name && strcasecmp(name, "text") == 0;
}

struct foreign_text {
    TidyNode node;
    DWORD raw_start;  // libtidy's text in foreign_texts::raw
    DWORD raw_end;
    DWORD start;  // the text to copy in foreign_texts::decoded
    DWORD end;
    bool blank;  // starts a label after the first
};

// Plain data only: the decoding runs inside RunTidyStep, which may leave it
// by a jump.
struct foreign_texts {
    TidyAllocator* allocator;  // null: libtidy's default
    foreign_text* texts;       // in document order
    size_t count;
    size_t capacity;
    size_t next;           // the next one the copy meets
    size_t runs;           // runs that may hold references
    bool blanks;           // some text starts a later label
    TidyBuffer raw;        // the texts as libtidy has them
    TidyBuffer page;       // the runs, for libtidy to read again
    TidyBuffer runs_read;  // the runs decoded, one after the other
    DWORD* run_ends;       // the end of each in runs_read
    TidyBuffer value;      // a text read from libtidy
    TidyBuffer decoded;    // every text to copy, one after the other
    bool read;             // decoded holds them all
};

void TIDY_CALL DropByte(void*, byte) {}
TidyOutputSink dropped_reports = {nullptr, DropByte};

void AppendBytes(TidyBuffer* buffer, const void* bytes, size_t length) {
    if (length) tidyBufAppend(buffer, const_cast<void*>(bytes), static_cast<uint>(length));
}

// Notes a text inside svg or math, its runs that may hold references put
// on the page. False without memory.
bool NoteForeignText(TidyDoc doc, foreign_texts* f, TidyNode node, bool blank) {
    if (f->count == f->capacity) {
        const size_t capacity = f->capacity ? 2 * f->capacity : 16;
        if (capacity > SIZE_MAX / sizeof(foreign_text)) return false;
        foreign_text* grown = static_cast<foreign_text*>(MemRealloc(f->texts, capacity * sizeof(foreign_text)));
        if (!grown) return false;
        f->texts = grown;
        f->capacity = capacity;
    }
    foreign_text& noted = f->texts[f->count++];
    noted = {node, static_cast<DWORD>(f->raw.size), 0, 0, 0, blank};
    if (blank) f->blanks = true;
    tidyBufClear(&f->value);
    if (tidyNodeGetValue(doc, node, &f->value) && f->value.bp) AppendBytes(&f->raw, f->value.bp, f->value.size);
    noted.raw_end = static_cast<DWORD>(f->raw.size);
    const char* text = reinterpret_cast<const char*>(f->raw.bp);
    for (size_t at = noted.raw_start; at < noted.raw_end; at++) {
        if (text[at] != '&') continue;
        const size_t end = ReferencesEnd(text, at, noted.raw_end);
        AppendBytes(&f->page, &kMark, 1);
        AppendBytes(&f->page, text + at, end - at);
        AppendBytes(&f->page, &kMark, 1);
        AppendBytes(&f->page, "<br>", 4);
        f->runs++;
        at = end - 1;
    }
    return true;
}

// Every text inside svg or math in document order, from the first svg or
// math of the document on.
bool NoteForeignTexts(TidyDoc doc, foreign_texts* f, TidyNode first) {
    AppendBytes(&f->page, "<p><br>", 7);
    TidyNode root = tidyGetRoot(doc);
    TidyNode foreign = nullptr;  // the outermost svg or math around the node
    TidyNode label = nullptr;    // the svg text element around it
    bool labelled = false;       // a label of this svg had a text
    bool pending = false;        // the next text starts a later label
    for (TidyNode node = first; node;) {
        if (!foreign && IsForeignRoot(node)) {
            foreign = node;
            labelled = pending = false;
        } else if (foreign && !label && IsLabel(node)) {
            label = node;
            pending = labelled;
        } else if (foreign && tidyNodeGetType(node) == TidyNode_Text) {
            const bool blank = label && pending;
            if (label) labelled = true;
            if (blank) pending = false;
            if (!NoteForeignText(doc, f, node, blank)) return false;
        }
        if (TidyNode child = tidyGetChild(node)) {
            node = child;
            continue;
        }
        for (;;) {
            if (node == label) label = nullptr;
            if (node == foreign) foreign = nullptr;
            if (TidyNode next = tidyGetNext(node)) {
                node = next;
                break;
            }
            node = tidyGetParent(node);
            if (!node || node == root) {
                node = nullptr;
                break;
            }
        }
    }
    AppendBytes(&f->page, "</p>", 4);
    return true;
}

// The runs decoded: the page parsed by libtidy, each run read back from
// between its two line breaks, its marks taken off. False when the page
// does not come back in that shape.
bool ReadRuns(foreign_texts* f, TidyDoc doc) {
    TidyNode body = tidyGetBody(doc);
    TidyNode p = body ? tidyGetChild(body) : nullptr;
    while (p && tidyNodeGetId(p) != TidyTag_P) p = tidyGetNext(p);
    if (!p || tidyGetNext(p)) return false;
    size_t breaks = 0;
    for (TidyNode node = tidyGetChild(p); node; node = tidyGetNext(node)) {
        if (tidyNodeGetId(node) == TidyTag_BR) {
            if (breaks > f->runs) return false;
            if (breaks > 0) {
                // The marks around the run.
                const DWORD start = breaks > 1 ? f->run_ends[breaks - 2] : 0;
                const DWORD end = static_cast<DWORD>(f->runs_read.size);
                if (end - start < 2 || f->runs_read.bp[start] != kMark || f->runs_read.bp[end - 1] != kMark)
                    return false;
                memmove(f->runs_read.bp + start, f->runs_read.bp + start + 1, end - start - 2);
                f->runs_read.size -= 2;
                f->run_ends[breaks - 1] = static_cast<DWORD>(f->runs_read.size);
            }
            breaks++;
        } else if (tidyNodeGetType(node) == TidyNode_Text && breaks > 0) {
            tidyBufClear(&f->value);
            if (tidyNodeGetValue(doc, node, &f->value) && f->value.bp)
                AppendBytes(&f->runs_read, f->value.bp, f->value.size);
        } else {
            return false;
        }
    }
    return breaks == f->runs + 1;
}

// Each text to copy: its blank, then libtidy's text with each run that may
// hold references as libtidy read it alone.
void JoinForeignTexts(foreign_texts* f) {
    size_t run = 0;
    const char* raw = reinterpret_cast<const char*>(f->raw.bp);
    for (size_t i = 0; i < f->count; i++) {
        foreign_text& t = f->texts[i];
        t.start = static_cast<DWORD>(f->decoded.size);
        if (t.blank) AppendBytes(&f->decoded, " ", 1);
        for (size_t at = t.raw_start; at < t.raw_end;) {
            const void* ampersand = memchr(raw + at, '&', t.raw_end - at);
            const size_t plain = ampersand ? static_cast<size_t>(static_cast<const char*>(ampersand) - raw) : t.raw_end;
            AppendBytes(&f->decoded, raw + at, plain - at);
            if (plain == t.raw_end) break;
            const DWORD start = run ? f->run_ends[run - 1] : 0;
            AppendBytes(&f->decoded, f->runs_read.bp + start, f->run_ends[run] - start);
            run++;
            at = ReferencesEnd(raw, plain, t.raw_end);
        }
        t.end = static_cast<DWORD>(f->decoded.size);
    }
}

// Runs inside RunTidyStep: the texts decoded, or left as libtidy has them
// (read stays false).
void DecodeForeignTexts(void* data) {
    foreign_texts* f = static_cast<foreign_texts*>(data);
    if (f->runs) {
        TidyDoc doc = f->allocator ? tidyCreateWithAllocator(f->allocator) : tidyCreate();
        if (!doc) return;
        tidySetErrorSink(doc, &dropped_reports);
        const bool read = tidyOptParseValue(doc, "quiet", "yes") && tidyOptParseValue(doc, "preserve-entities", "no") &&
                          tidySetInCharEncoding(doc, "utf8") == 0 && tidyParseBuffer(doc, &f->page) >= 0 &&
                          ReadRuns(f, doc);
        tidyRelease(doc);
        if (!read) return;
    }
    JoinForeignTexts(f);
    f->read = true;
}

// ---- The line break after a comment. ----
//
// libtidy's lexer takes a line break that follows a comment into the
// comment (its printer writes it back), so the text after it starts
// without it. A browser reads it as a blank: between two pieces of inline
// content ("<a>D</a><!-- x -->\nfor") the words stay apart.

bool IsCommentNode(TidyNode node) { return tidyNodeGetType(node) == TidyNode_Comment; }

// The neighbour of a node, passing over comments.
TidyNode Neighbour(TidyNode node, bool after) {
    do node = after ? tidyGetNext(node) : tidyGetPrev(node);
    while (node && IsCommentNode(node));
    return node;
}

bool IsInlineElement(TidyNode node) {
    const TidyNodeType type = tidyNodeGetType(node);
    if (type != TidyNode_Start && type != TidyNode_StartEnd) return false;
    if (tidyNodeGetId(node) == TidyTag_BR) return false;
    const char* name = tidyNodeGetName(node);
    const html_tag* tag = name ? LookupTag(name) : nullptr;
    return tag && (tag->model & CM_INLINE) && !(tag->model & CM_BLOCK);
}

struct Copier {
    TidyDoc doc;
    html_lexer* lexer;
    html_node* tree;
    TidyBuffer value;
    NLS_PINFO page_set;  // raw encoding: the set the page names, when it loads
    foreign_texts* foreign;
    TidyBuffer probe;  // a neighbour's text or a comment as libtidy writes it

    // Inline content on the side of the comment, up to the blank: false
    // when that side is a blank already, a block or nothing.
    bool InlineBeside(TidyNode comment, bool after) {
        TidyNode node = Neighbour(comment, after);
        if (!node) return false;
        if (tidyNodeGetType(node) != TidyNode_Text) return IsInlineElement(node);
        tidyBufClear(&probe);
        if (!tidyNodeGetValue(doc, node, &probe) || !probe.bp || probe.size == 0) return false;
        return !IsBlank(static_cast<char>(after ? probe.bp[0] : probe.bp[probe.size - 1]));
    }

    // The blank a browser shows after the comment, or 0: its printed form
    // ends with the line break libtidy took after it, or that of an
    // earlier comment of the run it ends. In preformatted text the break
    // itself, before whatever follows; elsewhere a blank between pieces of
    // inline content that have none.
    char BlankAfter(TidyNode comment) {
        TidyNode next = tidyGetNext(comment);
        if (next && IsCommentNode(next)) return 0;
        const bool preformatted = Preformatted(comment);
        if (preformatted ? !Neighbour(comment, true)
                         : !InlineBeside(comment, false) || !InlineBeside(comment, true))
            return 0;
        for (TidyNode node = comment; node && IsCommentNode(node); node = tidyGetPrev(node)) {
            tidyBufClear(&probe);
            if (tidyNodeGetText(doc, node, &probe) && probe.bp && probe.size >= 2 &&
                probe.bp[probe.size - 1] == '\n' && probe.bp[probe.size - 2] == '\n')
                return preformatted ? '\n' : ' ';
        }
        return 0;
    }

    static bool Preformatted(TidyNode node) {
        for (node = tidyGetParent(node); node; node = tidyGetParent(node)) {
            const TidyTagId id = tidyNodeGetId(node);
            if (id == TidyTag_PRE || id == TidyTag_LISTING || id == TidyTag_XMP || id == TidyTag_PLAINTEXT ||
                id == TidyTag_TEXTAREA)
                return true;
        }
        return false;
    }

    // A text node of the one blank after the last child of parent.
    bool AppendBlank(html_node* parent, char character) {
        html_node* blank = NewHtmlNode(tree, HTML_TEXT_NODE);
        if (!blank || !ReserveLexerText(lexer, 1)) return false;
        AppendHtmlChild(parent, blank);
        blank->start = lexer->length;
        lexer->text[lexer->length++] = static_cast<BYTE>(character);
        blank->end = lexer->length;
        return true;
    }

    // An element name and its row, for the elements of each of libtidy's
    // identities met so far (a name libtidy knows is the one name of its
    // identity; it is compared all the same). Nodes of the tree share the
    // copy.
    struct named {
        char* element;
        const html_tag* tag;
    };
    named by_id[N_TIDY_TAGS];

    static bool SameName(const char* a, const char* b) {
        while (*a && *a == *b) a++, b++;
        return *a == *b;
    }

    // The node's copy, its attributes and its text; null when memory runs
    // out.
    html_node* Copy(TidyNode from, TidyTagId id, html_node* parent) {
        const int type = tidyNodeGetType(from);
        html_node* node = AppendNewHtmlNode(tree, parent, static_cast<html_node_type>(type));
        if (!node) return nullptr;
        const char* name = tidyNodeGetName(from);
        if (name && *name) {
            named* known = id > TidyTag_UNKNOWN && id < N_TIDY_TAGS ? &by_id[id] : nullptr;
            if (known && known->element && SameName(known->element, name)) {
                node->element = known->element;
                node->tag = known->tag;
            } else {
                node->element = NewHtmlString(tree, name, strlen(name));
                if (!node->element) return nullptr;
                node->tag = LookupTag(name);
                if (known) *known = {node->element, node->tag};
            }
        }
        const bool element = type == HTML_START_TAG || type == HTML_START_END_TAG;
        if (element) node->closed = 1;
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
        // only its target ("<?xy?>"); nothing reads their text. Tags have
        // no value: libtidy is not asked for one.
        const bool valued = !element && type != HTML_END_TAG && type != HTML_PROC_INS_TAG;
        const BYTE* text = nullptr;
        DWORD length = 0;
        if (foreign->next < foreign->count && foreign->texts[foreign->next].node == from) {
            const foreign_text& decoded = foreign->texts[foreign->next++];
            text = foreign->decoded.bp + decoded.start;
            length = decoded.end - decoded.start;
        } else if (valued && tidyNodeGetValue(doc, from, &value)) {
            text = value.bp;
            length = value.size;
        } else {
            return node;
        }
        if (!ReserveLexerText(lexer, DecodedRoom(length, lexer->encoding))) return nullptr;
        node->start = lexer->length;
        if (length)
            lexer->length +=
                static_cast<DWORD>(DecodeText(text, length, lexer->encoding, page_set, lexer->text + lexer->length));
        node->end = lexer->length;
        if (type == HTML_COMMENT_TAG)
            if (const char blank = BlankAfter(from))
                if (!AppendBlank(parent, blank)) return nullptr;
        return node;
    }
};

// The texts inside svg and math decoded, from the first svg or math of the
// document on: the copy meets it before any text inside it. They stay as
// libtidy has them when the decoding fails (foreign->count is then 0).
// False without memory, or when the allocator's escape was taken.
bool DecodeForeignFrom(TidyDoc doc, foreign_texts* foreign, TidyNode first, tidy_allocator* refusals) {
    bool whole = NoteForeignTexts(doc, foreign, first);
    if (whole && foreign->runs) {
        if (foreign->runs <= SIZE_MAX / sizeof(DWORD))
            foreign->run_ends = static_cast<DWORD*>(MemAlloc(foreign->runs * sizeof(DWORD)));
        whole = foreign->run_ends != nullptr;
    }
    if (whole && (foreign->runs || foreign->blanks)) {
        if (refusals)
            whole = RunTidyStep(refusals, DecodeForeignTexts, foreign);
        else
            DecodeForeignTexts(foreign);
    }
    // Undecoded they go as libtidy has them.
    if (!foreign->read) foreign->count = 0;
    tidyBufFree(&foreign->raw);
    tidyBufFree(&foreign->page);
    tidyBufFree(&foreign->runs_read);
    tidyBufFree(&foreign->value);
    MemFree(foreign->run_ends);
    foreign->run_ends = nullptr;
    return whole;
}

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

    foreign_texts foreign = {};
    foreign.allocator = options ? options->allocator : nullptr;
    Copier copier = {doc, lexer, NewHtmlTree(), {}, nullptr, &foreign, {}, {}};
    if (lexer->encoding == HTML_INPUT_RAW) {
        const WORD named = NamedPageSet(doc, context);
        if (named && NLS_load_charset(named, &copier.page_set) != NOERROR) copier.page_set = nullptr;
    }
    for (TidyBuffer* buffer :
         {&copier.value, &copier.probe, &foreign.raw, &foreign.page, &foreign.runs_read, &foreign.value, &foreign.decoded}) {
        if (foreign.allocator)
            tidyBufInitWithAllocator(buffer, foreign.allocator);
        else
            tidyBufInit(buffer);
    }
    tidy_allocator* refusals = options ? options->refusals : nullptr;
    bool whole = copier.tree != nullptr;
    // Offset 0 is no text's start.
    if (whole && lexer->length == 0) whole = AddCharToLexer(lexer, 0) == NOERROR;
    // The texts inside svg and math are decoded when the copy meets the
    // first of them. Parsed as XML no element is libtidy's svg or math,
    // and every text had its references read already.
    bool foreign_met = false;

    // Depth first without recursion: libtidy's parent links lead back up.
    TidyNode from = whole ? tidyGetChild(tidy_root) : nullptr;
    html_node* into = copier.tree;
    const size_t node_limit = options ? options->node_limit : 0;
    size_t nodes = 0;
    STATUS status = STATUS_OUT_OF_MEMORY;
    while (from) {
        if (node_limit && ++nodes > node_limit) {
            status = STATUS_HTML_TOO_COMPLEX;
            whole = false;
            break;
        }
        const TidyTagId id = tidyNodeGetId(from);
        if (!foreign_met && (id == TidyTag_SVG || id == TidyTag_MATHML)) {
            foreign_met = true;
            if (!DecodeForeignFrom(doc, &foreign, from, refusals)) {
                whole = false;
                break;
            }
        }
        html_node* node = refusals && TidyRefused(refusals) ? nullptr : copier.Copy(from, id, into);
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
    tidyBufFree(&copier.probe);
    tidyBufFree(&foreign.raw);
    tidyBufFree(&foreign.page);
    tidyBufFree(&foreign.runs_read);
    tidyBufFree(&foreign.value);
    tidyBufFree(&foreign.decoded);
    MemFree(foreign.run_ends);
    MemFree(foreign.texts);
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
