// What the benchmarks ask of the host when they time an outside program
// beside the library: whether this program runs emulated, and where a
// program is on PATH.
#ifndef BENCH_HOST_PROGRAMS_H
#define BENCH_HOST_PROGRAMS_H

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// A 32-bit program on an x86-64 kernel sees "x86_64"; qemu's user mode
// reports the machine it emulates.
inline bool Emulated() {
    struct utsname names;
    if (uname(&names) != 0) return false;
    return std::strcmp(names.machine, "x86_64") != 0;
}

// The first executable of the name on PATH, or "".
inline std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string candidate = list.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

#endif
