// Notes of the stand-in: read whole into memory on open, written whole in
// one transaction on update, so a failure or a killed process leaves the
// stored note as it was.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/db_testing.h"
#include "platform/failure_switches.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace nsf {

// Opens, creates, copies, stores and deletes notes kept as rows in SQLite, each open note being a
// Note object reached through a handle. Reading runs through OpenWhere, which begins a
// transaction, and OpenSelected, which fills the Note from its row and then loads its items.
// Writing runs through NSFNoteUpdate, where the steps of UpdateInTransaction only report a status
// and the caller commits or rolls back. The sequence seen at open stays in stored_sequence and is
// compared with the row at update, which is how a change made in between is noticed. A Note in
// memory takes its new id, oid and times only after COMMIT has succeeded.
const char kNoteColumns[] =
    "SELECT id, class, file0, file1, note0, note1, sequence, seqtime0, seqtime1, modified0, modified1 FROM notes ";

// Steps the statement itself, so it must be prepared and bound but not yet stepped. The numbers
// given to col follow the column order of kNoteColumns, and a change to one needs the same change
// in the other. On any error the note is left untouched.
STATUS ReadNoteRow(sqlite3_stmt* stmt, Note* note) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return ERR_NOTE_NOT_FOUND;
    if (rc != SQLITE_ROW) return StatusOfSql(rc);
    // Read as 64-bit because a DWORD above 0x7FFFFFFF does not fit the signed 32-bit column call.
    auto col = [&](int i) { return static_cast<DWORD>(sqlite3_column_int64(stmt, i)); };
    note->id = col(0);
    note->note_class = static_cast<WORD>(col(1));
    note->oid.File.Innards[0] = col(2);
    note->oid.File.Innards[1] = col(3);
    note->oid.Note.Innards[0] = col(4);
    note->oid.Note.Innards[1] = col(5);
    note->oid.Sequence = col(6);
    note->oid.SequenceTime.Innards[0] = col(7);
    note->oid.SequenceTime.Innards[1] = col(8);
    note->modified.Innards[0] = col(9);
    note->modified.Innards[1] = col(10);
    // Kept apart from oid.Sequence, which NSFNoteSetInfo can overwrite: the conflict check needs
    // the number that was really in the row.
    note->stored_sequence = note->oid.Sequence;
    return NOERROR;
}

namespace {

// Updates left until the process kills itself; 0 means disarmed. With 2, the first update to reach
// the check in UpdateInTransaction lowers it to 1 and commits, and the second is killed.
// PlatformTestStoreDocuments does not count.
int g_kill_update_countdown = 0;

// The default note of a class: for views the first whose $Flags holds 'D',
// else the first of the class.
STATUS FindDefaultNote(Database& db, WORD noteClass, NOTEID* retId) {
    // The first query can match only for class 8, through the test on ?1, so other classes fall
    // through to the second. The substr skips the two-byte type word at the front of the stored
    // value, leaving the flag text to be searched.
    const char* queries[] = {
        "SELECT n.id FROM notes n JOIN items i ON i.note_id = n.id WHERE n.class = ?1 AND ?1 = 8"
        " AND i.name = '$Flags' COLLATE NOCASE AND instr(substr(i.value, 3), 'D') > 0 ORDER BY n.id LIMIT 1",
        "SELECT id FROM notes WHERE class = ?1 ORDER BY id LIMIT 1",
    };
    for (const char* query : queries) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db.sql, query, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_int(stmt, 1, noteClass);
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) *retId = static_cast<NOTEID>(sqlite3_column_int64(stmt, 0));
        }
        sqlite3_finalize(stmt);
        if (rc == SQLITE_ROW) return NOERROR;
        // SQLITE_DONE means that this query found nothing and the next may be tried; any other
        // code is a real error and ends the search.
        if (rc != SQLITE_DONE) return StatusOfSql(rc);
    }
    return noteClass == NOTE_CLASS_VIEW ? ERR_NO_DEFAULT_VIEW : ERR_NOTE_NOT_FOUND;
}

// Opens the note that the prepared statement selects, in one read
// transaction so that the row and its items belong to one version.
STATUS OpenSelected(DBHANDLE handle, const std::shared_ptr<Database>& db, sqlite3_stmt* stmt, NOTEHANDLE* retNote) {
    // The Note is owned here until RegisterNote takes it over, and retNote is written only then.
    auto note = std::make_unique<Note>();
    note->db = db;
    note->db_handle = handle;
    STATUS status = ReadNoteRow(stmt, note.get());
    if (status == NOERROR) status = LoadItems(*db, *note);
    if (status != NOERROR) {
        // LoadItems may fail after some items are in, so the value handles gathered so far are
        // released before the Note goes.
        FreeItems(note->items);
        return status;
    }
    *retNote = RegisterNote(std::move(note));
    return NOERROR;
}

// Shared by both ways of opening: where holds the parameters ?1 to ?keyCount, bound from keys in
// order. The handle is cleared first, so every failure after the null check leaves NULLHANDLE in
// *retNote.
STATUS OpenWhere(DBHANDLE handle, const char* where, const DWORD* keys, int keyCount, NOTEHANDLE* retNote) {
    if (!retNote) return ERR_BAD_PARAMETER;
    *retNote = NULLHANDLE;
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    STATUS status = Exec(db->sql, "BEGIN");
    if (status != NOERROR) return status;
    sqlite3_stmt* stmt = nullptr;
    std::string query = std::string(kNoteColumns) + where;
    int rc = sqlite3_prepare_v2(db->sql, query.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        for (int i = 0; i < keyCount; ++i) sqlite3_bind_int64(stmt, i + 1, keys[i]);
        status = OpenSelected(handle, db, stmt, retNote);
    } else {
        status = StatusOfSql(rc);
    }
    // Finalized before COMMIT, because SQLite keeps a read transaction alive while a statement
    // that reads is still pending.
    sqlite3_finalize(stmt);
    Exec(db->sql, "COMMIT");
    return status;
}

// A missing row is not an error: the status is NOERROR with *exists false and *sequence unchanged.
// If the statement cannot be prepared, *exists is not written either, so callers look at the
// status first.
STATUS StoredSequence(sqlite3* sql, NOTEID id, bool* exists, DWORD* sequence) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, "SELECT sequence FROM notes WHERE id = ?", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, id);
        rc = sqlite3_step(stmt);
        *exists = rc == SQLITE_ROW;
        if (*exists) *sequence = static_cast<DWORD>(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? NOERROR : StatusOfSql(rc);
}

// The first column of a one-row query; ERR_DB_CORRUPT when it gives no row.
STATUS QueryNumber(sqlite3* sql, const char* statement, long long* value) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, statement, -1, &stmt, nullptr);
    // When preparing succeeds, rc is replaced by the result of the step, so after this line
    // SQLITE_ROW alone means that *value was set.
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) *value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERR_DB_CORRUPT : StatusOfSql(rc);
    return NOERROR;
}

// Picks a free id and moves the stored counter past it. It must run inside the caller's write
// transaction: no other writer can then take the same id, and a rollback puts the counter back.
STATUS NextNoteId(sqlite3* sql, NOTEID* retId) {
    long long next = 0;
    STATUS status = QueryNumber(sql, "SELECT value FROM dbinfo WHERE key = 'next_note_id'", &next);
    for (int pass = 0; status == NOERROR; ++pass) {
        if (next < 4) next = 4;
        // Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8. Ids below 4 were raised
        // first, so 0 stays free to mean a note that was never stored.
        next = (next + 3) & ~3LL;
        // Ids 0x8000 | class name the default notes of a class: never hand them out.
        if (next >= NOTE_ID_SPECIAL && next < 0x10000) next = 0x10000;
        // 0xFFFFFFFC is the last multiple of 4 that fits a 32-bit id; beyond it the cast to NOTEID
        // would wrap round to small ids.
        if (next > 0xFFFFFFFCLL) return ERR_DB_IO;
        bool exists = false;
        DWORD sequence = 0;
        if ((status = StoredSequence(sql, static_cast<NOTEID>(next), &exists, &sequence)) != NOERROR) return status;
        if (!exists) break;
        // The second pass starts above the highest stored id, so meeting a stored id again means
        // the table contradicts itself. This also limits the loop to two passes.
        if (pass > 0) return ERR_DB_CORRUPT;
        // A counter that fell onto a stored id (a damaged or hand-edited
        // file) goes on past the highest id rather than hand out one in use.
        status = QueryNumber(sql, "SELECT max(id) + 4 FROM notes", &next);
    }
    if (status != NOERROR) return status;
    *retId = static_cast<NOTEID>(next);
    char update[96];
    // Written even when the counter was right, so that the next call starts behind this id: after
    // handing out 8 it holds 12.
    std::snprintf(update, sizeof update, "UPDATE dbinfo SET value = %lld WHERE key = 'next_note_id'", next + 4);
    return Exec(sql, update);
}

const char kInsertNoteRow[] =
    "INSERT INTO notes(id, class, file0, file1, note0, note1, sequence, seqtime0, seqtime1,"
    " modified0, modified1) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// prepared: the caller's statement for this kind of write, which it keeps
// for further rows; null prepares one here.
STATUS WriteNoteRow(sqlite3* sql, const Note& note, NOTEID id, bool exists, const ORIGINATORID& oid,
                    const TIMEDATE& modified, sqlite3_stmt* prepared = nullptr) {
    // Both statements number their parameters alike, with ?1 as the id even where the UPDATE uses
    // it last, so one array of values serves either. A prepared statement passed in replaces this
    // choice and has to match exists.
    const char* statement =
        exists ? "UPDATE notes SET class = ?2, file0 = ?3, file1 = ?4, note0 = ?5, note1 = ?6, sequence = ?7,"
                 " seqtime0 = ?8, seqtime1 = ?9, modified0 = ?10, modified1 = ?11 WHERE id = ?1"
               : kInsertNoteRow;
    sqlite3_stmt* stmt = prepared;
    int rc = prepared ? SQLITE_OK : sqlite3_prepare_v2(sql, statement, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        const DWORD values[] = {id,
                                note.note_class,
                                oid.File.Innards[0],
                                oid.File.Innards[1],
                                oid.Note.Innards[0],
                                oid.Note.Innards[1],
                                oid.Sequence,
                                oid.SequenceTime.Innards[0],
                                oid.SequenceTime.Innards[1],
                                modified.Innards[0],
                                modified.Innards[1]};
        for (int i = 0; i < 11; ++i) sqlite3_bind_int64(stmt, i + 1, values[i]);
        rc = sqlite3_step(stmt);
    }
    if (prepared) {
        // A statement that has been stepped must be reset before it can be bound again for the
        // next row. Its result is already in rc.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    } else {
        sqlite3_finalize(stmt);
    }
    // The low byte of an extended SQLite result is its primary code, so a unique violation, 2067
    // or 0x813, gives 0x13, which is SQLITE_CONSTRAINT.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return ERR_UNID_IN_USE;
    return rc == SQLITE_DONE ? NOERROR : StatusOfSql(rc);
}

// Runs a DELETE with one key bound to its single parameter. Matching no row is a success; a caller
// that cares asks for changes, which counts the last completed statement and therefore means
// something only with NOERROR.
STATUS DeleteRows(sqlite3* sql, const char* statement, long long key, int* changes) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, statement, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, key);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (changes) *changes = sqlite3_changes(sql);
    return rc == SQLITE_DONE ? NOERROR : StatusOfSql(rc);
}

// The objects that a stored note's attachments hold.
STATUS StoredAttachmentObjects(sqlite3* sql, NOTEID id, std::vector<DWORD>* objects) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, "SELECT value FROM items WHERE note_id = ? AND name = '$FILE' COLLATE NOCASE",
                                -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, id);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const unsigned char* value = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0));
            int length = sqlite3_column_bytes(stmt, 0);
            // The length covers the type word and the whole file object, so the read of the object
            // id at offset 4 stays inside the value. Shorter values and other types are passed
            // over.
            if (value && length >= 2 + FILEOBJECT_CANONICAL_SIZE && GetWord(value) == TYPE_OBJECT)
                objects->push_back(GetDword(value + 4));
        }
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? NOERROR : StatusOfSql(rc);
}

// Frees an object that no stored $FILE item refers to any more: a note copy
// shares its original's objects, so one of them letting go must not take
// the other's attachment with it.
STATUS FreeObjectUnlessReferenced(sqlite3* sql, DWORD object) {
    // Call it after the item rows that let go of the object are deleted or rewritten; while such a
    // row is still there it counts as a reference and the object stays. SQL substr counts from 1,
    // so substr(value, 5, 4) covers the same bytes that StoredAttachmentObjects reads at value +
    // 4.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql,
                                "SELECT 1 FROM items WHERE name = '$FILE' COLLATE NOCASE AND length(value) >= ?2"
                                " AND substr(value, 1, 2) = X'0300' AND substr(value, 5, 4) = ?1 LIMIT 1",
                                -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        unsigned char id[4];
        PutDword(id, object);
        sqlite3_bind_blob(stmt, 1, id, sizeof id, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 2, 2 + FILEOBJECT_CANONICAL_SIZE);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (rc == SQLITE_ROW) return NOERROR;
    if (rc != SQLITE_DONE) return StatusOfSql(rc);
    return DeleteRows(sql, "DELETE FROM objects WHERE id = ?", object, nullptr);
}

// Does the whole update except beginning and ending the transaction, and changes nothing in the
// note's own fields. The results go to the out parameters, which the caller must ignore on failure
// because some are filled before the last step.
STATUS UpdateInTransaction(Note& note, WORD updateFlags, NOTEID* newId, ORIGINATORID* newOid, TIMEDATE* modified) {
    Database& db = *note.db;
    NOTEID id = note.id;
    bool exists = false;
    DWORD stored = 0;
    STATUS status;
    if (id != 0) {
        if ((status = StoredSequence(db.sql, id, &exists, &stored)) != NOERROR) return status;
        // Without UPDATE_FORCE the row must still be there with the sequence last seen. With it, a
        // changed row is overwritten and a deleted one is inserted again under its old id, since
        // exists is then false.
        if (!(updateFlags & UPDATE_FORCE)) {
            if (!exists) return ERR_NOTE_DELETED;
            if (stored != note.stored_sequence) return ERR_NOTE_CONFLICT;
        }
    } else if ((status = NextNoteId(db.sql, &id)) != NOERROR) {
        return status;
    }
    OSCurrentTIMEDATE(modified);
    *newOid = note.oid;
    // One above the larger of the two, so a forced update never lowers the number: with 7 stored
    // and 4 in the note, the result is 8. For a new note stored is 0 and the note's own number
    // counts.
    newOid->Sequence = (stored > note.oid.Sequence ? stored : note.oid.Sequence) + 1;
    newOid->SequenceTime = *modified;
    if ((status = WriteNoteRow(db.sql, note, id, exists, *newOid, *modified)) != NOERROR) return status;
    if ((status = DeleteRows(db.sql, "DELETE FROM items WHERE note_id = ?", id, nullptr)) != NOERROR) return status;
    // Fires when the old items are gone and the new ones not yet written, the point where a
    // missing rollback would show as lost items.
    if (failure_switches::Fires(failure_switches::kNoteUpdate)) return ERR_DB_UPDATE_FAILED;
    if ((status = StoreItems(db, note, id)) != NOERROR) return status;
    if ((status = IndexDesignNames(db.sql, note, id)) != NOERROR) return status;
    // After StoreItems, so that the search for references sees the items the note has now. An
    // object that the note still uses, or that a copy uses, is kept.
    for (DWORD object : note.objects_to_free) {
        if ((status = FreeObjectUnlessReferenced(db.sql, object)) != NOERROR) return status;
    }
    // All rows are written but not committed. SIGKILL cannot be caught, so no rollback code runs
    // and the database file itself has to recover.
    if (g_kill_update_countdown > 0 && --g_kill_update_countdown == 0) std::raise(SIGKILL);
    *newId = id;
    return NOERROR;
}

}  // namespace
}  // namespace nsf

using namespace nsf;

extern "C" {

STATUS NSFNoteOpen(DBHANDLE handle, NOTEID noteID, WORD flags, NOTEHANDLE* retNote) {
    (void)flags;
    if (!retNote) return ERR_BAD_PARAMETER;
    *retNote = NULLHANDLE;
    // Ids of the form 0x8000 | class ask for a default note: 0x8008 masks to 0x8000 and its low
    // bits give class 8, whereas 0x18008 masks to 0x18000 and is an ordinary id. The id found
    // replaces noteID and is then opened like any other.
    if ((noteID & 0xFFFF8000UL) == NOTE_ID_SPECIAL) {
        auto db = FindDatabase(handle);
        if (!db) return ERR_BAD_DB_HANDLE;
        STATUS status = FindDefaultNote(*db, static_cast<WORD>(noteID & NOTE_CLASS_ALL), &noteID);
        if (status != NOERROR) return status;
    }
    if (noteID == 0) return ERR_NOTE_NOT_FOUND;
    DWORD key = noteID;
    return OpenWhere(handle, "WHERE id = ?1", &key, 1, retNote);
}

STATUS NSFNoteOpenByUNID(DBHANDLE handle, const UNID* unid, WORD flags, NOTEHANDLE* retNote) {
    (void)flags;
    if (!unid) {
        if (retNote) *retNote = NULLHANDLE;
        return ERR_BAD_PARAMETER;
    }
    const DWORD keys[] = {unid->File.Innards[0], unid->File.Innards[1], unid->Note.Innards[0], unid->Note.Innards[1]};
    return OpenWhere(handle, "WHERE file0 = ?1 AND file1 = ?2 AND note0 = ?3 AND note1 = ?4", keys, 4, retNote);
}

// Fills a Note in memory with a fresh oid and the current time. No note row is written until
// NSFNoteUpdate is called.
STATUS NSFNoteCreate(DBHANDLE handle, NOTEHANDLE* retNote) {
    if (!retNote) return ERR_BAD_PARAMETER;
    *retNote = NULLHANDLE;
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    auto note = std::make_unique<Note>();
    note->db = db;
    note->db_handle = handle;
    NSFDbGenerateOID(handle, &note->oid);
    OSCurrentTIMEDATE(&note->modified);
    *retNote = RegisterNote(std::move(note));
    return NOERROR;
}

// Item values are duplicated into handles of their own, so either note can be closed first, but
// attachment objects are shared because only their ids are copied. The copy keeps id and
// stored_sequence and thus stands for the same row: once one of the two is updated, an unforced
// update of the other returns ERR_NOTE_CONFLICT.
STATUS NSFNoteCopy(NOTEHANDLE note, NOTEHANDLE* retCopy) {
    if (!retCopy) return ERR_BAD_PARAMETER;
    *retCopy = NULLHANDLE;
    Note* source = FindNote(note);
    if (!source) return ERR_BAD_NOTE_HANDLE;
    auto copy = std::make_unique<Note>();
    copy->db = source->db;
    copy->db_handle = source->db_handle;
    copy->id = source->id;
    copy->note_class = source->note_class;
    copy->oid = source->oid;
    copy->modified = source->modified;
    copy->stored_sequence = source->stored_sequence;
    for (const Item& item : source->items) {
        const void* value = OSLockObject(item.value);
        STATUS status = value ? NOERROR : ERR_BAD_HANDLE;
        if (status == NOERROR) {
            DHANDLE handle = NULLHANDLE;
            status = NewValueHandle(item.length, &handle);
            void* target = status == NOERROR ? OSLockObject(handle) : nullptr;
            if (target) {
                std::memcpy(target, value, item.length);
                OSUnlockObject(handle);
                copy->items.push_back(Item{item.name, item.flags, handle, item.length});
            } else if (status == NOERROR) {
                // The new handle exists but could not be locked, and it is not in copy->items yet,
                // so FreeItems below would miss it.
                OSMemFree(handle);
                status = ERR_BAD_HANDLE;
            }
            OSUnlockObject(item.value);
        }
        if (status != NOERROR) {
            FreeItems(copy->items);
            return status;
        }
    }
    *retCopy = RegisterNote(std::move(copy));
    return NOERROR;
}

// Items are freed while the Note is still registered, and n must not be used after UnregisterNote.
// Edits not stored by NSFNoteUpdate are lost.
STATUS NSFNoteClose(NOTEHANDLE note) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    FreeItems(n->items);
    UnregisterNote(note);
    return NOERROR;
}

STATUS NSFNoteUpdate(NOTEHANDLE note, WORD updateFlags) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    sqlite3* sql = n->db->sql;
    // IMMEDIATE takes the write lock at once, so no other connection can change the row between
    // the sequence check and the writes.
    STATUS status = Exec(sql, "BEGIN IMMEDIATE");
    if (status != NOERROR) return status;
    NOTEID id = 0;
    ORIGINATORID oid;
    TIMEDATE modified;
    status = UpdateInTransaction(*n, updateFlags, &id, &oid, &modified);
    if (status == NOERROR) status = Exec(sql, "COMMIT");
    if (status != NOERROR) {
        // Also reached when COMMIT itself fails, for instance because the database is busy, which
        // can leave the transaction open.
        Exec(sql, "ROLLBACK");
        return status;
    }
    // Only now is the new state final. After a failure the note keeps its old sequence and its
    // list of objects to free, so the same update can be tried again.
    n->id = id;
    n->oid = oid;
    n->modified = modified;
    n->stored_sequence = oid.Sequence;
    n->objects_to_free.clear();
    return NOERROR;
}

// Stores many new documents in one transaction, all of them or none. Each must be a document of
// the same database that has never been stored; everything is checked before the transaction
// begins.
STATUS PlatformTestStoreDocuments(const NOTEHANDLE* notes, DWORD count) {
    if (!notes || count == 0) return ERR_BAD_PARAMETER;
    std::vector<Note*> found(count);
    for (DWORD i = 0; i < count; ++i) {
        found[i] = FindNote(notes[i]);
        if (!found[i]) return ERR_BAD_NOTE_HANDLE;
        if (found[i]->db != found[0]->db || found[i]->id != 0 || found[i]->note_class != NOTE_CLASS_DOCUMENT)
            return ERR_BAD_PARAMETER;
    }
    // Sorting a copy of the pointers brings equal ones together, so two handles that lead to one
    // Note are found while found keeps the caller's order.
    std::vector<Note*> sorted(found);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return ERR_BAD_PARAMETER;
    Database& db = *found[0]->db;
    STATUS status = Exec(db.sql, "BEGIN IMMEDIATE");
    if (status != NOERROR) return status;
    std::vector<NOTEID> ids(count);
    std::vector<ORIGINATORID> oids(count);
    std::vector<TIMEDATE> times(count);
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* taken = nullptr;
    // Prepared once: preparing per note is what makes single updates slow.
    int rc = sqlite3_prepare_v2(db.sql, kInsertNoteRow, -1, &insert, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db.sql, "SELECT 1 FROM notes WHERE id = ?", -1, &taken, nullptr);
    status = StatusOfSql(rc);
    NOTEID id = 0;
    if (status == NOERROR) status = NextNoteId(db.sql, &id);
    for (DWORD i = 0; i < count && status == NOERROR; ++i) {
        // The ids after the first: the next free ones, as NextNoteId gives.
        for (bool free = i == 0; !free && status == NOERROR;) {
            // Stops before the addition would wrap a 32-bit id round to 0.
            if (id >= 0xFFFFFFFCUL) {
                status = ERR_DB_IO;
                break;
            }
            // The range of the default note ids is jumped here too: 0x7FFC + 4 gives 0x8000, which
            // becomes 0x10000. The first note skips this loop and takes the id from NextNoteId.
            id += 4;
            if (id >= NOTE_ID_SPECIAL && id < 0x10000) id = 0x10000;
            sqlite3_bind_int64(taken, 1, id);
            rc = sqlite3_step(taken);
            sqlite3_reset(taken);
            // No row means the id is free. SQLITE_ROW means it is taken and the loop goes on to
            // the next one.
            if (rc == SQLITE_DONE) free = true;
            else if (rc != SQLITE_ROW) status = StatusOfSql(rc);
        }
        if (status != NOERROR) break;
        ids[i] = id;
        OSCurrentTIMEDATE(&times[i]);
        oids[i] = found[i]->oid;
        oids[i].Sequence = found[i]->oid.Sequence + 1;
        oids[i].SequenceTime = times[i];
        status = WriteNoteRow(db.sql, *found[i], id, false, oids[i], times[i], insert);
        if (status == NOERROR && failure_switches::Fires(failure_switches::kNoteUpdate)) status = ERR_DB_UPDATE_FAILED;
        if (status == NOERROR) status = StoreItems(db, *found[i], id);
    }
    // Finalizing a null statement does nothing, so this also holds when preparing failed. Both are
    // closed before the transaction ends.
    sqlite3_finalize(insert);
    sqlite3_finalize(taken);
    if (status == NOERROR) {
        // NextNoteId moved the counter past the first id only. For three notes stored as 8, 12 and
        // 16 it left 12, and this sets it to 20.
        char update[96];
        std::snprintf(update, sizeof update, "UPDATE dbinfo SET value = %lld WHERE key = 'next_note_id'",
                      static_cast<long long>(id) + 4);
        status = Exec(db.sql, update);
    }
    if (status == NOERROR) status = Exec(db.sql, "COMMIT");
    if (status != NOERROR) {
        Exec(db.sql, "ROLLBACK");
        return status;
    }
    for (DWORD i = 0; i < count; ++i) {
        found[i]->id = ids[i];
        found[i]->oid = oids[i];
        found[i]->modified = times[i];
        found[i]->stored_sequence = oids[i].Sequence;
    }
    return NOERROR;
}

// Expects a stored id: the special ids of default notes are not resolved here as they are in
// NSFNoteOpen. A Note still open on the row stays usable in memory, but updating it without
// UPDATE_FORCE then returns ERR_NOTE_DELETED.
STATUS NSFNoteDelete(DBHANDLE handle, NOTEID noteID, WORD updateFlags) {
    (void)updateFlags;
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    STATUS status = Exec(db->sql, "BEGIN IMMEDIATE");
    if (status != NOERROR) return status;
    std::vector<DWORD> objects;
    int changes = 0;
    // Collected first, because the item rows that name the objects are deleted below. The objects
    // themselves go last, when those rows no longer count as references; an id listed twice just
    // deletes nothing the second time.
    status = StoredAttachmentObjects(db->sql, noteID, &objects);
    if (status == NOERROR) status = DeleteRows(db->sql, "DELETE FROM notes WHERE id = ?", noteID, &changes);
    if (status == NOERROR && changes == 0) status = ERR_NOTE_NOT_FOUND;
    if (status == NOERROR) status = DeleteRows(db->sql, "DELETE FROM items WHERE note_id = ?", noteID, nullptr);
    if (status == NOERROR) status = DeleteRows(db->sql, "DELETE FROM design_names WHERE note_id = ?", noteID, nullptr);
    for (size_t i = 0; status == NOERROR && i < objects.size(); ++i)
        status = FreeObjectUnlessReferenced(db->sql, objects[i]);
    if (status == NOERROR) status = Exec(db->sql, "COMMIT");
    if (status != NOERROR) Exec(db->sql, "ROLLBACK");
    return status;
}

// retValue must point to the type that belongs to the requested field, as nothing here can check
// it. With a bad handle or an unknown type it is left unwritten, so callers should set it
// beforehand.
void NSFNoteGetInfo(NOTEHANDLE note, WORD type, void* retValue) {
    Note* n = FindNote(note);
    if (!n || !retValue) return;
    switch (type) {
    case _NOTE_DB:
        *static_cast<DBHANDLE*>(retValue) = n->db_handle;
        break;
    case _NOTE_ID:
        *static_cast<NOTEID*>(retValue) = n->id;
        break;
    case _NOTE_OID:
        *static_cast<ORIGINATORID*>(retValue) = n->oid;
        break;
    case _NOTE_CLASS:
        *static_cast<WORD*>(retValue) = n->note_class;
        break;
    case _NOTE_MODIFIED:
        *static_cast<TIMEDATE*>(retValue) = n->modified;
        break;
    default:
        break;
    }
}

// Changes the Note in memory only. Setting _NOTE_ID to 0 makes the next NSFNoteUpdate insert a new
// row under a fresh id, and it needs a new oid as well if the old row still holds the UNID. The
// database and the modified time cannot be set and are ignored.
void NSFNoteSetInfo(NOTEHANDLE note, WORD type, const void* value) {
    Note* n = FindNote(note);
    if (!n || !value) return;
    switch (type) {
    case _NOTE_ID:
        n->id = *static_cast<const NOTEID*>(value);
        break;
    case _NOTE_OID:
        n->oid = *static_cast<const ORIGINATORID*>(value);
        break;
    case _NOTE_CLASS:
        n->note_class = *static_cast<const WORD*>(value);
        break;
    default:
        break;
    }
}

// The answer is FALSE for any note, and the handle is not even looked up.
BOOL NSFNoteIsSignedOrSealed(NOTEHANDLE note, BOOL* retSigned, BOOL* retSealed) {
    (void)note;
    if (retSigned) *retSigned = FALSE;
    if (retSealed) *retSealed = FALSE;
    return FALSE;
}

// Only the handle is checked and the key cleared to zeros; the items stay as they are.
STATUS NSFNoteDecrypt(NOTEHANDLE note, WORD flags, ENCRYPTION_KEY* retKeyForAttachments) {
    (void)flags;
    if (!FindNote(note)) return ERR_BAD_NOTE_HANDLE;
    if (retKeyForAttachments) std::memset(retKeyForAttachments, 0, sizeof *retKeyForAttachments);
    return NOERROR;
}

STATUS NSFNoteUnsign(NOTEHANDLE note) { return FindNote(note) ? NOERROR : ERR_BAD_NOTE_HANDLE; }

// The same switch is asked in UpdateInTransaction and once for each note in
// PlatformTestStoreDocuments.
void PlatformTestFailNoteUpdate(int n) { failure_switches::Arm(failure_switches::kNoteUpdate, n); }
// With n = 1 the next update to reach the check is killed; zero or a negative number disarms it.
void PlatformTestKillNoteUpdate(int n) { g_kill_update_countdown = n > 0 ? n : 0; }

}  // extern "C"
