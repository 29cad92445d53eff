// Where the stand-in keeps its files: the data directory, notes.ini and the
// server log. Read from the environment on every call, so a test can point
// NOTES_DATA elsewhere between calls.
#ifndef PLATFORM_DATA_DIRECTORY_H
#define PLATFORM_DATA_DIRECTORY_H

#include <string>

// $NOTES_DATA, else /var/lib/dovra/notesdata; no trailing '/'. The default
// is created (with its parents) on its first use in a process; a directory
// that NOTES_DATA names is never created.
std::string PlatformDataDirectory();
// $NOTES_INI, else <data directory>/notes.ini.
std::string PlatformNotesIniPath();
// <data directory>/log.txt.
std::string PlatformLogFilePath();

#endif
