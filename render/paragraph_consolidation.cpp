// Paragraph-id consolidation: maps each paragraph definition onto the first
// earlier one that renders the same, so that the style sheet and the class
// attributes name far fewer paragraph styles.
#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "generation/process_state.h"
#include "render/generation_context.h"
#include "render/xml_stream.h"

namespace {

constexpr WORD kFlagsList = 0x1000 | 0x0400;

// A definition's words; each is read only when the record holds it.
struct definition_words {
    const record_storage* node;

    bool Has(DWORD offset) const { return node->data != nullptr && BytesWithin(node->length, offset, 2); }
    WORD At(DWORD offset) const { return WordAt(node->data, offset); }
};

bool SameWord(const definition_words& a, const definition_words& b, DWORD offset) {
    return a.Has(offset) && b.Has(offset) && a.At(offset) == b.At(offset);
}

// Extension words of the second flag word: bit, offset.
struct extension_word {
    WORD bit;
    DWORD offset;
};
constexpr extension_word kExtensions[] = {{0x04, 72}, {0x08, 74}, {0x10, 76}, {0x20, 78}, {0x40, 80}, {0x80, 82}};

bool SameExtension(const definition_words& a, const definition_words& b, const extension_word& e, WORD flags2A,
                   WORD flags2B) {
    // A definition that announces a word it does not hold matches nothing.
    if (!a.Has(e.offset) || !b.Has(e.offset)) return false;
    const WORD x = a.At(e.offset), y = b.At(e.offset);
    if (x == y) return true;
    switch (e.bit) {
        case 0x04: return x <= 1439 && y <= 1439 && (flags2A & 0x0100) == (flags2B & 0x0100);
        case 0x10: return (x == 0 || x == 1440) && (y == 0 || y == 1440);
        case 0x80: return (x == 0 || x >= 100) && (y == 0 || y >= 100);
        default: return false;
    }
}

// Whether the later definition a renders as the earlier b does.
bool Equivalent(const definition_words& a, const definition_words& b, DWORD options2) {
    // Too short for the flag words: never merged.
    if (!a.Has(68) || !b.Has(68)) return false;
    if (a.At(4) == b.At(4)) return false;
    const WORD flagsA = a.At(62), flagsB = b.At(62), flags2A = a.At(68), flags2B = b.At(68);
    if (a.At(2) != b.At(2) || (flags2A & 0x00FC) != (flags2B & 0x00FC) || (flagsA & 0x1400) != (flagsB & 0x1400) ||
        (flags2A & 0x3802) != (flags2B & 0x3802))
        return false;
    if ((flags2A & 0xFF) > 3 && !(SameWord(a, b, 14) && SameWord(a, b, 16) && SameWord(a, b, 18))) return false;
    if ((flagsA & kFlagsList) == 0 && !(SameWord(a, b, 8) && SameWord(a, b, 10) && SameWord(a, b, 12))) return false;
    if ((options2 & OPT2_RESPECT_HIDDEN_FORMULAS) != 0 &&
        ((flagsA & 0xEA70) != (flagsB & 0xEA70) || (flagsA & 0x0800) != 0 || (flagsB & 0x0800) != 0))
        return false;
    if (!SameWord(a, b, 6)) return false;
    if (a.node->length > 72) {
        for (const extension_word& e : kExtensions)
            if ((flags2A & e.bit) != 0 && !SameExtension(a, b, e, flags2A, flags2B)) return false;
    }
    return true;
}

}  // namespace

STATUS ConsolidateParagraphForXML(chunk_process_state* context, html_generation_context* generation) {
    if (generation == nullptr) return NOERROR;
    generation->pabid_count = 0;
    if (context == nullptr || context->chunk_item == nullptr || context->chunk_item->internal == nullptr)
        return NOERROR;
    body_context* list = context->chunk_item->internal->pending;
    if (list == nullptr) return NOERROR;

    definition_words definitions[GENERATION_PABID_MAP];
    DWORD count = 0;
    for (record_storage* node = GetNextCDRecord(list, nullptr); node != nullptr && count < GENERATION_PABID_MAP;
         node = GetNextCDRecord(list, node)) {
        if (node->signature == SIG_CD_PABDEFINITION) definitions[count++] = definition_words{node};
    }
    for (DWORD i = 0; i < count; ++i) {
        for (DWORD j = i + 1; j < count && generation->pabid_count < GENERATION_PABID_MAP; ++j) {
            if (!Equivalent(definitions[j], definitions[i], generation->options2)) continue;
            generation->pabid_from[generation->pabid_count] = definitions[j].At(4);
            generation->pabid_to[generation->pabid_count] = definitions[i].At(4);
            ++generation->pabid_count;
        }
    }
    return NOERROR;
}
