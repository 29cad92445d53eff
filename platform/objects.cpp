// Database objects: blobs of fixed size, allocated and written apart from
// the notes that refer to them.
#include <cstring>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/db_testing.h"
#include "platform/failure_switches.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace nsf {
namespace {

// Equal to 1,073,741,824 bytes, which fits a signed int. SQLite's blob calls take sizes and
// offsets as int, so the narrowing casts further down rely on this limit.
const DWORD kMaxObjectSize = 0x40000000UL;

// Opens the object's blob; ERR_OBJECT_NOT_FOUND when there is none.
STATUS OpenBlob(Database& db, DWORD id, bool write, sqlite3_blob** blob) {
    *blob = nullptr;
    // The id is the row's rowid in the objects table. The write flag decides whether the handle
    // accepts sqlite3_blob_write or reads only.
    int rc = sqlite3_blob_open(db.sql, "main", "objects", "data", id, write ? 1 : 0, blob);
    if (rc == SQLITE_OK) return NOERROR;
    // Closing a null handle is a harmless no-op in SQLite, so this needs no test.
    sqlite3_blob_close(*blob);
    *blob = nullptr;
    // The mask strips an extended result code down to its primary code. SQLite reports a missing
    // row as plain SQLITE_ERROR, which is why that code becomes "not found" while others, such as
    // a busy database, go through StatusOfSql.
    return (rc & 0xFF) == SQLITE_ERROR ? ERR_OBJECT_NOT_FOUND : StatusOfSql(rc);
}

}  // namespace

// Inserts a zero-filled row and hands back its rowid as the object ID. retId is written only on
// success, so callers that need a defined value on failure must set it beforehand.
STATUS AllocObject(Database& db, DWORD size, WORD objectClass, DWORD* retId) {
    if (size > kMaxObjectSize) return ERR_ITEM_TOO_BIG;
    sqlite3_stmt* stmt = nullptr;
    // zeroblob reserves the full size now, because incremental blob writes can overwrite bytes but
    // can't make a blob longer.
    int rc = sqlite3_prepare_v2(db.sql, "INSERT INTO objects(class, privileges, data) VALUES(?, 0, zeroblob(?))", -1,
                                &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int(stmt, 1, objectClass);
        sqlite3_bind_int64(stmt, 2, size);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    // Covers a failed prepare as well as a failed step, since rc carries over from whichever ran
    // last.
    if (rc != SQLITE_DONE) return StatusOfSql(rc);
    *retId = static_cast<DWORD>(sqlite3_last_insert_rowid(db.sql));
    return NOERROR;
}

// Overwrites part of an existing object and never resizes it. A zero length writes nothing, yet
// still fails if the object doesn't exist or the offset lies past its end.
STATUS WriteObjectBytes(Database& db, DWORD id, const void* bytes, DWORD offset, DWORD length) {
    sqlite3_blob* blob = nullptr;
    STATUS status = OpenBlob(db, id, true, &blob);
    if (status != NOERROR) return status;
    DWORD size = static_cast<DWORD>(sqlite3_blob_bytes(blob));
    // Subtracting avoids the wraparound that offset + length could suffer. With size 10 and offset
    // 8, length 2 passes and 3 is refused; the first test keeps size - offset from going below
    // zero.
    if (offset > size || length > size - offset) status = ERR_BAD_PARAMETER;
    else if (length) status = StatusOfSql(sqlite3_blob_write(blob, bytes, static_cast<int>(length), static_cast<int>(offset)));
    sqlite3_blob_close(blob);
    return status;
}

// Replaces the contents of out with the whole object. The vector is resized before the read, so
// after a failed read its contents mean nothing and only the status counts.
STATUS ReadObjectBytes(Database& db, DWORD id, std::vector<unsigned char>* out) {
    sqlite3_blob* blob = nullptr;
    STATUS status = OpenBlob(db, id, false, &blob);
    if (status != NOERROR) return status;
    out->resize(static_cast<size_t>(sqlite3_blob_bytes(blob)));
    if (!out->empty()) status = StatusOfSql(sqlite3_blob_read(blob, out->data(), static_cast<int>(out->size()), 0));
    sqlite3_blob_close(blob);
    return status;
}

STATUS FreeObject(Database& db, DWORD id) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db.sql, "DELETE FROM objects WHERE id = ?", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, id);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return StatusOfSql(rc);
    // A DELETE that matches no row also ends in SQLITE_DONE, so the change count is what tells a
    // freed object from an unknown id.
    return sqlite3_changes(db.sql) ? NOERROR : ERR_OBJECT_NOT_FOUND;
}

}  // namespace nsf

using namespace nsf;

extern "C" {

STATUS NSFDbAllocObject(DBHANDLE handle, DWORD size, WORD objectClass, WORD privileges, DWORD* retObjectID) {
    (void)privileges;
    if (!retObjectID) return ERR_BAD_PARAMETER;
    *retObjectID = 0;
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    // The ID was zeroed above and AllocObject sets it only on success, so a failed call leaves 0
    // there.
    return AllocObject(*db, size, objectClass, retObjectID);
}

STATUS NSFDbWriteObject(DBHANDLE handle, DWORD objectID, DHANDLE buffer, DWORD offset, DWORD length) {
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    DWORD size = 0;
    STATUS status = OSMemGetSize(buffer, &size);
    if (status != NOERROR) return status;
    // length counts from the start of the buffer; offset applies to the object alone and is
    // checked in WriteObjectBytes.
    if (length > size) return ERR_BAD_PARAMETER;
    // Sits after the argument checks and before the lock, so a simulated full disk leaves the
    // object untouched and no lock to release.
    if (failure_switches::Fires(failure_switches::kObjectWrite)) return ERR_DISK_FULL;
    const void* bytes = OSLockObject(buffer);
    if (!bytes) return ERR_BAD_HANDLE;
    status = WriteObjectBytes(*db, objectID, bytes, offset, length);
    OSUnlockObject(buffer);
    return status;
}

// Copies a range of the object into newly allocated memory. The caller receives the handle only on
// success and then owns it; on every failure after the null check *retBuffer stays NULLHANDLE.
STATUS NSFDbReadObject(DBHANDLE handle, DWORD objectID, DWORD offset, DWORD length, DHANDLE* retBuffer) {
    if (!retBuffer) return ERR_BAD_PARAMETER;
    *retBuffer = NULLHANDLE;
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    sqlite3_blob* blob = nullptr;
    STATUS status = OpenBlob(*db, objectID, false, &blob);
    if (status != NOERROR) return status;
    DWORD size = static_cast<DWORD>(sqlite3_blob_bytes(blob));
    // The all-ones length asks for everything from offset on: size 100 and offset 30 give 70. An
    // offset past the end skips this and is refused by the next test.
    if (length == 0xFFFFFFFFUL && offset <= size) length = size - offset;
    if (offset > size || length > size - offset) {
        sqlite3_blob_close(blob);
        return ERR_BAD_PARAMETER;
    }
    DHANDLE memory = NULLHANDLE;
    status = OSMemoryAllocate(0, length, &memory);
    // An empty range skips the lock and read but still returns the handle from the allocation.
    if (status == NOERROR && length) {
        void* p = OSLockObject(memory);
        if (!p) {
            status = ERR_BAD_HANDLE;
        } else {
            status = StatusOfSql(sqlite3_blob_read(blob, p, static_cast<int>(length), static_cast<int>(offset)));
            OSUnlockObject(memory);
        }
    }
    sqlite3_blob_close(blob);
    if (status != NOERROR) {
        if (memory) OSMemFree(memory);
        return status;
    }
    *retBuffer = memory;
    return NOERROR;
}

// Each output pointer may be null, and none is written unless the row is found.
STATUS NSFDbGetObjectSize(DBHANDLE handle, DWORD objectID, WORD objectType, DWORD* retSize, WORD* retClass,
                          WORD* retPrivileges) {
    (void)objectType;
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->sql, "SELECT length(data), class, privileges FROM objects WHERE id = ?", -1, &stmt,
                                nullptr);
    STATUS status = StatusOfSql(rc);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, objectID);
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            if (retSize) *retSize = static_cast<DWORD>(sqlite3_column_int64(stmt, 0));
            if (retClass) *retClass = static_cast<WORD>(sqlite3_column_int(stmt, 1));
            if (retPrivileges) *retPrivileges = static_cast<WORD>(sqlite3_column_int(stmt, 2));
            status = NOERROR;
        } else {
            // SQLITE_DONE without a row means that the id matched nothing.
            status = rc == SQLITE_DONE ? ERR_OBJECT_NOT_FOUND : StatusOfSql(rc);
        }
    }
    sqlite3_finalize(stmt);
    return status;
}

STATUS NSFDbFreeObject(DBHANDLE handle, DWORD objectID) {
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    return FreeObject(*db, objectID);
}

// Affects NSFDbWriteObject only; WriteObjectBytes called directly doesn't consult the switch.
void PlatformTestFailObjectWrite(int n) { failure_switches::Arm(failure_switches::kObjectWrite, n); }

}  // extern "C"
