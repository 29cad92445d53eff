/*
 * Copies text into a caller's buffer of fixed size, on request with its line ends made CR LF.
 * ConvertLineEnds does that change for both WithCrLf and AppendCrLf. AppendCrLf converts into a
 * temporary string and hands it to Append, so the room is checked against the converted length and
 * a refused text leaves the buffer as it was.
 */
#include "mime/mime_part_writer.h"

#include <cstring>

#include "core/status.h"

namespace {

// Appends text to out with CR LF line ends; pendingCr: the previous text
// ended in a CR already written as CR LF.
void ConvertLineEnds(const char* text, size_t length, bool* pendingCr, std::string* out) {
    out->reserve(out->size() + length + length / 8);
    size_t i = 0;
    while (i < length) {
        // The stretch up to the next line end goes out in one append.
        size_t end = i;
        while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
        if (end > i) {
            out->append(text + i, end - i);
            *pendingCr = false;
            i = end;
            continue;
        }
        // The CR already wrote the whole line end, so an LF right after it adds nothing: CR LF
        // gives one line end, LF CR gives two.
        if (text[i] == '\n') {
            if (!*pendingCr) out->append("\r\n");
            *pendingCr = false;
        } else {
            out->append("\r\n");
            *pendingCr = true;
        }
        ++i;
    }
}

}  // namespace

std::string WithCrLf(const char* text, size_t length) {
    std::string out;
    bool pendingCr = false;
    if (text) ConvertLineEnds(text, length, &pendingCr, &out);
    return out;
}

MimeBoundedWriter::MimeBoundedWriter(char* buffer, DWORD capacity, DWORD used)
    : buffer_(capacity ? buffer : nullptr), capacity_(buffer ? capacity : 0), used_(used) {
    // Keeps used_ at most capacity_ - 1; otherwise the subtraction in Room would wrap to a huge
    // value.
    if (buffer_ && used_ >= capacity_) used_ = capacity_ - 1;
    if (!buffer_) used_ = 0;
    if (buffer_) buffer_[used_] = 0;
}

DWORD MimeBoundedWriter::Room() const { return buffer_ ? capacity_ - 1 - used_ : 0; }

STATUS MimeBoundedWriter::Append(const char* text, size_t length) {
    if (length == 0) return NOERROR;
    if (!text || length > Room()) return STATUS_OUT_OF_MEMORY;
    std::memcpy(buffer_ + used_, text, length);
    used_ += static_cast<DWORD>(length);
    buffer_[used_] = 0;
    return NOERROR;
}

STATUS MimeBoundedWriter::AppendCrLf(const char* text, size_t length) {
    if (length == 0) return NOERROR;
    if (!text) return STATUS_OUT_OF_MEMORY;
    std::string converted;
    bool pendingCr = pending_cr_;
    ConvertLineEnds(text, length, &pendingCr, &converted);
    const STATUS status = Append(converted.data(), converted.size());
    // The remembered CR changes only with text that was really appended, so a refused text leaves
    // it as it was.
    if (status == NOERROR) pending_cr_ = pendingCr;
    return status;
}

void MimeBoundedWriter::Reset() {
    used_ = 0;
    pending_cr_ = false;
    if (buffer_) buffer_[0] = 0;
}
