/* Walks over the canonical CD records of a composite item value or of a CD
   file, one callback per record. */
#ifndef PLATFORM_COMPOSITE_H
#define PLATFORM_COMPOSITE_H

#include "platform/types.h"

PLATFORM_BEGIN

#ifndef TYPE_COMPOSITE
#define TYPE_COMPOSITE ((WORD)1)
#endif

/* Called once per record: the canonical record (header included), its
   signature classified as GetBodyRecord does (a byte-header record by its low
   byte alone), and its whole canonical length from the header. A non-zero
   answer stops the walk and is returned by it. */
typedef STATUS (*ActionRoutinePtr)(char* record, WORD recordType, DWORD recordLength,
                                   void* context);

/* Walks an item value: a 16-bit data type word (TYPE_COMPOSITE) followed by
   records, each padded to even length. Reads only within valueLength bytes
   of the block. 0 at the end; ERR_BAD_ITEM_TYPE for another data type;
   ERR_CD_TRUNCATED when a header or a record runs past the value;
   ERR_CD_BAD_LENGTH for a record shorter than its own header. */
STATUS EnumCompositeBuffer(BLOCKID value, DWORD valueLength, ActionRoutinePtr action,
                           void* context);

/* Walks a CD file: the native word 1 followed by records, as above.
   ERR_FILE_NOT_FOUND or ERR_FILE_IO when the file cannot be read. */
STATUS EnumCompositeFile(const char* fileName, ActionRoutinePtr action, void* context);

PLATFORM_END

#endif
