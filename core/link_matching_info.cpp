#include "core/link_matching_info.h"

#include "core/pool.h"
#include "platform/memory.h"

link_matching_info::link_matching_info(LSXLsiSession* owner)
    : session(owner), keyword_lists{}, index_handle(NULLHANDLE), index(nullptr), used_flags(nullptr), shortest(0),
      match_mode(0), single_match(0), replace_extra(0), first_positions{}, first_letters(nullptr) {}

link_matching_info::~link_matching_info() {
    // Every list that is set, also past an empty one: a list left after a
    // gap would stay allocated for the life of the process.
    for (DHANDLE& list : keyword_lists) {
        if (list) OSMemFree(list);
        list = NULLHANDLE;
    }
    if (index_handle) OSMemFree(index_handle);
    index_handle = NULLHANDLE;
    index = nullptr;
    if (first_letters) TarvoDeallocatePtr(session, first_letters);
    first_letters = nullptr;
    if (used_flags) TarvoDeallocatePtr(session, used_flags);
    used_flags = nullptr;
}
