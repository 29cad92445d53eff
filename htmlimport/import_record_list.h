// The HTML import's own record list: while an import runs, the record sink
// hands every record to it instead of the item's output.
#ifndef HTMLIMPORT_IMPORT_RECORD_LIST_H
#define HTMLIMPORT_IMPORT_RECORD_LIST_H

#include "platform/types.h"

struct html_import_context;

// Inserts a copy of the native record (length bytes, an odd length padded
// to even) after the import's output cursor and advances the cursor. Not
// built yet: refuses with STATUS_INTERRUPTED and changes nothing.
STATUS CopyCDUpdatedToRec(const void* record, WORD signature, DWORD length, html_import_context* context);

#endif
