// What the link builders take from a running HTML import: its current link
// element, its link font and the writer of an element's content.
#ifndef HTMLIMPORT_IMPORT_HTML_TEXT_H
#define HTMLIMPORT_IMPORT_HTML_TEXT_H

#include "engine/process_state.h"
#include "platform/types.h"

struct html_import_context;

// The import's current_node while it is a text node, which the link
// builders import as the link text; null otherwise (also while the parse
// tree's node access is not set up).
void* ImportCurrentLinkElement(html_import_context* context);

// The import's link font text (font_colour_name); empty when it has none,
// null without a context.
const char* ImportLinkFont(html_import_context* context);

// Writes the element's content as rich text into the operation's output.
// Not built yet: refuses with STATUS_INTERRUPTED and writes nothing.
STATUS ImportHTMLText(chunk_process_state* state, html_import_context* context, void* element);

#endif
