// Whether an action code rewrites the item (builds a new body for it) or
// only reads it and answers through the session's buffers.
#ifndef ENGINE_ACTION_PARAMETERS_H
#define ENGINE_ACTION_PARAMETERS_H

#include "platform/types.h"

// The codes with a row: two runs, rows in code order.
constexpr WORD ACTION_TABLE_FIRST_RUN_START = 2351;
constexpr WORD ACTION_TABLE_FIRST_RUN_END = 2449;
constexpr WORD ACTION_TABLE_SECOND_RUN_START = 2801;
constexpr WORD ACTION_TABLE_SECOND_RUN_END = 2821;
constexpr int ACTION_TABLE_ROWS = (ACTION_TABLE_FIRST_RUN_END - ACTION_TABLE_FIRST_RUN_START + 1) +
                                  (ACTION_TABLE_SECOND_RUN_END - ACTION_TABLE_SECOND_RUN_START + 1);

struct action_parameters {
    DWORD action;
    DWORD rewrites;
};

extern const action_parameters action_parameter_table[ACTION_TABLE_ROWS];

// The row of the code, or null for a code outside the two runs (the table is
// indexed by code, and any code can arrive from a host).
const action_parameters* LookupActionParameters(WORD action);

// 1 when the action rewrites the item, else 0. Codes below the table rewrite
// when they are set actions or editing actions; codes with no row above it do
// not. Link matching (2386) in mode 2804 and action 2819 in mode 2818 only
// read, whatever the table says; mode is the action's first number.
DWORD ActionRewrites(WORD action, WORD mode);

#endif
