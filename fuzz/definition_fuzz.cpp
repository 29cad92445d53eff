// Chunk definitions of any text, parsed on their own and as refinements of a
// few steps. Every chain the parser makes must print and parse back to
// itself, or be refused as too long to print; the printer must stay inside
// the size it is given. The HTML form is parsed and printed too. The text
// is a heap copy of exactly its size, so an over-read is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/target_types.h"
#include "tests/support/same_chain.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::unique_ptr<char[]> Copy(const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// What the parser promises of every chain it makes.
void CheckChain(const chunkdef_info* steps) {
    for (const chunkdef_info* step = steps; step; step = step->next) {
        Require(step->relation >= RELATION_EVERYTHING && step->relation <= RELATION_END);
        Require(step->target_type <= TARGETTYPE_LAST);
        Require(step->occurrence_count <= DEFINITION_OCCURRENCES_MAX);
        Require((step->match_text != nullptr) == (step->match_kind != MATCH_NONE));
        if (step->next) Require(step->next->previous == step);
    }
}

// Prints into a heap buffer of exactly size bytes; the text when it fits.
bool Print(TarvoRTChunk* chunk, const chunkdef_info* steps, size_t size, std::string* text) {
    std::unique_ptr<char[]> buffer(new char[size]);
    STATUS status = chunk->CalculateDefinition(steps, buffer.get(), size);
    Require(status == NOERROR || status == STATUS_BAD_ARGUMENT);
    Require(std::strlen(buffer.get()) < size);
    *text = buffer.get();
    return status == NOERROR;
}

void CheckRoundTrip(TarvoRTChunk* chunk, const char* definition, const chunkdef_info* preceding) {
    chunkdef_info* steps = reinterpret_cast<chunkdef_info*>(1);
    DWORD simple = 7;
    STATUS status = ParseDefinition(nullptr, preceding, definition, &steps, &simple);
    Require(status == NOERROR || status == STATUS_BAD_ARGUMENT || status == STATUS_OUT_OF_MEMORY);
    if (status != NOERROR) {
        Require(steps == nullptr);
        return;
    }
    Require(simple <= 1);
    if (!steps) {
        Require(simple == 1);
        return;
    }
    CheckChain(steps);
    std::string text;
    if (Print(chunk, steps, SESSION_TEXT_SIZE, &text)) {
        // The exact size fits; one byte less does not.
        std::string again;
        Require(Print(chunk, steps, text.size() + 1, &again) && again == text);
        Require(!Print(chunk, steps, text.size(), &again) && again == text.substr(0, text.size() - 1));

        chunkdef_info* reparsed = nullptr;
        DWORD reparsedSimple = 7;
        Require(ParseDefinition(nullptr, preceding, text.c_str(), &reparsed, &reparsedSimple) == NOERROR);
        Require(SameChain(steps, reparsed));
        Require(reparsedSimple == simple);
        FreeDefinitionSteps(reparsed);
    }

    // The match test of every match text against the definition itself.
    for (const chunkdef_info* step = steps; step; step = step->next) {
        if (!step->match_text) continue;
        WORD matched = 0;
        DWORD found = MatchStringInBuffer(definition, static_cast<WORD>(std::strlen(definition)), step->match_text,
                                          static_cast<WORD>(std::strlen(step->match_text)), step->match_kind, 1, 0,
                                          1, 1, 0, &matched, nullptr);
        Require(found <= 1);
    }
    FreeDefinitionSteps(steps);
}

void CheckHTML(TarvoRTChunk* chunk, const char* definition, const chunkdef_info* preceding) {
    chunkdef_info* steps = nullptr;
    STATUS status = ParseHTMLDefinition(nullptr, preceding, definition, &steps, nullptr);
    Require(status == NOERROR || status == STATUS_BAD_ARGUMENT || status == STATUS_OUT_OF_MEMORY);
    if (status != NOERROR) {
        Require(steps == nullptr);
        return;
    }
    for (const chunkdef_info* step = steps; step; step = step->next) {
        Require(step->match_kind == MATCH_NONE);
        Require(step->occurrence_count <= DEFINITION_OCCURRENCES_MAX);
        if (step->match_text) Require(step->target_type == TARGETTYPE_TEXT && *step->match_text);
    }
    std::string text;
    Print(chunk, steps, 64, &text);
    FreeDefinitionSteps(steps);
}

chunkdef_info Step(WORD relation, WORD target) {
    chunkdef_info step{};
    step.relation = relation;
    step.target_type = target;
    step.occurrence_count = 1;
    step.occurrences[0] = 1;
    return step;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\0'));
    std::unique_ptr<char[]> definition = Copy(input);

    static const chunkdef_info kPreceding[] = {
        Step(RELATION_CONTAINS, TARGETTYPE_TABLE),
        Step(RELATION_CONTAINS, TARGETTYPE_ROW),
        Step(RELATION_CONTAINS, TARGETTYPE_COLUMN),
        Step(RELATION_INSIDE, TARGETTYPE_TABLE),
    };
    TarvoRTChunk chunk(nullptr, nullptr);
    CheckRoundTrip(&chunk, definition.get(), nullptr);
    CheckHTML(&chunk, definition.get(), nullptr);
    for (const chunkdef_info& preceding : kPreceding) {
        CheckRoundTrip(&chunk, definition.get(), &preceding);
        CheckHTML(&chunk, definition.get(), &preceding);
    }
    return 0;
}
