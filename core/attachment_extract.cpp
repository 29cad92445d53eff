/*
 * Gets a note's file attachment out of the note, either as a heap buffer or as a file on disk. The
 * buffer form leaves the lookup and the reading to the attachment reader. The path forms find the
 * $FILE item with FindFileAttachment and hand it to NSFNoteExtractFile, which does the writing.
 */
#include "core/attachment_extract.h"

#include <cstdio>
#include <cstring>

#include "core/status.h"
#include "core/attachment_reader.h"
#include "platform/database.h"

namespace {

// A stored name that, joined to a directory, stays a file of that
// directory.
bool SafeFileName(const attachment_file& file) {
    if (file.name_length == 0 || file.name_length > ATTACHMENT_NAME_MAX) return false;
    // A NUL inside the stored name makes strlen come out short; joined with %s, such a name would
    // lose its tail and name another file.
    if (std::strlen(file.name) != file.name_length) return false;
    if (std::strcmp(file.name, ".") == 0 || std::strcmp(file.name, "..") == 0) return false;
    return !std::strpbrk(file.name, "/\\");
}

}  // namespace

STATUS ExtractFileToBuffer(NOTEHANDLE note, const char* name, char** buffer, DWORD* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    if (!buffer || !length) return STATUS_BAD_ARGUMENT;
    unsigned char* bytes = nullptr;
    STATUS status = ReadAttachmentByName(note, name, &bytes, length);
    *buffer = reinterpret_cast<char*>(bytes);
    return status;
}

STATUS ExtractFileGivenName(NOTEHANDLE note, const char* name, const char* path) {
    if (!name || !path || !*path) return STATUS_BAD_ARGUMENT;
    size_t length = std::strlen(name);
    if (length > ATTACHMENT_NAME_MAX) return STATUS_BAD_ARGUMENT;
    attachment_file file;
    STATUS status = FindFileAttachment(note, name, static_cast<WORD>(length), &file);
    return status != NOERROR ? status : NSFNoteExtractFile(note, file.item, path, nullptr);
}

STATUS ExtractFirstFileCopyingNameSized(NOTEHANDLE note, const char* prefix, char* path, size_t capacity) {
    if (!prefix || !path || capacity == 0) return STATUS_BAD_ARGUMENT;
    path[0] = '\0';
    attachment_file file;
    STATUS status = FindFileAttachment(note, nullptr, 0, &file);
    if (status != NOERROR) return status;
    if (!SafeFileName(file)) return STATUS_BAD_ARGUMENT;
    int written = std::snprintf(path, capacity, "%s%s", prefix, file.name);
    // snprintf returns the length the whole path needs, without its NUL. Prefix "/tmp/" and name
    // "a.txt" need 10, so a capacity of 10 is refused and 11 fits. The cut path is cleared so the
    // caller is not left with it.
    if (written < 0 || static_cast<size_t>(written) >= capacity) {
        path[0] = '\0';
        return STATUS_BAD_ARGUMENT;
    }
    return NSFNoteExtractFile(note, file.item, path, nullptr);
}

STATUS ExtractFirstFileCopyingName(NOTEHANDLE note, const char* prefix, char* path) {
    return ExtractFirstFileCopyingNameSized(note, prefix, path, MAXPATH + 1);
}
