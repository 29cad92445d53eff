// Lists of the HTML tree walk: ul, ol and li become paragraph definitions
// carrying a list kind and an indent. Each entry takes the engine state, the
// import context and the element's node, and stores the status of what it
// emitted in the context's status.
#ifndef HTMLIMPORT_LIST_ELEMENTS_H
#define HTMLIMPORT_LIST_ELEMENTS_H

#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;
struct html_node;

// ul, ol before their children: the list's paragraph definition.
STATUS ImportListStart(chunk_process_state* state, html_import_context* context, html_node* node);
// li before its children: the item's paragraph.
STATUS ImportListItem(chunk_process_state* state, html_import_context* context, html_node* node);
// li after its children: a paragraph break when text follows the item
// directly inside the list.
STATUS ImportListItemEnd(chunk_process_state* state, html_import_context* context, html_node* node);
// After a table that stands in an open list item: the paragraph that
// closes the table goes on with the item, at its indent without a list
// mark (the item that follows takes it over when nothing is written in it).
STATUS ImportTableEndInListItem(chunk_process_state* state, html_import_context* context);
// A table starts (its depth counted already): in an open list item of the
// enclosing level, the paragraph the table stands after goes on with the
// item, on a definition of the item's indent without a list mark, emitted
// here; *id is that definition's id, else 1.
STATUS ImportTableStartInListItem(chunk_process_state* state, html_import_context* context, WORD* id);
// ul, ol after their children: back to the definition in force before.
STATUS ImportListEnd(chunk_process_state* state, html_import_context* context, html_node* node);

#endif
