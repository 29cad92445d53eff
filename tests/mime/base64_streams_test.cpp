// Base64 streams of image segment records, image resources and file
// attachments.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/pool.h"
#include "core/session.h"
#include "mime/base64_decoder.h"
#include "mime/base64_streams.h"
#include "platform/database.h"
#include "tests/support/note_fixture.h"
#include "tests/support/segment_bytes.h"

namespace {

using segbytes::Bytes;
using segbytes::RecordList;

// The reference text for the record tests: the same bytes encoded from one flat buffer. Twice the
// size plus 16 is ample, since four characters stand for three bytes and a line break comes once
// per 57 bytes. The length is cast to WORD, so it serves only images under 65536 bytes.
std::string Text(const Bytes& data, int lfOnly, int lineBreaks) {
    std::vector<char> out(data.size() * 2 + 16);
    DWORD written = GenerateBase64StreamFromTextStream(out.data(), const_cast<BYTE*>(data.data()),
                                                       static_cast<WORD>(data.size()), lfOnly, lineBreaks);
    return std::string(out.data(), written);
}

// Header, the segments of the pieces, then a text record.
record_storage* ImageList(RecordList& list, const std::vector<Bytes>& pieces) {
    record_storage* header = list.Add(0x7D, segbytes::NativeImageHeader(1, 0, static_cast<uint32_t>(pieces.size())));
    for (const Bytes& piece : pieces) list.Add(0x7C, segbytes::NativeImageSegment(piece));
    // A record that is no segment follows the last piece, so the walk has to stop by record type
    // and not at the end of the list.
    list.Add(0xFF85, Bytes{0x85, 0xFF, 8, 0, 1, 0, 0, 10});
    return header;
}

// Measures first, then encodes into a buffer with just one byte more than the measure. The 'X'
// filling makes strlen agree with the returned count only where the encoder has put its own zero
// after the text.
std::string FromRecords(record_storage* header, int lfOnly, int lineBreaks) {
    std::vector<char> out(Base64StreamLengthFromCDRecords(header, lfOnly, lineBreaks) + 1, 'X');
    DWORD written = GenerateBase64StreamFromCDRecords(out.data(), header, nullptr, lfOnly, lineBreaks);
    EXPECT_EQ(strlen(out.data()), written);
    return std::string(out.data(), written);
}

TEST(Base64Segments, FiftySevenBytesInOneSegmentWithCrLf) {
    RecordList list;
    record_storage* header = ImageList(list, {Bytes(57, 0x47)});
    // 57 bytes are 19 groups of three, so 76 characters; the CR and LF after the full line bring
    // it to 78. A last line that is full therefore gets its break too.
    EXPECT_EQ(78u, Base64StreamLengthFromCDRecords(header, 0, 1));
}

// The segments' data, odd ones without their padding byte, make one stream
// whatever the boundaries; measure and output agree in every mode.
TEST(Base64Segments, StreamOfSegmentsEqualsTheBytes) {
    const Bytes image = segbytes::RandomBytes(700, 17);
    // Each split adds up to 700. Together they put boundaries inside a three-byte group (1), on
    // the end of a line (57), after odd sizes that carry a padding byte (301, 1), and after an
    // empty first segment.
    const std::vector<std::vector<size_t>> splits = {{700}, {1, 699}, {57, 57, 586}, {301, 1, 2, 396}, {0, 700}};
    for (const std::vector<size_t>& split : splits) {
        std::vector<Bytes> pieces;
        size_t at = 0;
        for (size_t size : split) {
            pieces.emplace_back(image.begin() + at, image.begin() + at + size);
            at += size;
        }
        RecordList list;
        record_storage* header = ImageList(list, pieces);
        for (int lfOnly = 0; lfOnly <= 1; ++lfOnly)
            for (int lineBreaks = 0; lineBreaks <= 1; ++lineBreaks) {
                std::string text = FromRecords(header, lfOnly, lineBreaks);
                EXPECT_EQ(Text(image, lfOnly, lineBreaks), text) << split.size() << " pieces";
                EXPECT_EQ(Base64StreamLengthFromCDRecords(header, lfOnly, lineBreaks), text.size());
            }
    }
}

TEST(Base64Segments, PrecountEqualsOutputForEveryLength) {
    const Bytes image = segbytes::RandomBytes(400, 23);
    // Running through 1 to 400 covers each remainder of three, full and partial lines of 57 bytes,
    // and odd and even segments, in both line ending modes.
    for (size_t length = 1; length <= image.size(); ++length) {
        RecordList list;
        record_storage* header = ImageList(list, {Bytes(image.begin(), image.begin() + length)});
        for (int lfOnly = 0; lfOnly <= 1; ++lfOnly) {
            std::string text = FromRecords(header, lfOnly, 1);
            ASSERT_EQ(Base64StreamLengthFromCDRecords(header, lfOnly, 1), text.size()) << length;
        }
    }
}

TEST(Base64Segments, WritesToAFile) {
    const Bytes image = segbytes::RandomBytes(200, 2);
    RecordList list;
    record_storage* header = ImageList(list, {image});
    FILE* file = tmpfile();
    ASSERT_NE(nullptr, file);
    // With a null buffer the text goes to the file alone, and the returned count is what sizes the
    // string for reading it back.
    DWORD written = GenerateBase64StreamFromCDRecords(nullptr, header, file, 1, 1);
    std::string text(written, '\0');
    // The same stream is used for writing and then reading, so it has to be repositioned in
    // between; this also puts the reading at the first character.
    rewind(file);
    ASSERT_EQ(written, fread(&text[0], 1, written + 1, file));
    fclose(file);
    EXPECT_EQ(Text(image, 1, 1), text);
}

// Three starts that lead to no image: no record at all, a record that is no image header, and a
// header followed directly by a record of another type. Each measures as 0 and gives an empty
// string.
TEST(Base64Segments, NoImage) {
    RecordList list;
    record_storage* text = list.Add(0xFF85, Bytes{0x85, 0xFF, 8, 0, 1, 0, 0, 10});
    record_storage* header = list.Add(0x7D, segbytes::NativeImageHeader(2, 0, 0));
    list.Add(0x81, Bytes{0x81, 2});
    // The first round passes a null record, so "XXX" turning into "" shows that the terminator is
    // written even then.
    char out[4] = "XXX";
    for (record_storage* node : {static_cast<record_storage*>(nullptr), text, header}) {
        EXPECT_EQ(0u, Base64StreamLengthFromCDRecords(node, 0, 1));
        EXPECT_EQ(0u, GenerateBase64StreamFromCDRecords(out, node, nullptr, 0, 1));
        EXPECT_STREQ("", out);
    }
}

// A segment whose data size passes its record ends the stream as no image:
// nothing is measured, written or read past the record.
TEST(Base64Segments, DataSizePastTheRecordIsNoImage) {
    RecordList list;
    // The header announces two segments. The second holds 10 bytes but claims 4000, and that
    // refuses the whole image: not even the 10 good bytes of the first are encoded.
    record_storage* header = list.Add(0x7D, segbytes::NativeImageHeader(1, 0, 2));
    record_storage* good = list.Add(0x7C, segbytes::NativeImageSegment(Bytes(10, 'a')));
    list.Add(0x7C, segbytes::NativeImageSegmentClaiming(Bytes(10, 'b'), 4000));
    char out[64] = "XXX";
    EXPECT_EQ(0u, Base64StreamLengthFromCDRecords(header, 1, 1));
    EXPECT_EQ(0u, GenerateBase64StreamFromCDRecords(out, header, nullptr, 1, 1));
    EXPECT_STREQ("", out);

    // The byte reader gives the good segment's bytes, then stops.
    record_storage* segment = good;
    // The caller advances the offset after each byte taken; the reader moves the segment pointer
    // on when the offset reaches the end of a segment's data, and starts the next one at its first
    // byte.
    WORD offset = 0;
    std::string bytes;
    // The bound ends the loop even if the reader never sets the segment to null; 10 good bytes are
    // expected, so 100 leaves plenty of room.
    for (int i = 0; i < 100; ++i) {
        BYTE byte = GetNextImageChar(&segment, &offset);
        // The segment is checked before the byte is used, because the call that finds the damaged
        // segment returns no image data.
        if (!segment) break;
        bytes += static_cast<char>(byte);
        ++offset;
    }
    EXPECT_EQ(std::string(10, 'a'), bytes);
    EXPECT_EQ(nullptr, segment);
}

// Two segments of three and two bytes are read as one run of five. The header is not passed to the
// reader: the walk begins at the first segment itself.
TEST(Base64Segments, NextImageCharWalksTheSegments) {
    RecordList list;
    list.Add(0x7D, segbytes::NativeImageHeader(1, 5, 2));
    record_storage* first = list.Add(0x7C, segbytes::NativeImageSegment(Bytes{'a', 'b', 'c'}));
    list.Add(0x7C, segbytes::NativeImageSegment(Bytes{'d', 'e'}));
    record_storage* after = list.Add(0x81, Bytes{0x81, 2});
    record_storage* segment = first;
    WORD offset = 0;
    std::string bytes;
    while (true) {
        BYTE byte = GetNextImageChar(&segment, &offset);
        // After the last segment the pointer rests on the record that follows, not on null as with
        // damaged data. The byte returned by that call is not part of the image and must not be
        // appended.
        if (segment == after) break;
        ASSERT_NE(nullptr, segment);
        bytes += static_cast<char>(byte);
        ++offset;
    }
    EXPECT_EQ("abcde", bytes);  // the padding byte of the odd segment is not part of it
    EXPECT_EQ(0, GetNextImageChar(nullptr, &offset));
}

// Image resources: design notes of class 4 whose $ImageData holds canonical
// records written byte by byte.
class Base64ImageResource : public ItemOnNoteFixture {
protected:
    // Stores the image as a resource found by its $TITLE, cut into segments of at most piece
    // bytes: 25000 bytes become 10240, 10240 and 4520. The note is updated before it is closed,
    // since the tests look the resource up through the database and not through this handle.
    void MakeResource(const char* name, const Bytes& image, size_t piece = 10240) {
        NOTEHANDLE note;
        ASSERT_EQ(NOERROR, NSFNoteCreate(db_, &note));
        ASSERT_EQ(NOERROR, NSFItemSetText(note, "$TITLE", name, static_cast<WORD>(strlen(name))));
        Bytes value;
        cdbytes::AppendRecord(value, segbytes::CanonicalImageHeader(2, static_cast<uint32_t>(image.size()), 1));
        for (size_t at = 0; at < image.size(); at += piece) {
            size_t size = image.size() - at < piece ? image.size() - at : piece;
            cdbytes::AppendRecord(value, segbytes::CanonicalImageSegment(Bytes(image.begin() + at,
                                                                               image.begin() + at + size)));
        }
        ASSERT_EQ(NOERROR, NSFItemAppend(note, 0, "$ImageData", 10, TYPE_COMPOSITE, value.data(),
                                         static_cast<DWORD>(value.size())));
        // The class is passed by address, so it needs a variable of its own. It must be set before
        // the update to be stored with the note.
        WORD noteClass = NOTE_CLASS_FORM;
        NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
        ASSERT_EQ(NOERROR, NSFNoteUpdate(note, 0));
        NSFNoteClose(note);
    }

    // The pool block that holds data, or null.
    tarvo_allocation* BlockOf(const void* data) {
        // Compares with the start of each block's data, so a pointer into the middle of a block is
        // not found.
        for (tarvo_allocation* block = session_->internal->pool; block; block = block->next)
            if (block->data == data) return block;
        return nullptr;
    }
};

TEST_F(Base64ImageResource, MeasuresAndEncodesTheFirstImage) {
    // 25000 bytes need three segments, so the text also crosses segment boundaries, and 10240 is
    // no multiple of three.
    const Bytes image = segbytes::RandomBytes(25000, 31);
    MakeResource("photo.jpg", image);
    char name[] = "photo.jpg";
    for (int lfOnly = 0; lfOnly <= 1; ++lfOnly) {
        const std::string expected = Text(image, lfOnly, 1);
        EXPECT_EQ(expected.size(), Base64StreamLengthFromImageResource(session_, db_, name, lfOnly, 1));
        DWORD length = 0;
        char* text = GenerateBase64streamFromImageResource(session_, db_, name, &length, nullptr, lfOnly, 1);
        ASSERT_NE(nullptr, text);
        // The length leaves out the terminator, which the next check relies on to find the end of
        // the text.
        EXPECT_EQ(expected.size(), length);
        EXPECT_EQ(expected, std::string(text));
        // The text is a block of the session's pool and belongs to the caller, who gives it back
        // after each round.
        TarvoDeallocatePtr(session_, text);
    }
}

// The block holds a prefix of any length before the text: a prefix longer
// than 512 bytes no longer runs the text past the block's end.
TEST_F(Base64ImageResource, BlockHoldsALongPrefix) {
    const Bytes image = segbytes::RandomBytes(90, 4);
    MakeResource("small.gif", image);
    char name[] = "small.gif";
    std::string prefix(2000, 'p');
    DWORD length = 0;
    char* text = GenerateBase64streamFromImageResource(session_, db_, name, &length, &prefix[0], 0, 1);
    ASSERT_NE(nullptr, text);
    const std::string expected = Text(image, 0, 1);
    // The length counts the encoded text alone, although the returned string begins with the
    // prefix.
    EXPECT_EQ(expected.size(), length);
    EXPECT_EQ(prefix + expected, std::string(text));
    tarvo_allocation* block = BlockOf(text);
    ASSERT_NE(nullptr, block);
    // The block must hold prefix, text and terminator. The 90 bytes make 120 characters, so it
    // needs at least 2000 + 120 + 1 = 2121 bytes even before line breaks are counted.
    EXPECT_GE(block->size, prefix.size() + length + 1);
    TarvoDeallocatePtr(session_, text);
}

// An unknown name, an empty one, a null one and a damaged resource all give the same answer:
// length 0 and no text. One good resource is stored as well, so the lookups do not run against a
// database without any.
TEST_F(Base64ImageResource, MissingOrDamagedResourceGivesNothing) {
    MakeResource("photo.jpg", segbytes::RandomBytes(100, 1));
    // A resource whose segment claims more data than it holds.
    NOTEHANDLE note;
    ASSERT_EQ(NOERROR, NSFNoteCreate(db_, &note));
    ASSERT_EQ(NOERROR, NSFItemSetText(note, "$TITLE", "bad.gif", 7));
    Bytes value;
    cdbytes::AppendRecord(value, segbytes::CanonicalImageHeader(1, 20, 1));
    Bytes segment = segbytes::CanonicalImageSegment(Bytes(20, 'x'));
    segment[6] = 0xFF;  // data size 0x00FF, in a record of 30 bytes
    cdbytes::AppendRecord(value, segment);
    ASSERT_EQ(NOERROR, NSFItemAppend(note, 0, "$ImageData", 10, TYPE_COMPOSITE, value.data(),
                                     static_cast<DWORD>(value.size())));
    WORD noteClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
    ASSERT_EQ(NOERROR, NSFNoteUpdate(note, 0));
    NSFNoteClose(note);

    char missing[] = "none.gif", empty[] = "", bad[] = "bad.gif", good[] = "photo.jpg";
    for (char* name : {missing, empty, bad, static_cast<char*>(nullptr)}) {
        EXPECT_EQ(0u, Base64StreamLengthFromImageResource(session_, db_, name, 0, 1));
        // Starting at 7 shows that the call sets the length to 0 itself when it fails.
        DWORD length = 7;
        EXPECT_EQ(nullptr, GenerateBase64streamFromImageResource(session_, db_, name, &length, nullptr, 0, 1));
        EXPECT_EQ(0u, length);
    }
    // The name is that of the good resource, so only the missing session or database can be the
    // cause of the 0.
    EXPECT_EQ(0u, Base64StreamLengthFromImageResource(nullptr, db_, good, 0, 1));
    EXPECT_EQ(0u, Base64StreamLengthFromImageResource(session_, NULLHANDLE, good, 0, 1));
}

// File attachments, stored as they are and compressed, are read and
// encoded into the file.
class Base64Attachment : public NoteFixture {
protected:
    // Writes the content to a file in the test's folder and attaches it to the note under the same
    // name. The file is closed first, so that its buffered bytes are on disk when the attach call
    // reads it.
    std::string Attach(const Bytes& content, const char* name, WORD encoding) {
        std::string path = dir_.File(name);
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, file);
        if (!file) return path;
        fwrite(content.data(), 1, content.size(), file);
        fclose(file);
        EXPECT_EQ(NOERROR, NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), name, encoding));
        return path;
    }
    // Returns whatever reached the file, whether or not the call succeeded, so a test can check
    // that a failure wrote nothing. The call's own result goes to status.
    std::string Encoded(const char* name, int lfOnly, DWORD* status) {
        FILE* file = tmpfile();
        EXPECT_NE(nullptr, file);
        if (!file) return "";
        char nameCopy[256];
        snprintf(nameCopy, sizeof nameCopy, "%s", name);
        *status = GenerateBase64StreamFromAttachment(note_, 0, nameCopy, nullptr, file, lfOnly);
        std::string text;
        rewind(file);
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
        fclose(file);
        return text;
    }
};

TEST_F(Base64Attachment, EncodesTheAttachment) {
    const Bytes content = segbytes::RandomBytes(150000, 9);
    Attach(content, "plain.bin", 0);
    Attach(content, "packed.bin", ATTACH_ENCODING_COMPRESS);
    for (const char* name : {"plain.bin", "packed.bin"})
        for (int lfOnly = 0; lfOnly <= 1; ++lfOnly) {
            // Begins as a failure, so the 0 expected below has to come from the encoder.
            DWORD status = 1;
            std::string text = Encoded(name, lfOnly, &status);
            EXPECT_EQ(0u, status) << name;
            std::vector<char> expected(Base64EncodedLength(static_cast<DWORD>(content.size()), lfOnly, 1) + 1);
            // The expected text comes from the stream calls, which take a DWORD length. Text()
            // casts to WORD and would cut 150000 bytes to 18928.
            base64_encoder_state state;
            Base64BeginStream(&state, expected.data(), static_cast<DWORD>(expected.size()), nullptr, lfOnly, 1);
            Base64EncodeBytes(&state, content.data(), static_cast<DWORD>(content.size()));
            // The stream is ended before state.written is read, so that anything added after the
            // last line is counted; 150000 bytes are 2631 full lines and 33 bytes more.
            ASSERT_EQ(0u, Base64EndStream(&state));
            EXPECT_EQ(std::string(expected.data(), state.written), text) << name;
        }
}

TEST_F(Base64Attachment, MissingAttachmentWritesNothing) {
    Attach(Bytes{1, 2, 3}, "there.bin", 0);
    DWORD status = 0;
    EXPECT_EQ("", Encoded("absent.bin", 1, &status));
    EXPECT_EQ(1028u, status);
    char name[] = "there.bin";
    // The attachment exists here, so the status comes from the missing output file; in the next
    // call the file is given and the note is missing. All three failures share the status 1028.
    EXPECT_EQ(1028u, GenerateBase64StreamFromAttachment(note_, 0, name, nullptr, nullptr, 1));
    EXPECT_EQ(1028u, GenerateBase64StreamFromAttachment(NULLHANDLE, 0, name, nullptr, stdout, 1));
}

}  // namespace
