/*
 * Decides from a list of records which multipart levels a message needs, and reads the names an
 * attachment hotspot carries. ScanMimeRecords walks the list once and tests each record with the
 * predicates before it, which look at the signature and a few values at fixed offsets. They answer
 * no for a null node or a value that cannot be read, so a record cut short adds no level.
 */
#include "mime/mime_record_scan.h"

#include <cstring>

#include "core/body_context.h"
#include "render/record_walk.h"

namespace {

constexpr WORD kImageHeader = 125;
constexpr WORD kBitmapHeader = 0x95;
constexpr WORD kHotspotBegin = 0xFFA9;
constexpr WORD kHotspotEnd = 170;
constexpr WORD kCollapsible = 0xFFAC;
constexpr WORD kTabLabel = 0xFFE3;
constexpr WORD kPreTable = 0xFFFB;
constexpr WORD kPabDefinition = 0xFF82;
constexpr WORD kDocLink = 0xFF91;
constexpr WORD kDocLink2 = 0xFF92;
constexpr WORD kAttachmentHotspot = 4;
// Offset of the data area after a hotspot begin's fixed part (native form).
constexpr DWORD kHotspotDataAt = 16;

bool LinkDataSignature(WORD signature) {
    return signature == 0xFFF6 || signature == 0xFF71 || signature == 0xFF78 || signature == 0xFF5A;
}

// True only when the whole range lies in the record: the byte at 20 needs a length of at least 21.
bool Has(const record_storage* node, DWORD offset, DWORD size) {
    return node && node->data && node->length >= offset + size;
}

}  // namespace

bool IsAttachmentHotspotBegin(const record_storage* node) {
    WORD type = 0, dataLength = 0;
    return node && node->signature == kHotspotBegin && RecordWord(node, 4, &type) &&
           RecordWord(node, 12, &dataLength) && type == kAttachmentHotspot && dataLength != 0;
}

bool IsHotspotEnd(const record_storage* node) { return node && node->signature == kHotspotEnd; }

bool IsIconTabLabel(const record_storage* node) {
    WORD flags = 0;
    return node && node->signature == kTabLabel && RecordWord(node, 138, &flags) && (flags & 0x2);
}

bool IsTabbedPreTable(const record_storage* node) {
    return node && node->signature == kPreTable && Has(node, 20, 1) && node->data[20] == 4;
}

// The second word must show one state alone. With 0x0400 in the first word and 0x1000 clear,
// 0x2000 in the second gives unchecked and 0x0002 gives checked, while 0x2002 fails both masks and
// gives none.
mime_checkbox_rule CheckboxRule(const record_storage* node) {
    WORD f1 = 0, f2 = 0;
    if (!node || node->signature != kPabDefinition || !RecordWord(node, 62, &f1) ||
        !RecordWord(node, 68, &f2))
        return MIME_CHECKBOX_NONE;
    if (!(f1 & 0x0400) || (f1 & 0x1000)) return MIME_CHECKBOX_NONE;
    if ((f2 & 0x2000) && !(f2 & 0x1802)) return MIME_CHECKBOX_UNCHECKED;
    if ((f2 & 0x0002) && !(f2 & 0x3800)) return MIME_CHECKBOX_CHECKED;
    return MIME_CHECKBOX_NONE;
}

bool IsLinkRecord(const record_storage* node) {
    if (!node) return false;
    if (node->signature == kDocLink || node->signature == kDocLink2) return true;
    WORD kind = 0;
    return LinkDataSignature(node->signature) && RecordWord(node, 8, &kind) && kind == 2;
}

// Shares the kind word at offset 8 with IsLinkRecord, which wants 2 where this wants 3, so no link
// data record passes both.
bool IsImageResourceReference(const record_storage* node) {
    if (!node || !(LinkDataSignature(node->signature) || node->signature == 0xFF5B)) return false;
    WORD kind = 0, resourceClass = 0, nameLength = 0, server = 0, file = 0;
    return RecordWord(node, 8, &kind) && RecordWord(node, 10, &resourceClass) &&
           RecordWord(node, 12, &nameLength) && RecordWord(node, 14, &server) &&
           RecordWord(node, 16, &file) && kind == 3 && resourceClass == 19 && server == 0 && file == 0 &&
           nameLength != 0;
}

mime_levels ScanMimeRecords(const body_context* records, bool alwaysRelated, bool multipart) {
    mime_levels levels{false, alwaysRelated, false};
    bool inAttachment = false;
    // Levels are only ever raised, so the walk can stop once both are set. With related set from
    // the start, the first attachment ends it.
    for (const record_storage* node = records ? records->records : nullptr; node && !(levels.mixed && levels.related);
         node = node->next) {
        // An image between an attachment hotspot's begin and end does not ask for the related
        // level by itself.
        if ((node->signature == kImageHeader || node->signature == kBitmapHeader) && !inAttachment) {
            levels.related = true;
        } else if (IsAttachmentHotspotBegin(node)) {
            levels.mixed = true;
            inAttachment = true;
        } else if (IsHotspotEnd(node)) {
            inAttachment = false;
        } else if (node->signature == kCollapsible || IsIconTabLabel(node) || IsTabbedPreTable(node) ||
                   CheckboxRule(node) != MIME_CHECKBOX_NONE || IsLinkRecord(node) ||
                   IsImageResourceReference(node)) {
            levels.related = true;
        }
    }
    // Worked out last because it follows from the other two: one image alone gives related and
    // alternative, and a list with nothing of note gives alternative only when multipart is set.
    levels.alternative = levels.related || levels.mixed || multipart;
    return levels;
}

// Every false return comes before the first assignment, so both strings keep their old content
// then.
bool ReadAttachmentHotspotNames(const record_storage* node, std::string* objectName, std::string* fileName) {
    WORD dataLength = 0;
    if (!IsAttachmentHotspotBegin(node) || !RecordWord(node, 12, &dataLength)) return false;
    if (node->length <= kHotspotDataAt) return false;
    const DWORD room = node->length - kHotspotDataAt;
    const char* data = reinterpret_cast<const char*>(node->data + kHotspotDataAt);
    const char* nul = static_cast<const char*>(std::memchr(data, 0, room));
    // The name ends at the first NUL, at the end of the record or at the stated data length,
    // whichever comes first. "ATT1" with a data length of 3 gives "ATT".
    DWORD objectLength = nul ? static_cast<DWORD>(nul - data) : room;
    if (objectLength > dataLength) objectLength = dataLength;
    if (objectLength == 0) return false;
    objectName->assign(data, objectLength);
    fileName->clear();
    if (nul) {
        // The file name follows the object name's NUL, within the record.
        const char* file = nul + 1;
        // For a record of 40 bytes room is 24; after "ATT1" and its NUL the file name starts at 5
        // and has 19 bytes left. A NUL in the last byte leaves 0, and the file name is empty.
        const DWORD fileRoom = room - static_cast<DWORD>(file - data);
        const char* end = static_cast<const char*>(std::memchr(file, 0, fileRoom));
        fileName->assign(file, end ? static_cast<DWORD>(end - file) : fileRoom);
    }
    return true;
}
