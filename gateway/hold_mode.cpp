/*
 * Holds a mail by writing HOLD over its routing state, keeps and puts back the Body and
 * native-MIME items, and writes trace copies to another database. A trace copy is built item by
 * item in a new note, given the mail's own identity, passed through the stamp check and hold, and
 * only then saved. Both hold functions work on the note in memory; saving is left to the caller,
 * as copy_document_to_database does for its copy.
 */
#include "gateway/hold_mode.h"

#include <string.h>

#include "core/status.h"
#include "gateway/gateway_globals.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/status.h"

namespace {

const char kRoutingState[] = "RoutingState";
const char kSavedRoutingState[] = "ZARNRoutingState";
const char kNativeMime[] = "$NoteHasNativeMIME";
const char kHold[] = "HOLD";
const char kBody[] = "Body";
constexpr WORD kRoutingStateSize = 101;  // at most 100 characters

bool HasItem(NOTEHANDLE note, const char* name) {
    return NSFItemIsPresent(note, name, static_cast<WORD>(strlen(name))) != FALSE;
}

// Callback of NSFItemScan: NOERROR lets the scan go on to the next item, any other status ends it
// and becomes its result. Object items are passed over because their value only refers to data
// stored in the source database.
STATUS CopyItemUnlessObject(WORD, WORD itemFlags, char* name, WORD nameLength, void* value, DWORD valueLength,
                            void* parameter) {
    // Every value opens with its type word.
    if (!value || valueLength < sizeof(WORD)) return STATUS_INTERRUPTED;
    WORD type;
    memcpy(&type, value, sizeof type);
    if (type == TYPE_OBJECT) return NOERROR;
    NOTEHANDLE target = *static_cast<NOTEHANDLE*>(parameter);
    // The type goes to the append as its own argument, so it is taken off the value: 10 bytes
    // scanned become 8 bytes appended.
    return NSFItemAppend(target, itemFlags, name, nameLength, type, static_cast<const BYTE*>(value) + sizeof(WORD),
                         valueLength - sizeof(WORD));
}

}  // namespace

STATUS stop_mail_in_mailbox(NOTEHANDLE note) {
    if (note == NULLHANDLE) return ERR_BAD_NOTE_HANDLE;
    // A converted mail goes on as it is.
    if (HasItem(note, gStampDate) || HasItem(note, kNativeMime)) return NOERROR;
    return hold_mail_in_mailbox(note);
}

STATUS hold_mail_in_mailbox(NOTEHANDLE note) {
    if (note == NULLHANDLE) return ERR_BAD_NOTE_HANDLE;
    // Stays empty when the mail has no RoutingState; an empty saved state is then written, and the
    // mail is held all the same.
    char old[kRoutingStateSize] = "";
    NSFItemGetText(note, kRoutingState, old, sizeof old);
    // Held before (a deposit made again): its saved state is the real one.
    if (strcmp(old, kHold) == 0) return NOERROR;

    // Tells a missing saved state from an empty one, since the way back deletes the item in the
    // first case and rewrites it in the second.
    const bool hadSaved = HasItem(note, kSavedRoutingState);
    char saved[kRoutingStateSize] = "";
    if (hadSaved) NSFItemGetText(note, kSavedRoutingState, saved, sizeof saved);

    // The old state first, so a mail is never held without it.
    STATUS status = NSFItemSetText(note, kSavedRoutingState, old, static_cast<WORD>(strlen(old)));
    if (status == NOERROR) {
        status = NSFItemSetText(note, kRoutingState, kHold, static_cast<WORD>(strlen(kHold)));
        // Not held: the mail goes back to what it was.
        if (status != NOERROR) {
            if (hadSaved)
                NSFItemSetText(note, kSavedRoutingState, saved, static_cast<WORD>(strlen(saved)));
            else
                NSFItemDelete(note, kSavedRoutingState, static_cast<WORD>(strlen(kSavedRoutingState)));
        }
    }
    if (status != NOERROR) AddInLogMessageText("%s: Cannot hold mail in mailbox", status, gProgramName);
    return status;
}

STATUS KeptBody::Take(NOTEHANDLE note) {
    // Read before the copies are made, so that Lost also counts a put-back that fails during Take.
    failures_ = ItemPutBackFailures();
    STATUS status = body_.Take(note, kBody);
    if (status == NOERROR) status = native_mime_.Take(note, kNativeMime);
    // Both copies or none: a Body kept without its flag could be put back beside a flag that no
    // longer fits it.
    if (status != NOERROR) body_.Discard();
    return status;
}

namespace {
// An item that still holds just the copy's values needs no put-back, and
// its copy is not waiting any more.
STATUS PutBackItem(SavedItemValues* saved) {
    if (!saved->Holds()) return NOERROR;
    if (saved->Unchanged()) {
        saved->Discard();
        return NOERROR;
    }
    return saved->Restore();
}
}  // namespace

STATUS KeptBody::PutBack() {
    STATUS status = PutBackItem(&body_);
    // Tried even when the Body could not be put back; the Body's status is the one reported if
    // both fail.
    STATUS flag = PutBackItem(&native_mime_);
    return status != NOERROR ? status : flag;
}

STATUS copy_all_items_skip_objects(NOTEHANDLE source, NOTEHANDLE target) {
    if (target == NULLHANDLE) return ERR_BAD_NOTE_HANDLE;
    // The scan passes the address of the local handle to each callback, which is valid because the
    // scan ends before this function returns.
    return NSFItemScan(source, CopyItemUnlessObject, &target);
}

STATUS copy_document_to_database(NOTEHANDLE note, const char* path) {
    if (!path) path = "";
    DBHANDLE db = NULLHANDLE;
    STATUS status = NSFDbOpen(path, &db);
    if (status != NOERROR) {
        AddInLogMessageText("%s: Warning. Cannot open trace database '%s'", status, gProgramName, path);
        return status;
    }
    NOTEHANDLE copy = NULLHANDLE;
    status = NSFNoteCreate(db, &copy);
    if (status != NOERROR) {
        AddInLogMessageText("%s: Warning. Cannot create note in trace database '%s'", status, gProgramName, path);
        NSFDbClose(db);
        return status;
    }
    status = copy_all_items_skip_objects(note, copy);
    if (status != NOERROR) {
        // A part of the mail is no trace of it: not saved.
        AddInLogMessageText("%s: Warning. Cannot copy note to trace database '%s'", status, gProgramName, path);
    } else {
        ORIGINATORID oid;
        memset(&oid, 0, sizeof oid);
        // The originator ID carries the UNID, so the copy can be matched with its mail; the note
        // ID is set to 0 because the mail's ID means nothing in the other database.
        NSFNoteGetInfo(note, _NOTE_OID, &oid);
        NSFNoteSetInfo(copy, _NOTE_OID, &oid);
        const NOTEID newId = 0;
        NSFNoteSetInfo(copy, _NOTE_ID, &newId);
        // Done on the copy and before the update, so the held state is saved with it and the mail
        // keeps its own routing state.
        stop_mail_in_mailbox(copy);
        status = NSFNoteUpdate(copy, UPDATE_FORCE);
        if (status != NOERROR)
            AddInLogMessageText("%s: Warning. Cannot save note in trace database '%s'", status, gProgramName, path);
    }
    NSFNoteClose(copy);
    NSFDbClose(db);
    return status;
}
