// Bytes taken as a zip archive in memory: loaded, opened, listed, every
// entry extracted, closed. Whatever the bytes, the storage reads and
// writes inside its buffers and an extracted entry holds exactly its
// length.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_note.h"
#include "mime/zip_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzNote& note = TheFuzzNote();
    zipstorage storage(note.session);
    if (ReadZipFileFromBuffer(&storage, data, static_cast<DWORD>(size)) != 0) return 0;
    if (storage.archive.used != size || memcmp(storage.archive.base, data, size) != 0) abort();
    if (TarvoStartUnzip(&storage) != 0) return 0;
    storage.items = TarvoCreateZipItemStorage(&storage);
    for (zip_item_storage* item = storage.items; item; item = item->next) {
        int result = TarvoUnzipFile(&storage, item, 0, 0);
        if (result == 0 && (!item->GetBData() || item->capacity < item->length + 1)) abort();
        if (result != 0 && item->GetBData()) abort();
    }
    TarvoStopUnzip(&storage);
    if (storage.unzip_handle || storage.archive.capacity != size) abort();
    return 0;
}
