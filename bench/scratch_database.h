// The database a benchmark works in: bench.nsf in a fresh directory under
// /tmp that NOTES_DATA points to, removed afterwards with the directory and
// whatever else the benchmark wrote there.
#ifndef BENCH_SCRATCH_DATABASE_H
#define BENCH_SCRATCH_DATABASE_H

#include <string>

#include "platform/database.h"

class ScratchDatabase {
public:
    // prefix names the directory: /tmp/<prefix>_XXXXXX.
    explicit ScratchDatabase(const char* prefix);
    ~ScratchDatabase() { Close(); }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // Makes the directory and creates and opens the database in it.
    bool Open();
    // Closes and deletes the database and removes the directory with all it
    // holds; once only.
    void Close();
    DBHANDLE Handle() const { return db_; }
    const std::string& Directory() const { return directory_; }

private:
    std::string directory_;
    DBHANDLE db_ = NULLHANDLE;
    bool created_ = false;
};

// Removes path and, if it is a directory, everything under it; symbolic
// links are removed, never followed. True when nothing is left at path.
bool RemoveTree(const std::string& path);

// Runs run with NOTES_DATA set to a fresh folder /tmp/<prefix>_XXXXXX and
// removes the folder afterwards, whatever run answers; 1 when no folder can
// be made.
int RunInScratchFolder(const char* prefix, int (*run)());

#endif
