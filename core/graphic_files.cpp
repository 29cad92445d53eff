// Graphic files from image record groups, image resources and memory.
#include "core/graphic_files.h"

#include <string.h>

#include <new>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/status.h"
#include "core/file_output.h"

namespace {

// A null node counts as no segment, so callers can pass header->next unchecked and loops over it
// end cleanly at the end of the list.
bool IsImageSegment(const record_storage* node) {
    return node && node->signature == SIG_CD_IMAGESEGMENT && node->data;
}

// The segment's data size, read only when the record holds its fixed part
// and the data it claims.
bool SegmentData(const record_storage* node, WORD* dataSize) {
    // The length test comes first so that the subtraction below cannot wrap. A record 100 bytes
    // longer than CDIMAGESEGMENT passes with a DataSize of 100 or less and fails with 101.
    if (!IsImageSegment(node) || node->length < sizeof(CDIMAGESEGMENT)) return false;
    CDIMAGESEGMENT segment;
    memcpy(&segment, node->data, sizeof segment);
    if (segment.DataSize > node->length - sizeof(CDIMAGESEGMENT)) return false;
    *dataSize = segment.DataSize;
    return true;
}

}  // namespace

// A bitmap header is returned like an image header, although WriteImageGroupToFile then refuses
// it, so a bitmap group at the front hides a later image group.
const record_storage* FindImageGroup(const record_storage* first) {
    for (const record_storage* node = first; node; node = node->next) {
        if (node->signature == SIG_CD_BITMAPHEADER || node->signature == SIG_CD_IMAGEHEADER) return node;
        if (node->signature == SIG_CD_TEXT || node->signature == SIG_CD_PARAGRAPH ||
            node->signature == SIG_CD_PABREFERENCE)
            return nullptr;
    }
    return nullptr;
}

// Walks the segments twice, first to check and then to write. Both walks stop at the first node
// that is not a segment with data, so whatever follows the group is ignored.
STATUS WriteImageGroupToFile(const record_storage* header, const char* path) {
    if (!header || header->signature != SIG_CD_IMAGEHEADER || !IsImageSegment(header->next) || !path || !*path)
        return STATUS_BAD_ARGUMENT;
    WORD dataSize = 0;
    // Every segment is checked before the file is touched.
    for (const record_storage* node = header->next; IsImageSegment(node); node = node->next)
        if (!SegmentData(node, &dataSize)) return STATUS_BAD_ARGUMENT;
    FileOutput file;
    if (!file.Open(path)) return STATUS_BAD_ARGUMENT;
    for (const record_storage* node = header->next; IsImageSegment(node); node = node->next) {
        // The result needs no test because the first walk accepted this same node; the call is
        // made only for its data size.
        SegmentData(node, &dataSize);
        // Only DataSize bytes after the fixed part are written, so surplus bytes at the end of a
        // record stay out of the file.
        if (!file.Write(node->data + sizeof(CDIMAGESEGMENT), dataSize)) return STATUS_BAD_ARGUMENT;
    }
    return file.Finish() ? STATUS(NOERROR) : STATUS(STATUS_BAD_ARGUMENT);
}

extern "C" {

STATUS GenerateGraphicFileFromCDRecords(DWORD /*notUsed*/, const char* path, record_storage* first) {
    return WriteImageGroupToFile(FindImageGroup(first), path);
}

STATUS GenerateGraphicFileFromImageResource(LSXLsiSession* session, const char* server, const char* database,
                                            const char* resourceName, const char* path) {
    if (!session || !resourceName || !*resourceName || !path || !*path) return STATUS_BAD_ARGUMENT;
    TarvoRTItem* item = new (std::nothrow) TarvoRTItem(session);
    if (!item || !item->internal) {
        delete item;
        return STATUS_OUT_OF_MEMORY;
    }
    STATUS status = item->ConnectImageResource(server, database, resourceName, nullptr);
    body_context* context = nullptr;
    if (status == NOERROR && item->IsConnected)
        context = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    // Drops the status of the connect, so a failed connect, a failed load and a missing group all
    // report the same code. Only the write below can change it to 0.
    status = STATUS_BAD_ARGUMENT;
    // A list loaded only in part would give a cut file.
    if (context && context->status == NOERROR && !context->partial) {
        // Unlike FindImageGroup, this search passes over text, paragraphs, bitmap headers and
        // image headers without a segment.
        const record_storage* node = context->records;
        while (node && !(node->signature == SIG_CD_IMAGEHEADER && IsImageSegment(node->next))) node = node->next;
        if (node) status = WriteImageGroupToFile(node, path);
    }
    // The nodes written above belong to the context, so it goes only after the write, and before
    // the item it was loaded from.
    DeleteBodyContext(session, context);
    delete item;
    return status;
}

STATUS GenerateGraphicFileFromData(const char* path, const BYTE* bytes, WORD count) {
    // Null bytes are accepted only with a count of 0.
    if (!path || !*path || (!bytes && count)) return STATUS_BAD_ARGUMENT;
    FileOutput file;
    if (!file.Open(path) || !file.Write(bytes, count)) return STATUS_BAD_ARGUMENT;
    return file.Finish() ? STATUS(NOERROR) : STATUS(STATUS_BAD_ARGUMENT);
}

}  // extern "C"
