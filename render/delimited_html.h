// Record-list passes between pass-thru HTML and HTML typed as text. Both
// edit a body context's list in place through the list's own calls, keep
// its last_record and renumber its records from 1 (the stream writer
// compares record numbers).
#ifndef RENDER_DELIMITED_HTML_H
#define RENDER_DELIMITED_HTML_H

#include "platform/types.h"

class LSXLsiSession;
struct body_context;

// Text runs that are exactly "[<" or ">]" become the edges of a pass-thru
// run: an HTMLBEGIN before "[<" (its text becomes start + "<"), an HTMLEND
// after ">]" (its text ">" + end); a list that ends inside a run gets a
// closing HTMLEND. Null markers give "<!--DelimitedStart-->" and
// "<!--DelimitedEnd-->"; markers of any length are taken. 0, or 263 when
// memory runs out (the list stays whole, with the marks made so far).
STATUS MarkDelimitedHTML(LSXLsiSession* session, body_context* context, const char* start, const char* end);

// Before an HTML import reads a body context: start and end (both non-empty)
// in text runs become "[" and "]" and the text between is escaped (&, <, >,
// ") so that the parser keeps it as text; a pass-thru run around such a
// region is closed before it and reopened after it. The region ends at the
// end string. 0; 263 when memory runs out; 1028 for a missing argument.
STATUS EncodePassthruHTML(LSXLsiSession* session, body_context* context, const char* start, const char* end);

#endif
