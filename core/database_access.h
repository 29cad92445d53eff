// Opening databases and notes for the item, design and link code: failures
// are reported in fixed words through the message handler and leave the
// platform's text in the session's buffers. Also the data type of an item,
// the copy of an item between notes and the making of a directory path.
#ifndef CORE_DATABASE_ACCESS_H
#define CORE_DATABASE_ACCESS_H

#include "core/export.h"
#include "platform/database.h"
#include "platform/types.h"

class LSXLsiSession;

// Process-wide: set from an item's SuppressMessages; hides the "not found"
// messages of design notes.
extern int GlobalSuppressMessages;

// Opens a database. A server that is given, not empty and not starting with
// a blank makes a network path "server!!path"; without one the path is
// used as it is. 1028 for a missing path; platform statuses otherwise.
DOVRA_EXPORT STATUS OpenDB(LSXLsiSession* session, const char* server, const char* path, DBHANDLE* retDb);

// Opens a note of an open database: by note id, or by the name of a form
// class design note. With a copy name the result is a new, unsaved copy of
// the design note named by the first free name among the copy name and the
// copy name followed by 1 to 9998: 1028 when a candidate would pass 256
// characters, ERR_NAME_TAKEN when every name is taken. notUsed arguments
// are kept for the callers' argument lists.
DOVRA_EXPORT STATUS OpenNoteInDB(LSXLsiSession* session, DBHANDLE db, NOTEID noteId, const char* designName,
                                 const char* notUsed, const char* copyName, NOTEHANDLE* retNote, int notUsed2,
                                 int decrypt, ENCRYPTION_KEY* keyBlock);

// OpenDB then OpenNoteInDB; after a failure no handle stays open and both
// outputs are zero.
DOVRA_EXPORT STATUS OpenNote(LSXLsiSession* session, const char* server, const char* path, NOTEID noteId,
                             const char* designName, const char* notUsed, const char* copyName, DBHANDLE* retDb,
                             NOTEHANDLE* retNote, int notUsed2, int decrypt, ENCRYPTION_KEY* keyBlock);

DOVRA_EXPORT STATUS OpenNoteByUNIDInDB(LSXLsiSession* session, DBHANDLE db, const UNID* unid, NOTEHANDLE* retNote,
                                       WORD openFlags, int decrypt, ENCRYPTION_KEY* keyBlock);

DOVRA_EXPORT STATUS OpenNoteByUNID(LSXLsiSession* session, const char* server, const char* path, const UNID* unid,
                                   DBHANDLE* retDb, NOTEHANDLE* retNote, WORD openFlags, int decrypt,
                                   ENCRYPTION_KEY* keyBlock);

// Closes the note and then the database (either may be zero); always 0.
DOVRA_EXPORT STATUS CloseNote(DBHANDLE db, NOTEHANDLE note);

// The data type of the first value of the item; 0 when there is none.
WORD GetFieldDatatype(NOTEHANDLE note, const char* itemName);

// Replaces the target item (default: the same name) by the values of the
// source item, value by value. Nothing changes when the source has no such
// item, or when source and target are one item of one note.
DOVRA_EXPORT STATUS CopyItemToNote(NOTEHANDLE source, NOTEHANDLE target, const char* itemName,
                                   const char* targetName);

// 1 when the directory exists afterwards (made with its missing parents),
// 0 otherwise.
int MakeDirectoryIfNecessary(const char* path);

#endif
