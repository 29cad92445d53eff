/*
 * Opens databases and notes, copies item values between notes and makes directory paths. The
 * functions that take a server and a path open the database first, hand its handle to the variant
 * that works in an open database, and close it again when that variant fails. The note output is
 * zeroed before any open is tried, so a failure leaves no stale handle in it. A note opened with a
 * copy name goes on to MakeDesignCopy, which takes over the original and hands back the copy.
 * After success the caller owns the handles and closes the note before the database.
 */
#include "core/database_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/item_values.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/status.h"

int GlobalSuppressMessages = 0;

namespace {

const WORD kOpenFlags = 0x0100;
const size_t kNameMax = 256;        // the name rule of the connects
const int kLastCopySuffix = 9998;
const WORD kCopyItemFlags = 1;
// CopyItemToNote counts this status as a completed copy, not as a failure.
const WORD kCompositeBufferSuccess = 1540;
const WORD kMessageTextMax = 1024;

void LoadStatusText(char* buffer, WORD size, STATUS status) { OSLoadString(NULLHANDLE, status, buffer, size); }

// Acts only when the caller asks for it and the note reports itself sealed; a note that is merely
// signed is left as it is.
void DecryptIfSealed(NOTEHANDLE note, int decrypt, ENCRYPTION_KEY* keyBlock) {
    BOOL sealed = FALSE;
    if (decrypt && NSFNoteIsSignedOrSealed(note, nullptr, &sealed) && sealed) NSFNoteDecrypt(note, 0, keyBlock);
}

// The note id found is not needed: a successful lookup alone means that the name is taken.
bool DesignNameTaken(DBHANDLE db, const char* name) {
    NOTEID found = 0;
    return NIFFindDesignNote(db, name, NOTE_CLASS_FORM, &found) == NOERROR;
}

// The first name among copyName, copyName1 .. copyName9998 that no form
// class design note carries.
STATUS FreeCopyName(DBHANDLE db, const char* copyName, std::string* name) {
    *name = copyName;
    if (name->size() > kNameMax) return STATUS_BAD_ARGUMENT;
    if (!DesignNameTaken(db, name->c_str())) return NOERROR;
    for (int suffix = 1; suffix <= kLastCopySuffix; ++suffix) {
        *name = std::string(copyName) + std::to_string(suffix);
        // The digits count toward the limit: a copy name of 256 characters can be used as it is,
        // but its first suffixed candidate has 257 and ends the search.
        if (name->size() > kNameMax) return STATUS_BAD_ARGUMENT;
        if (!DesignNameTaken(db, name->c_str())) return NOERROR;
    }
    // Every name is taken: using the last one would give the copy the name
    // of an existing design note.
    return ERR_NAME_TAKEN;
}

// Turns the opened design note into a new, unsaved copy under a free name.
STATUS MakeDesignCopy(DBHANDLE db, NOTEHANDLE original, const char* copyName, NOTEHANDLE* retNote) {
    // The original belongs to this function from here on: every path closes it, and a failure
    // closes the copy too. The caller must not touch the original afterwards.
    NOTEHANDLE copy = NULLHANDLE;
    STATUS status = NSFNoteCopy(original, &copy);
    if (status != NOERROR) {
        NSFNoteClose(original);
        return status;
    }
    ORIGINATORID oid;
    status = NSFDbGenerateOID(db, &oid);
    if (status == NOERROR) {
        NOTEID newId = 0;
        // A new originator ID and a note id of zero make the copy a note of its own. With the old
        // identity, a later update would go to the original.
        NSFNoteSetInfo(copy, _NOTE_OID, &oid);
        NSFNoteSetInfo(copy, _NOTE_ID, &newId);
        std::string name;
        status = FreeCopyName(db, copyName, &name);
        // Both items must carry the same free name. 0xFFFF as the length tells the platform to
        // measure the text up to its null byte.
        if (status == NOERROR) status = NSFItemSetText(copy, "$TITLE", name.c_str(), 0xFFFF);
        if (status == NOERROR) status = NSFItemSetText(copy, "$$ScriptName", name.c_str(), 0xFFFF);
    }
    NSFNoteClose(original);
    if (status != NOERROR) {
        NSFNoteClose(copy);
        return status;
    }
    *retNote = copy;
    return NOERROR;
}

}  // namespace

STATUS OpenDB(LSXLsiSession* session, const char* server, const char* path, DBHANDLE* retDb) {
    // Zeroed before the argument check, so that a rejected call leaves no stale handle either.
    if (retDb) *retDb = NULLHANDLE;
    if (!path || !*path || !retDb) {
        SendToMessageHandler("DOVRA: Invalid database name");
        return STATUS_BAD_ARGUMENT;
    }
    char netPath[MAXPATH + 1];
    const char* openPath = path;
    if (server && *server && *server != ' ') {
        STATUS status = OSPathNetConstruct(nullptr, server, path, netPath);
        if (status != NOERROR) {
            // Without a session the platform's text is not kept; the fixed words go out either
            // way.
            if (session) LoadStatusText(session->error_text, SESSION_ERROR_TEXT_SIZE, status);
            SendToMessageHandler("DOVRA: Invalid server-database name");
            return status;
        }
        openPath = netPath;
    }
    STATUS status = NSFDbOpen(openPath, retDb);
    if (status != NOERROR) {
        SendToMessageHandler("DOVRA: Unable to open database.");
        if (session) LoadStatusText(session->error_text, SESSION_ERROR_TEXT_SIZE, status);
        *retDb = NULLHANDLE;
    }
    return status;
}

STATUS OpenNoteInDB(LSXLsiSession* session, DBHANDLE db, NOTEID noteId, const char* designName,
                    const char* notUsed, const char* copyName, NOTEHANDLE* retNote, int notUsed2, int decrypt,
                    ENCRYPTION_KEY* keyBlock) {
    (void)notUsed;
    (void)notUsed2;
    if (!retNote) return STATUS_BAD_ARGUMENT;
    *retNote = NULLHANDLE;
    // A design name wins over the caller's note id, which the lookup overwrites; both cases then
    // share the open below.
    if (designName && *designName) {
        STATUS status = NIFFindDesignNote(db, designName, NOTE_CLASS_FORM, &noteId);
        if (status != NOERROR) {
            if (!GlobalSuppressMessages) {
                char local[300];
                char* text = session ? session->main_scratch : local;
                // The size must follow the buffer chosen above, 300 bytes for the local one;
                // snprintf cuts a longer name to fit.
                size_t size = session ? sizeof session->main_scratch : sizeof local;
                std::snprintf(text, size, "DOVRA: Unable to find form '%s'.", designName);
                SendToMessageHandler(text);
            }
            return status;
        }
    }
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = NSFNoteOpen(db, noteId, kOpenFlags, &note);
    if (status != NOERROR) {
        // Two messages go out, the fixed words and then the platform's text for the status.
        // Neither looks at GlobalSuppressMessages.
        SendToMessageHandler("DOVRA: Unable to find note using NoteID.");
        char local[kMessageTextMax];
        char* text = session ? session->message_text : local;
        LoadStatusText(text, kMessageTextMax, status);
        SendToMessageHandler(text);
        return status;
    }
    // Done before any copy is made, so that a copy takes the items as they stand after decryption.
    DecryptIfSealed(note, decrypt, keyBlock);
    if (!copyName || !*copyName) {
        *retNote = note;
        return NOERROR;
    }
    return MakeDesignCopy(db, note, copyName, retNote);
}

STATUS OpenNote(LSXLsiSession* session, const char* server, const char* path, NOTEID noteId,
                const char* designName, const char* notUsed, const char* copyName, DBHANDLE* retDb,
                NOTEHANDLE* retNote, int notUsed2, int decrypt, ENCRYPTION_KEY* keyBlock) {
    if (retNote) *retNote = NULLHANDLE;
    if (!retDb || !retNote) return STATUS_BAD_ARGUMENT;
    STATUS status = OpenDB(session, server, path, retDb);
    if (status != NOERROR) return status;
    status = OpenNoteInDB(session, *retDb, noteId, designName, notUsed, copyName, retNote, notUsed2, decrypt,
                          keyBlock);
    // The database was opened just for this note, so it is closed with the failure.
    if (status != NOERROR) {
        NSFDbClose(*retDb);
        *retDb = NULLHANDLE;
        *retNote = NULLHANDLE;
    }
    return status;
}

// Opens a note by its universal ID with the caller's own open flags, where OpenNoteInDB uses fixed
// ones. A failure sends the fixed words only; the reason is in the returned status.
STATUS OpenNoteByUNIDInDB(LSXLsiSession* session, DBHANDLE db, const UNID* unid, NOTEHANDLE* retNote,
                          WORD openFlags, int decrypt, ENCRYPTION_KEY* keyBlock) {
    (void)session;
    if (!retNote) return STATUS_BAD_ARGUMENT;
    *retNote = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = NSFNoteOpenByUNID(db, unid, openFlags, &note);
    if (status != NOERROR) {
        SendToMessageHandler("DOVRA: Unable to find note using Universal ID.");
        return status;
    }
    DecryptIfSealed(note, decrypt, keyBlock);
    *retNote = note;
    return NOERROR;
}

// OpenDB then OpenNoteByUNIDInDB. Both outputs are required; after success the caller owns both
// handles, and after a failed open neither stays open.
STATUS OpenNoteByUNID(LSXLsiSession* session, const char* server, const char* path, const UNID* unid,
                      DBHANDLE* retDb, NOTEHANDLE* retNote, WORD openFlags, int decrypt, ENCRYPTION_KEY* keyBlock) {
    if (retNote) *retNote = NULLHANDLE;
    if (!retDb || !retNote) return STATUS_BAD_ARGUMENT;
    STATUS status = OpenDB(session, server, path, retDb);
    if (status != NOERROR) return status;
    status = OpenNoteByUNIDInDB(session, *retDb, unid, retNote, openFlags, decrypt, keyBlock);
    if (status != NOERROR) {
        NSFDbClose(*retDb);
        *retDb = NULLHANDLE;
        *retNote = NULLHANDLE;
    }
    return status;
}

STATUS CloseNote(DBHANDLE db, NOTEHANDLE note) {
    // The note goes first, since its handle belongs to the open database.
    if (note) NSFNoteClose(note);
    if (db) NSFDbClose(db);
    return NOERROR;
}

WORD GetFieldDatatype(NOTEHANDLE note, const char* itemName) {
    if (!itemName) return 0;
    size_t length = std::strlen(itemName);
    // Refused before the cast below could cut the length to 16 bits.
    if (length > kNameMax) return 0;
    WORD type = 0;
    if (NSFItemInfo(note, itemName, static_cast<WORD>(length), nullptr, &type, nullptr, nullptr) != NOERROR) return 0;
    return type;
}

STATUS CopyItemToNote(NOTEHANDLE source, NOTEHANDLE target, const char* itemName, const char* targetName) {
    if (!itemName || !*itemName) return STATUS_BAD_ARGUMENT;
    if (!targetName || !*targetName) targetName = itemName;
    size_t itemSize = std::strlen(itemName), targetSize = std::strlen(targetName);
    // Longer names would wrap in the platform's 16-bit name lengths.
    if (itemSize > kNameMax || targetSize > kNameMax) return STATUS_BAD_ARGUMENT;
    WORD nameLength = static_cast<WORD>(itemSize);
    WORD targetLength = static_cast<WORD>(targetSize);
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(source, itemName, nameLength, &item, &type, &value, &length);
    // Tested before the target is touched: a source without the item must not cost the target its
    // own values.
    if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
    if (status != NOERROR) return status;
    // Deleting the target would delete the source before it is read.
    if (source == target && nameLength == targetLength && strncasecmp(itemName, targetName, nameLength) == 0)
        return NOERROR;
    // A copy that fails half-way puts the target's old values back.
    SavedItemValues saved;
    status = saved.Take(target, targetName);
    if (status != NOERROR) return status;
    status = NSFItemDelete(target, targetName, targetLength);
    // A target that has no such item yet is fine; the values are then simply appended.
    if (status != NOERROR && status != STATUS_NOT_FOUND) return status;
    status = NOERROR;
    // One pass per value: its block is locked, appended and unlocked before the next is looked up.
    // An item with three values makes three appends under the target name; the lookup after the
    // third returns STATUS_NOT_FOUND, which ends the loop and counts as success below.
    while (status == NOERROR) {
        const BYTE* data = static_cast<const BYTE*>(OSLockBlock(value));
        if (!data) {
            status = ERR_BAD_HANDLE;
            break;
        }
        // A value block starts with its two-byte data type, which the append takes as a separate
        // argument, so a block of 10 bytes appends 8. A block under 2 bytes is skipped, as the
        // unsigned length - 2 would wrap.
        if (length >= 2) status = NSFItemAppend(target, kCopyItemFlags, targetName, targetLength, type, data + 2, length - 2);
        OSUnlockBlock(value);
        if (status == NOERROR) status = NSFItemInfoNext(source, item, itemName, nameLength, &item, &type, &value, &length);
    }
    if (status == STATUS_NOT_FOUND || status == kCompositeBufferSuccess) return NOERROR;
    saved.Restore();
    return status;
}

int MakeDirectoryIfNecessary(const char* path) {
    if (!path || !*path) return 0;
    // Settles the cases where the path exists or only its last part is missing; the walk below
    // runs when this fails.
    if (access(path, F_OK) == 0 || mkdir(path, 0777) == 0) return 1;
    size_t length = std::strlen(path);
    if (length > kNameMax) return 0;
    char prefix[kNameMax + 1];
    // Starts at 1 so that the leading slash of an absolute path does not give an empty prefix. For
    // /a/b/c the loop makes /a and /a/b, and the full path follows after it.
    for (size_t i = 1; i < length; ++i) {
        if (path[i] != '/') continue;
        std::memcpy(prefix, path, i);
        prefix[i] = '\0';
        if (access(prefix, F_OK) != 0 && mkdir(prefix, 0777) != 0) return 0;
    }
    if (access(path, F_OK) != 0) mkdir(path, 0777);
    // The answer comes from a last look and not from mkdir, so a directory that another process
    // made in the meantime counts too.
    return access(path, F_OK) == 0 ? 1 : 0;
}
