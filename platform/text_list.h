/* Text lists in the LIST layout of text list items: u16 count, then count
   u16 lengths, then the texts back to back (no NULs), all little-endian;
   with the prefix flag the list is preceded by the type word
   TYPE_TEXT_LIST, as in an item value. A list (with its type word when it
   has one) never passes 65,535 bytes. */
#ifndef PLATFORM_TEXT_LIST_H
#define PLATFORM_TEXT_LIST_H

#include "platform/types.h"

PLATFORM_BEGIN

/* A new list of listEntries empty entries in a memory handle, returned
   locked: *retpList is its address (unlock with OSUnlockObject, free with
   OSMemFree) and *retListSize its size in bytes, type word included. The
   block is taken at the full 65,535 bytes, so entries can be added while
   it is locked; textSize is room asked for texts and only has to fit.
   ERR_LIST_FULL when the entries and textSize do not fit; ERR_MEMORY;
   ERR_BAD_PARAMETER for a null output. */
STATUS ListAllocate(WORD listEntries, WORD textSize, BOOL fPrefixDataType, DHANDLE* rethList, void** retpList,
                    WORD* retListSize);

/* Inserts text (textSize bytes) as entry entryNumber (0-based; the count
   appends) of the list in hList, whose size is *pListSize, and updates
   *pListSize. ERR_LIST_FULL when the list would pass 65,535 bytes (the list
   is unchanged), ERR_LIST_ENTRY for an entryNumber past the count,
   ERR_LIST_DAMAGED when the list's counts and lengths do not add up to
   *pListSize or its type word is wrong, ERR_BAD_HANDLE. */
STATUS ListAddEntry(DHANDLE hList, BOOL fPrefixDataType, WORD* pListSize, WORD entryNumber, const char* text,
                    WORD textSize);

/* The address (inside the list, not NUL-terminated) and length of entry
   entryNumber of the list at pList. ERR_LIST_ENTRY past the count,
   ERR_BAD_ITEM_TYPE when the prefix word is not TYPE_TEXT_LIST,
   ERR_BAD_PARAMETER for a null list. The list must be whole: its count and
   lengths are trusted up to the entry asked for. Outputs may be null. */
STATUS ListGetText(const void* pList, BOOL fPrefixDataType, WORD entryNumber, char** retTextPointer,
                   WORD* retTextLength);

PLATFORM_END

#endif
