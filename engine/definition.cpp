#include "engine/definition.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/strings.h"
#include "engine/chunk.h"

namespace {

const char kEverything[] = "Everything";

// The text without leading and trailing blanks equals word, case aside.
bool IsWord(const char* text, const char* word) {
    while (*text == ' ' || *text == '\t') ++text;
    size_t length = std::strlen(word);
    if (strncasecmp(text, word, length) != 0) return false;
    for (text += length; *text; ++text)
        if (*text != ' ' && *text != '\t') return false;
    return true;
}

}  // namespace

chunkdef_info* ParseDefinition(LSXLsiSession* /*session*/, int /*notUsed*/, chunkdef_info* /*preceding*/,
                               const char* definition, DWORD* simple) {
    if (simple) *simple = 0;
    if (!definition || !IsWord(definition, kEverything)) return nullptr;
    chunkdef_info* step = new (std::nothrow) chunkdef_info();
    if (!step) return nullptr;
    step->relation = RELATION_EVERYTHING;
    step->target_type = 0;
    step->occurrence_count = 1;
    step->occurrences[0] = 1;
    return step;
}

void FreeDefinitionSteps(chunkdef_info* steps) {
    while (steps) {
        chunkdef_info* next = steps->next;
        std::free(steps->match_text);
        delete steps;
        steps = next;
    }
}

const chunkdef_info* LastDefinitionStep(const chunkdef_info* steps) {
    while (steps && steps->next) steps = steps->next;
    return steps;
}

void TarvoRTChunk::CalculateDefinition(const chunkdef_info* /*steps*/, char* text) {
    // The parser makes nothing but "Everything" so far.
    if (text) std::strcpy(text, kEverything);
}
