// Wiki matching: references written between wiki delimiters become URL
// links, doc links to the pages of a view, or hotspots that compose a
// missing page; the method and the engine case of action 2816.
#ifndef ENGINE_WIKI_MATCHING_H
#define ENGINE_WIKI_MATCHING_H

#include <string>

#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

enum : WORD {
    ACTION_WIKI_MATCHING_RUN = 2816,
};

// The hosts of the web-search and help links.
extern const char kWikiSearchHost[];
extern const char kWikiHelpHost[];

// A link record may hold at most this many bytes of address.
constexpr size_t WIKI_ADDRESS_MAX = 64382;

// A reference split at its first '|' into target and display text; without
// '|' the display text is the target up to its last '#' when that lies after
// the first character, else the whole target. closing is the first closing
// delimiter character: trailing ones leave the display text.
void SplitWikiReference(const std::string& reference, char closing, std::string* target, std::string* display);

// The address of a "google:" or "dovra:" target (the rest after the word),
// blanks and quotes escaped.
std::string WikiSearchAddress(const std::string& rest);
std::string WikiHelpAddress(const std::string& rest);

// The text of a formula string literal: backslashes and double quotes
// escaped with a backslash.
std::string FormulaQuoted(const std::string& text);

// The compose formula of a missing page.
std::string WikiComposeFormula(const std::string& server, const std::string& database, const std::string& form,
                               const std::string& target);

bool IsWikiMatchingAction(WORD action);

// In the worker's terms (see engine/property_actions.h).
void RunWikiMatchingCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                         tarvo_allocation*& temporary, bool& leave, WORD& status);

#endif
