// Graphic CD storage and its restore, and the graphic storage action.
#include "engine/graphic_storage.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/property_actions.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "core/attachment_names.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {


// These values have the form NativeHeader gives: the whole word when its high byte is 0xFF, and
// the low byte alone, as in 0x00AA, for the byte-length and dword-length headers.
enum : WORD {
    SIG_HOTSPOT_BEGIN_OTHER = 0xFF7E,
    SIG_HOTSPOT_BEGIN_FOURTH = 0xFF74,
    SIG_HOTSPOT_END = 0x00AA,
    SIG_V4HOTSPOT_END = 0x00AE,
    SIG_HOTSPOT_END_OTHER = 0x007F,
    SIG_METAFILE_HEADER = 0x009F,
    SIG_IMAGE_EXTENSION = 0xFF87,
};

constexpr WORD kItemFlags = 7;
// Bytes of a storage link record before its name. EmitStorageLink writes the name at this offset
// and StorageInline reads it from there, so the two must stay in step.
constexpr DWORD kStorageLinkFixed = 24;
constexpr WORD kStorageTypeAttachment = 1;
constexpr WORD kLoadTypeOnDemand = 1;
constexpr DWORD kBitmapHeaderLength = 40;
constexpr WORD kDefaultImageSize = 100;
// Set on records whose content has been replaced, and read when RunGraphicStorageCase later
// reaches them.
constexpr DWORD kRemoveMark = RECORD_REMOVE;
// The numbered names reuse the segment limit as their count, so changing CD_STORAGE_SEGMENTS_MAX
// also changes how many names are tried.
constexpr int kNameAttempts = CD_STORAGE_SEGMENTS_MAX;

// Rounds up to the two-byte boundary on which records are laid: 5 gives 6, and 6 stays 6.
// 0xFFFFFFFF wraps to 0, so a length read from data needs its own range test first.
DWORD Even(DWORD n) { return (n + 1) & ~1u; }

// The item's note wins over the context's own. Storing, reading back and undoing all get their
// note here, so they agree as long as chunk_item stays the same between them.
NOTEHANDLE NoteOf(const chunk_process_state* context) {
    if (context->chunk_item && context->chunk_item->note_handle) return context->chunk_item->note_handle;
    return context->note_handle;
}

// Signature and length of a native record from its header; false when
// the header does not fit or gives a length below it or past room.
bool NativeHeader(const BYTE* data, DWORD room, WORD* signature, DWORD* length) {
    if (room < 2) return false;
    // The high byte picks the header form: 0xFF means a word length at offset 2, 0 means a dword
    // length at offset 4, and other values are the length itself. The bytes AA 06 give signature
    // 0x00AA and length 6.
    const BYTE high = data[1];
    DWORD header = 2;
    if (high == 0xFF) {
        header = 4;
        if (room < header) return false;
        *signature = WordOrZero(data, room, 0);
        *length = WordOrZero(data, room, 2);
    } else if (high == 0) {
        header = sizeof(LSIG);
        if (room < header) return false;
        *signature = data[0];
        *length = DwordOrZero(data, room, 4);
    } else {
        *signature = data[0];
        *length = high;
    }
    // A length of at least the header keeps the walk in ReadCDStorage moving forward. The plain
    // test against room comes before the rounded one because Even can wrap to 0. The pad byte must
    // fit as well: length 5 in a room of 5 is refused.
    return *length >= header && *length <= room && Even(*length) <= room;
}

// An unused attachment name: 0, STATUS_TARGET_EXISTS when all are taken,
// or the failure of a look-up (a name that could not be looked up is not
// free).
STATUS NewGraphicName(NOTEHANDLE note, char (&name)[16]) {
    // The round for -1 tries the bare "Graphic"; the rounds from 0 on try "Graphic0", "Graphic1"
    // and so on.
    for (int i = -1; i < kNameAttempts; ++i) {
        if (i < 0) std::snprintf(name, sizeof name, "Graphic");
        else std::snprintf(name, sizeof name, "Graphic%d", i);
        const STATUS status = ExternalFileNameFromInternal(note, name, nullptr);
        if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
        if (status != NOERROR) return status;
    }
    return STATUS_TARGET_EXISTS;
}

// The $FILE value: type word, canonical file object, the name.
STATUS AppendFileItem(NOTEHANDLE note, DWORD objectId, const char* name, DWORD objectSize, DHANDLE* valueHandle) {
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    // The leading 2 bytes are the item's type word. The name follows the file object without a
    // terminating zero, so its length is stored at offset 6.
    const DWORD valueLength = 2 + FILEOBJECT_CANONICAL_SIZE + nameLength;
    DHANDLE handle = NULLHANDLE;
    STATUS status = OSMemAlloc(0, valueLength, &handle);
    if (status != NOERROR) return status;
    BYTE* value = static_cast<BYTE*>(OSLockObject(handle));
    if (!value) {
        OSMemFree(handle);
        return ERR_MEMORY;
    }
    // Fields of the file object that are not set below stay zero.
    std::memset(value, 0, valueLength);
    PutWord(value, 0, TYPE_OBJECT);
    // Offsets from here on count from the file object, not from the type word. FindStorageItem
    // reads the object id, name length and host type back at 2, 6 and 8.
    BYTE* object = value + 2;
    PutWord(object, 0, OBJECT_FILE);
    PutDword(object, 2, objectId);
    PutWord(object, 6, nameLength);
    PutWord(object, 8, HOST_CDSTORAGE);
    PutDword(object, 16, objectSize);
    std::memcpy(object + FILEOBJECT_CANONICAL_SIZE, name, nameLength);
    OSUnlockObject(handle);
    BLOCKID block{handle, 0};
    // TRUE hands the memory to the note once the append succeeds, so it is freed here only on
    // failure. The handle still goes back to the caller, because RemoveFileItem needs it to name
    // this item.
    status = NSFItemAppendObject(note, kItemFlags, "$FILE", 5, block, valueLength, TRUE);
    if (status != NOERROR) {
        OSMemFree(handle);
        return status;
    }
    *valueHandle = handle;
    return NOERROR;
}

// Takes the one $FILE item back out (not every attachment of the note).
void RemoveFileItem(NOTEHANDLE note, DHANDLE valueHandle) {
    BLOCKID block{valueHandle, 0};
    NSFNoteDetachFile(note, block);
}

// Layout of a storage object: a count word, one length word per segment, then the segments. A
// segment's length covers its own leading word and its records padded to even size; size is the
// total for the whole object.
struct storage_plan {
    WORD count;
    WORD lengths[CD_STORAGE_SEGMENTS_MAX];
    DWORD size;
};

// Segments of the range; false when it needs more than the reader takes.
bool PlanSegments(const record_storage* first, const record_storage* last, storage_plan* plan) {
    // Records fill a segment in order and are not split across two. If records of 5 and 10 bytes
    // share one segment, its length is 2 + 6 + 10 = 18 and the object's size is 2 * (1 + 1) + 18 =
    // 22.
    plan->count = 0;
    DWORD current = 0;
    for (const record_storage* node = first; node; node = node->next) {
        const DWORD n = Even(node->length);
        // A record that would bring the segment up to the limit opens a new one. A single record
        // larger than the limit still gets a segment to itself.
        if (plan->count == 0 || current + n >= CD_STORAGE_SEGMENT_LIMIT) {
            if (plan->count == CD_STORAGE_SEGMENTS_MAX) return false;
            ++plan->count;
            current = 2;
        }
        current += n;
        // Segment lengths are stored as words, so a larger one cannot be described.
        if (current > 0xFFFF) return false;
        plan->lengths[plan->count - 1] = static_cast<WORD>(current);
        if (node == last) break;
    }
    plan->size = 2u * (plan->count + 1u);
    for (WORD i = 0; i < plan->count; ++i) plan->size += plan->lengths[i];
    return plan->count > 0;
}

STATUS EmitStorageLink(chunk_process_state* context, const char* name) {
    const DWORD nameLength = static_cast<DWORD>(std::strlen(name));
    BYTE record[kStorageLinkFixed + 32] = {};
    // The record's own length leaves out the pad byte, while the sink gets the even size. For
    // "Graphic" that is 24 + 7 = 31 in the header and 32 bytes copied, the last one zero from the
    // cleared buffer.
    const DWORD total = kStorageLinkFixed + nameLength;
    PutWord(record, 0, SIG_CD_STORAGELINK);
    PutWord(record, 2, static_cast<WORD>(total));
    PutWord(record, 4, kStorageTypeAttachment);
    PutWord(record, 6, kLoadTypeOnDemand);
    PutWord(record, 10, static_cast<WORD>(nameLength));
    std::memcpy(record + kStorageLinkFixed, name, nameLength);
    return CopyCDUpdated(record, SIG_CD_STORAGELINK, Even(total), &context->sink);
}

// Stands in when the stored range has no bitmap header. The size comes from the image header if
// that record reaches to the end of its Height field, else it is 100 by 100.
STATUS EmitNewBitmapHeader(chunk_process_state* context, const record_storage* imageHeader) {
    BYTE record[kBitmapHeaderLength] = {};
    PutWord(record, 0, SIG_CD_BITMAPHEADER);
    PutDword(record, 4, kBitmapHeaderLength);
    WORD width = kDefaultImageSize, height = kDefaultImageSize;
    if (imageHeader && imageHeader->length >= offsetof(CDIMAGEHEADER, Height) + sizeof(WORD)) {
        width = WordOrZero(imageHeader->data, imageHeader->length, offsetof(CDIMAGEHEADER, Width));
        height = WordOrZero(imageHeader->data, imageHeader->length, offsetof(CDIMAGEHEADER, Height));
    }
    PutWord(record, 24, width);
    PutWord(record, 26, height);
    return CopyCDUpdated(record, SIG_CD_BITMAPHEADER, sizeof record, &context->sink);
}

// Fills the object and writes the records left in the rich text.
STATUS FillAndEmit(chunk_process_state* context, record_storage* first, record_storage* last, const storage_plan& plan,
                   BYTE* object, const char* name) {
    PutWord(object, 0, plan.count);
    for (WORD i = 0; i < plan.count; ++i) PutWord(object, 2u + 2u * i, plan.lengths[i]);
    // The first segment starts right after the count and length words, at offset 4 for one segment
    // and 8 for three.
    DWORD at = 2u * (plan.count + 1u);
    WORD segment = 0;
    DWORD used = 0;
    const record_storage* bitmap = nullptr;
    const record_storage* end = nullptr;
    const record_storage* imageHeader = nullptr;
    for (record_storage* node = first; node; node = node->next) {
        // Segment changes are found by comparing the bytes used with the planned lengths, so the
        // counting here must match PlanSegments exactly: a leading word of 2 plus each record's
        // even size. The leading word is 1, which ReadCDStorage insists on.
        if (used == 0 || used >= plan.lengths[segment]) {
            if (used) ++segment;
            PutWord(object, at, 1);
            at += 2;
            used = 2;
        }
        std::memcpy(object + at, node->data, node->length);
        at += Even(node->length);
        used += Even(node->length);
        // Graphic and begin records go both into the object and to the sink at once. The link, the
        // bitmap header and the end record wait until after the loop, so that they follow in that
        // order.
        if (node->signature == SIG_CD_GRAPHIC || node->signature == SIG_CD_BEGIN) {
            const STATUS status = CopyCDUpdated(node->data, node->signature, node->length, &context->sink);
            if (status != NOERROR) return status;
        }
        if (node->signature == SIG_CD_BITMAPHEADER) bitmap = node;
        if (node->signature == SIG_CD_END) end = node;
        if (node->signature == SIG_CD_IMAGEHEADER) imageHeader = node;
        if (node == last) break;
    }
    STATUS status = EmitStorageLink(context, name);
    if (status == NOERROR)
        status = bitmap ? CopyCDUpdated(bitmap->data, bitmap->signature, bitmap->length, &context->sink)
                        : EmitNewBitmapHeader(context, imageHeader);
    if (status == NOERROR && end) status = CopyCDUpdated(end->data, end->signature, end->length, &context->sink);
    return status;
}

bool InSet(WORD signature, std::initializer_list<WORD> set) {
    for (WORD s : set)
        if (s == signature) return true;
    return false;
}

// The first record from node on that ends the walks of action 68.
record_storage* StorageStop(record_storage* node) {
    // Both callers look at which record stopped the walk. Text, a hotspot end or link data met
    // before the image data or storage link therefore means that the graphic is left alone. Header
    // records do not stop the walk.
    for (; node; node = node->next) {
        const WORD s = node->signature;
        if (s == SIG_CD_STORAGELINK || s == SIG_CD_IMAGESEGMENT || s == SIG_CD_BITMAPSEGMENT || s == SIG_CD_TEXT ||
            s == SIG_HOTSPOT_END || record_fields::IsLinkData(s))
            return node;
    }
    return nullptr;
}

bool IsImageRecord(WORD signature) {
    return InSet(signature, {SIG_CD_IMAGEHEADER, SIG_CD_IMAGESEGMENT, SIG_CD_BITMAPHEADER, SIG_CD_BITMAPSEGMENT,
                             SIG_METAFILE_HEADER, SIG_IMAGE_EXTENSION});
}

void Mark(record_storage* node, bool on) {
    node->flags = static_cast<WORD>(on ? node->flags | kRemoveMark : node->flags & ~kRemoveMark);
}

// Replaces a graphic and its storage link with the records held in the attachment.
void StorageInline(chunk_process_state* context, record_storage* graphic, DWORD& length, bool& leave, WORD& status) {
    record_storage* link = StorageStop(graphic->next);
    if (!link || link->signature != SIG_CD_STORAGELINK ||
        WordOrZero(link->data, link->length, 4) != kStorageTypeAttachment)
        return;
    // The fixed part is tested first, since the subtraction after it would wrap for a shorter
    // record.
    const DWORD nameLength = WordOrZero(link->data, link->length, 10);
    if (link->length < kStorageLinkFixed || nameLength > link->length - kStorageLinkFixed) return;
    char* name = context->session->message_text;
    record_fields::CopyText(name, sizeof context->session->message_text, link->data + kStorageLinkFixed, nameLength);
    DWORD written = 0;
    status = ConvertCDStorageToCDRecords(context, name, link, 1, &written);
    if (status != NOERROR) {
        leave = true;
        return;
    }
    // Nothing came out of the storage, so the graphic and its link stay in the rich text as they
    // are.
    if (!written) return;
    // The stored records were written to the sink in place of the graphic. The link and a bitmap
    // header directly after it are dropped when their turn comes.
    length = 0;
    Mark(link, true);
    if (link->next && link->next->signature == SIG_CD_BITMAPHEADER) Mark(link->next, true);
}

// Moves the image records after a graphic into a new attachment and leaves a link in their place.
void StorageStore(chunk_process_state* context, record_storage* graphic, DWORD& length, bool& leave, WORD& status) {
    record_storage* data = StorageStop(graphic->next);
    if (!data || (data->signature != SIG_CD_IMAGESEGMENT && data->signature != SIG_CD_BITMAPSEGMENT)) return;
    record_storage* outside = graphic->next;
    while (outside && IsImageRecord(outside->signature)) outside = outside->next;
    // A run to the end of the records changes nothing, so nothing is marked.
    if (!outside) return;
    // Marks the image records between the graphic and the first other record, so that they are
    // dropped when they are reached.
    for (record_storage* node = graphic->next; node != outside; node = node->next) {
        if (node->signature == SIG_CD_BITMAPHEADER) context->first_match = 1;
        // The converter writes the last bitmap header again after the link.
        Mark(node, true);
    }
    status = ConvertCDRecordsToCDStorage(context, graphic, outside->prev);
    // With the marks taken off again, the records do not count as replaced after a failed
    // conversion.
    if (status != NOERROR) {
        for (record_storage* node = graphic->next; node != outside; node = node->next) Mark(node, false);
        leave = true;
        return;
    }
    // FillAndEmit has already sent a copy of the graphic record, so the current one must not go
    // out a second time.
    length = 0;
}

}  // namespace

extern "C" {

WORD EqualsValidHotspotBegin(WORD signature) {
    return signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN ||
                   signature == SIG_HOTSPOT_BEGIN_OTHER || signature == SIG_HOTSPOT_BEGIN_FOURTH
               ? 1
               : 0;
}

WORD EqualsValidHotspotEnd(WORD signature) {
    return signature == SIG_HOTSPOT_END || signature == SIG_V4HOTSPOT_END || signature == SIG_HOTSPOT_END_OTHER ? 1
                                                                                                              : 0;
}

WORD EqualsValidHotspotSignature(WORD signature) {
    return EqualsValidHotspotBegin(signature) || EqualsValidHotspotEnd(signature) ? 1 : 0;
}
}

// Writes the records from first to last into a new object, attaches it to the note under a free
// "Graphic" name, and sends the records that remain in the rich text to the sink. Name and segment
// plan are settled before the database is changed. A missing argument, session or note gives
// STATUS_OUT_OF_MEMORY, and a range too large for the plan gives STATUS_TARGET_EXISTS.
WORD ConvertCDRecordsToCDStorage(chunk_process_state* context, record_storage* first, record_storage* last) {
    if (!context || !first || !last || !context->session) return STATUS_OUT_OF_MEMORY;
    const NOTEHANDLE note = NoteOf(context);
    if (!note) return STATUS_OUT_OF_MEMORY;
    // Without room to take it back, no storage is written.
    if (context->storage_count >= ENGINE_STORAGE_MAX) return STATUS_BAD_ARGUMENT;
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);

    char name[16];
    const STATUS named = NewGraphicName(note, name);
    if (named != NOERROR) return named;
    // Owned by this function: each return below has to delete it first.
    storage_plan* plan = new (std::nothrow) storage_plan();
    if (!plan) return STATUS_OUT_OF_MEMORY;
    if (!PlanSegments(first, last, plan)) {
        delete plan;
        return STATUS_TARGET_EXISTS;
    }
    const DWORD size = plan->size;

    DWORD objectId = 0;
    STATUS status = NSFDbAllocObject(db, size, NOTE_CLASS_OBJECT, 0, &objectId);
    if (status != NOERROR) {
        delete plan;
        // The mask keeps the low 14 bits, the error code proper, without the flag bits above it.
        return static_cast<WORD>(status & 0x3FFF);
    }
    DHANDLE fileItem = NULLHANDLE;
    // From here on a failure has two things to take back, the item and the object.
    status = AppendFileItem(note, objectId, name, size, &fileItem);
    if (status != NOERROR) {
        NSFDbFreeObject(db, objectId);
        delete plan;
        return static_cast<WORD>(status & 0x3FFF);
    }
    DHANDLE content = NULLHANDLE;
    status = OSMemAlloc(0, size, &content);
    BYTE* object = status == NOERROR ? static_cast<BYTE*>(OSLockObject(content)) : nullptr;
    if (status == NOERROR && !object) status = ERR_MEMORY;
    if (status == NOERROR) {
        // Clearing the buffer gives odd-length records a zero pad byte, as FillAndEmit copies just
        // their own bytes.
        std::memset(object, 0, size);
        status = FillAndEmit(context, first, last, *plan, object, name);
        OSUnlockObject(content);
    }
    // The write takes the memory handle, not a pointer, so the buffer is unlocked before this and
    // freed after it.
    if (status == NOERROR) status = NSFDbWriteObject(db, objectId, content, 0, size);
    if (content) OSMemFree(content);
    delete plan;
    if (status != NOERROR) {
        // The failed action leaves the note as it was.
        RemoveFileItem(note, fileItem);
        NSFDbFreeObject(db, objectId);
    } else {
        // The same index pairs an object with its $FILE item, so that UndoGraphicStorage can
        // remove both if the action fails later.
        context->storage_object[context->storage_count] = objectId;
        context->storage_item[context->storage_count] = fileItem;
        ++context->storage_count;
    }
    return static_cast<WORD>(status);
}

// Walks a storage object twice: the first pass checks segments and record headers, the second
// calls visit. A malformed object is thus refused before a record reaches the visitor. False also
// means that visit stopped the walk. Bytes after the last segment are not looked at.
bool ReadCDStorage(const BYTE* object, DWORD size,
                   bool (*visit)(void* parameter, const BYTE* record, WORD signature, DWORD length),
                   void* parameter) {
    if (!object || size < 2) return false;
    const DWORD count = WordOrZero(object, size, 0);
    if (count == 0 || count > CD_STORAGE_SEGMENTS_MAX) return false;
    DWORD at = 2 + 2 * count;
    if (at > size) return false;
    // Every length checked before a record is handed on.
    for (int pass = 0; pass < 2; ++pass) {
        DWORD position = at;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD segmentLength = WordOrZero(object, size, 2 + 2 * i);
            // position does not pass size, so the subtraction cannot wrap; the minimum of 2 leaves
            // room for the leading word read next.
            if (segmentLength < 2 || segmentLength > size - position) return false;
            if (WordOrZero(object, size, position) != 1) return false;
            // In an 18-byte segment with records of 5 and 10 bytes, inside goes from 2 to 8 to 18
            // and the loop ends exactly at the segment's end.
            DWORD inside = 2;
            while (inside < segmentLength) {
                WORD signature = 0;
                DWORD length = 0;
                const BYTE* record = object + position + inside;
                if (!NativeHeader(record, segmentLength - inside, &signature, &length)) return false;
                if (pass == 1 && !visit(parameter, record, signature, length)) return false;
                inside += Even(length);
            }
            position += segmentLength;
        }
    }
    return true;
}

namespace {

// Carries the result out of ReadCDStorage, whose bool cannot tell a sink failure from malformed
// data. written is a flag, 1 after the first record sent, not a count.
struct emit_state {
    chunk_process_state* context;
    STATUS status;
    DWORD written;
};

bool EmitRecord(void* parameter, const BYTE* record, WORD signature, DWORD length) {
    emit_state* state = static_cast<emit_state*>(parameter);
    state->status = CopyCDUpdated(record, signature, length, &state->context->sink);
    if (state->status != NOERROR) return false;
    state->written = 1;
    return true;
}

// The value of the $FILE item of the name when it is CD storage: object
// id and size.
bool FindStorageItem(NOTEHANDLE note, const char* name, DWORD* objectId) {
    const size_t nameLength = std::strlen(name);
    BLOCKID item{}, value{};
    DWORD valueLength = 0;
    STATUS status = NSFItemInfo(note, "$FILE", 5, &item, nullptr, &value, &valueLength);
    // Goes through the $FILE items until one has the name, compared without regard to case.
    while (status == NOERROR) {
        const BYTE* data = static_cast<const BYTE*>(OSLockBlock(value));
        bool found = false;
        if (data && valueLength >= 2 + FILEOBJECT_CANONICAL_SIZE && WordOrZero(data, valueLength, 0) == TYPE_OBJECT) {
            const BYTE* object = data + 2;
            const DWORD length = WordOrZero(object, FILEOBJECT_CANONICAL_SIZE, 6);
            // The stored name length is checked against the value's real size before the name is
            // compared.
            if (length == nameLength && length <= valueLength - 2 - FILEOBJECT_CANONICAL_SIZE &&
                strncasecmp(reinterpret_cast<const char*>(object + FILEOBJECT_CANONICAL_SIZE), name, length) == 0) {
                found = true;
                // The first item with the name decides. If it is an ordinary attachment, the id is
                // set to 0 and the search ends with false, even if further items follow.
                if (WordOrZero(object, FILEOBJECT_CANONICAL_SIZE, 8) == HOST_CDSTORAGE)
                    *objectId = DwordOrZero(object, FILEOBJECT_CANONICAL_SIZE, 2);
                else
                    *objectId = 0;
            }
        }
        if (data) OSUnlockBlock(value);
        if (found) return *objectId != 0;
        status = NSFItemInfoNext(note, item, "$FILE", 5, &item, nullptr, &value, &valueLength);
    }
    return false;
}

}  // namespace

// Sends the records of a named storage to the sink. An absent, empty or malformed storage gives
// NOERROR with written 0, so the caller must look at written before it drops the link. A failed
// read or a failed sink returns its status.
WORD ConvertCDStorageToCDRecords(chunk_process_state* context, const char* name, record_storage*, WORD,
                                 DWORD* written) {
    if (written) *written = 0;
    if (!context || !name || !context->session) return NOERROR;
    const NOTEHANDLE note = NoteOf(context);
    DWORD objectId = 0;
    if (!note || !FindStorageItem(note, name, &objectId)) return NOERROR;
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    DWORD size = 0;
    WORD objectClass = 0, privileges = 0;
    if (NSFDbGetObjectSize(db, objectId, OBJECT_FILE, &size, &objectClass, &privileges) != NOERROR || size == 0)
        return NOERROR;
    DHANDLE buffer = NULLHANDLE;
    // The read allocates the buffer, which is then this function's to free.
    STATUS status = NSFDbReadObject(db, objectId, 0, size, &buffer);
    if (status != NOERROR) return static_cast<WORD>(status);
    const BYTE* object = static_cast<const BYTE*>(OSLockObject(buffer));
    emit_state state{context, NOERROR, 0};
    if (object) ReadCDStorage(object, size, EmitRecord, &state);
    if (object) OSUnlockObject(buffer);
    OSMemFree(buffer);
    if (written) *written = state.written;
    return static_cast<WORD>(state.status);
}

// Takes back the storages recorded by ConvertCDRecordsToCDStorage, item and object for each entry.
// Setting the count to 0 makes a second call do nothing and frees the entries for reuse.
void UndoGraphicStorage(chunk_process_state* context) {
    if (!context) return;
    const NOTEHANDLE note = NoteOf(context);
    DBHANDLE db = NULLHANDLE;
    if (note) NSFNoteGetInfo(note, _NOTE_DB, &db);
    for (WORD i = 0; i < context->storage_count && i < ENGINE_STORAGE_MAX; ++i) {
        if (note) RemoveFileItem(note, context->storage_item[i]);
        if (db) NSFDbFreeObject(db, context->storage_object[i]);
    }
    context->storage_count = 0;
}

// Runs once for the current record. A graphic does the work and marks records after it; when one
// of those becomes current, its mark sets the length to 0 and so drops it. This relies on records
// being visited in list order.
void RunGraphicStorageCase(chunk_process_state* context, WORD signature, DWORD& length, bool& leave, WORD& status) {
    record_storage* node = context->current_record;
    if (!node) return;
    if (signature != SIG_CD_GRAPHIC) {
        if (node->flags & kRemoveMark) length = 0;
        return;
    }
    // The mode is matched without regard to case. With no text or with another word, the graphic
    // passes through unchanged.
    const char* mode = context->text1 ? context->text1 : "";
    if (strcasecmp(mode, "inline") == 0)
        StorageInline(context, node, length, leave, status);
    else if (strcasecmp(mode, "storage") == 0)
        StorageStore(context, node, length, leave, status);
}
