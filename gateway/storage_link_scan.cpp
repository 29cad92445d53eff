/*
 * Answers from the record list in memory whether a graphic's storage is an attachment link.
 * KeptAsAttachment decides for one graphic by the records after it; the other functions choose
 * which graphics to ask about. The item versions first need a complete list from WholeList and
 * have their own answer for "cannot tell".
 */
#include "gateway/storage_link_scan.h"

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/status.h"
#include "engine/property_actions.h"

namespace {

constexpr WORD kHotspotEnd = 0x00AA;
constexpr WORD kAttachmentLink = 1;

// The storage of the graphic whose record is given, as the property reads
// it: true for a storage link to an attachment.
bool KeptAsAttachment(const record_storage* graphic) {
    // The first deciding record settles it and others are passed over: graphic, text, storage link
    // gives false, because the text comes first.
    for (const record_storage* node = graphic->next; node; node = node->next) {
        const WORD s = node->signature;
        if (s == SIG_CD_TEXT || s == kHotspotEnd || s == SIG_CD_IMAGESEGMENT || s == SIG_CD_BITMAPSEGMENT)
            return false;
        if (s == SIG_CD_STORAGELINK) return WordOrZero(node->data, node->length, 4) == kAttachmentLink;
        if (record_fields::IsLinkData(s)) return false;
    }
    return false;
}

}  // namespace

bool StorageLinkGraphicFrom(const record_storage* records, WORD from) {
    for (const record_storage* node = records; node; node = node->next)
        if (node->count >= from && node->signature == SIG_CD_GRAPHIC && KeptAsAttachment(node)) return true;
    return false;
}

namespace {

// The item's whole record list in memory, else null.
const record_storage* WholeList(const TarvoRTItem* item) {
    const body_context* list = item && item->internal ? item->internal->pending : nullptr;
    return list && !list->partial && list->status == NOERROR ? list->records : nullptr;
}

}  // namespace

bool ItemHasStorageLinkGraphicFrom(const TarvoRTItem* item, WORD from) {
    const record_storage* records = WholeList(item);
    // True is the cautious answer, since false would let a caller stop looking too early. An empty
    // list also ends here.
    if (!records || from == 0) return true;
    return StorageLinkGraphicFrom(records, from);
}

int ItemGraphicKeptAsAttachmentAt(const TarvoRTItem* item, WORD at) {
    for (const record_storage* node = at ? WholeList(item) : nullptr; node; node = node->next) {
        if (node->count < at) continue;
        // Relies on record numbers that rise along the list: with records 3 and 5, asking for 4
        // ends at 5 with -1.
        if (node->count > at || node->signature != SIG_CD_GRAPHIC) return -1;
        return KeptAsAttachment(node) ? 1 : 0;
    }
    return -1;
}
