#include "mime/export_target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/messages.h"
#include "platform/status.h"

namespace {

// Hops of symbolic links followed before the path counts as a loop.
const int kLinkHops = 40;

// path with its symbolic links followed to the name they end in, which may
// name nothing yet (a link to a file still to be made).
std::string FollowLinks(const std::string& path) {
    std::string at = path;
    std::vector<char> link(PATH_MAX + 1);
    for (int hop = 0; hop < kLinkHops; ++hop) {
        struct stat info;
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        const ssize_t n = readlink(at.c_str(), link.data(), PATH_MAX);
        if (n <= 0) return at;
        std::string next(link.data(), static_cast<size_t>(n));
        const size_t slash = at.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        at = next;
    }
    return at;
}

bool Adopt(int fd, const std::string& written, const std::string& target, export_write_way way,
           export_target* out) {
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "w");
    if (!file) {
        const int saved = errno;
        close(fd);
        if (way != EXPORT_IN_PLACE) unlink(written.c_str());
        errno = saved;
        return false;
    }
    out->file = file;
    out->written = written;
    out->target = target;
    out->way = way;
    return true;
}

// Copies the bytes of from into the file to, which keeps its inode, owner,
// mode and links.
bool CopyInto(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY);
    if (in < 0) return false;
    const int out = open(to.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
    }
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    return ok;
}

}  // namespace

bool OpenExportTarget(const std::string& path, export_target* out) {
    static std::atomic<unsigned> counter{0};
    *out = export_target();
    const std::string target = FollowLinks(path);
    struct stat info;
    const bool exists = lstat(target.c_str(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode)) {
        errno = ELOOP;
        return false;
    }
    if (exists && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a FIFO takes the message as it comes; a socket opens
        // for nothing, and so does a FIFO nobody reads (rather than wait
        // for a reader that may never come).
        const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            const int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                const int saved = errno;
                close(fd);
                errno = saved;
                return false;
            }
        }
        return Adopt(fd, target, target, EXPORT_IN_PLACE, out);
    }
    if (exists && access(target.c_str(), W_OK) != 0) return false;

    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return false;
    }
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char unique[64];
        std::snprintf(unique, sizeof unique, ".%ld.%u.%d.tmp", static_cast<long>(getpid()), ++counter, attempt);
        temporary = folder + "." + base.substr(0, 160) + unique;
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        // The folder takes no new file: the file itself may still be
        // written, as a plain open would.
        const int why = errno;
        const int direct = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
        if (direct < 0) return false;
        AddInLogMessageText("DOVRA: Export to MIME: no new file can be made beside '%s' (%s); it is written in place",
                            NOERROR, target.c_str(), std::strerror(why));
        return Adopt(direct, target, target, EXPORT_IN_PLACE, out);
    }
    export_write_way way = EXPORT_REPLACE;
    if (exists) {
        // The new file stands in for the old one only with its owner and
        // mode, and where no other name shares the old one's content.
        if ((info.st_uid != geteuid() || info.st_gid != getegid()) && fchown(fd, info.st_uid, info.st_gid) != 0)
            way = EXPORT_COPY_INTO;
        if (fchmod(fd, info.st_mode & 07777) != 0 || info.st_nlink > 1) way = EXPORT_COPY_INTO;
    }
    return Adopt(fd, temporary, target, way, out);
}

STATUS FinishExportTarget(export_target* target, STATUS status) {
    if (!target->file) return status;
    if (std::fflush(target->file) != 0 && status == NOERROR) status = ERR_FILE_IO;
    if (std::fclose(target->file) != 0 && status == NOERROR) status = ERR_FILE_IO;
    target->file = nullptr;
    if (target->way == EXPORT_IN_PLACE) return status;
    if (status == NOERROR) {
        const bool done = target->way == EXPORT_REPLACE ? std::rename(target->written.c_str(), target->target.c_str()) == 0
                                                        : CopyInto(target->written, target->target);
        if (!done) status = ERR_FILE_IO;
    }
    std::remove(target->written.c_str());
    return status;
}
