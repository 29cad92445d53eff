// Copies libtidy's tree, after its repair and clean-up, into the import's
// own tree (htmlimport/html_tree.h), so that the import's passes and walk
// work on nodes they own and the TidyDoc can be released.
#ifndef HTMLIMPORT_TREE_COPY_H
#define HTMLIMPORT_TREE_COPY_H

#include <tidy/tidy.h>

#include "platform/types.h"

struct html_import_context;
struct html_node;
struct tidy_allocator;

// In raw encoding the byte sources hand libtidy each byte 0x80-0xFF and
// each kept control character b as the private-use code point
// HTML_RAW_BYTE_BASE + b, which libtidy passes through unchanged; the copy
// stores such a code point as the byte b again.
constexpr DWORD HTML_RAW_BYTE_BASE = 0xF700;
inline DWORD RawByteCodePoint(BYTE b) { return HTML_RAW_BYTE_BASE + b; }

struct html_copy_options {
    // For the buffer that tidyNodeGetValue fills (libtidy's default when
    // null).
    TidyAllocator* allocator;
    // Called for every node copied, with libtidy's node and its copy.
    void (*copied)(void* data, TidyNode from, html_node* to);
    void* data;
    // The copy stops at the allocator's first refusal, and its own call
    // into libtidy runs with the allocator's escape armed (may be null).
    tidy_allocator* refusals;
    // More nodes than this are refused (0: no bound).
    size_t node_limit;
};

// Copies the tree of doc into a new tree in *root. Texts (text and comment
// values, attribute values) are libtidy's, its character references
// decoded by its own rules (texts inside svg and math, which libtidy leaves
// as written, are decoded by libtidy in a page of their own; each svg text
// element after the first with a text starts with a blank), and are stored in the context's lexer (made
// when the context has none; a byte is put at offset 0 when its buffer is
// empty). In raw encoding a character past ASCII that libtidy decoded from
// a reference goes in as the character of the set the page names
// (charset= in the context's properties, else head's meta named
// content-type), or as platform text when it names none. A style element without a type attribute
// gets type="text/css" appended. 0; 263 when memory runs out or the
// allocator refuses a block, 266 past the node limit (nothing is left
// either way: *root null, the lexer's text as it was); 1028 for a null
// argument or a doc without a tree. Iterative: any depth.
STATUS CopyTidyTree(TidyDoc doc, html_import_context* context, html_node** root,
                    const html_copy_options* options = nullptr);

#endif
