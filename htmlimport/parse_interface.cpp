// The parser's side of the HTML import, until the parser is built: inputs
// are opened to tell a missing input from a refused one, nothing is parsed.
#include "htmlimport/parse_interface.h"

#include <cstdio>

#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/import_context.h"

STATUS ParseHTMLFile(const char* path, const char*, html_import_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return STATUS_NOT_OPENED;
    std::fclose(file);
    return STATUS_BAD_ARGUMENT;
}

STATUS ParseHTMLInline(const char* text, DWORD, const char*, html_import_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    return text ? STATUS_BAD_ARGUMENT : STATUS_NOT_OPENED;
}

STATUS ParseHTMLBodyContext(body_context* source, body_context*, const char*, html_import_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    return source ? STATUS_BAD_ARGUMENT : STATUS_NOT_OPENED;
}

html_parse_totals ParsedHTMLTotals(const html_import_context* context) {
    html_parse_totals totals = {};
    if (context && context->lexer) {
        totals.warnings = context->lexer->warnings;
        totals.errors = context->lexer->errors;
    }
    return totals;
}

const char* ParsedHTMLPageCharset(const html_import_context*) { return nullptr; }

void WalkParsedHTML(chunk_process_state*, html_import_context* context, html_node*, WORD) {
    if (context) context->status = STATUS_BAD_ARGUMENT;
}

void FreeParsedHTML(html_import_context* context) {
    if (!context) return;
    FreeLexer(context->lexer);
    context->lexer = nullptr;
    context->document = nullptr;
}

html_parse_entries html_parse_entry_points = {ParseHTMLFile,          ParseHTMLInline, ParseHTMLBodyContext,
                                              ParsedHTMLTotals,       ParsedHTMLPageCharset,
                                              WalkParsedHTML,         FreeParsedHTML};
