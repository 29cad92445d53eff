// Update and reopen of a note holding a 1 MB rich text item, against a raw
// SQLite blob write and read-back of the same bytes with the same journal
// and sync settings (WAL, synchronous=NORMAL), in the same run.
// SQLite is reached through dlopen: only libnotes links it.
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/memory.h"

namespace {

const int kRounds = 20;
const size_t kItemBytes = 1 << 20;
const size_t kValueBytes = 49022;  // the most the library puts in one value

struct Sqlite {
    decltype(&sqlite3_open_v2) open_v2;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_prepare_v2) prepare_v2;
    decltype(&sqlite3_bind_blob) bind_blob;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_column_blob) column_blob;
    decltype(&sqlite3_column_bytes) column_bytes;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_close) close;
};

template <typename T>
bool Bind(void* library, const char* name, T* out) {
    *out = reinterpret_cast<T>(dlsym(library, name));
    return *out != nullptr;
}

bool LoadSqlite(Sqlite* s) {
    void* library = dlopen("libsqlite3.so.0", RTLD_NOW);
    return library && Bind(library, "sqlite3_open_v2", &s->open_v2) && Bind(library, "sqlite3_exec", &s->exec) &&
           Bind(library, "sqlite3_prepare_v2", &s->prepare_v2) && Bind(library, "sqlite3_bind_blob", &s->bind_blob) &&
           Bind(library, "sqlite3_step", &s->step) && Bind(library, "sqlite3_reset", &s->reset) &&
           Bind(library, "sqlite3_column_blob", &s->column_blob) &&
           Bind(library, "sqlite3_column_bytes", &s->column_bytes) && Bind(library, "sqlite3_finalize", &s->finalize) &&
           Bind(library, "sqlite3_close", &s->close);
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One round: replace the item's values, store, close, reopen, read every value.
bool NoteRounds(DBHANDLE db, const std::vector<unsigned char>& bytes, double* seconds, unsigned long* checksum) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(db, &note) != NOERROR || NSFNoteUpdate(note, 0) != NOERROR) return false;
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return false;
        NSFItemDelete(note, "Body", 4);
        for (size_t offset = 0; offset < bytes.size(); offset += kValueBytes) {
            size_t n = bytes.size() - offset < kValueBytes ? bytes.size() - offset : kValueBytes;
            if (NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, bytes.data() + offset, static_cast<DWORD>(n)) != NOERROR)
                return false;
        }
        if (NSFNoteUpdate(note, 0) != NOERROR) return false;
        NSFNoteClose(note);
        if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return false;
        BLOCKID item, value;
        DWORD length = 0;
        STATUS status = NSFItemInfo(note, "Body", 4, &item, nullptr, &value, &length);
        while (status == NOERROR) {
            const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
            *checksum += p[length - 1];
            OSUnlockBlock(value);
            status = NSFItemInfoNext(note, item, "Body", 4, &item, nullptr, &value, &length);
        }
        NSFNoteClose(note);
    }
    *seconds = Seconds(start);
    return true;
}

bool RawRounds(const Sqlite& s, const std::string& path, const std::vector<unsigned char>& bytes, double* seconds,
               unsigned long* checksum) {
    sqlite3* sql = nullptr;
    if (s.open_v2(path.c_str(), &sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return false;
    s.exec(sql, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE blobs(id INTEGER PRIMARY KEY, data BLOB)",
           nullptr, nullptr, nullptr);
    sqlite3_stmt* write = nullptr;
    sqlite3_stmt* read = nullptr;
    s.prepare_v2(sql, "INSERT OR REPLACE INTO blobs(id, data) VALUES(1, ?)", -1, &write, nullptr);
    s.prepare_v2(sql, "SELECT data FROM blobs WHERE id = 1", -1, &read, nullptr);
    std::vector<unsigned char> back;
    auto start = std::chrono::steady_clock::now();
    bool ok = write && read;
    for (int round = 0; ok && round < kRounds; ++round) {
        s.exec(sql, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        s.bind_blob(write, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        ok = s.step(write) == SQLITE_DONE;
        s.reset(write);
        s.exec(sql, "COMMIT", nullptr, nullptr, nullptr);
        ok = ok && s.step(read) == SQLITE_ROW;
        if (ok) {
            const unsigned char* p = static_cast<const unsigned char*>(s.column_blob(read, 0));
            back.assign(p, p + s.column_bytes(read, 0));
            *checksum += back.back();
        }
        s.reset(read);
    }
    *seconds = Seconds(start);
    s.finalize(write);
    s.finalize(read);
    s.close(sql);
    return ok;
}

}  // namespace

int main() {
    char templ[] = "/tmp/dovra-bench-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    std::string dir = templ;
    setenv("NOTES_DATA", dir.c_str(), 1);
    std::vector<unsigned char> bytes(kItemBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);

    Sqlite sqlite;
    DBHANDLE db = NULLHANDLE;
    double notes = 0, raw = 0;
    unsigned long checksum = 0;
    bool ok = LoadSqlite(&sqlite) && NSFDbCreate("bench.nsf", 0, FALSE) == NOERROR &&
              NSFDbOpen("bench.nsf", &db) == NOERROR && NoteRounds(db, bytes, &notes, &checksum) &&
              RawRounds(sqlite, dir + "/raw.sqlite", bytes, &raw, &checksum);
    if (db) NSFDbClose(db);
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) {}
    if (!ok) {
        std::fprintf(stderr, "database_bench: a step failed\n");
        return 1;
    }
    std::printf("note update + reopen, 1 MB rich text item: %8.2f ms per round (%d rounds)\n", notes * 1000 / kRounds,
                kRounds);
    std::printf("raw SQLite blob write + read-back, 1 MB:    %8.2f ms per round\n", raw * 1000 / kRounds);
    std::printf("ratio %.2fx  (target: within 2x)  %s\n", notes / raw, notes / raw <= 2.0 ? "met" : "NOT met");
    std::printf("(checksum %lu)\n", checksum);
    return 0;
}
