#include "platform/data_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/settings.h"

namespace {

const char kDefaultDataDirectory[] = "/var/lib/dovra/notesdata";
// The callers' buffers hold 257 bytes with the NUL.
const size_t kMaxDataDirectoryLength = 256;

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Like mkdir -p. A failure is left for the file operation that follows to
// report.
void MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return;
        if (slash == std::string::npos) return;
    }
}

}  // namespace

std::string PlatformDataDirectory() {
    std::string dir = EnvironmentText("NOTES_DATA");
    if (dir.empty()) {
        // On a fresh machine the default does not exist yet. A directory
        // named by NOTES_DATA is the user's to make: a misspelt name must
        // not quietly become a new, empty data directory.
        static bool tried = false;
        if (!tried) {
            tried = true;
            MakeDirectories(kDefaultDataDirectory);
        }
        dir = kDefaultDataDirectory;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string PlatformNotesIniPath() {
    std::string path = EnvironmentText("NOTES_INI");
    if (path.empty()) path = PlatformDataDirectory() + "/notes.ini";
    return path;
}

std::string PlatformLogFilePath() {
    return PlatformDataDirectory() + "/log.txt";
}

// A path that does not fit is refused rather than cut: a cut path would name
// another directory.
extern "C" WORD OSGetDataDirectory(char* retPath) {
    if (!retPath) return 0;
    std::string dir = PlatformDataDirectory();
    if (dir.size() > kMaxDataDirectoryLength) {
        retPath[0] = '\0';
        return 0;
    }
    std::memcpy(retPath, dir.c_str(), dir.size() + 1);
    return static_cast<WORD>(dir.size());
}
