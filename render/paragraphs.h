// The stream writer's case for a paragraph reference: decides whether the
// paragraph is shown, closes what the previous paragraph left open and
// opens the new paragraph element or list item.
#ifndef RENDER_PARAGRAPHS_H
#define RENDER_PARAGRAPHS_H

#include "platform/types.h"

struct html_generation_context;
struct record_storage;
struct style_mapping;

// The nearest paragraph definition before node whose id is id; null when
// there is none. Searches the records themselves, so items with any number
// of definitions are served.
const record_storage* ParagraphDefinitionBefore(const record_storage* node, WORD id);

// The name of the nearest named style before node for the paragraph id
// (null when none, or when its record is too short to hold a name); *length
// receives the name's length.
const char* ParagraphStyleNameBefore(const record_storage* node, WORD id, DWORD* length);

// The first of the item's paragraph style mappings that applies to a
// paragraph with that style name (may be null), or null.
const style_mapping* FindParagraphStyleMapping(const style_mapping* mappings, const char* styleName,
                                               DWORD styleNameLength);

// The definition of the mapped id for the paragraph reference, as the
// paragraph writer finds it (newest first among the definitions met before
// it; the index becomes current_pabdef); null when there is none.
const record_storage* ParagraphDefinitionInForce(html_generation_context* context, const record_storage* reference,
                                                 WORD mapped);

// Whether the paragraph of reference (raw id, its definition) is hidden
// under the options; a hide-when formula is evaluated against the item's
// note. 0, or the platform's status when the formula fails.
STATUS ParagraphHidden(html_generation_context* context, const record_storage* reference, WORD id,
                       const record_storage* definition, bool* hidden);

// Handles the paragraph reference at current_record and moves the cursor
// past it (past its whole content when the paragraph is hidden).
STATUS ProcessParagraphReference(html_generation_context* context);

#endif
