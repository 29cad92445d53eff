// The copy that hands a chunk property's text answer to its caller.
#ifndef ENGINE_CHUNK_PROPERTIES_H
#define ENGINE_CHUNK_PROPERTIES_H

#include <stddef.h>

#include "platform/types.h"

// Copies the answer (NUL-terminated within answerSize bytes) into buffer:
// its bytes cut at a whole character so that they and a NUL fit in size.
// The bytes copied; nothing is written for size 0.
int CopyChunkTextAnswer(const char* answer, size_t answerSize, char* buffer, WORD size);

#endif
