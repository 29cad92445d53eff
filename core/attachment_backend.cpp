/*
 * Stores files as attachments of a note: the bytes go into a database object, and a $FILE item on
 * the note names that object. One entry point takes the bytes from a caller's buffer, the other
 * from an attachment of another note. Both write the object first and the item second, and free
 * the object again if the item cannot be added, so a failure leaves no object without a $FILE.
 * Only the copy saves its note; after a create from a buffer that is left to the caller.
 */
#include "core/attachment_backend.h"

#include <cstdio>
#include <cstring>

#include "core/status.h"
#include "core/attachment_reader.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

const WORD kFileItemFlags = ITEM_SIGN | ITEM_SEAL | ITEM_SUMMARY;
const size_t kShortNameMax = 23;  // longer names are copied as "att<n><ext>"
const int kFirstNumber = 2;
const int kLastNumber = 999;

// Platform statuses carry flag bits above the low 14.
STATUS WithoutFlags(STATUS status) { return static_cast<STATUS>(status & 0x3FFF); }

// Refuses a null, empty or overlong name and leaves *length alone then. The upper limit is also
// what lets FreeName copy a name and its terminator into a buffer of ATTACHMENT_NAME_MAX + 1
// bytes.
STATUS NameLength(const char* name, WORD* length) {
    if (!name) return STATUS_BAD_ARGUMENT;
    size_t n = std::strlen(name);
    if (n == 0 || n > ATTACHMENT_NAME_MAX) return STATUS_BAD_ARGUMENT;
    *length = static_cast<WORD>(n);
    return NOERROR;
}

DBHANDLE DatabaseOf(NOTEHANDLE note) {
    // Starts out null because the call's own result is not looked at; callers test the handle
    // instead.
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    return db;
}

// Appends a $FILE naming the object; the note takes the value block. The
// item's block id comes back for a later detach.
STATUS AppendFileItem(NOTEHANDLE note, DWORD objectId, const char* name, WORD nameLength, WORD compression,
                      DWORD fileSize, BLOCKID* item) {
    // The value is a two-byte type, the canonical FILEOBJECT, then the name without a terminator,
    // whose length stands in the FILEOBJECT.
    DWORD size = 2 + FILEOBJECT_CANONICAL_SIZE + nameLength;
    DHANDLE value = NULLHANDLE;
    STATUS status = OSMemAlloc(0, size, &value);
    if (status != NOERROR) return status;
    unsigned char* p = static_cast<unsigned char*>(OSLockObject(value));
    if (!p) {
        OSMemFree(value);
        return ERR_BAD_HANDLE;
    }
    FILEOBJECT_NATIVE object;
    std::memset(&object, 0, sizeof object);
    object.ObjectType = OBJECT_FILE;
    object.ObjectID = objectId;
    object.FileNameLength = nameLength;
    object.CompressionType = compression;
    object.FileSize = fileSize;
    // The type word goes in low byte first.
    p[0] = TYPE_OBJECT & 0xFF;
    p[1] = TYPE_OBJECT >> 8;
    void* cursor = p + 2;
    ODSWriteMemory(&cursor, _FILEOBJECT, &object, 1);
    std::memcpy(p + 2 + FILEOBJECT_CANONICAL_SIZE, name, nameLength);
    OSUnlockObject(value);
    BLOCKID block = {value, 0};
    status = NSFItemAppendObject(note, kFileItemFlags, "$FILE", 5, block, size, TRUE);
    // The note takes the block only on success, so until then it is freed here. The object stays
    // the caller's to free.
    if (status != NOERROR) {
        OSMemFree(value);
        return status;
    }
    *item = block;
    return NOERROR;
}

// A new object of the database holding the bytes of the memory block.
STATUS WriteNewObject(DBHANDLE db, DHANDLE bytes, DWORD length, DWORD* objectId) {
    STATUS status = NSFDbAllocObject(db, length, NOTE_CLASS_OBJECT, 0, objectId);
    if (status != NOERROR) return status;
    status = NSFDbWriteObject(db, *objectId, bytes, 0, length);
    // An object that could not be filled is freed at once, so on failure the caller has nothing to
    // release.
    if (status != NOERROR) NSFDbFreeObject(db, *objectId);
    return status;
}

// The name the copy takes in the target: the name itself when free, else
// the first free numbered one. 260 when all are taken.
STATUS FreeName(NOTEHANDLE target, const char* name, WORD nameLength, char* out) {
    attachment_file found;
    STATUS status = FindFileAttachment(target, name, nameLength, &found);
    if (status == ERR_ITEM_NOT_FOUND) {
        std::memcpy(out, name, nameLength);
        out[nameLength] = '\0';
        return NOERROR;
    }
    if (status != NOERROR) return status;
    const char* dot = std::strrchr(name, '.');
    // Without a dot the extension is the empty end of the name and the number goes last. Only the
    // last dot counts: "a.tar.gz" gives "a.tar_2.gz".
    const char* extension = dot ? dot : name + nameLength;
    int stem = static_cast<int>(extension - name);
    // "report.txt" is tried as "report_2.txt", then "report_3.txt", up to 999. A 26-character name
    // such as "quarterly-figures-2020.txt" becomes "att2.txt", dropping its stem.
    for (int number = kFirstNumber; number <= kLastNumber; ++number) {
        int written = nameLength <= kShortNameMax
                          ? std::snprintf(out, ATTACHMENT_NAME_MAX + 1, "%.*s_%d%s", stem, name, number, extension)
                          : std::snprintf(out, ATTACHMENT_NAME_MAX + 1, "att%d%s", number, extension);
        // A long name can be nearly all extension, so even the "att" form may not fit; a truncated
        // name is refused rather than used.
        if (written < 0 || written > ATTACHMENT_NAME_MAX) return STATUS_BAD_ARGUMENT;
        status = FindFileAttachment(target, out, static_cast<WORD>(written), &found);
        if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
        if (status != NOERROR) return status;
    }
    out[0] = '\0';
    return STATUS_TARGET_EXISTS;
}

}  // namespace

// The database argument is ignored: the object must live in the database of the note that refers
// to it, so the handle is taken from the note.
STATUS CreateAttachmentBackendFromBuffer(DBHANDLE, NOTEHANDLE note, const char* name, const void* bytes,
                                         DWORD length) {
    WORD nameLength = 0;
    STATUS status = NameLength(name, &nameLength);
    if (status != NOERROR) return status;
    // A null buffer is accepted only with length 0, which makes an empty attachment.
    if (!bytes && length) return STATUS_BAD_ARGUMENT;
    DBHANDLE db = DatabaseOf(note);
    if (!db) return STATUS_BAD_ARGUMENT;

    // The object is written from a memory handle, not a pointer, hence this temporary copy, freed
    // whether or not the write succeeds.
    DHANDLE copy = NULLHANDLE;
    status = OSMemoryAllocate(0, length, &copy);
    if (status != NOERROR) return WithoutFlags(status);
    void* p = OSLockObject(copy);
    if (!p) {
        OSMemFree(copy);
        return WithoutFlags(ERR_BAD_HANDLE);
    }
    if (length) std::memcpy(p, bytes, length);
    OSUnlockObject(copy);
    DWORD objectId = 0;
    status = WriteNewObject(db, copy, length, &objectId);
    OSMemFree(copy);
    if (status != NOERROR) return WithoutFlags(status);

    BLOCKID item;
    status = AppendFileItem(note, objectId, name, nameLength, 0, length, &item);
    if (status != NOERROR) NSFDbFreeObject(db, objectId);
    return WithoutFlags(status);
}

// newName may be null; otherwise it needs room for ATTACHMENT_NAME_MAX + 1 bytes. It is emptied
// first and filled only once the target is saved, so it stays empty on every failure.
STATUS CopyAttachmentBackend(DBHANDLE, NOTEHANDLE source, NOTEHANDLE target, const char* name, char* newName) {
    if (newName) newName[0] = '\0';
    WORD nameLength = 0;
    STATUS status = NameLength(name, &nameLength);
    if (status != NOERROR) return status;
    attachment_file file;
    status = FindFileAttachment(source, name, nameLength, &file);
    // A source without that attachment is reported like an invalid name.
    if (status == ERR_ITEM_NOT_FOUND) return STATUS_BAD_ARGUMENT;
    if (status != NOERROR) return WithoutFlags(status);

    char copyName[ATTACHMENT_NAME_MAX + 1];
    // The name is settled before any object is made, so running out of names leaves nothing to
    // undo.
    status = FreeName(target, name, nameLength, copyName);
    if (status != NOERROR) return WithoutFlags(status);

    DBHANDLE sourceDb = DatabaseOf(source);
    DBHANDLE targetDb = DatabaseOf(target);
    if (!sourceDb || !targetDb) return STATUS_BAD_ARGUMENT;
    DWORD size = 0;
    status = NSFDbGetObjectSize(sourceDb, file.object_id, OBJECT_FILE, &size, nullptr, nullptr);
    DHANDLE bytes = NULLHANDLE;
    if (status == NOERROR) status = NSFDbReadObject(sourceDb, file.object_id, 0, size, &bytes);
    if (status != NOERROR) return WithoutFlags(status);
    DWORD objectId = 0;
    status = WriteNewObject(targetDb, bytes, size, &objectId);
    OSMemFree(bytes);
    if (status != NOERROR) return WithoutFlags(status);

    BLOCKID item;
    // The bytes are copied as stored, without decompressing, so the source's compression type and
    // file size must go along with them.
    status = AppendFileItem(target, objectId, copyName, static_cast<WORD>(std::strlen(copyName)),
                            file.compression_type, file.file_size, &item);
    if (status == NOERROR) {
        status = NSFNoteUpdate(target, UPDATE_FORCE);
        // The note in memory still holds the new $FILE: only it goes, by its
        // own block (deleting by name would take every attachment).
        if (status != NOERROR) NSFNoteDetachFile(target, item);
    }
    if (status != NOERROR) {
        NSFDbFreeObject(targetDb, objectId);
        return WithoutFlags(status);
    }
    if (newName) std::snprintf(newName, ATTACHMENT_NAME_MAX + 1, "%s", copyName);
    return NOERROR;
}
