/*
 * Builds, edits, checks and prints a parse tree whose nodes, attributes and strings come from
 * chunked pools owned by the block that starts with the root. Functions given a node find those
 * pools by climbing its parent links, so nothing can be allocated through a detached node.
 * Unlinked nodes and replaced strings stay in their chunks until FreeHtmlTree. Edits to links and
 * attributes bump a shared change counter, by which readers can tell whether answers they kept
 * still hold.
 */
#include "htmlimport/html_tree.h"

#include <string.h>
#include <strings.h>

#include <atomic>

#include "core/property.h"
#include "core/status.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/tree_queries.h"

namespace {

// One allocation serves 256 nodes; the 257th starts a new chunk. Chunks never move, so node
// pointers stay valid until the tree is freed.
constexpr DWORD kNodesPerChunk = 256;
constexpr DWORD kAttrsPerChunk = 256;
constexpr size_t kStringChunkSize = 16384;

struct NodeChunk {
    NodeChunk* next;
    DWORD used;
    html_node nodes[kNodesPerChunk];
};

struct AttrChunk {
    AttrChunk* next;
    DWORD used;
    html_attr attrs[kAttrsPerChunk];
};

struct StringChunk {
    StringChunk* next;
    size_t size;
    size_t used;
    // the bytes follow
};

// The root leads the block, so a tree's root is also its pools' owner.
struct HtmlTree {
    html_node root;
    NodeChunk* nodes;
    AttrChunk* attrs;
    StringChunk* strings;
    DWORD node_count;  // made, root included: bounds the integrity walk
    // The node given an attribute last, and that attribute: a copy appends
    // every attribute of an element in turn, each without a walk along the
    // ones before it.
    const html_node* appended_to;
    html_attr* appended;
};
static_assert(offsetof(HtmlTree, root) == 0, "the root leads its tree");

int check_failure_forced = 0;

// Shared by every tree and thread: a change anywhere only makes a reader
// work its answers out again.
std::atomic<DWORD> tree_changes{1};

// Relaxed order suffices for a bare count, but a reader on another thread cannot rely on it to see
// the edit itself.
void Changed() { tree_changes.fetch_add(1, std::memory_order_relaxed); }

// Climbs to the topmost node, at a cost that grows with depth. Null unless that node is a root, as
// for a node never linked or since discarded.
HtmlTree* TreeOf(const html_node* node) {
    if (!node) return nullptr;
    while (node->parent) node = node->parent;
    if (node->type != HTML_ROOT_NODE) return nullptr;
    return reinterpret_cast<HtmlTree*>(const_cast<html_node*>(node));
}

// Returns uninitialised bytes, with the length rounded up to a multiple of 4: 6 becomes (6 + 3) &
// ~3 = 8. Null when memory runs out, the pool unchanged.
void* PoolBytes(HtmlTree* tree, size_t length) {
    length = (length + 3) & ~static_cast<size_t>(3);
    StringChunk* chunk = tree->strings;
    if (!chunk || chunk->size - chunk->used < length) {
        // A string larger than a chunk gets a chunk of its own, kept behind
        // the current one so that the current one's space is not lost.
        const size_t size = length > kStringChunkSize / 4 ? length : kStringChunkSize;
        StringChunk* made = static_cast<StringChunk*>(MemAlloc(sizeof(StringChunk) + size));
        if (!made) return nullptr;
        made->size = size;
        made->used = 0;
        // Size equals length only for requests above 4096 bytes: 5000 bytes get a chunk of exactly
        // 5000, full at once, put second in the list. If there is no chunk yet, it becomes the
        // head instead.
        if (chunk && size == length) {
            made->next = chunk->next;
            chunk->next = made;
        } else {
            made->next = chunk;
            tree->strings = made;
        }
        chunk = made;
    }
    BYTE* at = reinterpret_cast<BYTE*>(chunk + 1) + chunk->used;
    chunk->used += length;
    return at;
}

void FreeStyleProps(html_style_prop* prop) {
    while (prop) {
        html_style_prop* next = prop->next;
        MemFree(prop->name);
        MemFree(prop->value);
        MemFree(prop);
        prop = next;
    }
}

// Keeps each dumped node on one line and its quotes unambiguous. With escape_high set, byte 0xE9
// is written as \xE9: the high four bits are 14, digit E, and the low four are 9.
void AppendEscaped(std::string& out, const char* bytes, size_t length, bool escape_high) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; i++) {
        const BYTE c = static_cast<BYTE>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && escape_high)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// An empty range passes even at the very end: start 10 and end 10 are in bounds for a text length
// of 10.
bool TextInBounds(const html_node* node, DWORD text_length) {
    return node->start <= node->end && node->end <= text_length;
}

}  // namespace

html_node* NewHtmlTree() {
    HtmlTree* tree = static_cast<HtmlTree*>(MemAlloc(sizeof(HtmlTree)));
    if (!tree) return nullptr;
    memset(tree, 0, sizeof *tree);
    tree->root.type = HTML_ROOT_NODE;
    tree->node_count = 1;
    return &tree->root;
}

void FreeHtmlTree(html_node* root) {
    HtmlTree* tree = TreeOf(root);
    // TreeOf climbs from whatever node it gets, so without the second test an inner node would
    // take its whole tree down.
    if (!tree || root != &tree->root) return;
    FreeStyleProps(tree->root.style_props);
    for (NodeChunk* chunk = tree->nodes; chunk;) {
        // Goes through the chunks rather than the links, so discarded and never linked nodes are
        // covered too. Style properties are allocated one by one and must go before the chunk that
        // points to them.
        for (DWORD i = 0; i < chunk->used; i++) FreeStyleProps(chunk->nodes[i].style_props);
        NodeChunk* next = chunk->next;
        MemFree(chunk);
        chunk = next;
    }
    for (AttrChunk* chunk = tree->attrs; chunk;) {
        AttrChunk* next = chunk->next;
        MemFree(chunk);
        chunk = next;
    }
    for (StringChunk* chunk = tree->strings; chunk;) {
        StringChunk* next = chunk->next;
        MemFree(chunk);
        chunk = next;
    }
    MemFree(tree);
}

namespace {

// The node comes back zeroed and unlinked. It is counted at once, and discarding it later does not
// lower the count, so node_count is an upper bound on the nodes reachable from the root.
html_node* NodeOfTree(HtmlTree* tree, html_node_type type) {
    NodeChunk* chunk = tree->nodes;
    if (!chunk || chunk->used == kNodesPerChunk) {
        chunk = static_cast<NodeChunk*>(MemAlloc(sizeof(NodeChunk)));
        if (!chunk) return nullptr;
        chunk->used = 0;
        chunk->next = tree->nodes;
        tree->nodes = chunk;
    }
    html_node* node = &chunk->nodes[chunk->used++];
    memset(node, 0, sizeof *node);
    node->type = type;
    tree->node_count++;
    return node;
}

// The child, its next link already null, made the parent's last.
void LinkLast(html_node* parent, html_node* child) {
    child->parent = parent;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->content = child;
    parent->last = child;
}

}  // namespace

// Any attached node can name the tree. The new node has to be linked, as by AppendHtmlChild,
// before attributes or strings can be added through it; linking is also what bumps the change
// counter.
html_node* NewHtmlNode(html_node* tree_node, html_node_type type) {
    HtmlTree* tree = TreeOf(tree_node);
    if (!tree || type == HTML_ROOT_NODE) return nullptr;
    return NodeOfTree(tree, type);
}

// Taking the root directly spares the climb to it. The caller must make sure that parent belongs
// to this root's tree, since that is not checked.
html_node* AppendNewHtmlNode(html_node* root, html_node* parent, html_node_type type) {
    if (!root || root->parent || root->type != HTML_ROOT_NODE || !parent || type == HTML_ROOT_NODE) return nullptr;
    html_node* node = NodeOfTree(reinterpret_cast<HtmlTree*>(root), type);
    if (!node) return nullptr;
    Changed();
    LinkLast(parent, node);
    return node;
}

// With a null text the bytes are left for the caller to fill, the terminator already in place;
// AddClass relies on this.
char* NewHtmlString(html_node* tree_node, const char* text, size_t length) {
    HtmlTree* tree = TreeOf(tree_node);
    if (!tree || length + 1 == 0) return nullptr;
    char* copy = static_cast<char*>(PoolBytes(tree, length + 1));
    if (!copy) return nullptr;
    if (text) memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Copies name and value into the pool and appends without looking for an attribute of the same
// name, so duplicates are possible. When memory runs out the node's list is unchanged, though a
// copy already made stays in the pool.
STATUS AddHtmlAttribute(html_node* node, const char* name, const char* value) {
    HtmlTree* tree = TreeOf(node);
    if (!tree || !name) return STATUS_BAD_ARGUMENT;
    AttrChunk* chunk = tree->attrs;
    if (!chunk || chunk->used == kAttrsPerChunk) {
        chunk = static_cast<AttrChunk*>(MemAlloc(sizeof(AttrChunk)));
        if (!chunk) return STATUS_OUT_OF_MEMORY;
        chunk->used = 0;
        chunk->next = tree->attrs;
        tree->attrs = chunk;
    }
    char* name_copy = NewHtmlString(node, name, strlen(name));
    char* value_copy = value ? NewHtmlString(node, value, strlen(value)) : nullptr;
    if (!name_copy || (value && !value_copy)) return STATUS_OUT_OF_MEMORY;
    // The slot is taken only after both copies succeeded, so a failure uses none up.
    html_attr* attr = &chunk->attrs[chunk->used++];
    attr->next = nullptr;
    attr->name = name_copy;
    attr->value = value_copy;
    // The last one appended is still the last unless another came after
    // it: lists are changed through the functions here, which keep it.
    html_attr** end = tree->appended_to == node && node->attributes && !tree->appended->next
                          ? &tree->appended->next
                          : &node->attributes;
    while (*end) end = &(*end)->next;
    *end = attr;
    tree->appended_to = node;
    tree->appended = attr;
    Changed();
    return NOERROR;
}

void SetHtmlAttributes(html_node* node, html_attr* list) {
    if (!node) return;
    HtmlTree* tree = TreeOf(node);
    // The remembered attribute may not be in the new list, so it is forgotten and the next append
    // walks from the start.
    if (tree && tree->appended_to == node) tree->appended_to = nullptr;
    node->attributes = list;
    Changed();
}

void RemoveHtmlAttribute(html_node* node, const html_attr* gone) {
    if (!node || !gone) return;
    html_attr* previous = nullptr;
    for (html_attr** link = &node->attributes; *link; previous = *link, link = &(*link)->next) {
        if (*link != gone) continue;
        *link = gone->next;
        HtmlTree* tree = TreeOf(node);
        if (tree && tree->appended_to == node && tree->appended == gone) {
            // Were the removed attribute still remembered, the next one would be hung on it and
            // lost from the list, so the one before takes its place.
            tree->appended = previous;
            if (!previous) tree->appended_to = nullptr;
        }
        Changed();
        return;
    }
}

int HtmlNodeInTree(const html_node* node) { return TreeOf(node) != nullptr; }

// The child must be detached already, because the links of its old parent and siblings are not
// repaired. Its own children come along.
void AppendHtmlChild(html_node* parent, html_node* child) {
    if (!parent || !child) return;
    Changed();
    child->next = nullptr;
    LinkLast(parent, child);
}

// Returns 1 only when links agree in both directions and each text range fits text_length. The
// walk does not recurse, so deep nesting costs no stack.
int CheckHtmlTree(const html_node* root, DWORD text_length) {
    if (check_failure_forced || !root || root->parent || root->prev || root->next) return 0;
    if (root->type != HTML_ROOT_NODE || !TextInBounds(root, text_length)) return 0;
    const HtmlTree* tree = reinterpret_cast<const HtmlTree*>(root);
    // One step per node in document order, each node's links checked as
    // the walk steps onto it and each list's last link as it leaves the
    // list. A cycle would make the walk visit more nodes than the tree has.
    DWORD budget = tree->node_count ? tree->node_count - 1 : 0;
    const html_node* parent = root;
    const html_node* previous = nullptr;
    const html_node* node = root->content;
    for (;;) {
        // At the end of a list the parent becomes the sibling just passed, and the walk goes on
        // with what follows it. Arriving back at the root means that everything has been checked.
        if (!node) {
            if (parent->last != previous) return 0;
            if (parent == root) return 1;
            previous = parent;
            node = parent->next;
            parent = parent->parent;
            continue;
        }
        // A root with two children has a node_count of 3 and a budget of 2, so stepping onto a
        // third node fails.
        if (budget-- == 0 || node->parent != parent || node->prev != previous || !TextInBounds(node, text_length))
            return 0;
        if (node->content) {
            parent = node;
            previous = nullptr;
            node = node->content;
            continue;
        }
        // No first child but a last one: the two ends of the child list disagree.
        if (node->last) return 0;
        previous = node;
        node = node->next;
    }
}

void SetHtmlTreeCheckFailure(int on) { check_failure_forced = on; }

DWORD HtmlTreeChanges() { return tree_changes.load(std::memory_order_relaxed); }

void NoteHtmlTreeChange() { Changed(); }

// Adds the name after a space without checking whether it is already listed. The joined value is a
// new string, and the old one stays in the pool.
STATUS AddClass(html_node* node, const char* class_name) {
    if (!node || !class_name) return STATUS_BAD_ARGUMENT;
    html_attr* attr = FindHtmlAttr(node, "class");
    if (!attr) return AddHtmlAttribute(node, "class", class_name);
    const size_t old_length = attr->value ? strlen(attr->value) : 0;
    const size_t add_length = strlen(class_name);
    // Joining "ab" and "cd" asks for 2 + 1 + 2 = 5 bytes; NewHtmlString adds the one for the
    // terminator. An empty old value gets no space.
    char* value = NewHtmlString(node, nullptr, old_length + (old_length ? 1 : 0) + add_length);
    if (!value) return STATUS_OUT_OF_MEMORY;
    char* at = value;
    if (old_length) {
        memcpy(at, attr->value, old_length);
        at += old_length;
        *at++ = ' ';
    }
    memcpy(at, class_name, add_length);
    at[add_length] = 0;
    attr->value = value;
    Changed();
    return NOERROR;
}

// Unlinks the node together with its children and returns the sibling that followed it, so that a
// loop over the list can go on.
html_node* DiscardElement(html_node* node) {
    if (!node) return nullptr;
    Changed();
    html_node* next = node->next;
    if (node->prev)
        node->prev->next = next;
    else if (node->parent && node->parent->content == node)
        node->parent->content = next;
    if (next)
        next->prev = node->prev;
    else if (node->parent && node->parent->last == node)
        node->parent->last = node->prev;
    // From here TreeOf finds no root for the node, but its memory lives on in the pool and
    // AppendHtmlChild can link it again.
    node->parent = node->prev = node->next = nullptr;
    return next;
}

// The node must not be null. The first match in list order wins.
html_attr* FindListedHtmlAttr(const html_node* node, const char* name) {
    if (!name) return nullptr;
    for (html_attr* attr = node->attributes; attr; attr = attr->next)
        if (attr->name && SameAsciiName(attr->name, name)) return attr;
    return nullptr;
}

// Looks only at the direct children of the first head in the first html element, and the first
// meta that yields a charset wins. Returns 1 with the buffer filled, else 0 with any usable buffer
// emptied.
int FindCharsetFromMeta(const html_node* root, char* buffer, size_t size) {
    if (buffer && size) buffer[0] = 0;
    if (!root || !buffer || !size) return 0;
    const html_node* html = root->content;
    while (html && !(IsHtmlElement(html) && IsHtmlTag(html, TAG_HTML))) html = html->next;
    const html_node* head = html ? html->content : nullptr;
    while (head && !(IsHtmlElement(head) && IsHtmlTag(head, TAG_HEAD))) head = head->next;
    if (!head) return 0;
    for (const html_node* meta = head->content; meta; meta = meta->next) {
        if (!IsHtmlElement(meta) || !IsHtmlTag(meta, TAG_META)) continue;
        const html_attr* name = FindHtmlAttr(meta, "name");
        if (!name || !name->value || strcasecmp(name->value, "content-type") != 0) continue;
        const html_attr* content = FindHtmlAttr(meta, "content");
        if (!content || !content->value) continue;
        if (ExtractPropertySized(content->value, "charset=", buffer, size)) return 1;
    }
    buffer[0] = 0;
    return 0;
}

std::string HtmlTreeText(const html_node* root, const BYTE* text, DWORD text_length, int escape_high) {
    std::string out;
    if (!root) return out;
    int depth = 0;
    const html_node* node = root->content;
    while (node) {
        out.append(2 * static_cast<size_t>(depth), ' ');
        // An empty, reversed or overlong range counts as no text, so bad offsets print as nothing
        // instead of reading past the buffer.
        const bool has_text = text && node->end > node->start && node->end <= text_length;
        const char* own = has_text ? reinterpret_cast<const char*>(text) + node->start : "";
        const size_t own_length = has_text ? node->end - node->start : 0;
        switch (node->type) {
        case HTML_TEXT_NODE:
            out += '"';
            AppendEscaped(out, own, own_length, escape_high);
            out += '"';
            break;
        case HTML_COMMENT_TAG:
            out += "<!--";
            AppendEscaped(out, own, own_length, escape_high);
            out += "-->";
            break;
        case HTML_DOCTYPE_TAG:
            out += "<!DOCTYPE>";
            break;
        case HTML_START_TAG:
        case HTML_START_END_TAG:
            out += '<';
            out += node->element ? node->element : "?";
            for (const html_attr* attr = node->attributes; attr; attr = attr->next) {
                out += ' ';
                out += attr->name ? attr->name : "?";
                if (attr->value) {
                    out += "=\"";
                    AppendEscaped(out, attr->value, strlen(attr->value), escape_high);
                    out += '"';
                }
            }
            out += '>';
            break;
        default:
            out += '[' + std::to_string(node->type) + "] ";
            if (node->element) out += node->element;
            if (has_text) {
                out += " \"";
                AppendEscaped(out, own, own_length, escape_high);
                out += '"';
            }
            break;
        }
        out += '\n';
        if (node->content) {
            node = node->content;
            depth++;
            continue;
        }
        // Climbs until a node has a next sibling, dropping one indent per level. Meeting the
        // starting node ends the walk, so siblings of that node are not printed.
        while (node && !node->next) {
            node = node->parent;
            depth--;
            if (node == root) node = nullptr;
        }
        if (node) node = node->next;
    }
    return out;
}
