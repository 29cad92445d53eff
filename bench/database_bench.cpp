// Update and reopen of a note holding a 1 MB rich text item, against a raw
// SQLite blob write and read-back of the same bytes with the same journal
// and sync settings (WAL, synchronous=NORMAL), in the same run. The raw side
// is measured two ways, the blob bound to an INSERT and read as a column, and
// incremental blob I/O; the faster of the two is the baseline. Rounds of the
// three alternate and each side's median round counts, so that load from
// elsewhere on the machine falls on all three alike.
// SQLite is reached through dlopen: only libnotes links it.
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/memory.h"

namespace {

const int kRounds = 21;
const size_t kItemBytes = 1 << 20;
const size_t kValueBytes = 49022;  // the most the library puts in one value

struct Sqlite {
    decltype(&sqlite3_open_v2) open_v2;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_prepare_v2) prepare_v2;
    decltype(&sqlite3_bind_blob) bind_blob;
    decltype(&sqlite3_bind_int) bind_int;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_column_blob) column_blob;
    decltype(&sqlite3_column_bytes) column_bytes;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_close) close;
    decltype(&sqlite3_blob_open) blob_open;
    decltype(&sqlite3_blob_write) blob_write;
    decltype(&sqlite3_blob_read) blob_read;
    decltype(&sqlite3_blob_close) blob_close;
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
           Bind(library, "sqlite3_bind_int", &s->bind_int) && Bind(library, "sqlite3_step", &s->step) &&
           Bind(library, "sqlite3_reset", &s->reset) && Bind(library, "sqlite3_column_blob", &s->column_blob) &&
           Bind(library, "sqlite3_column_bytes", &s->column_bytes) && Bind(library, "sqlite3_finalize", &s->finalize) &&
           Bind(library, "sqlite3_close", &s->close) && Bind(library, "sqlite3_blob_open", &s->blob_open) &&
           Bind(library, "sqlite3_blob_write", &s->blob_write) && Bind(library, "sqlite3_blob_read", &s->blob_read) &&
           Bind(library, "sqlite3_blob_close", &s->blob_close);
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One round: replace the item's values, store, close, reopen, read every value.
bool NoteRound(DBHANDLE db, NOTEID id, const std::vector<unsigned char>& bytes, unsigned long* checksum) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return false;
    NSFItemDelete(note, "Body", 4);
    for (size_t offset = 0; offset < bytes.size(); offset += kValueBytes) {
        size_t n = bytes.size() - offset < kValueBytes ? bytes.size() - offset : kValueBytes;
        if (NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, bytes.data() + offset, static_cast<DWORD>(n)) !=
            NOERROR) {
            NSFNoteClose(note);
            return false;
        }
    }
    STATUS status = NSFNoteUpdate(note, 0);
    NSFNoteClose(note);
    if (status != NOERROR || NSFNoteOpen(db, id, 0, &note) != NOERROR) return false;
    BLOCKID item, value;
    DWORD length = 0;
    size_t total = 0;
    status = NSFItemInfo(note, "Body", 4, &item, nullptr, &value, &length);
    while (status == NOERROR) {
        const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
        *checksum += p[length - 1];
        total += length - 2;
        OSUnlockBlock(value);
        status = NSFItemInfoNext(note, item, "Body", 4, &item, nullptr, &value, &length);
    }
    NSFNoteClose(note);
    return total == bytes.size();
}

struct Raw {
    const Sqlite* s = nullptr;
    sqlite3* sql = nullptr;
    sqlite3_stmt* write = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* make = nullptr;
    std::vector<unsigned char> back;

    bool Open(const Sqlite& api, const std::string& path, size_t size) {
        s = &api;
        if (s->open_v2(path.c_str(), &sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return false;
        back.resize(size);
        return s->exec(sql,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                       " CREATE TABLE blobs(id INTEGER PRIMARY KEY, data BLOB)",
                       nullptr, nullptr, nullptr) == SQLITE_OK &&
               s->prepare_v2(sql, "INSERT OR REPLACE INTO blobs(id, data) VALUES(1, ?)", -1, &write, nullptr) ==
                   SQLITE_OK &&
               s->prepare_v2(sql, "SELECT data FROM blobs WHERE id = 1", -1, &read, nullptr) == SQLITE_OK &&
               s->prepare_v2(sql, "INSERT OR REPLACE INTO blobs(id, data) VALUES(1, zeroblob(?))", -1, &make,
                             nullptr) == SQLITE_OK;
    }
    ~Raw() {
        if (!s) return;
        s->finalize(write);
        s->finalize(read);
        s->finalize(make);
        s->close(sql);
    }

    // The blob bound to an INSERT, read back as a column.
    bool BoundRound(const std::vector<unsigned char>& bytes, unsigned long* checksum) {
        s->exec(sql, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        s->bind_blob(write, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        bool ok = s->step(write) == SQLITE_DONE;
        s->reset(write);
        ok = s->exec(sql, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        ok = ok && s->step(read) == SQLITE_ROW && static_cast<size_t>(s->column_bytes(read, 0)) == bytes.size();
        if (ok) {
            std::memcpy(back.data(), s->column_blob(read, 0), bytes.size());
            *checksum += back.back();
        }
        s->reset(read);
        return ok;
    }

    // A zeroed blob of the size, filled and read back with incremental I/O.
    bool IncrementalRound(const std::vector<unsigned char>& bytes, unsigned long* checksum) {
        int size = static_cast<int>(bytes.size());
        s->exec(sql, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        s->bind_int(make, 1, size);
        bool ok = s->step(make) == SQLITE_DONE;
        s->reset(make);
        sqlite3_blob* blob = nullptr;
        ok = ok && s->blob_open(sql, "main", "blobs", "data", 1, 1, &blob) == SQLITE_OK &&
             s->blob_write(blob, bytes.data(), size, 0) == SQLITE_OK;
        s->blob_close(blob);
        ok = s->exec(sql, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        blob = nullptr;
        ok = ok && s->blob_open(sql, "main", "blobs", "data", 1, 0, &blob) == SQLITE_OK &&
             s->blob_read(blob, back.data(), size, 0) == SQLITE_OK;
        s->blob_close(blob);
        if (ok) *checksum += back.back();
        return ok;
    }
};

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
    NOTEHANDLE note = NULLHANDLE;
    NOTEID id = 0;
    unsigned long checksum = 0;
    std::vector<double> notes, bound, incremental;
    bool ok = LoadSqlite(&sqlite) && NSFDbCreate("bench.nsf", 0, FALSE) == NOERROR &&
              NSFDbOpen("bench.nsf", &db) == NOERROR && NSFNoteCreate(db, &note) == NOERROR &&
              NSFNoteUpdate(note, 0) == NOERROR;
    if (note) {
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
    }
    {
        Raw raw;
        ok = ok && raw.Open(sqlite, dir + "/raw.sqlite", bytes.size());
        for (int round = 0; ok && round < kRounds; ++round) {
            auto start = Clock::now();
            ok = NoteRound(db, id, bytes, &checksum);
            notes.push_back(Seconds(start));
            start = Clock::now();
            ok = ok && raw.BoundRound(bytes, &checksum);
            bound.push_back(Seconds(start));
            start = Clock::now();
            ok = ok && raw.IncrementalRound(bytes, &checksum);
            incremental.push_back(Seconds(start));
        }
    }
    if (db) NSFDbClose(db);
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) {}
    if (!ok) {
        std::fprintf(stderr, "database_bench: a step failed\n");
        return 1;
    }
    double n = Median(notes), b = Median(bound), i = Median(incremental);
    double baseline = std::min(b, i);
    std::printf("note update + reopen, 1 MB rich text item:       %8.2f ms per round (median of %d)\n", n * 1000,
                kRounds);
    std::printf("raw SQLite, blob bound to INSERT, read as column: %8.2f ms per round\n", b * 1000);
    std::printf("raw SQLite, incremental blob write and read:      %8.2f ms per round\n", i * 1000);
    std::printf("ratio %.2fx against the faster raw way  (target: within 2x)  %s\n", n / baseline,
                n / baseline <= 2.0 ? "met" : "NOT met");
    std::printf("(checksum %lu)\n", checksum);
    return 0;
}
