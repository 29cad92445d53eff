// Attachments of a mail message, in the order of its $FILE items.
#include "platform/mail_attachments.h"

#include <cstring>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/memory.h"

using namespace nsf;

// Walks the message's $FILE items, checks that each value holds a whole file object, and copies
// the fields of the num-th such object out of its locked block, which is unlocked again whether it
// is the one or not.
BOOL MailGetMessageAttachmentInfo(NOTEHANDLE message, WORD num, BLOCKID* retItem, char* fileName,
                                  DWORD* fileSize, WORD* fileAttributes, WORD* fileHostType,
                                  TIMEDATE* fileCreated, TIMEDATE* fileModified) {
    Note* note = FindNote(message);
    if (!note) return FALSE;
    WORD seen = 0;
    for (long i = FindItem(*note, "$FILE", 5, 0); i >= 0; i = FindItem(*note, "$FILE", 5, i + 1)) {
        const Item& item = note->items[i];
        // The type word and the fixed part must be there before the fields are read. This also
        // keeps the subtraction in the name check below from going under zero.
        if (item.length < 2 + FILEOBJECT_CANONICAL_SIZE) continue;
        const unsigned char* p = static_cast<const unsigned char*>(OSLockObject(item.value));
        if (!p) continue;
        const unsigned char* object = p + 2;
        WORD nameLength = GetWord(object + 6);
        bool whole = GetWord(p) == TYPE_OBJECT && nameLength <= item.length - 2 - FILEOBJECT_CANONICAL_SIZE;
        // The counter moves only for whole objects, so a broken item leaves no gap: with one
        // between two good items, num 1 is the second good one.
        if (whole && seen++ == num) {
            if (retItem) {
                retItem->pool = item.value;
                retItem->block = 0;
            }
            if (fileName) {
                size_t n = nameLength < MAXPATH ? nameLength : MAXPATH;
                std::memcpy(fileName, object + FILEOBJECT_CANONICAL_SIZE, n);
                fileName[n] = '\0';
            }
            if (fileHostType) *fileHostType = GetWord(object + 8);
            if (fileAttributes) *fileAttributes = GetWord(object + 12);
            if (fileSize) *fileSize = GetDword(object + 16);
            if (fileCreated) *fileCreated = TIMEDATE{{GetDword(object + 20), GetDword(object + 24)}};
            if (fileModified) *fileModified = TIMEDATE{{GetDword(object + 28), GetDword(object + 32)}};
            OSUnlockObject(item.value);
            return TRUE;
        }
        OSUnlockObject(item.value);
    }
    return FALSE;
}

