// A look over the records an item holds in memory for graphics whose
// storage is an attachment ("Storage Link Attachment"), so that the
// handler's graphic walk can stop once none is left ahead of it: each step
// of that walk is a pass of the chunk engine over every record.
#ifndef GATEWAY_STORAGE_LINK_SCAN_H
#define GATEWAY_STORAGE_LINK_SCAN_H

#include "platform/types.h"

class TarvoRTItem;
struct record_storage;

// Whether a record from record number `from` on is a graphic that the
// GraphicStorage property would call "Storage Link Attachment": the first
// of a text, hotspot end, image or bitmap segment, storage link or link
// data after the graphic is a storage link of type 1.
bool StorageLinkGraphicFrom(const record_storage* records, WORD from);

// The same over the item's records in memory; true when it cannot tell
// (no whole list in memory, or no record number).
bool ItemHasStorageLinkGraphicFrom(const TarvoRTItem* item, WORD from);

// Whether the record numbered `at` is a graphic kept as an attachment: 1
// or 0, or -1 when it cannot tell (no whole list in memory, or no graphic
// at that number).
int ItemGraphicKeptAsAttachmentAt(const TarvoRTItem* item, WORD at);

#endif
