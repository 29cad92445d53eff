/* Databases, notes, items, objects and attachments of the platform stand-in.

   A database is one SQLite file (WAL journal, busy timeout) under the data
   directory. A path is relative to the data directory (or absolute), or
   "server!!path"; every server is this machine. '\\' in a path counts as '/'.

   A note is read whole into memory when opened: every item value is a memory
   handle of platform/memory.h holding the 2-byte data type word followed by
   the value. An item's block id is {that handle, 0}, for the item and for its
   value alike; it stays valid until the item is deleted or the note closed,
   whatever else is added or removed. NSFNoteUpdate writes the whole note in
   one transaction.

   Name lengths: every name is passed with its length, as the platform's
   calls take it; names are compared without regard to case. */
#ifndef PLATFORM_DATABASE_H
#define PLATFORM_DATABASE_H

#include "platform/timedate.h"
#include "platform/types.h"

PLATFORM_BEGIN

typedef DWORD NOTEID;
typedef TIMEDATE DBID;

typedef struct {
    DBID File;
    TIMEDATE Note;
} UNIVERSALNOTEID, UNID;

typedef struct {
    DBID File;
    TIMEDATE Note;
    DWORD Sequence;
    TIMEDATE SequenceTime;
} ORIGINATORID, OID;

typedef struct {
    DBID ID;
    WORD Flags;
    WORD CutoffInterval;
    TIMEDATE Cutoff;
} DBREPLICAINFO;

/* Filled by NSFNoteDecrypt; the stand-in never seals, so it stays zero. */
typedef struct {
    BYTE Key[20];
} ENCRYPTION_KEY;

#define MAXPATH 256
#define MAXUSERNAME 256
#define NSF_INFO_SIZE 128

/* Note classes. */
#define NOTE_CLASS_DOCUMENT 0x0001
#define NOTE_CLASS_FORM 0x0004
#define NOTE_CLASS_VIEW 0x0008
#define NOTE_CLASS_ALL 0x7FFF
/* 0x8000 | class opens the database's default note of that class. */
#define NOTE_ID_SPECIAL 0x8000

/* NSFNoteGetInfo / NSFNoteSetInfo selectors. */
#define _NOTE_DB 0       /* DBHANDLE (get only) */
#define _NOTE_ID 1       /* NOTEID */
#define _NOTE_OID 2      /* ORIGINATORID */
#define _NOTE_CLASS 3    /* WORD */
#define _NOTE_MODIFIED 4 /* TIMEDATE (get only) */

/* NSFNoteUpdate flags. */
#define UPDATE_FORCE 0x0001
#define UPDATE_NOSTUB 0x0200

/* Data types (the word that opens every item value). */
#define TYPE_ERROR 0x0000
#define TYPE_COMPOSITE 0x0001
#define TYPE_OBJECT 0x0003
#define TYPE_NUMBER 0x0300
#define TYPE_NUMBER_RANGE 0x0301
#define TYPE_TIME 0x0400
#define TYPE_TIME_RANGE 0x0401
#define TYPE_TEXT 0x0500
#define TYPE_TEXT_LIST 0x0501
#define TYPE_MIME_PART 0x0019
#define TYPE_FORMULA 0x0600
#define TYPE_RFC822_TEXT 0x0502

/* An RFC 822 text value after its type word: this descriptor in its
   canonical form (ODS type _RFC822ITEMDESC, platform/ods.h: 14 bytes on
   disk), then the native text (NotesNativeLen bytes), the header name, the
   delimiter and the header body as the message carries them. The item
   calls read such a value as its native text. */
typedef struct {
    WORD Version; /* the descriptor's on-disk length */
    DWORD Flags;
    WORD NotesNativeLen;
    WORD RFC822HeaderLen;
    WORD RFC822DelimLen;
    WORD RFC822BodyLen;
} RFC822ITEMDESC;

/* Item flags. */
#define ITEM_SIGN 0x0001
#define ITEM_SEAL 0x0002
#define ITEM_SUMMARY 0x0004

/* Database objects. */
#define OBJECT_FILE 0x0000
#define NOTE_CLASS_OBJECT 0x0001 /* the object class that attachments use */

/* File object of a $FILE value, after the type word 3; canonical
   (little-endian, packed) layout, 36 bytes, the file name follows:
   +0 u16 object type (0 file), +2 u32 object id, +6 u16 file name length,
   +8 u16 host type, +10 u16 compression type, +12 u16 file attributes,
   +14 u16 flags, +16 u32 file size, +20 TIMEDATE created, +28 TIMEDATE
   modified. */
#define FILEOBJECT_CANONICAL_SIZE 36
/* NSFNoteAttachFile's encoding that stores the object compressed, and the
   compression type it writes into the file object. */
#define ATTACH_ENCODING_COMPRESS 0x0900
#define FILE_COMPRESSION_DEFLATE 0x0002

/* ---- Databases ---- */

/* Builds "server!!file" (or the file alone without a server) into
   retPathName, which holds MAXPATH + 1 bytes; ERR_PATH_TOO_LONG (and an
   empty result) when it would not fit. portName is not used. */
STATUS OSPathNetConstruct(const char* portName, const char* serverName, const char* fileName, char* retPathName);

/* Creates an empty database; ERR_DB_EXISTS when the file exists and force is
   not set (force replaces it). The file appears whole or not at all: of
   several processes creating one database at once, exactly one creates it
   and the others get ERR_DB_EXISTS. dbClass is not used. */
STATUS NSFDbCreate(const char* pathName, WORD dbClass, BOOL force);
/* Opens a database: ERR_DB_NOT_FOUND, ERR_DB_NOT_A_DATABASE (not SQLite, or
   SQLite of something else), ERR_DB_CORRUPT, ERR_DB_BUSY. */
STATUS NSFDbOpen(const char* pathName, DBHANDLE* retHandle);
/* Closes the handle; notes still open from it stay usable until closed. */
STATUS NSFDbClose(DBHANDLE handle);
/* Deletes the database file (and its journal files). */
STATUS NSFDbDelete(const char* pathName);
/* canonicalPath: the path as it was opened; expandedPath: the file's full
   path. Either may be null; each holds MAXPATH + 1 bytes. A path asked for
   that does not fit gives ERR_PATH_TOO_LONG and empty texts. */
STATUS NSFDbPathGet(DBHANDLE handle, char* canonicalPath, char* expandedPath);
STATUS NSFDbReplicaInfoGet(DBHANDLE handle, DBREPLICAINFO* retReplicationInfo);
/* The title as the info buffer (NSF_INFO_SIZE bytes, NUL-terminated). */
STATUS NSFDbInfoGet(DBHANDLE handle, char* retBuffer);
STATUS NSFDbInfoSet(DBHANDLE handle, const char* buffer);
/* A new originator id, unique within the database: a new UNID, sequence 0. */
STATUS NSFDbGenerateOID(DBHANDLE handle, ORIGINATORID* retOID);
/* Facts about a stored note; any output may be null. ERR_NOTE_NOT_FOUND. */
STATUS NSFDbGetNoteInfo(DBHANDLE handle, NOTEID noteID, ORIGINATORID* retOID, TIMEDATE* retModified,
                        WORD* retNoteClass);

/* ---- Design notes ---- */

/* The note id of the design note of that class whose $TITLE (or one of its
   '|'-separated aliases) equals name without regard to case;
   ERR_DESIGN_NOT_FOUND when there is none. */
STATUS NIFFindDesignNote(DBHANDLE handle, const char* name, WORD noteClass, NOTEID* retNoteID);

/* ---- Notes ---- */

/* Opens a stored note; flags are not used. noteID 0x8000 | class opens the
   default note of the class (for views: the view whose $Flags holds 'D',
   else the first view); ERR_NO_DEFAULT_VIEW when there is none. */
STATUS NSFNoteOpen(DBHANDLE handle, NOTEID noteID, WORD flags, NOTEHANDLE* retNote);
STATUS NSFNoteOpenByUNID(DBHANDLE handle, const UNID* unid, WORD flags, NOTEHANDLE* retNote);
/* A new document with a new originator id and note id 0 until updated. */
STATUS NSFNoteCreate(DBHANDLE handle, NOTEHANDLE* retNote);
/* A copy in memory of the note, items, class, note id and originator id
   included; the caller gives it a new OID and note id 0 to make it new. */
STATUS NSFNoteCopy(NOTEHANDLE note, NOTEHANDLE* retCopy);
/* Frees the note and all its item values. */
STATUS NSFNoteClose(NOTEHANDLE note);
/* Stores the note in one transaction. Without UPDATE_FORCE a note changed
   in the database since it was opened gives ERR_NOTE_CONFLICT. A note id 0
   gets a new id (a multiple of 4); ERR_UNID_IN_USE when another note has the
   note's UNID. On any failure the stored note is left as it was. */
STATUS NSFNoteUpdate(NOTEHANDLE note, WORD updateFlags);
/* Removes a stored note with its items. */
STATUS NSFNoteDelete(DBHANDLE handle, NOTEID noteID, WORD updateFlags);
/* Removes the profile document of the profile and user names (user name
   length 0: the profile without a user); names are compared without regard
   to (ASCII) case. ERR_NOTE_NOT_FOUND when there is none. */
STATUS NSFProfileDelete(DBHANDLE handle, const char* profileName, WORD profileNameLength, const char* userName,
                        WORD userNameLength);
void NSFNoteGetInfo(NOTEHANDLE note, WORD type, void* retValue);
void NSFNoteSetInfo(NOTEHANDLE note, WORD type, const void* value);
/* Never signed or sealed here: FALSE, and both outputs (if given) FALSE. */
BOOL NSFNoteIsSignedOrSealed(NOTEHANDLE note, BOOL* retSigned, BOOL* retSealed);
STATUS NSFNoteDecrypt(NOTEHANDLE note, WORD flags, ENCRYPTION_KEY* retKeyForAttachments);
STATUS NSFNoteUnsign(NOTEHANDLE note);

/* ---- Items ---- */

/* The first item of the name: its block id, data type, value block id (the
   value starts with the type word) and value length (type word included).
   Outputs may be null. ERR_ITEM_NOT_FOUND (546) when there is none. */
STATUS NSFItemInfo(NOTEHANDLE note, const char* name, WORD nameLength, BLOCKID* retItem, WORD* retDataType,
                   BLOCKID* retValue, DWORD* retValueLength);
/* The next item after previousItem with the name (any name when name is
   null); 546 at the end. */
STATUS NSFItemInfoNext(NOTEHANDLE note, BLOCKID previousItem, const char* name, WORD nameLength, BLOCKID* retItem,
                       WORD* retDataType, BLOCKID* retValue, DWORD* retValueLength);
BOOL NSFItemIsPresent(NOTEHANDLE note, const char* name, WORD nameLength);
/* Appends a new item (always, even when the name exists); value without
   the type word. */
STATUS NSFItemAppend(NOTEHANDLE note, WORD itemFlags, const char* name, WORD nameLength, WORD dataType,
                     const void* value, DWORD valueLength);
/* Appends a block that already starts with the type word; the note takes
   the block's handle (it must be {handle, 0}). retItem may be null. */
STATUS NSFItemAppendByBLOCKID(NOTEHANDLE note, WORD itemFlags, const char* name, WORD nameLength, BLOCKID value,
                              DWORD valueLength, BLOCKID* retItem);
/* As NSFItemAppendByBLOCKID for an object item ($FILE); with dealloc set the
   note takes the block, else it keeps a copy. */
STATUS NSFItemAppendObject(NOTEHANDLE note, WORD itemFlags, const char* name, WORD nameLength, BLOCKID value,
                           DWORD valueLength, BOOL dealloc);
/* Deletes all items of the name; 546 when there is none. */
STATUS NSFItemDelete(NOTEHANDLE note, const char* name, WORD nameLength);
/* Replaces the items of the name by one text item (summary); a failure
   leaves them. textLength 0xFFFF means the text is NUL-terminated. */
STATUS NSFItemSetText(NOTEHANDLE note, const char* name, const char* text, WORD textLength);
STATUS NSFItemSetNumber(NOTEHANDLE note, const char* name, const double* number);
STATUS NSFItemSetTime(NOTEHANDLE note, const char* name, const TIMEDATE* time);
/* Appends an entry to a text list item (made when missing; a text item
   becomes a list). With allowDuplicates 0 an entry that is there already is
   not added again. */
STATUS NSFItemAppendTextList(NOTEHANDLE note, const char* name, const char* text, WORD textLength,
                             BOOL allowDuplicates);
/* The first value of the name as text: text as it is, the first entry of a
   text list, numbers "%g", times as ConvertTIMEDATEToText writes them, the
   native text of an RFC 822 text (TYPE_RFC822_TEXT). Cut
   to bufferLength - 1 bytes and NUL-terminated; the length, 0 when absent. */
WORD NSFItemGetText(NOTEHANDLE note, const char* name, char* buffer, WORD bufferLength);
/* TRUE and the time when the first value of the name is a time. */
BOOL NSFItemGetTime(NOTEHANDLE note, const char* name, TIMEDATE* retTime);
/* TRUE and the number when the first value of the name is a number. */
BOOL NSFItemGetNumber(NOTEHANDLE note, const char* name, double* retNumber);
/* Every entry of the first value of the name as text, entries joined by
   separator; cut and NUL-terminated as NSFItemGetText. */
WORD NSFItemConvertToText(NOTEHANDLE note, const char* name, char* buffer, WORD bufferLength, char separator);
/* Number of entries of a text list (1 for a text item, 0 when absent). */
WORD NSFItemGetTextListEntries(NOTEHANDLE note, const char* name);
/* One entry (0-based) of a text list, as NSFItemGetText; 0 past the end. */
WORD NSFItemGetTextListEntry(NOTEHANDLE note, const char* name, WORD entry, char* buffer, WORD bufferLength);
/* Appends a copy of an item of any open note (found by its block id). */
STATUS NSFItemCopy(NOTEHANDLE note, BLOCKID item);

typedef STATUS (*NSFITEMSCANPROC)(WORD spare, WORD itemFlags, char* name, WORD nameLength, void* value,
                                  DWORD valueLength, void* parameter);
/* Calls action for every item in order (value with its type word); a
   non-zero answer stops the scan and is returned. An action that closes the
   note ends it with ERR_BAD_NOTE_HANDLE. */
STATUS NSFItemScan(NOTEHANDLE note, NSFITEMSCANPROC action, void* parameter);

/* ---- Objects ---- */

STATUS NSFDbAllocObject(DBHANDLE handle, DWORD size, WORD objectClass, WORD privileges, DWORD* retObjectID);
/* Writes length bytes of the memory handle's block at offset; the object
   does not grow (ERR_BAD_PARAMETER past its size). */
STATUS NSFDbWriteObject(DBHANDLE handle, DWORD objectID, DHANDLE buffer, DWORD offset, DWORD length);
/* Reads length bytes from offset (0xFFFFFFFF: to the end) into a new memory
   handle that the caller frees. */
STATUS NSFDbReadObject(DBHANDLE handle, DWORD objectID, DWORD offset, DWORD length, DHANDLE* retBuffer);
STATUS NSFDbGetObjectSize(DBHANDLE handle, DWORD objectID, WORD objectType, DWORD* retSize, WORD* retClass,
                          WORD* retPrivileges);
STATUS NSFDbFreeObject(DBHANDLE handle, DWORD objectID);

/* ---- Attachments ---- */

/* Attaches a file: a new object with the file's bytes and an item (flags
   ITEM_SIGN | ITEM_SEAL | ITEM_SUMMARY, type 3) holding its file object and
   name. The name is originalPathName's last component (pathName's when
   null). With encodingType ATTACH_ENCODING_COMPRESS the object holds the
   bytes deflated (zlib format) and the file object's compression type is
   FILE_COMPRESSION_DEFLATE; the file size stays the file's own. Any other
   encoding stores the bytes as they are (compression type 0). */
STATUS NSFNoteAttachFile(NOTEHANDLE note, const char* itemName, WORD itemNameLength, const char* pathName,
                         const char* originalPathName, WORD encodingType);
/* Writes the attachment of the $FILE item to fileName, inflating a
   compressed object to exactly its file size: a stream that fails, ends
   short of the file size or runs past it gives ERR_DB_CORRUPT and removes
   fileName. */
STATUS NSFNoteExtractFile(NOTEHANDLE note, BLOCKID item, const char* fileName, ENCRYPTION_KEY* decryptionKey);
/* Removes the $FILE item; its object is freed when the note is updated. */
STATUS NSFNoteDetachFile(NOTEHANDLE note, BLOCKID item);

/* OLE objects are kept as attachments named after the object. */
STATUS NSFNoteExtractOLE2Object(NOTEHANDLE note, const char* objectName, const char* fileName,
                                ENCRYPTION_KEY* decryptionKey, BOOL overwrite, DWORD flags);
STATUS NSFNoteAttachOLE2Object(NOTEHANDLE note, const char* fileName, const char* objectName, DWORD flags);
STATUS NSFNoteDeleteOLE2Object(NOTEHANDLE note, const char* objectName);

PLATFORM_END

#endif
