#include "bench/scratch_database.h"

#include <stdlib.h>
#include <unistd.h>

#include <vector>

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
    rmdir(directory_.c_str());
}
