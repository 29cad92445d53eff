// Image record groups built from bytes and from attachments: the records,
// byte for byte, as the layouts give them; nothing written for input that
// is no picture; the first failing record ends the group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "generation/graphic_records.h"
#include "platform/database.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/image_bytes.h"
#include "tests/support/note_fixture.h"

namespace {

using imgbytes::Bytes;

// Keeps what it is given; fails with fail_status at record fail_at (from 1).
struct Collector {
    // Stands in for the receiver of a record group. It copies each record's bytes, so what the
    // builder passes need not outlive the call, and the tests compare whole groups afterwards.
    std::vector<Bytes> records;
    std::vector<WORD> signatures;
    size_t fail_at = 0;
    STATUS fail_status = STATUS_STRUCTURE_ERROR;
    // Counts the records offered, including the one that is refused, and so shows whether the
    // builder went on after a failure.
    size_t calls = 0;

    static STATUS Take(void* context, const void* record, WORD signature, DWORD length) {
        Collector* self = static_cast<Collector*>(context);
        ++self->calls;
        // calls has already been raised and starts from 1, so the default fail_at of 0 never
        // matches and nothing fails. The refused record is not kept.
        if (self->calls == self->fail_at) return self->fail_status;
        const BYTE* bytes = static_cast<const BYTE*>(record);
        self->records.emplace_back(bytes, bytes + length);
        self->signatures.push_back(signature);
        return NOERROR;
    }
    // Passes this object's address as the context, so the Collector must stay in place until the
    // build has returned.
    graphic_record_consumer consumer() { return {Take, this}; }
};

// A width or height of 0 means "not given", which leaves the builder to find it in the image
// bytes.
STATUS FromBuffer(Collector& out, const Bytes& image, WORD type, WORD width = 0, WORD height = 0,
                  const char* alignment = nullptr) {
    return BuildGraphicRecordsFromBuffer(image.data(), static_cast<DWORD>(image.size()), type, out.consumer(), width,
                                         height, alignment);
}

imgbytes::Header HeaderOf(WORD type, WORD width, WORD height, size_t size) {
    imgbytes::Header header;
    header.type = type;
    header.width = width;
    header.height = height;
    header.size = static_cast<uint32_t>(size);
    // Rounds up to whole segments of 10240 bytes: 25000 + 10239 is 35239, which divides to 3, and
    // an exact multiple gets no extra segment.
    header.segments = static_cast<uint32_t>((size + 10239) / 10240);
    return header;
}

TEST(GraphicBufferBuilder, JpegOf25000BytesGivesThreeSegments) {
    Bytes image = imgbytes::Jpeg(0xC0, 320, 200, 25000);
    Collector out;
    ASSERT_EQ(FromBuffer(out, image, GRAPHIC_TYPE_JPEG), NOERROR);
    EXPECT_EQ(out.records, imgbytes::NativeGroup(image, HeaderOf(2, 320, 200, 25000)));
    // Two leading records, GRAPHIC (153) and IMAGEHEADER (125), then the segments (124). Each
    // segment has 12 bytes before its data, and 25000 - 2 * 10240 leaves 4520 for the last.
    ASSERT_EQ(out.records.size(), 5u);
    EXPECT_EQ(out.records[2].size(), 12u + 10240);
    EXPECT_EQ(out.records[3].size(), 12u + 10240);
    EXPECT_EQ(out.records[4].size(), 12u + 4520);
    EXPECT_EQ(out.signatures, (std::vector<WORD>{153, 125, 124, 124, 124}));
}

TEST(GraphicBufferBuilder, OddFinalSegmentIsPadded) {
    Bytes image = imgbytes::Jpeg(0xC0, 10, 20, 2 * 10240 + 4521);
    Collector out;
    ASSERT_EQ(FromBuffer(out, image, GRAPHIC_TYPE_JPEG), NOERROR);
    ASSERT_EQ(out.records.size(), 5u);
    const Bytes& last = out.records[4];
    // 12 bytes of header, 4521 of data and one of padding. The pad counts in the record length and
    // the segment size but not in the data size, which is how a reader knows to drop it.
    ASSERT_EQ(last.size(), 4534u);
    EXPECT_EQ(last[4] | last[5] << 8 | last[6] << 16 | last[7] << 24, 4534);  // record length
    EXPECT_EQ(last[8] | last[9] << 8, 4521);                                  // data size
    EXPECT_EQ(last[10] | last[11] << 8, 4522);                                // segment size
    EXPECT_EQ(last[4533], 0);
    EXPECT_EQ(out.records, imgbytes::NativeGroup(image, HeaderOf(2, 10, 20, image.size())));
}

TEST(GraphicBufferBuilder, SizesFromTheBytesOrGiven) {
    // Here a given width or height replaces the one in the image, each separately: the 10-byte GIF
    // takes 5 from its bytes and keeps the given height 5 over its own 6. A type that is neither
    // GIF nor JPEG falls back to 100 by 100.
    struct Case {
        const char* what;
        Bytes image;
        WORD type, width, height;
        const char* alignment;
        WORD want_width, want_height;
        // Left and right set 0x02 in any letter case, while center sets nothing. A given size sets
        // no flag on this path, unlike the attachment path.
        BYTE want_flags;
    };
    const Case cases[] = {
        {"SOF2 640 by 480", imgbytes::Jpeg(0xC2, 640, 480, 900), 2, 0, 0, nullptr, 640, 480, 0},
        {"SOF2 with a given size", imgbytes::Jpeg(0xC2, 640, 480, 900), 2, 33, 44, nullptr, 33, 44, 0},
        {"SOF1", imgbytes::Jpeg(0xC1, 7, 9, 300), 2, 0, 0, "Left", 7, 9, 0x02},
        {"GIF 16 by 32", imgbytes::Gif(16, 32, 200), 1, 0, 0, "RIGHT", 16, 32, 0x02},
        {"GIF of exactly 10 bytes", imgbytes::Gif(5, 6, 10), 1, 0, 5, "center", 5, 5, 0},
        {"other type", imgbytes::Gif(16, 32, 200), 3, 0, 0, nullptr, 100, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Collector out;
        ASSERT_EQ(FromBuffer(out, c.image, c.type, c.width, c.height, c.alignment), NOERROR);
        imgbytes::Graphic graphic;
        graphic.flags = c.want_flags;
        EXPECT_EQ(out.records,
                  imgbytes::NativeGroup(c.image, HeaderOf(c.type, c.want_width, c.want_height, c.image.size()),
                                        graphic));
    }
}

// Nothing of a group reaches the consumer when the bytes are no picture;
// the GRAPHIC used to be written before the checks.
TEST(GraphicBufferBuilder, NoPictureWritesNothing) {
    struct Case {
        const char* what;
        Bytes image;
        WORD type;
        STATUS want;
    };
    Bytes cut = imgbytes::Jpeg(0xC0, 1, 1, 400);
    // Leaves the marker fully present but inside the last ten bytes, where the search must not
    // accept it because the size fields behind it may be cut off.
    cut.resize(30);  // the frame marker at byte 21
    // Fewer than ten bytes are answered with STATUS_OUT_OF_MEMORY, and a JPEG in which no frame is
    // found with STATUS_INTERRUPTED. Marker 0xC4 is a Huffman table, not a frame header, so it
    // mustn't be taken for one.
    const Case cases[] = {
        {"nine bytes", Bytes(9, 0x47), 1, STATUS_OUT_OF_MEMORY},
        {"no bytes", Bytes(), 2, STATUS_OUT_OF_MEMORY},
        {"JPEG without a frame header", imgbytes::Jpeg(0xC4, 1, 1, 400), 2, STATUS_INTERRUPTED},
        {"frame header in the last ten bytes", cut, 2, STATUS_INTERRUPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Collector out;
        EXPECT_EQ(FromBuffer(out, c.image, c.type), c.want);
        EXPECT_EQ(out.calls, 0u);
    }
}

// A failing record ends the group with its status; the records after it
// are never offered, so a group missing its header cannot report 0.
TEST(GraphicBufferBuilder, StopsAtTheFirstFailure) {
    // 25000 bytes make exactly five records, so the loop fails each of them once, the last segment
    // included.
    Bytes image = imgbytes::Jpeg(0xC0, 8, 8, 25000);
    for (size_t failing = 1; failing <= 5; ++failing) {
        SCOPED_TRACE(failing);
        Collector out;
        out.fail_at = failing;
        EXPECT_EQ(FromBuffer(out, image, GRAPHIC_TYPE_JPEG), STATUS_STRUCTURE_ERROR);
        EXPECT_EQ(out.calls, failing);
    }
}

TEST(GraphicBufferBuilder, SegmentBlockAllocationFailureWritesNothing) {
    Bytes image = imgbytes::Gif(1, 1, 100);
    int handles = PlatformTestLiveHandleCount();
    PlatformTestFailAllocation(1);
    Collector out;
    EXPECT_EQ(FromBuffer(out, image, GRAPHIC_TYPE_GIF), ERR_MEMORY);
    // Proves that the forced failure really happened; otherwise the test could pass without
    // reaching the path it is about.
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_EQ(out.calls, 0u);
    // The handle count must be back where it started, so a failed build leaves no block behind.
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
}

class GraphicBuilderOnNote : public ItemOnNoteFixture {
protected:
    void Attach(const std::string& name, const Bytes& bytes, WORD encoding = 0) {
        std::string path = dir_.File("source.bin");
        // ASSERT_TRUE leaves only this helper, not the test that called it, so a failure here is
        // reported and the test still runs on.
        ASSERT_TRUE(imgbytes::WriteFile(path, bytes));
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), name.c_str(), encoding), NOERROR);
    }
    STATUS FromAttachment(Collector& out, const char* name, WORD type, const graphic_placement& placement) {
        return BuildGraphicRecordsFromAttachment(note_, name, type, out.consumer(), placement);
    }
};

TEST_F(GraphicBuilderOnNote, AttachmentWithEveryPlacementRecord) {
    Bytes image = imgbytes::Gif(16, 32, 12000);
    Attach("picture.gif", image);
    Collector out;
    // In order: width, height, alternative text, alignment, horizontal space, vertical space and
    // border. Each of them leaves a trace in the expected group below.
    graphic_placement placement = {40, 50, "A picture", "Left", "3", "4", "2"};
    // The name is asked for in capitals although it was attached in small letters, so the lookup
    // ignores case.
    ASSERT_EQ(FromAttachment(out, "PICTURE.GIF", GRAPHIC_TYPE_GIF, placement), NOERROR);
    // The given 40 by 50 goes into the GRAPHIC, with 0x01 for a given size and 0x02 for the
    // alignment. IMAGEHEADER keeps the picture's own 16 by 32, where the buffer path would have
    // put the given size.
    imgbytes::Graphic graphic = {40, 50, 1, 0x03};
    std::vector<Bytes> want{imgbytes::Bracket(0xDD)};
    for (const Bytes& record : imgbytes::NativeGroup(image, HeaderOf(1, 16, 32, image.size()), graphic))
        want.push_back(record);
    // The order is fixed: alternative text, border, spacing, then float, all between the 0xDD and
    // 0xDE brackets that enclose the group.
    want.push_back(imgbytes::AltText("A picture"));
    want.push_back(imgbytes::Border(2));
    want.push_back(imgbytes::Attributes("hspace='3' vspace='4'"));
    want.push_back(imgbytes::Float(1));
    want.push_back(imgbytes::Bracket(0xDE));
    EXPECT_EQ(out.records, want);
}

TEST_F(GraphicBuilderOnNote, AttachmentAlignmentRecords) {
    Bytes image = imgbytes::Jpeg(0xC0, 3, 4, 500);
    // Stored compressed, yet the segments are expected to hold the original bytes, so the builder
    // must work on the expanded attachment.
    Attach("a.jpg", image, ATTACH_ENCODING_COMPRESS);
    struct Case {
        const char* alignment;
        std::vector<Bytes> tail;
    };
    // Left and right become a float record, and the vertical words a vertical alignment record
    // with its own number. "center" adds no record of its own, but the group is still bracketed.
    const Case cases[] = {
        {"right", {imgbytes::Float(2)}},
        {"absmiddle", {imgbytes::VerticalAlign(1)}},
        {"TextTop", {imgbytes::VerticalAlign(2)}},
        {"bottom", {imgbytes::VerticalAlign(5)}},
        {"center", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        Collector out;
        graphic_placement placement = {0, 0, nullptr, c.alignment, nullptr, "", nullptr};
        ASSERT_EQ(FromAttachment(out, "a.jpg", GRAPHIC_TYPE_JPEG, placement), NOERROR);
        imgbytes::Graphic graphic;
        // Of the words in this table, only "right" floats the picture, so only it sets the flag in
        // the GRAPHIC.
        graphic.flags = strcasecmp(c.alignment, "right") == 0 ? 0x02 : 0;
        std::vector<Bytes> want{imgbytes::Bracket(0xDD)};
        for (const Bytes& record : imgbytes::NativeGroup(image, HeaderOf(2, 3, 4, image.size()), graphic))
            want.push_back(record);
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        want.push_back(imgbytes::Bracket(0xDE));
        EXPECT_EQ(out.records, want);
    }
}

// A GIF's size words are read only from bytes that are there: a 3-byte
// attachment keeps the given size, else 100 by 100.
TEST_F(GraphicBuilderOnNote, ShortAttachmentKeepsTheFallBackSize) {
    Bytes image{'G', 'I', 'F'};
    Attach("tiny.gif", image);
    struct Case {
        WORD width, height, want_width, want_height;
    };
    // Each dimension falls back by itself: a given 20 with no height becomes 20 by 100 in the
    // IMAGEHEADER.
    for (const Case& c : {Case{0, 0, 100, 100}, Case{20, 0, 20, 100}, Case{20, 30, 20, 30}}) {
        Collector out;
        graphic_placement placement = {c.width, c.height, nullptr, nullptr, nullptr, nullptr, nullptr};
        ASSERT_EQ(FromAttachment(out, "tiny.gif", GRAPHIC_TYPE_GIF, placement), NOERROR);
        // The GRAPHIC keeps the size as given, so 20 by 0 stays 20 by 0 there, and one given
        // dimension is enough to set the flag. A size alone brings no brackets.
        imgbytes::Graphic graphic = {c.width, c.height, static_cast<uint16_t>(c.width || c.height ? 1 : 0),
                                     static_cast<uint8_t>(c.width || c.height ? 1 : 0)};
        EXPECT_EQ(out.records,
                  imgbytes::NativeGroup(image, HeaderOf(1, c.want_width, c.want_height, 3), graphic));
    }
}

TEST_F(GraphicBuilderOnNote, MissingAttachmentWritesNothing) {
    Attach("there.gif", imgbytes::Gif(1, 1, 50));
    Collector out;
    graphic_placement placement = {0, 0, "alt", "left", nullptr, nullptr, nullptr};
    // A name that is only the beginning of an attached one must not match.
    EXPECT_EQ(FromAttachment(out, "there.gi", GRAPHIC_TYPE_GIF, placement), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(FromAttachment(out, "missing.gif", GRAPHIC_TYPE_GIF, placement), STATUS_BAD_ARGUMENT);
    // Not even the opening bracket is sent, so the attachment has to be found before the group
    // begins.
    EXPECT_EQ(out.calls, 0u);
}

TEST_F(GraphicBuilderOnNote, AttachmentStopsAtTheFirstFailure) {
    Bytes image = imgbytes::Gif(2, 2, 300);
    Attach("p.gif", image);
    graphic_placement placement = {0, 0, "alt", "left", nullptr, nullptr, nullptr};
    // BEGIN, GRAPHIC, IMAGEHEADER, one segment, alternate text, float, END.
    for (size_t failing = 1; failing <= 7; ++failing) {
        SCOPED_TRACE(failing);
        Collector out;
        out.fail_at = failing;
        EXPECT_EQ(FromAttachment(out, "p.gif", GRAPHIC_TYPE_GIF, placement), STATUS_STRUCTURE_ERROR);
        EXPECT_EQ(out.calls, failing);
    }
}

// The system's entry points hand the records to the record sink.
TEST_F(GraphicBuilderOnNote, RecordsReachTheSink) {
    Bytes image = imgbytes::Jpeg(0xC0, 64, 48, 11000);
    ASSERT_EQ(GenerateCDRecordsFromGraphicBuffer(image.data(), static_cast<DWORD>(image.size()), 2, sink(), 0, 0,
                                                 nullptr),
              NOERROR);
    Attach("p.gif", imgbytes::Gif(2, 2, 30));
    // With no size, text or alignment given, the attachment produces the same plain group as a
    // buffer does, without brackets.
    ASSERT_EQ(GenerateCDRecordsFromGraphicAttachment(db_, note_, "p.gif", 1, sink(), 0, 0, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr),
              NOERROR);
    std::vector<Bytes> want = imgbytes::NativeGroup(image, HeaderOf(2, 64, 48, image.size()));
    Bytes gif = imgbytes::Gif(2, 2, 30);
    for (const Bytes& record : imgbytes::NativeGroup(gif, HeaderOf(1, 2, 2, gif.size()))) want.push_back(record);
    std::vector<Bytes> got;
    // Walks the item's output from its first record. Both calls append to it, so the JPEG group
    // must come first and the GIF group directly after.
    for (record_storage* node = GetNextCDRecord(item_->internal->output, nullptr); node;
         node = GetNextCDRecord(item_->internal->output, node))
        got.emplace_back(node->data, node->data + node->length);
    EXPECT_EQ(got, want);
    EXPECT_EQ(GenerateCDRecordsFromGraphicBuffer(image.data(), 9, 2, sink(), 0, 0, nullptr), STATUS_OUT_OF_MEMORY);
    // A null sink is refused as a bad argument, though the 100 bytes offered would be enough to
    // pass the ten-byte minimum.
    EXPECT_EQ(GenerateCDRecordsFromGraphicBuffer(image.data(), 100, 2, nullptr, 0, 0, nullptr), STATUS_BAD_ARGUMENT);
}

}  // namespace
