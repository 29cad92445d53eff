// Stand-ins for the HTML import's entries until the import is built.
#include "htmlimport/html_import_entries.h"

#include "core/status.h"

STATUS GenerateCDRecordsFromHTMLFile(const char*, const char*, chunk_process_state*) { return STATUS_BAD_ARGUMENT; }

STATUS GenerateCDRecordsFromHTMLInline(const char*, DWORD, const char*, chunk_process_state*, DWORD, DWORD) {
    return STATUS_BAD_ARGUMENT;
}

STATUS GenerateCDRecordsFromHTMLBodyContext(void*, const char*, chunk_process_state*) { return STATUS_BAD_ARGUMENT; }

html_import_entries html_import_entry_points = {GenerateCDRecordsFromHTMLFile, GenerateCDRecordsFromHTMLInline,
                                                GenerateCDRecordsFromHTMLBodyContext};
