/* Test-only controls of the stand-in's databases and clock. */
#ifndef PLATFORM_DB_TESTING_H
#define PLATFORM_DB_TESTING_H

#include "platform/database.h"
#include "platform/types.h"

PLATFORM_BEGIN

/* The clock of OSCurrentTIMEDATE: fixed at a Unix time until cleared. */
void PlatformTestSetClock(long long unixSeconds, int hundredths);
void PlatformTestClearClock(void);
/* The current zone (platform zone value) and daylight saving, until
   cleared; otherwise the system's TZ is used. */
void PlatformTestSetTimeZone(int zone, int dst);
void PlatformTestClearTimeZone(void);

/* The n-th NSFNoteUpdate from now (1 = the next) fails half-way, after the
   note's old items were removed inside its transaction, with
   ERR_DB_UPDATE_FAILED; 0 stops failing. Fires once. */
void PlatformTestFailNoteUpdate(int n);

/* The n-th item append from now (1 = the next) fails with ERR_MEMORY and
   appends nothing; 0 stops failing. Counts NSFItemAppend,
   NSFItemAppendByBLOCKID, NSFItemAppendObject, NSFItemCopy, the item of
   NSFNoteAttachFile and the setters (NSFItemSetText, NSFItemSetNumber,
   NSFItemSetTime, NSFItemAppendTextList) that pass their argument checks.
   Fires once. */
void PlatformTestFailItemAppend(int n);
/* As PlatformTestFailItemAppend, and the count - 1 appends after the n-th
   fail too: a put-back after a failed append can then fail as well. */
void PlatformTestFailItemAppends(int n, int count);

/* The n-th object write from now (1 = the next: NSFDbWriteObject or
   NSFNoteAttachFile) fails with ERR_DISK_FULL and writes nothing; 0 stops
   failing. Fires once. */
void PlatformTestFailObjectWrite(int n);

/* The n-th NSFNoteUpdate from now (1 = the next) ends the process with
   SIGKILL after writing all the note's new rows, before its commit, as a
   process killed in the middle of an update would end; 0 stops it. */
void PlatformTestKillNoteUpdate(int n);

/* The smallest id of a stored note above after (0: the first note);
   ERR_ITEM_NOT_FOUND (546) past the last. For tools that walk a database. */
STATUS PlatformTestNextNoteId(DBHANDLE handle, NOTEID after, NOTEID* retNoteID);

/* Database and note handles still open. */
int PlatformTestOpenDatabaseCount(void);
int PlatformTestOpenNoteCount(void);

PLATFORM_END

#endif
