/*
 * Finds a note's $FILE items, decodes their file objects and loads the attachment's bytes into a
 * heap block. FindFileAttachment walks the items and has ReadFileObject check and decode each
 * value it reaches, until one matches. ReadAttachmentBytes then takes the resulting
 * attachment_file and picks the source by compression type: ReadObject for the database object,
 * ReadExtracted for a temporary file. The block passes to the caller only after a complete read.
 */
#include "core/attachment_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

const char kFileItem[] = "$FILE";
const WORD kFileItemLength = 5;

// Reads the file object of one $FILE value; 257 for a value that cannot hold
// what it claims. When name is given, *matches tells whether the stored name
// is that name.
STATUS ReadFileObject(BLOCKID item, BLOCKID value, DWORD length, const char* name, WORD nameLength,
                      attachment_file* out, bool* matches) {
    // The type word and the canonical file object come to 2 + 36 = 38 bytes; the stored name
    // starts right after them.
    const DWORD fixed = 2 + FILEOBJECT_CANONICAL_SIZE;
    if (length < fixed) return STATUS_INTERRUPTED;
    unsigned char* p = static_cast<unsigned char*>(OSLockBlock(value));
    if (!p) return ERR_BAD_HANDLE;
    STATUS status = NOERROR;
    FILEOBJECT_NATIVE object;
    WORD type = static_cast<WORD>(p[0] | (p[1] << 8));
    void* source = p + 2;
    ODSReadMemory(&source, _FILEOBJECT, &object, 1);
    // length is at least fixed here, so the subtraction cannot wrap. A value of 48 bytes leaves 10
    // for the name, and a FileNameLength of 11 is refused before the name is compared or copied.
    if (type != TYPE_OBJECT || object.FileNameLength > length - fixed) {
        status = STATUS_INTERRUPTED;
    } else {
        const char* stored = reinterpret_cast<const char*>(p + fixed);
        *matches = !name || (object.FileNameLength == nameLength && strncasecmp(stored, name, nameLength) == 0);
        if (*matches) {
            out->item = item;
            out->object_id = object.ObjectID;
            out->compression_type = object.CompressionType;
            out->host_type = object.HostType;
            out->file_attributes = object.FileAttributes;
            out->flags = object.Flags;
            out->file_size = object.FileSize;
            out->created = object.FileCreated;
            out->modified = object.FileModified;
            out->name_length = object.FileNameLength;
            out->name[0] = '\0';
            // A longer name still counts as found, with name_length telling its true length;
            // copying it would run past the name array.
            if (object.FileNameLength <= ATTACHMENT_NAME_MAX) {
                std::memcpy(out->name, stored, object.FileNameLength);
                out->name[object.FileNameLength] = '\0';
            }
        }
    }
    OSUnlockBlock(value);
    return status;
}

// The directory is joined to the file name without a separator, so it has to end in a slash, as
// the fallback does.
const char* TempDirectory() { return temp_directory_len > 0 ? temp_directory : "/tmp/"; }

// Reads a whole file that must hold exactly size bytes into buffer.
STATUS ReadExactFile(const char* path, unsigned char* buffer, DWORD size) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return ERR_FILE_IO;
    STATUS status = NOERROR;
    struct stat info;
    // The size is compared before any byte is read, so a file of another length never reaches the
    // buffer. The fgetc at the end catches a file that grew after fstat.
    if (fstat(fileno(file), &info) != 0) status = ERR_FILE_IO;
    else if (static_cast<unsigned long long>(info.st_size) != size) status = STATUS_INTERRUPTED;
    else if (size && std::fread(buffer, 1, size, file) != size) status = ERR_FILE_IO;
    else if (std::fgetc(file) != EOF) status = STATUS_INTERRUPTED;
    std::fclose(file);
    return status;
}

STATUS ReadExtracted(NOTEHANDLE note, const attachment_file& file, unsigned char* buffer) {
    char path[TEMP_DIRECTORY_MAX + 2 + 16];
    std::snprintf(path, sizeof path, "%sdovraXXXXXX", TempDirectory());
    // mkstemp creates the file under a unique name and fills in the X's of path. Only the name is
    // needed from here on, so the descriptor is closed at once and the platform writes to the
    // path.
    int fd = mkstemp(path);
    if (fd < 0) return ERR_FILE_IO;
    close(fd);
    STATUS status = NSFNoteExtractFile(note, file.item, path, nullptr);
    if (status == NOERROR) status = ReadExactFile(path, buffer, file.file_size);
    std::remove(path);
    return status;
}

STATUS ReadObject(NOTEHANDLE note, const attachment_file& file, unsigned char* buffer) {
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    DWORD objectSize = 0;
    STATUS status = NSFDbGetObjectSize(db, file.object_id, OBJECT_FILE, &objectSize, nullptr, nullptr);
    if (status != NOERROR) return status;
    // A larger object is accepted, and only its first file_size bytes are read.
    if (objectSize < file.file_size) return STATUS_INTERRUPTED;
    // An empty file needs no read; the caller still gets a one-byte block holding the NUL.
    if (file.file_size == 0) return NOERROR;
    DHANDLE memory = NULLHANDLE;
    status = NSFDbReadObject(db, file.object_id, 0, file.file_size, &memory);
    if (status != NOERROR) return status;
    const void* bytes = OSLockObject(memory);
    if (!bytes) status = ERR_BAD_HANDLE;
    else std::memcpy(buffer, bytes, file.file_size);
    if (bytes) OSUnlockObject(memory);
    // The handle from NSFDbReadObject is this function's to free, also when the lock failed, but
    // it is unlocked only if it was locked.
    OSMemFree(memory);
    return status;
}

}  // namespace

STATUS FindFileAttachment(NOTEHANDLE note, const char* name, WORD nameLength, attachment_file* found) {
    if (!found) return STATUS_BAD_ARGUMENT;
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, kFileItem, kFileItemLength, &item, &type, &value, &length);
    while (status == NOERROR) {
        bool matches = false;
        status = ReadFileObject(item, value, length, name, nameLength, found, &matches);
        // The first match wins, and later items are not looked at. A damaged value ends the search
        // too, even if a good match follows it.
        if (status != NOERROR || matches) return status;
        // item goes in as the one just examined and comes back as the next; when none is left, the
        // status of this call ends the loop and becomes the result.
        status = NSFItemInfoNext(note, item, kFileItem, kFileItemLength, &item, &type, &value, &length);
    }
    return status;
}

STATUS ReadAttachmentBytes(NOTEHANDLE note, const attachment_file& file, unsigned char** bytes, DWORD* length) {
    if (!bytes || !length) return STATUS_BAD_ARGUMENT;
    *bytes = nullptr;
    *length = 0;
    // One byte more for the NUL: a size of 0xFFFFFFFF cannot be a file here.
    if (file.file_size == 0xFFFFFFFFUL) return STATUS_INTERRUPTED;
    // The size is widened before the 1 is added, so the sum is not made in 32 bits. A 10-byte file
    // gets 11 bytes.
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(file.file_size) + 1));
    if (!buffer) return STATUS_OUT_OF_MEMORY;
    STATUS status = file.compression_type == 0 ? ReadObject(note, file, buffer) : ReadExtracted(note, file, buffer);
    if (status != NOERROR) {
        std::free(buffer);
        return status;
    }
    buffer[file.file_size] = '\0';
    *bytes = buffer;
    *length = file.file_size;
    return NOERROR;
}

STATUS ReadAttachmentByName(NOTEHANDLE note, const char* name, unsigned char** bytes, DWORD* length) {
    if (bytes) *bytes = nullptr;
    if (length) *length = 0;
    if (!name || !bytes || !length) return STATUS_BAD_ARGUMENT;
    size_t nameLength = std::strlen(name);
    // An empty name is refused here, since FindFileAttachment would take it as a search for a
    // stored name of length 0.
    if (nameLength == 0 || nameLength > ATTACHMENT_NAME_MAX) return STATUS_BAD_ARGUMENT;
    attachment_file file;
    STATUS status = FindFileAttachment(note, name, static_cast<WORD>(nameLength), &file);
    return status != NOERROR ? status : ReadAttachmentBytes(note, file, bytes, length);
}
