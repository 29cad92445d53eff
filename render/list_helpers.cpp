/*
 * Finds the paragraph definitions behind list paragraphs and writes the HTML list indentation that
 * follows from them. List definitions go into a registry in the context; the lookups by id first
 * pass the id through the context's id map, then search the registry and, once it is full, the
 * records. A definition counts for a reference only when it precedes it, so the searches run
 * backwards through the record chain, unless the paragraph index or the collected definitions
 * answer first. The nesting code compares a list's indent with the list paragraphs before it and
 * turns the result into inline CSS.
 */
#include "render/list_helpers.h"

#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/status.h"
#include "platform/status.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/paragraph_index.h"
#include "render/record_walk.h"

namespace {

// Paragraph definition words read here (offsets with the header).
constexpr DWORD kIdWord = 4;
constexpr DWORD kLeftMarginWord = 14;
constexpr DWORD kFlagsWord = 62;
constexpr DWORD kFlags2Word = 68;
constexpr DWORD kListIndentWord = 72;
// An offset into a paragraph reference record; the offsets above are into a definition.
constexpr DWORD kReferenceIdWord = 2;

// These two are tested in the word at 62, the five below in the word at 68; 0x0400 therefore means
// a bulleted list in one word and kNoListB in the other.
constexpr WORD kNumberedList = 0x1000;
constexpr WORD kBulletedList = 0x0400;
constexpr WORD kIndentInWord72 = 0x0004;
constexpr WORD kDiscBullets = 0x0002;
constexpr WORD kCircleBullets = 0x2000;
constexpr WORD kNoListA = 0x0100;
constexpr WORD kNoListB = 0x0400;

// Ends inside the open style attribute, as do its typed replacements, so the CSS appended later
// still lands in the attribute.
const char kPlainOpening[] = "<ul style=\"";

// The nearest paragraph definition with the id, walking back from node.
const record_storage* DefinitionBefore(const record_storage* node, WORD id) {
    for (; node != nullptr; node = node->prev) {
        WORD defined = 0;
        if (node->signature == SIG_CD_PABDEFINITION && RecordWord(node, kIdWord, &defined) && defined == id) return node;
    }
    return nullptr;
}

// The definition of a paragraph reference, searched from the record before it.
const record_storage* DefinitionOfReference(const html_generation_context* context, const record_storage* reference) {
    WORD id = 0;
    if (!RecordWord(reference, kReferenceIdWord, &id)) return nullptr;
    if (HaveParagraphIndex(context)) return IndexedDefinitionBefore(context, reference, id, nullptr);
    return DefinitionBefore(reference->prev, id);
}

// The definitions of the references met walking back over a long list.
// Searching each one afresh would walk back to its definition every time;
// the definition found for an id stays the answer for the references
// before it until the walk passes that definition.
class definition_cache {
public:
    const record_storage* DefinitionOf(const record_storage* reference) {
        WORD id = 0;
        if (!RecordWord(reference, kReferenceIdWord, &id)) return nullptr;
        for (entry& e : entries_)
            if (e.used && e.id == id) return e.definition;
        // Slots are reused in turn, so a ninth id overwrites the oldest entry; that costs a
        // repeated search but gives no wrong answer.
        entry& e = entries_[next_++ % kEntries];
        // A null result is kept too: if no definition precedes this reference, none precedes an
        // earlier one with the same id.
        e = entry{true, id, DefinitionBefore(reference->prev, id)};
        return e.definition;
    }
    // The walk reached a definition: the references before it may have
    // another one.
    void Passed(const record_storage* definition) {
        // An entry that holds null stays valid here, since the definition passed in is a real
        // record.
        for (entry& e : entries_)
            if (e.used && e.definition == definition) e.used = false;
    }

private:
    static constexpr int kEntries = 8;
    struct entry {
        bool used;
        WORD id;
        const record_storage* definition;  // null: none before
    };
    entry entries_[kEntries] = {};
    unsigned next_ = 0;
};

// A definition whose flags word can't be read counts as no list.
bool IsList(const record_storage* definition) {
    WORD flags = 0;
    return RecordWord(definition, kFlagsWord, &flags) && (flags & (kNumberedList | kBulletedList)) != 0;
}

// The list indent when the definition carries one, else the left margin.
WORD IndentOf(const record_storage* definition) {
    WORD indent = 0;
    if ((WordOr(definition, kFlags2Word, 0) & kIndentInWord72) != 0 && RecordWord(definition, kListIndentWord, &indent))
        return indent;
    return WordOr(definition, kLeftMarginWord, 0);
}

// Looks up a list definition of the given kind by its mapped id. The first registered definition
// with the id decides: if it is of the other kind the answer is null, and no further search is
// made.
record_storage* RegisteredList(const html_generation_context* context, WORD id, WORD kind) {
    if (context == nullptr) return nullptr;
    const WORD mapped = ConvertPABIDToMapping(context, id);
    WORD flags = 0;
    for (record_storage* definition : context->list_registry) {
        // Slots are filled from the front without gaps, so an empty one means the registry still
        // had room and the id was not registered.
        if (definition == nullptr) return nullptr;
        WORD defined = 0;
        if (RecordWord(definition, kIdWord, &defined) && defined == mapped)
            return RecordWord(definition, kFlagsWord, &flags) && (flags & kind) != 0 ? definition : nullptr;
    }
    // The registry is full: a list definition it could not take is found
    // in the records before the cursor, so an item with many lists keeps
    // them all.
    const record_storage* from = context->current_record ? context->current_record : context->last_record;
    const record_storage* definition = FindParagraphDefinition(context, from, mapped);
    if (definition == nullptr || !RecordWord(definition, kFlagsWord, &flags) || (flags & kind) == 0) return nullptr;
    return const_cast<record_storage*>(definition);
}

bool Contains(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

}  // namespace

WORD ListIndent(const record_storage* definition) { return IndentOf(definition); }

// Gives the first step whose limit in font_sizes is not below the point size, so the limits must
// ascend. With limits starting 8, 10, a size of 9 gives 2; a size above all six gives 7.
WORD HTMLSizeFromPointSize(const html_generation_context* context, BYTE pointSize) {
    for (WORD step = 0; step < 6; ++step)
        if (pointSize <= context->font_sizes[step]) return static_cast<WORD>(step + 1);
    return 7;
}

// Replaces the id once, by the first matching pair; the result is not looked up again. An id
// without a pair, or a null context, gives the id back.
WORD ConvertPABIDToMapping(const html_generation_context* context, WORD id) {
    if (context == nullptr) return id;
    // Clamped so that a count larger than the map can't lead the loop past the arrays.
    const WORD count = context->pabid_count < GENERATION_PABID_MAP ? context->pabid_count : GENERATION_PABID_MAP;
    for (WORD i = 0; i < count; ++i)
        if (context->pabid_from[i] == id) return context->pabid_to[i];
    return id;
}

// Takes numbered and bulleted definitions alike; the kind is tested at lookup. The same record is
// not entered twice, and when no slot is free the definition is dropped without notice, which is
// why RegisteredList falls back to the records.
void AddToOrderedList(html_generation_context* context, record_storage* definition) {
    if (context == nullptr || definition == nullptr) return;
    for (record_storage*& slot : context->list_registry) {
        if (slot == definition) return;
        if (slot == nullptr) {
            slot = definition;
            return;
        }
    }
}

record_storage* OrderedList(const html_generation_context* context, WORD id) {
    return RegisteredList(context, id, kNumberedList);
}

record_storage* UnorderedList(const html_generation_context* context, WORD id) {
    return RegisteredList(context, id, kBulletedList);
}

const record_storage* FindParagraphDefinition(const html_generation_context* context,
                                              const record_storage* reference, WORD id) {
    if (context == nullptr || reference == nullptr) return nullptr;
    // A walk back per paragraph would make long documents quadratic.
    if (HaveParagraphIndex(context)) return IndexedDefinitionBefore(context, reference, id, nullptr);
    const WORD count = context->pabdef_count < GENERATION_RECORD_LISTS ? context->pabdef_count
                                                                       : static_cast<WORD>(GENERATION_RECORD_LISTS);
    // Runs from the newest entry down, so the nearest definition wins when an id was defined more
    // than once.
    for (WORD i = static_cast<WORD>(count ? count - 1 : 0); i >= 1; --i) {
        const record_storage* definition = context->pabdefs[i];
        WORD defined = 0;
        // The record's count serves as its position: a definition at or after the reference must
        // not apply to it.
        if (definition && definition->count < reference->count && RecordWord(definition, kIdWord, &defined) &&
            defined == id)
            return definition;
    }
    // A list with room left is taken as complete, so a miss is final. With an empty or nearly full
    // list the records themselves are walked.
    if (count != 0 && count < GENERATION_RECORD_LISTS - 1) return nullptr;
    return DefinitionBefore(reference->prev, id);
}

int FirstTablecellParagraphUseless(const html_generation_context* context, const record_storage* node) {
    if (node == nullptr || (node->signature != SIG_CD_TABLECELL && node->signature != SIG_CD_NESTEDTABLECELL))
        return 0;
    const record_storage* definition = nullptr;
    // Only the first paragraph reference after the cell matters. If a definition or the end of the
    // records comes first, nothing is found and the result is 1.
    for (const record_storage* n = node->next; n != nullptr && n->signature != SIG_CD_PABDEFINITION; n = n->next) {
        if (n->signature != SIG_CD_PABREFERENCE) continue;
        WORD id = 0;
        if (RecordWord(n, kReferenceIdWord, &id))
            definition = FindParagraphDefinition(context, n, ConvertPABIDToMapping(context, id));
        break;
    }
    if (definition == nullptr) return 1;
    const WORD flags2 = WordOr(definition, kFlags2Word, 0);
    WORD indent = 0;
    // With the indent flag set, an indent of 20 gives 1, while 21 goes on to the next test.
    if ((flags2 & kIndentInWord72) != 0 && RecordWord(definition, kListIndentWord, &indent) && indent < 21) return 1;
    WORD flags = 0;
    // Both no-list bits must be set, and the paragraph must not be a list itself.
    if ((flags2 & (kNoListA | kNoListB)) == (kNoListA | kNoListB) && RecordWord(definition, kFlagsWord, &flags) &&
        (flags & (kNumberedList | kBulletedList)) == 0)
        return 1;
    return 0;
}

// Completes the list's open style attribute: may swap the plain opening for one with a bullet
// type, then appends the padding and margin that style lacks. The style text is only searched, not
// written; null counts as having neither. A node whose definition is missing or no list gives
// STATUS_BAD_ARGUMENT before any output.
STATUS HandleSpecialListNesting(html_generation_context* context, const record_storage* node, const char* style) {
    if (context == nullptr || node == nullptr) return STATUS_BAD_ARGUMENT;
    if (Contains(style, "padding-left") && Contains(style, "margin-left")) return NOERROR;
    const record_storage* definition = DefinitionOfReference(context, node);
    if (definition == nullptr || !IsList(definition)) return STATUS_BAD_ARGUMENT;

    STATUS status = NOERROR;
    const WORD flags2 = WordOr(definition, kFlags2Word, 0);
    // Circle wins when both bits are set.
    const char* typed = (flags2 & kCircleBullets) != 0 ? "<ul type=\"circle\" style=\""
                        : (flags2 & kDiscBullets) != 0 ? "<ul type=\"disc\" style=\""
                                                       : nullptr;
    const DWORD plain = sizeof(kPlainOpening) - 1;
    // Only text still in the buffer can be replaced.
    if (typed != nullptr && OutputEndsWith(context, kPlainOpening, true) &&
        context->buffer_used - context->buffer_processed >= plain) {
        TruncateOutput(context, plain);
        status = AppendOutputString(context, typed);
        if (status != NOERROR) return status;
    }

    long indent = IndentOf(definition), total = 0;
    int depth = 1;
    definition_cache cache;
    // Walks back to the nearest list paragraph with a smaller indent; equal or deeper ones are
    // passed over. A paragraph that is no list, or has no definition, ends the run and leaves
    // depth at 1.
    for (const record_storage* n = node->prev; n != nullptr; n = n->prev) {
        // Must come before the lookups of earlier references, or they would be given a definition
        // that follows them.
        if (n->signature == SIG_CD_PABDEFINITION) cache.Passed(n);
        if (n->signature != SIG_CD_PABREFERENCE) continue;
        const record_storage* enclosing = cache.DefinitionOf(n);
        if (enclosing == nullptr || !IsList(enclosing)) break;
        const long it = IndentOf(enclosing);
        if (it < indent) {
            total += indent - it;
            indent = it;
            depth = 2;
            break;
        }
    }
    // A nested list is placed relative to the enclosing one: indents of 2340 and 1440 give 900.
    // Otherwise the list's own indent is used.
    const double written = depth == 2 ? total : WordOr(definition, kListIndentWord, IndentOf(definition));
    double padding, margin;
    // Indents are in 1/1440 inch. Outside tables and layers an unnested list has 1440 taken off:
    // 2160 gives padding 0.25 and margin 360/1440 = 0.25.
    if (context->table_level == 0 && context->layer_depth == 0 && depth == 1) {
        padding = written >= 1800 ? 0.25 : (written - 1440) / 1440;
        margin = written >= 1800 ? (written - 1800) / 1440 : 0;
    } else {
        // The first 180 units become padding and the rest margin: 900 gives 0.125 and 720/1440 =
        // 0.5.
        padding = written >= 180 ? 0.125 : written / 1440;
        margin = written >= 180 ? (written - 180) / 1440 : 0;
    }
    if (!Contains(style, "padding-left")) status = AppendOutputFormat(context, "padding-left: %4.2fin; ", padding);
    if (status == NOERROR && !Contains(style, "margin-left"))
        status = AppendOutputFormat(context, "margin-left: %4.2fin; ", margin);
    return status;
}
