#include "render/record_walk.h"

#include <cstring>

#include "core/body_context.h"
#include "core/session.h"
#include "platform/messages.h"
#include "render/generation_context.h"

bool RecordWord(const record_storage* node, DWORD offset, WORD* value) {
    if (!node || !node->data || offset > node->length || node->length - offset < 2) return false;
    std::memcpy(value, node->data + offset, 2);
    return true;
}

bool RecordDword(const record_storage* node, DWORD offset, DWORD* value) {
    if (!node || !node->data || offset > node->length || node->length - offset < 4) return false;
    std::memcpy(value, node->data + offset, 4);
    return true;
}

WORD RecordConstruct(const record_storage* node) {
    WORD construct = 0;
    RecordWord(node, 4, &construct);
    return construct;
}

bool InRenderRange(const html_generation_context* context, const record_storage* node) {
    return node && (!context->last_record || node->count <= context->last_record->count);
}

void RenderTrace(const char* text) {
    if (debug_level > 2) AddInLogMessageText("%s", 0, text);
}
