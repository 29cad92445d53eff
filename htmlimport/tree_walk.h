// The HTML import's tree walk: the parse tree visited in document order,
// each node handed to what turns it into records (text, paragraphs, lists,
// fonts, style sheets, pass-thru HTML) in the import record list.
#ifndef HTMLIMPORT_TREE_WALK_H
#define HTMLIMPORT_TREE_WALK_H

#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;
struct html_node;

// Class of the span elements that open and close pass-thru HTML.
constexpr char HTML_PASSTHRU_CLASS[] = "NotesPassthruHTML";

// Walks node, its following siblings and all their descendants at depth
// (the root of the tree at 1). The trace level is read from ZarnEditDebug
// first; at depth 1 the style-sheet text that the engine's chunk carries is
// loaded before the first node. Failures never stop the walk: each goes to
// the context's status (263 also into out_of_memory). Children are visited
// without recursion on the machine stack, so any depth of tree is taken.
// The result is 0; nothing reads it.
DWORD RecurseOnParsedHTML(chunk_process_state* state, html_import_context* context, html_node* node, WORD depth);

// The page colour that the walk found on the body, into the note of the
// state's item: a colour record as $PaperColorEx (any earlier one deleted
// first, since readers take the first) and the palette index as
// $PaperColor. 0 when there is none to store (or no note); else the first
// failing status of the conversion and the note calls.
STATUS StoreImportPageColour(chunk_process_state* state, html_import_context* context);

#endif
