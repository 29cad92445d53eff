// Image-resource design notes: built whole in a new note and stored before
// the one they replace goes.
#include "core/image_resource.h"

#include <string.h>

#include <new>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/record_codec.h"
#include "core/status.h"
#include "core/view_selection.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

const char kImageData[] = "$ImageData";
const char kResourceFlags[] = "34CiQP";

// AppendImageData stops at the first node that fails this test, so the group ends at any other
// record type, at a record without data or at the end of the list.
bool IsImageRecord(const record_storage* node) {
    return node && node->data &&
           (node->signature == SIG_CD_GRAPHIC || node->signature == SIG_CD_IMAGEHEADER ||
            node->signature == SIG_CD_IMAGESEGMENT);
}

// Requires graphic, image header and segment as the first three nodes, in that order and each with
// data. The graphic must also hold a whole CDGRAPHIC.
bool StartsImageGroup(const record_storage* first) {
    return first && first->data && first->signature == SIG_CD_GRAPHIC && first->length >= sizeof(CDGRAPHIC) &&
           first->next && first->next->data && first->next->signature == SIG_CD_IMAGEHEADER && first->next->next &&
           first->next->next->data && first->next->next->signature == SIG_CD_IMAGESEGMENT;
}

// One platform block the values are filled in, appended as $ImageData.
class ValueBlock {
public:
    // Frees the block on every way out of AppendImageData, including a failed append.
    ~ValueBlock() {
        if (handle_) {
            OSUnlockObject(handle_);
            OSMemFree(handle_);
        }
    }
    // A failed allocation resets the handle, which keeps the destructor from freeing a block that
    // was never made.
    STATUS Open() {
        STATUS status = OSMemAlloc(0, IMAGE_RESOURCE_VALUE_LIMIT, &handle_);
        if (status != NOERROR) {
            handle_ = NULLHANDLE;
            return status;
        }
        data_ = static_cast<char*>(OSLockObject(handle_));
        return data_ ? STATUS(NOERROR) : STATUS(STATUS_OUT_OF_MEMORY);
    }
    // Appends the canonical record, padded to even, closing the value
    // first when it would not fit.
    STATUS Add(NOTEHANDLE note, const char* record, DWORD length) {
        // An odd record takes one more byte, set to zero below: 7 bytes fill 8. This keeps fill_
        // even, so every record in a value starts at an even offset.
        DWORD padded = length + (length & 1);
        if (padded > IMAGE_RESOURCE_VALUE_LIMIT) return ERR_CD_TOO_LONG;
        // A record is never split between values. If it would pass the limit, the block goes out
        // as one item and the record starts the next, so a large group becomes several $ImageData
        // items in record order.
        if (fill_ + padded > IMAGE_RESOURCE_VALUE_LIMIT) {
            STATUS status = Flush(note);
            if (status != NOERROR) return status;
        }
        memcpy(data_ + fill_, record, length);
        if (padded != length) data_[fill_ + length] = 0;
        fill_ += padded;
        return NOERROR;
    }
    // Appends nothing for an empty block. The fill is reset even when the append fails, so the
    // same bytes are not offered twice.
    STATUS Flush(NOTEHANDLE note) {
        if (fill_ == 0) return NOERROR;
        STATUS status =
            NSFItemAppend(note, 0, kImageData, sizeof kImageData - 1, TYPE_COMPOSITE, data_, fill_);
        fill_ = 0;
        return status;
    }

private:
    DHANDLE handle_ = NULLHANDLE;
    char* data_ = nullptr;
    DWORD fill_ = 0;
};

// Stops at the first item that fails and returns its status. The length 0xFFFF tells the call that
// the text is null-terminated.
STATUS SetResourceItems(NOTEHANDLE note, const char* name) {
    const double one = 1, zero = 0;
    STATUS status = NSFItemSetText(note, "$TITLE", name, 0xFFFF);
    if (status == NOERROR) status = NSFItemSetText(note, "$ImageNames", name, 0xFFFF);
    if (status == NOERROR) status = NSFItemSetText(note, "$Flags", kResourceFlags, 0xFFFF);
    if (status == NOERROR) status = NSFItemSetNumber(note, "$ImagesWide", &one);
    if (status == NOERROR) status = NSFItemSetNumber(note, "$ImagesHigh", &one);
    if (status == NOERROR) status = NSFItemSetNumber(note, "$ImagesColorize", &zero);
    return status;
}

// Copies each record, converts the copy to canonical form and gathers the results in the block.
// The caller's list is left unchanged.
STATUS AppendImageData(NOTEHANDLE note, const record_storage* first) {
    ValueBlock block;
    STATUS status = block.Open();
    // Each buffer is allocated only if the step before it worked, so the single test of canonical
    // below covers both.
    char* native = status == NOERROR ? new (std::nothrow) char[codec::kCodecBufferSize] : nullptr;
    char* canonical = native ? new (std::nothrow) char[codec::kCodecBufferSize] : nullptr;
    if (status == NOERROR && !canonical) status = STATUS_OUT_OF_MEMORY;
    for (const record_storage* node = first; status == NOERROR && IsImageRecord(node); node = node->next) {
        DWORD length = node->length;
        // Tested before the copy, so an overlong record never reaches the fixed-size native
        // buffer.
        if (length > codec::kMaxRecordLength) {
            status = ERR_CD_TOO_LONG;
            break;
        }
        memcpy(native, node->data, length);
        if (node->signature == SIG_CD_GRAPHIC && length >= sizeof(CDGRAPHIC)) {
            CDGRAPHIC graphic;
            memcpy(&graphic, native, sizeof graphic);
            // The display size is cleared in the copy alone, so the resource carries no scaling
            // from the place the image was taken from.
            graphic.DestWidth = graphic.DestHeight = graphic.Resize = 0;
            memcpy(native, &graphic, sizeof graphic);
        }
        // The length goes in as the native size and comes back as the canonical size, which is
        // what the block must add.
        status = codec::ConvertToCanonicalData(native, node->signature, &length, canonical, codec::kCodecBufferSize);
        if (status == NOERROR) status = block.Add(note, canonical, length);
    }
    // Records since the last full value are still only in the block; without this call the end of
    // the image would be missing.
    if (status == NOERROR) status = block.Flush(note);
    delete[] canonical;
    delete[] native;
    return status;
}

}  // namespace

extern "C" {

STATUS GenerateImageResourceFromCDRecords(const char* name, record_storage* first, DBHANDLE db, DWORD replace) {
    // The name must be shorter than 0xFFFF because SetResourceItems passes that number as a
    // marker, not as a length.
    if (!name || !*name || strlen(name) >= 0xFFFF || !db || !StartsImageGroup(first)) return STATUS_BAD_ARGUMENT;
    NOTEID oldId = 0;
    STATUS found = NIFFindDesignNote(db, name, NOTE_CLASS_FORM, &oldId);
    // Without replace, an existing resource of this name counts as success and stays as it is.
    if (found == NOERROR && !replace) return NOERROR;
    // Only a definite "not found" lets the work go on without an old note; any other lookup error
    // returns before a note is created.
    if (found != NOERROR && found != ERR_DESIGN_NOT_FOUND) return found;
    bool replacing = found == NOERROR;

    NOTEHANDLE note = NULLHANDLE;
    STATUS status = NSFNoteCreate(db, &note);
    if (status != NOERROR) return status;
    status = SetResourceItems(note, name);
    if (status == NOERROR) status = AppendImageData(note, first);
    if (status == NOERROR) {
        WORD noteClass = NOTE_CLASS_FORM;
        NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
        status = NSFNoteUpdate(note, 0);
    }
    if (status == NOERROR && replacing) {
        // Reached only once the update has succeeded, so an earlier failure leaves the old
        // resource in place.
        status = NSFNoteDelete(db, oldId, 0);
        if (status != NOERROR) {
            // Both would answer to the name: the new one goes again.
            NOTEID newId = 0;
            // The id is read from the open note, after the update that stored it.
            NSFNoteGetInfo(note, _NOTE_ID, &newId);
            // The result is ignored so that the caller gets the error of the first deletion.
            if (newId) NSFNoteDelete(db, newId, 0);
        }
    }
    // Every path after the create comes through here, so the handle is closed on failure too.
    NSFNoteClose(note);
    if (status == NOERROR) RefreshDesignCollection(db);
    return status;
}

}  // extern "C"
