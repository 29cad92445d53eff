#include "htmlimport/import_html_text.h"

#include <cstring>

#include "core/status.h"
#include "htmlimport/html_node_access.h"
#include "htmlimport/import_context.h"

void* ImportCurrentLinkElement(html_import_context* context) {
    if (!context || !context->current_node || !html_node_accessors.is_text) return nullptr;
    return html_node_accessors.is_text(context->current_node) ? context->current_node : nullptr;
}

const char* ImportLinkFont(html_import_context* context) {
    if (!context) return nullptr;
    // Only a terminated text is handed on.
    const char* font = context->font_colour_name;
    return memchr(font, 0, sizeof context->font_colour_name) ? font : nullptr;
}

STATUS ImportHTMLText(chunk_process_state* /*state*/, html_import_context* /*context*/, void* /*element*/) {
    return STATUS_INTERRUPTED;
}
