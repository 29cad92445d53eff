/*
 * Reads fields of a record through readers that are given its length, so a field that does not fit
 * is reported as absent, and tests whether a node lies in the rendered range.
 */
#include "render/record_walk.h"

#include "core/body_context.h"
#include "core/little_endian.h"
#include "core/session.h"
#include "platform/messages.h"
#include "render/generation_context.h"

bool RecordWord(const record_storage* node, DWORD offset, WORD* value) {
    return node && ReadWord(node->data, node->length, offset, value);
}

bool RecordDword(const record_storage* node, DWORD offset, DWORD* value) {
    return node && ReadDword(node->data, node->length, offset, value);
}

WORD WordOr(const record_storage* node, DWORD offset, WORD fallback) {
    WORD value = fallback;
    RecordWord(node, offset, &value);
    return value;
}

WORD RecordConstruct(const record_storage* node) {
    WORD construct = 0;
    RecordWord(node, 4, &construct);
    return construct;
}

// The last record itself counts as inside; with no last record set, every non-null node does.
bool InRenderRange(const html_generation_context* context, const record_storage* node) {
    return node && (!context->last_record || node->count <= context->last_record->count);
}

void RenderTrace(const char* text) {
    if (debug_level > 2) AddInLogMessageText("%s", 0, text);
}
