/*
 * Finds the attachments and OLE objects that rich text records name, and removes them from the
 * note. The work has three stages that share one attachment_removal_context: a walk over the
 * records gathers names, a look-up turns file names into item ids, and a last pass detaches them.
 * Chunk callers may run the gathering and the removal separately, while item callers get both in
 * one call. The walk's callback also counts records, which is how a chunk's range limits what is
 * gathered.
 */
#include "engine/attachment_removal.h"

#include <cstring>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/process_state.h"
#include "core/attachment_reader.h"
#include "platform/composite.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

// OLE object begin record (0xFFA7), 20 bytes in both forms: word header,
// version word, flags doubleword, clipboard format word, then the length of
// the attachment name that follows the fixed part.
const WORD kSignatureOleBegin = 0xFFA7;
const DWORD kOleBeginSize = 20;
const DWORD kOleAttachNameLengthOffset = 12;

// Reported through extendedError beside STATUS_INTERRUPTED, when a later item of the same name is
// not rich text.
const WORD kExtendedNotRichText = 20029;
// A first item this short holds no record that could name anything.
const DWORD kSmallestItemWithRecords = 120;
// A walk status that the platform's composite walk may give and that means
// done.
const STATUS kWalkDone = 1540;

// Walks every item of the name and notes what their records name.
STATUS CollectNames(NOTEHANDLE note, const char* itemName, bool skipSmall, attachment_removal_context* context,
                    WORD* extendedError) {
    WORD nameLength = static_cast<WORD>(std::strlen(itemName));
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, itemName, nameLength, &item, &type, &value, &length);
    if (status != NOERROR) return status;
    // Only the first item's length is tested: 120 bytes end the walk with nothing gathered, 121
    // are walked.
    if (skipSmall && length <= kSmallestItemWithRecords) return NOERROR;
    bool first = true;
    while (status == NOERROR) {
        if (!first && type != TYPE_COMPOSITE) {
            *extendedError = kExtendedNotRichText;
            return STATUS_INTERRUPTED;
        }
        first = false;
        // The same context serves each item, so record numbers run on from one item to the next.
        status = EnumCompositeBuffer(value, length, RemoveAttachments_OneCDRecord, context);
        if (status != NOERROR) return status;
        // Running out of items ends the loop with a status other than NOERROR;
        // CollectFromItemRecords turns ERR_ITEM_NOT_FOUND back into success.
        status = NSFItemInfoNext(note, item, itemName, nameLength, &item, &type, &value, &length);
    }
    return status;
}

// Finds the $FILE items of the names the walk noted, before anything is
// removed: a failed look-up then changes nothing. A name the note does not
// have is passed over; two names of one item give it once.
STATUS LookUpFiles(NOTEHANDLE note, attachment_removal_context* context) {
    context->file_items.clear();
    for (const std::string& name : context->file_names) {
        attachment_file file;
        STATUS status = FindFileAttachment(note, name.data(), static_cast<WORD>(name.size()), &file);
        if (status == ERR_ITEM_NOT_FOUND) continue;
        if (status != NOERROR) return status;
        bool known = false;
        // A BLOCKID is a pool and a block, and both must match. Keeping an item twice would make
        // DetachFound detach it a second time.
        for (const BLOCKID& item : context->file_items)
            known = known || (item.pool == file.item.pool && item.block == file.item.block);
        if (!known) context->file_items.push_back(file.item);
    }
    return NOERROR;
}

// Removes what was looked up; an OLE object the note does not have (any
// more) is passed over.
STATUS DetachFound(NOTEHANDLE note, const attachment_removal_context& context) {
    // The first failure stops the pass, and what was detached before it stays detached.
    for (const BLOCKID& item : context.file_items) {
        STATUS status = NSFNoteDetachFile(note, item);
        if (status != NOERROR) return status;
    }
    for (const std::string& name : context.ole_names) {
        STATUS status = NSFNoteDeleteOLE2Object(note, name.c_str());
        if (status != NOERROR && status != ERR_ITEM_NOT_FOUND) return status;
    }
    return NOERROR;
}

// Nothing is detached unless each look-up succeeded or found no such attachment.
STATUS RemoveNamed(NOTEHANDLE note, attachment_removal_context* context) {
    STATUS status = LookUpFiles(note, context);
    return status != NOERROR ? status : DetachFound(note, *context);
}

STATUS CollectFromItemRecords(TarvoRTItem* item, const WORD* range, bool skipSmall,
                              attachment_removal_context* context, WORD* extendedError) {
    if (!item || !item->note_handle || !item->item_name || !*item->item_name) return STATUS_BAD_ARGUMENT;
    context->item = item;
    context->record_number = 0;
    // A first number of 0 means no limit, so a null range covers all records.
    context->record_range[0] = range ? range[0] : 0;
    context->record_range[1] = range ? range[1] : 0;
    context->file_names.clear();
    context->ole_names.clear();
    context->file_items.clear();
    STATUS status = CollectNames(item->note_handle, item->item_name, skipSmall, context, extendedError);
    // A note without the item, or a walk that ended early with kWalkDone, counts as success with
    // whatever was gathered.
    return status == ERR_ITEM_NOT_FOUND || status == kWalkDone ? STATUS(NOERROR) : status;
}

STATUS RemoveFromItemRecords(TarvoRTItem* item, const WORD* range, bool skipSmall, WORD* extendedError) {
    attachment_removal_context context;
    STATUS status = CollectFromItemRecords(item, range, skipSmall, &context, extendedError);
    if (status == NOERROR) status = RemoveNamed(item->note_handle, &context);
    return status;
}

}  // namespace

STATUS RemoveAttachmentByName(NOTEHANDLE note, const char* name) {
    if (!name) return STATUS_BAD_ARGUMENT;
    size_t length = std::strlen(name);
    // The length is checked before it is narrowed to a WORD for the look-up.
    if (length > ATTACHMENT_NAME_MAX) return STATUS_BAD_ARGUMENT;
    attachment_file file;
    STATUS status = FindFileAttachment(note, name, static_cast<WORD>(length), &file);
    return status != NOERROR ? status : NSFNoteDetachFile(note, file.item);
}

// The walk calls this once per record. It only notes names, so the note is unchanged while its
// records are being read. A malformed record gives STATUS_INTERRUPTED, which ends the walk before
// anything is removed.
STATUS RemoveAttachments_OneCDRecord(char* record, WORD signature, DWORD length, void* context) {
    attachment_removal_context* removal = static_cast<attachment_removal_context*>(context);
    // Records are counted before any test, so skipped ones keep their numbers. With a range of 3
    // to 5, the first two calls return at once and the third is examined.
    ++removal->record_number;
    if (removal->record_range[0] &&
        (removal->record_number < removal->record_range[0] || removal->record_number > removal->record_range[1]))
        return NOERROR;
    if (signature != kSignatureOleBegin && signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN)
        return NOERROR;
    // The conversion may change the length, so the checks below use nativeLength and not the
    // length passed in.
    DWORD nativeLength = length;
    const char* native = removal->item->ConvertFromCanonicalData(record, signature, &nativeLength);
    if (!native) return STATUS_INTERRUPTED;

    if (signature == kSignatureOleBegin) {
        if (nativeLength < kOleBeginSize) return STATUS_INTERRUPTED;
        WORD nameLength = WordAt(native + kOleAttachNameLengthOffset);
        // The subtraction cannot wrap because the size was checked above. A record of 32 bytes
        // leaves 12 for the name, so a stated length of 13 is refused.
        if (nameLength > nativeLength - kOleBeginSize) return STATUS_INTERRUPTED;
        const char* name = native + kOleBeginSize;
        // A NUL inside would make the name another one.
        if (nameLength == 0 || std::memchr(name, '\0', nameLength)) return STATUS_INTERRUPTED;
        // The name in the record has no terminating NUL, so its length is passed along with it.
        removal->ole_names.emplace_back(name, nameLength);
        return NOERROR;
    }
    if (nativeLength < sizeof(CDHOTSPOTBEGIN)) return STATUS_INTERRUPTED;
    const char* text = native + sizeof(CDHOTSPOTBEGIN);
    DWORD room = nativeLength - sizeof(CDHOTSPOTBEGIN);
    if (room == 0) return NOERROR;  // a hotspot without data names nothing
    // The search stays within the record; text without a NUL in that room is treated as damaged.
    const char* end = static_cast<const char*>(std::memchr(text, '\0', room));
    if (!end) return STATUS_INTERRUPTED;
    size_t nameLength = static_cast<size_t>(end - text);
    // An empty or overlong name is passed over without failing, so the rest of the records are
    // still read.
    if (nameLength > 0 && nameLength <= ATTACHMENT_NAME_MAX) removal->file_names.emplace_back(text, nameLength);
    return NOERROR;
}

// Gathers and removes in one go; a failure while gathering leaves the note as it was.
STATUS RemoveAttachmentsFromChunk(TarvoRTChunk* chunk, chunk_process_state* context) {
    attachment_removal_context found;
    STATUS status = CollectChunkAttachments(chunk, context, &found);
    return status != NOERROR ? status : RemoveCollectedAttachments(chunk, found);
}

// The result holds its own names and item ids, so the records may change before
// RemoveCollectedAttachments is called. A null context, or a range starting at 0, covers the whole
// item.
STATUS CollectChunkAttachments(TarvoRTChunk* chunk, chunk_process_state* context, attachment_removal_context* found) {
    if (!chunk || !chunk->item || !found) return STATUS_BAD_ARGUMENT;
    WORD extendedError = 0;
    STATUS status = CollectFromItemRecords(chunk->item, context ? context->record_range : nullptr, false, found,
                                           &extendedError);
    // Set only when there is something to report, so an earlier value in the chunk is otherwise
    // kept.
    if (extendedError) chunk->extended_error = extendedError;
    return status != NOERROR ? status : LookUpFiles(chunk->item->note_handle, found);
}

// Works from the gathered lists alone and does not read the records again.
STATUS RemoveCollectedAttachments(TarvoRTChunk* chunk, const attachment_removal_context& found) {
    if (!chunk || !chunk->item || !chunk->item->note_handle) return STATUS_BAD_ARGUMENT;
    return DetachFound(chunk->item->note_handle, found);
}

// Covers all records of the item, but skips the walk when its first item is too short to name
// anything.
STATUS RemoveAttachmentsFromItem(TarvoRTItem* item) {
    WORD extendedError = 0;
    STATUS status = RemoveFromItemRecords(item, nullptr, true, &extendedError);
    // RemoveFromItemRecords refuses a null item by status, so the pointer is tested again before
    // it is written to.
    if (extendedError && item) item->extended_error = extendedError;
    return status;
}
