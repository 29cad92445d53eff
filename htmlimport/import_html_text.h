// What the link builders take from a running HTML import: its current link
// element, its link font and the writer of an element's content.
#ifndef HTMLIMPORT_IMPORT_HTML_TEXT_H
#define HTMLIMPORT_IMPORT_HTML_TEXT_H

#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;

// The import's current_node while it is a text node, which the link
// builders import as the link text; null otherwise (also while the parse
// tree's node access is not set up).
void* ImportCurrentLinkElement(html_import_context* context);

// The import's link font text (font_colour_name); empty when it has none,
// null without a context.
const char* ImportLinkFont(html_import_context* context);

// Imports a text node of the parse tree into the import's record list: one
// TEXT record (0xFFE4 for right-to-left text) in the platform character set
// and in the font the node takes from its ancestors (text_font.h), inside
// BEGIN, colour record and END when it has a colour or a highlight. Text of
// any length is whole (split into records as the list does). A text of a
// lone blank right after a span or font element with text gives nothing.
// The item's current font ends as the font stack says. 0 with nothing
// written for an empty text; the status of the last record otherwise (263
// when memory runs out); 1028 for a missing argument, a node that is not
// text, or a text outside the lexer's.
STATUS ImportHTMLText(chunk_process_state* state, html_import_context* context, void* element);

#endif
