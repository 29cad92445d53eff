// The import of a plain text file as rich text, one paragraph per line.
#ifndef HTMLIMPORT_TEXT_FILE_IMPORT_H
#define HTMLIMPORT_TEXT_FILE_IMPORT_H

#include "platform/types.h"

struct chunk_process_state;

// Not built yet: refuses with 1028 and writes nothing.
STATUS GenerateCDRecordsFromTextFile(const char* fileName, WORD lineLength, chunk_process_state* context);

#endif
