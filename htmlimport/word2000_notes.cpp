/*
 * Walks libtidy's tree in document order and records the nodes of interest in one file-wide store:
 * a list of notes in page order and an index from node address to list position. NoteWord2000Page
 * empties and refills the store. Word2000NodeCopied then uses the index to write each copy's
 * pointer into its note, so it has to run after the noting and before anyone reads the node
 * fields. Being a single store, it holds one page at a time.
 */
#include "htmlimport/word2000_notes.h"

#include <string.h>
#include <strings.h>
#include <tidy/tidybuffio.h>

namespace {

word2000_notes current;

bool IsNamed(TidyNode node, const char* name) {
    ctmbstr element = tidyNodeGetName(node);
    return element && strcasecmp(element, name) == 0;
}

bool IsElement(TidyNode node) {
    const TidyNodeType type = tidyNodeGetType(node);
    return type == TidyNode_Start || type == TidyNode_StartEnd;
}

TidyAttr FindAttr(TidyNode node, const char* name) {
    for (TidyAttr attr = tidyAttrFirst(node); attr; attr = tidyAttrNext(attr)) {
        ctmbstr attr_name = tidyAttrName(attr);
        if (attr_name && strcasecmp(attr_name, name) == 0) return attr;
    }
    return nullptr;
}

TidyNode ChildNamed(TidyNode parent, const char* name) {
    for (TidyNode node = tidyGetChild(parent); node; node = tidyGetNext(node))
        if (IsElement(node) && IsNamed(node, name)) return node;
    return nullptr;
}

// The next node in document order below top, or null.
TidyNode NextInOrder(TidyNode node, TidyNode top) {
    if (TidyNode child = tidyGetChild(node)) return child;
    // Without a child, climbs until some ancestor has a next sibling. Stopping at top keeps the
    // walk from running on into top's own siblings.
    while (node && node != top) {
        if (TidyNode next = tidyGetNext(node)) return next;
        node = tidyGetParent(node);
    }
    return nullptr;
}

// A section node's text starts like this ("if !supportLists", "endif").
bool SectionIs(TidyDoc doc, TidyNode node, const char* word, TidyBuffer* buffer) {
    tidyBufClear(buffer);
    if (!tidyNodeGetValue(doc, node, buffer) || !buffer->bp) return false;
    const char* text = reinterpret_cast<const char*>(buffer->bp);
    size_t length = buffer->size;
    while (length && (*text == ' ' || *text == '[')) text++, length--;
    const size_t word_length = strlen(word);
    // The length test comes first so that the comparison stays within the buffer's bytes. It is a
    // prefix match: "[if !supportLists]" loses its bracket, and its first two characters then
    // match "if".
    return length >= word_length && strncasecmp(text, word, word_length) == 0;
}

void Add(word2000_note note) {
    // The size before the push is the position the note is about to take, 0 for the first.
    // Positions stay valid when the vector grows and moves its notes, as pointers would not.
    current.by_tidy_node.emplace(note.tidy_node, current.notes.size());
    current.notes.push_back(std::move(note));
}

}  // namespace

word2000_notes& CurrentWord2000Notes() { return current; }

void ClearWord2000Notes() {
    current.notes.clear();
    current.notes.shrink_to_fit();
    current.by_tidy_node.clear();
}

bool IsWord2000Page(TidyDoc doc) {
    TidyNode html = ChildNamed(tidyGetRoot(doc), "html");
    if (!html) return false;
    if (FindAttr(html, "xmlns:o")) return true;
    TidyNode head = ChildNamed(html, "head");
    if (!head) return false;
    for (TidyNode node = tidyGetChild(head); node; node = tidyGetNext(node)) {
        if (!IsElement(node) || !IsNamed(node, "meta")) continue;
        TidyAttr name = FindAttr(node, "name");
        ctmbstr name_value = name ? tidyAttrValue(name) : nullptr;
        // A meta that is not a generator, or one that names another program, does not end the
        // search; a later one can still match.
        if (!name_value || strcasecmp(name_value, "generator") != 0) continue;
        TidyAttr content = FindAttr(node, "content");
        ctmbstr content_value = content ? tidyAttrValue(content) : nullptr;
        if (content_value && strcasestr(content_value, "Microsoft")) return true;
    }
    return false;
}

void NoteWord2000Page(TidyDoc doc, bool section_texts) {
    ClearWord2000Notes();
    TidyNode root = tidyGetRoot(doc);
    TidyBuffer buffer;
    tidyBufInit(&buffer);
    int open_sections = 0;
    for (TidyNode node = tidyGetChild(root); node; node = NextInOrder(node, root)) {
        const TidyNodeType type = tidyNodeGetType(node);
        if (type == TidyNode_Section && section_texts) {
            if (SectionIs(doc, node, "endif", &buffer)) {
                // A stray endif leaves the count at 0. Sections may nest: after if, if, endif the
                // count is 1, so text there is still noted.
                if (open_sections) open_sections--;
            } else if (SectionIs(doc, node, "if", &buffer)) {
                open_sections++;
            }
        } else if (type == TidyNode_Text && open_sections) {
            word2000_note note = {};
            note.kind = WORD2000_SECTION_TEXT;
            note.tidy_node = node;
            Add(std::move(note));
        } else if (type == TidyNode_Start || type == TidyNode_StartEnd) {
            TidyAttr class_attr = FindAttr(node, "class");
            TidyAttr style_attr = FindAttr(node, "style");
            // The loop step still descends into this element's children.
            if (!class_attr && !style_attr) continue;
            word2000_note note = {};
            note.kind = WORD2000_ELEMENT;
            note.tidy_node = node;
            if (class_attr) {
                // Set even when the attribute has no value, which tells an empty attribute from an
                // absent one.
                note.has_class = true;
                if (ctmbstr value = tidyAttrValue(class_attr)) note.class_value = value;
            }
            if (style_attr) {
                note.has_style = true;
                if (ctmbstr value = tidyAttrValue(style_attr)) note.style_value = value;
            }
            Add(std::move(note));
        }
    }
    tidyBufFree(&buffer);
}

void Word2000NodeCopied(void*, TidyNode from, html_node* to) {
    // Copies of nodes that were never noted are ignored.
    auto found = current.by_tidy_node.find(from);
    if (found != current.by_tidy_node.end()) current.notes[found->second].node = to;
}
