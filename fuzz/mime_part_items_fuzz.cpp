// Any bytes as MIME part item values of the fuzz note: each read by the
// part-item reader (every area inside its value, a value it reads built
// again to the same areas), then all exported into a memory file.
// Input: one option byte (bits 0-1: number of values - 1; bit 2: the first
// two bytes of each value are its type word, else type 25), then each value
// as a 16-bit little-endian length and its bytes (the last value takes what
// is left when the length passes the input).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/session.h"
#include "fuzz/fuzz_note.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"
#include "platform/memory.h"

namespace {

const char kName[] = "Body";

void CheckValue(const unsigned char* value, DWORD length) {
    mime_part_view part;
    if (ReadMimePartValue(value, length, &part) != 0) {
        if (part.boundary || part.headers || part.body) abort();
        return;
    }
    const unsigned char* end = value + length;
    if (part.boundary != value + 2 + MIME_PART_RECORD_SIZE) abort();
    if (part.headers != part.boundary + part.boundary_length || part.body != part.headers + part.headers_length)
        abort();
    if (part.body + part.body_length > end) abort();
    if (static_cast<DWORD>(part.boundary_length) + part.headers_length + part.body_length != part.record.wByteCount)
        abort();
    // Built again from its areas, the value reads back the same, or the
    // builder refuses it for a limit.
    static unsigned char block[MIME_PART_BLOCK_SIZE + 2];
    const mime_part_areas areas{part.boundary, part.boundary_length, part.headers,
                                part.headers_length, part.body, part.body_length};
    DWORD built = 0;
    const STATUS status =
        BuildMimePartValue(part.record.dwFlags, part.record.cPartType, areas, block + 2, MIME_PART_BLOCK_SIZE, &built);
    const bool fits = part.body_length <= MIME_PART_BODY_MAX &&
                      MIME_PART_RECORD_SIZE + static_cast<DWORD>(part.record.wByteCount) <= MIME_PART_BLOCK_SIZE;
    if ((status == 0) != fits) abort();
    if (status != 0) return;
    block[0] = static_cast<unsigned char>(TYPE_MIME_PART);
    block[1] = 0;
    mime_part_view again;
    if (ReadMimePartValue(block, built + 2, &again) != 0) abort();
    if (again.boundary_length != part.boundary_length || again.headers_length != part.headers_length ||
        again.body_length != part.body_length || again.record.dwFlags != part.record.dwFlags ||
        again.record.cPartType != part.record.cPartType ||
        memcmp(again.boundary, part.boundary, part.record.wByteCount) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    // Two attachments the flag-4 parts of the seeds name.
    static const std::string attachment = [] {
        std::string bytes;
        for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xFF));
        return bytes;
    }();
    AttachFilesOnce(w, attachment, "a.gif", "b.bin");
    const int count = (data[0] & 3) + 1;
    const bool typed = (data[0] & 4) != 0;
    size_t at = 1;
    for (int i = 0; i < count && at < size; ++i) {
        size_t length = 0;
        const uint8_t* value = NextLengthPrefixedValue(data, size, at, &length);
        WORD type = TYPE_MIME_PART;
        if (typed && length >= 2) {
            type = static_cast<WORD>(value[0] | (value[1] << 8));
            value += 2;
            length -= 2;
        }
        if (NSFItemAppend(w.note, MIME_PART_ITEM_FLAGS, kName, 4, type, value, static_cast<DWORD>(length)) != 0)
            abort();
    }
    // Each stored value through the reader, as the platform hands it out.
    BLOCKID item, value;
    DWORD length = 0;
    WORD type = 0;
    STATUS status = NSFItemInfo(w.note, kName, 4, &item, &type, &value, &length);
    while (status == 0) {
        const unsigned char* bytes = static_cast<const unsigned char*>(OSLockBlock(value));
        if (!bytes) abort();
        CheckValue(bytes, length);
        OSUnlockBlock(value);
        status = NSFItemInfoNext(w.note, item, kName, 4, &item, &type, &value, &length);
    }
    char* text = nullptr;
    size_t textLength = 0;
    FILE* file = open_memstream(&text, &textLength);
    if (!file) abort();
    ExportMimePartsToFile(w.session, w.note, kName, file);
    fclose(file);
    free(text);
    NSFItemDelete(w.note, kName, 4);
    return 0;
}
