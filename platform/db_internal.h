// Internals shared by the stand-in's database, note, item, object and
// attachment files. Not part of libnotes' interface.
#ifndef PLATFORM_DB_INTERNAL_H
#define PLATFORM_DB_INTERNAL_H

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"

namespace nsf {

// One open SQLite file; shared by its handle and the notes opened from it.
struct Database {
    sqlite3* sql = nullptr;
    std::string canonical;  // the path as opened
    std::string expanded;   // the file's full path
    DBID replica = {{0, 0}};
    sqlite3_stmt* select_items = nullptr;
    sqlite3_stmt* insert_item = nullptr;
    sqlite3_stmt* find_design = nullptr;
    // The file opened, and by which process: a connection is kept for the
    // next open only by that process and while the path names that file.
    unsigned long long device = 0, inode = 0;
    long owner = 0;
    bool opened = false;  // passed every check of the open
    // PRAGMA data_version when CheckDatabaseShape last passed (-1: never):
    // it changes when another connection commits.
    long long checked_version = -1;
    ~Database();
};

struct Item {
    std::string name;
    WORD flags = 0;
    DHANDLE value = NULLHANDLE;  // type word + value
    DWORD length = 0;            // bytes of value, type word included
};

struct Note {
    std::shared_ptr<Database> db;
    DBHANDLE db_handle = NULLHANDLE;
    NOTEID id = 0;
    WORD note_class = NOTE_CLASS_DOCUMENT;
    ORIGINATORID oid = {};
    TIMEDATE modified = {{0, 0}};
    DWORD stored_sequence = 0;  // the sequence the database held when read
    std::vector<Item> items;
    std::vector<DWORD> objects_to_free;  // detached attachments, freed on update
};

// Handle registries: databases and notes live beside memory handles, in the
// part of the handle space that memory handles leave free (top bit set).
std::shared_ptr<Database> FindDatabase(DBHANDLE handle);
Note* FindNote(NOTEHANDLE handle);
// Finds the note that holds an item value handle (any open note).
Note* FindNoteOfItem(DHANDLE value, size_t* index);
NOTEHANDLE RegisterNote(std::unique_ptr<Note> note);
void UnregisterNote(NOTEHANDLE handle);

// The check of an open (database_check.cpp): the file's header, its schema
// against the one statements make, and the first entry of each table and
// index. ERR_DB_CORRUPT for a file that fails it.
STATUS CheckDatabaseShape(sqlite3* sql, const char* statements);

// Maps a failed SQLite result to a status.
STATUS StatusOfSql(int rc);
// Runs a statement without results.
STATUS Exec(sqlite3* sql, const char* statement);

// Item values.
STATUS NewValueHandle(DWORD length, DHANDLE* retHandle);
// Reads a note's items from the database into note->items.
STATUS LoadItems(Database& db, Note& note);
void FreeItems(std::vector<Item>& items);
// The index of the first item of the name at or after start, or -1.
long FindItem(const Note& note, const char* name, WORD nameLength, size_t start);
STATUS AppendValue(Note& note, WORD flags, const std::string& name, WORD dataType, const void* value,
                   DWORD length);
// Index of the item whose value handle is value, or -1.
long ItemIndexOfBlock(const Note& note, BLOCKID block);

// The columns of a note row, to be followed by a WHERE clause; ReadNoteRow
// reads the statement's first row into note (ERR_NOTE_NOT_FOUND: none).
extern const char kNoteColumns[];
STATUS ReadNoteRow(sqlite3_stmt* stmt, Note* note);

// Stores the note's items as the note's rows (inside the caller's
// transaction).
STATUS StoreItems(Database& db, const Note& note, NOTEID id);

// Indexes the names ($TITLE and its aliases) of a design note, replacing
// what the note had (inside the caller's transaction).
STATUS IndexDesignNames(sqlite3* sql, const Note& note, NOTEID id);

std::string NameOf(const char* name, WORD nameLength);
bool NamesEqual(const std::string& a, const char* name, WORD nameLength);

// Object storage (objects.cpp).
STATUS AllocObject(Database& db, DWORD size, WORD objectClass, DWORD* retId);
STATUS WriteObjectBytes(Database& db, DWORD id, const void* bytes, DWORD offset, DWORD length);
STATUS ReadObjectBytes(Database& db, DWORD id, std::vector<unsigned char>* out);
STATUS FreeObject(Database& db, DWORD id);

// Little-endian access to canonical data.
inline WORD GetWord(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD GetDword(const unsigned char* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
inline void PutWord(unsigned char* p, WORD v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutDword(unsigned char* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace nsf

#endif
