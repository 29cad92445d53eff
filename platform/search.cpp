// Searches: the database's notes in id order, each opened and tested with
// the selection formula. The ids are read first, so an action that changes
// the database does not disturb the walk.
#include <cstring>
#include <vector>

#include "platform/db_internal.h"
#include "platform/memory.h"
#include "platform/search.h"
#include "platform/status.h"

namespace {

// Runs a selection over a database in two passes. ReadCandidates filters the notes table by class
// and modification time into a vector, then NSFSearch opens each kept note by id, evaluates the
// formula on it and hands matches to the caller's callback. StartFormula turns the formula handle
// into one computation, which serves all the notes and is stopped once at the end. The class and
// time reported in a match come from the first pass, not from the opened note.
struct Candidate {
    NOTEID id;
    WORD note_class;
    TIMEDATE modified;
};

// Compares the low 24 bits of Innards[1] first and Innards[0] only on a tie. The top byte is
// masked off: 0x05000010 and 0x01000010 both give day 0x10, so Innards[0] decides between them.
bool Before(const TIMEDATE& a, const TIMEDATE& b) {
    DWORD dayA = a.Innards[1] & 0x00FFFFFF, dayB = b.Innards[1] & 0x00FFFFFF;
    return dayA != dayB ? dayA < dayB : a.Innards[0] < b.Innards[0];
}

STATUS ReadCandidates(nsf::Database& db, WORD noteClassMask, const TIMEDATE* since, std::vector<Candidate>* out) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db.sql, "SELECT id, class, modified0, modified1 FROM notes ORDER BY id", -1, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) return nsf::StatusOfSql(rc);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Candidate c;
        c.id = static_cast<NOTEID>(sqlite3_column_int64(stmt, 0));
        c.note_class = static_cast<WORD>(sqlite3_column_int64(stmt, 1));
        c.modified.Innards[0] = static_cast<DWORD>(sqlite3_column_int64(stmt, 2));
        c.modified.Innards[1] = static_cast<DWORD>(sqlite3_column_int64(stmt, 3));
        if (!(c.note_class & noteClassMask)) continue;
        // Before is strict, so a note modified exactly at since is kept.
        if (since && Before(c.modified, *since)) continue;
        out->push_back(c);
    }
    sqlite3_finalize(stmt);
    // The loop ends on any code but SQLITE_ROW, and only SQLITE_DONE means all rows were read.
    // After an error the vector may be partly filled, but NSFSearch then skips its loop.
    return rc == SQLITE_DONE ? NOERROR : nsf::StatusOfSql(rc);
}

// Starts the formula of a handle, checked against the handle's size.
STATUS StartFormula(FORMULAHANDLE hFormula, HCOMPUTE* compute) {
    DWORD size = 0;
    STATUS status = OSMemGetSize(hFormula, &size);
    if (status != NOERROR) return status;
    const void* bytes = OSLockObject(hFormula);
    if (!bytes) return ERR_BAD_HANDLE;
    status = NSFFormulaCompiledLength(bytes, size) ? NSFComputeStart(0, bytes, compute) : ERR_FORMULA_NOT_COMPILED;
    OSUnlockObject(hFormula);
    return status;
}

}  // namespace

extern "C" STATUS NSFSearch(DBHANDLE hDB, FORMULAHANDLE hFormula, const char* viewTitle, WORD searchFlags,
                            WORD noteClassMask, const TIMEDATE* since, NSFSEARCHPROC action, void* parameter,
                            TIMEDATE* retUntil) {
    (void)viewTitle;
    (void)searchFlags;
    std::shared_ptr<nsf::Database> db = nsf::FindDatabase(hDB);
    if (!db) return ERR_BAD_DB_HANDLE;
    if (!action) return ERR_BAD_PARAMETER;
    TIMEDATE started;
    // Taken before the ids are read, so a note changed while the search runs is not older than the
    // time handed back in retUntil.
    OSCurrentTIMEDATE(&started);
    HCOMPUTE compute = NULLHANDLE;
    if (hFormula != NULLHANDLE) {
        STATUS status = StartFormula(hFormula, &compute);
        if (status != NOERROR) return status;
    }
    std::vector<Candidate> candidates;
    STATUS status = ReadCandidates(*db, noteClassMask, since, &candidates);
    for (size_t i = 0; i < candidates.size() && status == NOERROR; ++i) {
        NOTEHANDLE note = NULLHANDLE;
        // A note deleted by an earlier action is passed over.
        STATUS opened = NSFNoteOpen(hDB, candidates[i].id, 0, &note);
        if (opened == ERR_NOTE_NOT_FOUND) continue;
        if (opened != NOERROR) {
            status = opened;
            break;
        }
        BOOL matches = TRUE;
        if (compute != NULLHANDLE &&
            NSFComputeEvaluate(compute, note, nullptr, nullptr, &matches, nullptr, nullptr) != NOERROR)
            matches = FALSE;
        if (matches) {
            SEARCH_MATCH match;
            // Privileges and SummaryLength are not set below and so reach the action as zero.
            std::memset(&match, 0, sizeof match);
            match.ID.File = db->replica;
            match.ID.Note = candidates[i].modified;
            match.ID.NoteID = candidates[i].id;
            NSFNoteGetInfo(note, _NOTE_OID, &match.OriginatorID);
            match.NoteClass = candidates[i].note_class;
            match.SERetFlags = SE_FMATCH;
            ITEM_TABLE summary = {static_cast<WORD>(sizeof(ITEM_TABLE)), 0};
            // A non-zero status stops the loop only at its next test, so the note is still closed
            // first.
            status = action(parameter, &match, &summary);
        }
        NSFNoteClose(note);
    }
    if (compute != NULLHANDLE) NSFComputeStop(compute);
    // Left untouched when the search fails or the action ends it early.
    if (status == NOERROR && retUntil) *retUntil = started;
    return status;
}
