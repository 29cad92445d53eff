// The paragraph definitions and style names of the rendered item, indexed
// once per rendering by id, so that each paragraph finds the definition
// and the named style in force at its reference without walking back over
// the records (which made long items quadratic).
#ifndef RENDER_PARAGRAPH_INDEX_H
#define RENDER_PARAGRAPH_INDEX_H

#include "platform/types.h"

struct html_generation_context;
struct record_storage;

// Indexes the PABDEFINITION and STYLENAME records of the list that starts
// at first, replacing an index the context holds. A record too short for
// its id is left out. When memory runs out the context keeps no index and
// the lookups below answer null (callers then search the records).
void BuildParagraphIndex(html_generation_context* context, const record_storage* first);
void FreeParagraphIndex(html_generation_context* context);
bool HaveParagraphIndex(const html_generation_context* context);

// The latest indexed definition (id at offset 4) or style name (id at
// offset 8) of the id whose record number is below node's; null when none.
// *ordinal (may be null) receives its place among the item's records of
// that kind, counted from 1.
const record_storage* IndexedDefinitionBefore(const html_generation_context* context, const record_storage* node,
                                              WORD id, DWORD* ordinal);
const record_storage* IndexedStyleNameBefore(const html_generation_context* context, const record_storage* node,
                                             WORD id, DWORD* ordinal);

#endif
