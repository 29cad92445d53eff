/*
 * Turns a local GIF or JPEG file into image records. The path is checked and the file read whole
 * into memory, the type is taken from its leading bytes, and the buffer goes with that type to the
 * buffer builder, which writes to the record sink. The heap buffer belongs to the entry point once
 * the read has succeeded and is freed there whatever the builder returns. The conversion entries
 * at the end ignore their arguments and return 0.
 */
#include "generation/graphic_stubs.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/status.h"
#include "generation/graphic_records.h"
#include "platform/status.h"

WORD GraphicTypeOfBytes(const BYTE* bytes, DWORD count) {
    if (!bytes) return 0;
    // Both GIF87a and GIF89a pass; the length test comes first, so no byte past count is read.
    if (count >= 6 && std::memcmp(bytes, "GIF8", 4) == 0 && (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a')
        return GRAPHIC_TYPE_GIF;
    if (count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return GRAPHIC_TYPE_JPEG;
    return 0;
}

STATUS ReadGraphicFile(const char* path, BYTE** bytes, DWORD* count, WORD* imageType) {
    if (!path || !bytes || !count || !imageType) return STATUS_BAD_ARGUMENT;
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return ERR_FILE_NOT_FOUND;
    // Tested before the size is narrowed to DWORD, so the cast below cannot drop high bits.
    if (static_cast<unsigned long long>(info.st_size) > GRAPHIC_FILE_MAX) return ERR_ITEM_TOO_BIG;
    FILE* file = std::fopen(path, "rb");
    if (!file) return ERR_FILE_NOT_FOUND;
    const DWORD size = static_cast<DWORD>(info.st_size);
    // malloc(0) may return null, which would look like a lack of memory. An empty file gets one
    // byte instead, reads zero bytes and ends as ERR_BAD_ITEM_TYPE.
    BYTE* data = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (!data) {
        std::fclose(file);
        return STATUS_OUT_OF_MEMORY;
    }
    // A file that changed size meanwhile is read no further than its size
    // when looked at; a shorter one is refused.
    const size_t got = std::fread(data, 1, size, file);
    std::fclose(file);
    if (got != size) {
        std::free(data);
        return ERR_FILE_IO;
    }
    const WORD type = GraphicTypeOfBytes(data, size);
    if (!type) {
        std::free(data);
        return ERR_BAD_ITEM_TYPE;
    }
    *bytes = data;
    *count = size;
    *imageType = type;
    return NOERROR;
}

extern "C" {

STATUS GenerateCDRecordsFromGraphicFile(const char* path, WORD, record_sink_state* state, WORD width, WORD height,
                                        const char* alignment) {
    if (!path || !state) return STATUS_BAD_ARGUMENT;
    BYTE* bytes = nullptr;
    DWORD count = 0;
    WORD type = 0;
    STATUS status = ReadGraphicFile(path, &bytes, &count, &type);
    if (status != NOERROR) return status;
    status = GenerateCDRecordsFromGraphicBuffer(bytes, count, type, state, width, height, alignment);
    std::free(bytes);
    return status;
}

STATUS GenerateCDRecordsFromWinHttpImage(const char*, WORD, record_sink_state*) { return NOERROR; }
STATUS WriteGIFToFile(const char*, record_storage*) { return NOERROR; }
STATUS WriteGIFToCDRecords(record_sink_state*, record_storage*) { return NOERROR; }
STATUS GenerateGIFFileFromBitmapRecords(const char*, record_storage*) { return NOERROR; }
STATUS GenerateGIFRecordsFromBitmapRecords(chunk_process_state*, record_storage*) { return NOERROR; }

}  // extern "C"
