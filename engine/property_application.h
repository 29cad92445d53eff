// Applying a property string to the records of a chunk (action 2437): the
// border of a paragraph; the alternate text, caption, border and HTML
// attributes of a graphic; the position, size, background and HTML
// attributes of a layer; the look and HTML attributes of a rule; the target
// frame and HTML attributes of a URL link. p1 is the target type, text1 the
// property string.
//
// Rebuilt and new records are built in tracked blocks sized to the record;
// one that would pass the longest record the codec converts fails the
// action with 1028. The first failing write fails the action, so the item
// stays as it was. The marks that keep a graphic, layer or link from
// getting a second record of a kind are reset when each occurrence opens.
#ifndef ENGINE_PROPERTY_APPLICATION_H
#define ENGINE_PROPERTY_APPLICATION_H

#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

// The per-record case (the worker's terms, as RunTargetPropertyCase).
void ApplyTargetPropertiesToRecord(chunk_process_state* context, WORD signature, const BYTE*& record,
                                   DWORD& length, tarvo_allocation*& temporary, bool& leave, WORD& status);

// At each occurrence's first record: the marks start clear.
void OpenTargetPropertyOccurrence(chunk_process_state* context);

// At each occurrence's close: the records a graphic or layer lacked. A
// Section gets nothing: what it should receive is not settled, and the
// graphic additions would stand after the section's end.
WORD CloseTargetPropertyOccurrence(chunk_process_state* context);

#endif
