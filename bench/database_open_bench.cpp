// NSFDbOpen and NSFDbClose of a database of 100 MB against one of 1 MB, in
// the same run: the open checks what does not grow with the file, so the
// two must cost about the same. Measured twice: on a new connection (the
// file was touched since the last close, so the kept one is not used) and
// on the connection kept from the last close. Rounds of the two sizes
// alternate; the costs are processor time, or guest instructions under
// qemu with the insncount plugin (see bench/insn_count.h).
// SQLite is reached through dlopen (only libnotes links it), to move each
// database's log into its file before the opens are measured.
#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/insn_count.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "platform/database.h"
#include "platform/db_testing.h"

namespace {

constexpr double kTarget = 1.5;
constexpr int kRounds = 9;
constexpr DWORD kValueBytes = 40000;
constexpr int kBatch = 64;  // notes stored per transaction

// Moves the log into the file, so that the file holds the whole database
// (the connection kept from the last close has not).
bool Checkpoint(const std::string& path) {
    void* library = dlopen("libsqlite3.so.0", RTLD_NOW);
    if (!library) return false;
    auto open = reinterpret_cast<decltype(&sqlite3_open_v2)>(dlsym(library, "sqlite3_open_v2"));
    auto exec = reinterpret_cast<decltype(&sqlite3_exec)>(dlsym(library, "sqlite3_exec"));
    auto close = reinterpret_cast<decltype(&sqlite3_close)>(dlsym(library, "sqlite3_close"));
    if (!open || !exec || !close) return false;
    sqlite3* sql = nullptr;
    bool ok = open(path.c_str(), &sql, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              exec(sql, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    close(sql);
    return ok;
}

// A database of about megabytes MB: notes of one 40,000-byte value each.
bool MakeDatabase(const char* name, int megabytes, long long* size) {
    if (NSFDbCreate(name, 0, TRUE) != NOERROR) return false;
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(name, &db) != NOERROR) return false;
    std::string value(kValueBytes, ' ');
    const int count = megabytes * 1000000 / static_cast<int>(kValueBytes) + 1;
    char path[MAXPATH + 1] = "";
    bool ok = NSFDbPathGet(db, nullptr, path) == NOERROR;
    for (int stored = 0; ok && stored < count; stored += kBatch) {
        std::vector<NOTEHANDLE> notes;
        for (int i = stored; ok && i < count && i < stored + kBatch; ++i) {
            for (DWORD j = 0; j < kValueBytes; ++j) value[j] = static_cast<char>('a' + (i * 7 + j * 13) % 26);
            NOTEHANDLE note = NULLHANDLE;
            ok = NSFNoteCreate(db, &note) == NOERROR;
            if (ok) notes.push_back(note);
            ok = ok && NSFItemAppend(note, 0, "Body", 4, TYPE_TEXT, value.data(), kValueBytes) == NOERROR;
        }
        ok = ok && PlatformTestStoreDocuments(notes.data(), static_cast<DWORD>(notes.size())) == NOERROR;
        for (NOTEHANDLE note : notes) NSFNoteClose(note);
    }
    NSFDbClose(db);
    struct stat info;
    ok = ok && Checkpoint(path) && stat(path, &info) == 0;
    *size = ok ? static_cast<long long>(info.st_size) : 0;
    return ok;
}

// Gives the file a modification time it never had: the next open cannot
// take the connection kept from the last close.
void Touch(const std::string& path) {
    static long tick = 0;
    ++tick;
    struct timespec times[2] = {{1000000000L + tick, 0}, {1000000000L + tick, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool OpenAndClose(const char* name) {
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(name, &db) != NOERROR) return false;
    return NSFDbClose(db) == NOERROR;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Run() {
    const char* names[2] = {"small.nsf", "large.nsf"};
    const int megabytes[2] = {1, 100};
    long long sizes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (!MakeDatabase(names[i], megabytes[i], &sizes[i])) {
            std::fprintf(stderr, "cannot make %s\n", names[i]);
            return 1;
        }
    }
    const char* data = getenv("NOTES_DATA");
    const std::string paths[2] = {std::string(data) + "/" + names[0], std::string(data) + "/" + names[1]};
    CostMeter meter;
    const int rounds = meter.CountsInstructions() ? 3 : kRounds;
    if (meter.CountsInstructions())
        std::printf("costs in guest instructions (insncount plugin)\n");
    else
        std::printf("costs in processor time (for guest instructions run under qemu-i386 -plugin "
                    "libinsncount.so,out=FILE with DOVRA_INSNCOUNT=FILE)\n");
    // One open and close: its instructions, or its processor time.
    auto measure = [&meter](const char* name, const std::string* touched, bool* ok) {
        const unsigned long long before = meter.Mark();
        const double start = CpuSeconds();
        if (touched) Touch(*touched);
        *ok = OpenAndClose(name) && *ok;
        const double seconds = CpuSeconds() - start;
        return meter.CountsInstructions() ? static_cast<double>(meter.Mark() - before) : seconds;
    };
    // new connection, kept connection; small, large
    std::vector<double> costs[2][2];
    bool ok = OpenAndClose(names[0]) && OpenAndClose(names[1]);
    for (int round = 0; ok && round < rounds; ++round) {
        for (int size = 0; size < 2; ++size) {
            costs[0][size].push_back(measure(names[size], &paths[size], &ok));
            costs[1][size].push_back(measure(names[size], nullptr, &ok));
        }
    }
    if (!ok) {
        std::fprintf(stderr, "an open failed\n");
        return 1;
    }
    std::printf("database open and close: %.1f MB against %.1f MB (baseline), median of %d rounds\n",
                static_cast<double>(sizes[1]) / 1e6, static_cast<double>(sizes[0]) / 1e6, rounds);
    const char* what[2] = {"new connection ", "kept connection"};
    for (int how = 0; how < 2; ++how) {
        const double small = Median(costs[how][0]);
        const double large = Median(costs[how][1]);
        const double ratio = large / small;
        std::printf("  %s: 1 MB %s, 100 MB %s; ratio %.2fx, target <= %.1fx: %s\n", what[how],
                    meter.Format(small).c_str(), meter.Format(large).c_str(), ratio, kTarget, AtMost(ratio, kTarget));
    }
    NSFDbDelete(names[0]);
    NSFDbDelete(names[1]);
    return 0;
}

}  // namespace

int main() { return RunInScratchFolder("database_open_bench", Run); }
