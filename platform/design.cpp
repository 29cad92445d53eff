// Design notes found by name: the $TITLE of a note of the class, or one of
// its '|'-separated aliases (a text list gives several), compared without
// regard to case. The names are indexed when a design note is stored, so a
// lookup is one index seek however many design notes there are.
#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace nsf {
namespace {

void SplitAliases(const unsigned char* title, size_t length, std::vector<std::string>* names) {
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || title[i] == '|') {
            if (i > start) names->emplace_back(reinterpret_cast<const char*>(title) + start, i - start);
            start = i + 1;
        }
    }
}

// The names a $TITLE value gives: text, or every entry of a text list.
void ValueNames(const unsigned char* value, size_t length, std::vector<std::string>* names) {
    if (length < 2) return;
    WORD type = GetWord(value);
    const unsigned char* body = value + 2;
    size_t size = length - 2;
    if (type == TYPE_TEXT) {
        SplitAliases(body, size, names);
        return;
    }
    if (type != TYPE_TEXT_LIST || size < 2) return;
    WORD count = GetWord(body);
    size_t offset = 2 + 2u * count;
    if (offset > size) return;
    for (WORD i = 0; i < count; ++i) {
        WORD entry = GetWord(body + 2 + 2 * i);
        if (entry > size - offset) return;
        SplitAliases(body + offset, entry, names);
        offset += entry;
    }
}

}  // namespace

STATUS IndexDesignNames(sqlite3* sql, const Note& note, NOTEID id) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, "DELETE FROM design_names WHERE note_id = ?", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, id);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return StatusOfSql(rc);
    if (note.note_class == NOTE_CLASS_DOCUMENT) return NOERROR;

    std::vector<std::string> names;
    for (long i = FindItem(note, "$TITLE", 6, 0); i >= 0; i = FindItem(note, "$TITLE", 6, i + 1)) {
        const Item& item = note.items[i];
        const unsigned char* value = static_cast<const unsigned char*>(OSLockObject(item.value));
        // An unread title would drop the note from the name index.
        if (!value) return ERR_BAD_HANDLE;
        ValueNames(value, item.length, &names);
        OSUnlockObject(item.value);
    }
    if (names.empty()) return NOERROR;
    rc = sqlite3_prepare_v2(sql, "INSERT INTO design_names(class, name, note_id) VALUES(?, ?, ?)", -1, &stmt, nullptr);
    for (size_t i = 0; rc == SQLITE_OK && i < names.size(); ++i) {
        sqlite3_bind_int(stmt, 1, note.note_class);
        sqlite3_bind_text(stmt, 2, names[i].data(), static_cast<int>(names[i].size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 3, id);
        rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return StatusOfSql(rc);
}

}  // namespace nsf

using namespace nsf;

extern "C" {

STATUS NIFFindDesignNote(DBHANDLE handle, const char* name, WORD noteClass, NOTEID* retNoteID) {
    if (retNoteID) *retNoteID = 0;
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    if (!name || !*name) return ERR_DESIGN_NOT_FOUND;
    // Kept prepared: callers look many names up in a row.
    int rc = SQLITE_OK;
    if (!db->find_design)
        rc = sqlite3_prepare_v2(db->sql,
                                "SELECT note_id FROM design_names WHERE class = ? AND name = ? ORDER BY note_id LIMIT 1",
                                -1, &db->find_design, nullptr);
    if (rc != SQLITE_OK) return StatusOfSql(rc);
    sqlite3_stmt* stmt = db->find_design;
    sqlite3_bind_int(stmt, 1, noteClass);
    sqlite3_bind_text(stmt, 2, name, -1, SQLITE_STATIC);
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW && retNoteID) *retNoteID = static_cast<NOTEID>(sqlite3_column_int64(stmt, 0));
    STATUS status = rc == SQLITE_ROW ? NOERROR : rc == SQLITE_DONE ? ERR_DESIGN_NOT_FOUND : StatusOfSql(rc);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return status;
}

}  // extern "C"
