// Collapsed sections, quoted replies and layer divisions of the HTML tree
// walk. Mail programs mark the earlier messages of a thread either with a
// collapsed-section table (an image "cid:_a_collapse" or "Inactive -
// section collapsed" followed by cells with author, subject and date) or
// with a "gmail_quote" division opening with "On ... wrote:"; both become
// post-reply sections. Positioned divisions become layers
// (htmlimport/layer_import.h).
#ifndef HTMLIMPORT_SECTION_IMPORT_H
#define HTMLIMPORT_SECTION_IMPORT_H

#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;
struct html_node;

// Capacities (the terminating zero included) of IsSectionDiv's buffers.
constexpr WORD SECTION_AUTHOR_SIZE = 64;
constexpr WORD SECTION_SUBJECT_SIZE = 100;
constexpr WORD SECTION_DATE_SIZE = 64;

// 1 when the node is a collapsed-section division (or the table that is the
// first child of one), else 0. With buffers (all three or none; sizes
// above) the author, subject and date are filled in the platform character
// set; an author cell without text gives "Unknown", a missing subject "No
// subject".
int IsSectionDiv(html_import_context* context, html_node* node, char* author, char* subject, char* date);

// Pre-processing of p, div, blockquote and center: a quoted reply's block
// quotation, the divisions a section's header row is made of, layers,
// collapsed sections and quoted replies, else the element's paragraph.
// Steers the walk through the context's skip_node; depth is the element's.
// The status of what was emitted (also kept in the context's status).
STATUS ImportBlockElementStart(chunk_process_state* state, html_import_context* context, html_node* node,
                               LONG depth);

// Post-processing of div and blockquote: a layer division's content ends
// and what follows goes on after the layer; a quoted reply's block
// quotation ends the walk of its sibling chain; else the ordinary block's
// end.
STATUS ImportBlockElementEnd(chunk_process_state* state, html_import_context* context, html_node* node);

#endif
