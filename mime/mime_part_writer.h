// A bounded writer over a caller's buffer, keeping the rules of the
// rendering's output buffer: every append checks the room left, the length
// is exact, a text that does not fit is refused whole with 263, and no
// byte is ever written past the capacity (the last byte is kept for the
// terminating NUL).
#ifndef MIME_MIME_PART_WRITER_H
#define MIME_MIME_PART_WRITER_H

#include <cstddef>
#include <string>

#include "platform/types.h"

class MimeBoundedWriter {
public:
    // used: bytes the buffer already holds. A capacity of 0 or a null
    // buffer takes nothing.
    MimeBoundedWriter(char* buffer, DWORD capacity, DWORD used);

    // Appends the text whole or not at all (263).
    STATUS Append(const char* text, size_t length);
    // The same with every line end made CR LF (a CR or LF alone becomes CR
    // LF, CR LF stays), the room counted after the change. A CR that ended
    // the previous text is remembered, so a CR LF split across two texts
    // stays one line end.
    STATUS AppendCrLf(const char* text, size_t length);
    DWORD Used() const { return used_; }
    // Bytes that can still be appended.
    DWORD Room() const;
    // Empties the buffer (after a hand-over).
    void Reset();
    const char* Data() const { return buffer_; }

private:
    char* buffer_;
    DWORD capacity_;
    DWORD used_;
    bool pending_cr_ = false;
};

// text with every line end as CR LF (see AppendCrLf).
std::string WithCrLf(const char* text, size_t length);

#endif
