// Image sizes from graphic records and image data.
#include "engine/image_dimensions.h"

#include <cstddef>
#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/status.h"

namespace {

// Finds a graphic's width and height by walking its record list and taking what the headers state,
// or by reading the image bytes while no image type is known. ImageBytes joins the data of
// consecutive segment nodes into one byte stream, so the JPEG walk need not know where a segment
// ends; GIF sizes are read straight from the first block. A size of 0 found in a record or image
// means unknown, and reads are checked against the lengths at hand.
constexpr WORD kDefaultSize = 100;
// The image segment's fixed part: long header, data size, segment size.
constexpr DWORD kSegmentFixed = 12;
constexpr DWORD kSegmentDataSize = 8;

enum : WORD {
    IMAGE_TYPE_GIF = 1,
    IMAGE_TYPE_JPEG = 2,
    IMAGE_TYPE_BMP = 3,
};

// The image bytes of a segment node, bounded by its record's length.
bool SegmentData(const record_storage* node, const BYTE** data, DWORD* length) {
    if (!node || node->signature != SIG_CD_IMAGESEGMENT || !node->data || node->length < kSegmentFixed) return false;
    // A stated data size larger than the record has room for is cut down: a record of 112 bytes
    // that claims 200 yields 100.
    DWORD size = WordAt(node->data, kSegmentDataSize);
    const DWORD room = node->length - kSegmentFixed;
    if (size > room) size = room;
    *data = node->data + kSegmentFixed;
    *length = size;
    return true;
}

// The bytes of one image, segment after segment (or one buffer).
class ImageBytes {
public:
    ImageBytes(const BYTE* data, DWORD length) : node_(nullptr), data_(data), length_(length), position_(0) {}
    explicit ImageBytes(const record_storage* node) : node_(node), data_(nullptr), length_(0), position_(0) {
        if (!SegmentData(node, &data_, &length_)) node_ = nullptr;
    }
    // The next byte, or -1 at the end of the image's segments.
    int Next() {
        // A loop, not a single test, because a segment may hold no data and has to be passed over.
        // The first node that is no image segment ends the stream; with node_ null every later
        // call gives -1 too.
        while (position_ >= length_) {
            if (!node_) return -1;
            node_ = node_->next;
            if (!SegmentData(node_, &data_, &length_)) {
                node_ = nullptr;
                return -1;
            }
            position_ = 0;
        }
        return data_[position_++];
    }
    bool Skip(DWORD count) {
        for (DWORD i = 0; i < count; ++i)
            if (Next() < 0) return false;
        return true;
    }
    // A big-endian word, or -1.
    long Word() {
        const int high = Next();
        const int low = high < 0 ? -1 : Next();
        // A long keeps the word 0xFFFF apart from the -1 that marks the end.
        return low < 0 ? -1 : (long(high) << 8) | low;
    }

private:
    const record_storage* node_;
    const BYTE* data_;
    DWORD length_;
    DWORD position_;
};

// C4, C8 and CC lie inside the range but are no frame headers in JPEG; C4, for one, holds Huffman
// tables.
bool IsStartOfFrame(int code) {
    return (code >= 0xC0 && code <= 0xC3) || (code >= 0xC5 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCB) ||
           (code >= 0xCD && code <= 0xCF);
}

// The JPEG marker walk from the start of the image (its first 2 bytes are
// passed over). Stops at a marker length below 2, at the start of scan or at
// the end of the bytes.
bool JpegSize(ImageBytes& bytes, WORD* width, WORD* height) {
    if (!bytes.Skip(2)) return false;
    for (;;) {
        int byte = bytes.Next();
        while (byte >= 0 && byte != 0xFF) byte = bytes.Next();
        if (byte < 0) return false;
        int code = bytes.Next();
        while (code == 0xFF) code = bytes.Next();
        if (code < 0) return false;
        // These markers stand alone, with no length word after them, so reading one would misplace
        // the walk.
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8)) continue;
        if (code == 0xD9 || code == 0xDA) return false;
        const long length = bytes.Word();
        if (length < 2) return false;
        if (IsStartOfFrame(code)) {
            // The sample precision byte comes before the height, and the height before the width.
            if (!bytes.Skip(1)) return false;
            const long h = bytes.Word();
            const long w = h < 0 ? -1 : bytes.Word();
            if (w < 0) return false;
            *height = static_cast<WORD>(h);
            *width = static_cast<WORD>(w);
            return true;
        }
        // The length counts its own two bytes: a segment with length 16 has 14 left to pass over.
        if (!bytes.Skip(static_cast<DWORD>(length - 2))) return false;
    }
}

// GIF or BMP by their first bytes, else JPEG. The image type found.
WORD ReadImage(const BYTE* data, DWORD length, ImageBytes& bytes, WORD* width, WORD* height) {
    if (length >= 3 && std::memcmp(data, "GIF", 3) == 0) {
        if (length >= 10) {
            *width = WordAt(data, 6);
            *height = WordAt(data, 8);
        }
        return IMAGE_TYPE_GIF;
    }
    if (length >= 2 && data[0] == 'B' && data[1] == 'M') return IMAGE_TYPE_BMP;
    // Whatever is neither GIF nor BMP is tried as JPEG and typed as such, even when the walk finds
    // no frame; the sizes then stay as the caller set them.
    JpegSize(bytes, width, height);
    return IMAGE_TYPE_JPEG;
}

}  // namespace

// The outputs are written even when the size is not found and may then be 0; with a missing
// pointer nothing is written.
bool ImageSizeFromData(const BYTE* data, DWORD length, WORD* width, WORD* height) {
    if (!data || !width || !height) return false;
    WORD w = 0, h = 0;
    ImageBytes bytes(data, length);
    ReadImage(data, length, bytes, &w, &h);
    *width = w;
    *height = h;
    return w && h;
}

WORD GetDimensionsFromRecords(const record_storage* first, WORD* width, WORD* height) {
    if (!width || !height) return STATUS_BAD_ARGUMENT;
    if (*width == 0) *width = kDefaultSize;
    if (*height == 0) *height = kDefaultSize;
    bool widthSet = false, heightSet = false;
    WORD imageType = 0;
    // A 0 is ignored, so one record may supply the width and a later one the height.
    auto take = [&](WORD w, WORD h) {
        if (w) {
            *width = w;
            widthSet = true;
        }
        if (h) {
            *height = h;
            heightSet = true;
        }
    };
    for (const record_storage* node = first; node && !(widthSet && heightSet); node = node->next) {
        const BYTE* data = node->data;
        const DWORD length = data ? node->length : 0;
        switch (node->signature) {
        case SIG_CD_IMAGEHEADER:
            if (length >= offsetof(CDIMAGEHEADER, Height) + sizeof(WORD)) {
                imageType = WordAt(data, offsetof(CDIMAGEHEADER, ImageType));
                take(WordAt(data, offsetof(CDIMAGEHEADER, Width)), WordAt(data, offsetof(CDIMAGEHEADER, Height)));
            }
            break;
        case SIG_CD_BITMAPHEADER:
            if (length >= 28) take(WordAt(data, 24), WordAt(data, 26));
            break;
        case SIG_CD_GRAPHIC:
            if (length >= offsetof(CDGRAPHIC, Resize) + sizeof(WORD) && WordAt(data, offsetof(CDGRAPHIC, Resize)))
                take(WordAt(data, offsetof(CDGRAPHIC, DestWidth)), WordAt(data, offsetof(CDGRAPHIC, DestHeight)));
            break;
        case SIG_CD_IMAGESEGMENT: {
            if (imageType) break;
            const BYTE* image = nullptr;
            DWORD imageLength = 0;
            if (!SegmentData(node, &image, &imageLength)) break;
            WORD w = 0, h = 0;
            ImageBytes bytes(node);
            // ReadImage gives a nonzero type whatever the bytes are, so the following segments of
            // this image are not mistaken for the start of another.
            imageType = ReadImage(image, imageLength, bytes, &w, &h);
            take(w, h);
            break;
        }
        default:
            break;
        }
    }
    return NOERROR;
}
