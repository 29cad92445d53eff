/*
 * Packs one MIME part (boundary, headers and body behind a fixed record) into a note item, and
 * unpacks such items again to write a message to a file. On the way in, MimePartBuilder lends one
 * reusable block to BuildMimePartValue and appends the result to the note, so Open must succeed
 * before Append. On the way out, ExportMimePartsToFile walks the items of one name and hands each
 * to ProcessOneMimePartItem, which checks it through ReadMimePartValue and writes its areas in
 * stored order. A body that was moved into a file of the note is fetched from there during export.
 */
#include "mime/mime_part_items.h"

#include <cstdlib>
#include <cstring>

#include "core/item.h"
#include "core/status.h"
#include "core/attachment_reader.h"
#include "mime/mime_part_walk.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

// Block type of the writer's work block (platform memory, not shared).
constexpr WORD kWorkBlockType = 0x8000;

// Searches by length because the header bytes carry no terminating zero. The comparison is exact,
// so letter case matters, and an empty search text is never found.
bool Contains(const unsigned char* text, size_t length, const char* part) {
    const size_t partLength = std::strlen(part);
    if (partLength == 0 || length < partLength) return false;
    for (size_t i = 0; i + partLength <= length; ++i) {
        if (text[i] == static_cast<unsigned char>(part[0]) && std::memcmp(text + i, part, partLength) == 0) return true;
    }
    return false;
}

// A count of zero succeeds without touching the file or the pointer, so an empty area may be null.
// A short write counts as failure.
bool WriteAll(FILE* file, const void* bytes, size_t count) {
    return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

}  // namespace

// Lays out the record, then boundary, headers and body without gaps. The length is zeroed first,
// so a refused part leaves 0 there and the block untouched. The value has no leading type word,
// whereas ReadMimePartValue expects one in front of the record.
STATUS BuildMimePartValue(DWORD flags, BYTE partType, const mime_part_areas& areas, unsigned char* block,
                          DWORD capacity, DWORD* valueLength) {
    if (valueLength) *valueLength = 0;
    if (!block || !valueLength) return STATUS_BAD_ARGUMENT;
    if ((!areas.boundary && areas.boundary_length) || (!areas.headers && areas.headers_length) ||
        (!areas.body && areas.body_length))
        return STATUS_BAD_ARGUMENT;
    if (areas.body_length > MIME_PART_BODY_MAX) return STATUS_BAD_ARGUMENT;
    const DWORD limit = capacity < MIME_PART_BLOCK_SIZE ? capacity : MIME_PART_BLOCK_SIZE;
    // Each step is checked against the room left, so no sum can wrap.
    if (limit < MIME_PART_RECORD_SIZE) return STATUS_BAD_ARGUMENT;
    // Room shrinks area by area: with 100 bytes left, a boundary of 30 and headers of 50 leave 20,
    // so a body of 21 is refused.
    DWORD room = limit - MIME_PART_RECORD_SIZE;
    if (areas.boundary_length > room) return STATUS_BAD_ARGUMENT;
    room -= areas.boundary_length;
    if (areas.headers_length > room) return STATUS_BAD_ARGUMENT;
    room -= areas.headers_length;
    if (areas.body_length > room) return STATUS_BAD_ARGUMENT;
    const DWORD byteCount = areas.boundary_length + areas.headers_length + areas.body_length;

    MIME_PART_NATIVE record{};
    record.wVersion = MIME_PART_VERSION;
    record.dwFlags = flags;
    record.cPartType = partType;
    record.wByteCount = static_cast<WORD>(byteCount);
    record.wBoundaryLen = static_cast<WORD>(areas.boundary_length);
    record.wHeadersLen = static_cast<WORD>(areas.headers_length);
    unsigned char* at = block + MIME_PART_RECORD_SIZE;
    if (areas.boundary_length) std::memcpy(at, areas.boundary, areas.boundary_length);
    at += areas.boundary_length;
    if (areas.headers_length) std::memcpy(at, areas.headers, areas.headers_length);
    at += areas.headers_length;
    if (areas.body_length) std::memcpy(at, areas.body, areas.body_length);
    // ODSWriteMemory moves the pointer it is given past the record, so it gets a copy and block
    // keeps its start.
    void* dest = block;
    ODSWriteMemory(&dest, _MIME_PART, &record, 1);
    *valueLength = MIME_PART_RECORD_SIZE + byteCount;
    return NOERROR;
}

MimePartBuilder::~MimePartBuilder() {
    if (block_ != NULLHANDLE) OSMemFree(block_);
}

// Calling this again keeps the block already held, so nothing leaks. After a failure block_ is
// still null and Append refuses to work.
STATUS MimePartBuilder::Open() {
    if (block_ != NULLHANDLE) return NOERROR;
    DHANDLE handle = NULLHANDLE;
    const STATUS status = OSMemAlloc(kWorkBlockType, MIME_PART_BLOCK_SIZE, &handle);
    if (status != NOERROR) return status;
    block_ = handle;
    return NOERROR;
}

STATUS MimePartBuilder::Append(NOTEHANDLE note, const char* itemName, DWORD flags, BYTE partType,
                               const mime_part_areas& areas) {
    if (block_ == NULLHANDLE || note == NULLHANDLE || !itemName || !*itemName) return STATUS_BAD_ARGUMENT;
    const size_t nameLength = std::strlen(itemName);
    // The item name's length is passed on as a WORD, and a longer name would be silently cut by
    // the cast.
    if (nameLength > 0xFFFF) return STATUS_BAD_ARGUMENT;
    unsigned char* block = static_cast<unsigned char*>(OSLockObject(block_));
    if (!block) return ERR_BAD_HANDLE;
    // A clean block each time: no byte of an earlier part can reach this one.
    std::memset(block, 0, MIME_PART_BLOCK_SIZE);
    DWORD length = 0;
    STATUS status = BuildMimePartValue(flags, partType, areas, block, MIME_PART_BLOCK_SIZE, &length);
    if (status == NOERROR)
        status = NSFItemAppend(note, MIME_PART_ITEM_FLAGS, itemName, static_cast<WORD>(nameLength), TYPE_MIME_PART,
                               block, length);
    // Reached after a failed build or append too, so the lock never outlives the call.
    OSUnlockObject(block_);
    return status;
}

// Fills a view that points into value rather than copying it, so the caller must keep the value
// locked while using the view. On a damaged value the view stays zeroed.
STATUS ReadMimePartValue(const void* value, DWORD valueLength, mime_part_view* part) {
    if (!part) return STATUS_BAD_ARGUMENT;
    std::memset(part, 0, sizeof *part);
    if (!value || valueLength < 2 + MIME_PART_RECORD_SIZE) return STATUS_INTERRUPTED;
    const unsigned char* bytes = static_cast<const unsigned char*>(value);
    // The type word is read low byte first: bytes 34 12 (hex) give 0x1234.
    if (static_cast<WORD>(bytes[0] | (bytes[1] << 8)) != TYPE_MIME_PART) return STATUS_INTERRUPTED;
    MIME_PART_NATIVE record;
    void* source = const_cast<unsigned char*>(bytes + 2);
    ODSReadMemory(&source, _MIME_PART, &record, 1);
    const DWORD room = valueLength - 2 - MIME_PART_RECORD_SIZE;
    // Summed as DWORD because two WORD lengths can reach 131070, which would wrap in 16 bits and
    // slip past the next check.
    const DWORD areas = static_cast<DWORD>(record.wBoundaryLen) + record.wHeadersLen;
    // The body has no length of its own; it is what the count leaves. A count of 1000 with
    // boundary 40 and headers 200 gives a body of 760, while a count of 239 would make it negative
    // and is refused.
    if (areas > record.wByteCount || record.wByteCount > room) return STATUS_INTERRUPTED;
    part->record = record;
    part->boundary = bytes + 2 + MIME_PART_RECORD_SIZE;
    part->boundary_length = record.wBoundaryLen;
    part->headers = part->boundary + record.wBoundaryLen;
    part->headers_length = record.wHeadersLen;
    part->body = part->headers + record.wHeadersLen;
    part->body_length = static_cast<WORD>(record.wByteCount - areas);
    return NOERROR;
}

STATUS ProcessOneMimePartItem(LSXLsiSession* /*session*/, NOTEHANDLE note, BLOCKID /*item*/, BLOCKID value,
                              DWORD valueLength, FILE* file) {
    if (!file) return STATUS_BAD_ARGUMENT;
    // The lock is held until the last write, since the part's areas point into this memory.
    const void* locked = OSLockBlock(value);
    if (!locked) return ERR_BAD_HANDLE;
    mime_part_view part;
    STATUS status = ReadMimePartValue(locked, valueLength, &part);
    unsigned char* attachment = nullptr;
    DWORD attachmentLength = 0;
    if (status == NOERROR && (part.record.dwFlags & MIME_PART_BODY_IN_DBOBJECT)) {
        // The body names a $FILE of the note; its bytes are the body. Read
        // before anything is written, so a part that cannot be read writes
        // nothing.
        attachment_file found;
        status = FindFileAttachment(note, reinterpret_cast<const char*>(part.body), part.body_length, &found);
        if (status == NOERROR) status = ReadAttachmentBytes(note, found, &attachment, &attachmentLength);
        // A missing attachment is damage here, not the end of the walk.
        if (status == ERR_ITEM_NOT_FOUND) status = STATUS_INTERRUPTED;
    }
    if (status == NOERROR) {
        const bool withHeaders = (part.record.dwFlags & MIME_PART_HAS_HEADERS) != 0;
        const bool image = withHeaders && (Contains(part.headers, part.headers_length, "image/gif") ||
                                           Contains(part.headers, part.headers_length, "image/jpeg"));
        bool written = true;
        if (part.record.dwFlags & MIME_PART_HAS_BOUNDARY)
            written = WriteAll(file, part.boundary, part.boundary_length);
        if (written && withHeaders) written = WriteAll(file, part.headers, part.headers_length);
        // An image body begins on a line of its own.
        if (written && image) written = WriteAll(file, "\n", 1);
        if (written) {
            if (attachment)
                written = WriteAll(file, attachment, attachmentLength) && WriteAll(file, "\r\n", 2);
            else
                written = WriteAll(file, part.body, part.body_length);
        }
        // Areas written before the failure stay in the file; nothing is rolled back here.
        if (!written) status = ERR_FILE_IO;
    }
    std::free(attachment);
    OSUnlockBlock(value);
    return status;
}

STATUS ExportMimePartsToFile(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, FILE* file) {
    if (!itemName || !file) return STATUS_BAD_ARGUMENT;
    bool any = false, ranOut = false;
    // A part's failure is kept aside: its status may be 546 too, which to
    // the walk means "go on".
    STATUS failure = NOERROR;
    // Success is answered with STATUS_NOT_FOUND, which the predicate below takes as the sign to go
    // on. A failure is answered with STATUS_INTERRUPTED, which ends the walk at that part.
    auto one = [&](BLOCKID item, BLOCKID value, DWORD valueLength) -> STATUS {
        any = true;
        failure = ProcessOneMimePartItem(session, note, item, value, valueLength, file);
        return failure == NOERROR ? STATUS(STATUS_NOT_FOUND) : STATUS(STATUS_INTERRUPTED);
    };
    const STATUS status =
        WalkPartItems(note, itemName, one, [](STATUS answer) { return answer == STATUS_NOT_FOUND; }, &ranOut);
    // Checked first because the walk saw only the substitute status, not the real cause.
    if (failure != NOERROR) return failure;
    // No such item: nothing to write. An item that is not a MIME one is no
    // message.
    if (status == ERR_ITEM_NOT_FOUND && !ranOut) return NOERROR;
    if (status == STATUS_NOT_FOUND && ranOut) return any ? STATUS(NOERROR) : STATUS(STATUS_INTERRUPTED);
    return status;
}

// Only a failure is recorded on the item; success leaves its earlier status fields as they were.
STATUS ExportItemMimePartsToFile(TarvoRTItem* item, const char* itemName, FILE* file) {
    if (!item) return STATUS_BAD_ARGUMENT;
    const STATUS status = ExportMimePartsToFile(item->session, item->note_handle, itemName, file);
    if (status != NOERROR) {
        item->last_status = status;
        item->extended_error = MIME_EXTENDED_ERROR;
    }
    return status;
}
