/*
 * Writes a file through a descriptor that stays at zero or above from Open until Finish; the
 * destructor reads that as unfinished and removes the path.
 */
#include "core/file_output.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

FileOutput::~FileOutput() {
    if (fd_ < 0) return;
    close(fd_);
    unlink(path_);
}

bool FileOutput::Open(const char* path) {
    if (!path || !*path || fd_ >= 0) return false;
    fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd_ < 0) return false;
    // Only the pointer is kept, and unlink reads it later, so the caller's text must stay valid
    // until Finish returns or this object is destroyed.
    path_ = path;
    return true;
}

bool FileOutput::Write(const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (fd_ >= 0 && count > 0) {
        ssize_t written = write(fd_, at, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        count -= static_cast<size_t>(written);
    }
    return fd_ >= 0;
}

bool FileOutput::Finish() {
    if (fd_ < 0) return false;
    int result = close(fd_);
    fd_ = -1;
    if (result != 0) unlink(path_);
    return result == 0;
}
