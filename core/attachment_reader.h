// The one way the MIME and file conversions read a file attachment: its
// $FILE item found by name, its file object checked against the value, and
// its bytes, inflated by the platform when the object is stored compressed.
#ifndef CORE_ATTACHMENT_READER_H
#define CORE_ATTACHMENT_READER_H

#include "platform/timedate.h"
#include "platform/types.h"

// Longest attachment name the platform keeps; every name buffer of this
// subsystem holds it and a NUL.
constexpr WORD ATTACHMENT_NAME_MAX = 255;

// The file object of a $FILE value in native form (ODS type 58: 36 bytes
// on disk, 40 here), as ODSReadMemory and ODSWriteMemory move it.
struct FILEOBJECT_NATIVE {
    WORD ObjectType;  // 0: file
    DWORD ObjectID;
    WORD FileNameLength;
    WORD HostType;
    WORD CompressionType;
    WORD FileAttributes;
    WORD Flags;
    DWORD FileSize;
    TIMEDATE FileCreated;
    TIMEDATE FileModified;
};
static_assert(sizeof(FILEOBJECT_NATIVE) == 40, "FILEOBJECT_NATIVE size");

// A $FILE item's file object. Filled only from a value whose type word is
// 3 and whose 36-byte file object and stored name lie inside it.
struct attachment_file {
    BLOCKID item;           // the $FILE item (for NSFNoteExtractFile, NSFNoteDetachFile)
    DWORD object_id;
    WORD compression_type;  // 0: the object holds the file's bytes as they are
    WORD host_type;
    WORD file_attributes;
    WORD flags;
    DWORD file_size;        // the file's size, whatever the object's
    TIMEDATE created;
    TIMEDATE modified;
    WORD name_length;       // the stored name's length, which may pass ATTACHMENT_NAME_MAX
    // The stored name and a NUL; empty when name_length passes
    // ATTACHMENT_NAME_MAX (such a name is never cut: cut, it names another).
    char name[ATTACHMENT_NAME_MAX + 1];
};

// Finds the note's $FILE item whose stored name has nameLength bytes and
// equals name without regard to case; a null name finds the first $FILE.
// 0 and the file object; 546 when there is none; 257 when a $FILE on the way
// is damaged (short value, type word not 3, name length passing the value);
// the item walk's status otherwise.
STATUS FindFileAttachment(NOTEHANDLE note, const char* name, WORD nameLength, attachment_file* found);

// Reads exactly file.file_size bytes of the attachment into a new heap
// block (std::malloc) of file_size + 1 bytes, a NUL after the file; the
// caller frees it with std::free. Compression type 0 reads the object
// itself; any other extracts the file through the platform
// (NSFNoteExtractFile) to a temporary file in temp_directory that is read
// and removed on every path. 257 when the object is shorter than the file
// size or the extracted file has another size; 263 when memory runs out;
// the platform's status otherwise. On failure *bytes is null, *length 0.
STATUS ReadAttachmentBytes(NOTEHANDLE note, const attachment_file& file, unsigned char** bytes, DWORD* length);

// FindFileAttachment by a NUL-terminated name, then ReadAttachmentBytes.
STATUS ReadAttachmentByName(NOTEHANDLE note, const char* name, unsigned char** bytes, DWORD* length);

#endif
