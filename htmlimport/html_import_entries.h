// The HTML import's entries that AppendHTML and the HTML-file import reach:
// an HTML file, inline HTML text, or the HTML body context an item holds,
// each turned into records at the running action's place.
#ifndef HTMLIMPORT_HTML_IMPORT_ENTRIES_H
#define HTMLIMPORT_HTML_IMPORT_ENTRIES_H

#include "platform/types.h"

struct chunk_process_state;

// Status of an inline import that skipped its images: the records were
// written.
constexpr STATUS HTML_IMPORT_IMAGES_SKIPPED = 14409;

// Not built yet: each refuses with 1028 and writes nothing.
STATUS GenerateCDRecordsFromHTMLFile(const char* fileName, const char* properties, chunk_process_state* context);
STATUS GenerateCDRecordsFromHTMLInline(const char* html, DWORD length, const char* properties,
                                       chunk_process_state* context, DWORD reserved1, DWORD reserved2);
STATUS GenerateCDRecordsFromHTMLBodyContext(void* bodyContext, const char* properties,
                                            chunk_process_state* context);

// The entries the engine calls: the functions above unless a test put
// doubles in their place.
struct html_import_entries {
    STATUS (*file)(const char*, const char*, chunk_process_state*);
    STATUS (*inline_text)(const char*, DWORD, const char*, chunk_process_state*, DWORD, DWORD);
    STATUS (*body_context)(void*, const char*, chunk_process_state*);
};
extern html_import_entries html_import_entry_points;

#endif
