#include "platform/data_directory.h"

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

}  // namespace

std::string PlatformDataDirectory() {
    std::string dir = EnvironmentText("NOTES_DATA");
    if (dir.empty()) dir = kDefaultDataDirectory;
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
