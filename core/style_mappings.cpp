// The item's two lists of style mappings, read by the HTML export.
#include <new>

#include "core/item.h"
#include "core/item_internal.h"

// Adds nothing when the item has no private record or memory runs out, and reports neither. A null
// name leaves its zeroed field empty.
void TarvoRTItem::CreateInternalStyleMapping(const char* styleName, const char* className, DWORD fontId) {
    if (!internal) return;
    style_mapping* node = new (std::nothrow) style_mapping();
    if (!node) return;
    node->flags = STYLE_MAPPING_INTERNAL;
    node->font_id = fontId;
    if (styleName) CopyCut(node->style_name, sizeof node->style_name, styleName);
    if (className) CopyCut(node->class_name, sizeof node->class_name, className);
    // Walking the links rather than the nodes lets an empty list need no special case, and
    // appending keeps the order of creation.
    style_mapping** link = &internal->style_mappings[1];
    while (*link) link = &(*link)->next;
    *link = node;
}

// The first match in list order wins, so a later mapping with the same font id stays hidden behind
// it.
style_mapping* TarvoRTItem::GetStyleMappingByFontID(DWORD fontId, int second) {
    if (!internal) return nullptr;
    for (style_mapping* node = internal->style_mappings[second ? 1 : 0]; node; node = node->next)
        if ((node->flags & (STYLE_MAPPING_EXPORTED | STYLE_MAPPING_INTERNAL)) && node->font_id == fontId) return node;
    return nullptr;
}

void TarvoRTItem::ClearStyleMappings(int second) {
    if (!internal) return;
    // A reference to the slot itself, so the list ends up null and can be filled again.
    style_mapping*& head = internal->style_mappings[second ? 1 : 0];
    while (style_mapping* node = head) {
        head = node->next;
        delete node;
    }
}
