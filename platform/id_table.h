/* ID tables: sets of note ids, kept sorted and without duplicates, in one
   memory handle that the caller frees with OSMemFree (platform/memory.h).
   A block never moves, so a table takes its whole room when it is made:
   it holds at most 1,048,576 ids (the memory comes from the system as it
   is used). */
#ifndef PLATFORM_ID_TABLE_H
#define PLATFORM_ID_TABLE_H

#include "platform/database.h"

PLATFORM_BEGIN

/* A new empty table; alignment (the entry size, 4) is not used.
   ERR_MEMORY, ERR_BAD_PARAMETER (null rethTable); rethTable is NULLHANDLE
   after a failure. */
STATUS IDCreateTable(DWORD alignment, DHANDLE* rethTable);

/* Inserts an id in its place; an id already there is left alone and
   *retfInserted (may be null) is FALSE. ERR_IDTABLE_FULL, ERR_BAD_HANDLE,
   ERR_IDTABLE_BAD (a live handle that is not an ID table). */
STATUS IDInsert(DHANDLE hTable, NOTEID id, BOOL* retfInserted);

/* Walks the ids in increasing order: fFirst TRUE gives the smallest, FALSE
   the one after the id the last scan of this table gave. TRUE and the id,
   FALSE past the end, for an empty table, a handle that is not a table, or
   a null retID. An insert during a walk does not disturb it: the walk goes
   on after the id it gave last. */
BOOL IDScan(DHANDLE hTable, BOOL fFirst, NOTEID* retID);

PLATFORM_END

#endif
