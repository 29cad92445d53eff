// Conversions between MIME items and rich text.
#ifndef MIME_MIME_CONVERSION_H
#define MIME_MIME_CONVERSION_H

#include "platform/types.h"

class TarvoRTItem;

// Turns the MIME item of that name into a rich text item of the same name.
// Not built yet: refuses with STATUS_INTERRUPTED and leaves the note as it
// was.
STATUS ConvertFromMIMEBackend(TarvoRTItem* item, NOTEHANDLE note, const char* itemName, const char* text1,
                              WORD length1, const char* text2, WORD length2);

#endif
