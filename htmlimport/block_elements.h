// Paragraphs, breaks and block elements of the HTML tree walk: br, hr, pre,
// dl, the headings h1 to h6 and the block elements p, div, center and
// blockquote become paragraph records in the import record list. Each entry
// takes the engine state, the import context and the element's node, and
// stores the status of what it emitted in the context's status.
#ifndef HTMLIMPORT_BLOCK_ELEMENTS_H
#define HTMLIMPORT_BLOCK_ELEMENTS_H

#include "engine/process_state.h"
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
// dl, before and after its children: a line break.
STATUS ImportDefinitionListBreak(chunk_process_state* state, html_import_context* context, html_node* node);
// h1 to h6: a paragraph in the heading's font, and the font restored after.
STATUS ImportHeadingStart(chunk_process_state* state, html_import_context* context, html_node* node);
STATUS ImportHeadingEnd(chunk_process_state* state, html_import_context* context, html_node* node);
// p, div, center, blockquote, before the children (once the walk has
// decided the element is neither a section nor a layer).
STATUS ImportBlockStart(chunk_process_state* state, html_import_context* context, html_node* node);
// After the children of p, blockquote and div.
STATUS ImportParagraphEnd(chunk_process_state* state, html_import_context* context, html_node* node);
STATUS ImportBlockquoteEnd(chunk_process_state* state, html_import_context* context, html_node* node);
STATUS ImportDivisionEnd(chunk_process_state* state, html_import_context* context, html_node* node);

#endif
