#include "bench/scratch_database.h"

#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <vector>

namespace {

// Called for the entries of a directory before the directory itself
// (FTW_DEPTH). A failure does not stop the walk, so that as much as can go
// goes; RemoveTree then sees what is left.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

}  // namespace

bool RemoveTree(const std::string& path) {
    if (path.empty()) return false;
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    struct stat left;
    return lstat(path.c_str(), &left) != 0 && errno == ENOENT;
}

int RunInScratchFolder(const char* prefix, int (*run)()) {
    std::string folder = std::string("/tmp/") + prefix + "_XXXXXX";
    std::vector<char> templ(folder.begin(), folder.end());
    templ.push_back('\0');
    if (!mkdtemp(templ.data())) return 1;
    setenv("NOTES_DATA", templ.data(), 1);
    const int status = run();
    RemoveTree(templ.data());
    return status;
}

ScratchDatabase::ScratchDatabase(const char* prefix) : directory_(std::string("/tmp/") + prefix + "_XXXXXX") {}

bool ScratchDatabase::Open() {
    std::vector<char> templ(directory_.begin(), directory_.end());
    templ.push_back('\0');
    if (!mkdtemp(templ.data())) return false;
    directory_ = templ.data();
    setenv("NOTES_DATA", directory_.c_str(), 1);
    created_ = true;
    return NSFDbCreate("bench.nsf", 0, TRUE) == NOERROR && NSFDbOpen("bench.nsf", &db_) == NOERROR;
}

void ScratchDatabase::Close() {
    if (!created_) return;
    created_ = false;
    if (db_ != NULLHANDLE) NSFDbClose(db_);
    db_ = NULLHANDLE;
    NSFDbDelete("bench.nsf");
    // Benchmarks leave more than the database here: images, logs, pages.
    RemoveTree(directory_);
}
