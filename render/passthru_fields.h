// Pass-thru HTML (the text between an HTMLBEGIN and an HTMLEND record goes
// out as the author typed it, never escaped) and form fields (an empty
// form control that carries the field's name).
#ifndef RENDER_PASSTHRU_FIELDS_H
#define RENDER_PASSTHRU_FIELDS_H

#include "platform/types.h"

struct html_generation_context;

// Writes the FIELD record at the current record: a textarea for a rich
// text field, an input for a text or text-list field, nothing for another
// type or a record whose name does not lie inside it. The cursor is not
// moved. 0, or the output's failure.
STATUS ProcessXMLField(html_generation_context* context, WORD stopSignature);

// Copies the text records from the current record up to the next HTMLEND
// (0xFFCD) unchanged, a NUL line mark as CR LF, a paragraph as CR LF with
// NewlineOnParagraph=. Flushes after any character past flush_size; a
// character cut by its record's end is dropped. Leaves the cursor on the
// HTMLEND (or past the range). 0; 263 when the buffer is full and nothing
// takes text (no byte is written past it); a flush's failure.
STATUS ProcessXMLPassthruHTML(html_generation_context* context, WORD stopSignature);

#endif
