// Chunk definitions: the parsed form of a definition text (a chain of
// steps), the parsers, the match test of a step's match clause and the
// accessor of a chunk's chain. The printer is TarvoRTChunk::CalculateDefinition
// (engine/chunk.h); every text it writes parses back to the same chain.
#ifndef ENGINE_DEFINITION_H
#define ENGINE_DEFINITION_H

#include "core/export.h"
#include "platform/nls.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTChunk;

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

// Match kinds of a step's match clause.
enum : WORD {
    MATCH_NONE = 0,
    MATCH_EXACT = 1,
    MATCH_STARTS = 2,
    MATCH_ENDS = 3,
    MATCH_SUBSTRING = 4,
    MATCH_EVENT = 5,  // matches everything; the chunk's find methods use it
    MATCH_ID = 6,
    MATCH_NAME = 7,
};

// Entries of a step's occurrence list; a longer list is refused.
constexpr int DEFINITION_OCCURRENCES_MAX = 100;

// Longest definition text the parser takes: the text and its NUL fill one
// of the session's 4,096-byte scratch buffers, where chains are printed.
constexpr int DEFINITION_TEXT_MAX = 4095;

// One step of a parsed definition, in a chain from the outermost step.
struct chunkdef_info {
    WORD relation;
    WORD target_type;       // 0 Everything .. 37
    WORD occurrence_count;  // 0: all
    WORD occurrences[DEFINITION_OCCURRENCES_MAX];
    WORD range_ends[DEFINITION_OCCURRENCES_MAX];  // 0: no range
    char* match_text;  // owned (malloc'd), null when none
    DWORD quoted;
    WORD match_kind;  // MATCH_*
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

// Parses a definition text into a new chain, stored in *steps (which the
// caller frees with FreeDefinitionSteps). preceding is the last step of
// the definition being refined (zoom-in, sub-definition), or null; a
// Column or Row step needs it (or the step before it in the text) to be a
// plain Table, Row or Column step.
//
// Returns NOERROR with a chain; NOERROR with *steps null for an empty text
// (no steps: the whole item); STATUS_BAD_ARGUMENT for a text that does not
// parse, is longer than DEFINITION_TEXT_MAX or gives a step more than
// DEFINITION_OCCURRENCES_MAX occurrences; STATUS_OUT_OF_MEMORY. On failure
// *steps is null. simple (may be null) receives 1 when every step has
// relation CONTAINS and one occurrence without a range, else 0; 1 for an
// empty text.
STATUS ParseDefinition(LSXLsiSession* session, const chunkdef_info* preceding, const char* definition,
                       chunkdef_info** steps, DWORD* simple);

extern "C" {

// The HTML form of a definition: no match-kind words and no quotes; only a
// Text step takes a match text, written 'text or {text} before or after its
// occurrences. Same arguments and answers as ParseDefinition.
DOVRA_EXPORT STATUS ParseHTMLDefinition(LSXLsiSession* session, const chunkdef_info* preceding,
                                        const char* definition, chunkdef_info** steps, DWORD* simple);
}

// 1 when text satisfies a match clause of the given kind with pattern,
// else 0. The search options are the chunk's; matchedLength (may be null)
// receives the bytes the search matched. info is the character-set
// information (null: LMBCS).
DWORD MatchStringInBuffer(const char* text, WORD textLength, const char* pattern, WORD patternLength,
                          WORD matchKind, DWORD textWildcards, DWORD caseSensitive, DWORD accentSensitive,
                          DWORD wordBoundaries, DWORD regularExpression, WORD* matchedLength, NLS_PINFO info);

// The head of the chunk's chain, or null when the chunk, its private
// record or the chain is missing.
chunkdef_info* GetChunkDefFromChunk(const TarvoRTChunk* chunk);

// Frees every step of a chain with its match text.
void FreeDefinitionSteps(chunkdef_info* steps);

// The innermost step of a chain (null for none).
const chunkdef_info* LastDefinitionStep(const chunkdef_info* steps);

#endif
