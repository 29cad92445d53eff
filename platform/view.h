/* Views and their collections.

   A view is a design note of class NOTE_CLASS_VIEW (platform/database.h)
   with these items:
     $TITLE          text: the name, with aliases after '|'
     $Flags          text: 'D' marks the default view (note id 0x8008)
     $Formula        formula: the selection formula; absent: every document
     $ColumnItem     text: the name of the item whose value is the sort key
     $ColumnFormula  formula: a formula whose result is the sort key (taken
                     instead of $ColumnItem when both are there)
     $ColumnFlags    text: 'C' makes the key column categorised
   Without $ColumnItem and $ColumnFormula the view has no key column.

   A collection is the list of a view's entries, computed from the
   documents (note class 1) when it is opened and again by
   NIFUpdateCollection; in between it does not change. An entry's key is
   the first entry of the key value as text (numbers "%g", times as
   ConvertTIMEDATEToText writes them; missing: empty). Entries are sorted
   by key without regard to ASCII case, then by key as it is, then by note
   id; without a key column they come in note id order. A categorised view
   puts one category entry (note id NOTEID_CATEGORY | its number, from 1)
   before the documents of each key, keys compared without regard to case.

   The collection is one flat list: a position is Level 0 and Tumbler[0],
   the 1-based number of an entry (0: before the first entry).

   The design collection (note id NOTE_ID_DESIGN_COLLECTION) lists the
   database's design notes, one entry per name ($TITLE and each alias) with
   the name as key. It is kept in the database and shows the design notes
   as they were at its last NIFUpdateCollection (none before the first):
   a design note stored since is seen only after an update. */
#ifndef PLATFORM_VIEW_H
#define PLATFORM_VIEW_H

#include "platform/database.h"

PLATFORM_BEGIN

#define MAXTUMBLERLEVELS 32

typedef struct {
    WORD Level; /* always 0 here */
    BYTE MinLevel;
    BYTE MaxLevel;
    DWORD Tumbler[MAXTUMBLERLEVELS];
} COLLECTIONPOSITION;

#define NOTE_ID_DESIGN_COLLECTION 0xFFFF0020UL
/* Set in the note id of a category entry. */
#define NOTEID_CATEGORY 0x80000000UL

/* NIFFindByName flags: keys are compared as they are without it. */
#define FIND_CASE_INSENSITIVE 0x0002

/* NIFReadEntries navigators. */
#define NAVIGATE_CURRENT 0 /* the entry at the position only */
#define NAVIGATE_NEXT 1    /* entry after entry */
/* What NIFReadEntries returns for each entry: its note id. */
#define READ_MASK_NOTEID 0x00000001UL
/* NIFReadEntries stopped at its buffer's limit: more entries remain. */
#define SIGNAL_MORE_TO_DO 0x0020
/* Entries one NIFReadEntries call returns at most. */
#define NIF_READ_MAX_ENTRIES 4096

/* Opens the collection of the view viewNoteID of hViewDB (0x8008: the
   default view) over the documents of hDataDB, or the design collection
   of hViewDB (NOTE_ID_DESIGN_COLLECTION). openFlags and hUnreadList are
   not used. Optional outputs (each may be null): rethViewNote, the view
   note opened for the caller, who closes it; retViewUNID; the collapsed and
   selected lists are always NULLHANDLE. ERR_BAD_DB_HANDLE,
   ERR_NOTE_NOT_FOUND, ERR_NO_DEFAULT_VIEW, ERR_NOT_A_VIEW,
   ERR_FORMULA_NOT_COMPILED (a formula item that is not a compiled
   formula), ERR_TOO_MANY_COLLECTIONS, ERR_BAD_PARAMETER (no
   rethCollection), database and memory statuses. A formula that fails on
   a document leaves it out (selection) or gives it an empty key (column).
   *rethCollection is 0 after a failure. */
STATUS NIFOpenCollection(DBHANDLE hViewDB, DBHANDLE hDataDB, NOTEID viewNoteID, WORD openFlags,
                         DHANDLE hUnreadList, HCOLLECTION* rethCollection, NOTEHANDLE* rethViewNote,
                         UNID* retViewUNID, DHANDLE* rethCollapsedList, DHANDLE* rethSelectedList);

/* ERR_BAD_COLLECTION_HANDLE when the handle is not open. A handle number
   comes back only after all 65,535 have been handed out. */
STATUS NIFCloseCollection(HCOLLECTION hCollection);

/* Computes the collection again from the database; for the design
   collection, also stores what it lists in the database. On failure the
   collection is as it was. */
STATUS NIFUpdateCollection(HCOLLECTION hCollection);

/* The position of the first entry whose key equals name (whole, without
   regard to ASCII case with FIND_CASE_INSENSITIVE) and the number of
   entries that match (retNumMatches may be null). In a categorised view
   the category's key is compared and the matches are the category entry
   and its documents. ERR_VIEW_KEY_NOT_FOUND (0x8000 | 1028) when none
   matches; ERR_VIEW_NOT_SORTED without a key column; ERR_BAD_PARAMETER for
   a null name or position, or flag bits other than FIND_CASE_INSENSITIVE. */
STATUS NIFFindByName(HCOLLECTION hCollection, const char* name, WORD findFlags, COLLECTIONPOSITION* retIndexPos,
                     DWORD* retNumMatches);

/* Moves from *indexPos skipCount entries by skipNavigator, then returns up
   to returnCount entries by returnNavigator, beginning with the entry at
   the position reached (the first entry when that is 0), at most
   NIF_READ_MAX_ENTRIES. returnMask must be READ_MASK_NOTEID: the buffer, a
   new memory handle the caller frees, holds one NOTEID per entry;
   NULLHANDLE when no entry is returned. *indexPos becomes the position of
   the last entry returned (of the last one skipped when none is). Signal
   SIGNAL_MORE_TO_DO when the limit cut the read and entries follow. Any
   output but rethBuffer may be null. ERR_BAD_COLLECTION_HANDLE,
   ERR_BAD_PARAMETER (no position or buffer output, a Level other than 0, a
   navigator other than the two, another mask), ERR_MEMORY; after a failure
   the position is unchanged and the outputs are zero. */
STATUS NIFReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION* indexPos, WORD skipNavigator, DWORD skipCount,
                      WORD returnNavigator, DWORD returnCount, DWORD returnMask, DHANDLE* rethBuffer,
                      WORD* retBufferLength, DWORD* retNumEntriesSkipped, DWORD* retNumEntriesReturned,
                      WORD* retSignalFlags);

PLATFORM_END

#endif
