// The HTML parser's lexer as the import sees it: the text it collects from
// its input stream, and the totals of warnings and errors it reports.
#ifndef HTMLIMPORT_HTML_LEXER_H
#define HTMLIMPORT_HTML_LEXER_H

#include "platform/types.h"

struct html_input_stream;

struct html_lexer {
    html_input_stream* in;  // the stream it reads; null once that is gone
    int encoding;           // of its input, kept for storing characters
    BYTE* text;             // from MemAlloc; not terminated
    DWORD length;
    DWORD capacity;
    DWORD warnings;  // Windows-1252 characters among them
    DWORD errors;
};

// A lexer over the stream (which then reports to it), from MemAlloc; null
// when memory runs out. The stream may be null.
html_lexer* NewLexer(html_input_stream* in);
// Frees the text and the lexer and unlinks it from its stream; null is
// ignored.
void FreeLexer(html_lexer* lexer);

// Appends the character to the lexer's text: one byte (its low 8 bits) in
// raw encoding; otherwise one byte below 128 and UTF-8 above. 0; 263 when
// the text cannot grow (the text is left as it was); 1028 for a null lexer.
STATUS AddCharToLexer(html_lexer* lexer, DWORD c);

#endif
