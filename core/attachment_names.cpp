/*
 * Answers questions about a note's attachments by finding the $FILE item and reading fields of the
 * attachment_file it yields. Named lookups go through Lookup, which checks the wanted name before
 * FindFileAttachment walks the items; first-attachment lookups pass a null name instead. Names
 * leave through CopyStoredName, so one length rule covers them. The forms without a capacity call
 * the Sized ones with ATTACHMENT_NAME_MAX + 1.
 */
#include "core/attachment_names.h"

#include <cstring>

#include "core/status.h"
#include "core/attachment_reader.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

// A wanted name as the lookups take it: 1028 for none or one longer than a
// stored name can be.
STATUS WantedName(const char* name, WORD* length) {
    if (!name) return STATUS_BAD_ARGUMENT;
    size_t n = std::strlen(name);
    // The length is checked while still a size_t: narrowed to a WORD first, a length of 65537
    // would turn into 1 and pass.
    if (n > ATTACHMENT_NAME_MAX) return STATUS_BAD_ARGUMENT;
    *length = static_cast<WORD>(n);
    return NOERROR;
}

// The stored name into a buffer of capacity bytes, whole or not at all.
STATUS CopyStoredName(const attachment_file& file, char* out, size_t capacity) {
    if (!out) return NOERROR;
    // The reader leaves file.name empty when name_length passes ATTACHMENT_NAME_MAX, so the first
    // test keeps the copy inside that array. The second keeps a byte for the NUL: with capacity
    // 256 a name of 255 bytes fits, with capacity 255 it does not.
    if (file.name_length > ATTACHMENT_NAME_MAX || file.name_length >= capacity) return STATUS_INTERRUPTED;
    std::memcpy(out, file.name, file.name_length);
    out[file.name_length] = '\0';
    return NOERROR;
}

STATUS Lookup(NOTEHANDLE note, const char* name, attachment_file* file) {
    WORD length = 0;
    STATUS status = WantedName(name, &length);
    return status != NOERROR ? status : FindFileAttachment(note, name, length, file);
}

}  // namespace

BOOL FileAttachmentExistsFromInternalSized(NOTEHANDLE note, char* name, size_t capacity, BOOL first) {
    if (!name || capacity == 0) return FALSE;
    attachment_file file;
    // An empty buffer without first set goes on to the named lookup, where it matches only a
    // stored name of length 0.
    if (first && name[0] == '\0') {
        if (FindFileAttachment(note, nullptr, 0, &file) != NOERROR) return FALSE;
        return CopyStoredName(file, name, capacity) == NOERROR;
    }
    // The buffer holds the wanted name: it is read only within its capacity.
    if (!std::memchr(name, '\0', capacity)) return FALSE;
    return Lookup(note, name, &file) == NOERROR;
}

BOOL FileAttachmentExistsFromInternal(NOTEHANDLE note, char* name, BOOL first) {
    return FileAttachmentExistsFromInternalSized(note, name, ATTACHMENT_NAME_MAX + 1, first);
}

STATUS ExternalFileNameFromInternalSized(NOTEHANDLE note, const char* name, char* externalName, size_t capacity) {
    if (externalName && capacity == 0) return STATUS_BAD_ARGUMENT;
    // The output is cleared before the wanted name is read, so name and externalName must not be
    // the same buffer.
    if (externalName) externalName[0] = '\0';
    attachment_file file;
    STATUS status = Lookup(note, name, &file);
    return status != NOERROR ? status : CopyStoredName(file, externalName, capacity);
}

STATUS ExternalFileNameFromInternal(NOTEHANDLE note, const char* name, char* externalName) {
    return ExternalFileNameFromInternalSized(note, name, externalName, ATTACHMENT_NAME_MAX + 1);
}

STATUS GetFirstFileAttachmentNameSized(NOTEHANDLE note, char* name, size_t capacity) {
    if (!name || capacity == 0) return STATUS_BAD_ARGUMENT;
    name[0] = '\0';
    attachment_file file;
    STATUS status = FindFileAttachment(note, nullptr, 0, &file);
    return status != NOERROR ? status : CopyStoredName(file, name, capacity);
}

STATUS GetFirstFileAttachmentName(NOTEHANDLE note, char* name) {
    return GetFirstFileAttachmentNameSized(note, name, ATTACHMENT_NAME_MAX + 1);
}

STATUS FileSizeFromInternal(DBHANDLE db, NOTEHANDLE note, const char* name, DWORD* size, BOOL objectSize) {
    if (!size) return NOERROR;
    *size = 0;
    attachment_file file;
    STATUS status = Lookup(note, name, &file);
    if (status != NOERROR) return status;
    // The file size comes from the $FILE value already read; only the object size below asks the
    // database, and so only that path uses db.
    if (!objectSize) {
        *size = file.file_size;
        return NOERROR;
    }
    return NSFDbGetObjectSize(db, file.object_id, OBJECT_FILE, size, nullptr, nullptr);
}

STATUS FileTimeDateFromInternal(NOTEHANDLE note, const char* name, TIMEDATE* timeDate, BOOL created) {
    if (!timeDate) return NOERROR;
    attachment_file file;
    STATUS status = Lookup(note, name, &file);
    // A failed lookup leaves *timeDate as the caller had it, unlike the size above, which is set
    // to 0 first.
    if (status == NOERROR) *timeDate = created ? file.created : file.modified;
    return status;
}
