// Read-only queries over the import's parse tree that the importer's
// specialists share: attributes on a node or its ancestors, searches by
// element name or attribute value, ancestors, the first text below a node,
// and a text node's text in the platform character set. Names and searched
// values are compared without regard to case. None of them changes the
// tree, and none recurses on the machine stack (trees may be very deep).
#ifndef HTMLIMPORT_TREE_QUERIES_H
#define HTMLIMPORT_TREE_QUERIES_H

#include "htmlimport/html_tree.h"
#include "platform/nls.h"
#include "platform/types.h"

struct html_import_context;

// Names of elements and attributes are ASCII: compared without regard to
// case and without a library call, as the import's hot paths ask a node its
// name many times.
inline bool SameAsciiName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        const char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

// The node's first attribute of that name, or null (null node or name).
html_attr* FindAttr(const html_node* node, const char* name);

// A MemAlloc copy of the attribute's value; the empty text for an attribute
// without a value; null when the attribute is missing (or memory runs out).
// The caller frees it with MemFree.
char* FindAttrValue(const html_node* node, const char* name);

// The value copy from the node; else from its nearest ancestor start tag
// named first; else from the nearest ancestor start tag named second above
// that one. Null when a needed name is null or an ancestor is missing.
char* FindAttrValueIncludingParents(const html_node* node, const char* name, const char* first,
                                    const char* second);

// The first element named element whose attribute attr has exactly value
// (any case), in search order: the start node and its following siblings,
// then the same search from each of their first children in turn. Null
// when none.
html_node* FindTagWithAttributeValue(const html_node* start, const char* element, const char* attr,
                                     const char* value);

// The first element named a or b (b may be null), in the same search order.
// With an after node, nothing is returned until the after node (itself
// named a or b) has been met; meeting it sets *passed, which callers share
// between searches, and it is not returned itself. passed may be null.
html_node* FindTagRecursively(const html_node* start, const char* a, const char* b, const html_node* after,
                              int* passed);

// The first text node with text (end beyond start) at or below the node in
// document order, skipping the after node and, once it has been met, texts
// ending at or before its end offset (cut to 16 bits) or minimum_end. Null
// when none.
html_node* FindTextBelow(const html_node* node, const html_node* after, WORD minimum_end);

// Ancestor start tags (with a name) named a or b: their count in 16 bits,
// or the nearest. 0 / null for a null node or an empty or null name a.
WORD CountAncestorTags(const html_node* node, const char* a, const char* b);
html_node* FindAncestorTag(const html_node* node, const char* a, const char* b);

// Whether a and b, and their ancestors level by level up to a common one
// (at most levels of them), are alike as same(a, b) tells; a null node is
// alike to none.
template <typename Same>
bool AlikeUpToCommonAncestor(const html_node* a, const html_node* b, int levels, Same same) {
    for (int level = 0; level < levels; ++level) {
        if (a == b) return true;
        if (!a || !b || !same(a, b)) return false;
        a = a->parent;
        b = b->parent;
    }
    return false;
}

// A start tag of the element the tag table knows as id. The tree gives each
// node the tag of its name, so this answers as the name would, without
// comparing it letter by letter.
inline bool IsStartTagged(const html_node* node, html_tag_id id) {
    return node && node->type == HTML_START_TAG && node->element && node->tag && node->tag->id == id;
}
// The nearest ancestor start tag of the element id, or null.
html_node* FindAncestorTagged(const html_node* node, html_tag_id id);

// The text node's text translated into the platform character set, into
// destination (capacity bytes, the terminating zero included): whole
// characters only, cut where the room ends. The source set is UTF-8 unless
// the lexer's text is raw, and then the context's charset_id (bytes copied
// as they are when that is 0). A failed translation copies the raw bytes,
// cut between characters. A node that is not a text with text gives the
// fallback text (empty when null). Returns the bytes placed before the
// zero; 0 with nothing written for a null destination or capacity 0.
// The bytes of the whole characters of text (UTF-8 when utf8, else of the
// set info; null for the platform set) that fit within limit, where length
// is more than limit; 0 when the first character does not fit. Each
// character is measured in a padded copy, so nothing past the text is read.
DWORD WholeCharacterBytesWithin(const BYTE* text, DWORD length, DWORD limit, NLS_PINFO info, bool utf8);

WORD CopyTranslatedTextNode(const html_import_context* context, const html_node* node, char* destination,
                            WORD capacity, const char* fallback);

// Bytes of the parser's encoding (an attribute value, a text) translated as
// CopyTranslatedTextNode translates a text node's text; nothing but the
// terminating zero for a null or empty text.
WORD CopyTranslatedText(const html_import_context* context, const BYTE* text, DWORD length, char* destination,
                        WORD capacity);

#endif
