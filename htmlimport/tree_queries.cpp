/*
 * Answers questions about the parse tree by following its parent, next and content links, and
 * turns node text into platform text. The element searches hand a match test to one shared
 * descent, while the text search and the ancestor lookups walk the links themselves; returned
 * nodes still belong to the tree, whereas attribute values come back as fresh copies. Text nodes
 * hold offsets into the lexer's buffer, so reading their text needs the context that carries that
 * lexer. Translation loads the source character set, converts into the caller's buffer and falls
 * back to copying bytes, with cuts made between characters.
 */
#include "htmlimport/tree_queries.h"

#include <strings.h>

#include <cstring>

#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parser_input.h"
#include "platform/nls.h"
#include "platform/status.h"

namespace {

// A null on either side matches nothing, which lets callers pass null for an unused second name.
bool NameIs(const char* name, const char* wanted) { return name && wanted && SameAsciiName(name, wanted); }

// Accepts start tags alone, unlike IsNamedElement, which leaves the choice of node types to
// IsHtmlElement.
bool IsNamedStart(const html_node* node, const char* a, const char* b) {
    return node && node->type == HTML_START_TAG && node->element &&
           (NameIs(node->element, a) || NameIs(node->element, b));
}

bool IsNamedElement(const html_node* node, const char* a, const char* b) {
    return IsHtmlElement(node) && node->element && (NameIs(node->element, a) || NameIs(node->element, b));
}

// The offsets are half open: start 5 and end 8 mean three bytes, and equal offsets mean an empty
// text.
bool HasText(const html_node* node) { return node && node->type == HTML_TEXT_NODE && node->end > node->start; }

// The text must not be null. The copy includes the terminating zero, and null comes back when
// MemAlloc gives no block.
char* CopyText(const char* text) {
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MemAlloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// The search order shared by the two element searches: a sibling list
// examined whole, then each member's children in turn, the same way. The
// list being descended is found again through its members' parent, so no
// stack is needed. match(node) says whether to return node.
template <typename Match>
html_node* SearchLists(const html_node* start, Match match) {
    // The whole list is tested before any children. With siblings A and B, where A holds C and D
    // and C holds E, the order is A, B, C, D, E, then B's children.
    for (const html_node* n = start; n; n = n->next)
        if (match(n)) return const_cast<html_node*>(n);
    const html_node* member = start;  // the member whose children come next
    const html_node* owner = nullptr;  // parent of member's list below start's
    long depth = 0;
    while (true) {
        while (member && !member->content) member = member->next;
        if (member) {
            const html_node* list = member->content;
            for (const html_node* n = list; n; n = n->next)
                if (match(n)) return const_cast<html_node*>(n);
            owner = member;
            member = list;
            depth++;
            continue;
        }
        // Depth 0 is start's own list. Stopping here keeps the search from climbing to start's
        // parent, and owner may be null by now.
        if (depth == 0) return nullptr;
        // The list below owner is used up, so the descent resumes with owner's next sibling; its
        // own list was already tested on the way down.
        member = owner->next;
        owner = owner->parent;
        depth--;
    }
}

// Cuts a copy between characters of the set (info; null for the platform
// set): the bytes of the whole characters within limit.
WORD WholeCharacters(const BYTE* text, DWORD length, DWORD limit, NLS_PINFO info, bool utf8) {
    // The casts keep the value because callers pass limits that fit in 16 bits.
    if (length <= limit) return (WORD)length;
    return (WORD)WholeCharacterBytesWithin(text, length, limit, info, utf8);
}

WORD Finish(char* destination, WORD length) {
    destination[length] = '\0';
    return length;
}

}  // namespace

DWORD WholeCharacterBytesWithin(const BYTE* text, DWORD length, DWORD limit, NLS_PINFO info, bool utf8) {
    if (utf8) {
        // Backs up while the byte at the cut is a continuation byte. For 61 C3 A9 and limit 2, the
        // cut moves from A9 to C3 and 1 is returned. Reading text[limit] is why length must exceed
        // limit.
        DWORD cut = limit;
        while (cut > 0 && (text[cut] & 0xC0) == 0x80) cut--;
        return cut;
    }
    DWORD used = 0;
    while (used < limit) {
        // At most 7 bytes are copied into 8 zeroed ones, so the measured piece ends in a zero even
        // at the end of the text.
        BYTE piece[8] = {0};
        const DWORD left = length - used;
        std::memcpy(piece, text + used, left < 7 ? left : 7);
        WORD bytes = 1;
        // A character that cannot be measured counts as one byte, so the loop keeps advancing.
        if (NLS_string_bytes(piece, 1, &bytes, info) != NOERROR || bytes == 0) bytes = 1;
        if (used + bytes > limit) break;
        used += bytes;
    }
    return used;
}

html_attr* FindAttr(const html_node* node, const char* name) { return FindHtmlAttr(node, name); }

char* FindAttrValue(const html_node* node, const char* name) {
    const html_attr* attr = FindAttr(node, name);
    if (!attr) return nullptr;
    // An attribute without a value yields an empty copy, so callers can tell it from a missing
    // attribute, which yields null.
    return CopyText(attr->value ? attr->value : "");
}

char* FindAttrValueIncludingParents(const html_node* node, const char* name, const char* first,
                                    const char* second) {
    if (!node || !name) return nullptr;
    // An empty value is still a non-null copy and ends the search here, before any ancestor is
    // asked.
    if (char* value = FindAttrValue(node, name)) return value;
    const html_node* ancestor = FindAncestorTag(node, first, nullptr);
    if (!ancestor) return nullptr;
    if (char* value = FindAttrValue(ancestor, name)) return value;
    const html_node* above = FindAncestorTag(ancestor, second, nullptr);
    return above ? FindAttrValue(above, name) : nullptr;
}

html_node* FindTagWithAttributeValue(const html_node* start, const char* element, const char* attr,
                                     const char* value) {
    if (!start || !element || !attr || !value) return nullptr;
    return SearchLists(start, [&](const html_node* n) {
        if (!IsNamedElement(n, element, nullptr)) return false;
        const html_attr* found = FindHtmlAttr(n, attr);
        // An attribute without a value matches nothing, not even an empty wanted value.
        return found && found->value && strcasecmp(found->value, value) == 0;
    });
}

html_node* FindTagRecursively(const html_node* start, const char* a, const char* b, const html_node* after,
                              int* passed) {
    if (!start || !a) return nullptr;
    int local = 0;
    int* met = passed ? passed : &local;
    return SearchLists(start, [&](const html_node* n) {
        if (!IsNamedElement(n, a, b)) return false;
        // Once the shared flag is set, by this search or an earlier one, the after node gets no
        // special treatment and matching elements are returned straight away.
        if (after && !*met) {
            if (n == after) *met = 1;
            return false;
        }
        return true;
    });
}

html_node* FindTextBelow(const html_node* node, const html_node* after, WORD minimum_end) {
    if (!node) return nullptr;
    // When the node itself is a text, minimum_end is not consulted.
    if (HasText(node)) return node != after ? const_cast<html_node*>(node) : nullptr;
    // The after node is met once at most; what meeting it changes holds
    // for the rest of that sibling list and below, as a nested search's
    // own copies would.
    const html_node* current_after = after;
    WORD current_minimum = minimum_end;
    // Depth of the list in which the after node was met, or -1 while no change is in force; the
    // node's children are at depth 1.
    long changed_at = -1;
    long depth = 1;
    const html_node* n = node->content;
    while (n) {
        if (HasText(n)) {
            if (n == current_after) {
                // With an after node ending at 20 and minimum_end 0, a later sibling text ending
                // at 20 is skipped and one ending at 25 is returned.
                if ((WORD)n->end > current_minimum) current_minimum = (WORD)n->end;
                current_after = nullptr;
                changed_at = depth;
            } else if (current_minimum == 0 || n->end > current_minimum) {
                return const_cast<html_node*>(n);
            }
        } else if (n->content) {
            n = n->content;
            depth++;
            continue;
        }
        while (n && !n->next) {
            n = n->parent;
            depth--;
            // Back at the starting node: its siblings lie outside the search.
            if (depth == 0) return nullptr;
            // Climbing out of the list that held the after node restores the caller's values. If
            // it was met at depth 2, texts at depth 1 are again measured against minimum_end.
            if (changed_at > depth) {
                current_after = after;
                current_minimum = minimum_end;
                changed_at = -1;
            }
        }
        if (n) n = n->next;
    }
    return nullptr;
}

WORD CountAncestorTags(const html_node* node, const char* a, const char* b) {
    if (!node || !a || !*a) return 0;
    DWORD count = 0;
    for (const html_node* up = node->parent; up; up = up->parent)
        if (IsNamedStart(up, a, b)) count++;
    return (WORD)count;
}

html_node* FindAncestorTag(const html_node* node, const char* a, const char* b) {
    if (!node || !a || !*a) return nullptr;
    for (const html_node* up = node->parent; up; up = up->parent)
        if (IsNamedStart(up, a, b)) return const_cast<html_node*>(up);
    return nullptr;
}

html_node* FindAncestorTagged(const html_node* node, html_tag_id id) {
    if (!node) return nullptr;
    for (const html_node* up = node->parent; up; up = up->parent)
        if (IsStartTagged(up, id)) return const_cast<html_node*>(up);
    return nullptr;
}

WORD CopyTranslatedTextNode(const html_import_context* context, const html_node* node, char* destination,
                            WORD capacity, const char* fallback) {
    if (!destination || capacity == 0) return 0;
    const html_lexer* lexer = context ? context->lexer : nullptr;
    // A node whose end lies past the lexer's length is treated like one without text, so the
    // buffer is not read beyond its filled part.
    if (!HasText(node) || !lexer || !lexer->text || node->end > lexer->length) {
        if (!fallback) fallback = "";
        const WORD length = WholeCharacters(reinterpret_cast<const BYTE*>(fallback), std::strlen(fallback),
                                            capacity - 1u, nullptr, false);
        std::memcpy(destination, fallback, length);
        return Finish(destination, length);
    }
    return CopyTranslatedText(context, lexer->text + node->start, node->end - node->start, destination, capacity);
}

WORD CopyTranslatedText(const html_import_context* context, const BYTE* text, DWORD length, char* destination,
                        WORD capacity) {
    if (!destination || capacity == 0) return 0;
    // One byte is kept for the terminating zero, so capacity 10 leaves room for 9 bytes of text.
    const DWORD room = capacity - 1u;
    if (!text) length = 0;
    const html_lexer* lexer = context ? context->lexer : nullptr;
    BYTE* target = reinterpret_cast<BYTE*>(destination);

    // Outside raw encoding the lexer holds UTF-8 whatever the page said;
    // raw text is in the page's own set, or already platform text.
    const bool raw = !lexer || lexer->encoding == HTML_INPUT_RAW;
    const WORD charset = context ? context->charset_id : 0;
    if (length == 0 || (raw && charset == 0)) {
        const WORD copied = length ? WholeCharacters(text, length, room, nullptr, false) : 0;
        if (copied) std::memcpy(target, text, copied);
        return Finish(destination, copied);
    }
    const WORD csid = raw ? charset : NLS_CS_UTF8;
    const bool utf8 = csid == NLS_CS_UTF8;
    // The length is passed on as a WORD, so longer text is shortened first; 70000 bytes of UTF-8
    // become at most 65534, ending on a whole character.
    if (length > 0xFFFE) length = utf8 ? WholeCharacters(text, length, 0xFFFE, nullptr, true) : 0xFFFE;
    NLS_PINFO info = nullptr;
    if (NLS_load_charset(csid, &info) == NOERROR) {
        // Goes in as the room available and comes back as the bytes written.
        WORD size = (WORD)room;
        const STATUS status = NLS_translate(text, (WORD)length, target, &size, NLS_TARGETISLMBCS, info);
        if (size > room) size = (WORD)room;
        // A full buffer counts as success and keeps the part that fitted. Success with no output
        // falls through to the byte copy instead.
        if (status == ERR_NLS_BUFFER_SMALL || (status == NOERROR && size > 0)) {
            NLS_unload_charset(info);
            return Finish(destination, size);
        }
    } else {
        // Marks that no set is loaded, so the unload at the end is skipped.
        info = nullptr;
    }
    // A failed translation keeps the bytes, cut between characters of the
    // source set; those of a set that cannot be loaded land as platform
    // text, so they are cut as that.
    const WORD copied = WholeCharacters(text, length, room, info, utf8);
    std::memcpy(target, text, copied);
    // Unloaded after the cut, because measuring characters still needs the set.
    if (info) NLS_unload_charset(info);
    return Finish(destination, copied);
}
