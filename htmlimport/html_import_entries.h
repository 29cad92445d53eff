// The HTML import's entries that AppendHTML and the HTML-file import reach:
// an HTML file, inline HTML text, or the HTML body context an item holds,
// each turned into records at the running action's place. While a driver
// runs, the engine state's import-context word points at its context, so
// that every record sent to the record sink is collected in the import's
// list; ProcessParsedHTML writes the list out when the walk is done. The
// drivers clear that word on every return.
#ifndef HTMLIMPORT_HTML_IMPORT_ENTRIES_H
#define HTMLIMPORT_HTML_IMPORT_ENTRIES_H

#include "platform/types.h"

struct chunk_process_state;
struct html_import_context;

// Extended error of an import whose input cannot be opened.
constexpr WORD HTML_IMPORT_NOT_OPENED = 20032;

// Phases of the memory-text import.
enum : WORD {
    HTML_PHASE_IMPORT = 0,      // parse and import
    HTML_PHASE_PARSE_ONLY = 1,  // parse into the caller's context and stop
    HTML_PHASE_WALK_ONLY = 2,   // import what an earlier phase 1 parsed
};

// Size bounds of Size1= to Size7=.
constexpr int HTML_FONT_SIZE_MIN = 1;
constexpr int HTML_FONT_SIZE_MAX = 255;

// Imports an HTML file. 0, 257 (the parser counted errors, or the page
// nests too deeply; nothing written), 259 (not opened; extended error
// 20032), 263, 265 (the page is above the 16 MB input cap), 266 (the page
// would build a tree larger than its size allows), or the parse's or the
// walk's failure; 1028 for a null state. 265 and 266 are logged with a
// message naming the cause.
STATUS GenerateCDRecordsFromHTMLFile(const char* fileName, const char* properties, chunk_process_state* context);

// Imports HTML text in memory (length 0: up to its NUL). With a null
// importContext the driver makes and frees its own; a given one is used and
// never freed. Phase 0 parses and imports (259 sets extended error 20032),
// phase 1 parses into the given context and returns the parse's status,
// leaving the parse and the property copy there, phase 2 imports from a
// context that phase 1 parsed and then releases what the import held, but
// not the context. Phases 1 and 2 need a context (1028 without one, and for
// phase 2 one that phase 1 did not parse). Results as the file import, and
// 14409 when the page holds images that are not taken.
STATUS GenerateCDRecordsFromHTMLInline(const char* html, DWORD length, const char* properties,
                                       chunk_process_state* context, html_import_context* importContext,
                                       WORD phase);

// Imports the HTML held as TEXT records of bodyContext; companionContext is
// the item's own records, which graphics are looked up in. A null body
// context gives 259 with extended error 20032. Results as the file import.
STATUS GenerateCDRecordsFromHTMLBodyContext(void* bodyContext, void* companionContext, const char* properties,
                                            chunk_process_state* context);

// Walks the parse in the context and writes the collected records out:
// 0 (no parser diagnostics), 1 (warnings only: a failure of the walk is not
// reported), 2 (the parser counted errors: nothing walked or written), 263
// when the walk or its emitters ran out of memory at any point, else the
// first failing status of the write-out (then of storing the page colour
// in the note), else the walk's status. The parse is freed and every
// collected record freed on every path.
STATUS ProcessParsedHTML(const char* options, chunk_process_state* context, html_import_context* importContext);

// Appends text to the import's property copy, growing the copy when it has
// no room. 0; 263 (out_of_memory set, the copy unchanged); 1028 for a null
// context, text or copy.
STATUS AppendImportProperties(html_import_context* importContext, const char* text);

// The entries the engine calls: the functions above unless a test put
// doubles in their place.
struct html_import_entries {
    STATUS (*file)(const char*, const char*, chunk_process_state*);
    STATUS (*inline_text)(const char*, DWORD, const char*, chunk_process_state*, html_import_context*, WORD);
    STATUS (*body_context)(void*, void*, const char*, chunk_process_state*);
};
extern html_import_entries html_import_entry_points;

#endif
