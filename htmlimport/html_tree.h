// The import's own parse tree: libtidy's repaired tree copied into nodes
// the import can change (the system's passes, AddClass, DiscardElement) and
// annotate (style_props, text_record, table_anchor). Texts are offsets into
// the lexer's text buffer, which holds every text of the tree in document
// order; offset 0 is never a text's start, so an end offset of 0 means "no
// text".
#ifndef HTMLIMPORT_HTML_TREE_H
#define HTMLIMPORT_HTML_TREE_H

#include <stddef.h>

#include <string>

#include "core/body_context.h"
#include "htmlimport/tag_table.h"
#include "platform/types.h"

// Node types, numbered as libtidy numbers them.
enum html_node_type : BYTE {
    HTML_ROOT_NODE = 0,
    HTML_DOCTYPE_TAG = 1,
    HTML_COMMENT_TAG = 2,
    HTML_PROC_INS_TAG = 3,
    HTML_TEXT_NODE = 4,
    HTML_START_TAG = 5,
    HTML_END_TAG = 6,
    HTML_START_END_TAG = 7,
    HTML_CDATA_TAG = 8,
    HTML_SECTION_TAG = 9,
    HTML_ASP_TAG = 10,
    HTML_JSTE_TAG = 11,
    HTML_PHP_TAG = 12,
    HTML_XML_DECL = 13,
};

struct html_attr {
    html_attr* next;
    char* name;
    char* value;  // null when the attribute has no value (or an empty one)
};

// One declaration of a parsed style attribute; name and value and the
// entry itself come from MemAlloc, and the tree frees them.
struct html_style_prop {
    html_style_prop* next;
    char* name;
    char* value;
};

struct html_node {
    html_node* parent;
    html_node* prev;
    html_node* next;
    html_node* content;  // first child
    html_node* last;     // last child
    html_attr* attributes;
    char* element;  // element name (lower case); null for non-elements
    // Text of text, comment, section, CDATA, processing-instruction and
    // script-like nodes in the lexer's buffer; both 0 for elements.
    DWORD start;
    DWORD end;
    html_node_type type;
    BYTE closed;    // the element is complete (libtidy closes them all)
    BYTE implicit;  // libtidy does not say which elements it inferred: 0
    const html_tag* tag;  // null for a name the tag table lacks
    html_style_prop* style_props;  // made by the first style lookup
    record_storage* text_record;   // the initial text records of a text node
    // A table's first record's predecessor; a layer division's END.
    record_storage* table_anchor;
    // The look the text import last worked out for this element's text
    // children (from the tree's pools, read and written whole by it).
    void* text_look;
    // The style lookup's answers for this element (from the tree's pools).
    void* style_answers;
};

// A new root (type HTML_ROOT_NODE) of an empty tree, from MemAlloc; null
// when memory runs out. Nodes, attributes and their strings come from pools
// that belong to the root; they are all freed with it.
html_node* NewHtmlTree();
// Frees the tree of the root, discarded nodes and their style_props
// included; null is ignored.
void FreeHtmlTree(html_node* root);

// Nodes and strings from the root's pools (any node of the tree finds its
// root through its parents); zeroed node of the type; null when memory runs
// out. The node is not yet linked.
html_node* NewHtmlNode(html_node* tree_node, html_node_type type);
// A terminated copy of length bytes; null when memory runs out.
char* NewHtmlString(html_node* tree_node, const char* text, size_t length);
// Appends an attribute to the node (value null for none): 0 or 263.
STATUS AddHtmlAttribute(html_node* node, const char* name, const char* value);
// A node's attribute list is changed through these only: the tree keeps
// the last attribute appended so that an append walks no list, and a list
// changed behind its back would leave that tail pointing elsewhere.
// Gives the node the list (null for none; a list may be shared by nodes
// that get no attribute appended).
void SetHtmlAttributes(html_node* node, html_attr* list);
// Takes the attribute out of the node's list; one not in it is ignored.
void RemoveHtmlAttribute(html_node* node, const html_attr* gone);
// Appends child as the node's last child.
void AppendHtmlChild(html_node* parent, html_node* child);
// NewHtmlNode and AppendHtmlChild in one: a node of the type from the pools
// of the tree whose root is root, appended as parent's last child (parent
// lies in that tree). For a copy that makes a whole tree node by node.
html_node* AppendNewHtmlNode(html_node* root, html_node* parent, html_node_type type);
// Whether the node still lies in a tree: 0 once it or an element above it
// has been discarded or raised out of its tree.
int HtmlNodeInTree(const html_node* node);

// The tree's integrity: every child's parent is the node, previous and next
// links agree and end at first and last, the root has no parent or
// siblings, text offsets lie within the buffer (length; start <= end). 1
// when whole; 0 when broken (also for a null root).
int CheckHtmlTree(const html_node* root, DWORD text_length);
// Tests: makes every CheckHtmlTree fail while on.
void SetHtmlTreeCheckFailure(int on);

// Moves on whenever a node is linked, discarded or given an attribute or a
// class through the functions here, in any tree: what was worked out from a
// tree while the count stays the same still holds.
DWORD HtmlTreeChanges();
// Moves HtmlTreeChanges on for a change a caller makes to a tree's links
// or attributes itself.
void NoteHtmlTreeChange();

// Adds a class to an element: appended to its class attribute after a blank,
// or a new class attribute at the end of its attributes. 0, 263 (the node
// is left as it was) or 1028 for a null node or class.
STATUS AddClass(html_node* node, const char* class_name);
// Removes the node and its subtree from the tree and returns its next
// sibling (null for a null node). The memory goes with the tree.
html_node* DiscardElement(html_node* node);

// The charset= of the first meta element in head whose name attribute is
// "content-type" (any case), read from its content attribute by the
// property rules: 1 with the name in buffer (cut to size - 1 bytes), else 0
// and an empty buffer (unless size is 0).
int FindCharsetFromMeta(const html_node* root, char* buffer, size_t size);

// Lookups over one node, inline: the walk asks them of nearly every node,
// and most nodes have no attributes.
// The first attribute of that name (any case) in a node's list, which is
// not empty; null when none has it or the name is null.
html_attr* FindListedHtmlAttr(const html_node* node, const char* name);
// The first attribute of that name (any case), or null.
inline html_attr* FindHtmlAttr(const html_node* node, const char* name) {
    return node && node->attributes ? FindListedHtmlAttr(node, name) : nullptr;
}
// A start or start-end tag.
inline int IsHtmlElement(const html_node* node) {
    return node && (node->type == HTML_START_TAG || node->type == HTML_START_END_TAG);
}
inline int IsHtmlTag(const html_node* node, html_tag_id id) { return node && node->tag && node->tag->id == id; }

// The tree as text, one node a line indented by two blanks per level:
// elements as <name attr="value" bare>, texts quoted, comments as <!--...-->,
// the document type as <!DOCTYPE>, other nodes as [type] and their text.
// Quotes, backslashes and control bytes are escaped (\n, \t, \xNN), and
// bytes from 0x80 too when escape_high is set (raw encoding's bytes).
std::string HtmlTreeText(const html_node* root, const BYTE* text, DWORD text_length, int escape_high);

#endif
