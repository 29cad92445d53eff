// The event return strings that rendering leaves in a chunk's six slots.
// The methods that set them and raise the host callbacks are members of
// TarvoRTChunk (engine/chunk.h).
#ifndef ENGINE_EVENT_STRINGS_H
#define ENGINE_EVENT_STRINGS_H

#include "platform/types.h"

class TarvoRTChunk;

// Frees the owned text of slot 1 to 6 and clears the slot; other slot
// numbers and a null chunk are ignored.
void CleanupEventRetString(TarvoRTChunk* chunk, WORD slot);

#endif
