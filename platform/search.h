/* Searching the notes of a database with a selection formula. */
#ifndef PLATFORM_SEARCH_H
#define PLATFORM_SEARCH_H

#include "platform/database.h"
#include "platform/formula.h"

PLATFORM_BEGIN

typedef struct {
    DBID File;
    TIMEDATE Note;
    NOTEID NoteID;
} GLOBALINSTANCEID;

typedef struct {
    GLOBALINSTANCEID ID; /* ID.NoteID is the note's id */
    ORIGINATORID OriginatorID;
    WORD NoteClass;
    BYTE SERetFlags; /* SE_FMATCH: the note matches the formula */
    BYTE Privileges;
    WORD SummaryLength;
} SEARCH_MATCH;

#define SE_FMATCH 0x01

/* The summary buffer handed to a search's action: Length bytes, Items
   items. The stand-in keeps no summaries: the table is always empty. */
typedef struct {
    WORD Length;
    WORD Items;
} ITEM_TABLE;

typedef STATUS (*NSFSEARCHPROC)(void* parameter, SEARCH_MATCH* match, ITEM_TABLE* summary);

/* Calls action, in increasing note id order, for every note of the
   database whose class is in noteClassMask and that the selection formula
   selects (NSFComputeEvaluate's retNoteMatchesFormula); a NULLHANDLE
   formula selects every note. Each match has SE_FMATCH set; notes that do
   not match are not reported. since (may be null) skips notes modified
   before it; retUntil (may be null) receives the time the search started.
   viewTitle and searchFlags are not used. A note on which the formula
   fails (a field of the wrong type, say) is not selected. A non-zero answer
   of the action ends the search and is returned.
   ERR_BAD_DB_HANDLE, ERR_BAD_HANDLE (formula handle not live),
   ERR_FORMULA_NOT_COMPILED, ERR_BAD_PARAMETER (no action). */
STATUS NSFSearch(DBHANDLE hDB, FORMULAHANDLE hFormula, const char* viewTitle, WORD searchFlags,
                 WORD noteClassMask, const TIMEDATE* since, NSFSEARCHPROC action, void* parameter,
                 TIMEDATE* retUntil);

PLATFORM_END

#endif
