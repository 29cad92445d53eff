// Moving a chunk between occurrences of its target, counting occurrences
// and the find methods. Each asks the engine, through the locate action,
// whether the edited chain still names something.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/record_worker.h"
#include "engine/target_search.h"
#include "engine/target_types.h"
#include "generation/font_strings.h"

namespace {

constexpr WORD kOccurrenceMax = 0xFFFF;

chunkdef_info* LastStep(chunkdef_info* steps) {
    while (steps && steps->next) steps = steps->next;
    return steps;
}

engine_generation_state* Answers(TarvoRTChunk* chunk) {
    return chunk->session && chunk->session->internal ? &chunk->session->internal->generation : nullptr;
}

void ClearRecordNumbers(TarvoRTChunk* chunk) {
    if (engine_generation_state* answers = Answers(chunk)) {
        answers->first_record = 0;
        answers->last_record = 0;
    }
}

// Engine failures count as a target that does not exist.
bool Locate(TarvoRTChunk* chunk, WORD caller) {
    ClearRecordNumbers(chunk);
    chunk->AlterRichText(ACTION_LOCATE, caller, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    engine_generation_state* answers = Answers(chunk);
    return answers && answers->first_record != 0;
}

// The locate marks the chunk read-only; a move is not an error.
bool TargetExists(TarvoRTChunk* chunk) {
    const bool found = Locate(chunk, LOCATE_FOR_EXISTS);
    chunk->last_error = 0;
    return found;
}

int Entries(const chunkdef_info* step) {
    return step->occurrence_count < DEFINITION_OCCURRENCES_MAX ? step->occurrence_count
                                                               : DEFINITION_OCCURRENCES_MAX;
}

// A value at the top stays: there is no occurrence past it.
void StepUp(chunkdef_info* step, bool ranges) {
    for (int i = 0; i < Entries(step); ++i) {
        if (step->occurrences[i] == kOccurrenceMax) continue;
        ++step->occurrences[i];
        if (ranges && step->range_ends[i] >= step->occurrences[i] && step->range_ends[i] != kOccurrenceMax)
            ++step->range_ends[i];
    }
}

void StepDown(chunkdef_info* step, bool ranges) {
    for (int i = 0; i < Entries(step); ++i) {
        if (step->occurrences[i] == 0) continue;
        --step->occurrences[i];
        if (ranges && step->range_ends[i] != 0 && step->range_ends[i] >= step->occurrences[i]) --step->range_ends[i];
    }
}

// The definition text follows the chain; a text that does not fit leaves
// the old one.
void RewriteDefinition(TarvoRTChunk* chunk) {
    char local[SESSION_TEXT_SIZE];
    char* text = chunk->session ? chunk->session->main_scratch : local;
    text[0] = '\0';
    if (chunk->CalculateDefinition(chunk->internal->steps, text, SESSION_TEXT_SIZE) != NOERROR) return;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return;
    std::memcpy(copy, text, length + 1);
    std::free(chunk->definition);
    chunk->definition = copy;
}

chunkdef_info* Innermost(TarvoRTChunk* chunk) {
    if (!chunk->internal) return nullptr;
    chunkdef_info* step = LastStep(chunk->internal->steps);
    return step && step->occurrence_count != 0 ? step : nullptr;
}

int Move(TarvoRTChunk* chunk, bool up) {
    chunkdef_info* step = Innermost(chunk);
    if (!step) return 0;
    if (up)
        StepUp(step, true);
    else
        StepDown(step, true);
    ClearRecordNumbers(chunk);
    RewriteDefinition(chunk);
    return TargetExists(chunk) ? 1 : 0;
}

// Counting one locate per occurrence walks from the first record each
// time, quadratic in the item. Instead a walk that wants no occurrence
// leaves the step's counter at the occurrences it saw; two locates confirm
// that the last of them exists and the one after it does not. -1 when
// they disagree.
int CountInOneWalk(TarvoRTChunk* chunk, chunkdef_info* step) {
    step->occurrences[0] = kOccurrenceMax;
    if (TargetExists(chunk)) return -1;
    const WORD seen = step->occurrence_counter;
    if (seen == kOccurrenceMax) return -1;
    if (seen != 0) {
        step->occurrences[0] = seen;
        if (!TargetExists(chunk)) return -1;
    }
    step->occurrences[0] = static_cast<WORD>(seen + 1);
    if (TargetExists(chunk)) return -1;
    return seen;
}

bool WordIs(const char* word, const char* keyword, size_t letters) {
    return std::strlen(word) >= letters && strncasecmp(word, keyword, letters) == 0;
}

WORD MatchKindOf(const char* word) {
    if (!word) return MATCH_NONE;
    if (WordIs(word, "EXACT", 5) || WordIs(word, "ENTIRE", 5)) return MATCH_EXACT;
    if (WordIs(word, "STARTS", 6)) return MATCH_STARTS;
    if (WordIs(word, "ENDS", 4)) return MATCH_ENDS;
    if (WordIs(word, "SUBSTR", 6)) return MATCH_SUBSTRING;
    if (WordIs(word, "EVENT", 5)) return MATCH_EVENT;
    return MATCH_NONE;
}

// Whether the finds can follow the chain: EVERYTHING, CONTAINS or AFTER
// steps (INSIDE before another step), each of one plain occurrence.
bool FindableDefinition(const chunkdef_info* steps) {
    if (!steps) return true;
    if (!steps->next && steps->relation == RELATION_EVERYTHING) return true;
    for (const chunkdef_info* step = steps; step; step = step->next) {
        const WORD relation = step->relation;
        const bool allowed = relation == RELATION_EVERYTHING || relation == RELATION_CONTAINS ||
                             relation == RELATION_AFTER || (relation == RELATION_INSIDE && step->next);
        if (!allowed) return false;
        if (relation != RELATION_EVERYTHING &&
            (step->occurrence_count != 1 || step->range_ends[0] > step->occurrences[0]))
            return false;
    }
    return true;
}

}  // namespace

int TarvoRTChunk::GetNextTarget(int) { return Move(this, true); }

int TarvoRTChunk::GetPreviousTarget(int) { return Move(this, false); }

int TarvoRTChunk::GetLastTarget(int) {
    chunkdef_info* step = Innermost(this);
    if (!step) return 0;
    // One occurrence, no range: the last target is the count's, found in a
    // few walks rather than one locate per occurrence.
    if (step->occurrence_count == 1 && step->range_ends[0] == 0) {
        const WORD current = step->occurrences[0];
        const int count = CountInOneWalk(this, step);
        if (count >= 0) {
            step->occurrences[0] = static_cast<WORD>(count);
            ClearRecordNumbers(this);
            RewriteDefinition(this);
            return count > 0 ? 1 : 0;
        }
        step->occurrences[0] = current;
    }
    do {
        StepUp(step, false);
    } while (TargetExists(this) && step->occurrences[0] != kOccurrenceMax);
    bool found = false;
    for (;;) {
        StepDown(step, false);
        ClearRecordNumbers(this);
        if (step->occurrences[0] == 0) break;
        if (TargetExists(this)) {
            found = true;
            break;
        }
    }
    ClearRecordNumbers(this);
    RewriteDefinition(this);
    return found ? 1 : 0;
}

int TarvoRTChunk::GetCount(char* target) {
    if (!target || !internal) return -1;
    const WORD savedType = target_type;
    const DWORD savedSimple = internal->simple_definition;

    // The target and " 1" must fit the scratch buffer with their NUL.
    static const char kFirst[] = " 1";
    const size_t length = std::strlen(target);
    if (!session || length > SESSION_TEXT_SIZE - sizeof kFirst) return -1;
    char* text = session->message_text;
    std::memcpy(text, target, length);
    std::memcpy(text + length, kFirst, sizeof kFirst);

    chunkdef_info* tail = LastStep(internal->steps);
    chunkdef_info* more = nullptr;
    DWORD simple = 0;
    if (ParseDefinition(session, tail, text, &more, &simple) != NOERROR || !more) {
        FreeDefinitionSteps(more);
        return -1;
    }
    if (tail) {
        tail->next = more;
        more->previous = tail;
    } else {
        internal->steps = more;
    }
    internal->simple_definition = savedSimple && simple ? 1 : 0;
    chunkdef_info* counted = LastStep(more);
    target_type = counted->target_type;

    int count = 0;
    if (counted->occurrence_count != 0) {
        count = CountInOneWalk(this, counted);
        if (count < 0) {
            // The one-walk answer did not hold: one locate per occurrence.
            count = 0;
            counted->occurrences[0] = 1;
            while (TargetExists(this)) {
                count = counted->occurrences[0];
                if (counted->occurrences[0] == kOccurrenceMax) break;
                StepUp(counted, false);
            }
        }
    }

    if (tail)
        tail->next = nullptr;
    else
        internal->steps = nullptr;
    FreeDefinitionSteps(more);
    target_type = savedType;
    internal->simple_definition = savedSimple;
    return count;
}

WORD TarvoRTChunk::FindNamedChunk(int inside, char* typeName, char* name, WORD nameLength, char* matchWord,
                                  char*) {
    if (!FindableDefinition(GetChunkDefFromChunk(this))) {
        last_error = FIND_BAD_DEFINITION;
        return 0;
    }
    const WORD type = typeName ? LookupTargetType(typeName) : 0;
    const WORD matchKind = MatchKindOf(matchWord);
    if (!Locate(this, LOCATE_FOR_FIND)) return 0;
    engine_generation_state* answers = Answers(this);
    return FindNamedChunkInternal(this, inside ? 1 : 0, answers->first_record, answers->last_record,
                                  name ? name : "", name ? nameLength : 0, matchKind, type);
}

WORD TarvoRTChunk::FindTextChunk(int inside, char* text, WORD textLength, char* matchWord, char* font) {
    if (!FindableDefinition(GetChunkDefFromChunk(this))) {
        last_error = FIND_BAD_DEFINITION;
        return 0;
    }
    const WORD matchKind = MatchKindOf(matchWord);
    font_override parsed[2];
    DWORD flags[2][FONT_PART_COUNT];
    if (ParseFontString("", font ? font : "", item, parsed, flags) != NOERROR) return 0;
    if (!Locate(this, LOCATE_FOR_FIND)) return 0;
    engine_generation_state* answers = Answers(this);
    return FindTextChunkInternal(this, inside ? 1 : 0, answers->first_record, answers->last_record,
                                 text ? text : "", text ? textLength : 0, matchKind, &parsed[1], flags[1]);
}
