// Graphic CD storage: a graphic's records moved into a file object of the
// note ($FILE of host type CD storage) with a storage link left in the rich
// text, and their restore; the hotspot signature sets; the graphic storage
// action (68).
#ifndef ENGINE_GRAPHIC_STORAGE_H
#define ENGINE_GRAPHIC_STORAGE_H

#include "core/export.h"
#include "platform/types.h"

struct chunk_process_state;
struct record_storage;

// Host type of a $FILE that holds CD storage.
constexpr WORD HOST_CDSTORAGE = 0x0800;
// Segment counts a storage reader takes.
constexpr WORD CD_STORAGE_SEGMENTS_MAX = 1000;
// A record joins the current segment while the two stay below this.
constexpr DWORD CD_STORAGE_SEGMENT_LIMIT = 65406 - 2047;

extern "C" {
WORD EqualsValidHotspotBegin(WORD signature);
WORD EqualsValidHotspotEnd(WORD signature);
WORD EqualsValidHotspotSignature(WORD signature);
}

// Stores the records first to last (one list) in a new object named by a
// new $FILE item "Graphic" or "Graphic0" .. "Graphic999", and writes to the
// sink the range's GRAPHIC and BEGIN records, a storage link naming the
// attachment, the last bitmap header (or a new one of the image's size) and
// the last END. Each record is stored at its length rounded up to even
// with a zero pad. 0; 263 for a missing argument; 260 when every name is
// taken or the range needs more than 1,000 segments; a platform or sink
// status, after which the note has neither the $FILE item nor the object.
WORD ConvertCDRecordsToCDStorage(chunk_process_state* context, record_storage* first,
                                              record_storage* last);

// Writes the records that the $FILE item of the name (host type CD
// storage) holds to the sink, after reading the whole object and checking
// every length against its size. *written becomes 1 when records were
// written. An attachment that is not CD storage, or an object that fails
// the checks, writes nothing and gives 0; a failing read or emit gives its
// status. The $FILE item stays in the note.
WORD ConvertCDStorageToCDRecords(chunk_process_state* context, const char* name, record_storage* node,
                                              WORD flag, DWORD* written);

// The records a storage object holds (native, each at its length rounded
// up to even), in order, for each of which visit is called; false when
// the object is not well formed (nothing visited then).
bool ReadCDStorage(const BYTE* object, DWORD size,
                   bool (*visit)(void* parameter, const BYTE* record, WORD signature, DWORD length),
                   void* parameter);

// Takes back every storage the context's action wrote: its $FILE item and
// its object. Called when the action fails after them.
void UndoGraphicStorage(chunk_process_state* context);

// Action 68 on one record (see engine/property_actions.h for the terms).
void RunGraphicStorageCase(chunk_process_state* context, WORD signature, DWORD& length, bool& leave, WORD& status);

#endif
