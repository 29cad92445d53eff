// File attachments: a database object holding the file's bytes and a $FILE
// item holding the file object that names it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/failure_switches.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace nsf {
namespace {

const WORD kAttachmentItemFlags = ITEM_SIGN | ITEM_SEAL | ITEM_SUMMARY;
const size_t kMaxAttachmentName = 255;

// Innards[0] gets hundredths of a second since midnight and the low 24 bits of Innards[1] the
// Julian day; day 0, 1 January 1970, is 2440588.
TIMEDATE TimeDateOfUnix(time_t seconds) {
    long long s = static_cast<long long>(seconds);
    // Rounds towards the earlier day, also before 1970: -1 gives day -1 and 86399 seconds, so
    // 8639900 hundredths. Plain division would give day 0 and a negative time that wraps in the
    // DWORD.
    long long day = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    TIMEDATE td;
    td.Innards[0] = static_cast<DWORD>((s - day * 86400) * 100);
    td.Innards[1] = static_cast<DWORD>(day + 2440588) & 0x00FFFFFF;
    return td;
}

// Takes '/' and '\\' alike, so "C:\\dir/a.txt" gives "a.txt". A path ending in a separator gives
// an empty name, which NSFNoteAttachFile refuses.
std::string LastComponent(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// The bytes are complete only on NOERROR. The caller takes the file's times from info.
STATUS ReadWholeFile(const char* path, std::vector<unsigned char>* bytes, struct stat* info) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return errno == ENOENT ? ERR_FILE_NOT_FOUND : ERR_FILE_IO;
    STATUS status = NOERROR;
    // Asks the open file, not the path, so size and times belong to the file being read even if
    // the path is replaced meanwhile.
    if (fstat(fileno(file), info) != 0 || !S_ISREG(info->st_mode)) {
        status = ERR_FILE_IO;
    } else if (static_cast<unsigned long long>(info->st_size) > 0x40000000ULL) {
        status = ERR_ITEM_TOO_BIG;
    } else {
        bytes->resize(static_cast<size_t>(info->st_size));
        // An empty file needs no read. One that shrank since fstat comes up short and fails
        // instead of being attached with a tail of zeros.
        if (!bytes->empty() && std::fread(bytes->data(), 1, bytes->size(), file) != bytes->size()) status = ERR_FILE_IO;
    }
    std::fclose(file);
    return status;
}

// The file object of a $FILE item, checked against the value's length.
struct FileObject {
    DWORD object_id;
    // 0 means the object holds the bytes as they are; any other value is read as a zlib stream.
    WORD compression;
    // Size of the file itself, before compression, not of the stored object.
    DWORD file_size;
    std::string name;
};

// The value is a type word, the fixed-size file object, then the name without a NUL. out is
// written only when all checks pass.
STATUS ReadFileObject(const Item& item, FileObject* out) {
    const unsigned char* p = static_cast<const unsigned char*>(OSLockObject(item.value));
    if (!p) return ERR_BAD_HANDLE;
    STATUS status = NOERROR;
    // The length test comes first: it keeps GetWord inside the value and the subtraction below
    // from wrapping.
    if (item.length < 2 + FILEOBJECT_CANONICAL_SIZE || GetWord(p) != TYPE_OBJECT) {
        status = ERR_BAD_ITEM_TYPE;
    } else {
        const unsigned char* object = p + 2;
        WORD nameLength = GetWord(object + 6);
        if (nameLength > item.length - 2 - FILEOBJECT_CANONICAL_SIZE) {
            status = ERR_DB_CORRUPT;
        } else {
            out->object_id = GetDword(object + 2);
            out->compression = GetWord(object + 10);
            out->file_size = GetDword(object + 16);
            out->name.assign(reinterpret_cast<const char*>(object + FILEOBJECT_CANONICAL_SIZE), nameLength);
        }
    }
    OSUnlockObject(item.value);
    return status;
}

// Finds the item by its block, whatever the item is called; ReadFileObject then refuses one that
// is no file object.
STATUS FindAttachmentItem(Note* note, BLOCKID item, long* index, FileObject* object) {
    *index = ItemIndexOfBlock(*note, item);
    if (*index < 0) return ERR_ATTACHMENT_NOT_FOUND;
    return ReadFileObject(note->items[*index], object);
}

// Returns the index of the first match, or -1. Items that cannot be read are passed over, so one
// damaged attachment does not hide the others. After -1, object may still hold the last item read.
long FindAttachmentByName(Note* note, const char* name, FileObject* object) {
    size_t length = std::strlen(name);
    for (long i = FindItem(*note, "$FILE", 5, 0); i >= 0; i = FindItem(*note, "$FILE", 5, i + 1)) {
        if (ReadFileObject(note->items[i], object) != NOERROR) continue;
        // The cast cuts long names: 65541 bytes would pass as 5. Comparing the uncut length keeps
        // such a name from matching.
        if (NamesEqual(object->name, name, static_cast<WORD>(length)) && object->name.size() == length) return i;
    }
    return -1;
}

// Inflates a zlib stream into file, which must come to exactly size bytes:
// a stream that fails, ends short or has more to give is damaged.
STATUS InflateTo(const std::vector<unsigned char>& stored, DWORD size, FILE* file) {
    z_stream stream;
    // Zeroed allocator fields make zlib use its default allocation functions.
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK) return ERR_MEMORY;
    stream.next_in = const_cast<Bytef*>(stored.data());
    stream.avail_in = static_cast<uInt>(stored.size());
    unsigned char out[65536];
    DWORD remaining = size;
    STATUS status = NOERROR;
    // For a size of 100000 the rooms are at most 65536, then 34464, then 1 if the stream's end has
    // not been reported by then.
    for (;;) {
        // Once the file size is out, one byte of room shows whether the
        // stream has more.
        uInt room = remaining == 0 ? 1 : remaining < sizeof out ? static_cast<uInt>(remaining) : sizeof out;
        stream.next_out = out;
        stream.avail_out = room;
        int rc = inflate(&stream, Z_NO_FLUSH);
        DWORD produced = room - stream.avail_out;
        // Only the one-byte probe can get here, since otherwise the room is never more than what
        // remains.
        if (produced > remaining) {
            status = ERR_DB_CORRUPT;
            break;
        }
        if (produced && std::fwrite(out, 1, produced, file) != produced) {
            status = ERR_FILE_IO;
            break;
        }
        remaining -= produced;
        if (rc == Z_STREAM_END) {
            if (remaining) status = ERR_DB_CORRUPT;
            break;
        }
        // Input that ends early lands here too: inflate can make no progress and returns
        // Z_BUF_ERROR, which ends the loop.
        if (rc != Z_OK) {
            status = rc == Z_MEM_ERROR ? ERR_MEMORY : ERR_DB_CORRUPT;
            break;
        }
    }
    inflateEnd(&stream);
    return status;
}

STATUS ExtractTo(Note* note, const FileObject& object, const char* fileName) {
    std::vector<unsigned char> bytes;
    STATUS status = ReadObjectBytes(*note->db, object.object_id, &bytes);
    if (status != NOERROR) return status;
    // Checked before the file is opened, because "wb" empties a file already there. An object
    // longer than the file size is accepted and only file_size bytes are written.
    if (object.compression == 0 && object.file_size > bytes.size()) return ERR_DB_CORRUPT;
    FILE* file = std::fopen(fileName, "wb");
    if (!file) return ERR_FILE_IO;
    if (object.compression != 0) {
        status = InflateTo(bytes, object.file_size, file);
    } else if (object.file_size && std::fwrite(bytes.data(), 1, object.file_size, file) != object.file_size) {
        status = ERR_FILE_IO;
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show here. An earlier
    // failure keeps its status.
    if (std::fclose(file) != 0 && status == NOERROR) status = ERR_FILE_IO;
    // Leaves no partial file behind; what the path held before is already gone.
    if (status != NOERROR) std::remove(fileName);
    return status;
}

// The bytes as they go into the object: deflated for the compressing
// encoding, with the compression type that says so.
STATUS EncodeForObject(WORD encodingType, std::vector<unsigned char>* bytes, WORD* compression) {
    *compression = 0;
    if (encodingType != ATTACH_ENCODING_COMPRESS) return NOERROR;
    // Room for the worst case, so compress2 cannot run out of output space; length then becomes
    // the real size.
    uLongf length = compressBound(static_cast<uLong>(bytes->size()));
    std::vector<unsigned char> deflated(length);
    int rc = compress2(deflated.data(), &length, bytes->data(), static_cast<uLong>(bytes->size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return ERR_MEMORY;
    deflated.resize(length);
    bytes->swap(deflated);
    *compression = FILE_COMPRESSION_DEFLATE;
    return NOERROR;
}

}  // namespace
}  // namespace nsf

using namespace nsf;

extern "C" {

// The object is written before the item that names it, so the note never gets an item pointing at
// an unfilled object.
STATUS NSFNoteAttachFile(NOTEHANDLE note, const char* itemName, WORD itemNameLength, const char* pathName,
                         const char* originalPathName, WORD encodingType) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    if (!itemName || !pathName || !*pathName) return ERR_BAD_PARAMETER;
    // The stored name prefers the original path, so a temporary file can be attached under its
    // proper name.
    std::string name = LastComponent(originalPathName && *originalPathName ? originalPathName : pathName);
    if (name.empty() || name.size() > kMaxAttachmentName) return ERR_BAD_PARAMETER;
    std::vector<unsigned char> bytes;
    struct stat info;
    STATUS status = ReadWholeFile(pathName, &bytes, &info);
    if (status != NOERROR) return status;
    if (failure_switches::Fires(failure_switches::kObjectWrite)) return ERR_DISK_FULL;
    // Taken before EncodeForObject swaps in the deflated bytes; InflateTo later needs this size to
    // match exactly.
    DWORD fileSize = static_cast<DWORD>(bytes.size());
    WORD compression = 0;
    status = EncodeForObject(encodingType, &bytes, &compression);
    if (status != NOERROR) return status;

    DWORD objectId = 0;
    status = AllocObject(*n->db, static_cast<DWORD>(bytes.size()), NOTE_CLASS_OBJECT, &objectId);
    if (status != NOERROR) return status;
    status = WriteObjectBytes(*n->db, objectId, bytes.data(), 0, static_cast<DWORD>(bytes.size()));
    if (status == NOERROR) {
        // Zero-filled, so header fields not set below are 0. The offsets are those ReadFileObject
        // uses after the type word, which is passed separately as TYPE_OBJECT.
        std::vector<unsigned char> value(FILEOBJECT_CANONICAL_SIZE + name.size(), 0);
        unsigned char* p = value.data();
        PutWord(p + 0, OBJECT_FILE);
        PutDword(p + 2, objectId);
        PutWord(p + 6, static_cast<WORD>(name.size()));
        PutWord(p + 10, compression);
        PutDword(p + 16, fileSize);
        TIMEDATE created = TimeDateOfUnix(info.st_ctime), modified = TimeDateOfUnix(info.st_mtime);
        PutDword(p + 20, created.Innards[0]);
        PutDword(p + 24, created.Innards[1]);
        PutDword(p + 28, modified.Innards[0]);
        PutDword(p + 32, modified.Innards[1]);
        std::memcpy(p + FILEOBJECT_CANONICAL_SIZE, name.data(), name.size());
        status = AppendValue(*n, kAttachmentItemFlags, NameOf(itemName, itemNameLength), TYPE_OBJECT, value.data(),
                             static_cast<DWORD>(value.size()));
    }
    // Without an item nothing would refer to the object, so it is given back.
    if (status != NOERROR) FreeObject(*n->db, objectId);
    return status;
}

STATUS NSFNoteExtractFile(NOTEHANDLE note, BLOCKID item, const char* fileName, ENCRYPTION_KEY* decryptionKey) {
    (void)decryptionKey;
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    if (!fileName || !*fileName) return ERR_BAD_PARAMETER;
    long index;
    FileObject object;
    STATUS status = FindAttachmentItem(n, item, &index, &object);
    return status != NOERROR ? status : ExtractTo(n, object, fileName);
}

// The file object is read first because the object's id exists only in the value freed below.
STATUS NSFNoteDetachFile(NOTEHANDLE note, BLOCKID item) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    long index;
    FileObject object;
    STATUS status = FindAttachmentItem(n, item, &index, &object);
    if (status != NOERROR) return status;
    // The stored note still refers to the object until the note is updated.
    n->objects_to_free.push_back(object.object_id);
    // Freed before the erase, which drops the handle. Later items move down one index, so indexes
    // held across this call are stale.
    OSMemFree(n->items[index].value);
    n->items.erase(n->items.begin() + index);
    return NOERROR;
}

STATUS NSFNoteExtractOLE2Object(NOTEHANDLE note, const char* objectName, const char* fileName,
                                ENCRYPTION_KEY* decryptionKey, BOOL overwrite, DWORD flags) {
    (void)decryptionKey;
    (void)flags;
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    if (!objectName || !fileName || !*fileName) return ERR_BAD_PARAMETER;
    struct stat info;
    // Without overwrite, anything already at the path, even a folder, stops the call before the
    // attachment is looked up.
    if (!overwrite && stat(fileName, &info) == 0) return ERR_FILE_IO;
    FileObject object;
    if (FindAttachmentByName(n, objectName, &object) < 0) return ERR_ATTACHMENT_NOT_FOUND;
    return ExtractTo(n, object, fileName);
}

// Stored under "$FILE", where FindAttachmentByName looks. Only the last component of objectName is
// kept, and a null or empty one falls back to the file's own name.
STATUS NSFNoteAttachOLE2Object(NOTEHANDLE note, const char* fileName, const char* objectName, DWORD flags) {
    (void)flags;
    return NSFNoteAttachFile(note, "$FILE", 5, fileName, objectName, 0);
}

// Removes the first match only; a second attachment of the same name stays. The item's value
// handle serves as the block by which NSFNoteDetachFile finds it again.
STATUS NSFNoteDeleteOLE2Object(NOTEHANDLE note, const char* objectName) {
    Note* n = FindNote(note);
    if (!n) return ERR_BAD_NOTE_HANDLE;
    if (!objectName) return ERR_BAD_PARAMETER;
    FileObject object;
    long index = FindAttachmentByName(n, objectName, &object);
    if (index < 0) return ERR_ITEM_NOT_FOUND;
    BLOCKID block = {n->items[index].value, 0};
    return NSFNoteDetachFile(note, block);
}

}  // extern "C"
