/*
 * Feeds the base64 encoder from memory, from image segment records, from a stored image resource
 * and from a file attachment. The record-based functions first find and check the whole run of
 * segments, then measure or encode it through the same loop. ImageResource opens a resource and
 * holds its records while that happens. The pooled generator measures first, allocates exactly,
 * and checks the result against the measure. Attachments are read whole into memory and passed on
 * in pieces.
 */
#include "mime/base64_streams.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/pool.h"
#include "core/status.h"
#include "core/attachment_reader.h"
#include "platform/database.h"

namespace {

constexpr DWORD kSegmentDataOffset = sizeof(CDIMAGESEGMENT);
constexpr char kImageDataItem[] = "$ImageData";
// Attachment bytes go to the encoder in pieces of this size, as a reader
// of a longer file would hand them over.
constexpr DWORD kAttachmentFragment = 65536;

bool IsSegment(const record_storage* node) {
    return node && node->signature == SIG_CD_IMAGESEGMENT;
}

// The data size of a segment record that holds it; false for a damaged one.
bool SegmentDataSize(const record_storage* node, DWORD* dataSize) {
    // The length is checked first because it is reduced by the header size below; a shorter record
    // would wrap that to a huge limit.
    if (!node->data || node->length < kSegmentDataOffset) return false;
    const CDIMAGESEGMENT* segment = reinterpret_cast<const CDIMAGESEGMENT*>(node->data);
    DWORD size = segment->DataSize;
    // The end must lie in the record and within reach of a 16-bit offset.
    if (size > node->length - kSegmentDataOffset || kSegmentDataOffset + size > 0xFFFF) return false;
    *dataSize = size;
    return true;
}

// The first segment of the image header's stream, or null when there is
// none or any of its segments is damaged.
record_storage* FirstSegment(record_storage* imageHeader) {
    if (!imageHeader || imageHeader->signature != SIG_CD_IMAGEHEADER) return nullptr;
    record_storage* first = imageHeader->next;
    if (!IsSegment(first)) return nullptr;
    // The whole run is checked before a byte is encoded, so a damaged later segment cannot leave
    // half an image in the output.
    for (record_storage* node = first; IsSegment(node); node = node->next) {
        DWORD size;
        if (!SegmentDataSize(node, &size)) return nullptr;
    }
    return first;
}

// Runs the stream of a checked first segment through the encoder.
void EncodeSegments(base64_encoder_state* state, record_storage* first) {
    // Segment sizes need not be multiples of 3: leftover bits stay in the state and join the first
    // bytes of the next segment. Ending the stream inside this loop would put padding in the
    // middle of the text.
    for (record_storage* node = first; IsSegment(node); node = node->next) {
        DWORD size = 0;
        // The result can be ignored because FirstSegment has already checked each segment of this
        // run.
        SegmentDataSize(node, &size);
        Base64EncodeBytes(state, state->counting ? nullptr : node->data + kSegmentDataOffset, size);
    }
    Base64EndStream(state);
}

DWORD MeasureSegments(record_storage* first, int lfOnly, int lineBreaks) {
    base64_encoder_state state;
    Base64BeginCount(&state, lfOnly, lineBreaks);
    EncodeSegments(&state, first);
    return state.written;
}

// An image resource's records, loaded for one measure or encoding and
// released on every path.
class ImageResource {
public:
    // Each early return leaves first_ null, which callers take as "no image"; the destructor
    // releases whatever was opened up to then.
    ImageResource(LSXLsiSession* session, DBHANDLE db, const char* name) : session_(session) {
        if (!session || !db || !name || !name[0]) return;
        NOTEID noteId = 0;
        if (NIFFindDesignNote(db, name, NOTE_CLASS_FORM, &noteId) != NOERROR) return;
        if (NSFNoteOpen(db, noteId, 0, &note_) != NOERROR) {
            // Reset so that the destructor does not close a note that failed to open.
            note_ = NULLHANDLE;
            return;
        }
        item_ = new (std::nothrow) TarvoRTItem(session);
        if (!item_ || !item_->internal) return;
        item_->ConnectBackend(note_, kImageDataItem, 0);
        if (!item_->IsConnected) return;
        context_ = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, kImageDataItem);
        // A load that stopped part way is a damaged resource.
        if (!context_ || context_->status != NOERROR || context_->partial) return;
        for (record_storage* node = context_->records; node; node = node->next) {
            if (node->signature == SIG_CD_IMAGEHEADER) {
                // Only the first image header counts: if its segments are damaged, later headers
                // are not tried.
                first_ = FirstSegment(node);
                break;
            }
        }
    }
    ~ImageResource() {
        // Released in the reverse of the order in which they were acquired: records, item, note.
        DeleteBodyContext(session_, context_);
        delete item_;
        if (note_) NSFNoteClose(note_);
    }
    // A copy would release the same note, item and records a second time.
    ImageResource(const ImageResource&) = delete;
    ImageResource& operator=(const ImageResource&) = delete;

    // Points into the records of context_, so it must not be used after this object is gone.
    record_storage* first_segment() const { return first_; }

private:
    LSXLsiSession* session_;
    NOTEHANDLE note_ = NULLHANDLE;
    TarvoRTItem* item_ = nullptr;
    body_context* context_ = nullptr;
    record_storage* first_ = nullptr;
};

}  // namespace

extern "C" {

DWORD GenerateBase64StreamFromTextStream(char* out, BYTE* in, WORD length, int lfOnly, int lineBreaks) {
    if (!out) return 0;
    // Set before the input is checked, so out is a valid empty string on the early return too.
    out[0] = '\0';
    if (!in || length == 0) return 0;
    base64_encoder_state state;
    // Capacity 0 turns off the encoder's bounds check; out must have been sized by the caller.
    Base64BeginStream(&state, out, 0, nullptr, lfOnly, lineBreaks);
    Base64EncodeBytes(&state, in, length);
    Base64EndStream(&state);
    return state.written;
}

BYTE GetNextImageChar(record_storage** segment, WORD* offset) {
    if (!segment || !offset) return 0;
    // Offset 0 means the start; nothing before the data is handed out.
    if (*offset < kSegmentDataOffset) *offset = kSegmentDataOffset;
    // Segments without data are passed over here. A returned 0 may also be a data byte, so the
    // caller has to tell the end of the stream from *segment, not from the value.
    while (IsSegment(*segment)) {
        DWORD size;
        if (!SegmentDataSize(*segment, &size)) {
            *segment = nullptr;
            return 0;
        }
        // The data ends at offset 65535 at the latest, so a caller stepping past the last byte
        // does not wrap its 16-bit offset back to the start of the segment.
        if (*offset >= kSegmentDataOffset && *offset < kSegmentDataOffset + size) return (*segment)->data[*offset];
        *segment = (*segment)->next;
        *offset = kSegmentDataOffset;
    }
    return 0;
}

DWORD Base64StreamLengthFromCDRecords(record_storage* imageHeader, int lfOnly, int lineBreaks) {
    record_storage* first = FirstSegment(imageHeader);
    return first ? MeasureSegments(first, lfOnly, lineBreaks) : 0;
}

DWORD GenerateBase64StreamFromCDRecords(char* out, record_storage* imageHeader, FILE* file, int lfOnly,
                                        int lineBreaks) {
    if (!file && !out) return 0;
    if (!file) out[0] = '\0';
    record_storage* first = FirstSegment(imageHeader);
    if (!first) return 0;
    base64_encoder_state state;
    Base64BeginStream(&state, file ? nullptr : out, 0, file, lfOnly, lineBreaks);
    EncodeSegments(&state, first);
    // A failed file may already hold some lines; the partial count is not reported.
    return state.status == NOERROR ? state.written : 0;
}

DWORD Base64StreamLengthFromImageResource(LSXLsiSession* session, DBHANDLE db, char* name, int lfOnly,
                                          int lineBreaks) {
    ImageResource resource(session, db, name);
    record_storage* first = resource.first_segment();
    return first ? MeasureSegments(first, lfOnly, lineBreaks) : 0;
}

char* GenerateBase64streamFromImageResource(LSXLsiSession* session, DBHANDLE db, char* name, DWORD* length,
                                            char* prefix, int lfOnly, int lineBreaks) {
    if (length) *length = 0;
    ImageResource resource(session, db, name);
    record_storage* first = resource.first_segment();
    if (!first) return nullptr;
    DWORD textLength = MeasureSegments(first, lfOnly, lineBreaks);
    // Segments that hold no data measure 0 and count as no image.
    if (textLength == 0) return nullptr;
    // The block holds the prefix as long as it is, the text and a NUL.
    DWORD prefixLength = prefix ? static_cast<DWORD>(strlen(prefix)) : 0;
    // Keeps prefix, text and NUL from wrapping the 32-bit size, which would allocate too small a
    // block.
    if (prefixLength > 0xFFFFFFFEu - textLength) return nullptr;
    DWORD size = prefixLength + textLength + 1;
    char* block = static_cast<char*>(POOL_ALLOC(session, size, 0));
    if (!block) return nullptr;
    // Copied without its NUL; ending the stream puts one after the text, for which the capacity
    // below includes one byte.
    if (prefixLength) memcpy(block, prefix, prefixLength);
    base64_encoder_state state;
    Base64BeginStream(&state, block + prefixLength, textLength + 1, nullptr, lfOnly, lineBreaks);
    EncodeSegments(&state, first);
    // The text must be exactly as long as measured; otherwise the block goes back to the pool and
    // *length stays 0.
    if (state.status != NOERROR || state.written != textLength) {
        POOL_FREE(session, block);
        return nullptr;
    }
    if (length) *length = textLength;
    return block;
}

DWORD GenerateBase64StreamFromAttachment_Fragment(BYTE* data, DWORD length, base64_encoder_state* state) {
    if (!state) return STATUS_BAD_ARGUMENT;
    // Null data with a nonzero length puts STATUS_BAD_ARGUMENT in the state, and that ends the
    // stream for later fragments too.
    Base64EncodeBytes(state, data, length);
    return state->status;
}

DWORD GenerateBase64StreamFromAttachment(NOTEHANDLE note, DWORD /*unused*/, char* name, char* /*path*/,
                                         FILE* file, int lfOnly) {
    if (!note || !name || !name[0] || !file) return STATUS_BAD_ARGUMENT;
    unsigned char* bytes = nullptr;
    DWORD length = 0;
    STATUS status = ReadAttachmentByName(note, name, &bytes, &length);
    // "Not found" is no success here: the caller would embed an empty body.
    if (status == STATUS_NOT_FOUND) return STATUS_BAD_ARGUMENT;
    if (status != NOERROR) return status;
    base64_encoder_state state;
    // Line breaks are fixed on here; the caller chooses only their form.
    Base64BeginStream(&state, nullptr, 0, file, lfOnly, 1);
    for (DWORD done = 0; done < length && state.status == NOERROR;) {
        // 150000 bytes go in as 65536, 65536 and 18928. A full piece is one byte over a multiple
        // of 3, so the next one starts by completing that group in the state.
        DWORD piece = length - done < kAttachmentFragment ? length - done : kAttachmentFragment;
        // The result is not needed, as the loop condition reads the same status.
        GenerateBase64StreamFromAttachment_Fragment(bytes + done, piece, &state);
        done += piece;
    }
    // Also returns a failure met in the loop, so bytes is freed on one path for both outcomes.
    status = Base64EndStream(&state);
    free(bytes);
    return status;
}

}  // extern "C"
