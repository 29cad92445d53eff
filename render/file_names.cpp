#include "render/file_names.h"

#include <cstring>

#include "core/lmbcs_characters.h"
#include "platform/nls.h"

namespace {

// OSTranslate counts in 16 bits; a file name component is far shorter.
constexpr size_t kLongestName = 1024;

// The bytes of a NUL-terminated name stored in length bytes: up to its NUL.
size_t TextBeforeNul(const char* name, size_t length) {
    const void* nul = std::memchr(name, 0, length);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - name) : length;
}

// The UTF-8 form of length LMBCS bytes, translated in whole characters of
// at most kLongestName bytes at a time.
std::string Utf8FromLmbcs(const char* name, size_t length) {
    std::string utf8;
    for (size_t at = 0; at < length;) {
        const size_t piece = WholeCharacterBytes(reinterpret_cast<const BYTE*>(name + at),
                                                 static_cast<DWORD>(length - at), kLongestName);
        if (!piece) break;
        std::string part(piece * 3 + 1, '\0');
        const WORD written = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, name + at, static_cast<WORD>(piece), &part[0],
                                         static_cast<WORD>(part.size()));
        utf8.append(part.data(), written);
        at += piece;
    }
    return utf8;
}

// RFC 3986's unreserved characters, whatever the process's locale.
bool Unreserved(unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '.' || ch == '_' || ch == '~';
}

}  // namespace

std::string FileNameComponent(const char* name, size_t length, const std::string& generated) {
    if (!name) return generated;
    length = TextBeforeNul(name, length);
    if (length > kLongestName)
        length = WholeCharacterBytes(reinterpret_cast<const BYTE*>(name), static_cast<DWORD>(length), kLongestName);

    // A separator or a control byte is never part of a multi-byte group in
    // the translation's output, so the UTF-8 text is cleaned byte by byte.
    std::string utf8 = Utf8FromLmbcs(name, length);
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

std::string PathSegmentInURL(const std::string& utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    // "." and ".." as they are would be dot segments that path resolution
    // removes, taking the link to the note or above it; escaped, a resolver
    // working on the URL as written keeps them as a name. (One that takes
    // "%2E" for a dot too, as browsers do, keeps no form of these names.)
    const bool dots = utf8 == "." || utf8 == "..";
    std::string out;
    for (unsigned char ch : utf8) {
        if (Unreserved(ch) && !(ch == '.' && dots)) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 0xF];
        }
    }
    return out;
}

std::string LmbcsPathSegmentInURL(const char* name, size_t length) {
    if (!name) return std::string();
    return PathSegmentInURL(Utf8FromLmbcs(name, TextBeforeNul(name, length)));
}

std::string JoinFilePath(const std::string& directory, const std::string& component) {
    if (directory.empty()) return component;
    if (directory.back() == '/') return directory + component;
    return directory + "/" + component;
}
