#include "render/file_names.h"

#include <cstring>

#include "core/lmbcs_characters.h"
#include "platform/nls.h"

namespace {

// OSTranslate counts in 16 bits; a file name component is far shorter.
constexpr size_t kLongestName = 1024;

}  // namespace

std::string FileNameComponent(const char* name, size_t length, const std::string& generated) {
    if (!name) return generated;
    const void* nul = std::memchr(name, 0, length);
    if (nul) length = static_cast<size_t>(static_cast<const char*>(nul) - name);
    if (length > kLongestName)
        length = WholeCharacterBytes(reinterpret_cast<const BYTE*>(name), static_cast<DWORD>(length), kLongestName);

    // A separator or a control byte is never part of a multi-byte group in
    // the translation's output, so the UTF-8 text is cleaned byte by byte.
    std::string utf8(length * 3 + 1, '\0');
    const WORD written = length ? OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, name, static_cast<WORD>(length),
                                              &utf8[0], static_cast<WORD>(utf8.size()))
                                : 0;
    utf8.resize(written);
    for (char& c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    for (char& c : utf8) {
        if (c != '.') break;
        c = '_';
    }
    return utf8.empty() ? generated : utf8;
}

std::string JoinFilePath(const std::string& directory, const std::string& component) {
    if (directory.empty()) return component;
    if (directory.back() == '/') return directory + component;
    return directory + "/" + component;
}
