// The chunk methods that append the rich text of another item, of a chunk
// of it, or the body of a form, page or subform.
#include <cstring>
#include <new>

#include "core/database_access.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/append_chunk.h"
#include "engine/carried_objects.h"
#include "engine/chunk.h"
#include "engine/insert_steps.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

constexpr WORD kBeginAppend = 37;
// What action 37 prepares for: a design body, a chunk, an item.
constexpr WORD kPrepareDesignBody = 2;
constexpr WORD kPrepareChunk = 3;
constexpr WORD kPrepareItem = 5;
constexpr WORD kLocate = 1;
constexpr WORD kLocateRange = 0;
// AppendRTItem gives this as the last error when the database or the item name is null; a null
// server is passed on to OpenNote.
constexpr WORD kMissingArgument = 20017;

// Falls back to 0 without a session or its internal part, so AppendDesignBody can pass the chunk's
// session unchecked.
WORD StoredPabBase(LSXLsiSession* session) {
    return session && session->internal ? session->internal->generation.append_pab_base : 0;
}

}  // namespace

namespace {

// Attachments and OLE objects the append carried into the note before it
// failed go again, whichever step failed.
class CarriedGuard {
public:
    // Counts the target's $FILE items now, so the guard has to exist before the append step that
    // may attach anything. Without an item the target is null and Failed does nothing.
    explicit CarriedGuard(TarvoRTItem* item) { BeginCarrying(&carried_, item ? item->note_handle : NULLHANDLE); }
    void Failed() {
        if (!carried_.target) return;
        // The append does not raise this object's own counter, so the number to detach comes from
        // a second count: 3 items before and 5 now give 2. A lower count gives 0 instead of
        // wrapping below zero.
        const DWORD now = CountFileItems(carried_.target);
        carried_.carried = now > carried_.files_before ? now - carried_.files_before : 0;
        DetachCarried(&carried_);
    }

private:
    carried_objects carried_;
};

// Runs two steps in a fixed order: action 37 prepares for a design body, then the given action
// appends the named one. Only the second step's status is returned and decides whether carried
// objects are detached. A null name is no error: it returns 0 and leaves the text alone.
WORD AppendDesignBody(TarvoRTChunk* chunk, WORD action, char* name) {
    chunk->last_error = 0;
    if (!name) return 0;
    CarriedGuard guard(chunk->item);
    chunk->AlterRichText(kBeginAppend, kPrepareDesignBody, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const WORD status =
        chunk->AlterRichText(action, StoredPabBase(chunk->session), 0, 0, 0, name, nullptr, nullptr, chunk);
    if (status != NOERROR) guard.Failed();
    return status;
}

}  // namespace

WORD TarvoRTChunk::AppendFormBody(char* formName) {
    return AppendDesignBody(this, APPEND_ACTION_FORM_BODY, formName);
}

WORD TarvoRTChunk::AppendPageBody(char* pageName) {
    return AppendDesignBody(this, APPEND_ACTION_PAGE_BODY, pageName);
}

WORD TarvoRTChunk::AppendSubformBody(char* subformName) {
    return AppendDesignBody(this, APPEND_ACTION_SUBFORM_BODY, subformName);
}

WORD TarvoRTChunk::AppendRTItem(char* server, char* database, DWORD noteId, char* itemName) {
    last_error = 0;
    if (!database || !itemName) {
        last_error = kMissingArgument;
        return last_error;
    }
    if (!item || !session) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    // Checked before the length is narrowed to a WORD for the item lookup below.
    const size_t nameLength = std::strlen(itemName);
    if (nameLength == 0 || nameLength > ITEM_NAME_MAX) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = OpenNote(session, server, database, noteId, nullptr, nullptr, nullptr, &db, &note, 0,
                             item->AutoDecrypt, &item->attachment_key);
    if (status != NOERROR) {
        last_error = status;
        return last_error;
    }
    CarriedGuard guard(item);
    // The append action has no parameters for a database or note handle, so both travel in this
    // shared record, which must be filled before the action runs.
    append_item_source* source = AppendItemSource();
    *source = append_item_source{db, note, itemName};
    // Looks only for the item's presence, so a missing item is refused before the target is
    // prepared for an append.
    if (NSFItemInfo(note, itemName, static_cast<WORD>(nameLength), nullptr, nullptr, nullptr, nullptr) == NOERROR) {
        AlterRichText(kBeginAppend, kPrepareItem, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        status = AlterRichText(APPEND_ACTION_RT_ITEM, StoredPabBase(session), 0, 0, 0, itemName, nullptr, nullptr,
                               nullptr);
        // Fills in the general code only when no step has left a more specific one.
        if (status != NOERROR && extended_error == 0) extended_error = EXTENDED_IMPORT_FAILED;
        if (status != NOERROR) guard.Failed();
    } else {
        status = STATUS_BAD_ARGUMENT;
    }
    *source = append_item_source{NULLHANDLE, NULLHANDLE, nullptr};
    // The shared source is emptied before this call, so it never holds handles that are already
    // closed.
    CloseNote(db, note);
    last_error = status;
    return last_error;
}

WORD TarvoRTChunk::AppendRTChunk(char* server, char* database, DWORD noteId, char* itemName, char* definition,
                                 int flag) {
    last_error = 0;
    if (!session || !session->internal) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    TarvoRTItem* other = new (std::nothrow) TarvoRTItem(session);
    if (!other || !other->internal) {
        delete other;
        last_error = STATUS_OUT_OF_MEMORY;
        return last_error;
    }
    STATUS status = other->Connect(server, database, noteId, itemName, 0, nullptr);
    if (status != NOERROR) {
        delete other;
        last_error = status;
        return last_error;
    }
    TarvoRTChunk* sourceChunk = other->DefineChunk(definition);
    if (!sourceChunk) {
        delete other;
        last_error = STATUS_OUT_OF_MEMORY;
        return last_error;
    }
    // The locate step answers through this session state and not through its return value. Both
    // records are zeroed first so that an earlier answer cannot pass for a match.
    engine_generation_state& answers = session->internal->generation;
    sourceChunk->event_data_kind = 0;
    answers.first_record = 0;
    answers.last_record = 0;
    if (flag == 0) AlterRichText(kBeginAppend, kPrepareChunk, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    sourceChunk->AlterRichText(kLocate, kLocateRange, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Drops what the preparing step left, so that from here the error tells only about the append
    // or the failed match.
    last_error = 0;
    if (answers.first_record) {
        CarriedGuard guard(item);
        AlterRichText(APPEND_ACTION_RT_CHUNK, StoredPabBase(session), flag ? 1 : 0, 0, 0, nullptr, nullptr, nullptr,
                      sourceChunk);
        if (last_error != NOERROR) guard.Failed();
    } else {
        last_error = STATUS_NOT_FOUND;
    }
    // Kept in a local while the source objects go. The chunk is deleted before its item because
    // its destructor still reads the item.
    const WORD result = last_error;
    delete sourceChunk;
    delete other;
    last_error = result;
    return last_error;
}
