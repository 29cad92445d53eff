// Offset of an image within its stored item value, in canonical bytes.
#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/record_codec.h"
#include "platform/database.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

// A record the loader's skip option leaves out (BEGIN or END of text, 0xD2);
// the forms agree on the bytes read here.
bool SkipKind(WORD type, const BYTE* record, DWORD length) {
    if (type == 0xD2) return true;
    return (type == SIG_CD_BEGIN || type == SIG_CD_END) && record && length >= 6 && WordAt(record + 4) == SIG_CD_TEXT;
}

// Canonical length of a node as it would be written; its own length when it
// cannot be converted.
DWORD CanonicalLengthOf(const record_storage* node) {
    DWORD length = node->length;
    if (!node->data ||
        codec::CanonicalRecordLength(reinterpret_cast<const char*>(node->data), node->signature, &length) != NOERROR)
        length = node->length;
    return length;
}

// The offset just past node in the value the body item holds, walked beside
// the list from the body item's first record: records the skip option left
// out have no node and are counted from the value. False when the body item
// holds no loaded value or the list does not follow it (records made or
// changed in memory).
bool StoredOffset(const body_item* value, const record_storage* node, DWORD* offset) {
    const BYTE* buffer = value->buffer_start;
    DWORD size = value->size;
    if (!buffer || size < ODSLength(_WORD) || WordAt(buffer) != TYPE_COMPOSITE) return false;
    const record_storage* walk = node;
    while (walk->count > value->first_record && walk->prev) walk = walk->prev;
    if (walk->count != value->first_record) return false;

    DWORD at = ODSLength(_WORD);
    while (size - at >= 2) {
        DWORD length = 0;
        WORD type = 0;
        if (GetBodyRecordChecked(buffer + at, size - at, &length, &type) != NOERROR) return false;
        DWORD advance = length + (length & 1);
        if (advance > size - at) advance = size - at;
        bool skippable = SkipKind(type, buffer + at, length);
        bool matches = walk->signature == type && (!skippable || SkipKind(walk->signature, walk->data, walk->length));
        if (matches) {
            if (CanonicalLengthOf(walk) != length) return false;
            if (walk == node) {
                *offset = at + advance;
                return true;
            }
            walk = walk->next;
            if (!walk) return false;
        } else if (!skippable) {
            return false;
        }
        at += advance;
    }
    return false;
}

}  // namespace

extern "C" WORD CalculateImageOffsetWord(TarvoRTItem* /*item*/, body_item* bodyItem, record_storage* node) {
    if (!bodyItem || !node) return 0;
    DWORD offset = 0;
    if (!StoredOffset(bodyItem, node, &offset)) {
        // Records are held in native form: each is measured as it is written.
        offset = ODSLength(_WORD);
        for (const record_storage* walk = node; walk; walk = walk->prev) {
            DWORD length = CanonicalLengthOf(walk);
            offset += length + (length & 1);
            if (offset > 0xFFFF || walk->count <= bodyItem->first_record) break;
        }
    }
    return offset > 0xFFFF ? 0 : static_cast<WORD>(offset);
}
