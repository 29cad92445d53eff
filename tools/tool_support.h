// What the command-line tools share: reporting a failed call, asking for
// help and reading numbers given on the command line.
#ifndef TOOLS_TOOL_SUPPORT_H
#define TOOLS_TOOL_SUPPORT_H

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/data_directory.h"
#include "platform/messages.h"
#include "platform/types.h"

// Prints "<tool>: <what>: <status text> (status 0x....)" and returns 1.
inline int ReportFailure(const char* tool, const char* what, STATUS status) {
    char text[256];
    OSLoadString(NULLHANDLE, status, text, sizeof text);
    std::fprintf(stderr, "%s: %s: %s (status 0x%04X)\n", tool, what, text, status);
    return 1;
}

// A failed call on the database at path. A relative path whose data
// directory is missing fails as if the database were, so that is said too.
inline int ReportDatabaseFailure(const char* tool, const char* path, STATUS status) {
    ReportFailure(tool, path, status);
    const char* local = std::strstr(path, "!!");
    local = local ? local + 2 : path;
    if (local[0] == '/' || local[0] == '\\') return 1;
    std::string dir = PlatformDataDirectory();
    struct stat info;
    if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 1;
    const char* set = std::getenv("NOTES_DATA");
    if (set && *set)
        std::fprintf(stderr, "%s: the data directory %s named by NOTES_DATA does not exist\n", tool, dir.c_str());
    else
        std::fprintf(stderr,
                     "%s: the data directory %s does not exist and cannot be made; set NOTES_DATA to the "
                     "directory that holds your databases\n",
                     tool, dir.c_str());
    return 1;
}

// True when the arguments ask for help: "help", "--help" or "-h" first, or
// "--help" anywhere.
inline bool AsksForHelp(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "-h") == 0)) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

// A whole decimal or 0x-hex number; false for anything else.
inline bool ParseNumber(const char* text, unsigned long* value) {
    char* end = nullptr;
    *value = std::strtoul(text, &end, 0);
    return end && end != text && *end == '\0';
}

#endif
