// Graphic conversions the system names but does not do: each returns 0 and
// touches nothing, so a caller goes on without the records or the file.
#ifndef MIME_GRAPHIC_STUBS_H
#define MIME_GRAPHIC_STUBS_H

#include "core/export.h"
#include "platform/types.h"

struct chunk_process_state;
struct record_sink_state;
struct record_storage;

extern "C" {

// The importer's entry for a local GIF or JPEG file: writes no records.
DOVRA_EXPORT STATUS GenerateCDRecordsFromGraphicFile(const char* path, WORD imageType, record_sink_state* state,
                                                     WORD width, WORD height, const char* alignment);
DOVRA_EXPORT STATUS GenerateCDRecordsFromWinHttpImage(const char* url, WORD imageType, record_sink_state* state);
DOVRA_EXPORT STATUS WriteGIFToFile(const char* path, record_storage* first);
DOVRA_EXPORT STATUS WriteGIFToCDRecords(record_sink_state* state, record_storage* first);
DOVRA_EXPORT STATUS GenerateGIFFileFromBitmapRecords(const char* path, record_storage* first);
// Called by the chunk engine for bitmap records: writes no records.
DOVRA_EXPORT STATUS GenerateGIFRecordsFromBitmapRecords(chunk_process_state* state, record_storage* first);
}

#endif
