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

/* Stores new documents (note id 0, class 1, all of one database, each
   once) in one transaction, as NSFNoteUpdate would one by one, with each
   statement prepared once: thousands of documents in the time of a few
   updates. Counts against PlatformTestFailNoteUpdate once per note. On
   failure none is stored and the notes in memory are as they were.
   ERR_BAD_PARAMETER for no notes or notes that break the rule. */
STATUS PlatformTestStoreDocuments(const NOTEHANDLE* notes, DWORD count);

/* Views (platform/view.h). */
#define TEST_VIEW_CATEGORIZED 0x0001    /* the key column is categorised */
#define TEST_VIEW_COLUMN_FORMULA 0x0002 /* column is a formula, not an item name */
#define TEST_VIEW_DEFAULT 0x0004        /* $Flags "D" */
/* Stores a view note: $TITLE title, $Formula the compiled selection
   formula (none: every document), and the key column: $ColumnItem column,
   or $ColumnFormula its compiled formula (none: no key column). A formula
   that does not compile gives its status and stores nothing. */
STATUS PlatformTestCreateView(DBHANDLE handle, const char* title, const char* selectionFormula, const char* column,
                              WORD flags, NOTEID* retNoteID);
/* Collections still open. */
int PlatformTestOpenCollectionCount(void);
/* The n-th NIFUpdateCollection from now (1 = the next) fails with
   ERR_COLLECTION_UPDATE_FAILED and changes nothing; 0 stops failing.
   Fires once. */
void PlatformTestFailCollectionUpdate(int n);

PLATFORM_END

#endif
