// Open collections: 16-bit handles over a view's computed entries, found by
// key and read in buffers of note ids.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/db_testing.h"
#include "platform/failure_switches.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/view_internal.h"

namespace views {
namespace {

// Keeps open collections in one process-wide registry and serves them by handle. Opening computes
// the entries of a view, or of the design notes, as a snapshot that changes only when
// NIFUpdateCollection replaces it. NIFFindByName turns a key into a position counted from 1, and
// NIFReadEntries reads from such a position and moves it on for the next call. The ids come back
// in a memory block that the caller has to free. The functions at the end create test views and
// make updates fail on request.
const WORD kReadBufferBlockType = 0x0A00;

struct Collection {
    // The shared pointer keeps the database object alive for as long as the collection is open.
    std::shared_ptr<nsf::Database> db;  // of the documents, or of the design notes
    DBHANDLE db_handle = NULLHANDLE;
    Definition definition;
    // Position n for callers is entries[n - 1]. In a sorted view the entries must be in ascending
    // order of folded key, or LowerBound gives wrong results.
    std::vector<Entry> entries;
};

struct Registry {
    std::map<HCOLLECTION, std::unique_ptr<Collection>> open;
    // Never 0, because 0 is what NIFOpenCollection hands back when it fails.
    HCOLLECTION next = 1;
};

// Allocated once and never deleted, so calls made while static objects are destroyed at exit still
// find it.
Registry& Collections() {
    static Registry* registry = new Registry;
    return *registry;
}

// The registry keeps ownership; the pointer is good until NIFCloseCollection erases the handle.
Collection* Find(HCOLLECTION handle) {
    Registry& r = Collections();
    auto it = r.open.find(handle);
    return it == r.open.end() ? nullptr : it->second.get();
}

// Handles go up to 0xFFFF and start again at 1, passing over those in use,
// so a closed handle is not soon named again.
STATUS Register(std::unique_ptr<Collection> collection, HCOLLECTION* retHandle) {
    Registry& r = Collections();
    // This has to come before the loop, which would never end with all 0xFFFF handles in use.
    if (r.open.size() >= 0xFFFF) return ERR_TOO_MANY_COLLECTIONS;
    HCOLLECTION handle;
    do {
        handle = r.next;
        // Adding 1 to 0xFFFF would give 0 in 16 bits, so the wrap is explicit. With next at 0xFFFF
        // and handles 0xFFFF and 1 open, the loop tries both, returns 2 and leaves next at 3.
        r.next = r.next == 0xFFFF ? 1 : static_cast<HCOLLECTION>(r.next + 1);
    } while (r.open.count(handle));
    r.open[handle] = std::move(collection);
    *retHandle = handle;
    return NOERROR;
}

// The index of the first entry whose folded key is not below folded.
size_t LowerBound(const std::vector<Entry>& entries, const std::string& folded) {
    return static_cast<size_t>(
        std::lower_bound(entries.begin(), entries.end(), folded,
                         [](const Entry& entry, const std::string& value) { return entry.folded < value; }) -
        entries.begin());
}

STATUS AppendFormula(NOTEHANDLE note, const char* name, const char* text) {
    size_t length = std::strlen(text);
    // The compiler takes the length as a WORD; a longer text would be cut by the cast below.
    if (length > 0xFFFF) return ERR_FORMULA_TOO_LONG;
    FORMULAHANDLE compiled = NULLHANDLE;
    WORD compiledLength = 0;
    STATUS status = NSFFormulaCompile(nullptr, 0, text, static_cast<WORD>(length), &compiled, &compiledLength,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status != NOERROR) return status;
    const void* bytes = OSLockObject(compiled);
    status = bytes ? NSFItemAppend(note, ITEM_SUMMARY, name, static_cast<WORD>(std::strlen(name)), TYPE_FORMULA,
                                   bytes, compiledLength)
                   : ERR_BAD_HANDLE;
    if (bytes) OSUnlockObject(compiled);
    // Reached whether or not the lock and the append succeeded, so the compiled formula is freed
    // on both paths, after it has been unlocked.
    OSMemFree(compiled);
    return status;
}

// Each step runs only while status is NOERROR, so the first failure is the one returned. The note
// may then be partly filled; the caller closes it without updating it.
STATUS FillView(NOTEHANDLE note, const char* title, const char* selectionFormula, const char* column, WORD flags) {
    const WORD viewClass = NOTE_CLASS_VIEW;
    NSFNoteSetInfo(note, _NOTE_CLASS, &viewClass);
    STATUS status = NSFItemSetText(note, "$TITLE", title, 0xFFFF);
    if (status == NOERROR && (flags & TEST_VIEW_DEFAULT)) status = NSFItemSetText(note, "$Flags", "D", 0xFFFF);
    if (status == NOERROR && selectionFormula) status = AppendFormula(note, "$Formula", selectionFormula);
    if (status == NOERROR && column) {
        // A column is either a formula, compiled before it is stored, or plain text, and the flag
        // decides which item is written.
        status = (flags & TEST_VIEW_COLUMN_FORMULA) ? AppendFormula(note, "$ColumnFormula", column)
                                                     : NSFItemSetText(note, "$ColumnItem", column, 0xFFFF);
    }
    if (status == NOERROR && (flags & TEST_VIEW_CATEGORIZED)) status = NSFItemSetText(note, "$ColumnFlags", "C", 0xFFFF);
    return status;
}

}  // namespace
}  // namespace views

using namespace views;

extern "C" {

STATUS NIFOpenCollection(DBHANDLE hViewDB, DBHANDLE hDataDB, NOTEID viewNoteID, WORD openFlags,
                         DHANDLE hUnreadList, HCOLLECTION* rethCollection, NOTEHANDLE* rethViewNote,
                         UNID* retViewUNID, DHANDLE* rethCollapsedList, DHANDLE* rethSelectedList) {
    (void)openFlags;
    (void)hUnreadList;
    // Results are cleared before any check, so a caller never finds old handles in them after an
    // error.
    if (rethCollection) *rethCollection = 0;
    if (rethViewNote) *rethViewNote = NULLHANDLE;
    if (retViewUNID) std::memset(retViewUNID, 0, sizeof *retViewUNID);
    if (rethCollapsedList) *rethCollapsedList = NULLHANDLE;
    if (rethSelectedList) *rethSelectedList = NULLHANDLE;
    if (!rethCollection) return ERR_BAD_PARAMETER;

    auto collection = std::make_unique<Collection>();
    bool design = viewNoteID == NOTE_ID_DESIGN_COLLECTION;
    // The design collection lists notes of the view database itself, so hDataDB plays no part in
    // that case.
    collection->db_handle = design ? hViewDB : hDataDB;
    collection->db = nsf::FindDatabase(collection->db_handle);
    // For an ordinary view db is the data database, so the view database needs its own check.
    if (!collection->db || !nsf::FindDatabase(hViewDB)) return ERR_BAD_DB_HANDLE;

    NOTEHANDLE viewNote = NULLHANDLE;
    STATUS status = NOERROR;
    if (design) {
        collection->definition.design = true;
    } else {
        status = NSFNoteOpen(hViewDB, viewNoteID, 0, &viewNote);
        if (status == NOERROR) status = ReadDefinition(viewNote, &collection->definition);
    }
    if (status == NOERROR)
        status = ComputeEntries(collection->db, collection->db_handle, collection->definition, &collection->entries);
    HCOLLECTION handle = 0;
    // Ownership passes to Register. If that fails, the collection is destroyed with its parameter,
    // and nothing is left to undo but the view note.
    if (status == NOERROR) status = Register(std::move(collection), &handle);
    if (status != NOERROR) {
        if (viewNote) NSFNoteClose(viewNote);
        return status;
    }
    // The design collection has no view note, so its UNID stays zero.
    if (viewNote && retViewUNID) {
        ORIGINATORID oid;
        NSFNoteGetInfo(viewNote, _NOTE_OID, &oid);
        retViewUNID->File = oid.File;
        retViewUNID->Note = oid.Note;
    }
    // A caller who asks for the view note takes it over open and must close it; otherwise it is
    // closed here.
    if (viewNote && rethViewNote) {
        *rethViewNote = viewNote;
    } else if (viewNote) {
        NSFNoteClose(viewNote);
    }
    *rethCollection = handle;
    return NOERROR;
}

// Erasing destroys the entries and lets go of the database. A second close gets
// ERR_BAD_COLLECTION_HANDLE until Register gives the number out again.
STATUS NIFCloseCollection(HCOLLECTION hCollection) {
    Registry& r = Collections();
    auto it = r.open.find(hCollection);
    if (it == r.open.end()) return ERR_BAD_COLLECTION_HANDLE;
    r.open.erase(it);
    return NOERROR;
}

STATUS NIFUpdateCollection(HCOLLECTION hCollection) {
    Collection* c = Find(hCollection);
    if (!c) return ERR_BAD_COLLECTION_HANDLE;
    if (failure_switches::Fires(failure_switches::kCollectionUpdate)) return ERR_COLLECTION_UPDATE_FAILED;
    // The design collection is stored before the entries are computed, and a failure here leaves
    // the old entries in place.
    if (c->definition.design) {
        STATUS status = StoreDesignCollection(*c->db);
        if (status != NOERROR) return status;
    }
    // Computed aside: a failure leaves the entries the caller may be reading.
    std::vector<Entry> entries;
    STATUS status = ComputeEntries(c->db, c->db_handle, c->definition, &entries);
    // The old entries leave with the local vector. Positions that callers hold are plain numbers
    // and may now name other entries.
    if (status == NOERROR) c->entries.swap(entries);
    return status;
}

STATUS NIFFindByName(HCOLLECTION hCollection, const char* name, WORD findFlags, COLLECTIONPOSITION* retIndexPos,
                     DWORD* retNumMatches) {
    if (retNumMatches) *retNumMatches = 0;
    Collection* c = Find(hCollection);
    if (!c) return ERR_BAD_COLLECTION_HANDLE;
    // FIND_CASE_INSENSITIVE is the one flag accepted; any other bit is refused rather than
    // ignored.
    if (!name || !retIndexPos || (findFlags & ~FIND_CASE_INSENSITIVE)) return ERR_BAD_PARAMETER;
    if (!c->definition.Sorted()) return ERR_VIEW_NOT_SORTED;

    const std::vector<Entry>& entries = c->entries;
    const std::string key(name);
    const std::string folded = Folded(key);
    const bool anyCase = (findFlags & FIND_CASE_INSENSITIVE) != 0;
    // The search goes by folded key first, which finds the keys that differ only in what folding
    // removes; the exact comparison then narrows that group.
    size_t group = LowerBound(entries, folded);
    size_t groupEnd = group;
    while (groupEnd < entries.size() && entries[groupEnd].folded == folded) ++groupEnd;
    // Take folded keys a, b, b, b, c and a search that folds to b: group is 1 and groupEnd 4.
    // Ignoring case gives position 2 with 3 matches. If the three keys are Bob, bob, bob in an
    // uncategorized view, an exact search for bob moves first to 2 and gives position 3 with 2
    // matches.
    size_t first = group, last = groupEnd;
    if (group < groupEnd && c->definition.categorized) {
        // The category entry opens its group and carries the key.
        if (!anyCase && entries[group].key != key) first = last;
    } else if (!anyCase) {
        // Within a group the keys are in order as they are.
        while (first < last && entries[first].key < key) ++first;
        last = first;
        while (last < groupEnd && entries[last].key == key) ++last;
    }
    // An empty range means either that no key folds alike or that none of the group matches
    // exactly.
    if (first == last) return ERR_VIEW_KEY_NOT_FOUND;
    // Clearing also sets Level to 0, which NIFReadEntries insists on.
    std::memset(retIndexPos, 0, sizeof *retIndexPos);
    retIndexPos->Tumbler[0] = static_cast<DWORD>(first + 1);
    if (retNumMatches) *retNumMatches = static_cast<DWORD>(last - first);
    return NOERROR;
}

STATUS NIFReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION* indexPos, WORD skipNavigator, DWORD skipCount,
                      WORD returnNavigator, DWORD returnCount, DWORD returnMask, DHANDLE* rethBuffer,
                      WORD* retBufferLength, DWORD* retNumEntriesSkipped, DWORD* retNumEntriesReturned,
                      WORD* retSignalFlags) {
    if (rethBuffer) *rethBuffer = NULLHANDLE;
    if (retBufferLength) *retBufferLength = 0;
    if (retNumEntriesSkipped) *retNumEntriesSkipped = 0;
    if (retNumEntriesReturned) *retNumEntriesReturned = 0;
    if (retSignalFlags) *retSignalFlags = 0;
    Collection* c = Find(hCollection);
    if (!c) return ERR_BAD_COLLECTION_HANDLE;
    if (!indexPos || !rethBuffer || indexPos->Level != 0 || returnMask != READ_MASK_NOTEID) return ERR_BAD_PARAMETER;
    for (WORD navigator : {skipNavigator, returnNavigator})
        if (navigator != NAVIGATE_CURRENT && navigator != NAVIGATE_NEXT) return ERR_BAD_PARAMETER;

    const std::vector<Entry>& entries = c->entries;
    const DWORD count = static_cast<DWORD>(entries.size());
    // 0 means before the first entry; a position from NIFFindByName is the entry itself.
    DWORD position = indexPos->Tumbler[0];
    DWORD skipped = 0;
    bool atEnd = position > count;
    if (!atEnd && skipNavigator == NAVIGATE_NEXT) {
        // With 10 entries and position 9, a skip of 3 moves one step to 10. That is less than
        // asked, so atEnd is set and nothing is returned. With NAVIGATE_CURRENT skipCount is not
        // used at all.
        skipped = std::min(skipCount, count - position);
        position += skipped;
        atEnd = skipped < skipCount;
    }
    // Reading begins with the entry at the position, not after it; position 0 reads from entry 1.
    DWORD start = std::max<DWORD>(position, 1);
    DWORD wanted = 0;
    if (!atEnd && start <= count) {
        wanted = returnNavigator == NAVIGATE_CURRENT ? std::min<DWORD>(returnCount, 1) : returnCount;
        // Entries left, counting start itself; start <= count keeps the unsigned difference from
        // wrapping.
        wanted = std::min(wanted, count - start + 1);
    }
    // The limit must stay low enough for the byte length to fit the WORD in retBufferLength.
    DWORD returned = std::min<DWORD>(wanted, NIF_READ_MAX_ENTRIES);

    DHANDLE buffer = NULLHANDLE;
    // When there is nothing to return, no block is allocated and the caller gets NULLHANDLE with
    // NOERROR.
    if (returned) {
        STATUS status = OSMemAlloc(kReadBufferBlockType, returned * sizeof(NOTEID), &buffer);
        if (status != NOERROR) return status;
        NOTEID* ids = static_cast<NOTEID*>(OSLockObject(buffer));
        if (!ids) {
            OSMemFree(buffer);
            return ERR_BAD_HANDLE;
        }
        for (DWORD i = 0; i < returned; ++i) ids[i] = entries[start - 1 + i].id;
        OSUnlockObject(buffer);
        // Now the last entry returned, so the next call goes on with NAVIGATE_NEXT and a skip of
        // 1. Reading 4 entries from position 2 leaves 5.
        position = start + returned - 1;
    }
    if (!atEnd || skipped) indexPos->Tumbler[0] = position;
    *rethBuffer = buffer;
    if (retBufferLength) *retBufferLength = static_cast<WORD>(returned * sizeof(NOTEID));
    if (retNumEntriesSkipped) *retNumEntriesSkipped = skipped;
    if (retNumEntriesReturned) *retNumEntriesReturned = returned;
    // Set only when the limit per call cut the read short. Reaching the end gives no signal, since
    // wanted was already trimmed to what is left.
    if (retSignalFlags && returned < wanted) *retSignalFlags = SIGNAL_MORE_TO_DO;
    return NOERROR;
}

STATUS PlatformTestCreateView(DBHANDLE handle, const char* title, const char* selectionFormula, const char* column,
                              WORD flags, NOTEID* retNoteID) {
    if (retNoteID) *retNoteID = 0;
    if (!title || !*title) return ERR_BAD_PARAMETER;
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = NSFNoteCreate(handle, &note);
    if (status != NOERROR) return status;
    status = FillView(note, title, selectionFormula, column, flags);
    if (status == NOERROR) status = NSFNoteUpdate(note, 0);
    // The id is asked for only after a successful update, so a failure leaves the caller with 0.
    if (status == NOERROR && retNoteID) NSFNoteGetInfo(note, _NOTE_ID, retNoteID);
    NSFNoteClose(note);
    return status;
}

int PlatformTestOpenCollectionCount(void) { return static_cast<int>(Collections().open.size()); }

// NIFUpdateCollection asks this switch after checking the handle and before changing anything, so
// a forced failure leaves the collection as it was.
void PlatformTestFailCollectionUpdate(int n) { failure_switches::Arm(failure_switches::kCollectionUpdate, n); }

}  // extern "C"
