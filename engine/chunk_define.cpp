// Sub-chunks, zooming and the existence test: each keeps a chunk's chain
// and the text printed from it in step, and leaves both as they were when
// a definition is refused.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"

namespace {

constexpr WORD kLocateAction = 1;
constexpr WORD kLocateExists = 2315;

chunkdef_info* LastStep(chunkdef_info* steps) {
    while (steps && steps->next) steps = steps->next;
    return steps;
}

// Fresh copies of every step of a chain: the definition, not the matching
// state. Null when memory runs out (what was copied is freed).
bool CopySteps(const chunkdef_info* from, chunkdef_info** out) {
    *out = nullptr;
    chunkdef_info* tail = nullptr;
    for (; from; from = from->next) {
        chunkdef_info* step = new (std::nothrow) chunkdef_info();
        if (!step) {
            FreeDefinitionSteps(*out);
            *out = nullptr;
            return false;
        }
        step->relation = from->relation;
        step->target_type = from->target_type;
        step->occurrence_count = from->occurrence_count;
        std::memcpy(step->occurrences, from->occurrences, sizeof step->occurrences);
        std::memcpy(step->range_ends, from->range_ends, sizeof step->range_ends);
        step->match_kind = from->match_kind;
        step->quoted = from->quoted;
        if (from->match_text) {
            step->match_text = static_cast<char*>(std::malloc(std::strlen(from->match_text) + 1));
            if (!step->match_text) {
                delete step;
                FreeDefinitionSteps(*out);
                *out = nullptr;
                return false;
            }
            std::strcpy(step->match_text, from->match_text);
        }
        step->previous = tail;
        if (tail)
            tail->next = step;
        else
            *out = step;
        tail = step;
    }
    return true;
}

// Steps parsed after preceding; a text that gives no steps is refused too,
// since zooming or refining by nothing is a caller's mistake.
WORD ParseMoreSteps(LSXLsiSession* session, const chunkdef_info* preceding, const char* text,
                    chunkdef_info** steps, DWORD* simple) {
    *steps = nullptr;
    *simple = 0;
    if (!text) return STATUS_BAD_ARGUMENT;
    STATUS status = ParseDefinition(session, preceding, text, steps, simple);
    if (status == NOERROR && !*steps) status = STATUS_BAD_ARGUMENT;
    if (status != NOERROR) {
        FreeDefinitionSteps(*steps);
        *steps = nullptr;
    }
    return static_cast<WORD>(status);
}

// An owned copy of the chain's text, printed through the session's first
// scratch buffer; null when it does not fit (or memory runs out).
char* PrintSteps(TarvoRTChunk* chunk, const chunkdef_info* steps) {
    char local[SESSION_TEXT_SIZE];
    char* text = chunk->session ? chunk->session->main_scratch : local;
    text[0] = '\0';
    if (chunk->CalculateDefinition(steps, text, SESSION_TEXT_SIZE) != NOERROR) return nullptr;
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

void Join(chunkdef_info* tail, chunkdef_info* more) {
    tail->next = more;
    more->previous = tail;
}

}  // namespace

TarvoRTChunk* TarvoRTChunk::DefineSubChunk(const char* subDefinition) {
    last_error = 0;
    if (!item || !internal || !internal->steps) {
        last_error = STATUS_BAD_ARGUMENT;
        return nullptr;
    }
    TarvoRTChunk* chunk = new (std::nothrow) TarvoRTChunk(session, item);
    if (!chunk || !chunk->internal || !CopySteps(internal->steps, &chunk->internal->steps)) {
        delete chunk;
        last_error = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    chunkdef_info* tail = LastStep(chunk->internal->steps);
    chunkdef_info* more = nullptr;
    DWORD simple = 0;
    WORD status = ParseMoreSteps(session, tail, subDefinition, &more, &simple);
    if (status != NOERROR) {
        delete chunk;
        last_error = status;
        return nullptr;
    }
    Join(tail, more);
    chunk->internal->simple_definition = (internal->simple_definition && simple) ? 1 : 0;
    chunk->definition = PrintSteps(chunk, chunk->internal->steps);
    if (!chunk->definition) {
        delete chunk;
        last_error = STATUS_BAD_ARGUMENT;
        return nullptr;
    }
    chunk->target_type = LastStep(chunk->internal->steps)->target_type;
    return chunk;
}

int TarvoRTChunk::ZoomIn(const char* subDefinition) {
    last_error = 0;
    if (!internal || !internal->steps) {
        last_error = STATUS_BAD_ARGUMENT;
        return 0;
    }
    // The first zoom keeps the text to come back to, even when it fails.
    if (!unzoomed_definition) {
        unzoomed_definition = PrintSteps(this, internal->steps);
        if (!unzoomed_definition) {
            last_error = STATUS_BAD_ARGUMENT;
            return 0;
        }
    }
    chunkdef_info* tail = LastStep(internal->steps);
    chunkdef_info* more = nullptr;
    DWORD simple = 0;
    WORD status = ParseMoreSteps(session, tail, subDefinition, &more, &simple);
    if (status != NOERROR) {
        last_error = status;
        return 0;
    }
    Join(tail, more);
    char* text = PrintSteps(this, internal->steps);
    if (!text) {
        tail->next = nullptr;
        FreeDefinitionSteps(more);
        last_error = STATUS_BAD_ARGUMENT;
        return 0;
    }
    std::free(definition);
    definition = text;
    internal->simple_definition = (internal->simple_definition && simple) ? 1 : 0;
    target_type = LastStep(internal->steps)->target_type;
    return 1;
}

void TarvoRTChunk::ZoomOut() {
    last_error = 0;
    if (!unzoomed_definition) return;
    if (definition && std::strcmp(definition, unzoomed_definition) == 0) {
        std::free(unzoomed_definition);
        unzoomed_definition = nullptr;
        return;
    }
    if (!internal) {
        last_error = STATUS_BAD_ARGUMENT;
        return;
    }
    // The old chain goes only once the saved text has given a new one.
    chunkdef_info* steps = nullptr;
    DWORD simple = 0;
    WORD status = ParseMoreSteps(session, nullptr, unzoomed_definition, &steps, &simple);
    if (status != NOERROR) {
        last_error = status;
        return;
    }
    char* text = PrintSteps(this, steps);
    if (!text) {
        FreeDefinitionSteps(steps);
        last_error = STATUS_BAD_ARGUMENT;
        return;
    }
    FreeDefinitionSteps(internal->steps);
    internal->steps = steps;
    internal->simple_definition = simple;
    std::free(definition);
    definition = text;
    target_type = LastStep(steps)->target_type;
    std::free(unzoomed_definition);
    unzoomed_definition = nullptr;
}

int TarvoRTChunk::Exists() {
    engine_generation_state* answers = session && session->internal ? &session->internal->generation : nullptr;
    if (answers) {
        answers->first_record = 0;
        answers->last_record = 0;
    }
    AlterRichText(kLocateAction, kLocateExists, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    last_error = 0;
    return answers && answers->first_record != 0 ? 1 : 0;
}
