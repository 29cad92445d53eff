// Image record groups from GIF and JPEG bytes held in memory or in a file
// attachment.
#include "generation/graphic_records.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/cd_records.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/record_sink.h"
#include "core/attachment_reader.h"
#include "platform/memory.h"

namespace {

// Room for the largest segment record. GRAPHIC_SEGMENT_DATA_MAX must stay even: a full piece of
// odd size would get a pad byte one past the end of this block.
constexpr DWORD kSegmentBlockSize = sizeof(CDIMAGESEGMENT) + GRAPHIC_SEGMENT_DATA_MAX;
constexpr WORD kBeginVersion = 1;
constexpr BYTE kGraphicVersion = 2;
constexpr BYTE kGraphicSized = 0x01;
constexpr BYTE kGraphicAligned = 0x02;
constexpr WORD kBorderStyleSolid = 1;
constexpr WORD kFloatLeft = 1, kFloatRight = 2;
constexpr WORD kAlignMiddle = 1, kAlignTop = 2, kAlignBottom = 5;

// JPEG stores its words high byte first: the bytes 0x01, 0x2C give 300.
WORD BigEndianWord(const BYTE* at) { return static_cast<WORD>(at[0] << 8 | at[1]); }

bool Given(const char* text) { return text && *text; }

bool IsSideAlignment(const char* alignment) {
    return Given(alignment) && (strcasecmp(alignment, "left") == 0 || strcasecmp(alignment, "right") == 0);
}

STATUS Take(const graphic_record_consumer& consumer, const void* record, WORD signature, DWORD length) {
    return consumer.take(consumer.context, record, signature, length);
}

// BEGIN and END share one layout. The header signature tells which of the two it is, and the inner
// Signature names the graphic as the thing enclosed.
STATUS TakeBracket(const graphic_record_consumer& consumer, BYTE signature) {
    CDBEGINRECORD bracket = {};
    bracket.Header.Signature = signature;
    bracket.Header.Length = sizeof bracket;
    bracket.Version = kBeginVersion;
    bracket.Signature = SIG_CD_GRAPHIC;
    return Take(consumer, &bracket, signature, sizeof bracket);
}

STATUS TakeGraphic(const graphic_record_consumer& consumer, WORD destWidth, WORD destHeight, const char* alignment) {
    CDGRAPHIC graphic = {};
    graphic.Header.Signature = SIG_CD_GRAPHIC;
    graphic.Header.Length = sizeof graphic;
    graphic.Version = kGraphicVersion;
    // A zero dimension means "not given": its field stays 0, and Resize is set only when at least
    // one of the two is present.
    if (destWidth) {
        graphic.DestWidth = destWidth;
        graphic.Resize = 1;
        graphic.Flags |= kGraphicSized;
    }
    if (destHeight) {
        graphic.DestHeight = destHeight;
        graphic.Resize = 1;
        graphic.Flags |= kGraphicSized;
    }
    if (IsSideAlignment(alignment)) graphic.Flags |= kGraphicAligned;
    return Take(consumer, &graphic, SIG_CD_GRAPHIC, sizeof graphic);
}

// The segment work block of the Part: one platform block, freed on every path.
class SegmentBlock {
public:
    ~SegmentBlock() {
        // A handle kept after Open is always a locked one, because Open resets it on both failure
        // paths. That is why unlocking here needs no further test.
        if (handle_) {
            OSUnlockObject(handle_);
            OSMemFree(handle_);
        }
    }
    STATUS Open() {
        STATUS status = OSMemAlloc(0, kSegmentBlockSize, &handle_);
        if (status != NOERROR) {
            handle_ = NULLHANDLE;
            return status;
        }
        data_ = static_cast<BYTE*>(OSLockObject(handle_));
        if (!data_) {
            // The lock failed, so the block is freed without an unlock, and the handle is cleared
            // to keep the destructor from freeing it again.
            OSMemFree(handle_);
            handle_ = NULLHANDLE;
            return STATUS_OUT_OF_MEMORY;
        }
        return NOERROR;
    }
    BYTE* data() { return data_; }

private:
    DHANDLE handle_ = NULLHANDLE;
    BYTE* data_ = nullptr;
};

STATUS TakeImage(const graphic_record_consumer& consumer, SegmentBlock& block, const BYTE* bytes, DWORD count,
                 WORD imageType, WORD width, WORD height) {
    CDIMAGEHEADER header = {};
    header.Header.Signature = SIG_CD_IMAGEHEADER;
    header.Header.Length = sizeof header;
    header.ImageType = imageType;
    header.Width = width;
    header.Height = height;
    header.ImageDataSize = count;
    // Rounds up: one byte more than two full segments gives 3. A count of 0 gives 0, and the loop
    // below then sends no segment.
    header.SegCount = count / GRAPHIC_SEGMENT_DATA_MAX + (count % GRAPHIC_SEGMENT_DATA_MAX ? 1 : 0);
    STATUS status = Take(consumer, &header, SIG_CD_IMAGEHEADER, sizeof header);
    for (DWORD done = 0; status == NOERROR && done < count;) {
        DWORD piece = count - done < GRAPHIC_SEGMENT_DATA_MAX ? count - done : GRAPHIC_SEGMENT_DATA_MAX;
        // Segments are padded to an even size. A last piece of 5 bytes has DataSize 5 and SegSize
        // 6, and the record length counts the padded size.
        DWORD padded = piece + (piece & 1);
        CDIMAGESEGMENT segment = {};
        segment.Header.Signature = SIG_CD_IMAGESEGMENT;
        segment.Header.Length = sizeof segment + padded;
        segment.DataSize = static_cast<WORD>(piece);
        segment.SegSize = static_cast<WORD>(padded);
        BYTE* out = block.data();
        memcpy(out, &segment, sizeof segment);
        memcpy(out + sizeof segment, bytes + done, piece);
        // The block is reused for each piece, so the pad byte would otherwise still hold a byte of
        // the previous one.
        if (padded != piece) out[sizeof segment + piece] = 0;
        // The consumer must be finished with the record when it returns: the next pass overwrites
        // the same block, which is freed when the caller ends.
        status = Take(consumer, out, SIG_CD_IMAGESEGMENT, segment.Header.Length);
        done += piece;
    }
    return status;
}

// Adapts the record sink to the consumer callback. The context has to be a record_sink_state,
// which is how both extern "C" functions below pair them.
STATUS SinkTake(void* context, const void* record, WORD signature, DWORD length) {
    return CopyCDUpdated(record, signature, length, static_cast<record_sink_state*>(context));
}

// Longest text a placement record can carry: what the record sink takes.
constexpr size_t kAlternateTextMax = SINK_MAX_RECORD_LENGTH - sizeof(CDALTTEXT);
// The extra 1 is for the pad byte that TakeAttributes adds to a text of odd length.
constexpr size_t kAttributesTextMax = SINK_MAX_RECORD_LENGTH - sizeof(CDIDNAME) - 1;

// Gives, for example, "hspace='5' vspace='3'". A value that is null or empty is left out, and with
// neither given the result is empty, which tells the caller to write no attribute record.
std::string SpacingText(const graphic_placement& placement) {
    std::string text;
    if (Given(placement.horizontal_space)) text += std::string("hspace='") + placement.horizontal_space + "' ";
    if (Given(placement.vertical_space)) text += std::string("vspace='") + placement.vertical_space + "'";
    return text;
}

// Held to the range of a WORD: "-3" gives 0 and "70000" gives 65535. strtol stops at the first
// character that is no digit, so "2px" gives 2 and a text without a number gives 0.
WORD BorderWidth(const char* text) {
    long value = strtol(text, nullptr, 10);
    if (value < 0) return 0;
    return value > 0xFFFF ? 0xFFFF : static_cast<WORD>(value);
}

// Counts on its caller having held the text to kAlternateTextMax, so that the record is no longer
// than the sink takes. The text is stored without a terminator; TextLength alone marks its end.
STATUS TakeAlternateText(const graphic_record_consumer& consumer, const char* text) {
    size_t length = strlen(text);
    std::string record(sizeof(CDALTTEXT) + length, '\0');
    CDALTTEXT head = {};
    head.Header.Signature = SIG_CD_ALTTEXT;
    head.Header.Length = static_cast<WORD>(record.size());
    head.TextLength = static_cast<WORD>(length);
    memcpy(&record[0], &head, sizeof head);
    memcpy(&record[sizeof head], text, length);
    return Take(consumer, record.data(), SIG_CD_ALTTEXT, static_cast<DWORD>(record.size()));
}

STATUS TakeBorder(const graphic_record_consumer& consumer, const char* text) {
    CDBORDERINFO border = {};
    border.Header.Signature = SIG_CD_BORDERINFO;
    border.Header.Length = sizeof border;
    border.BorderStyle = kBorderStyleSolid;
    WORD width = BorderWidth(text);
    border.BorderWidthTop = border.BorderWidthLeft = border.BorderWidthBottom = border.BorderWidthRight = width;
    return Take(consumer, &border, SIG_CD_BORDERINFO, sizeof border);
}

STATUS TakeAttributes(const graphic_record_consumer& consumer, const std::string& text) {
    // The record is padded to an even size while ExtraLength keeps the real one: the 21 characters
    // of "hspace='5' vspace='3'" take 22 bytes. The string was filled with zeros, so the pad byte
    // is already 0.
    size_t padded = text.size() + (text.size() & 1);
    std::string record(sizeof(CDIDNAME) + padded, '\0');
    CDIDNAME head = {};
    head.Header.Signature = SIG_CD_IDNAME;
    head.Header.Length = static_cast<WORD>(record.size());
    head.ExtraLength = static_cast<WORD>(text.size());
    memcpy(&record[0], &head, sizeof head);
    memcpy(&record[sizeof head], text.data(), text.size());
    return Take(consumer, record.data(), SIG_CD_IDNAME, static_cast<DWORD>(record.size()));
}

// Float for "left" and "right", else a vertical alignment when the text
// names one; nothing for any other text.
STATUS TakeAlignment(const graphic_record_consumer& consumer, const char* alignment) {
    CDALIGNWORD record = {};
    record.Header.Length = sizeof record;
    // Left and right must be the whole text, in either case. The vertical words may be part of a
    // longer one, so "absmiddle" counts as middle; if several occur, top is taken before middle
    // and middle before bottom.
    if (strcasecmp(alignment, "left") == 0 || strcasecmp(alignment, "right") == 0) {
        record.Header.Signature = static_cast<BYTE>(SIG_CD_FLOATPOSITION);
        record.Value = strcasecmp(alignment, "left") == 0 ? kFloatLeft : kFloatRight;
    } else {
        record.Header.Signature = static_cast<BYTE>(SIG_CD_VERTICALALIGN);
        if (stristr(alignment, "top"))
            record.Value = kAlignTop;
        else if (stristr(alignment, "middle"))
            record.Value = kAlignMiddle;
        else if (stristr(alignment, "bottom"))
            record.Value = kAlignBottom;
        else
            return NOERROR;
    }
    return Take(consumer, &record, record.Header.Signature, sizeof record);
}

}  // namespace

// Finds the pixel size in the image's own header. Width and height are written only on success, so
// a caller may set fallback values beforehand and keep them when this returns false.
bool GraphicSizeFromBytes(const BYTE* bytes, DWORD count, WORD imageType, WORD* width, WORD* height) {
    if (!bytes || !width || !height) return false;
    if (imageType == GRAPHIC_TYPE_GIF) {
        // The size is in bytes 6 to 9, low byte first: 0x40, 0x01 is a width of 320.
        if (count < 10) return false;
        *width = static_cast<WORD>(bytes[6] | bytes[7] << 8);
        *height = static_cast<WORD>(bytes[8] | bytes[9] << 8);
        return true;
    }
    // With 10 bytes or fewer, the unsigned subtraction below would give 0 or wrap around to a huge
    // end.
    if (imageType != GRAPHIC_TYPE_JPEG || count <= 10) return false;
    // Every read below lies within the 10 bytes the scan keeps before the end.
    DWORD end = count - 10;
    // Starts behind the two-byte start-of-image marker.
    DWORD at = 2;
    while (at < end) {
        if (bytes[at] != 0xFF) {
            ++at;
            continue;
        }
        while (at < end && bytes[at] == 0xFF) ++at;
        if (at >= end) break;
        BYTE marker = bytes[at];
        // A frame header. Behind the marker byte come a 2-byte length and a 1-byte precision,
        // which puts the height at 4 and the width at 6.
        if (marker >= 0xC0 && marker <= 0xC3) {
            *height = BigEndianWord(bytes + at + 4);
            *width = BigEndianWord(bytes + at + 6);
            return true;
        }
        // Steps over a segment that is not a frame header; its length counts its own two bytes but
        // not the marker. With the marker at 3 and a length of 16, the next segment starts at 20.
        at += 1 + BigEndianWord(bytes + at + 1);
    }
    return false;
}

STATUS BuildGraphicRecordsFromBuffer(const BYTE* bytes, DWORD count, WORD imageType,
                                     const graphic_record_consumer& consumer, WORD width, WORD height,
                                     const char* alignment) {
    if (!bytes || count <= GRAPHIC_BUFFER_MIN) return STATUS_OUT_OF_MEMORY;
    if (!consumer.take) return STATUS_BAD_ARGUMENT;
    // These stay in force for a type whose size cannot be read. Only a JPEG without a readable
    // size is refused.
    WORD imageWidth = GRAPHIC_FALLBACK_SIZE, imageHeight = GRAPHIC_FALLBACK_SIZE;
    if (!GraphicSizeFromBytes(bytes, count, imageType, &imageWidth, &imageHeight) && imageType == GRAPHIC_TYPE_JPEG)
        return STATUS_INTERRUPTED;
    // A given size replaces the one in the image header here, and the graphic record gets no
    // destination size. The attachment path does the reverse, keeping the image's own size in its
    // header and putting the given one in the graphic record.
    if (width) imageWidth = width;
    if (height) imageHeight = height;
    SegmentBlock block;
    // The block is obtained before the first record goes out, so running out of memory leaves the
    // consumer with nothing.
    STATUS status = block.Open();
    if (status != NOERROR) return status;
    status = TakeGraphic(consumer, 0, 0, alignment);
    if (status != NOERROR) return status;
    return TakeImage(consumer, block, bytes, count, imageType, imageWidth, imageHeight);
}

STATUS BuildGraphicRecordsFromAttachment(NOTEHANDLE note, const char* attachmentName, WORD imageType,
                                         const graphic_record_consumer& consumer,
                                         const graphic_placement& p) {
    if (!note || !Given(attachmentName) || !consumer.take) return STATUS_BAD_ARGUMENT;
    std::string spacing = SpacingText(p);
    // Both limits are checked before the attachment is read or a record is sent, so an oversized
    // text does not leave a half-written group.
    if ((Given(p.alternate_text) && strlen(p.alternate_text) > kAlternateTextMax) ||
        spacing.size() > kAttributesTextMax)
        return STATUS_BAD_ARGUMENT;

    unsigned char* bytes = nullptr;
    DWORD count = 0;
    STATUS status = ReadAttachmentByName(note, attachmentName, &bytes, &count);
    // A missing attachment is reported as a bad argument, because the name came from the caller.
    if (status == STATUS_NOT_FOUND) return STATUS_BAD_ARGUMENT;
    if (status != NOERROR) return status;

    WORD imageWidth = 0, imageHeight = 0;
    if (!GraphicSizeFromBytes(bytes, count, imageType, &imageWidth, &imageHeight)) {
        imageWidth = p.width ? p.width : GRAPHIC_FALLBACK_SIZE;
        imageHeight = p.height ? p.height : GRAPHIC_FALLBACK_SIZE;
    }
    // Decides on both brackets at once, so BEGIN and END are governed by the same condition.
    bool bracketed =
        Given(p.alternate_text) || Given(p.alignment) || Given(p.horizontal_space) || Given(p.vertical_space);
    SegmentBlock block;
    status = block.Open();
    // From here each step runs only while the status is still NOERROR, so the first failure stops
    // the sequence and is the status returned. The order of these lines is the order of the
    // records in the group.
    if (status == NOERROR && bracketed) status = TakeBracket(consumer, static_cast<BYTE>(SIG_CD_BEGIN));
    if (status == NOERROR) status = TakeGraphic(consumer, p.width, p.height, p.alignment);
    if (status == NOERROR) status = TakeImage(consumer, block, bytes, count, imageType, imageWidth, imageHeight);
    // Freed without looking at the status, so that a failure above also releases the bytes. The
    // steps that follow use only the placement texts.
    free(bytes);
    if (status == NOERROR && Given(p.alternate_text)) status = TakeAlternateText(consumer, p.alternate_text);
    if (status == NOERROR && Given(p.border)) status = TakeBorder(consumer, p.border);
    if (status == NOERROR && !spacing.empty()) status = TakeAttributes(consumer, spacing);
    if (status == NOERROR && Given(p.alignment)) status = TakeAlignment(consumer, p.alignment);
    if (status == NOERROR && bracketed) status = TakeBracket(consumer, static_cast<BYTE>(SIG_CD_END));
    return status;
}

extern "C" {

STATUS GenerateCDRecordsFromGraphicBuffer(const BYTE* bytes, DWORD count, WORD imageType, record_sink_state* state,
                                          WORD width, WORD height, const char* alignment) {
    if (!state) return STATUS_BAD_ARGUMENT;
    return BuildGraphicRecordsFromBuffer(bytes, count, imageType, graphic_record_consumer{SinkTake, state}, width,
                                         height, alignment);
}

STATUS GenerateCDRecordsFromGraphicAttachment(DBHANDLE /*db*/, NOTEHANDLE note, const char* attachmentName,
                                              WORD imageType, record_sink_state* state, WORD width, WORD height,
                                              const char* alternateText, const char* alignment,
                                              const char* horizontalSpace, const char* verticalSpace,
                                              const char* border) {
    if (!state) return STATUS_BAD_ARGUMENT;
    // Filled by position, so the order must match the fields of graphic_placement. Several
    // neighbours are plain text pointers, and swapping two of them would still compile.
    graphic_placement placement = {width, height, alternateText, alignment, horizontalSpace, verticalSpace, border};
    return BuildGraphicRecordsFromAttachment(note, attachmentName, imageType, graphic_record_consumer{SinkTake, state},
                                             placement);
}

}  // extern "C"
