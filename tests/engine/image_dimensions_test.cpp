// Image sizes from graphic records: headers, a resized graphic, and GIF
// and JPEG data in image segments, checked against what `file` reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "engine/image_dimensions.h"
#include "engine/process_chunk.h"
#include "engine/property_actions.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/property_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/segment_bytes.h"

namespace {

using cdbytes::Bytes;
namespace pb = propbytes;

// A native graphic record (32 bytes) with its resize word and size.
Bytes NativeGraphic(uint16_t width, uint16_t height, uint16_t resize) {
    // The length sits at offset 4, where a DWORD after a WORD falls in a native struct. The zero
    // byte after 0x99 marks the record form that has such a long length.
    Bytes out(32, 0);
    out[0] = 0x99;
    out[4] = 32;
    pb::PutWordAt(out, 8, width);
    pb::PutWordAt(out, 10, height);
    pb::PutWordAt(out, 24, resize);
    return out;
}

// GIF stores its sizes low byte first, so 300 x 20 gives 2C 01 14 00 at bytes 6 to 9. There is no
// image data, and the whole is 14 bytes long.
Bytes Gif(uint16_t width, uint16_t height) {
    Bytes gif = pb::Text("GIF89a");
    gif.push_back(static_cast<uint8_t>(width));
    gif.push_back(static_cast<uint8_t>(width >> 8));
    gif.push_back(static_cast<uint8_t>(height));
    gif.push_back(static_cast<uint8_t>(height >> 8));
    gif.insert(gif.end(), {0, 0, 0, 0x3B});
    return gif;
}

// A minimal JPEG: SOI, an APP1 of extra bytes, SOF0 with the size, EOI.
Bytes Jpeg(uint16_t width, uint16_t height, size_t extra) {
    // JPEG numbers are high byte first, the reverse of Gif() above. A marker's length counts its
    // own two bytes, so 25,000 extra bytes are written as 25,002 (0x61AA). More than 65,533 would
    // not fit the field.
    Bytes out{0xFF, 0xD8};
    if (extra) {
        out.insert(out.end(), {0xFF, 0xE1, static_cast<uint8_t>((extra + 2) >> 8), static_cast<uint8_t>(extra + 2)});
        // The filler has no 0xFF, so no byte of it can be taken for a marker.
        out.insert(out.end(), extra, 0x45);
    }
    // The length 11 covers itself (2), the precision (1), the height (2), the width (2), the
    // component count (1) and one component (3). The height comes before the width.
    out.insert(out.end(), {0xFF, 0xC0, 0, 11, 8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                           static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0});
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

struct Size {
    WORD width;
    WORD height;
};

// Both sizes start at 0, so a result of 100 must have been written by the call. Finding no size
// still counts as NOERROR.
Size FromList(segbytes::RecordList& list) {
    WORD w = 0, h = 0;
    EXPECT_EQ(GetDimensionsFromRecords(list.first(), &w, &h), NOERROR);
    return {w, h};
}

// An empty list gives the default of 100 x 100 and no error. A missing output pointer is refused
// even when there are no records to look at.
TEST(GetDimensionsFromRecords, DefaultsAndMissingPointers) {
    WORD w = 0, h = 0;
    EXPECT_EQ(GetDimensionsFromRecords(nullptr, &w, &h), NOERROR);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(GetDimensionsFromRecords(nullptr, nullptr, &h), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GetDimensionsFromRecords(nullptr, &w, nullptr), STATUS_BAD_ARGUMENT);
}

// The resize word is 1, so the graphic's own 640 x 480 is taken and the 300 x 20 of the GIF data
// behind it is not.
TEST(GetDimensionsFromRecords, ResizedGraphicWinsWhenFirst) {
    segbytes::RecordList list;
    list.Add(0x99, NativeGraphic(640, 480, 1));
    list.Add(0x7C, segbytes::NativeImageSegment(Gif(300, 20)));
    const Size s = FromList(list);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
}

// With a resize word of 0 the graphic's own size does not count, and the search goes on to the
// image data.
TEST(GetDimensionsFromRecords, GifFromItsData) {
    segbytes::RecordList list;
    list.Add(0x99, NativeGraphic(0, 0, 0));
    list.Add(0x7C, segbytes::NativeImageSegment(Gif(300, 20)));
    const Size s = FromList(list);
    EXPECT_EQ(s.width, 300);
    EXPECT_EQ(s.height, 20);
}

// The size bytes of a GIF lie past the segment's data size: they are not
// read, whatever the record holds after the data.
TEST(GetDimensionsFromRecords, ReadsStayInsideTheSegmentData) {
    segbytes::RecordList list;
    // A claimed size of 6 covers just "GIF89a"; the width would start at byte 6.
    list.Add(0x7C, segbytes::NativeImageSegmentClaiming(Gif(300, 20), 6));
    Size s = FromList(list);
    EXPECT_EQ(s.width, 100);
    EXPECT_EQ(s.height, 100);
    segbytes::RecordList jpeg;
    const Bytes j = Jpeg(321, 123, 0);
    // The JPEG has 17 bytes, so 8 are claimed. They end after the first byte of the height, in the
    // middle of the frame header.
    jpeg.Add(0x7C, segbytes::NativeImageSegmentClaiming(j, static_cast<uint16_t>(j.size() - 9)));
    s = FromList(jpeg);
    EXPECT_EQ(s.width, 100);
    EXPECT_EQ(s.height, 100);
}

// A GIF's size lies in its bytes 6 to 9: data shorter than 10 bytes gives
// no size, whether in a segment (the record holds the rest) or alone (the
// bytes end where the data does).
TEST(GetDimensionsFromRecords, GifShorterThanItsSizeFieldsGivesNoSize) {
    const Bytes gif = Gif(300, 20);
    // Three bytes hold only "GIF", nine lack the high byte of the height, and ten are the first
    // length that holds the whole size.
    for (uint16_t kept = 3; kept <= 10; ++kept) {
        SCOPED_TRACE(kept);
        const bool whole = kept == 10;
        segbytes::RecordList list;
        list.Add(0x7C, segbytes::NativeImageSegmentClaiming(gif, kept));
        const Size s = FromList(list);
        EXPECT_EQ(s.width, whole ? 300 : 100);
        EXPECT_EQ(s.height, whole ? 20 : 100);

        GuardedBytes alone(Bytes(gif.begin(), gif.begin() + kept));
        ASSERT_NE(alone.data(), nullptr);
        // The 7s show that ImageSizeFromData itself writes 0 to both sizes when it fails. The
        // default of 100 is added by GetDimensionsFromRecords.
        WORD w = 7, h = 7;
        EXPECT_EQ(ImageSizeFromData(alone.data(), kept, &w, &h), whole);
        EXPECT_EQ(w, whole ? 300 : 0);
        EXPECT_EQ(h, whole ? 20 : 0);
    }
}

// A marker length below 2 ends the walk (it used to loop for ever).
TEST(GetDimensionsFromRecords, ShortMarkerLengthEndsTheWalk) {
    // A marker length includes its own two bytes, so 0 and 1 cannot be real lengths.
    for (uint8_t low : {0, 1}) {
        segbytes::RecordList list;
        Bytes data{0xFF, 0xD8, 0xFF, 0xE0, 0x00, low};
        // The padding leaves plenty of data behind the bad marker, so the walk has to end because
        // of the length and not because the data runs out.
        data.resize(64, 0);
        list.Add(0x7C, segbytes::NativeImageSegment(data));
        const Size s = FromList(list);
        EXPECT_EQ(s.width, 100);
        EXPECT_EQ(s.height, 100);
    }
}

// A frame header beyond the first segment is found in the next ones.
TEST(GetDimensionsFromRecords, JpegWalkGoesOnIntoTheNextSegments) {
    // The file has 25,021 bytes, cut into segments of 10,000, 10,000 and 5,021. The frame header
    // starts at byte 25,006, which is byte 5,006 of the third segment, so the APP1 block has to be
    // skipped across two segment borders.
    const Bytes j = Jpeg(1234, 567, 25000);
    segbytes::RecordList list;
    list.Add(0x99, NativeGraphic(0, 0, 0));
    for (size_t at = 0; at < j.size(); at += 10000) {
        const size_t n = j.size() - at < 10000 ? j.size() - at : 10000;
        list.Add(0x7C, segbytes::NativeImageSegment(Bytes(j.begin() + at, j.begin() + at + n)));
    }
    const Size s = FromList(list);
    EXPECT_EQ(s.width, 1234);
    EXPECT_EQ(s.height, 567);
}

// Real GIF and JPEG files (baseline, progressive, with an EXIF block small
// or large), wrapped as image segments after a graphic, asked through
// GraphicWidth and GraphicHeight: the sizes that `file` reports.
class ImageFilesTest : public EditFixture {};

// Puts an APP1 block right after the two SOI bytes. The size counts the payload including the six
// bytes of "Exif" and its two zeros, so it must be at least 6 and at most 65,533. The rest of the
// payload is zero.
Bytes WithExif(const Bytes& jpeg, size_t size) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    Bytes app{0xFF, 0xE1, static_cast<uint8_t>((size + 2) >> 8), static_cast<uint8_t>(size + 2), 'E', 'x', 'i', 'f', 0,
              0};
    app.resize(4 + size, 0);
    out.insert(out.end(), app.begin(), app.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST_F(ImageFilesTest, SizesMatchWhatFileReports) {
    int status = 0;
    if (RunCommand("convert -version 2>/dev/null", &status).empty() || RunCommand("file --version 2>/dev/null").empty())
        GTEST_SKIP() << "convert or file missing";
    // exif is the payload size of the block to insert, 0 for none. The blocks of 30,000 and 40,000
    // bytes push the frame header out of the first 10,000-byte segment. Width and height differ in
    // each case, so swapped values would show.
    struct Case {
        const char* name;
        const char* format;
        const char* options;
        int width, height;
        size_t exif;
    } cases[] = {
        {"gif", "gif", "", 300, 20, 0},
        {"baseline", "jpg", "", 300, 20, 0},
        {"progressive", "jpg", "-interlace Plane", 17, 333, 0},
        {"exif", "jpg", "", 640, 48, 200},
        {"large exif", "jpg", "", 1000, 7, 30000},
        {"large exif progressive", "jpg", "-interlace Plane", 99, 101, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.File(std::string("image.") + c.format);
        char command[512];
        std::snprintf(command, sizeof command, "convert -size %dx%d xc:red %s %s 2>&1", c.width, c.height, c.options,
                      path.c_str());
        RunCommand(command);
        std::ifstream in(path, std::ios::binary);
        Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(image.empty());
        if (c.exif) {
            image = WithExif(image, c.exif);
            // The stream is a temporary that closes at the end of the statement, so the file is
            // complete when the next command reads it.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                        static_cast<std::streamsize>(image.size()));
        }
        const std::string described = RunCommand("file -b " + path);
        // The optional spaces match both "300 x 20" and "300x20". The loop keeps the last match,
        // because the text for a JPEG can name a density such as 1x1 before the size.
        const std::regex size("(\\d+) ?x ?(\\d+)");
        int fileWidth = 0, fileHeight = 0;
        for (auto it = std::sregex_iterator(described.begin(), described.end(), size);
             it != std::sregex_iterator(); ++it) {
            fileWidth = std::stoi((*it)[1]);
            fileHeight = std::stoi((*it)[2]);
        }
        // The reported size must first equal the one asked of convert, so a misread description
        // stops the test here and is not blamed on the engine.
        ASSERT_EQ(fileWidth, c.width) << described;
        ASSERT_EQ(fileHeight, c.height) << described;

        std::vector<Bytes> records{cdbytes::Text("a"), pb::Graphic(0, 0, 0, 0)};
        for (size_t at = 0; at < image.size(); at += 10000) {
            const size_t n = image.size() - at < 10000 ? image.size() - at : 10000;
            records.push_back(pb::ImageSegment(Bytes(image.begin() + at, image.begin() + at + n)));
        }
        records.push_back(cdbytes::Text("b"));
        StoreBody(records, "Everything");
        // The answer arrives as decimal text in the session. It is cleared before each call, so
        // that text left from an earlier one cannot pass for the result.
        session_->property_text[0] = '\0';
        ASSERT_EQ(ProcessChunk(chunk_, item_->note_handle, item_->item_name, PROPERTY_ACTION_GET_GRAPHIC_WIDTH, 0, 0,
                               0, 0, nullptr, nullptr, 0, nullptr, nullptr),
                  NOERROR);
        EXPECT_EQ(std::string(session_->property_text), std::to_string(fileWidth));
        session_->property_text[0] = '\0';
        ASSERT_EQ(ProcessChunk(chunk_, item_->note_handle, item_->item_name, PROPERTY_ACTION_GET_GRAPHIC_HEIGHT, 0, 0,
                               0, 0, nullptr, nullptr, 0, nullptr, nullptr),
                  NOERROR);
        EXPECT_EQ(std::string(session_->property_text), std::to_string(fileHeight));
    }
}

}  // namespace
