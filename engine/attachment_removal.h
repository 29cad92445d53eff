// Removing the file attachments and OLE objects that records refer to,
// before the records themselves go: by name, for a chunk's region, or for a
// whole rich text item.
#ifndef ENGINE_ATTACHMENT_REMOVAL_H
#define ENGINE_ATTACHMENT_REMOVAL_H

#include <string>
#include <vector>

#include "core/export.h"
#include "platform/types.h"

class TarvoRTChunk;
class TarvoRTItem;
struct chunk_process_state;

// Detaches the note's attachment of the name. 0; 546 when none matches;
// 257 for a damaged $FILE; the platform's status otherwise.
extern "C" DOVRA_EXPORT STATUS RemoveAttachmentByName(NOTEHANDLE note, const char* name);

// What one walk over an item's records found to remove. The walk only
// notes names; nothing is removed until every record was read, so a damaged
// record leaves the note as it was.
struct attachment_removal_context {
    TarvoRTItem* item;         // converts each record to native form
    WORD record_number;        // of the record being read, from 1
    WORD record_range[2];      // first and last record to look at; 0: all
    std::vector<std::string> file_names;  // of hotspots: $FILE names
    std::vector<std::string> ole_names;   // of OLE object records
    std::vector<BLOCKID> file_items;      // the $FILE items of file_names, looked up
};

// The per-record step, called by EnumCompositeBuffer with an
// attachment_removal_context. 257 for a hotspot whose name has no end
// inside the record, or an OLE object record whose name passes it.
STATUS RemoveAttachments_OneCDRecord(char* record, WORD signature, DWORD length, void* context);

// The attachments and OLE objects named by the records of the chunk's
// region (the processing state's record range, counted over every item of
// the item's name; none set: every record). 0 on success, also when a
// record names something the note does not have. 257 with the chunk's
// extended error 20029 when an item of the name is not rich text after the
// first.
DOVRA_EXPORT STATUS RemoveAttachmentsFromChunk(TarvoRTChunk* chunk, chunk_process_state* context);

// RemoveAttachmentsFromChunk in two halves, for an action that changes the
// records in between: the names are read from the stored item before, and
// removed only once the new records are in, so a failed action leaves the
// attachments where they were. The $FILE items are looked up in the first
// half too: the second only detaches.
STATUS CollectChunkAttachments(TarvoRTChunk* chunk, chunk_process_state* context, attachment_removal_context* found);
STATUS RemoveCollectedAttachments(TarvoRTChunk* chunk, const attachment_removal_context& found);

// The same for every record of the item; a first value of 120 bytes or less
// holds nothing to remove (0).
DOVRA_EXPORT STATUS RemoveAttachmentsFromItem(TarvoRTItem* item);

#endif
