// What the record list reads from and reports to its item; kept in one
// place so the list does not depend on the item's layout elsewhere.
#ifndef CORE_BODY_CONTEXT_INTERNAL_H
#define CORE_BODY_CONTEXT_INTERNAL_H

#include "platform/types.h"

class TarvoRTItem;
struct body_context;

// The item's CDTEXT template (8 native bytes): the text font of records the
// list makes itself.
void BodyTextTemplate(const TarvoRTItem* item, BYTE* templ);
// The item's note and item name (0 and null when it holds none).
NOTEHANDLE BodyItemNote(const TarvoRTItem* item);
const char* BodyItemName(const TarvoRTItem* item);
// The slot of the item's output context (null when there is no item).
body_context** BodyItemOutput(TarvoRTItem* item);
// Tells the item that a load stopped with status.
void NoteBodyLoadFailure(TarvoRTItem* item, STATUS status);

#endif
