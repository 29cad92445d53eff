// Databases of the stand-in: one SQLite file each, opened in WAL mode with a
// busy timeout so that two processes can share it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/data_directory.h"
#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/db_testing.h"
#include "platform/status.h"

namespace nsf {
namespace {

// "DVNF": marks a SQLite file as one of our databases.
const int kApplicationId = 0x44564E46;
const int kFormatVersion = 1;
const int kBusyTimeoutMs = 10000;
const DHANDLE kFirstDatabaseHandle = 0x80000000UL;
const DHANDLE kFirstNoteHandle = 0xC0000000UL;

const char kSchema[] =
    "CREATE TABLE dbinfo(key TEXT PRIMARY KEY, value);"
    "CREATE TABLE notes(id INTEGER PRIMARY KEY, class INTEGER NOT NULL,"
    " file0 INTEGER NOT NULL, file1 INTEGER NOT NULL, note0 INTEGER NOT NULL, note1 INTEGER NOT NULL,"
    " sequence INTEGER NOT NULL, seqtime0 INTEGER NOT NULL, seqtime1 INTEGER NOT NULL,"
    " modified0 INTEGER NOT NULL, modified1 INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX notes_unid ON notes(file0, file1, note0, note1);"
    "CREATE TABLE items(note_id INTEGER NOT NULL, seq INTEGER NOT NULL, name TEXT NOT NULL,"
    " flags INTEGER NOT NULL, value BLOB NOT NULL);"
    "CREATE INDEX items_note ON items(note_id, seq);"
    "CREATE TABLE design_names(class INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " note_id INTEGER NOT NULL);"
    "CREATE INDEX design_names_name ON design_names(class, name);"
    "CREATE INDEX design_names_note ON design_names(note_id);"
    // AUTOINCREMENT: a freed object's id is never handed out again, since
    // a note may still hold it on its list of objects to free.
    "CREATE TABLE objects(id INTEGER PRIMARY KEY AUTOINCREMENT, class INTEGER NOT NULL, privileges INTEGER NOT NULL,"
    " data BLOB NOT NULL);";

struct Registry {
    std::map<DBHANDLE, std::shared_ptr<Database>> databases;
    std::map<NOTEHANDLE, std::unique_ptr<Note>> notes;
    DBHANDLE next_database = kFirstDatabaseHandle;
    NOTEHANDLE next_note = kFirstNoteHandle;
};

// Connections of closed handles, kept for the next open of the same file:
// a new connection would read again every page the last one held.
struct IdleConnection {
    sqlite3* sql;
    sqlite3_stmt* select_items;
    sqlite3_stmt* insert_item;
    sqlite3_stmt* find_design;
    long long checked_version;
    std::string expanded;
    // The file as it was left: one replaced or written behind SQLite's
    // back since is opened afresh (the kept pages could be stale).
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    pid_t owner;  // a forked child never uses its parent's connections
};

bool SameFile(const IdleConnection& c, const struct stat& info) {
    return c.device == info.st_dev && c.inode == info.st_ino && c.size == info.st_size &&
           c.modified.tv_sec == info.st_mtim.tv_sec && c.modified.tv_nsec == info.st_mtim.tv_nsec;
}
constexpr size_t kIdleConnections = 4;

// The kept connections of this process: those a forked child inherited
// are left alone, never used nor closed.
std::vector<IdleConnection>& Idle() {
    static auto* idle = new std::vector<IdleConnection>;
    const pid_t self = getpid();
    idle->erase(std::remove_if(idle->begin(), idle->end(),
                               [self](const IdleConnection& c) { return c.owner != self; }),
                idle->end());
    return *idle;
}

void CloseIdle(const IdleConnection& c) {
    sqlite3_finalize(c.select_items);
    sqlite3_finalize(c.insert_item);
    sqlite3_finalize(c.find_design);
    sqlite3_close(c.sql);
}

// Closes the kept connections of a file (before it is deleted or replaced).
void ForgetIdle(const std::string& expanded) {
    auto& idle = Idle();
    for (size_t i = 0; i < idle.size();) {
        if (idle[i].expanded == expanded) {
            CloseIdle(idle[i]);
            idle.erase(idle.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// A kept connection to this very file (not one since replaced), or false.
bool TakeIdle(const std::string& expanded, const struct stat& info, Database* db) {
    auto& idle = Idle();
    for (size_t i = 0; i < idle.size(); ++i) {
        if (idle[i].expanded != expanded) continue;
        if (!SameFile(idle[i], info)) {
            CloseIdle(idle[i]);
            idle.erase(idle.begin() + static_cast<long>(i));
            return false;
        }
        db->sql = idle[i].sql;
        db->select_items = idle[i].select_items;
        db->insert_item = idle[i].insert_item;
        db->find_design = idle[i].find_design;
        db->checked_version = idle[i].checked_version;
        idle.erase(idle.begin() + static_cast<long>(i));
        return true;
    }
    return false;
}

Registry& Handles() {
    static Registry* registry = new Registry;
    return *registry;
}

// The data directory's path for a relative name, the name for an absolute
// one; the canonical form keeps what the caller wrote.
bool ResolvePath(const char* pathName, std::string* expanded) {
    if (!pathName || !*pathName) return false;
    const char* local = std::strstr(pathName, "!!");
    local = local ? local + 2 : pathName;
    std::string path(local);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty()) return false;
    if (path[0] == '/') {
        *expanded = path;
    } else {
        // Not OSGetDataDirectory: it gives nothing for a directory past its
        // buffer, and the file would land under '/'.
        *expanded = PlatformDataDirectory() + "/" + path;
    }
    return expanded->size() <= 4096;
}

STATUS ReadInt(sqlite3* sql, const char* statement, long long* value) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, statement, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            *value = sqlite3_column_int64(stmt, 0);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_NOTFOUND;
        }
    }
    sqlite3_finalize(stmt);
    if (rc == SQLITE_OK) return NOERROR;
    if (rc == SQLITE_NOTFOUND) return ERR_DB_NOT_A_DATABASE;
    // A marked file whose tables are gone is damaged, not failing to read.
    return (rc & 0xFF) == SQLITE_ERROR ? ERR_DB_CORRUPT : StatusOfSql(rc);
}

STATUS ConfigureConnection(sqlite3* sql) {
    sqlite3_extended_result_codes(sql, 0);
    STATUS status = Exec(sql, "PRAGMA journal_mode=WAL");
    // FULL syncs the log at every commit: an update that returned 0 also
    // survives a crash of the machine, not only of the process.
    if (status == NOERROR) status = Exec(sql, "PRAGMA synchronous=FULL");
    return status;
}

STATUS OpenFile(const std::string& path, int flags, sqlite3** out) {
    *out = nullptr;
    sqlite3* sql = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &sql, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(sql);
        return rc == SQLITE_CANTOPEN ? ERR_DB_NOT_FOUND : StatusOfSql(rc);
    }
    // Before the first read: another process may hold the file a moment
    // (making it, or moving its log in on close).
    sqlite3_busy_timeout(sql, kBusyTimeoutMs);
    *out = sql;
    return NOERROR;
}

void NewRandomTimeDate(TIMEDATE* value) { sqlite3_randomness(sizeof *value, value); }

// Writes a new empty database into a file that the caller made.
STATUS WriteEmptyDatabase(const std::string& path) {
    sqlite3* sql = nullptr;
    STATUS status = OpenFile(path, SQLITE_OPEN_READWRITE, &sql);
    if (status != NOERROR) return status;
    status = ConfigureConnection(sql);
    if (status == NOERROR) status = Exec(sql, "BEGIN IMMEDIATE");
    if (status == NOERROR) {
        char pragma[64];
        std::snprintf(pragma, sizeof pragma, "PRAGMA application_id=%d", kApplicationId);
        status = Exec(sql, pragma);
        if (status == NOERROR) status = Exec(sql, kSchema);
        DBID replica;
        NewRandomTimeDate(&replica);
        char insert[256];
        std::snprintf(insert, sizeof insert,
                      "INSERT INTO dbinfo VALUES('format', %d), ('replica0', %lu), ('replica1', %lu),"
                      " ('title', ''), ('next_note_id', 4)",
                      kFormatVersion, static_cast<unsigned long>(replica.Innards[0]),
                      static_cast<unsigned long>(replica.Innards[1]));
        if (status == NOERROR) status = Exec(sql, insert);
        if (status == NOERROR) status = Exec(sql, "COMMIT");
        if (status != NOERROR) Exec(sql, "ROLLBACK");
    }
    // Closing the only connection moves the log into the file.
    if (sqlite3_close(sql) != SQLITE_OK && status == NOERROR) status = ERR_DB_IO;
    return status;
}

// The temporary name goes; the database keeps the name it was linked to.
void RemoveTemporary(const std::string& path) {
    unlink(path.c_str());
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
}

// A new name in a folder reaches the disk only when the folder is synced.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

Database::~Database() {
    struct stat info;
    IdleConnection c{sql, select_items, insert_item, find_design, checked_version, expanded, 0, 0, 0, {0, 0}, getpid()};
    // Only a connection of this process, outside any transaction, to a file
    // the path still names.
    if (sql && opened && !expanded.empty() && owner == c.owner && sqlite3_get_autocommit(sql) &&
        stat(expanded.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) {
        c.device = info.st_dev;
        c.inode = info.st_ino;
        c.size = info.st_size;
        c.modified = info.st_mtim;
        auto& idle = Idle();
        if (idle.size() >= kIdleConnections) {
            CloseIdle(idle.front());
            idle.erase(idle.begin());
        }
        idle.push_back(c);
        return;
    }
    CloseIdle(c);
}

STATUS StatusOfSql(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return NOERROR;
    case SQLITE_NOTADB:
        return ERR_DB_NOT_A_DATABASE;
    case SQLITE_CORRUPT:
        return ERR_DB_CORRUPT;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERR_DB_BUSY;
    case SQLITE_NOMEM:
        return ERR_MEMORY;
    case SQLITE_CANTOPEN:
        return ERR_DB_NOT_FOUND;
    case SQLITE_TOOBIG:
        return ERR_ITEM_TOO_BIG;
    default:
        return ERR_DB_IO;
    }
}

STATUS Exec(sqlite3* sql, const char* statement) {
    return StatusOfSql(sqlite3_exec(sql, statement, nullptr, nullptr, nullptr));
}

std::shared_ptr<Database> FindDatabase(DBHANDLE handle) {
    Registry& r = Handles();
    auto it = r.databases.find(handle);
    return it == r.databases.end() ? nullptr : it->second;
}

Note* FindNote(NOTEHANDLE handle) {
    Registry& r = Handles();
    auto it = r.notes.find(handle);
    return it == r.notes.end() ? nullptr : it->second.get();
}

Note* FindNoteOfItem(DHANDLE value, size_t* index) {
    for (auto& entry : Handles().notes) {
        long i = ItemIndexOfBlock(*entry.second, BLOCKID{value, 0});
        if (i >= 0) {
            *index = static_cast<size_t>(i);
            return entry.second.get();
        }
    }
    return nullptr;
}

NOTEHANDLE RegisterNote(std::unique_ptr<Note> note) {
    Registry& r = Handles();
    NOTEHANDLE handle;
    do {
        handle = r.next_note;
        r.next_note = r.next_note == 0xFFFFFFFFUL ? kFirstNoteHandle : r.next_note + 1;
    } while (r.notes.count(handle));
    r.notes[handle] = std::move(note);
    return handle;
}

}  // namespace nsf

using namespace nsf;

extern "C" {

STATUS OSPathNetConstruct(const char* portName, const char* serverName, const char* fileName, char* retPathName) {
    (void)portName;
    if (!retPathName) return ERR_BAD_PARAMETER;
    retPathName[0] = '\0';
    if (!fileName) return ERR_BAD_PARAMETER;
    std::string path = serverName && *serverName ? std::string(serverName) + "!!" + fileName : fileName;
    if (path.size() > MAXPATH) return ERR_PATH_TOO_LONG;
    std::memcpy(retPathName, path.c_str(), path.size() + 1);
    return NOERROR;
}

STATUS NSFDbCreate(const char* pathName, WORD dbClass, BOOL force) {
    (void)dbClass;
    std::string expanded;
    if (!ResolvePath(pathName, &expanded)) return ERR_BAD_PARAMETER;
    if (!force && access(expanded.c_str(), F_OK) == 0) return ERR_DB_EXISTS;
    ForgetIdle(expanded);
    // The database is made whole under a name of its own in the same folder
    // and then linked in place. link() never replaces a file: of several
    // processes creating one database at once exactly one makes it, and no
    // one sees, or deletes, a half-made file.
    size_t slash = expanded.rfind('/');
    std::string folder = slash == std::string::npos ? "." : expanded.substr(0, slash);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        unsigned long long tag = 0;
        sqlite3_randomness(sizeof tag, &tag);
        char name[64];
        std::snprintf(name, sizeof name, "/.nsf-new-%lu-%016llx", static_cast<unsigned long>(getpid()), tag);
        temporary = folder + name;
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return ERR_DB_NOT_FOUND;
    }
    if (fd < 0) return ERR_DB_IO;
    close(fd);
    STATUS status = WriteEmptyDatabase(temporary);
    for (int attempt = 0; status == NOERROR; ++attempt) {
        if (link(temporary.c_str(), expanded.c_str()) == 0) {
            SyncFolder(folder.empty() ? "/" : folder);
            break;
        }
        if (errno != EEXIST) {
            status = ERR_DB_IO;
        } else if (!force || attempt == 8) {
            status = ERR_DB_EXISTS;
        } else {
            // Replacing: a file another process made meanwhile goes too.
            status = NSFDbDelete(pathName);
            if (status == ERR_DB_NOT_FOUND) status = NOERROR;
        }
    }
    RemoveTemporary(temporary);
    return status;
}

STATUS NSFDbDelete(const char* pathName) {
    std::string expanded;
    if (!ResolvePath(pathName, &expanded)) return ERR_BAD_PARAMETER;
    ForgetIdle(expanded);
    if (unlink(expanded.c_str()) != 0) return errno == ENOENT ? ERR_DB_NOT_FOUND : ERR_DB_IO;
    unlink((expanded + "-wal").c_str());
    unlink((expanded + "-shm").c_str());
    return NOERROR;
}

STATUS NSFDbOpen(const char* pathName, DBHANDLE* retHandle) {
    if (!retHandle) return ERR_BAD_PARAMETER;
    *retHandle = NULLHANDLE;
    std::string expanded;
    if (!ResolvePath(pathName, &expanded)) return ERR_BAD_PARAMETER;
    struct stat info;
    if (stat(expanded.c_str(), &info) != 0) return ERR_DB_NOT_FOUND;
    if (!S_ISREG(info.st_mode)) return ERR_DB_NOT_A_DATABASE;

    auto db = std::make_shared<Database>();
    db->device = info.st_dev;
    db->inode = info.st_ino;
    db->owner = getpid();
    const bool kept = TakeIdle(expanded, info, db.get());
    STATUS status = kept ? NOERROR : OpenFile(expanded, SQLITE_OPEN_READWRITE, &db->sql);
    if (status != NOERROR) return status;
    // The marker first: a foreign or damaged file must fail before WAL mode
    // would touch it.
    long long value = 0;
    status = ReadInt(db->sql, "PRAGMA application_id", &value);
    if (status != NOERROR) return status;
    if (value != kApplicationId) return ERR_DB_NOT_A_DATABASE;
    if (!kept && (status = ConfigureConnection(db->sql)) != NOERROR) return status;
    if ((status = ReadInt(db->sql, "SELECT value FROM dbinfo WHERE key='format'", &value)) != NOERROR) return status;
    if (value != kFormatVersion) return ERR_DB_NOT_A_DATABASE;
    if ((status = ReadInt(db->sql, "SELECT value FROM dbinfo WHERE key='replica0'", &value)) != NOERROR) return status;
    db->replica.Innards[0] = static_cast<DWORD>(value);
    if ((status = ReadInt(db->sql, "SELECT value FROM dbinfo WHERE key='replica1'", &value)) != NOERROR) return status;
    db->replica.Innards[1] = static_cast<DWORD>(value);
    // Not an integrity check, which reads every page: an open costs the
    // same whatever the file's size. A kept connection through which the
    // check passed is not checked again until another one changes the file
    // (a write behind SQLite's back gives a new connection).
    long long version = 0;
    if ((status = ReadInt(db->sql, "PRAGMA data_version", &version)) != NOERROR) return status;
    if (!kept || version != db->checked_version) {
        if ((status = CheckDatabaseShape(db->sql, kSchema)) != NOERROR) return status;
        db->checked_version = version;
    }

    db->canonical = pathName;
    db->expanded = expanded;
    db->opened = true;
    Registry& r = Handles();
    DBHANDLE handle;
    do {
        handle = r.next_database;
        r.next_database = r.next_database >= kFirstNoteHandle - 1 ? kFirstDatabaseHandle : r.next_database + 1;
    } while (r.databases.count(handle));
    r.databases[handle] = db;
    *retHandle = handle;
    return NOERROR;
}

STATUS NSFDbClose(DBHANDLE handle) {
    Registry& r = Handles();
    auto it = r.databases.find(handle);
    if (it == r.databases.end()) return ERR_BAD_DB_HANDLE;
    r.databases.erase(it);
    return NOERROR;
}

STATUS NSFDbPathGet(DBHANDLE handle, char* canonicalPath, char* expandedPath) {
    auto db = FindDatabase(handle);
    if (canonicalPath) canonicalPath[0] = '\0';
    if (expandedPath) expandedPath[0] = '\0';
    if (!db) return ERR_BAD_DB_HANDLE;
    // Only a path the caller asks for has to fit its buffer.
    if ((canonicalPath && db->canonical.size() > MAXPATH) || (expandedPath && db->expanded.size() > MAXPATH))
        return ERR_PATH_TOO_LONG;
    if (canonicalPath) std::memcpy(canonicalPath, db->canonical.c_str(), db->canonical.size() + 1);
    if (expandedPath) std::memcpy(expandedPath, db->expanded.c_str(), db->expanded.size() + 1);
    return NOERROR;
}

STATUS NSFDbReplicaInfoGet(DBHANDLE handle, DBREPLICAINFO* retReplicationInfo) {
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    if (!retReplicationInfo) return ERR_BAD_PARAMETER;
    std::memset(retReplicationInfo, 0, sizeof *retReplicationInfo);
    retReplicationInfo->ID = db->replica;
    return NOERROR;
}

STATUS NSFDbInfoGet(DBHANDLE handle, char* retBuffer) {
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    if (!retBuffer) return ERR_BAD_PARAMETER;
    retBuffer[0] = '\0';
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->sql, "SELECT value FROM dbinfo WHERE key='title'", -1, &stmt, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        std::snprintf(retBuffer, NSF_INFO_SIZE, "%s", text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(stmt);
    return StatusOfSql(rc);
}

STATUS NSFDbInfoSet(DBHANDLE handle, const char* buffer) {
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    if (!buffer) return ERR_BAD_PARAMETER;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->sql, "UPDATE dbinfo SET value=? WHERE key='title'", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, buffer, static_cast<int>(strnlen(buffer, NSF_INFO_SIZE - 1)), SQLITE_TRANSIENT);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return StatusOfSql(rc);
}

STATUS NSFDbGenerateOID(DBHANDLE handle, ORIGINATORID* retOID) {
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    if (!retOID) return ERR_BAD_PARAMETER;
    std::memset(retOID, 0, sizeof *retOID);
    // 128 random bits: unique without a shared counter, also across
    // processes; the database's unique index refuses a clash anyway.
    NewRandomTimeDate(&retOID->File);
    NewRandomTimeDate(&retOID->Note);
    retOID->Sequence = 0;
    OSCurrentTIMEDATE(&retOID->SequenceTime);
    return NOERROR;
}

STATUS NSFDbGetNoteInfo(DBHANDLE handle, NOTEID noteID, ORIGINATORID* retOID, TIMEDATE* retModified,
                        WORD* retNoteClass) {
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    sqlite3_stmt* stmt = nullptr;
    std::string query = std::string(kNoteColumns) + "WHERE id = ?";
    int rc = sqlite3_prepare_v2(db->sql, query.c_str(), -1, &stmt, nullptr);
    STATUS status = StatusOfSql(rc);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, noteID);
        Note note;
        status = ReadNoteRow(stmt, &note);
        if (status == NOERROR) {
            if (retNoteClass) *retNoteClass = note.note_class;
            if (retOID) *retOID = note.oid;
            if (retModified) *retModified = note.modified;
        }
    }
    sqlite3_finalize(stmt);
    return status;
}

STATUS PlatformTestNextNoteId(DBHANDLE handle, NOTEID after, NOTEID* retNoteID) {
    auto db = FindDatabase(handle);
    if (!db) return ERR_BAD_DB_HANDLE;
    if (!retNoteID) return ERR_BAD_PARAMETER;
    *retNoteID = 0;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->sql, "SELECT min(id) FROM notes WHERE id > ?", -1, &stmt, nullptr);
    STATUS status = StatusOfSql(rc);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, after);
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
            *retNoteID = static_cast<NOTEID>(sqlite3_column_int64(stmt, 0));
            status = NOERROR;
        } else {
            status = rc == SQLITE_ROW ? ERR_ITEM_NOT_FOUND : StatusOfSql(rc);
        }
    }
    sqlite3_finalize(stmt);
    return status;
}

int PlatformTestOpenDatabaseCount(void) { return static_cast<int>(Handles().databases.size()); }
int PlatformTestOpenNoteCount(void) { return static_cast<int>(Handles().notes.size()); }

}  // extern "C"

namespace nsf {
// Closing a note removes it from the registry (note.cpp).
void UnregisterNote(NOTEHANDLE handle) { Handles().notes.erase(handle); }
}  // namespace nsf
