// Arbitrary bytes as a GIF and as a JPEG through both image record
// builders: from the buffer and, attached to a note, from the attachment.
// Every record handed on must be whole and in order; a group that is built
// carries exactly the input bytes in its segments.
// Input: the picture's bytes; the first byte also picks the placement and
// whether the attachment is stored compressed.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/cd_records.h"
#include "fuzz/fuzz_note.h"
#include "core/attachment_reader.h"
#include "generation/graphic_records.h"
#include "platform/database.h"

namespace {

struct Checker {
    std::vector<uint8_t> image;  // the segments' bytes
    DWORD header_size = 0;
    DWORD header_segments = 0;
    bool header_seen = false;
    DWORD segments = 0;

    static STATUS Take(void* context, const void* record, WORD signature, DWORD length) {
        Checker* self = static_cast<Checker*>(context);
        const uint8_t* bytes = static_cast<const uint8_t*>(record);
        if (!record || length < 2) abort();
        if (signature == SIG_CD_IMAGEHEADER) {
            CDIMAGEHEADER header;
            if (length != sizeof header) abort();
            memcpy(&header, bytes, sizeof header);
            self->header_seen = true;
            self->header_size = header.ImageDataSize;
            self->header_segments = header.SegCount;
        } else if (signature == SIG_CD_IMAGESEGMENT) {
            CDIMAGESEGMENT segment;
            if (!self->header_seen || length < sizeof segment) abort();
            memcpy(&segment, bytes, sizeof segment);
            if (segment.Header.Length != length || segment.SegSize != segment.DataSize + (segment.DataSize & 1) ||
                length != sizeof segment + segment.SegSize || segment.DataSize > GRAPHIC_SEGMENT_DATA_MAX)
                abort();
            self->image.insert(self->image.end(), bytes + sizeof segment, bytes + sizeof segment + segment.DataSize);
            ++self->segments;
        }
        // Every record a whole one of its own length; touching each byte
        // shows a short one to the sanitizers.
        volatile uint8_t sum = 0;
        for (DWORD i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        (void)sum;
        return NOERROR;
    }
    void CheckWhole(const uint8_t* data, size_t size) const {
        if (!header_seen || header_size != size || image.size() != size ||
            (size && memcmp(image.data(), data, size) != 0) || header_segments != segments)
            abort();
    }
};

void FromBuffer(const uint8_t* data, size_t size, WORD type) {
    Checker checker;
    STATUS status = BuildGraphicRecordsFromBuffer(data, static_cast<DWORD>(size), type, {Checker::Take, &checker},
                                                  0, 0, size % 2 ? "left" : nullptr);
    WORD width, height;
    bool sized = GraphicSizeFromBytes(data, static_cast<DWORD>(size), type, &width, &height);
    bool buildable = size > GRAPHIC_BUFFER_MIN && (type != GRAPHIC_TYPE_JPEG || sized);
    if ((status == NOERROR) != buildable) abort();
    if (status == NOERROR)
        checker.CheckWhole(data, size);
    else if (checker.header_seen || checker.segments)
        abort();
}

void FromAttachment(const uint8_t* data, size_t size, WORD type) {
    FuzzNote& w = TheFuzzNote();
    std::string path = w.dir + "/picture.bin";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();
    BYTE pick = size ? data[0] : 0;
    if (NSFNoteAttachFile(w.note, "$FILE", 5, path.c_str(), "picture.bin", pick & 1 ? 0x0900 : 0) != NOERROR) abort();
    unlink(path.c_str());
    graphic_placement placement = {static_cast<WORD>(pick & 2 ? 10 : 0), static_cast<WORD>(pick & 4 ? 20 : 0),
                                   pick & 8 ? "alt" : nullptr, pick & 16 ? "absmiddle" : "right",
                                   pick & 32 ? "2" : nullptr, pick & 64 ? "3" : nullptr, pick & 128 ? "1" : nullptr};
    Checker checker;
    STATUS status = BuildGraphicRecordsFromAttachment(w.note, "PICTURE.BIN", type, {Checker::Take, &checker}, placement);
    if (status != NOERROR) abort();
    checker.CheckWhole(data, size);
    attachment_file found;
    if (FindFileAttachment(w.note, "picture.bin", 11, &found) != NOERROR ||
        NSFNoteDetachFile(w.note, found.item) != NOERROR)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    for (WORD type : {GRAPHIC_TYPE_GIF, GRAPHIC_TYPE_JPEG}) {
        FromBuffer(data, size, type);
        FromAttachment(data, size, type);
    }
    return 0;
}
