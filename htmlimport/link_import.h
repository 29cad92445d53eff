// The a element of the HTML import: named anchors, anchor links to this
// note, doc links read back from the addresses the rendering writes, file
// hotspots for attachments of this note or of the image view, and URL
// hotspots. The element's content is left to the tree walk inside the open
// hotspot, steered by the context's link flags (skip_children, link_open,
// skip_next_image, text_consumed); a link around blocks is made a link
// around each block's text first, as a hotspot holds no paragraph break.
#ifndef HTMLIMPORT_LINK_IMPORT_H
#define HTMLIMPORT_LINK_IMPORT_H

#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;
struct html_node;

// Longest link text (platform bytes) the link records carry; a longer run
// is cut between characters.
constexpr DWORD LINK_TEXT_MAX = 16000;

// Whether the node is an a element with an address (an href with a value),
// the only kind made a hotspot: a named anchor or an empty address is plain
// text and does not look like a link.
bool IsHotspotLink(const html_node* node);

// Imports one a element. 0; 263 when memory runs out; 1028 for a missing
// argument; otherwise the status of the last record written. The level is
// not read.
STATUS ImportHTMLHotspot(chunk_process_state* state, html_import_context* context, html_node* element,
                         LONG level);

// The font text of a URL link's content, from the element's color (else its
// link attribute, else Blue), text-decoration, font-size (px and pt only),
// font-style and font-weight, into out (size bytes with the NUL, cut).
void LinkStyleText(html_import_context* context, html_node* element, char* out, size_t size);

#endif
