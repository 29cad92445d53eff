// Removing the file attachments and objects that a chunk's records refer
// to, before the records themselves go.
#ifndef MIME_ATTACHMENT_REMOVAL_H
#define MIME_ATTACHMENT_REMOVAL_H

#include "platform/types.h"

class TarvoRTChunk;
struct chunk_process_state;

// Not built yet: refuses with STATUS_INTERRUPTED and touches nothing, so
// that no record goes while the attachment it names stays.
STATUS RemoveAttachmentsFromChunk(TarvoRTChunk* chunk, chunk_process_state* context);

#endif
