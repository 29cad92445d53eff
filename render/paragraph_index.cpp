/*
 * Walks the record list once, files definitions and style names in two vectors sorted by id and
 * then by record number, and answers each lookup with a binary search. The context owns the index
 * through paragraph_records, where null means that there is none. Entries point into the record
 * list and copy nothing from it, so the records must outlive the index.
 */
#include "render/paragraph_index.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "render/generation_context.h"
#include "render/record_walk.h"

namespace {

constexpr WORD kStyleName = 0xA6;
constexpr DWORD kDefinitionId = 4;
constexpr DWORD kStyleNameId = 8;

struct index_entry {
    WORD id;
    WORD number;  // record number: ascending along the list
    DWORD ordinal;
    const record_storage* node;
};

bool Before(const index_entry& a, const index_entry& b) { return a.id < b.id || (a.id == b.id && a.number < b.number); }

const record_storage* Latest(const std::vector<index_entry>& entries, const record_storage* node, WORD id,
                             DWORD* ordinal) {
    if (ordinal) *ordinal = 0;
    if (!node) return nullptr;
    const index_entry key{id, node->count, 0, nullptr};
    // The search lands on the first entry not below (id, node's number), so the entry before it is
    // the candidate. With (5,10), (5,40), (7,20), id 5 at record 30 yields (5,10); id 7 at record
    // 15 has (5,40) before it, whose id differs, so the answer is null.
    const auto at = std::lower_bound(entries.begin(), entries.end(), key, Before);
    if (at == entries.begin() || (at - 1)->id != id) return nullptr;
    if (ordinal) *ordinal = (at - 1)->ordinal;
    return (at - 1)->node;
}

}  // namespace

struct paragraph_index {
    std::vector<index_entry> definitions;
    std::vector<index_entry> style_names;
};

// Resetting the pointer makes a second call harmless and turns later lookups into misses.
void FreeParagraphIndex(html_generation_context* context) {
    if (!context) return;
    delete context->paragraph_records;
    context->paragraph_records = nullptr;
}

void BuildParagraphIndex(html_generation_context* context, const record_storage* first) {
    if (!context) return;
    // Dropped before the allocation, so a failed build can't leave entries of an earlier list
    // behind.
    FreeParagraphIndex(context);
    paragraph_index* index = new (std::nothrow) paragraph_index;
    if (!index) return;
    try {
        DWORD definitions = 0;
        DWORD styleNames = 0;
        for (const record_storage* node = first; node; node = node->next) {
            WORD id = 0;
            if (node->signature == SIG_CD_PABDEFINITION) {
                // Counted before the id is read: a record too short for its id still takes a
                // place, so if the second of three is short, the third keeps ordinal 3.
                ++definitions;
                if (RecordWord(node, kDefinitionId, &id))
                    index->definitions.push_back(index_entry{id, node->count, definitions, node});
            } else if (node->signature == kStyleName) {
                ++styleNames;
                if (RecordWord(node, kStyleNameId, &id))
                    index->style_names.push_back(index_entry{id, node->count, styleNames, node});
            }
        }
        // Stable: records of one id keep their order along the list.
        std::stable_sort(index->definitions.begin(), index->definitions.end(), Before);
        std::stable_sort(index->style_names.begin(), index->style_names.end(), Before);
    } catch (const std::bad_alloc&) {
        delete index;
        return;
    }
    // Published only once both vectors are sorted, as the binary search needs.
    context->paragraph_records = index;
}

bool HaveParagraphIndex(const html_generation_context* context) { return context && context->paragraph_records; }

namespace {

// The member pointer selects the vector to search, so both public lookups share one miss path.
const record_storage* IndexedBefore(const html_generation_context* context,
                                    std::vector<index_entry> paragraph_index::*records, const record_storage* node,
                                    WORD id, DWORD* ordinal) {
    if (!HaveParagraphIndex(context)) {
        if (ordinal) *ordinal = 0;
        return nullptr;
    }
    return Latest(context->paragraph_records->*records, node, id, ordinal);
}

}  // namespace

const record_storage* IndexedDefinitionBefore(const html_generation_context* context, const record_storage* node,
                                              WORD id, DWORD* ordinal) {
    return IndexedBefore(context, &paragraph_index::definitions, node, id, ordinal);
}

const record_storage* IndexedStyleNameBefore(const html_generation_context* context, const record_storage* node,
                                             WORD id, DWORD* ordinal) {
    return IndexedBefore(context, &paragraph_index::style_names, node, id, ordinal);
}
