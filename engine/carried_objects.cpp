/*
 * Attaches the files and OLE objects named by copied records to a target note, and rewrites links
 * by index so that they hold the note link itself. An object is extracted from the source note
 * into a temporary file, attached from there, and counted in carried_objects. BeginCarrying has to
 * run before the first object is carried, since it stores the target's $FILE count and zeroes the
 * counter. DetachCarried needs both numbers to undo a failed copy. The link rewrite keeps no such
 * state: IsLinkByIndex picks the records and InlineLinkByIndex builds the replacement in the
 * caller's buffer.
 */
#include "engine/carried_objects.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/status.h"
#include "core/attachment_reader.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

const char kFileItem[] = "$FILE";
const char kLinksItem[] = "$Links";
const char kFormLinksItem[] = "$FormLinks";
const char kBrokenLink[] = "DOVRA: Broken $Links reference";
const char kNoMemory[] = "DOVRA: Memory allocation error";

// $Links value: type word, count word, then the note links.
constexpr DWORD kLinksHead = 4;
// Also the step from one table entry to the next; entries are copied whole into a NOTELINK, so the
// two sizes must agree.
constexpr DWORD kNoteLinkSize = sizeof(NOTELINK);
static_assert(sizeof(NOTELINK) == 40, "a note link is 40 bytes");

// OLE object record: fixed part, then the attach name of the length word.
constexpr DWORD kOleFixed = 20;
// The length word lies inside the 20 fixed bytes, so one check against kOleFixed covers reading
// it.
constexpr DWORD kOleNameLengthOffset = 12;

constexpr WORD kFileHotspotType = 4;
// Link-data kind that names its link by index.
constexpr WORD kLinkKindIndex = 2;

// These four are read through CDLINKDATA. SIG_LINK_BY_INDEX is left out because it has the CDLINK
// layout and is handled apart.
bool IsLinkData(WORD signature) {
    return signature == SIG_CD_LINKDATA || signature == SIG_LINK_DATA_OTHER || signature == SIG_LINK_DATA_THIRD ||
           signature == SIG_LINK_DATA_FOURTH;
}

// The note link of the index from the note's link table. 546 when the item
// is missing or the index or the value's length does not hold the entry.
STATUS ReadNoteLink(NOTEHANDLE note, bool formLinksOnly, WORD index, NOTELINK* link) {
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = ERR_ITEM_NOT_FOUND;
    // For design bodies this lookup is skipped and the status still says not found, which sends
    // the code on to $FormLinks.
    if (!formLinksOnly) status = NSFItemInfo(note, kLinksItem, sizeof kLinksItem - 1, &item, &type, &value, &length);
    if (status != NOERROR)
        status = NSFItemInfo(note, kFormLinksItem, sizeof kFormLinksItem - 1, &item, &type, &value, &length);
    if (status != NOERROR) return ERR_ITEM_NOT_FOUND;
    if (length < kLinksHead) return ERR_ITEM_NOT_FOUND;
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    if (!bytes) return ERR_ITEM_NOT_FOUND;
    // The index counts from 0. With a count of 3 the value must have at least 4 + 3 * 40 = 124
    // bytes, and index 2 is read from offset 84.
    const DWORD count = WordAt(bytes + 2);
    // The count is the value's word: the entries must be there as well.
    const bool present = index < count && length >= kLinksHead + kNoteLinkSize * count;
    if (present) std::memcpy(link, bytes + kLinksHead + kNoteLinkSize * index, kNoteLinkSize);
    OSUnlockBlock(value);
    return present ? NOERROR : ERR_ITEM_NOT_FOUND;
}

// The $FILE items of the note, oldest first.
STATUS NthFileItem(NOTEHANDLE note, DWORD wanted, BLOCKID* found) {
    // The wanted position counts from 0. When the note has fewer items, the status of the lookup
    // that failed is returned and found stays unset.
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, kFileItem, sizeof kFileItem - 1, &item, &type, &value, &length);
    for (DWORD n = 0; status == NOERROR; ++n) {
        if (n == wanted) {
            *found = item;
            return NOERROR;
        }
        status = NSFItemInfoNext(note, item, kFileItem, sizeof kFileItem - 1, &item, &type, &value, &length);
    }
    return status;
}

}  // namespace

// The directory is joined without a separator, so it must end in one, as "/tmp/" does. The added
// name takes 11 characters, so a directory of up to 288 fits the 300 bytes; a longer one loses
// part of the X pattern, mkstemp fails and ok() is false.
TemporaryFile::TemporaryFile() : made_(false) {
    const char* directory = temp_directory_len > 0 ? temp_directory : "/tmp/";
    std::snprintf(path_, sizeof path_, "%sdovraXXXXXX", directory);
    int fd = mkstemp(path_);
    if (fd >= 0) {
        // Only the path is used from here on; the empty file stays and keeps the name taken.
        close(fd);
        made_ = true;
    }
}

TemporaryFile::~TemporaryFile() {
    if (made_) std::remove(path_);
}

DWORD CountFileItems(NOTEHANDLE note) {
    DWORD count = 0;
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, kFileItem, sizeof kFileItem - 1, &item, &type, &value, &length);
    while (status == NOERROR) {
        ++count;
        status = NSFItemInfoNext(note, item, kFileItem, sizeof kFileItem - 1, &item, &type, &value, &length);
    }
    return count;
}

void BeginCarrying(carried_objects* carried, NOTEHANDLE target) {
    carried->target = target;
    carried->files_before = target ? CountFileItems(target) : 0;
    carried->carried = 0;
}

void DetachCarried(carried_objects* carried) {
    if (!carried || !carried->target) return;
    // Works down from the last added item so that the positions still to be visited do not shift.
    // With 3 files before and 2 carried it detaches position 4, then 3.
    for (; carried->carried; --carried->carried) {
        BLOCKID item;
        // An item that cannot be found is passed over; the counter still falls, so the loop ends.
        if (NthFileItem(carried->target, carried->files_before + carried->carried - 1, &item) != NOERROR) continue;
        NSFNoteDetachFile(carried->target, item);
    }
}

bool IsLinkByIndex(const BYTE* data, WORD signature, DWORD length) {
    if (signature == SIG_LINK_BY_INDEX) return true;
    // A record too short for the fixed part is answered with false, not with an error.
    if (!IsLinkData(signature) || !data || length < sizeof(CDLINKDATA)) return false;
    CDLINKDATA fixed;
    std::memcpy(&fixed, data, sizeof fixed);
    return fixed.Kind == kLinkKindIndex && !(fixed.Flags & LINKDATA_FLAG_NOTELINK);
}

STATUS InlineLinkByIndex(LSXLsiSession* session, NOTEHANDLE source, bool formLinksOnly, const BYTE* data,
                         WORD signature, DWORD length, std::vector<BYTE>* out, WORD* extendedError) {
    (void)session;
    // Emptied first, so a refused or broken record leaves no old bytes for the caller to append.
    out->clear();
    if (!data) return STATUS_BAD_ARGUMENT;
    WORD index = 0;
    DWORD textEnd = 0;    // end of the part kept before the link
    DWORD dataLength = 0; // bytes after the index that are kept
    if (signature == SIG_LINK_BY_INDEX) {
        if (length < sizeof(CDLINK)) return STATUS_BAD_ARGUMENT;
        index = WordAt(data + offsetof(CDLINK, LinkID));
        dataLength = length - sizeof(CDLINK);
    } else {
        if (length < sizeof(CDLINKDATA)) return STATUS_BAD_ARGUMENT;
        CDLINKDATA fixed;
        std::memcpy(&fixed, data, sizeof fixed);
        // The two runs follow the fixed part, then come the index word and the data. With a length
        // of 100 and textEnd 60, at most 38 data bytes fit. The first test below also keeps the
        // subtraction in the second from wrapping.
        textEnd = sizeof(CDLINKDATA) + static_cast<DWORD>(fixed.Run1Length) + fixed.Run2Length;
        // The index and the data both inside the record.
        if (textEnd + sizeof(WORD) > length || fixed.DataLength > length - textEnd - sizeof(WORD))
            return STATUS_BAD_ARGUMENT;
        index = WordAt(data + textEnd);
        dataLength = fixed.DataLength;
    }
    NOTELINK link;
    if (ReadNoteLink(source, formLinksOnly, index, &link) != NOERROR) {
        SendToMessageHandler(kBrokenLink);
        return ERR_ITEM_NOT_FOUND;
    }
    // The note link takes the place of the two-byte index, so the record grows. With textEnd 60
    // and 11 data bytes it is 60 + 40 + 11 = 111 bytes, padded to 112.
    DWORD newLength = signature == SIG_LINK_BY_INDEX ? sizeof(CDLINKEXPORT2) + dataLength
                                                     : textEnd + kNoteLinkSize + dataLength;
    const DWORD padded = newLength + (newLength & 1);
    // The length has to fit the header's word; as padded is even, 65534 is the largest that
    // passes.
    if (padded > 0xFFFF) return STATUS_BAD_ARGUMENT;
    try {
        out->assign(padded, 0);
    } catch (const std::bad_alloc&) {
        SendToMessageHandler(kNoMemory);
        if (extendedError) *extendedError = EXTENDED_LINK_MEMORY;
        return STATUS_OUT_OF_MEMORY;
    }
    BYTE* p = out->data();
    if (signature == SIG_LINK_BY_INDEX) {
        PutWord(p, SIG_LINK_INLINE);
        std::memcpy(p + sizeof(WSIG), &link, kNoteLinkSize);
        if (dataLength) std::memcpy(p + sizeof(CDLINKEXPORT2), data + sizeof(CDLINK), dataLength);
    } else {
        std::memcpy(p, data, textEnd);
        CDLINKDATA fixed;
        std::memcpy(&fixed, p, sizeof fixed);
        // With this flag set IsLinkByIndex no longer picks the record, so an inlined link is not
        // taken for an index again.
        fixed.Flags |= LINKDATA_FLAG_NOTELINK;
        std::memcpy(p, &fixed, sizeof fixed);
        std::memcpy(p + textEnd, &link, kNoteLinkSize);
        if (dataLength) std::memcpy(p + textEnd + kNoteLinkSize, data + textEnd + sizeof(WORD), dataLength);
    }
    // Written last for both kinds: the copied fixed part still holds the old length, and the other
    // branch has set only the signature.
    PutWord(p + offsetof(WSIG, Length), static_cast<WORD>(padded));
    return NOERROR;
}

STATUS CarryFileAttachment(const BYTE* data, WORD signature, DWORD length, NOTEHANDLE source,
                           carried_objects* carried) {
    if (signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN) return NOERROR;
    if (!data || length < sizeof(CDHOTSPOTBEGIN)) return STATUS_BAD_ARGUMENT;
    CDHOTSPOTBEGIN fixed;
    std::memcpy(&fixed, data, sizeof fixed);
    if (fixed.Type != kFileHotspotType) return NOERROR;
    const char* name = reinterpret_cast<const char*>(data + sizeof fixed);
    const DWORD room = length - sizeof fixed;
    if (room == 0) return NOERROR;
    // The search stops at the record's end, so a name without a terminator is refused and never
    // read past the buffer.
    const char* end = static_cast<const char*>(std::memchr(name, '\0', room));
    if (!end) return STATUS_BAD_ARGUMENT;
    const size_t nameLength = static_cast<size_t>(end - name);
    if (nameLength == 0) return NOERROR;
    if (nameLength > ATTACHMENT_NAME_MAX) return STATUS_BAD_ARGUMENT;

    attachment_file file;
    STATUS status = FindFileAttachment(source, name, static_cast<WORD>(nameLength), &file);
    // A hotspot whose file the source lacks does not stop the copy; nothing is attached or counted
    // for it.
    if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
    if (status != NOERROR) return status;
    TemporaryFile temporary;
    if (!temporary.ok()) return ERR_FILE_IO;
    status = NSFNoteExtractFile(source, file.item, temporary.path(), nullptr);
    if (status != NOERROR) return status;
    // Attached under the record's name; the path only carries the bytes.
    status = NSFNoteAttachFile(carried->target, kFileItem, sizeof kFileItem - 1, temporary.path(), file.name, 0);
    // Counted only once attached, so that DetachCarried does not reach for an item that was never
    // added.
    if (status == NOERROR) ++carried->carried;
    return status;
}

STATUS CarryOleObject(const BYTE* data, WORD signature, DWORD length, NOTEHANDLE source, carried_objects* carried) {
    if (signature != SIG_OLE_OBJECT) return NOERROR;
    if (!data || length < kOleFixed) return STATUS_BAD_ARGUMENT;
    const WORD nameLength = WordAt(data + kOleNameLengthOffset);
    if (nameLength == 0) return NOERROR;
    // The length was checked to be at least 20, so the subtraction cannot wrap; a record of 32
    // bytes has room for a name of 12.
    if (nameLength > length - kOleFixed || nameLength > ATTACHMENT_NAME_MAX) return STATUS_BAD_ARGUMENT;
    const char* stored = reinterpret_cast<const char*>(data + kOleFixed);
    // The stored name has a length and no terminator. A zero byte inside it would make the C
    // string below shorter than the record says.
    if (std::memchr(stored, '\0', nameLength)) return STATUS_BAD_ARGUMENT;
    char name[ATTACHMENT_NAME_MAX + 1];
    std::memcpy(name, stored, nameLength);
    name[nameLength] = '\0';

    TemporaryFile temporary;
    if (!temporary.ok()) return ERR_FILE_IO;
    STATUS status = NSFNoteExtractOLE2Object(source, name, temporary.path(), nullptr, TRUE, 0);
    // Either status means that the source has no such object, and the copy goes on without it.
    if (status == ERR_ATTACHMENT_NOT_FOUND || status == ERR_ITEM_NOT_FOUND) return NOERROR;
    if (status != NOERROR) return status;
    // The stand-in keeps no info text, identifier or format word: flags 0.
    status = NSFNoteAttachOLE2Object(carried->target, temporary.path(), name, 0);
    if (status == NOERROR) ++carried->carried;
    return status;
}
