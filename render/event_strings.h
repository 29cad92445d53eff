// The event return strings that rendering leaves in a chunk's six slots.
#ifndef RENDER_EVENT_STRINGS_H
#define RENDER_EVENT_STRINGS_H

#include "platform/types.h"

class TarvoRTChunk;

// Frees the owned text of slot 1 to 6 and clears the slot; other slot
// numbers and a null chunk are ignored.
void CleanupEventRetString(TarvoRTChunk* chunk, WORD slot);

#endif
