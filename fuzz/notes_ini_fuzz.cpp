// notes.ini text: lookups never over-read, and a setting written into any
// text reads back as written and is gone after removal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // First byte: length of the name to use; then the name; then the text.
    size_t nameLength = data[0] % 16;
    if (nameLength + 1 > size) return 0;
    std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    std::string text(reinterpret_cast<const char*>(data + 1 + nameLength), size - 1 - nameLength);

    std::string value;
    FindIniSetting(text.data(), text.size(), "OstrelDebug", &value);
    FindIniSetting(text.data(), text.size(), "$DovraTempDirectory", &value);
    if (name.find('\0') != std::string::npos || !IsWritableIniName(name.c_str())) return 0;
    FindIniSetting(text.data(), text.size(), name.c_str(), &value);

    std::string written = ReplaceIniSetting(text, name.c_str(), "fuzz value");
    if (!FindIniSetting(written.data(), written.size(), name.c_str(), &value) || value != "fuzz value") std::abort();
    std::string removed = ReplaceIniSetting(written, name.c_str(), nullptr);
    if (FindIniSetting(removed.data(), removed.size(), name.c_str(), &value)) std::abort();
    return 0;
}
