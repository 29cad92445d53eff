// Helpers that the HTML writers share: font sizes, the paragraph-id map,
// the registry of list paragraph definitions and list nesting.
#ifndef RENDER_LIST_HELPERS_H
#define RENDER_LIST_HELPERS_H

#include "platform/types.h"

struct html_generation_context;
struct record_storage;

// HTML font size 1..7 of a point size, by the context's six font_sizes
// steps (a size up to the first step is 1, above the sixth 7).
WORD HTMLSizeFromPointSize(const html_generation_context* context, BYTE pointSize);

// The id a paragraph id is written as: its first entry in the paragraph-id
// map, or the id itself.
WORD ConvertPABIDToMapping(const html_generation_context* context, WORD id);

// Registers a paragraph definition that opened a list (once; a full
// registry of 100 keeps it out).
void AddToOrderedList(html_generation_context* context, record_storage* definition);
// The registered definition of the (mapped) id when it is a numbered
// (bulleted) list, else null. A definition too short for its id or flags
// answers for no id. When the registry is full, an id it does not hold is
// looked up as FindParagraphDefinition finds the definition of a reference
// at the cursor (current_record, else last_record).
record_storage* OrderedList(const html_generation_context* context, WORD id);
record_storage* UnorderedList(const html_generation_context* context, WORD id);

// The indent lists are nested by: the list indent (word 72) when the
// definition's second flag word says it holds one, else the left margin; 0
// for a record too short for either.
WORD ListIndent(const record_storage* definition);

// The definition of a paragraph reference for its (mapped) id: from the
// engine's list of the item's definitions while that list holds them all,
// else searched back over the records.
const record_storage* FindParagraphDefinition(const html_generation_context* context,
                                              const record_storage* reference, WORD id);

// 1 when the first paragraph of the table cell that starts at node can be
// left out: its definition is missing, has a list indent below 21 twips, or
// carries the two "no list" bits; 0 otherwise and for any other record.
int FirstTablecellParagraphUseless(const html_generation_context* context, const record_storage* node);

// Called right after a writer appended "<ul style=\"" for the paragraph
// reference node: types the opening for circle and disc bullets and writes
// the list's padding and margin from its indent against the enclosing
// list. 0; 1028 without a node or when the node's definition is missing or
// no list; the output's failure when the text does not fit.
STATUS HandleSpecialListNesting(html_generation_context* context, const record_storage* node, const char* style);

#endif
