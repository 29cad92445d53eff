// Copying the whole rich text of one item into another.
#ifndef ENGINE_RICH_TEXT_COPY_H
#define ENGINE_RICH_TEXT_COPY_H

#include "platform/types.h"

class TarvoRTItem;

// Makes target's item a copy of every item of source's name: records as
// they are (faces renumbered after the font merge of another note, links by
// index written with their note link), and the attachments and OLE objects
// the records name attached to the target note. The old target item and
// the attachments it named go only once the new values are saved. 0; 257
// (source extended error 20029) for a value that is not rich text; the
// merge's, sink's or save's status otherwise, with the target's item and
// attachments as they were.
STATUS CopyRTItem(TarvoRTItem* source, TarvoRTItem* target, int sameNote, int notUsed);

// As CopyRTItem for a caller that took the target's values before it made
// the target and puts them back itself when the copy fails: a second
// put-back here would only restore the caller's own blank item, and report
// the item as lost although the caller's put-back may still succeed.
STATUS CopyRTItemOverKeptTarget(TarvoRTItem* source, TarvoRTItem* target, int sameNote);

#endif
