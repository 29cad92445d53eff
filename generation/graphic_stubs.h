// The importer's entry for a local picture file, and graphic conversions
// the system names but does not do: each of those returns 0 and touches
// nothing, so a caller goes on without the records or the file.
#ifndef GENERATION_GRAPHIC_STUBS_H
#define GENERATION_GRAPHIC_STUBS_H

#include "core/export.h"
#include "platform/types.h"

struct chunk_process_state;
struct record_sink_state;
struct record_storage;

// Largest picture file read whole.
constexpr DWORD GRAPHIC_FILE_MAX = 16u * 1024 * 1024;

// The kind of picture the first bytes say: GRAPHIC_TYPE_GIF or
// GRAPHIC_TYPE_JPEG; 0 for any other.
WORD GraphicTypeOfBytes(const BYTE* bytes, DWORD count);

// Reads a regular file whole into *bytes (malloc'd; the caller frees it)
// and types it by its first bytes: GRAPHIC_TYPE_GIF or GRAPHIC_TYPE_JPEG.
// 0; ERR_FILE_NOT_FOUND when it cannot be opened or is no regular file,
// ERR_FILE_IO when it cannot be read, ERR_ITEM_TOO_BIG beyond
// GRAPHIC_FILE_MAX, ERR_BAD_ITEM_TYPE for any other kind of file,
// STATUS_OUT_OF_MEMORY; nothing is kept on failure.
STATUS ReadGraphicFile(const char* path, BYTE** bytes, DWORD* count, WORD* imageType);

extern "C" {

// The importer's entry for a local GIF or JPEG file: the file's records as
// the buffer builder makes them (generation/graphic_records.h), to the record
// sink. The type is the file's own, whatever imageType says. The status of
// ReadGraphicFile, else the builder's; 1028 for a null state or path.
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
