// Equal paragraph definitions of an HTML import written once. The walk
// writes a definition for nearly every block, most of them equal to one it
// wrote before; each costs a record of the 65,535 an item holds.
#ifndef HTMLIMPORT_DEFINITION_SHARING_H
#define HTMLIMPORT_DEFINITION_SHARING_H

#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;

// Before the write-out: a definition in the import's list whose bytes,
// all but its id, equal those of one before it goes, and the references
// after it name the earlier one; so do the state's current definition and
// reference. A definition named by a reference before it stays, and so do
// those inside tables (nor does one there stand for another). A list
// definition goes only where the rendering still tells its list from the
// earlier one's: when its first paragraph comes, no list of the earlier
// one is open. 0; 263
// (the context's out_of_memory set) when memory runs out, the list then
// partly shared; 1028 for a null argument.
STATUS ShareEqualDefinitions(chunk_process_state* state, html_import_context* context);

#endif
