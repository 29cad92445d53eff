// The simulated router: an add-in loaded as the platform loads it, the mail
// events raised around each deposit and send, and delivery from mail.box
// into delivered.nsf that never leaves a mail half in both.
#include "platform/router_testing.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/db_testing.h"
#include "platform/em_testing.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/status.h"

namespace {

// Moves mail between two databases while an add-in library watches and can refuse or hold it.
// Starting loads the library, runs its entry point and completes interrupted deliveries; stopping
// cleans up and unloads. A deposit writes a note to the mailbox between a before and an after
// event, and a send raises its event first and then holds or delivers the mail. Delivery stores
// the copy before it deletes the original, so an interruption leaves a duplicate that the next
// start can recognise, not a lost mail. The loaded library and the log of raises live in one
// Router object, while databases and notes are held by scoped wrappers.
typedef STATUS (*MainEntryProc)(void);
typedef void (*CleanUpProc)(void);

const size_t kRaisesKept = 4096;

// A non-null library is the mark that the router is started. entryStatus is not reset by a stop.
struct Router {
    std::mutex mutex;  // guards raises; the rest belongs to the starting thread
    std::deque<PlatformTestRouterRaise> raises;
    void* library = nullptr;
    CleanUpProc cleanUp = nullptr;
    STATUS entryStatus = NOERROR;
};

// Created on first use and never destroyed, so it stays valid while other static objects are torn
// down at exit.
Router& State() {
    static Router* router = new Router;
    return *router;
}

// The mutex is taken only after the event has been raised. Holding it during the raise would
// deadlock a handler that reads or clears the raises, because std::mutex is not recursive. The
// call count describes the last raise, so it is fetched before anything else can raise.
STATUS Raise(WORD eventId, WORD notification, STATUS status, DWORD* slots) {
    STATUS answer = PlatformTestEMRaise(eventId, notification, status, slots);
    PlatformTestRouterRaise raise{eventId, notification, answer, static_cast<WORD>(PlatformTestEMLastRaiseCalls())};
    Router& r = State();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.raises.push_back(raise);
    // Each raise adds one entry, so dropping one is enough to keep the limit.
    if (r.raises.size() > kRaisesKept) r.raises.pop_front();
    return answer;
}

// Owns one database handle and closes it at the end of the scope. Copying is disabled because two
// owners would close the same handle twice. Call Open once per object, since it writes the handle
// without closing an earlier one.
class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() {
        if (handle_) NSFDbClose(handle_);
    }
    // Opens a database of the data directory, making it when missing.
    STATUS Open(const char* file) {
        STATUS status = NSFDbOpen(file, &handle_);
        if (status != ERR_DB_NOT_FOUND) return status;
        status = NSFDbCreate(file, 0, FALSE);
        // Another process may have made it meanwhile.
        if (status != NOERROR && status != ERR_DB_EXISTS) return status;
        // Creation returns no handle, so the file is opened here whether this process or another
        // one made it.
        return NSFDbOpen(file, &handle_);
    }
    DBHANDLE handle() const { return handle_; }

private:
    DBHANDLE handle_ = NULLHANDLE;
};

// Owns one open note. Close clears the handle, so closing early and then running the destructor
// closes the note only once.
class Note {
public:
    Note() = default;
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;
    ~Note() { Close(); }
    void Close() {
        if (handle_) NSFNoteClose(handle_);
        handle_ = NULLHANDLE;
    }
    // Gives open calls the place to store their handle; use it only while the object holds no
    // note.
    NOTEHANDLE* out() { return &handle_; }
    NOTEHANDLE handle() const { return handle_; }

private:
    NOTEHANDLE handle_ = NULLHANDLE;
};

// Reads the low byte first, independent of host byte order and alignment: 78 56 34 12 gives
// 0x12345678. Each byte is widened before the shift, because a high byte of 0x80 or more would not
// fit a signed int.
DWORD ReadDword(const unsigned char* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// The inverse of ReadDword, low byte first.
void WriteDword(unsigned char* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// What a note copy made in the target database: the objects to free when
// the copy is not stored after all.
struct CopyState {
    DBHANDLE source = NULLHANDLE;
    DBHANDLE target = NULLHANDLE;
    // There is no destructor: after a successful CopyNote the caller must close this note, and
    // must also free the objects if the note is not stored.
    NOTEHANDLE copy = NULLHANDLE;
    std::map<DWORD, DWORD> objects;  // source object id -> target object id
};

// Leaves the map filled, so a state that is used further has to be cleared afterwards.
void FreeObjects(const CopyState& state) {
    for (const auto& made : state.objects) NSFDbFreeObject(state.target, made.second);
}

// Copies each source object once. A second item that refers to the same object gets the target id
// already in the map, so the copy shares objects just as the source does.
STATUS CopyObject(CopyState& state, DWORD id, DWORD* newId) {
    auto known = state.objects.find(id);
    if (known != state.objects.end()) {
        *newId = known->second;
        return NOERROR;
    }
    DWORD size = 0;
    WORD objectClass = 0;
    WORD privileges = 0;
    STATUS status = NSFDbGetObjectSize(state.source, id, OBJECT_FILE, &size, &objectClass, &privileges);
    if (status == NOERROR) status = NSFDbAllocObject(state.target, size, objectClass, privileges, newId);
    if (status != NOERROR) return status;
    // Recorded before the contents are copied, so that a failing read or write still leaves the
    // new object where FreeObjects finds it.
    state.objects[id] = *newId;
    // An empty object is complete once it is allocated.
    if (size == 0) return NOERROR;
    DHANDLE bytes = NULLHANDLE;
    status = NSFDbReadObject(state.source, id, 0, 0xFFFFFFFFu, &bytes);
    if (status == NOERROR) status = NSFDbWriteObject(state.target, *newId, bytes, 0, size);
    // The read hands over a memory block that has to be freed here, also when the write failed.
    if (bytes) OSMemFree(bytes);
    return status;
}

// Appends one item to the copy; an object item gets a copy of its object.
STATUS CopyItem(WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD length, void* parameter) {
    CopyState& state = *static_cast<CopyState*>(parameter);
    // A value begins with its two-byte type, so anything shorter cannot be an item.
    if (length < 2) return ERR_DB_CORRUPT;
    const unsigned char* bytes = static_cast<const unsigned char*>(value);
    const WORD type = static_cast<WORD>(bytes[0] | bytes[1] << 8);
    if (type != TYPE_OBJECT || length < 2 + FILEOBJECT_CANONICAL_SIZE)
        return NSFItemAppend(state.copy, flags, name, nameLength, type, bytes + 2, length - 2);
    // Works on a private copy, so the source note's value keeps its own object id.
    std::vector<unsigned char> patched(bytes + 2, bytes + length);
    DWORD newId = 0;
    // The object id follows the 16-bit object type, hence offset 2. It is the only field replaced;
    // an id left as it was would refer to an object of the source database.
    STATUS status = CopyObject(state, ReadDword(&patched[2]), &newId);
    if (status != NOERROR) return status;
    WriteDword(&patched[2], newId);
    return NSFItemAppend(state.copy, flags, name, nameLength, type, patched.data(), length - 2);
}

// A new, unsaved note of the target database with the source's class and
// items in order, and copies of its attachment objects. keepUnid gives it
// the source's originator id. After a failure nothing of it is left.
STATUS CopyNote(NOTEHANDLE source, DBHANDLE sourceDb, DBHANDLE targetDb, bool keepUnid, CopyState* state) {
    state->source = sourceDb;
    state->target = targetDb;
    STATUS status = NSFNoteCreate(targetDb, &state->copy);
    if (status != NOERROR) return status;
    WORD noteClass = NOTE_CLASS_DOCUMENT;
    NSFNoteGetInfo(source, _NOTE_CLASS, &noteClass);
    NSFNoteSetInfo(state->copy, _NOTE_CLASS, &noteClass);
    // Without keepUnid the copy keeps the identity it got at creation. Delivery needs the source's
    // identity, because a later start recognises a delivered mail by it.
    if (keepUnid) {
        ORIGINATORID oid;
        NSFNoteGetInfo(source, _NOTE_OID, &oid);
        NSFNoteSetInfo(state->copy, _NOTE_OID, &oid);
    }
    status = NSFItemScan(source, CopyItem, state);
    if (status != NOERROR) {
        // Closes the note before freeing the objects it refers to, then empties the state, so
        // callers have nothing to undo after a failure.
        NSFNoteClose(state->copy);
        state->copy = NULLHANDLE;
        FreeObjects(*state);
        state->objects.clear();
    }
    return status;
}

// Two opens of one file can have different handles, so the paths are compared. If either path
// cannot be read, the answer is false.
bool SamePath(DBHANDLE a, DBHANDLE b) {
    char pathA[MAXPATH + 1] = "";
    char pathB[MAXPATH + 1] = "";
    return NSFDbPathGet(a, nullptr, pathA) == NOERROR && NSFDbPathGet(b, nullptr, pathB) == NOERROR &&
           std::strcmp(pathA, pathB) == 0;
}

// The buffer starts empty, so a note without the item is not held. The comparison is exact: "hold"
// does not count.
bool IsHeld(NOTEHANDLE note) {
    char state[16] = "";
    NSFItemGetText(note, "RoutingState", state, sizeof state);
    return std::strcmp(state, ROUTER_HOLD) == 0;
}

// A note whose info cannot be read counts as no document.
bool IsDocument(DBHANDLE db, NOTEID id) {
    WORD noteClass = 0;
    return NSFDbGetNoteInfo(db, id, nullptr, nullptr, &noteClass) == NOERROR && noteClass == NOTE_CLASS_DOCUMENT;
}

// Walks the ids from 0, passing each found id back in; ERR_ITEM_NOT_FOUND is the normal end and
// becomes NOERROR. The list is complete before a caller starts to delete or send, so those changes
// cannot disturb the walk.
STATUS Documents(DBHANDLE db, std::vector<NOTEID>* ids) {
    NOTEID id = 0;
    STATUS status;
    while ((status = PlatformTestNextNoteId(db, id, &id)) == NOERROR)
        if (IsDocument(db, id)) ids->push_back(id);
    return status == ERR_ITEM_NOT_FOUND ? NOERROR : status;
}

// A mail whose UNID delivered.nsf has was delivered by a router that then
// stopped before it could remove the mail from mail.box.
STATUS FinishDeliveriesCutShort() {
    Database mailbox;
    Database delivered;
    STATUS status = mailbox.Open(ROUTER_MAILBOX_FILE);
    if (status == NOERROR) status = delivered.Open(ROUTER_DELIVERED_FILE);
    std::vector<NOTEID> ids;
    if (status == NOERROR) status = Documents(mailbox.handle(), &ids);
    for (size_t i = 0; status == NOERROR && i < ids.size(); ++i) {
        ORIGINATORID oid;
        if ((status = NSFDbGetNoteInfo(mailbox.handle(), ids[i], &oid, nullptr, nullptr)) != NOERROR) break;
        // Only the File and Note parts of the originator id form the UNID that is looked up.
        UNID unid{oid.File, oid.Note};
        Note copy;
        // The note is opened just to learn whether it exists. Not finding it is the usual case, a
        // mail still waiting, so the result is kept apart from status and does not end the loop.
        STATUS found = NSFNoteOpenByUNID(delivered.handle(), &unid, 0, copy.out());
        if (found == ERR_NOTE_NOT_FOUND) continue;
        if ((status = found) != NOERROR) break;
        copy.Close();
        if ((status = NSFNoteDelete(mailbox.handle(), ids[i], 0)) != NOERROR) break;
        AddInLogMessageText("Router: Finished the delivery of message 0x%lX cut short", NOERROR,
                            static_cast<unsigned long>(ids[i]));
    }
    if (status != NOERROR)
        AddInLogMessageText("Router: Unable to finish the deliveries cut short in %s", status, ROUTER_MAILBOX_FILE);
    return status;
}

// Takes the caller's wrapper by reference so that it can close the mail before deleting it. Any
// failure up to the update is undone; after it the copy stays, even if the deletion fails.
STATUS Deliver(DBHANDLE mailbox, Note& mail, NOTEID id) {
    Database delivered;
    CopyState state;
    STATUS status = delivered.Open(ROUTER_DELIVERED_FILE);
    if (status == NOERROR) status = CopyNote(mail.handle(), mailbox, delivered.handle(), true, &state);
    if (status == NOERROR) {
        // This update is the turning point: before it delivered.nsf holds no such mail, after it
        // the mail counts as delivered.
        status = NSFNoteUpdate(state.copy, 0);
        NSFNoteClose(state.copy);
        if (status != NOERROR) FreeObjects(state);
    }
    if (status != NOERROR) {
        AddInLogMessageText("Router: Unable to deliver message 0x%lX to %s", status, static_cast<unsigned long>(id),
                            ROUTER_DELIVERED_FILE);
        return status;
    }
    mail.Close();
    status = NSFNoteDelete(mailbox, id, 0);
    if (status != NOERROR)
        AddInLogMessageText("Router: Message 0x%lX was delivered; it leaves %s at the next start", status,
                            static_cast<unsigned long>(id), ROUTER_MAILBOX_FILE);
    return status;
}

STATUS SendOne(NOTEID id, bool* held) {
    *held = false;
    Database mailbox;
    STATUS status = mailbox.Open(ROUTER_MAILBOX_FILE);
    if (status != NOERROR) return status;
    if (!IsDocument(mailbox.handle(), id)) return ERR_NOTE_NOT_FOUND;
    // Declared after the mailbox, so it is destroyed first and the note closes before its
    // database.
    Note mail;
    if ((status = NSFNoteOpen(mailbox.handle(), id, 0, mail.out())) != NOERROR) return status;
    DWORD modified = 0;
    DWORD slots[4] = {mail.handle(), 0, 0, static_cast<DWORD>(reinterpret_cast<uintptr_t>(&modified))};
    const STATUS answer = Raise(EM_MAILSENDNOTE, EM_BEFORE, NOERROR, slots);
    // An add-in that refuses the send fails it: the mail stays in mail.box
    // as it was stored, neither saved nor delivered.
    if (PlatformTestEMAnswerStopsCall(answer)) {
        AddInLogMessageText("Router: An add-in refused to send message 0x%lX", answer, static_cast<unsigned long>(id));
        return answer;
    }
    // Read after the event from the note still open, so a handler that sets or clears RoutingState
    // decides here. Delivery copies that same open note.
    if (!IsHeld(mail.handle())) return Deliver(mailbox.handle(), mail, id);
    *held = true;
    // Saves the open note, including what handlers changed in it, so the hold lasts beyond this
    // call.
    status = NSFNoteUpdate(mail.handle(), 0);
    if (status != NOERROR)
        AddInLogMessageText("Router: Unable to hold message 0x%lX in %s", status, static_cast<unsigned long>(id),
                            ROUTER_MAILBOX_FILE);
    return status;
}

}  // namespace

extern "C" {

STATUS PlatformTestRouterStart(const char* libraryPath) {
    Router& r = State();
    if (r.library) return ERR_ROUTER_RUNNING;
    if (!libraryPath) return ERR_BAD_PARAMETER;
    // RTLD_NOW resolves all functions at once, so an add-in with a missing symbol fails here and
    // not in the middle of a later event. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded afterwards.
    void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Fetched immediately, because a later dl call can replace the message; it may be null.
        const char* why = dlerror();
        AddInLogMessageText("Router: Unable to load %s (%s)", ERR_LIBRARY_NOT_FOUND, libraryPath, why ? why : "");
        return ERR_LIBRARY_NOT_FOUND;
    }
    MainEntryProc entry = reinterpret_cast<MainEntryProc>(dlsym(library, "MainEntryPoint"));
    if (!entry) {
        dlclose(library);
        AddInLogMessageText("Router: %s has no MainEntryPoint", ERR_LIBRARY_ENTRY_NOT_FOUND, libraryPath);
        return ERR_LIBRARY_ENTRY_NOT_FOUND;
    }
    // Stored before the entry point runs, so a nested start is turned away and
    // PlatformTestRouterStop can undo this one.
    r.library = library;
    r.cleanUp = reinterpret_cast<CleanUpProc>(dlsym(library, "CleanUp"));
    r.entryStatus = entry();
    if (r.entryStatus != NOERROR)
        AddInLogMessageText("Router: The add-in %s did not start", r.entryStatus, libraryPath);
    STATUS status = FinishDeliveriesCutShort();
    // Unloads the add-in again, so a failed start can simply be repeated.
    if (status != NOERROR) PlatformTestRouterStop();
    return status;
}

// NOERROR before the first start.
STATUS PlatformTestRouterEntryStatus(void) { return State().entryStatus; }

STATUS PlatformTestRouterStop(void) {
    Router& r = State();
    if (!r.library) return ERR_ROUTER_NOT_RUNNING;
    // Must come before dlclose, since the function's code is part of the library. It is called
    // even if the entry point reported a failure.
    if (r.cleanUp) r.cleanUp();
    dlclose(r.library);
    r.library = nullptr;
    r.cleanUp = nullptr;
    return NOERROR;
}

STATUS PlatformTestRouterDeposit(NOTEHANDLE note, WORD flags) {
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    // The handle starts as null, so a query that fails for a bad note is noticed here.
    if (!db) return ERR_BAD_NOTE_HANDLE;
    {
        // Opened only to compare paths; the inner scope closes it before any handler runs.
        Database mailbox;
        STATUS status = mailbox.Open(ROUTER_MAILBOX_FILE);
        if (status != NOERROR) return status;
        if (!SamePath(db, mailbox.handle())) return ERR_BAD_PARAMETER;
    }
    DWORD slots[2] = {note, flags};
    const STATUS answer = Raise(EM_NSFNOTEUPDATEMAILBOX, EM_BEFORE, NOERROR, slots);
    // An add-in that refuses the deposit fails the update: nothing is written.
    const bool refused = PlatformTestEMAnswerStopsCall(answer) != FALSE;
    STATUS status = refused ? answer : NSFNoteUpdate(note, 0);
    // Raised for a refused deposit too, with the refusal as its status. The answer of the handlers
    // is ignored, as the outcome is already settled.
    Raise(EM_NSFNOTEUPDATEMAILBOX, EM_AFTER, status, slots);
    if (refused)
        AddInLogMessageText("Router: An add-in refused to deposit a message in %s", status, ROUTER_MAILBOX_FILE);
    else if (status != NOERROR)
        AddInLogMessageText("Router: Unable to deposit a message in %s", status, ROUTER_MAILBOX_FILE);
    return status;
}

STATUS PlatformTestRouterDepositCopy(DBHANDLE sourceDb, NOTEID sourceNoteID, NOTEID* retNoteID) {
    if (retNoteID) *retNoteID = 0;
    Note source;
    Database mailbox;
    CopyState state;
    STATUS status = NSFNoteOpen(sourceDb, sourceNoteID, 0, source.out());
    if (status == NOERROR) status = mailbox.Open(ROUTER_MAILBOX_FILE);
    if (status == NOERROR) status = CopyNote(source.handle(), sourceDb, mailbox.handle(), false, &state);
    if (status != NOERROR) {
        AddInLogMessageText("Router: Unable to copy message 0x%lX into %s", status,
                            static_cast<unsigned long>(sourceNoteID), ROUTER_MAILBOX_FILE);
        return status;
    }
    // Goes through the normal deposit, so the copy raises the same events and can be refused in
    // the same way.
    status = PlatformTestRouterDeposit(state.copy, 0);
    if (status == NOERROR && retNoteID) NSFNoteGetInfo(state.copy, _NOTE_ID, retNoteID);
    NSFNoteClose(state.copy);
    // Objects were allocated in mail.box before the note was stored, so a refused or failed
    // deposit has to free them. The mailbox is still open here, which the freeing needs.
    if (status != NOERROR) FreeObjects(state);
    return status;
}

// A held mail also returns NOERROR; the status alone does not tell it from a delivered one.
STATUS PlatformTestRouterSend(NOTEID noteID) {
    bool held = false;
    return SendOne(noteID, &held);
}

STATUS PlatformTestRouterSendAll(DWORD* retDelivered, DWORD* retHeld) {
    if (retDelivered) *retDelivered = 0;
    if (retHeld) *retHeld = 0;
    std::vector<NOTEID> waiting;
    {
        Database mailbox;
        std::vector<NOTEID> ids;
        STATUS status = mailbox.Open(ROUTER_MAILBOX_FILE);
        if (status == NOERROR) status = Documents(mailbox.handle(), &ids);
        if (status != NOERROR) return status;
        for (NOTEID id : ids) {
            Note mail;
            // A note that cannot be opened is not skipped: it joins the list, so that SendOne
            // meets the error and it is reported.
            if (NSFNoteOpen(mailbox.handle(), id, 0, mail.out()) == NOERROR && IsHeld(mail.handle())) continue;
            waiting.push_back(id);
        }
    }
    STATUS first = NOERROR;
    // With three waiting mails of which the first is delivered, the second fails and the third is
    // held, both counts end at 1 and the second mail's status is returned.
    for (NOTEID id : waiting) {
        bool held = false;
        STATUS status = SendOne(id, &held);
        if (status != NOERROR && first == NOERROR) first = status;
        if (status != NOERROR) continue;
        if (held && retHeld) ++*retHeld;
        if (!held && retDelivered) ++*retDelivered;
    }
    return first;
}

// The result is the number stored, which can be larger than max; a call with null and 0 therefore
// tells how much room is needed. If max is smaller, the newest raises are left out.
int PlatformTestRouterRaises(PlatformTestRouterRaise* out, int max) {
    Router& r = State();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (size_t i = 0; out && i < r.raises.size() && static_cast<int>(i) < max; ++i) out[i] = r.raises[i];
    return static_cast<int>(r.raises.size());
}

void PlatformTestRouterClearRaises(void) {
    Router& r = State();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.raises.clear();
}

}  // extern "C"
