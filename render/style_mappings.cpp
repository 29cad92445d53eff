#include "render/style_mappings.h"

#include "core/item.h"
#include "core/status.h"
#include "render/generation_context.h"

STATUS ApplyTextRunStyleMappings(html_generation_context* context, DWORD) {
    if (!context || !context->item || !context->item->internal) return NOERROR;
    // A mapping node holds a font, a style and a class name but no opening
    // or closing text and no font filter: a text-run mapping in the list
    // would have nothing to write, and nothing was ever applied to close.
    context->applied_style_mapping_count = 0;
    return NOERROR;
}

WORD MappingTabWidth(const style_mapping*, WORD fallback) { return fallback; }

bool MappingTurnsOffBlanks(const style_mapping* mapping) {
    return mapping && (mapping->flags & STYLE_MAPPING_KEEP_BLANKS);
}

bool MappingSuppressesFonts(const style_mapping* mapping) {
    return mapping && (mapping->flags & STYLE_MAPPING_NO_FONTS);
}
