// How the HTML import's drivers reach the parser: the parse set-up of each
// source kind, the totals the parse counted, the page's own character set,
// the tree walk and the release of the parse. One table, so that tests can
// put doubles in its place; the defaults are the functions below.
#ifndef HTMLIMPORT_PARSE_INTERFACE_H
#define HTMLIMPORT_PARSE_INTERFACE_H

#include <stddef.h>

#include "core/body_context.h"
#include "platform/types.h"

struct chunk_process_state;
struct html_import_context;
struct html_node;

// What the parse counted, as ProcessParsedHTML reads it.
struct html_parse_totals {
    DWORD warnings;
    DWORD errors;
    // The "errors" option word: check the page only, walk nothing.
    DWORD errors_only;
};

struct html_parse_entries {
    // Parse set-up of a file, of text in memory (length 0: up to its NUL)
    // and of the TEXT records of a body context, into the context's lexer
    // and document: 0, 257, 259 (input not opened), 263 or 14409.
    STATUS (*parse_file)(const char* path, const char* options, html_import_context* context);
    STATUS (*parse_inline)(const char* text, DWORD length, const char* options, html_import_context* context);
    STATUS (*parse_body_context)(body_context* source, body_context* companion, const char* options,
                                 html_import_context* context);
    html_parse_totals (*totals)(const html_import_context* context);
    // The charset= of the page's content-type meta element, put in charset
    // (size bytes with its NUL): false when there is none.
    bool (*page_charset)(const html_import_context* context, char* charset, size_t size);
    // The tree walk from node at depth: records go to the import's list,
    // failures into the context's status (and 263 into out_of_memory).
    void (*walk)(chunk_process_state* state, html_import_context* context, html_node* node, WORD depth);
    // Frees what the parse left in the context (tree and lexer) and clears
    // those fields; a context without a parse is left alone.
    void (*free_parse)(html_import_context* context);
};
extern html_parse_entries html_parse_entry_points;

// The defaults: the parse set-ups of htmlimport/parse_setup.h, the process
// totals with the errors-only switch, FindCharsetFromMeta on the import's
// tree, and the tree walk RecurseOnParsedHTML.
STATUS ParseHTMLFile(const char* path, const char* options, html_import_context* context);
STATUS ParseHTMLInline(const char* text, DWORD length, const char* options, html_import_context* context);
STATUS ParseHTMLBodyContext(body_context* source, body_context* companion, const char* options,
                            html_import_context* context);
// The totals of the parse (the process's, reset by every parse).
html_parse_totals ParsedHTMLTotals(const html_import_context* context);
bool ParsedHTMLPageCharset(const html_import_context* context, char* charset, size_t size);
void WalkParsedHTML(chunk_process_state* state, html_import_context* context, html_node* node, WORD depth);
// Frees the tree, the lexer and the Word 2000 notes, and the parser's
// tables, holding the import's lock.
void FreeParsedHTML(html_import_context* context);

#endif
