// Pictures made by ImageMagick (tests/mime/graphic_fixtures.py): the image
// header's size is identify's, and bytes -> records -> file gives a file
// identical to the source that file(1) names as the same kind; the same
// through an attachment and through an image resource.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/graphic_files.h"
#include "generation/graphic_records.h"
#include "core/image_resource.h"
#include "platform/database.h"
#include "tests/support/image_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/run_command.h"

namespace {

using imgbytes::Bytes;

// One line of the script's output: name, kind, width, height and file size, in the order in which
// SetUp reads them.
struct Fixture {
    std::string name, kind;
    int width = 0, height = 0;
    size_t size = 0;
};

// The command's output, or nothing when it fails.
std::string Output(const std::string& command) {
    int status = 0;
    std::string out = RunCommand(command, &status);
    if (status != 0) out.clear();
    return out;
}

// Keeps a copy of each record handed to it, in order, so the tests can inspect them and link them
// into a list after the build has returned.
struct Collector {
    std::vector<Bytes> records;
    static STATUS Take(void* context, const void* record, WORD, DWORD length) {
        const BYTE* bytes = static_cast<const BYTE*>(record);
        static_cast<Collector*>(context)->records.emplace_back(bytes, bytes + length);
        return NOERROR;
    }
    // The consumer carries a pointer to this object, so the collector must outlive the build call
    // and stay where it is.
    graphic_record_consumer consumer() { return {Take, this}; }
};

// Reads 16 bits with the low byte first: the bytes 7D 00 give 125.
WORD Word(const Bytes& record, size_t at) { return static_cast<WORD>(record[at] | record[at + 1] << 8); }

class ImageMagickPictures : public ItemOnNoteFixture {
protected:
    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        std::istringstream in(Output("python3 " DOVRA_SOURCE_DIR "/tests/mime/graphic_fixtures.py " + dir_.path()));
        // Reading stops at the first entry that does not parse. Output gives an empty string when
        // the script fails, so the count checked next is then 0.
        for (Fixture f; in >> f.name >> f.kind >> f.width >> f.height >> f.size;) fixtures_.push_back(f);
        // A fatal failure here keeps the test body from running, so the tests may index fixtures_
        // up to 3 without checking.
        ASSERT_EQ(fixtures_.size(), 4u) << "ImageMagick and python3 are needed: scripts/install-deps";
    }
    std::string Source(const Fixture& f) { return dir_.File(f.name); }
    // The prefix keeps the copy apart from its source in the same folder: "buffer_" plus the name,
    // for example.
    std::string Copy(const Fixture& f, const char* how) { return dir_.File(std::string(how) + "_" + f.name); }
    void ExpectSameFile(const Fixture& f, const std::string& copy) {
        EXPECT_EQ(std::system(("cmp -s " + Source(f) + " " + copy).c_str()), 0) << copy;
        // With -b the file name is left out of the answer, so the kind is matched against the
        // description of the content alone.
        std::string kind = Output("file -b " + copy);
        EXPECT_NE(kind.find(f.kind == "gif" ? "GIF image data" : "JPEG image data"), std::string::npos) << kind;
    }
    // Expects an image header record at index at: signature 125, then the image type at byte 8 (1
    // for GIF, 2 for JPEG), the width at 10 and the height at 12. The callers pass 1, since one
    // record comes before the header.
    void ExpectHeader(const Fixture& f, const std::vector<Bytes>& records, size_t at) {
        ASSERT_GT(records.size(), at);
        const Bytes& header = records[at];
        ASSERT_EQ(Word(header, 0), 125);
        EXPECT_EQ(Word(header, 8), f.kind == "gif" ? 1 : 2);
        EXPECT_EQ(Word(header, 10), f.width);
        EXPECT_EQ(Word(header, 12), f.height);
    }
    WORD Type(const Fixture& f) { return f.kind == "gif" ? GRAPHIC_TYPE_GIF : GRAPHIC_TYPE_JPEG; }

    std::vector<Fixture> fixtures_;
};

TEST_F(ImageMagickPictures, BufferRoundTrip) {
    for (const Fixture& f : fixtures_) {
        SCOPED_TRACE(f.name);
        Bytes image = imgbytes::ReadFile(Source(f));
        // Comparing with the size the script reported makes sure the whole file was read before
        // records are built from it.
        ASSERT_EQ(image.size(), f.size);
        Collector out;
        ASSERT_EQ(BuildGraphicRecordsFromBuffer(image.data(), static_cast<DWORD>(image.size()), Type(f),
                                                out.consumer(), 0, 0, nullptr),
                  NOERROR);
        ExpectHeader(f, out.records, 1);
        // The list starts with the record ahead of the image header, so the generator has to find
        // the header itself.
        imgbytes::RecordList list(out.records);
        std::string copy = Copy(f, "buffer");
        ASSERT_EQ(GenerateGraphicFileFromCDRecords(0, copy.c_str(), list.first()), NOERROR);
        ExpectSameFile(f, copy);
    }
}

TEST_F(ImageMagickPictures, ExactJpegSegments) {
    // The tests depend on the script's order: the fourth picture is the JPEG of exactly 25000
    // bytes, the third the progressive one checked at the end.
    const Fixture& f = fixtures_[3];
    ASSERT_EQ(f.size, 25000u);
    Bytes image = imgbytes::ReadFile(Source(f));
    Collector out;
    ASSERT_EQ(BuildGraphicRecordsFromBuffer(image.data(), 25000, GRAPHIC_TYPE_JPEG, out.consumer(), 0, 0, nullptr),
              NOERROR);
    // One leading record, the header and three segments: 10240 + 10240 + 4520 = 25000.
    ASSERT_EQ(out.records.size(), 5u);
    // Only the two low bytes of the size are read, which is enough here: 25000 is 0x61A8, stored
    // as A8 61.
    EXPECT_EQ(out.records[1][16] | out.records[1][17] << 8, 25000);  // image data size
    EXPECT_EQ(out.records[1][20], 3);                               // segment count
    EXPECT_EQ(Word(out.records[2], 8), 10240);
    EXPECT_EQ(Word(out.records[3], 8), 10240);
    EXPECT_EQ(Word(out.records[4], 8), 4520);
    EXPECT_NE(Output("file -b " + Source(fixtures_[2])).find("progressive"), std::string::npos);
}

TEST_F(ImageMagickPictures, AttachmentAndResourceRoundTrip) {
    for (const Fixture& f : fixtures_) {
        SCOPED_TRACE(f.name);
        // The attachment is compressed, so an identical copy also shows that the builder unpacks
        // it before cutting it into records.
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, Source(f).c_str(), f.name.c_str(), ATTACH_ENCODING_COMPRESS),
                  NOERROR);
        Collector out;
        graphic_placement placement = {};
        ASSERT_EQ(BuildGraphicRecordsFromAttachment(note_, f.name.c_str(), Type(f), out.consumer(), placement),
                  NOERROR);
        ExpectHeader(f, out.records, 1);
        imgbytes::RecordList list(out.records);
        std::string copy = Copy(f, "attachment");
        ASSERT_EQ(GenerateGraphicFileFromCDRecords(0, copy.c_str(), list.first()), NOERROR);
        ExpectSameFile(f, copy);

        // The resource is made from the records of the attachment, stored through the open db_ and
        // then read back by the path "test.nsf", so both have to lead to the same database.
        ASSERT_EQ(GenerateImageResourceFromCDRecords(f.name.c_str(), list.first(), db_, 0), NOERROR);
        copy = Copy(f, "resource");
        ASSERT_EQ(GenerateGraphicFileFromImageResource(session_, "", "test.nsf", f.name.c_str(), copy.c_str()),
                  NOERROR);
        ExpectSameFile(f, copy);
    }
}

}  // namespace
