// Graphic files from record lists, from memory and from bitmap records:
// the file holds exactly the picture's bytes, and a damaged or missing
// group gives a status and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "mime/bitmap_decoder.h"
#include "core/graphic_files.h"
#include "tests/support/image_bytes.h"
#include "tests/support/message_capture.h"
#include "tests/support/scratch_dir.h"

namespace {

using imgbytes::Bytes;

// GoogleTest builds a new fixture object for each test, so every test gets its own dir_ member and
// nothing written by one is reached through another's paths.
class GraphicFiles : public ::testing::Test {
protected:
    // Returns a string by value, so Out().c_str() is valid only until the end of the full
    // expression that calls it; keep the string in a variable if the pointer must last longer.
    // Repeated calls with the same name give the same path, which the tests rely on to write and
    // then read back.
    std::string Out(const char* name = "out.jpg") { return dir_.File(name); }
    // F_OK tests for existence alone, so a file without read permission still counts as present.
    bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    ScratchDataDir dir_;
};

// Rounds the segment count up, at 10240 bytes per segment: 25001 bytes give (25001 + 10239) /
// 10240 = 3, while exactly 10240 bytes give 1. The type field keeps its default, so a caller that
// wants another type sets it afterwards.
imgbytes::Header JpegHeader(size_t size) {
    imgbytes::Header header;
    header.size = static_cast<uint32_t>(size);
    header.segments = static_cast<uint32_t>((size + 10239) / 10240);
    return header;
}

// The size of 2 * 10240 + 4521 forces two full segments and a partial third, so both the joining
// of segments and the short tail are checked. The text record behind the group must add nothing to
// the file.
TEST_F(GraphicFiles, GroupWrittenAsThePlainFile) {
    Bytes image = imgbytes::Jpeg(0xC0, 5, 5, 2 * 10240 + 4521);
    std::vector<Bytes> records = imgbytes::NativeGroup(image, JpegHeader(image.size()));
    records.push_back(cdbytes::Text("after"));
    imgbytes::RecordList list(records);
    ASSERT_EQ(GenerateGraphicFileFromCDRecords(0, Out().c_str(), list.first()), NOERROR);
    EXPECT_EQ(imgbytes::ReadFile(Out()), image);
    struct stat info;
    ASSERT_EQ(stat(Out().c_str(), &info), 0);
    // The mask keeps the nine permission bits; 0600 means the owner may read and write, and group
    // and others have no access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(GraphicFiles, SearchForTheGroup) {
    Bytes image = imgbytes::Gif(2, 2, 40);
    // JpegHeader is used here for its size and segment count only; the type is overwritten on the
    // next line.
    imgbytes::Header gif = JpegHeader(image.size());
    gif.type = 1;
    Bytes header = imgbytes::NativeHeader(gif);
    Bytes segment = imgbytes::NativeSegment(image);
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        STATUS want;
    };
    // The search passes over some records, such as the 0xDD bracket and a graphic record, but
    // text, a paragraph, a reference or a bitmap header ends it even though a good group follows.
    // Once the header is found, its segment must come next: a bracket between the two fails the
    // group.
    const Case cases[] = {
        {"other records before the group", {imgbytes::Bracket(0xDD), imgbytes::NativeGraphic({}), header, segment},
         NOERROR},
        {"text before the group", {cdbytes::Text("x"), header, segment}, STATUS_BAD_ARGUMENT},
        {"paragraph before the group", {cdbytes::Paragraph(), header, segment}, STATUS_BAD_ARGUMENT},
        {"reference before the group", {cdbytes::PabReference(1), header, segment}, STATUS_BAD_ARGUMENT},
        {"bitmap header first", {imgbytes::NativeBitmapHeader(), header, segment}, STATUS_BAD_ARGUMENT},
        {"header without a segment", {header, imgbytes::Bracket(0xDE), segment}, STATUS_BAD_ARGUMENT},
        {"no group", {imgbytes::NativeGraphic({})}, STATUS_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one path, so the file left by the successful first case would otherwise
        // make the Exists check fail in the later ones.
        unlink(Out().c_str());
        imgbytes::RecordList list(c.records);
        EXPECT_EQ(GenerateGraphicFileFromCDRecords(0, Out().c_str(), list.first()), c.want);
        EXPECT_EQ(Exists(Out()), c.want == NOERROR);
        if (c.want == NOERROR) {
            EXPECT_EQ(imgbytes::ReadFile(Out()), image);
        }
    }
    EXPECT_EQ(GenerateGraphicFileFromCDRecords(0, Out().c_str(), nullptr), STATUS_BAD_ARGUMENT);
}

// A data size that passes its record ends the group as no image; the
// writer used to copy that many bytes from past the record.
TEST_F(GraphicFiles, SegmentDataSizePastItsRecord) {
    Bytes image = imgbytes::Jpeg(0xC0, 5, 5, 10240 + 100);
    // Splits 10340 bytes into one full segment of 10240 and a rest of 100, which is why a claim of
    // 101 is the smallest one that is too large.
    Bytes first(image.begin(), image.begin() + 10240), second(image.begin() + 10240, image.end());
    struct Case {
        const char* what;
        Bytes segment;
    };
    // Built only to be cut to its first 10 bytes in the last case, giving a record that ends
    // within or right after its head.
    Bytes empty = imgbytes::NativeSegment(Bytes());
    const Case cases[] = {
        {"one byte past", imgbytes::NativeSegmentClaiming(second, 101)},
        {"far past", imgbytes::NativeSegmentClaiming(second, 0xFFFF)},
        {"head only", Bytes(empty.begin(), empty.begin() + 10)},
    };
    // The old content must survive each failure, so the writer has to check every segment before
    // it opens or truncates the target. Writing the sound first segment early would break this
    // test.
    ASSERT_TRUE(imgbytes::WriteFile(Out(), Bytes{'o', 'l', 'd'}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        imgbytes::RecordList list({imgbytes::NativeHeader(JpegHeader(image.size())), imgbytes::NativeSegment(first),
                                   c.segment});
        EXPECT_EQ(GenerateGraphicFileFromCDRecords(0, Out().c_str(), list.first()), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(imgbytes::ReadFile(Out()), (Bytes{'o', 'l', 'd'}));
    }
}

// The parent directories do not exist, so creating the file fails; that is reported with the same
// status as bad input, and so is a null path.
TEST_F(GraphicFiles, FileThatCannotBeMade) {
    Bytes image = imgbytes::Gif(2, 2, 40);
    imgbytes::RecordList list(imgbytes::NativeGroup(image, JpegHeader(image.size())));
    std::string path = dir_.File("no/such/dir.gif");
    EXPECT_EQ(GenerateGraphicFileFromCDRecords(0, path.c_str(), list.first()), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateGraphicFileFromData(path.c_str(), image.data(), 40), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDFileFromGraphicFile(0, "x.gif", path.c_str(), 1), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateGraphicFileFromData(nullptr, image.data(), 40), STATUS_BAD_ARGUMENT);
}

TEST_F(GraphicFiles, DataAndEmptyCDFile) {
    Bytes image = imgbytes::Gif(2, 2, 777);
    // The 5000 old bytes outnumber the new picture's, so the comparison below also proves that an
    // existing file is cut down and leaves no old tail.
    ASSERT_TRUE(imgbytes::WriteFile(Out(), Bytes(5000, 'x')));
    // The length parameter is a WORD, so a picture above 65535 bytes would be silently shortened
    // by this cast; 777 fits.
    ASSERT_EQ(GenerateGraphicFileFromData(Out().c_str(), image.data(), static_cast<WORD>(image.size())), NOERROR);
    EXPECT_EQ(imgbytes::ReadFile(Out()), image);
    std::string cd = dir_.File("CONVRTED.CD");
    ASSERT_TRUE(imgbytes::WriteFile(cd, Bytes(100, 'y')));
    EXPECT_EQ(GenerateCDFileFromGraphicFile(0, Out().c_str(), cd.c_str(), 1), NOERROR);
    EXPECT_TRUE(Exists(cd));
    // The word 1, then the picture's image group (its bytes in one segment).
    Bytes written = imgbytes::ReadFile(cd);
    // Being fatal, this check also protects the reads of written[0] and written[1] below from a
    // file that is too short.
    ASSERT_GT(written.size(), image.size());
    EXPECT_EQ(written[0] | (written[1] << 8), 1);
    // A contiguous match is possible only because the picture fits one segment; with several,
    // segment heads would lie between its parts.
    EXPECT_TRUE(std::search(written.begin(), written.end(), image.begin(), image.end()) != written.end());
}

// The bitmap decoder: 20-byte header, then the expanded runs.
class BitmapDecoder : public GraphicFiles {
protected:
    // Capture runs for the whole test, and TearDown is called even after a fatal assertion, so it
    // does not stay on for the next test.
    void SetUp() override { capture_.Start(); }
    void TearDown() override { capture_.Stop(); }
    // Builds the expected first 20 bytes of the output. 1726 is 0x06BE, stored low byte first as
    // 0xBE, 0x06; bytes not set here must be zero.
    Bytes Header() {
        Bytes header(20, 0);
        header[0] = 'B';
        header[1] = 'M';
        header[4] = 1726 & 0xFF;
        header[5] = 1726 >> 8;
        header[16] = 128;
        return header;
    }
    MessageCapture capture_;
};

// The top bits of a code choose its kind: 0xC3 is a run with length 3 in the low six bits, and
// 0x80, 0x04 is a run of 4 with the length spread over two bytes. A pattern code writes the first
// byte of its three-byte entry per repeat, so entry 1 gives 0x22 twice.
TEST_F(BitmapDecoder, ExpandsEveryKindOfCode) {
    Bytes table = imgbytes::NativePatternTable({0x11, 0, 0, 0x22, 0, 0});
    Bytes codes = {0xC3, 0xAA,              // 3 times 0xAA
                   0x80, 0x04, 0xBB,        // 4 times 0xBB (14-bit length)
                   0x40, 0x02, 0x01,        // twice pattern entry 1
                   0x02, 'h', 'i'};         // two bytes as they are
    // A second segment continues the same output: 11 bytes from the first plus this single 0x07
    // make the 12 in the expected message. The pattern table comes after both segments, so it must
    // be found before pattern codes are expanded.
    Bytes more = {0xC1, 0x07};
    imgbytes::RecordList list({imgbytes::NativeBitmapHeader(),
                               imgbytes::NativeBitmapSegment(codes, static_cast<uint16_t>(codes.size())),
                               imgbytes::NativeBitmapSegment(more, 2), table, cdbytes::Text("t")});
    std::vector<BYTE> buffer(64, 0xEE);
    ASSERT_EQ(GenerateGraphicFileFromCDRecords2(buffer.data(), 64, Out("b.bmp").c_str(), list.first()), NOERROR);
    Bytes want = Header();
    Bytes expanded = {0xAA, 0xAA, 0xAA, 0xBB, 0xBB, 0xBB, 0xBB, 0x22, 0x22, 'h', 'i', 0x07};
    want.insert(want.end(), expanded.begin(), expanded.end());
    EXPECT_EQ(imgbytes::ReadFile(Out("b.bmp")), want);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"Total length of unencoded data is 12"});
}

// Sound bounds: the buffer's end, the table's end, the segment's data.
TEST_F(BitmapDecoder, StopsWith257) {
    Bytes table = imgbytes::NativePatternTable({0x11, 0, 0});
    struct Case {
        const char* what;
        Bytes segment;
        DWORD buffer_size;
        std::vector<std::string> messages;
    };
    // 0xFF asks for 63 bytes in a buffer of 80 that also holds the header, and 0xBF, 0xFF asks for
    // 16383 in 1000. With one table entry only index 0 is valid, so index 1 fails. Code 0x05 wants
    // five bytes where two remain. Only the pattern and code-past-data cases print a message.
    const Case cases[] = {
        {"run past the buffer", imgbytes::NativeBitmapSegment({0xFF, 0x01}, 2), 18 + 62, {}},
        {"copy past the buffer", imgbytes::NativeBitmapSegment({0x03, 1, 2, 3}, 4), 18 + 2, {}},
        {"long run past the buffer", imgbytes::NativeBitmapSegment({0xBF, 0xFF, 0x01}, 3), 1000, {}},
        {"pattern index beyond the table",
         imgbytes::NativeBitmapSegment({0x40, 0x01, 0x01}, 3),
         100,
         {"00) Len is 1, char is in pattern table offset 1 (limit 1)"}},
        {"code past the data", imgbytes::NativeBitmapSegment({0x05, 1, 2}, 3), 100, {"i is 0, but DataSize is 3"}},
        {"data size past the record", imgbytes::NativeBitmapSegment({0x01, 1}, 200), 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Captured messages accumulate, so each case starts from an empty list to be compared with
        // its own.
        CapturedMessages().clear();
        imgbytes::RecordList list({imgbytes::NativeBitmapHeader(), c.segment, table});
        // The 16 extra bytes lie beyond the size passed to the decoder and hold 0xEE, so a write
        // past the stated end shows up in the loop below instead of corrupting memory.
        std::vector<BYTE> buffer(c.buffer_size + 16, 0xEE);
        EXPECT_EQ(GenerateGraphicFileFromCDRecords2(buffer.data(), c.buffer_size, Out("b.bmp").c_str(), list.first()),
                  STATUS_INTERRUPTED);
        for (DWORD i = c.buffer_size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
        EXPECT_FALSE(Exists(Out("b.bmp")));
        EXPECT_EQ(CapturedMessages(), c.messages);
    }
}

// These failures give STATUS_BAD_ARGUMENT, unlike the STATUS_INTERRUPTED of a decode that stops
// midway. The last call has sound records, but its 10 bytes cannot hold even the 20-byte header.
TEST_F(BitmapDecoder, NeedsHeaderAndSegment) {
    std::vector<BYTE> buffer(100);
    imgbytes::RecordList segmentFirst({imgbytes::NativeBitmapSegment({0x01, 1}, 2)});
    EXPECT_EQ(GenerateGraphicFileFromCDRecords2(buffer.data(), 100, Out().c_str(), segmentFirst.first()),
              STATUS_BAD_ARGUMENT);
    imgbytes::RecordList headerAlone({imgbytes::NativeBitmapHeader(), cdbytes::Text("x")});
    EXPECT_EQ(GenerateGraphicFileFromCDRecords2(buffer.data(), 100, Out().c_str(), headerAlone.first()),
              STATUS_BAD_ARGUMENT);
    imgbytes::RecordList ok({imgbytes::NativeBitmapHeader(), imgbytes::NativeBitmapSegment({0x01, 1}, 2)});
    EXPECT_EQ(GenerateGraphicFileFromCDRecords2(buffer.data(), 10, Out().c_str(), ok.first()), STATUS_BAD_ARGUMENT);
    // All three calls name the same path, so one check at the end covers them.
    EXPECT_FALSE(Exists(Out()));
}

}  // namespace
