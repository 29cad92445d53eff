// notes.ini is read afresh on every call: the gateway re-reads its settings
// for every mail, and tests change them between calls.
#include "platform/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/data_directory.h"
#include "platform/ini_text.h"
#include "platform/messages.h"
#include "platform/status.h"

namespace {

// A missing file reads as empty; false when the file exists but cannot be
// read, so that a writer does not replace what it could not see.
bool ReadWholeFile(const std::string& path, std::string* text) {
    text->clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return errno == ENOENT;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Written beside the file and renamed over it, so a reader never sees half
// a file.
bool ReplaceWholeFile(const std::string& path, const std::string& text) {
    std::string temp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = (std::fclose(file) == 0) && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}

bool ReadSetting(const char* name, std::string* value) {
    if (!name || !*name) return false;
    std::string text;
    ReadWholeFile(PlatformNotesIniPath(), &text);
    return FindIniSetting(text.data(), text.size(), name, value);
}

}  // namespace

extern "C" BOOL OSGetEnvironmentString(const char* name, char* retValue, WORD maxLength) {
    std::string value;
    BOOL found = ReadSetting(name, &value) ? TRUE : FALSE;
    if (retValue && maxLength > 0) {
        size_t length = value.size() < maxLength ? value.size() : static_cast<size_t>(maxLength - 1);
        std::memcpy(retValue, value.data(), length);
        retValue[length] = '\0';
    }
    return found;
}

extern "C" long OSGetEnvironmentLong(const char* name) {
    std::string value;
    if (!ReadSetting(name, &value)) return 0;
    const char* text = value.c_str();
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (end == text) return 0;
    return number;  // out of range is clamped to LONG_MIN/LONG_MAX by strtol
}

extern "C" void OSSetEnvironmentVariable(const char* name, const char* value) {
    if (!IsWritableIniName(name) || (value && !IsWritableIniValue(value))) {
        AddInLogMessageText("Setting not written: bad name or value for '%s'", ERR_BAD_PARAMETER,
                            name ? name : "(null)");
        return;
    }
    // One writer at a time: writers share the temporary file name.
    static std::mutex writer;
    std::lock_guard<std::mutex> guard(writer);
    std::string path = PlatformNotesIniPath();
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        AddInLogMessageText("Unable to read %s to change setting %s", ERR_INI_WRITE, path.c_str(), name);
        return;
    }
    std::string changed = ReplaceIniSetting(text, name, value);
    if (changed == text) return;
    if (!ReplaceWholeFile(path, changed))
        AddInLogMessageText("Unable to write setting %s to %s", ERR_INI_WRITE, name, path.c_str());
}
