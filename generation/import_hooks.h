// What the generators ask of the HTML import that drives them: its copy of
// every record the sink writes, and its link text. The import sets the
// hooks before it hands the sink its context, so that generation calls up
// into it without depending on it.
#ifndef GENERATION_IMPORT_HOOKS_H
#define GENERATION_IMPORT_HOOKS_H

#include "platform/types.h"

struct chunk_process_state;
struct html_import_context;
struct record_sink_state;

struct import_hooks {
    // Takes a copy of a record the sink writes.
    STATUS (*copy_record)(const void* record, WORD signature, DWORD length, html_import_context* context);
    // The link element whose text the import writes itself; null for none.
    void* (*current_link_element)(html_import_context* context);
    // Writes that element's text.
    STATUS (*import_text)(chunk_process_state* state, html_import_context* context, void* element);
    // The font of the link's text; null or empty for the item's default.
    const char* (*link_font)(html_import_context* context);
};

// Sets the hooks of every import (the same table each time).
void SetImportHooks(const import_hooks* hooks);
// The hooks while an import runs on the sink; null otherwise.
const import_hooks* ImportHooksOf(const record_sink_state& sink);

#endif
