// Attribute text from the platform's attribute records: the id, name,
// class, style and title attributes and the free attribute text of an
// IDNAME record (0xFF7A, 0xFF7B and kin), and the CSS declarations of a
// BORDERINFO record (0xFFFC).
#ifndef RENDER_ELEMENT_ATTRIBUTES_H
#define RENDER_ELEMENT_ATTRIBUTES_H

#include <stddef.h>

#include <string>

#include "platform/types.h"

struct html_generation_context;
struct record_storage;

// The six texts of an IDNAME record, pointing into the record (not
// terminated). False, with every text empty, when the record is too short
// for its fixed part or its lengths run past its end.
struct idname_texts {
    const char* id;
    const char* class_name;
    const char* style;
    const char* title;
    const char* extra;
    const char* name;
    WORD id_length;
    WORD class_length;
    WORD style_length;
    WORD title_length;
    WORD extra_length;
    WORD name_length;
};
bool ReadIDNameTexts(const BYTE* data, DWORD length, idname_texts* texts);

// Writes the IDNAME record's attributes at write_ptr: id, name, class,
// style, title (escaped, in double quotes), then its extra text. extra,
// when given (a NUL-terminated text the caller owns), is written in place
// of the record's extra text after the table and graphic keys are removed
// from it in place. A record whose lengths run past it writes nothing. 0,
// 263 when the tracked copy of the extra text cannot be made, or the
// output's failure.
STATUS CalculateXMLIDName(const BYTE* data, DWORD length, html_generation_context* context, char* extra);
STATUS CalculateXMLIDName(const record_storage* idname, html_generation_context* context, char* extra);

// The AutoQuoteHTMLParams= form of a free attribute text: every value
// after an "=" that the author did not quote is put in double quotes
// (closed before the next blank; quotes inside it become "&quot;"), "<"
// and ">" become entities, quoted values are kept as they are.
std::string AutoQuoteHTMLParams(const char* text, size_t length);
// The same after one blank, appended to the output. 0 or the output's
// failure.
STATUS AppendAutoQuotedParams(html_generation_context* context, const char* text, DWORD length);

// Builds the CSS declarations of a BORDERINFO record (data may be null:
// the text is then one blank) into the session's message_text; the caller
// copies them into a style attribute. A record too short for a field
// writes nothing from that field on. flags is not read. 0, or 1028 for a
// null context or session.
STATUS CalculateXMLBorderString(const BYTE* data, DWORD length, html_generation_context* context, DWORD flags);

#endif
