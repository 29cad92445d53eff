/*
 * Answers STATUS_INTERRUPTED to a call and reads neither argument.
 */
#include "mime/attachment_removal.h"

#include "core/status.h"

STATUS RemoveAttachmentsFromChunk(TarvoRTChunk*, chunk_process_state*) { return STATUS_INTERRUPTED; }
