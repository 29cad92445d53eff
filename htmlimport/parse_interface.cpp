// The parser's side of the HTML import: the parse set-ups, the process
// totals and the page's character set from the import's own tree.
#include "htmlimport/parse_interface.h"

#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_lock.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/tree_walk.h"
#include "htmlimport/word2000_notes.h"

// Forwards the import drivers' calls to the parser and gathers them in one table of function
// pointers. A parse entry fills the context's lexer and document; the charset query reads that
// tree, and FreeParsedHTML ends its life. The totals belong to the process, so they must be read
// before another parse starts.
STATUS ParseHTMLFile(const char* path, const char* options, html_import_context* context) {
    return LoadAndParseHTML(path, options, context);
}

STATUS ParseHTMLInline(const char* text, DWORD length, const char* options, html_import_context* context) {
    return LoadAndParseHTMLInline(text, length, options, context);
}

STATUS ParseHTMLBodyContext(body_context* source, body_context* companion, const char* options,
                            html_import_context* context) {
    return LoadAndParseHTMLFromBodyContext(source, companion, options, context);
}

html_parse_totals ParsedHTMLTotals(const html_import_context*) {
    // The process's totals, which every parse's reset starts from zero.
    html_parse_totals totals = {};
    totals.warnings = ParseProcessTotals().warnings;
    totals.errors = ParseProcessTotals().errors;
    // Not a count: the switch as the latest parse's option words left it.
    totals.errors_only = ParseSwitches().errors_only;
    return totals;
}

bool ParsedHTMLPageCharset(const html_import_context* context, char* charset, size_t size) {
    // Without a document, as after a release, the answer is false and charset stays unwritten.
    if (!context || !context->document || !charset || !size) return false;
    return FindCharsetFromMeta(context->document, charset, size) != 0;
}

void WalkParsedHTML(chunk_process_state* state, html_import_context* context, html_node* node, WORD depth) {
    RecurseOnParsedHTML(state, context, node, depth);
}

void FreeParsedHTML(html_import_context* context) {
    if (!context) return;
    // The Word 2000 notes and the tables are the process's.
    const auto lock = LockHtmlImport();
    FreeHtmlTree(context->document);
    FreeLexer(context->lexer);
    // Both fields are nulled so that a second release, or the next parse into this context, does
    // not free them again.
    context->lexer = nullptr;
    context->document = nullptr;
    ClearWord2000Notes();
    // Drops the tag and entity tables; the next parse builds them again through
    // InitHTMLExtract(1).
    DeInitHTMLExtract();
}

// Filled by position, so the order must follow the fields of html_parse_entries.
html_parse_entries html_parse_entry_points = {ParseHTMLFile,          ParseHTMLInline, ParseHTMLBodyContext,
                                              ParsedHTMLTotals,       ParsedHTMLPageCharset,
                                              WalkParsedHTML,         FreeParsedHTML};
