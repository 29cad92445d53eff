/*
 * Releases a chunk's event texts by 1-based slot; the nulled pointer lets calls repeat.
 */
#include "render/event_strings.h"

#include <cstdlib>

#include "engine/chunk.h"

void CleanupEventRetString(TarvoRTChunk* chunk, WORD slot) {
    if (!chunk || slot < 1 || slot > CHUNK_EVENT_SLOTS) return;
    std::free(chunk->event_slots[slot - 1]);
    chunk->event_slots[slot - 1] = nullptr;
}
