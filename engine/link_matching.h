// Link matching: the chunk methods that turn keywords read from a view into
// links, pop-ups, highlights, results or a keyword list, and the engine case
// of action 2386 that searches one text record at a time.
#ifndef ENGINE_LINK_MATCHING_H
#define ENGINE_LINK_MATCHING_H

#include "platform/database.h"
#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

// The action, and the modes it takes as its first number.
enum : WORD {
    ACTION_LINK_MATCHING_RUN = 2386,
    MATCH_MODE_LINK = 2386,
    MATCH_MODE_APPEND = 2801,
    MATCH_MODE_HIGHLIGHT = 2802,
    MATCH_MODE_INSERT = 2803,
    MATCH_MODE_KEYWORD = 2804,
    MATCH_MODE_POPUP = 2805,
    MATCH_MODE_REPLACE = 2806,
};

// How a keyword must sit in the text.
enum : WORD {
    MATCH_WHOLE_WORD = 1,
    MATCH_WORD_START = 2,
    MATCH_WORD_END = 3,
    MATCH_ANYWHERE = 4,
};

// Statuses of a refused call: an argument missing or a reference formula
// that does not compile; a result or properties formula that does not.
constexpr WORD MATCH_BAD_ARGUMENT = 20017;
constexpr WORD MATCH_FORMULA_FAILED = 20014;

// The keyword list block of KeywordMatching; the session's return text
// takes as much of it as it holds.
constexpr DWORD KEYWORD_LIST_SIZE = 65406;

// Process-wide: the keyword being searched, the text that matched (both cut
// to 80 characters) and the keyword's document.
extern char delimited[81];
extern char delimited2[81];
extern NOTEID delimited_NoteID;

// Appends the separator (when the list is not empty) and the text to the
// keyword list (size bytes with its NUL) when all of it fits; false, and
// the list unchanged, when it does not.
bool AppendKeywordListEntry(char* list, DWORD size, const char* separator, const char* text, DWORD length);

// A doc link to a note of db (the builder takes its ids from the database
// of the item being written, which need not be the keywords' one).
STATUS DocLinkIn(DBHANDLE db, const char* linkText, const char* commentText, NOTEID note, const char* properties,
                 chunk_process_state* context);

bool IsLinkMatchingAction(WORD action);

// In the worker's terms (see engine/property_actions.h).
void RunLinkMatchingCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                         tarvo_allocation*& temporary, bool& leave, WORD& status);

#endif
