#include "htmlimport/import_html_text.h"

#include "core/status.h"

void* ImportCurrentLinkElement(html_import_context* /*context*/) { return nullptr; }

const char* ImportLinkFont(html_import_context* /*context*/) { return nullptr; }

STATUS ImportHTMLText(chunk_process_state* /*state*/, html_import_context* /*context*/, void* /*element*/) {
    return STATUS_INTERRUPTED;
}
