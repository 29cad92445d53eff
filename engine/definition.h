// Chunk definitions: the parsed form of a definition text (a chain of
// steps) and the parser. Only "Everything" is understood so far; every
// other text is refused.
#ifndef ENGINE_DEFINITION_H
#define ENGINE_DEFINITION_H

#include "platform/types.h"

class LSXLsiSession;

// Relations of a step.
enum : WORD {
    RELATION_EVERYTHING = 1,
    RELATION_CONTAINS = 2,
    RELATION_INSIDE = 3,
    RELATION_OUTSIDE = 4,
    RELATION_BEFORE = 5,
    RELATION_AFTER = 6,
    RELATION_START = 7,
    RELATION_END = 8,
};

constexpr int DEFINITION_OCCURRENCES_MAX = 100;

// One step of a parsed definition, in a chain from the outermost step.
struct chunkdef_info {
    WORD relation;
    WORD target_type;       // 0 Everything .. 37
    WORD occurrence_count;  // 0: all
    WORD occurrences[DEFINITION_OCCURRENCES_MAX];
    WORD range_ends[DEFINITION_OCCURRENCES_MAX];  // 0: no range
    char* match_text;  // owned (malloc'd), null when none
    DWORD quoted;
    WORD match_kind;  // 0 none, 1 exact, 2 starts, 3 ends, 4 substring, 6 ID, 7 NAME
    // Working fields of the matching; zero after parsing.
    WORD occurrence_counter;
    DWORD done;
    DWORD member_seen;
    WORD open_at_record;
    DWORD saved_hotspot_depth;
    DWORD saved_layer_depth;
    DWORD saved_table_depth;
    DWORD saved_large_paragraph;
    DWORD saved_begin_depth;
    BYTE saved_font[4];
    chunkdef_info* next;      // inner step
    chunkdef_info* previous;  // outer step
};

// The head of a new chain for the definition text, or null when it does
// not parse. simple receives 1 when every step is plain (CONTAINS, one
// occurrence, no range), else 0.
chunkdef_info* ParseDefinition(LSXLsiSession* session, int notUsed, chunkdef_info* preceding,
                               const char* definition, DWORD* simple);

// Frees every step of a chain with its match text.
void FreeDefinitionSteps(chunkdef_info* steps);

// The innermost step of a chain (null for none).
const chunkdef_info* LastDefinitionStep(const chunkdef_info* steps);

#endif
