// The parse set-up of the HTML import, one operation per source kind: the
// parser's switches from the options text and the import's properties, the
// input opened over the byte sources, libtidy's parse and its repair and
// clean-up (libtidy's own steps, switched on by its options), the copy into
// the import's own tree, and the system's passes over that tree.
#ifndef HTMLIMPORT_PARSE_SETUP_H
#define HTMLIMPORT_PARSE_SETUP_H

#include <stddef.h>

#include "core/export.h"
#include "platform/types.h"

struct body_context;
struct html_import_context;
struct html_node;

// Input above this many UTF-8 bytes (what libtidy would be fed) is refused
// with 265 before libtidy sees it.
constexpr size_t HTML_INPUT_CAP = 16u * 1024 * 1024;
// What a page may build, in proportion to the bytes fed: libtidy may hold
// HTML_TIDY_BYTES_PER_BYTE bytes per byte and HTML_TIDY_BYTES_BASE more at
// once, and the copy may have HTML_NODES_PER_BYTE nodes per byte and
// HTML_NODES_BASE more; a page past either is refused with 266. libtidy's
// repair copies the inline elements open at a block into the block, so a
// small page of unclosed elements and blocks would grow without them.
// Ordinary pages hold at most about 70 bytes per byte fed, and a few
// hundred KB at the least.
constexpr size_t HTML_TIDY_BYTES_PER_BYTE = 256;
constexpr size_t HTML_TIDY_BYTES_BASE = 2u * 1024 * 1024;
constexpr size_t HTML_NODES_PER_BYTE = 8;
constexpr size_t HTML_NODES_BASE = 64u * 1024;
// The bytes libtidy may hold for fed bytes; 0 (no bound) where the product
// would not fit in a size_t.
size_t HtmlTidyBudget(size_t fed);
// Pages nested deeper than this (start tags less end tags, leaving out
// empty elements and those whose end tag may be omitted) are refused with
// 257: libtidy's parser recurses once per open element.
constexpr long HTML_NESTING_LIMIT = 1000;

// Parse set-up and parse of a file, of a body context's TEXT records and of
// text in memory (length 0: up to its NUL): 0 with the context's lexer and
// document set; 257 (tree check failed, page nested too deeply), 259 (input
// not opened: no file, null body context, null text), 263 (memory,
// MarkPassthruHTML=Yes without its texts), 265 (input above the cap), 266
// (the page would build more than its size allows), 14409 (memory text
// only: images from elsewhere); 1028 for a null context. 257 for nesting,
// 265 and 266 log a line naming the cause and tell the message handler. A
// refused parse leaves no lexer or document in the context.
STATUS LoadAndParseHTML(const char* path, const char* options, html_import_context* context);
STATUS LoadAndParseHTMLFromBodyContext(body_context* source, body_context* companion, const char* options,
                                       html_import_context* context);
STATUS LoadAndParseHTMLInline(const char* text, DWORD length, const char* options, html_import_context* context);

// 1 when an img element in the node's sibling chain or below has a first
// src attribute whose value is present and does not begin with "cid:" (any
// case); else 0.
int IncludesRemoteImages(const html_node* node);

// With 1: builds the parser's tables (tags; entities need nothing). With 0:
// the per-run reset of the switches and totals.
void InitHTMLExtract(int build);
// Frees the tables.
void DeInitHTMLExtract();

// "Fatal error: <message>" to the server log (never to a stream of the
// process). It does not end the process. The parse itself reports a lack
// of memory by its status (263) only.
void FatalError(const char* message);

extern "C" {
// Sets length bytes of the block to zero and returns it.
DOVRA_EXPORT void* ClearMemory(void* block, size_t length);
}

// The system's passes over the import's tree, in the order they run (but
// word2000_rules runs first: the others see the class and style it gives
// back): each 0, or a failing status that ends the parse (263 for memory).
// Until the passes are built every slot does nothing. Slots a source kind
// does not run: nested_div_p runs for memory text only,
// clean_form_and_input for files only, word2000_rules only on Word 2000
// pages with the switch on, space_after_span only with clean.
enum html_source_kind { HTML_SOURCE_FILE, HTML_SOURCE_BODY_CONTEXT, HTML_SOURCE_MEMORY };
typedef STATUS (*html_tree_pass)(html_import_context* context, html_node* root, html_source_kind kind);
struct html_parse_passes {
    html_tree_pass nested_div_p;
    html_tree_pass word2000_rules;
    html_tree_pass clean_tgroup;
    html_tree_pass strip_trailing_br;
    html_tree_pass clean_row_span;
    html_tree_pass clean_form_and_input;
    html_tree_pass space_after_span;
};
extern html_parse_passes html_parse_pass_slots;

// Tests: how far the last parse got and what libtidy counted.
struct html_parse_trace {
    DWORD tidy_called;      // tidyParseSource was reached
    DWORD fed_bytes;        // UTF-8 bytes measured before the parse
    long nesting;           // deepest nesting counted
    DWORD tidy_errors;
    DWORD tidy_warnings;
    DWORD word2000_page;
    DWORD reserve_used;     // bytes libtidy took from the reserve
    DWORD tidy_peak;        // the most bytes libtidy held at once
    DWORD escaped;          // a call into libtidy was left when the reserve ran out
    DWORD past_reserve;     // blocks libtidy got from the heap once the reserve was spent
    // Seconds spent measuring the input, in libtidy's parse, in its repair
    // and clean-up, and copying and checking the tree with the passes.
    double measure_seconds;
    double parse_seconds;
    double clean_seconds;
    double copy_seconds;
};
const html_parse_trace& LastParseTrace();

#endif
