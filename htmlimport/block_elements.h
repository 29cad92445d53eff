// Paragraphs, breaks and block elements of the HTML tree walk: br, hr, pre,
// dl, the headings h1 to h6 and the block elements p, div, center and
// blockquote become paragraph records in the import record list. Each entry
// takes the engine state, the import context and the element's node, stores
// the status of what it emitted in the context's status (an out-of-memory
// failure also sets out_of_memory) and returns it.
//
// The paragraph state is the engine state's: the current definition
// (sink.current_pabdef), the current id (sink.current_pabref.PABID), the
// last id used (highest_pab_id) and the change set that
// ParseParagraphString fills (pattern_pabdef[0] with its flag sets, list
// kinds, shifts and pattern_mask[0]).
#ifndef HTMLIMPORT_BLOCK_ELEMENTS_H
#define HTMLIMPORT_BLOCK_ELEMENTS_H

#include "core/body_context.h"
#include "core/cd_records.h"
#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;
struct html_node;

// br: a line break, or a paragraph break once the paragraph holds over
// 16,000 bytes of text; nothing where the break would only double a block's.
STATUS ImportLineBreak(chunk_process_state* state, html_import_context* context, html_node* node);
// hr: a horizontal rule inside the current paragraph.
STATUS ImportHorizontalRule(chunk_process_state* state, html_import_context* context, html_node* node);
// pre: sets preformatted and starts a paragraph.
STATUS ImportPreformattedStart(chunk_process_state* state, html_import_context* context, html_node* node);
// After the children of pre: preformatted off, and a paragraph break when
// text follows within the same block.
STATUS ImportPreformattedEnd(chunk_process_state* state, html_import_context* context, html_node* node);
// dl, before and after its children: a line break.
STATUS ImportDefinitionListBreak(chunk_process_state* state, html_import_context* context, html_node* node);
// h1 to h6: a paragraph in the heading's font, and the font restored after.
// Call both for every heading: the start keeps the restore text for the end.
STATUS ImportHeadingStart(chunk_process_state* state, html_import_context* context, html_node* node);
STATUS ImportHeadingEnd(chunk_process_state* state, html_import_context* context, html_node* node);
// p, div, center, blockquote, before the children (once the walk has
// decided the element is neither a section nor a layer).
STATUS ImportBlockStart(chunk_process_state* state, html_import_context* context, html_node* node);
// After the children of an inline element that holds blocks (select and
// its options): a break when text follows it.
STATUS ImportBlockHolderEnd(chunk_process_state* state, html_import_context* context, html_node* node);
// After the children of p, blockquote and div.
STATUS ImportParagraphEnd(chunk_process_state* state, html_import_context* context, html_node* node);
STATUS ImportBlockquoteEnd(chunk_process_state* state, html_import_context* context, html_node* node);
STATUS ImportDivisionEnd(chunk_process_state* state, html_import_context* context, html_node* node);

// Pieces the list import shares.

// Text that paragraph property strings are built in.
constexpr size_t BLOCK_PROPERTY_TEXT_SIZE = 4096;
// Paragraph text after which a br ends the paragraph instead.
constexpr DWORD BLOCK_PARAGRAPH_TEXT_LIMIT = 16000;

// The record at the insertion point: insert_after, else the list's last
// record; null for an empty list.
record_storage* RecordAtInsertion(const html_import_context* context);
// Unlinks the node from the import list and frees it. Whatever named it
// names something else afterwards: the list's own ends, list_base entries
// (cleared) and the table_anchor of node's ancestors (the record before).
void RemoveImportListRecord(html_import_context* context, record_storage* record, html_node* node);
// The element is named so (any case); false for a null node or a non-element.
bool IsElementNamed(const html_node* node, const char* name);
// An element a browser shows on lines of its own, whose start the walk
// makes a paragraph (or list item) of its own.
bool IsBlockElement(const html_node* node);
// The node's next sibling starts a paragraph of its own.
bool NextIsBlock(const html_node* node);
// The node's next sibling is text or an inline element: it continues in
// the node's parent, not in the node.
bool NextIsInline(const html_node* node);
// A paragraph definition record read into a whole definition (zeros past
// its length); false when the record is no definition or too short.
bool ReadDefinition(const record_storage* record, _CDPABDEFEXT* out);

// Emitters: each keeps the first failure in context->status and returns it.
STATUS EmitParagraphRecord(chunk_process_state* state, html_import_context* context);
STATUS EmitReference(chunk_process_state* state, html_import_context* context, WORD id);
STATUS EmitDefinition(chunk_process_state* state, html_import_context* context, const _CDPABDEFEXT& pab);
STATUS EmitEmptyText(chunk_process_state* state, html_import_context* context);
STATUS EmitLineBreakText(chunk_process_state* state, html_import_context* context);
// Paragraph record, reference to the current id, empty text; the text size
// back at 0.
STATUS EmitParagraphBreak(chunk_process_state* state, html_import_context* context);

// The entry of list_item_table_depth for a list depth: from the last entry
// on, all share it.
LONG& ListItemTableDepth(html_import_context* context, WORD depth);
// The walk stands in an open list item, not in a table cell inside it: the
// item's further blocks go on in its paragraph, each on a line of its own.
bool InListItem(const html_import_context* context);
// Nothing but empty texts since the paragraph's start or the last line
// break at the insertion point (or nothing written yet).
bool AtLineStart(const html_import_context* context);
// A block edge: unless the line is still empty, a line break inside an
// open list item, else a paragraph break.
STATUS EmitBlockEdge(chunk_process_state* state, html_import_context* context);

// The change set emptied, then a property text parsed into it.
void ResetChangeSet(chunk_process_state* state);
STATUS ParseChangeSet(chunk_process_state* state, html_import_context* context, const char* text);
// The change set applied to a definition; 1 when the definition already
// satisfies it.
void ApplyChangeSet(chunk_process_state* state, _CDPABDEFEXT* pab);
bool SatisfiesChangeSet(chunk_process_state* state, const _CDPABDEFEXT& pab);
// The next definition id after every id of the item and of this import.
WORD NextDefinitionId(chunk_process_state* state);
// Inside a table: each extended left margin of one inch or more loses one
// inch (the cell already has it).
void CorrectTableMargins(const html_import_context* context, _CDPABDEFEXT* pab);

#endif
