// The text-file import, not built yet.
#include "htmlimport/text_file_import.h"

#include "core/status.h"

STATUS GenerateCDRecordsFromTextFile(const char*, WORD, chunk_process_state*) { return STATUS_BAD_ARGUMENT; }
