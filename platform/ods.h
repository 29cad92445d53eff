/* On-disk structure conversion of the platform stand-in.

   Canonical (on-disk) form: packed, little-endian, no padding.
   Native form: the i386 in-memory structure with natural alignment (a
   32-bit or 64-bit field on a 4-byte boundary, the whole structure rounded
   up to its largest alignment), every padding byte zero.

   A structure is named by its ODS type number. Record structures start with
   a header in one of three forms:
     byte  {u8 signature, u8 length}                 2 bytes in both forms
     word  {u16 signature (0xFFxx), u16 length}      4 bytes in both forms
     long  {u16 signature (0x00xx), u32 length}      canonical 6, native 8
   Some record types take whichever form the data shows (the first word read
   as GetBodyRecord reads it: high byte 0xFF word, 0x00 long, else byte).
   Headers are moved, never changed: keeping lengths right is the caller's. */
#ifndef PLATFORM_ODS_H
#define PLATFORM_ODS_H

#include "platform/types.h"

PLATFORM_BEGIN

/* ODS type numbers that callers name. */
#define _WORD 0
#define _DWORD 1
#define _TIMEDATE 15
#define _NOTELINK 33
#define _FILEOBJECT 58
#define _CDPARAGRAPH 109
#define _CDPABDEFINITION 110
#define _CDPABREFERENCE 111
#define _CDTEXT 113
#define _CDFONTTABLE 119
#define _CDFACE 120
#define _CDHOTSPOTBEGIN 230
#define _CDLINKDATA 631
#define _MIME_PART 639
#define _RFC822ITEMDESC 675

/* Header forms of a record. */
#define ODS_HEADER_NONE 0
#define ODS_HEADER_BYTE 1
#define ODS_HEADER_WORD 2
#define ODS_HEADER_LONG 3

/* Header form shown by a record's first word (as stored, either form). */
WORD ODSHeaderForm(WORD signatureWord);

/* Canonical length of one structure of the type; for a record type that
   takes any header form, in its usual form. 0 for an unknown type. */
WORD ODSLength(WORD type);

/* Canonical length of a record structure whose first word is signatureWord,
   and its native length through nativeLength (may be null). 0 when the type
   is unknown or cannot take the header form that word shows. For a type
   without a header the word is ignored. */
WORD ODSRecordLength(WORD type, WORD signatureWord, WORD* nativeLength);

/* Converts iterations structures from canonical form at *ppSrc into native
   form at pDest and advances *ppSrc past what was read. The caller makes
   sure the canonical bytes are there. An unknown type converts nothing and
   leaves *ppSrc unchanged. */
void ODSReadMemory(void** ppSrc, WORD type, void* pDest, WORD iterations);

/* Converts iterations structures from native form at pSrc into canonical
   form at *ppDest and advances *ppDest past what was written. An unknown
   type writes nothing and leaves *ppDest unchanged. */
void ODSWriteMemory(void** ppDest, WORD type, const void* pSrc, WORD iterations);

PLATFORM_END

#endif
