// The keyword cache of link and wiki matching: the keyword lists read from
// a view, kept by the session so that a later call with the same arguments
// reuses them. The session holds at most one, with the key that decides
// reuse beside it (_internal_SESS).
#ifndef ENGINE_LINK_MATCHING_INFO_H
#define ENGINE_LINK_MATCHING_INFO_H

#include "platform/types.h"

class LSXLsiSession;

constexpr int LINK_KEYWORD_LISTS = 10;
constexpr int LINK_LETTERS = 26;

struct link_matching_info {
    LSXLsiSession* session;  // owner; its pool holds the blocks below
    // Platform text lists of the keywords in the order read; the used ones
    // are contiguous from the first.
    DHANDLE keyword_lists[LINK_KEYWORD_LISTS];
    // One note ID (4 bytes) per keyword, by its number over all lists.
    DHANDLE index_handle;
    DWORD* index;       // the locked index
    DWORD* used_flags;  // pool block, one word per keyword: 1 once matched
    WORD shortest;      // length of the shortest keyword
    WORD match_mode;    // 1 whole word, 2 word start, 3 word end, 4 anywhere
    DWORD single_match;   // each keyword matches at most once
    DWORD replace_extra;  // a partial-word match takes in the rest of the word
    // Per letter a..z: offset in the current text record of the first word
    // that starts with it; the record length means none.
    WORD first_positions[LINK_LETTERS];
    BYTE* first_letters;  // pool block: each keyword's lower-case first letter

    // Everything clear but the session.
    explicit link_matching_info(LSXLsiSession* owner);
    // Frees the keyword lists from the first up to the first empty one, the
    // index, then both pool blocks, clearing each.
    ~link_matching_info();
    link_matching_info(const link_matching_info&) = delete;
    link_matching_info& operator=(const link_matching_info&) = delete;
};

#endif
