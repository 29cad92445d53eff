#include "htmlimport/local_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "htmlimport/import_context.h"

const char* const LOCAL_FILE_OUTSIDE = "outside the page's folder";
const char* const LOCAL_FILE_NOT_REGULAR = "not a regular file";
const char* const LOCAL_FILE_TOO_LARGE = "too large";

namespace {

// File systems whose files are made as they are read: their sizes say
// nothing of what a read gives, and reading some of them has effects.
bool IsPseudoFileSystem(long type) {
    static const unsigned long kTypes[] = {
        0x9fa0,      // proc
        0x62656572,  // sysfs
        0x64626720,  // debugfs
        0x74726163,  // tracefs
        0x73636673,  // securityfs
        0x27e0eb,    // cgroup
        0x63677270,  // cgroup2
        0x62656570,  // configfs
        0xde5e81e4,  // efivarfs
        0x6165676c,  // pstore
        0xcafe4a11,  // bpf
    };
    for (unsigned long known : kTypes)
        if (static_cast<unsigned long>(type) == known) return true;
    return false;
}

bool IsSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// "http:", "cid:", "file:" and the like: a letter and one or more scheme
// characters before a colon (a single letter is a drive).
bool HasScheme(const char* address) {
    if (!((address[0] >= 'a' && address[0] <= 'z') || (address[0] >= 'A' && address[0] <= 'Z'))) return false;
    size_t at = 1;
    while (IsSchemeCharacter(address[at])) at++;
    return at >= 2 && address[at] == ':';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a "file:" URL of this machine ("file:///p", "file:/p",
// "file://localhost/p"), its escapes decoded; false for another machine's,
// a relative one, a bad escape or one that decodes to a NUL.
bool FileUrlPath(const char* url, char* path, size_t room) {
    const char* rest = url + 5;
    if (rest[0] == '/' && rest[1] == '/') {
        rest += 2;
        const char* end = strchr(rest, '/');
        if (!end) return false;
        const size_t host = static_cast<size_t>(end - rest);
        if (host && !(host == 9 && strncasecmp(rest, "localhost", 9) == 0)) return false;
        rest = end;
    }
    if (rest[0] != '/') return false;
    size_t used = 0;
    for (; *rest && *rest != '?' && *rest != '#'; rest++) {
        char c = *rest;
        if (c == '%') {
            const int high = HexDigit(rest[1]);
            const int low = high < 0 ? -1 : HexDigit(rest[2]);
            if (low < 0) return false;
            c = static_cast<char>(high * 16 + low);
            if (!c) return false;
            rest += 2;
        }
        if (used + 1 >= room) return false;
        path[used++] = c;
    }
    path[used] = 0;
    return true;
}

// The path an address names as written, before it is resolved: false when
// it names no file of this machine.
bool AddressPath(const char* address, const char* folder, char* path, size_t room) {
    if (strncasecmp(address, "file:", 5) == 0) return FileUrlPath(address, path, room);
    if (HasScheme(address)) return false;
    // Drive and backslash paths name another system's files, "//" another
    // machine's.
    if (address[0] == '\\' || (address[0] && address[1] == ':') || (address[0] == '/' && address[1] == '/'))
        return false;
    int made;
    if (address[0] == '/') {
        made = snprintf(path, room, "%s", address);
    } else {
        const size_t length = strlen(folder);
        made = snprintf(path, room, "%s%s%s", folder, length && folder[length - 1] == '/' ? "" : "/", address);
    }
    return made > 0 && static_cast<size_t>(made) < room;
}

// The folder an import reads its files from, as given; false for none.
bool ImportFolder(const html_import_context* context, char* folder, size_t room) {
    const char* base = context->base_pathname;
    if (context->page_is_file) {
        // The page's path named no folder: its own is the current one.
        const int made = snprintf(folder, room, "%s", base[0] ? base : ".");
        return made > 0 && static_cast<size_t>(made) < room;
    }
    // A relative folder would be the server's current one, which no caller
    // of a memory or rich-text import knows.
    if (base[0] != '/') return false;
    const int made = snprintf(folder, room, "%s", base);
    return made > 0 && static_cast<size_t>(made) < room;
}

// Whether a resolved path lies inside the resolved folder.
bool Inside(const char* path, const char* folder) {
    const size_t length = strlen(folder);
    if (strncmp(path, folder, length) != 0) return false;
    if (length && folder[length - 1] == '/') return path[length] != 0;  // the root
    return path[length] == '/' && path[length + 1] != 0;
}

int OpenRegular(const char* path, int flags, size_t limit, size_t* size, const char** why) {
    *size = 0;
    *why = nullptr;
    if (!path) return -1;
    // Without blocking: a FIFO with no writer would hold the open.
    int file = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (file < 0) return -1;
    struct stat status;
    struct statfs system;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || fstatfs(file, &system) != 0 ||
        IsPseudoFileSystem(static_cast<long>(system.f_type))) {
        *why = LOCAL_FILE_NOT_REGULAR;
        close(file);
        return -1;
    }
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > limit) {
        *why = LOCAL_FILE_TOO_LARGE;
        close(file);
        return -1;
    }
    *size = static_cast<size_t>(status.st_size);
    return file;
}

}  // namespace

int OpenBoundedFile(const char* path, size_t limit, size_t* size, const char** why) {
    return OpenRegular(path, 0, limit, size, why);
}

int OpenPageFile(const html_import_context* context, const char* address, size_t limit, size_t* size,
                 const char** why) {
    *size = 0;
    *why = nullptr;
    if (!context || !address || !address[0]) return -1;
    char folder[PATH_MAX];
    char path[PATH_MAX];
    if (!ImportFolder(context, folder, sizeof folder) || !AddressPath(address, folder, path, sizeof path)) return -1;
    char realFolder[PATH_MAX];
    char realPath[PATH_MAX];
    struct stat folderStatus;
    if (!realpath(folder, realFolder) || stat(realFolder, &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode))
        return -1;
    if (!realpath(path, realPath)) return -1;
    // Judged before it is opened: opening some devices has effects.
    if (!Inside(realPath, realFolder)) {
        *why = LOCAL_FILE_OUTSIDE;
        return -1;
    }
    // The path holds no link now; should its last step become one, it is
    // not followed.
    int file = OpenRegular(realPath, O_NOFOLLOW, limit, size, why);
    if (file < 0) return -1;
    // A folder on the way may have been replaced by a link since it was
    // resolved: the file opened must still be inside. Without /proc the
    // resolution above stands.
    char descriptor[32];
    snprintf(descriptor, sizeof descriptor, "/proc/self/fd/%d", file);
    char opened[PATH_MAX];
    const ssize_t length = readlink(descriptor, opened, sizeof opened - 1);
    if (length > 0) {
        opened[length] = 0;
        if (!Inside(opened, realFolder)) {
            close(file);
            *size = 0;
            *why = LOCAL_FILE_OUTSIDE;
            return -1;
        }
    }
    return file;
}

long ReadBounded(int descriptor, void* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(descriptor, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}
