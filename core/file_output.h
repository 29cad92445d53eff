// A file made write-only with permission 0600 (emptied when it exists)
// that is removed again unless it is finished: a failed write never leaves
// part of a file behind.
#ifndef CORE_FILE_OUTPUT_H
#define CORE_FILE_OUTPUT_H

#include <stddef.h>

class FileOutput {
public:
    FileOutput() = default;
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    bool Open(const char* path);
    bool Write(const void* bytes, size_t count);
    // Closes the file and keeps it; false (and the file removed) when the
    // close fails.
    bool Finish();

private:
    int fd_ = -1;
    const char* path_ = nullptr;
};

#endif
