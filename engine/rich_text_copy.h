// Copying the whole rich text of one item into another.
#ifndef ENGINE_RICH_TEXT_COPY_H
#define ENGINE_RICH_TEXT_COPY_H

#include "platform/types.h"

class TarvoRTItem;

// Copies the records, attachments, OLE objects and $Links of source into
// target. Not built yet: refuses with STATUS_INTERRUPTED and changes
// nothing.
STATUS CopyRTItem(TarvoRTItem* source, TarvoRTItem* target, int sameNote, int notUsed);

#endif
