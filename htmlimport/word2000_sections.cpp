#include "htmlimport/word2000_sections.h"

#include <string.h>
#include <tidy/tidybuffio.h>

#include <vector>

namespace {

enum section_kind { SECTION_NONE, SECTION_OTHER, SECTION_IF, SECTION_IF_VML, SECTION_ENDIF, SECTION_UNCLEAR };

// libtidy's own test, byte for byte: 1 when the text starts with word, 0
// when it does not, -1 when the text ends inside it.
int StartsWith(const unsigned char* text, size_t length, const char* word) {
    const size_t word_length = strlen(word);
    const size_t compared = length < word_length ? length : word_length;
    if (compared && memcmp(text, word, compared) != 0) return 0;
    return length >= word_length ? 1 : -1;
}

section_kind Kind(TidyDoc doc, TidyNode node, TidyBuffer* buffer) {
    if (tidyNodeGetType(node) != TidyNode_Section) return SECTION_NONE;
    tidyBufClear(buffer);
    if (!tidyNodeGetValue(doc, node, buffer)) return SECTION_UNCLEAR;
    const unsigned char* text = buffer->bp;
    const size_t length = text ? buffer->size : 0;
    const int is_if = StartsWith(text, length, "if");
    const int is_vml = StartsWith(text, length, "if !vml");
    const int is_endif = StartsWith(text, length, "endif");
    if (is_if < 0 || is_vml < 0 || is_endif < 0) return SECTION_UNCLEAR;
    if (is_vml) return SECTION_IF_VML;
    if (is_if) return SECTION_IF;
    return is_endif ? SECTION_ENDIF : SECTION_OTHER;
}

// The children of parent as the clean-up's emphasis merge leaves them: a b
// directly inside a b (an i inside an i) gives way to its own children.
void MergedChildren(TidyNode parent, std::vector<TidyNode>* out) {
    const TidyTagId parent_id = tidyNodeGetId(parent);
    const bool merges = parent_id == TidyTag_B || parent_id == TidyTag_I;
    std::vector<TidyNode> pending;  // next siblings still to take, innermost last
    TidyNode node = tidyGetChild(parent);
    while (node || !pending.empty()) {
        if (!node) {
            node = pending.back();
            pending.pop_back();
            continue;
        }
        if (merges && tidyNodeGetId(node) == parent_id) {
            pending.push_back(tidyGetNext(node));
            node = tidyGetChild(node);
            continue;
        }
        out->push_back(node);
        node = tidyGetNext(node);
    }
}

const size_t kNullNode = static_cast<size_t>(-1);

// From the "if" section at start, the index of the node libtidy's pruning
// goes on from (count at the end), or kNullNode where it would read
// through a null node.
size_t Prune(const std::vector<section_kind>& kinds, size_t start) {
    const size_t count = kinds.size();
    size_t depth = 1;  // pruning sections still open
    size_t at = start;
    for (;;) {
        if (at >= count) return kNullNode;
        ++at;  // the node in hand is dropped unread
        if (at >= count) {
            if (--depth == 0) return count;
            continue;
        }
        if (kinds[at] == SECTION_IF || kinds[at] == SECTION_IF_VML) {
            ++depth;
        } else if (kinds[at] == SECTION_ENDIF) {
            ++at;
            if (--depth == 0) return at;
        }
    }
}

}  // namespace

bool Word2000SectionsPrunable(TidyDoc doc) {
    TidyBuffer buffer;
    tidyBufInit(&buffer);
    bool prunable = true;
    std::vector<TidyNode> parents(1, tidyGetRoot(doc));
    std::vector<TidyNode> siblings;
    std::vector<section_kind> kinds;
    while (prunable && !parents.empty()) {
        const TidyNode parent = parents.back();
        parents.pop_back();
        siblings.clear();
        MergedChildren(parent, &siblings);
        kinds.clear();
        for (TidyNode node : siblings) {
            kinds.push_back(Kind(doc, node, &buffer));
            if (kinds.back() == SECTION_UNCLEAR) prunable = false;
        }
        size_t at = 0;
        while (prunable && at < siblings.size()) {
            if (kinds[at] == SECTION_IF) {
                at = Prune(kinds, at);
                if (at == kNullNode) prunable = false;
                continue;
            }
            // Other sections are dropped; elements are walked in turn.
            if (kinds[at] == SECTION_NONE) parents.push_back(siblings[at]);
            ++at;
        }
    }
    tidyBufFree(&buffer);
    return prunable;
}
