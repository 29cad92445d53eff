// The record list's view of its item.
#include <string.h>

#include "core/body_context_internal.h"
#include "core/item.h"

namespace {
// Signature 0xFF85, length 8, face 1, 10 points: the default text font.
const BYTE kDefaultTextTemplate[8] = {0x85, 0xFF, 0x08, 0x00, 0x01, 0x00, 0x00, 0x0A};
// A load that stopped on data the loader cannot take.
constexpr WORD kExtendedErrorBadRecords = 20017;
}  // namespace

void BodyTextTemplate(const TarvoRTItem* item, BYTE* templ) {
    if (item && item->internal) {
        static_assert(sizeof(CDTEXT) == sizeof kDefaultTextTemplate, "CDTEXT template size");
        memcpy(templ, &item->internal->cdtext_template, sizeof(CDTEXT));
        return;
    }
    memcpy(templ, kDefaultTextTemplate, sizeof kDefaultTextTemplate);
}

NOTEHANDLE BodyItemNote(const TarvoRTItem* item) { return item ? item->note_handle : NULLHANDLE; }

const char* BodyItemName(const TarvoRTItem* item) { return item ? item->item_name : nullptr; }

body_context** BodyItemOutput(TarvoRTItem* item) {
    return item && item->internal ? &item->internal->output : nullptr;
}

void NoteBodyLoadFailure(TarvoRTItem* item, STATUS status) {
    if (!item) return;
    item->last_status = status;
    if (status != 263) item->extended_error = kExtendedErrorBadRecords;
}
