#include "engine/append_chunk.h"

#include "core/status.h"

STATUS AppendChunk(TarvoRTChunk*, chunk_process_state*, WORD) { return STATUS_BAD_ARGUMENT; }
