// The link cases of the chunk: the link property answers (15), the
// rewrite of every doc link from the process-wide link markers (2362) and
// the URL rewrite (55).
#ifndef ENGINE_LINK_ACTIONS_H
#define ENGINE_LINK_ACTIONS_H

#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

enum : WORD {
    LINK_ACTION_GET_LINK_PROPERTY = 15,
    LINK_ACTION_SET_URL = 55,
    LINK_ACTION_SET_LINK_PROPERTIES = 2362,
};

enum : WORD {
    PROPERTY_LINK_NOTE_UNID = 2322,
    PROPERTY_LINK_REPLICA_ID = 2323,
    PROPERTY_LINK_VIEW_UNID = 2324,
    PROPERTY_LINK_ANCHOR_TEXT = 2338,
    PROPERTY_LINK_HINT_SERVER = 2339,
    PROPERTY_LINK_POPUP_TEXT = 2340,
    PROPERTY_LINK_URL = 2341,
};

// The message of a link whose index finds no entry in the note's link
// table.
extern const char kBrokenLinksMessage[];

bool IsLinkAction(WORD action);

// In the worker's terms (see engine/property_actions.h).
void RunLinkCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                 tarvo_allocation*& temporary, bool& leave, WORD& status);

#endif
