// Whether two definition chains locate the same targets, for the definition
// tests and the definition fuzz target. Header only: the fuzz target links
// no test support.
#ifndef TESTS_SUPPORT_SAME_CHAIN_H
#define TESTS_SUPPORT_SAME_CHAIN_H

#include <cstring>

#include "engine/definition.h"

// A range end not above its value is no range.
inline bool SameChain(const chunkdef_info* a, const chunkdef_info* b) {
    for (; a && b; a = a->next, b = b->next) {
        if (a->relation != b->relation || a->target_type != b->target_type || a->match_kind != b->match_kind ||
            a->quoted != b->quoted || a->occurrence_count != b->occurrence_count)
            return false;
        if ((a->match_text == nullptr) != (b->match_text == nullptr)) return false;
        if (a->match_text && std::strcmp(a->match_text, b->match_text) != 0) return false;
        for (int i = 0; i < a->occurrence_count; ++i) {
            WORD endA = a->range_ends[i] > a->occurrences[i] ? a->range_ends[i] : 0;
            WORD endB = b->range_ends[i] > b->occurrences[i] ? b->range_ends[i] : 0;
            if (a->occurrences[i] != b->occurrences[i] || endA != endB) return false;
        }
    }
    return a == nullptr && b == nullptr;
}

#endif
