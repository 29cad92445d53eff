// What the link builders take from a running HTML import: its current link
// element, its link font and the writer of an element's content.
#ifndef HTMLIMPORT_IMPORT_HTML_TEXT_H
#define HTMLIMPORT_IMPORT_HTML_TEXT_H

#include "engine/process_state.h"
#include "platform/types.h"

struct html_import_context;

// The import's current element when it is a link element; null otherwise.
// Not built yet: always null.
void* ImportCurrentLinkElement(html_import_context* context);

// The import's link font text; null or empty when it has none. Not built
// yet: always null.
const char* ImportLinkFont(html_import_context* context);

// Writes the element's content as rich text into the operation's output.
// Not built yet: refuses with STATUS_INTERRUPTED and writes nothing.
STATUS ImportHTMLText(chunk_process_state* state, html_import_context* context, void* element);

#endif
