// Update and reopen of a note holding a 1 MB rich text item, against a raw
// SQLite write and read-back of the same bytes with the same journal and
// sync settings (WAL, synchronous=FULL), in the same run. The raw side is
// measured three ways: one blob bound to an INSERT and read as a column, one
// blob with incremental I/O, and the bytes in rows of 49,022 bytes as the
// note's values are. Rounds of the four alternate and each side's median
// round counts, so that load from elsewhere on the machine falls on all
// alike. Every round starts from a checkpointed file and an empty log: the
// checkpoint is not timed, and no round pays for another's.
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

#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "platform/database.h"
#include "platform/memory.h"

namespace {

// Builds a scratch folder with a note database and a raw SQLite file, then times NoteRound and the
// three round methods of Raw in turn through one lambda in main. A round writes the shared byte
// buffer, reads it back and returns false when a step fails. That result goes into ok, which makes
// the later steps do nothing and leads to the error exit once the folder is removed. A round must
// leave no read open on its file, or the Checkpoint that follows it cannot finish. LoadSqlite has
// to succeed before Raw or Checkpoint is used, since both call through the pointers it fills.
const int kRounds = 21;
const size_t kItemBytes = 1 << 20;
// An item of 1,048,576 bytes makes 22 values: 21 full ones (1,029,462 bytes) and a last one of
// 19,114.
const size_t kValueBytes = 49022;  // the most the library puts in one value
const char kSettings[] = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";

// The types come from sqlite3.h through decltype, so calls are checked against the real signatures
// although nothing is linked. The pointers hold no usable value until LoadSqlite has returned
// true.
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

// T is deduced from the member passed in, so the cast always matches the field being filled.
template <typename T>
bool Bind(void* library, const char* name, T* out) {
    *out = reinterpret_cast<T>(dlsym(library, name));
    return *out != nullptr;
}

// Stops at the first name that is missing and leaves the later pointers unset. The library handle
// is not closed on success, which keeps the code behind the pointers mapped until the process
// ends.
bool LoadSqlite(Sqlite* s) {
    // RTLD_NOW resolves the library's symbols here, so neither a load error nor lazy binding can
    // fall into a timed round.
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

// Takes a copy, so sorting leaves the caller's order alone. With 21 values it picks index 10, the
// middle one. The list must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One round: replace the item's values, store, close, reopen, read every value.
bool NoteRound(DBHANDLE db, NOTEID id, const std::vector<unsigned char>& bytes, unsigned long* checksum) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return false;
    // Without this, each round would add its values to those of the round before and the total
    // below would be too large. In the first round the note has no Body yet, so the result is not
    // looked at.
    NSFItemDelete(note, "Body", 4);
    for (size_t offset = 0; offset < bytes.size(); offset += kValueBytes) {
        size_t n = bytes.size() - offset < kValueBytes ? bytes.size() - offset : kValueBytes;
        if (NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, bytes.data() + offset, static_cast<DWORD>(n)) !=
            NOERROR) {
            NSFNoteClose(note);
            return false;
        }
    }
    // The status is kept until the note is closed, so that the handle is released on failure too.
    // The read below then goes through a newly opened note.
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
        // The length counts the two-byte data type word in front of the bytes, so a full value
        // reports 49,024 and adds 49,022.
        total += length - 2;
        OSUnlockBlock(value);
        // The item just found is where the next search starts. The loop ends on any status but
        // NOERROR, so the end of the items and an error look alike here.
        status = NSFItemInfoNext(note, item, "Body", 4, &item, nullptr, &value, &length);
    }
    NSFNoteClose(note);
    // Tells a complete read from a walk that broke off early.
    return total == bytes.size();
}

// Moves the whole log into the file and empties it; false when a reader
// kept it from finishing.
bool Checkpoint(const Sqlite& s, sqlite3* sql) {
    int busy = -1;
    // Captures nothing, because sqlite3_exec takes a plain function pointer; the result travels
    // through the void pointer. Returning anything but 0 would abort the exec.
    auto first = [](void* out, int, char** values, char**) {
        *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : -1;
        return 0;
    };
    // A blocked checkpoint is reported in the first column of the row, not in the result of exec,
    // so both are tested.
    return s.exec(sql, "PRAGMA wal_checkpoint(TRUNCATE)", first, &busy, nullptr) == SQLITE_OK && busy == 0;
}

// Owns the connection and its six statements, and borrows the function table, which must outlive
// it. The rounds expect as many bytes as the size given to Open, because back is sized once there.
struct Raw {
    const Sqlite* s = nullptr;
    sqlite3* sql = nullptr;
    sqlite3_stmt* write = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* make = nullptr;
    sqlite3_stmt* clear_rows = nullptr;
    sqlite3_stmt* write_row = nullptr;
    sqlite3_stmt* read_rows = nullptr;
    std::vector<unsigned char> back;

    bool Open(const Sqlite& api, const std::string& path, size_t size) {
        // Set before anything can fail, so that the destructor also cleans up after a partial
        // open.
        s = &api;
        if (s->open_v2(path.c_str(), &sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return false;
        back.resize(size);
        // The tables must exist before the statements are prepared, since preparing looks their
        // names up. Preparing here also keeps SQL parsing of the writes and reads out of the timed
        // rounds.
        return s->exec(sql,
                       (std::string(kSettings) +
                        " CREATE TABLE blobs(id INTEGER PRIMARY KEY, data BLOB);"
                        " CREATE TABLE rows(owner INTEGER NOT NULL, seq INTEGER NOT NULL, data BLOB NOT NULL);"
                        " CREATE INDEX rows_owner ON rows(owner, seq)")
                           .c_str(),
                       nullptr, nullptr, nullptr) == SQLITE_OK &&
               s->prepare_v2(sql, "INSERT OR REPLACE INTO blobs(id, data) VALUES(1, ?)", -1, &write, nullptr) ==
                   SQLITE_OK &&
               s->prepare_v2(sql, "SELECT data FROM blobs WHERE id = 1", -1, &read, nullptr) == SQLITE_OK &&
               s->prepare_v2(sql, "INSERT OR REPLACE INTO blobs(id, data) VALUES(1, zeroblob(?))", -1, &make,
                             nullptr) == SQLITE_OK &&
               s->prepare_v2(sql, "DELETE FROM rows WHERE owner = 1", -1, &clear_rows, nullptr) == SQLITE_OK &&
               s->prepare_v2(sql, "INSERT INTO rows(owner, seq, data) VALUES(1, ?, ?)", -1, &write_row, nullptr) ==
                   SQLITE_OK &&
               s->prepare_v2(sql, "SELECT data FROM rows WHERE owner = 1 ORDER BY seq", -1, &read_rows, nullptr) ==
                   SQLITE_OK;
    }
    ~Raw() {
        // Without Open there are no function pointers to call.
        if (!s) return;
        // Statements go before the connection: sqlite3_close refuses while any is left. Those
        // never prepared are null, which finalize ignores.
        s->finalize(write);
        s->finalize(read);
        s->finalize(make);
        s->finalize(clear_rows);
        s->finalize(write_row);
        s->finalize(read_rows);
        s->close(sql);
    }

    // The bytes in rows of at most kValueBytes, replaced in one transaction
    // and read back in order.
    bool RowsRound(const std::vector<unsigned char>& bytes, unsigned long* checksum) {
        // One transaction means one commit to sync instead of one for each row. If BEGIN fails,
        // COMMIT fails as well for want of a transaction, so the error is still seen.
        s->exec(sql, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        bool ok = s->step(clear_rows) == SQLITE_DONE;
        s->reset(clear_rows);
        int seq = 0;
        for (size_t offset = 0; ok && offset < bytes.size(); offset += kValueBytes) {
            size_t n = std::min(kValueBytes, bytes.size() - offset);
            s->bind_int(write_row, 1, seq++);
            // SQLITE_STATIC makes SQLite use the caller's memory without a copy; bytes outlives
            // the step. Binding is allowed again only because the statement was reset after the
            // last row.
            s->bind_blob(write_row, 2, bytes.data() + offset, static_cast<int>(n), SQLITE_STATIC);
            ok = s->step(write_row) == SQLITE_DONE;
            s->reset(write_row);
        }
        // Runs even after a failed step, so that no transaction stays open; testing ok last keeps
        // the earlier failure.
        ok = s->exec(sql, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        size_t total = 0;
        int rc = SQLITE_ROW;
        while (ok && (rc = s->step(read_rows)) == SQLITE_ROW) {
            size_t n = static_cast<size_t>(s->column_bytes(read_rows, 0));
            // Checked before the copy, so that surplus rows cannot run past the end of back.
            ok = total + n <= back.size();
            if (ok) std::memcpy(back.data() + total, s->column_blob(read_rows, 0), n);
            total += n;
        }
        s->reset(read_rows);
        // The loop also ends on an error code, so only SQLITE_DONE with the full byte count
        // passes.
        ok = ok && rc == SQLITE_DONE && total == bytes.size();
        if (ok) *checksum += back.back();
        return ok;
    }

    // The blob bound to an INSERT, read back as a column.
    bool BoundRound(const std::vector<unsigned char>& bytes, unsigned long* checksum) {
        s->exec(sql, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        s->bind_blob(write, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        bool ok = s->step(write) == SQLITE_DONE;
        s->reset(write);
        ok = s->exec(sql, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        // The size is compared before the copy, which takes bytes.size() bytes from the column.
        ok = ok && s->step(read) == SQLITE_ROW && static_cast<size_t>(s->column_bytes(read, 0)) == bytes.size();
        if (ok) {
            std::memcpy(back.data(), s->column_blob(read, 0), bytes.size());
            *checksum += back.back();
        }
        // The read was stepped once and not to its end, so it is still open here. Left that way,
        // it would block the checkpoint after the round.
        s->reset(read);
        return ok;
    }

    // A zeroed blob of the size, filled and read back with incremental I/O.
    bool IncrementalRound(const std::vector<unsigned char>& bytes, unsigned long* checksum) {
        int size = static_cast<int>(bytes.size());
        s->exec(sql, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Incremental I/O cannot change the size of a blob, so the row is first made at full
        // length.
        s->bind_int(make, 1, size);
        bool ok = s->step(make) == SQLITE_DONE;
        s->reset(make);
        sqlite3_blob* blob = nullptr;
        // The first 1 is the rowid, which is the id column as INTEGER PRIMARY KEY; the second asks
        // for write access.
        ok = ok && s->blob_open(sql, "main", "blobs", "data", 1, 1, &blob) == SQLITE_OK &&
             s->blob_write(blob, bytes.data(), size, 0) == SQLITE_OK;
        s->blob_close(blob);
        ok = s->exec(sql, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        // If ok is false the second open is skipped, and the close below would otherwise get the
        // handle already closed above. Closing null does nothing.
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
    // Must come before the first library call, so that bench.nsf is created in the scratch folder,
    // where the second connection below looks for it.
    setenv("NOTES_DATA", dir.c_str(), 1);
    std::vector<unsigned char> bytes(kItemBytes);
    // A fixed pattern, the same in every run: it starts 0, 187, 119. Only the low 21 bits of the
    // product matter, so the width of size_t does not change it.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);

    Sqlite sqlite;
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    NOTEID id = 0;
    unsigned long checksum = 0;
    std::vector<double> notes, bound, incremental, rows;
    bool ok = LoadSqlite(&sqlite) && NSFDbCreate("bench.nsf", 0, FALSE) == NOERROR &&
              NSFDbOpen("bench.nsf", &db) == NOERROR && NSFNoteCreate(db, &note) == NOERROR &&
              NSFNoteUpdate(note, 0) == NOERROR;
    if (note) {
        // The note has its ID from the update above; each NoteRound opens the note by it.
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
    }
    {
        // The inner scope closes the raw connection before the folder is removed.
        Raw raw;
        // A connection of our own to the note's file, only to checkpoint it.
        sqlite3* noteFile = nullptr;
        // The library keeps its own connection to bench.nsf open, so the checkpoint waits up to
        // ten seconds for a lock instead of failing at once.
        ok = ok && raw.Open(sqlite, dir + "/raw.sqlite", bytes.size()) &&
             sqlite.open_v2((dir + "/bench.nsf").c_str(), &noteFile, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
             sqlite.exec(noteFile, "PRAGMA busy_timeout=10000", nullptr, nullptr, nullptr) == SQLITE_OK;
        // The time is taken before the checkpoint runs. After a failure, further calls return at
        // once and ok stays false.
        auto timed = [&](std::vector<double>* times, sqlite3* file, auto round) {
            if (!ok) return;
            auto start = Clock::now();
            ok = round();
            times->push_back(Seconds(start));
            ok = ok && Checkpoint(sqlite, file);
        };
        // Empties the logs left by creating the two files, so that the first round starts like the
        // later ones.
        ok = ok && Checkpoint(sqlite, noteFile) && Checkpoint(sqlite, raw.sql);
        for (int round = 0; ok && round < kRounds; ++round) {
            timed(&notes, noteFile, [&] { return NoteRound(db, id, bytes, &checksum); });
            timed(&bound, raw.sql, [&] { return raw.BoundRound(bytes, &checksum); });
            timed(&incremental, raw.sql, [&] { return raw.IncrementalRound(bytes, &checksum); });
            timed(&rows, raw.sql, [&] { return raw.RowsRound(bytes, &checksum); });
        }
        if (noteFile) sqlite.close(noteFile);
    }
    if (db) NSFDbClose(db);
    RemoveTree(dir);
    if (!ok) {
        std::fprintf(stderr, "database_bench: a step failed\n");
        return 1;
    }
    // Reached only when every round succeeded, so each list holds kRounds times.
    double n = Median(notes), b = Median(bound), i = Median(incremental), r = Median(rows);
    // The note is held against the better of the two: with 12 ms bound, 10 ms incremental and 18
    // ms for the note, the ratio is 1.80 and not 1.50.
    double blob = std::min(b, i);
    std::printf("WAL journal, synchronous=FULL on both sides; checkpoint after each round, not timed\n");
    char rowsLabel[64];
    std::snprintf(rowsLabel, sizeof rowsLabel, "raw SQLite, in rows of %zu bytes like the note", kValueBytes);
    const struct {
        const char* what;
        double seconds;
    } lines[] = {
        {"note update + reopen, 1 MB rich text item", n},
        {"raw SQLite, one blob bound to INSERT, as column", b},
        {"raw SQLite, one blob, incremental write and read", i},
        {rowsLabel, r},
    };
    for (const auto& line : lines) std::printf("%-50s %8.2f ms per round\n", line.what, line.seconds * 1000);
    std::printf("(medians of %d rounds)\n", kRounds);
    std::printf("ratio %.2fx against the faster one-blob way  (target: within 2x)  %s\n", n / blob,
                AtMost(n / blob, 2.0));
    std::printf("ratio %.2fx against the same rows            (target: within 2x)  %s\n", n / r,
                AtMost(n / r, 2.0));
    std::printf("(checksum %lu)\n", checksum);
    // A missed target shows only in the printed verdict; the exit status tells whether the steps
    // worked.
    return 0;
}
