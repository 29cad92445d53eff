/*
 * Turns a view, one key of a view, or a selection formula into an ID table of note ids, and on
 * request into an array as well. ViewSelection makes the table and picks the path: SelectByFormula
 * compiles the text and lets NSFSearch feed AddIDUnique, while OpenView finds the collection and
 * ReadView pages through it, handing each buffer to TakeIds. Two pieces of state outlive a call:
 * the collection kept in the session's private record, and the global sorted_IdList with its
 * count.
 */
#include "core/view_selection.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/messages.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/formula.h"
#include "platform/id_table.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/view.h"

NOTEID* sorted_IdList = nullptr;
DWORD sorted_IdList_count = 0;

namespace {

const WORD kStatusCodeMask = 0x3FFF;
const DWORD kReadAll = 0xFFFFFFFF;
const char kSelectPrefix[] = "SELECT ";
const size_t kSelectPrefixLength = sizeof kSelectPrefix - 1;

// Formats a message of one "%.*s" into the main scratch, the text cut so
// that the whole message fits, and sends it.
void Report(LSXLsiSession* session, const char* format, const char* text) {
    // The format must hold exactly one "%.*s", whose 4 characters are not printed. For the "not
    // found" message 24 characters are fixed, which leaves 4096 - 1 - 24 = 4071 for the text.
    const size_t fixed = std::strlen(format) - std::strlen("%.*s");
    const size_t room = sizeof session->main_scratch - 1 - fixed;
    const size_t length = strnlen(text, room);
    std::snprintf(session->main_scratch, sizeof session->main_scratch, format, static_cast<int>(length), text);
    SendToMessageHandler(session->main_scratch);
}

// "select @All" is a formula, but "Select Items" has neither '@' nor '=' and is looked up as a
// view name.
bool IsSelectionFormula(const char* text) {
    return strncasecmp(text, kSelectPrefix, kSelectPrefixLength) == 0 && std::strpbrk(text, "@=") != nullptr;
}

// A new array in place of sorted_IdList (the old one stays its caller's).
NOTEID* NewSortedList() {
    NOTEID* list = new (std::nothrow) NOTEID[SORTED_IDLIST_MAX];
    if (!list) {
        DOVRA_OUT_OF_MEMORY();
        return nullptr;
    }
    // The globals change only once the allocation has worked, so a failure here leaves the earlier
    // array and its count in place. The ids are uninitialised; only the first sorted_IdList_count
    // of them mean anything.
    sorted_IdList = list;
    sorted_IdList_count = 0;
    return list;
}

// Deletes the array this call made, so that no one reads it half filled.
void DropSortedList(NOTEID* made) {
    if (!made) return;
    // The globals are cleared before the delete so that they do not point at freed memory.
    if (sorted_IdList == made) {
        sorted_IdList = nullptr;
        sorted_IdList_count = 0;
    }
    delete[] made;
}

// Zeroing the handle makes a second call harmless, and the database and note go with it because
// they describe that handle.
void CloseSessionCollection(_internal_SESS* internal) {
    if (internal->open_view_collection) NIFCloseCollection(internal->open_view_collection);
    internal->open_view_collection = 0;
    internal->open_view_database = NULLHANDLE;
    internal->open_view_note = 0;
}

STATUS SelectByFormula(LSXLsiSession* session, DBHANDLE db, const char* text, DHANDLE table, bool build) {
    const size_t length = std::strlen(text);
    FORMULAHANDLE formula = NULLHANDLE;
    // The length is tested before the cast to WORD, which would turn 65536 into 0.
    STATUS status = length > 0xFFFF ? ERR_FORMULA_TOO_LONG
                                    : NSFFormulaCompile(nullptr, 0, text, static_cast<WORD>(length), &formula,
                                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status != NOERROR) {
        Report(session, "DOVRA: Selection formula '%.*s' does not compile", text);
        return status;
    }
    // The address of table is passed because AddIDUnique reads its parameter as a pointer to the
    // handle.
    status = NSFSearch(db, formula, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, AddIDUnique, &table, nullptr);
    // Freed before the status is looked at, so a failed search releases the formula too.
    OSMemFree(formula);
    if (status != NOERROR) {
        Report(session, "DOVRA: Unknown error using selection formula '%.*s'", text);
        return status;
    }
    if (!build) return NOERROR;
    NOTEID* list = NewSortedList();
    if (!list) return STATUS_OUT_OF_MEMORY;
    NOTEID id = 0;
    // TRUE starts the scan at the first id and FALSE goes on from the id found last. The count is
    // tested before each store, so the array cannot overrun.
    for (BOOL more = IDScan(table, TRUE, &id); more && sorted_IdList_count < SORTED_IDLIST_MAX;
         more = IDScan(table, FALSE, &id))
        list[sorted_IdList_count++] = id;
    return NOERROR;
}

// The session's collection of the view: the one it holds when a keyed
// call names the same database and view, else a new one in its place.
STATUS OpenView(LSXLsiSession* session, DBHANDLE db, const char* view, bool keyed, HCOLLECTION* collection) {
    _internal_SESS* internal = session->internal;
    NOTEID note = 0;
    STATUS status = NIFFindDesignNote(db, view, NOTE_CLASS_VIEW, &note);
    if (status != NOERROR) {
        Report(session, "DOVRA: View '%.*s' not found", view);
        return status;
    }
    // The name is resolved on every call, so reuse depends on the note it leads to now and not on
    // the text. A call without a key opens the view afresh even when the same one is held.
    if (keyed && internal->open_view_collection && internal->open_view_database == db &&
        internal->open_view_note == note) {
        *collection = internal->open_view_collection;
        return NOERROR;
    }
    // Closing first keeps the session at one collection at most, and if the open then fails the
    // record already says that none is held.
    CloseSessionCollection(internal);
    status = NIFOpenCollection(db, db, note, 0, NULLHANDLE, collection, nullptr, nullptr, nullptr, nullptr);
    if (status != NOERROR) return status;
    internal->open_view_collection = *collection;
    internal->open_view_database = db;
    internal->open_view_note = note;
    return NOERROR;
}

// Takes the documents of one buffer of note ids, up to the cap.
STATUS TakeIds(DHANDLE buffer, WORD bufferLength, DWORD returned, DHANDLE table, NOTEID* list, DWORD* collected) {
    DWORD size = 0;
    if (OSMemGetSize(buffer, &size) != NOERROR) return ERR_BAD_HANDLE;
    const NOTEID* ids = static_cast<const NOTEID*>(OSLockObject(buffer));
    if (!ids) return ERR_BAD_HANDLE;
    // Never past the block, whatever the counts say.
    DWORD count = std::min({returned, static_cast<DWORD>(bufferLength / sizeof(NOTEID)),
                            static_cast<DWORD>(size / sizeof(NOTEID))});
    STATUS status = NOERROR;
    // The list index stays within bounds because NewSortedList set the count to 0 and it then
    // rises in step with *collected.
    for (DWORD i = 0; i < count && *collected < SORTED_IDLIST_MAX && status == NOERROR; ++i) {
        // Skipped categories do not use up the document cap, though ReadView still counts them as
        // entries read.
        if (ids[i] & NOTEID_CATEGORY) continue;
        if (list) list[sorted_IdList_count++] = ids[i];
        // A document shown in two rows is stored twice in the list but once in the table, and it
        // counts twice towards the cap.
        status = IDInsert(table, ids[i], nullptr);
        ++*collected;
    }
    OSUnlockObject(buffer);
    return status;
}

STATUS ReadView(HCOLLECTION collection, const char* key, DHANDLE table, bool build) {
    COLLECTIONPOSITION position;
    std::memset(&position, 0, sizeof position);
    DWORD matches = kReadAll;
    if (key && *key) {
        STATUS status = NIFFindByName(collection, key, FIND_CASE_INSENSITIVE, &position, &matches);
        // The mask drops the top two bits of the status before the compare. The platform's code
        // for a key without entries has the same number, 1028, as STATUS_BAD_ARGUMENT.
        if ((status & kStatusCodeMask) == STATUS_BAD_ARGUMENT) {
            // Not found: no documents, and an empty list for a caller that
            // reads one.
            if (build && !NewSortedList()) return STATUS_OUT_OF_MEMORY;
            return NOERROR;
        }
        if (status != NOERROR) return status;
    } else {
        // No key: start at the first top-level entry.
        position.Tumbler[0] = 1;
    }

    NOTEID* made = nullptr;
    DWORD collected = 0, read = 0, returned = 0;
    WORD signal = 0;
    bool first = true;
    // With 500 matches and 300 entries returned by the first pass, the second asks for 200. The
    // loop goes on only while read is below matches, so the subtraction cannot wrap.
    do {
        // Only the matches not read yet: asking for all of them again would
        // run on into the entries of the next key.
        const DWORD wanted = matches == kReadAll ? kReadAll : matches - read;
        DHANDLE buffer = NULLHANDLE;
        WORD bufferLength = 0;
        returned = 0;
        signal = 0;
        // The first read skips nothing, since position already names an entry to take. Later reads
        // skip 1, because position then rests on the last entry returned and would yield it again.
        STATUS status = NIFReadEntries(collection, &position, NAVIGATE_NEXT, first ? 0 : 1, NAVIGATE_NEXT, wanted,
                                       READ_MASK_NOTEID, &buffer, &bufferLength, nullptr, &returned, &signal);
        // Made also when nothing comes back: the caller reads this call's list.
        if (status == NOERROR && first && build && !(made = NewSortedList())) status = STATUS_OUT_OF_MEMORY;
        first = false;
        if (status == NOERROR && buffer) status = TakeIds(buffer, bufferLength, returned, table, made, &collected);
        // Released before the status test, so that a failure in TakeIds does not leak the buffer.
        if (buffer) OSMemFree(buffer);
        if (status != NOERROR) {
            // made is null when no list was asked for, and the call then does nothing. An array
            // from an earlier call is not put back.
            DropSortedList(made);
            return status;
        }
        // Counts all entries returned, categories included, because matches is compared with
        // entries and not with documents. A pass that returns nothing ends the loop even if more
        // is signalled.
        read += returned;
    } while ((signal & SIGNAL_MORE_TO_DO) && returned > 0 && collected < SORTED_IDLIST_MAX && read < matches);
    return NOERROR;
}

}  // namespace

extern "C" {

STATUS ViewSelection(LSXLsiSession* session, DBHANDLE db, const char* view, const char* key, DHANDLE* retTable,
                     int buildSortedList) {
    // Cleared ahead of the argument checks, so a caller with a valid retTable finds NULLHANDLE
    // after any failure.
    if (retTable) *retTable = NULLHANDLE;
    if (!session || !session->internal || !retTable) return STATUS_BAD_ARGUMENT;
    if (!view) view = "";
    const bool build = buildSortedList != 0;
    DHANDLE table = NULLHANDLE;
    STATUS status = IDCreateTable(sizeof(NOTEID), &table);
    if (status != NOERROR) return status;
    if (IsSelectionFormula(view)) {
        status = SelectByFormula(session, db, view, table, build);
    } else {
        HCOLLECTION collection = 0;
        // An empty but non-null key may reuse the held collection, yet ReadView treats it as no
        // key and reads the whole view.
        status = OpenView(session, db, view, key != nullptr, &collection);
        if (status == NOERROR) status = ReadView(collection, key, table, build);
    }
    if (status != NOERROR) {
        // The table belongs to this function until it succeeds; ids gathered before a failure are
        // dropped with it.
        OSMemFree(table);
        return status;
    }
    *retTable = table;
    return NOERROR;
}

STATUS AddIDUnique(void* parameter, SEARCH_MATCH* match, ITEM_TABLE* /*summary*/) {
    if (!parameter || !match) return STATUS_BAD_ARGUMENT;
    // Returning 0 for a note that does not match lets the search go on, as an error from the
    // action would end it.
    if (!(match->SERetFlags & SE_FMATCH)) return NOERROR;
    return IDInsert(*static_cast<DHANDLE*>(parameter), match->ID.NoteID, nullptr);
}

STATUS RefreshDesignCollection(DBHANDLE database) {
    HCOLLECTION collection = 0;
    STATUS status = NIFOpenCollection(database, database, NOTE_ID_DESIGN_COLLECTION, 0, NULLHANDLE, &collection,
                                      nullptr, nullptr, nullptr, nullptr);
    if (status != NOERROR) return status;
    status = NIFUpdateCollection(collection);
    // Closed even when the update failed, so the handle is not left open; this collection is not
    // the one kept in the session.
    STATUS closed = NIFCloseCollection(collection);
    // A failed update is not made good by a close that works.
    return status != NOERROR ? status : closed;
}

}  // extern "C"
