// The one way into the engine: every chunk method sends its action here.
#include <cstring>

#include "core/item.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/process_chunk.h"
#include "platform/database.h"

namespace {

// The item mode in which the MIME writer works on records it has taken
// out of the note: the engine runs though the item is gone.
constexpr WORD kMimeSaveMode = 2;

chunkdef_info* LastStep(chunkdef_info* steps) {
    while (steps && steps->next) steps = steps->next;
    return steps;
}

bool ItemInNote(const TarvoRTItem* item) {
    if (!item->item_name) return false;
    size_t length = std::strlen(item->item_name);
    if (length > ITEM_NAME_MAX) return false;
    return NSFItemInfo(item->note_handle, item->item_name, static_cast<WORD>(length), nullptr, nullptr, nullptr,
                       nullptr) == NOERROR;
}

}  // namespace

WORD TarvoRTChunk::AlterRichText(WORD action, WORD p1, WORD p2, WORD p3, WORD p4, char* text1, char* text2,
                                 const char* subDefinition, TarvoRTChunk* otherChunk) {
    last_error = 0;
    // A chunk its item's clean-up detached has nothing to work on.
    if (!item || !internal) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    bool mimeSave = item->internal && item->internal->item_mode == kMimeSaveMode;
    if (ItemInNote(item) || mimeSave) {
        const DWORD simple = internal->simple_definition;
        chunkdef_info* extra = nullptr;
        if (subDefinition && *subDefinition) {
            // A sub-definition that does not parse must not widen the action
            // to the whole chunk.
            DWORD extraSimple = 0;
            STATUS parsed = ParseDefinition(session, LastStep(internal->steps), subDefinition, &extra, &extraSimple);
            if (parsed != NOERROR || !extra) {
                FreeDefinitionSteps(extra);
                last_error = parsed != NOERROR ? parsed : STATUS(STATUS_BAD_ARGUMENT);
                return last_error;
            }
            internal->simple_definition = (simple && extraSimple) ? 1 : 0;
        }
        WORD status = ProcessChunk(this, item->note_handle, item->item_name, action, p1, p2, p3, p4, text1, text2, 0,
                                   extra, otherChunk);
        FreeDefinitionSteps(extra);
        internal->simple_definition = simple;
        if (status == STATUS_READ_ONLY_DONE) {
            // A query changes nothing: no note update even with AutoSave.
            last_error = 0;
            return last_error;
        }
        if (status != NOERROR) {
            last_error = status;
            return last_error;
        }
    }
    if (last_error == NOERROR) {
        if (item->AutoSave) NSFNoteUpdate(item->note_handle, UPDATE_FORCE);
    } else if (last_error == STATUS_READ_ONLY_DONE) {
        last_error = 0;
    }
    return last_error;
}
