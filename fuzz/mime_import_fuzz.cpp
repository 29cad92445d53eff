// Any bytes as the MIME part items of the fuzz note's Body, read by the MIME
// import's three walkers: the text of the body a mail reader shows, the
// image list and the files kept. Every text must end in its NUL at its length, every
// listed image must have data.
// Input: one option byte (bits 0-2: number of values - 1; bit 3: the note
// allows web images), then each value (type 25, no type word) as a 16-bit
// little-endian length and its bytes (the last value takes what is left
// when the length passes the input).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/session.h"
#include "fuzz/fuzz_note.h"
#include "engine/attachment_removal.h"
#include "mime/mime_import.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"

namespace {

const char kName[] = "Body";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    // Attachments that flag-4 parts can name.
    AttachFilesOnce(w, "<html><body><p>caf\xE9 <img src=\"cid:a\"></p></body></html>", "a.htm", "b.gif");
    const int count = (data[0] & 7) + 1;
    if (data[0] & 8) NSFItemSetText(w.note, "$DelayedImagesOK", "ok", 2);
    size_t at = 1;
    for (int i = 0; i < count && at < size; ++i) {
        size_t length = 0;
        const uint8_t* value = NextLengthPrefixedValue(data, size, at, &length);
        if (NSFItemAppend(w.note, MIME_PART_ITEM_FLAGS, kName, 4, TYPE_MIME_PART, value, static_cast<DWORD>(length)) !=
            0)
            abort();
    }

    char* text = nullptr;
    DWORD length = 0;
    if (ExtractMimeBody(w.note, kName, &text, &length) == 0 && text && text[length] != '\0') abort();
    if (strlen(replacementproperties) >= REPLACEMENT_PROPERTIES_SIZE) abort();
    free(text);

    STATUS status = 0;
    mime_image_storage* images = ExtractMimeImages(w.note, kName, nullptr, &status, w.session);
    if (status != 0 && images) abort();
    for (mime_image_storage* image = images; image; image = image->next)
        if (!image->data || !image->length || (image->image_type != 1 && image->image_type != 2)) abort();
    FreeMimeImages(images);

    std::vector<std::string> attached;
    ExtractMimeAttachments(w.note, kName, w.session, &attached);
    for (const std::string& name : attached) RemoveAttachmentByName(w.note, name.c_str());

    NSFItemDelete(w.note, kName, 4);
    NSFItemDelete(w.note, "$DelayedImagesOK", 16);
    return 0;
}
