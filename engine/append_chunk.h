// Copying the records of a chunk into the output of the running operation.
#ifndef ENGINE_APPEND_CHUNK_H
#define ENGINE_APPEND_CHUNK_H

#include "engine/process_state.h"
#include "platform/types.h"

class TarvoRTChunk;

// Copies the chunk's records into the operation's output at the current
// point. Not available yet: it copies nothing and returns 1028, so no
// caller can take an inline image for one that was written.
STATUS AppendChunk(TarvoRTChunk* chunk, chunk_process_state* context, WORD mode);

#endif
