/*
 * Swaps process-wide environment variables for the object's lifetime, so overlapping objects must
 * be destroyed in reverse order of creation.
 */
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

ScratchDataDir::ScratchDataDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/dovra-test-XXXXXX";
    // mkdtemp replaces the X's in place, so templ holds the real path afterwards.
    if (!mkdtemp(&templ[0])) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    // The flag tells an unset variable from an empty one when restoring.
    if (const char* d = std::getenv("NOTES_DATA")) { had_data_ = true; saved_data_ = d; }
    if (const char* i = std::getenv("NOTES_INI")) { had_ini_ = true; saved_ini_ = i; }
    setenv("NOTES_DATA", path_.c_str(), 1);
    unsetenv("NOTES_INI");
}

ScratchDataDir::~ScratchDataDir() {
    if (had_data_) setenv("NOTES_DATA", saved_data_.c_str(), 1); else unsetenv("NOTES_DATA");
    if (had_ini_) setenv("NOTES_INI", saved_ini_.c_str(), 1); else unsetenv("NOTES_INI");
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {}
}
