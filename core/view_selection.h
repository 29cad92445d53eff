// The documents of a view, all of them or those under one key, or the
// documents a selection formula picks; and the design collection.
#ifndef CORE_VIEW_SELECTION_H
#define CORE_VIEW_SELECTION_H

#include "core/export.h"
#include "platform/database.h"
#include "platform/search.h"
#include "platform/types.h"

class LSXLsiSession;

// Room of sorted_IdList: 65,400 bytes of note ids. Reading stops there.
constexpr DWORD SORTED_IDLIST_MAX = 16350;

extern "C" {

// The note ids of the last selection that asked for them, in view order
// (a formula's in note id order), and their number. A new array replaces
// the pointer at every such call; each array belongs to the caller that
// asked for it, who deletes it with delete[]. A call that fails after
// making its array deletes it and leaves null and 0.
extern DOVRA_EXPORT NOTEID* sorted_IdList;
extern DOVRA_EXPORT DWORD sorted_IdList_count;

// Fills a new ID table (handed out in *retTable; the caller frees it with
// OSMemFree) with the documents that view selects:
// - a text that begins with "SELECT " (any case) and holds '@' or '=' is
//   a selection formula: the documents it selects;
// - otherwise the view of that name or alias: every entry's document, or
//   with a non-empty key only those whose key equals it without regard to
//   case (a key that no entry has gives 0 and an empty table).
// Category entries are left out; at most SORTED_IDLIST_MAX documents are
// taken. buildSortedList non-zero also makes a new sorted_IdList of them.
//
// The session keeps the view's collection open (open_view_collection of
// its private record) for the database and view it was opened for; a
// later call with a key for the same database and view reads it again
// instead of opening the view. Opening another collection closes it
// first, and so does the end of the session. A caller that closes the
// handle itself clears the field: a zero handle means no collection.
//
// Messages (main scratch, message handler): "DOVRA: Selection formula '%s'
// does not compile", "DOVRA: Unknown error using selection formula '%s'",
// "DOVRA: View '%s' not found", the text cut so the message fits. Failures
// return the platform status with *retTable NULLHANDLE; 1028 for a missing
// session or retTable.
DOVRA_EXPORT STATUS ViewSelection(LSXLsiSession* session, DBHANDLE db, const char* view, const char* key,
                                  DHANDLE* retTable, int buildSortedList);

// Search action: adds a matching note's id to the ID table that parameter
// points at; IDInsert's status, 0 for a note that does not match, 1028 for
// a null parameter or match.
DOVRA_EXPORT STATUS AddIDUnique(void* parameter, SEARCH_MATCH* match, ITEM_TABLE* summary);

// Brings the database's design collection up to date so that a design
// note saved just before is seen: the first failure of opening, updating
// and closing it, else 0.
DOVRA_EXPORT STATUS RefreshDesignCollection(DBHANDLE database);

}  // extern "C"

#endif
