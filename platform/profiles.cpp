// Profile documents: a document whose $Name item holds the profile's key
// ("$profile_", the profile name's length in three digits, the profile
// name, "_", the user name), names lower-cased so that they match without
// regard to case. Nothing else in the stand-in looks at profiles.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/profile_testing.h"
#include "platform/status.h"

namespace nsf {
namespace {

// Finds, creates and deletes notes that are identified by a single text item built from two names.
// ProfileKey turns the names into that text, FindProfile looks the text up directly in the items
// table, and the exported functions combine the two. Creation and deletion themselves go through
// the ordinary note calls, so only the lookup depends on how items are stored.
const char kNameItem[] = "$Name";
// The key gives the length three digits, and 999 is the largest number that fits them.
const size_t kProfileNameMax = 999;

// Changes only A to Z, whatever the locale; other bytes are copied as they are. With length 0 the
// text is not read, which is why a null user name can be passed.
void AppendLower(std::string* key, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        *key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

// Profile "Sales" with user "Ann" gives "$profile_005sales_ann". The length keeps names with
// underscores apart: "a_b" with "c" gives "$profile_003a_b_c", while "a" with "b_c" gives
// "$profile_001a_b_c". A null and an empty user name give the same key.
bool ProfileKey(const char* profile, size_t profileLength, const char* user, size_t userLength, std::string* key) {
    if (!profile || profileLength == 0 || profileLength > kProfileNameMax || (!user && userLength)) return false;
    // Room for any unsigned value, so no compiler sees a cut.
    char digits[12];
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(profileLength));
    *key = "$profile_";
    *key += digits;
    AppendLower(key, profile, profileLength);
    *key += '_';
    AppendLower(key, user, userLength);
    return true;
}

// The stored note holding the key, 0 for none.
STATUS FindProfile(Database& db, const std::string& key, NOTEID* id) {
    *id = 0;
    // The stored value starts with its type word, so the searched value needs the same two bytes
    // before the key.
    std::string value(2, '\0');
    PutWord(reinterpret_cast<unsigned char*>(&value[0]), TYPE_TEXT);
    value += key;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db.sql, "SELECT note_id FROM items WHERE name = ? AND value = ? ORDER BY note_id LIMIT 1",
                                -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        // SQLITE_STATIC makes SQLite use the buffers without copying them, so both must outlive
        // the statement. The value is bound as a blob because SQLite never treats a blob and a
        // text as equal.
        sqlite3_bind_text(stmt, 1, kNameItem, -1, SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) *id = static_cast<NOTEID>(sqlite3_column_int64(stmt, 0));
    }
    // Finalizing a null statement does nothing, so this also serves a failed prepare.
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? NOERROR : StatusOfSql(rc);
}

}  // namespace
}  // namespace nsf

using namespace nsf;

extern "C" {

STATUS NSFProfileDelete(DBHANDLE handle, const char* profileName, WORD profileNameLength, const char* userName,
                        WORD userNameLength) {
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    std::string key;
    if (!ProfileKey(profileName, profileNameLength, userName, userNameLength, &key)) return ERR_NOTE_NOT_FOUND;
    NOTEID id = 0;
    STATUS status = FindProfile(*db, key, &id);
    if (status != NOERROR) return status;
    // FindProfile reports a missing profile as NOERROR with id 0, so the id needs its own test.
    if (!id) return ERR_NOTE_NOT_FOUND;
    return NSFNoteDelete(handle, id, 0);
}

STATUS PlatformTestCreateProfile(DBHANDLE handle, const char* profileName, const char* userName, NOTEID* retNoteID) {
    if (retNoteID) *retNoteID = 0;
    std::string key;
    if (!ProfileKey(profileName, profileName ? std::strlen(profileName) : 0, userName,
                    userName ? std::strlen(userName) : 0, &key))
        return ERR_BAD_PARAMETER;
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = NSFNoteCreate(handle, &note);
    if (status != NOERROR) return status;
    status = NSFItemSetText(note, kNameItem, key.data(), static_cast<WORD>(key.size()));
    if (status == NOERROR) status = NSFNoteUpdate(note, 0);
    // The id is read only once the update has stored the note.
    if (status == NOERROR && retNoteID) NSFNoteGetInfo(note, _NOTE_ID, retNoteID);
    NSFNoteClose(note);
    return status;
}

BOOL PlatformTestProfileExists(DBHANDLE handle, const char* profileName, const char* userName) {
    auto db = FindDatabase(handle);
    std::string key;
    NOTEID id = 0;
    if (!db || !ProfileKey(profileName, profileName ? std::strlen(profileName) : 0, userName,
                           userName ? std::strlen(userName) : 0, &key))
        return FALSE;
    // A failed lookup also answers FALSE, the same as an absent profile.
    return FindProfile(*db, key, &id) == NOERROR && id ? TRUE : FALSE;
}

}  // extern "C"
