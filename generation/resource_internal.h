// The background records of a resource, built once and written as often as
// wanted: the table builder writes the same background in every row.
#ifndef GENERATION_RESOURCE_INTERNAL_H
#define GENERATION_RESOURCE_INTERNAL_H

#include <vector>

#include "core/cd_records.h"
#include "generation/process_state.h"
#include "platform/types.h"

// The background link (0xFF5A) and repeat record, as GenerateResource with
// its background flag writes them; 263 or 1028 as it returns them.
STATUS PrepareBackground(WORD linkKind, WORD resourceClass, const char* name, const char* properties,
                         LSXLsiSession* session, std::vector<BYTE>* link, CDBACKGROUNDREPEAT* repeat);
// Writes both; the first failure.
STATUS SendBackground(const std::vector<BYTE>& link, const CDBACKGROUNDREPEAT& repeat, record_sink_state* sink);

#endif
