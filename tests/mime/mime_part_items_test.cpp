// MIME part items: the builder's values read back by tests/support/
// mime_check.py (record by struct from the on-disk layout, message through
// the nsf tool and Python's strict email parser); the limits of one value;
// the export of part items that mime_check.py wrote, sound and damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/db_testing.h"
#include "platform/testing.h"
#include "tests/support/attachment_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/note_items.h"

namespace {

const char kChecker[] = "python3 " DOVRA_SOURCE_DIR "/tests/support/mime_check.py ";
// The OID text that names the boundaries of the test messages.
const char kOid[] = "0123456789ABCDEF0123456789ABCDEF";

// A 1x1 GIF (GIF89a, one colour, one pixel).
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                              0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00,
                              0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                              0x44, 0x01, 0x00, 0x3B};

std::string Gif() { return std::string(reinterpret_cast<const char*>(kGif), sizeof kGif); }

std::string Related() { return std::string("=_related ") + kOid + "_="; }
std::string Alternative() { return std::string("=_alternative ") + kOid + "_="; }
std::string Mixed() { return std::string("=_mixed ") + kOid + "_="; }
std::string Open(const std::string& name) { return "--" + name + "\r\n"; }
std::string Close(const std::string& name) { return "--" + name + "--\r\n"; }

// One part as given to the builder or to mime_check.py.
struct Part {
    DWORD flags;
    BYTE type;
    std::string boundary;
    std::string headers;
    std::string body;
};

mime_part_areas Areas(const Part& part) {
    return {part.boundary.data(), static_cast<DWORD>(part.boundary.size()), part.headers.data(),
            static_cast<DWORD>(part.headers.size()), part.body.data(), static_cast<DWORD>(part.body.size())};
}

class MimePartItemsTest : public AttachmentFixture {
protected:
    void SetUp() override {
        AttachmentFixture::SetUp();
        ASSERT_EQ(0, std::system("command -v python3 >/dev/null 2>&1")) << "python3 is needed";
        session_ = new LSXLsiSession();
    }
    void TearDown() override {
        delete session_;
        AttachmentFixture::TearDown();
    }

    std::string Python(const std::string& arguments, int* status) {
        return RunCommand(kChecker + arguments + " 2>&1", status);
    }
    std::string Check(const std::string& message, const std::string& options, int* status) {
        return Python("check '" + message + "' " + options, status);
    }
    // Base64 of the bytes in lines of 76, made by coreutils; CR LF lines
    // unless asked for line feeds.
    std::string Base64(const std::string& bytes, bool crlf = true) {
        std::string path = WriteFile("base64.in", bytes);
        int status = -1;
        std::string text = RunCommand("base64 -w 76 '" + path + "'", &status);
        EXPECT_EQ(status, 0);
        if (!crlf) return text;
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }
    // A part value written by mime_check.py from the record's layout,
    // appended as the platform stores it.
    std::string FixtureValue(const Part& part, const std::string& extra = "") {
        const std::string boundary = WriteFile("fixture.boundary", part.boundary);
        const std::string headers = WriteFile("fixture.headers", part.headers);
        const std::string body = WriteFile("fixture.body", part.body);
        const std::string out = dir_.File("fixture.value");
        int status = -1;
        std::string said = Python("write-part '" + out + "' --flags " + std::to_string(part.flags) + " --type " +
                                      std::to_string(part.type) + " --boundary '" + boundary + "' --headers '" +
                                      headers + "' --body '" + body + "' " + extra,
                                  &status);
        EXPECT_EQ(status, 0) << said;
        return ReadFile(out);
    }
    void AppendValue(const std::string& name, const std::string& value) {
        ASSERT_GE(value.size(), 2u);
        const WORD type = static_cast<WORD>(static_cast<unsigned char>(value[0]) |
                                            (static_cast<unsigned char>(value[1]) << 8));
        ASSERT_EQ(NSFItemAppend(note_, MIME_PART_ITEM_FLAGS, name.c_str(), static_cast<WORD>(name.size()), type,
                                value.data() + 2, static_cast<DWORD>(value.size() - 2)),
                  NOERROR);
    }
    void AppendFixture(const std::string& name, const Part& part, const std::string& extra = "") {
        AppendValue(name, FixtureValue(part, extra));
    }
    // The stored note's id, after saving it.
    std::string Save() {
        EXPECT_EQ(NSFNoteUpdate(note_, UPDATE_FORCE), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note_, _NOTE_ID, &id);
        return std::to_string(id);
    }
    // The message mime_check.py reassembles from the stored part items of
    // the name, each part's areas as PREFIX.N.{boundary,headers,body}.
    std::string Reassemble(const std::string& name, const std::string& out, const std::string& areas) {
        const std::string id = Save();
        const std::string nsf = std::string(DOVRA_EMULATOR) + " " DOVRA_BINARY_DIR "/tools/nsf";
        int status = -1;
        std::string said = Python("reassemble test.nsf " + id + " '" + name + "' '" + out + "' --nsf '" + nsf +
                                      "' --areas '" + areas + "'",
                                  &status);
        EXPECT_EQ(status, 0) << said;
        return said;
    }
    // What ExportMimePartsToFile writes for the name, after a first line.
    std::string Export(const std::string& name, const std::string& path, STATUS* status) {
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (!file) return "";
        std::fputs("MIME-Version: 1.0\r\n", file);
        *status = ExportMimePartsToFile(session_, note_, name.c_str(), file);
        std::fclose(file);
        return ReadFile(path);
    }
    // The text in the platform's character set, made by uconv, in a file.
    std::string LmbcsFile(const std::string& name, const std::string& utf8) {
        const std::string in = WriteFile(name + ".utf8", utf8);
        const std::string out = dir_.File(name);
        int status = -1;
        RunCommand("uconv -f UTF-8 -t LMBCS-1 '" + in + "' > '" + out + "'", &status);
        EXPECT_EQ(status, 0);
        return out;
    }
    size_t ItemCount(const char* name) { return ::ItemCount(note_, name); }

    LSXLsiSession* session_ = nullptr;
};

// The HTML part's header and body, the image part's headers (Content-ID
// as the writer makes it for a GIF), and the cid: reference to it written
// as a URL (the underscore escaped, which the reader unescapes).
const char kHtmlHeader[] = "Content-Type: text/html; charset=\"us-ascii\"\r\n\r\n";
const char kGifId[] = "_1_000004000001" "89ABCDEF";
std::string GifHeaders() {
    return std::string("Content-Type: image/gif\r\nContent-ID: <") + kGifId +
           ">\r\nContent-Transfer-Encoding: base64\r\n\r\n";
}
std::string HtmlBody() {
    return "\r\n<html><body><p>Caf&eacute; <img src=\"cid:%5F1_000004000001" "89ABCDEF\"> au lait</p></body></html>\r\n";
}
const char kHtmlText[] = "Caf\xc3\xa9  au lait";

// The one-GIF message of the writer, part by part through the builder: the
// related prolog, the alternative prolog, the HTML part, the alternative
// epilog, the image part and the related epilog. Reassembled from the
// stored items it is a message Python reads strictly, and every part reads
// back area by area as given.
TEST_F(MimePartItemsTest, OneGifMessageBuiltPartByPartReadsBack) {
    const std::vector<Part> parts = {
        {2, 1, "", "Content-Type: multipart/related;\r\n\tboundary=\"" + Related() + "\"\r\n\r\n",
         "This is a multipart message in MIME format.\r\n"},
        {3, 1, Open(Related()), "Content-Type: multipart/alternative;\r\n\tboundary=\"" + Alternative() + "\"\r\n\r\n",
         "\r\n"},
        {3, 2, Open(Alternative()), kHtmlHeader, HtmlBody()},
        {1, 3, Close(Alternative()), "", ""},
        {3, 2, Open(Related()), GifHeaders(), Base64(Gif())},
        {1, 3, Close(Related()), "", ""},
    };
    MimePartBuilder builder;
    ASSERT_EQ(builder.Open(), NOERROR);
    for (const Part& part : parts) ASSERT_EQ(builder.Append(note_, "Body", part.flags, part.type, Areas(part)), NOERROR);

    const std::string message = dir_.File("message.eml");
    const std::string areas = dir_.File("areas");
    EXPECT_EQ(Reassemble("Body", message, areas), "parts 6\n");
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        const std::string prefix = areas + "." + std::to_string(i);
        EXPECT_EQ(ReadFile(prefix + ".boundary"), parts[i].boundary);
        EXPECT_EQ(ReadFile(prefix + ".headers"), parts[i].headers);
        EXPECT_EQ(ReadFile(prefix + ".body"), parts[i].body);
    }
    int status = -1;
    const std::string gif = WriteFile("image.gif", Gif());
    std::string said = Check(message,
                             "--parts 2 --part '<" + std::string(kGifId) + ">' '" + gif + "' --html-lmbcs '" +
                                 LmbcsFile("html.lmbcs", kHtmlText) + "'",
                             &status);
    EXPECT_EQ(status, 0) << said;
}

// The other rows of the table: the top prolog of a mixed message, the
// related prolog nested in it, a text/plain alternative, an image and an
// HTML part stored as attachments (7 and 3 | 4), an attachment part (15).
// The reassembler puts each attachment's bytes in place of its name.
TEST_F(MimePartItemsTest, EveryRowOfThePartTableReadsBack) {
    const std::string binary = [] {
        std::string bytes;
        for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 37 + i / 256) & 0xFF);
        return bytes;
    }();
    Attach(note_, "mime1_89ABCDEF.gif", Base64(Gif(), false), ATTACH_ENCODING_COMPRESS);
    Attach(note_, "page.htm", HtmlBody(), ATTACH_ENCODING_COMPRESS);
    Attach(note_, "data.bin", binary);
    const std::vector<Part> parts = {
        {2, 1, "", "Content-Type: multipart/mixed;\r\n\tboundary=\"" + Mixed() + "\"\r\n\r\n",
         "This is a multipart message in MIME format.\r\n"},
        {3, 1, Open(Mixed()), "Content-Type: multipart/related;\r\n\tboundary=\"" + Related() + "\"\r\n\r\n", "\r\n"},
        {3, 1, Open(Related()), "Content-Type: multipart/alternative;\r\n\tboundary=\"" + Alternative() + "\"\r\n\r\n",
         "\r\n"},
        {3, 2, Open(Alternative()), "Content-Type: text/plain; charset=\"us-ascii\"\r\n\r\n", "\r\nCafe au lait\r\n"},
        {7, 2, Open(Alternative()), kHtmlHeader, "page.htm"},
        {1, 3, Close(Alternative()), "", ""},
        {7, 2, Open(Related()), GifHeaders(), "mime1_89ABCDEF.gif"},
        {1, 3, Close(Related()), "", ""},
        {15, 2, Open(Mixed()),
         "Content-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Disposition: attachment; "
         "filename=\"data.bin\"\r\nContent-Transfer-Encoding: binary\r\n\r\n",
         "data.bin"},
        {1, 3, Close(Mixed()), "", ""},
    };
    MimePartBuilder builder;
    ASSERT_EQ(builder.Open(), NOERROR);
    for (const Part& part : parts) ASSERT_EQ(builder.Append(note_, "Body", part.flags, part.type, Areas(part)), NOERROR);

    const std::string message = dir_.File("message.eml");
    const std::string areas = dir_.File("areas");
    EXPECT_EQ(Reassemble("Body", message, areas), "parts 10\n");
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        const std::string prefix = areas + "." + std::to_string(i);
        EXPECT_EQ(ReadFile(prefix + ".boundary"), parts[i].boundary);
        EXPECT_EQ(ReadFile(prefix + ".headers"), parts[i].headers);
        EXPECT_EQ(ReadFile(prefix + ".body"), parts[i].body);
    }
    int status = -1;
    std::string said = Check(message,
                             "--parts 4 --part '<" + std::string(kGifId) + ">' '" + WriteFile("image.gif", Gif()) +
                                 "' --attachment data.bin '" + WriteFile("data.expected", binary) +
                                 "' --html-lmbcs '" + LmbcsFile("html.lmbcs", kHtmlText) + "'",
                             &status);
    EXPECT_EQ(status, 0) << said;
}

// One value fills at most the 65,406-byte block (record included) and its
// body at most 64,382 bytes: a part at either limit is stored and reads
// back whole by the record's layout; one byte past either is refused with
// 1028 and the note keeps exactly the items it had.
TEST_F(MimePartItemsTest, PartsAtTheLimitsAreStoredAndPartsPastThemAreRefused) {
    const DWORD record = MIME_PART_RECORD_SIZE;
    struct Case {
        const char* what;
        DWORD boundary, headers, body;
        STATUS expected;
    } cases[] = {
        {"value at the block", 200, 65406 - record - 200 - 64382, 64382, NOERROR},
        {"value one past the block", 201, 65406 - record - 200 - 64382, 64382, STATUS_BAD_ARGUMENT},
        {"body at its limit, small value", 0, 0, 64382, NOERROR},
        {"body one past its limit", 0, 0, 64383, STATUS_BAD_ARGUMENT},
        {"headers fill the block", 0, 65406 - record, 0, NOERROR},
        {"headers one past the block", 0, 65406 - record + 1, 0, STATUS_BAD_ARGUMENT},
        {"boundary one past the block", 65406 - record + 1, 0, 0, STATUS_BAD_ARGUMENT},
        {"areas past a word", 0x8000, 0x8000, 0, STATUS_BAD_ARGUMENT},
    };
    MimePartBuilder builder;
    ASSERT_EQ(builder.Open(), NOERROR);
    // A first part, so that a refused one shows it left the item list alone.
    ASSERT_EQ(builder.Append(note_, "Body", 1, 3, Areas({1, 3, "--x--\r\n", "", ""})), NOERROR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string boundary(c.boundary, 'b'), headers(c.headers, 'h');
        std::string body(c.body, 'x');
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
        const Part part{3, 2, boundary, headers, body};
        const std::string before = NoteItems(note_);
        const size_t count = ItemCount("Body");
        ASSERT_EQ(builder.Append(note_, "Body", part.flags, part.type, Areas(part)), c.expected);
        if (c.expected != NOERROR) {
            EXPECT_EQ(NoteItems(note_), before);
            continue;
        }
        ASSERT_EQ(ItemCount("Body"), count + 1);
        // The stored value, read by mime_check.py from the record's layout.
        BLOCKID item, value;
        DWORD length = 0;
        WORD type = 0;
        STATUS status = NSFItemInfo(note_, "Body", 4, &item, &type, &value, &length);
        for (size_t i = 0; status == NOERROR && i < count; ++i)
            status = NSFItemInfoNext(note_, item, "Body", 4, &item, &type, &value, &length);
        ASSERT_EQ(status, NOERROR);
        EXPECT_EQ(type, TYPE_MIME_PART);
        EXPECT_EQ(length, 2 + record + c.boundary + c.headers + c.body);
        const std::string stored(static_cast<const char*>(OSLockBlock(value)), length);
        OSUnlockBlock(value);
        const std::string path = WriteFile("stored.value", stored);
        const std::string areas = dir_.File("stored");
        int exit = -1;
        EXPECT_EQ(Python("read-part '" + path + "' --areas '" + areas + "'", &exit),
                  "version 2 flags 3 type 2 count " + std::to_string(c.boundary + c.headers + c.body) + " boundary " +
                      std::to_string(c.boundary) + " headers " + std::to_string(c.headers) + " body " +
                      std::to_string(c.body) + "\n");
        EXPECT_EQ(ReadFile(areas + ".boundary"), boundary);
        EXPECT_EQ(ReadFile(areas + ".headers"), headers);
        EXPECT_EQ(ReadFile(areas + ".body"), body);
    }
}

// The builder refuses what it cannot build whole, before anything is
// written: an area without bytes, a block smaller than the value, a
// builder without its block, no note or no name.
TEST_F(MimePartItemsTest, BuilderRefusesWhatItCannotBuildWhole) {
    unsigned char block[64];
    std::memset(block, 0xAA, sizeof block);
    DWORD length = 7;
    const mime_part_areas nullBody{"b", 1, "h", 1, nullptr, 3};
    EXPECT_EQ(BuildMimePartValue(3, 2, nullBody, block, sizeof block, &length), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(length, 0u);
    const std::string body(64 - MIME_PART_RECORD_SIZE - 1, 'x');
    const mime_part_areas tooLong{"ab", 2, nullptr, 0, body.data(), static_cast<DWORD>(body.size())};
    EXPECT_EQ(BuildMimePartValue(3, 2, tooLong, block, sizeof block, &length), STATUS_BAD_ARGUMENT);
    for (unsigned char b : block) EXPECT_EQ(b, 0xAA);
    const mime_part_areas fits{"a", 1, nullptr, 0, body.data(), static_cast<DWORD>(body.size())};
    EXPECT_EQ(BuildMimePartValue(3, 2, fits, block, sizeof block, &length), NOERROR);
    EXPECT_EQ(length, 64u);

    const std::string before = NoteItems(note_);
    MimePartBuilder unopened;
    EXPECT_EQ(unopened.Append(note_, "Body", 2, 2, fits), STATUS_BAD_ARGUMENT);
    MimePartBuilder builder;
    ASSERT_EQ(builder.Open(), NOERROR);
    EXPECT_EQ(builder.Append(NULLHANDLE, "Body", 2, 2, fits), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(builder.Append(note_, "", 2, 2, fits), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(builder.Append(note_, nullptr, 2, 2, fits), STATUS_BAD_ARGUMENT);
    // A failing append appends nothing, and its status comes back.
    PlatformTestFailItemAppend(1);
    EXPECT_EQ(builder.Append(note_, "Body", 2, 2, fits), ERR_MEMORY);
    EXPECT_EQ(NoteItems(note_), before);
}

// The export of part items that mime_check.py wrote from the layout: a top
// prolog without a boundary area, an HTML part, an image and an HTML page
// stored as attachments deflated by the platform (0x0900), a binary
// attachment part and the epilog. Each boundary area is written, each
// flag-4 body is the attachment's bytes and a line break, the file is a
// message Python reads strictly, and no file stays in the temporary
// directory.
TEST_F(MimePartItemsTest, ExportOfFixturePartItemsIsAMessageWithTheAttachedBytes) {
    std::string binary;
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 131 + i / 512) & 0xFF);
    Attach(note_, "mime1_89ABCDEF.gif", Base64(Gif(), false), ATTACH_ENCODING_COMPRESS);
    Attach(note_, "data.bin", binary, ATTACH_ENCODING_COMPRESS);
    AppendFixture("Body", {2, 1, "", "Content-Type: multipart/mixed;\r\n\tboundary=\"" + Mixed() + "\"\r\n\r\n",
                           "This is a multipart message in MIME format.\r\n"});
    ASSERT_EQ(NSFItemSetText(note_, "Subject", "between the parts", 0xFFFF), NOERROR);
    AppendFixture("Body", {3, 2, Open(Mixed()), kHtmlHeader, HtmlBody()});
    AppendFixture("Body", {7, 2, Open(Mixed()), GifHeaders(), "mime1_89ABCDEF.gif"});
    AppendFixture("Body", {15, 2, Open(Mixed()),
                           "Content-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Disposition: "
                           "attachment; filename=\"data.bin\"\r\nContent-Transfer-Encoding: binary\r\n\r\n",
                           "data.bin"});
    AppendFixture("Body", {1, 3, Close(Mixed()), "", ""});

    STATUS status = 1;
    const std::string path = dir_.File("export.eml");
    const std::string written = Export("body", path, &status);
    EXPECT_EQ(status, NOERROR);
    EXPECT_EQ(TempFiles(), "");
    // The boundary areas are there, and the attachment part's body is the
    // file, then the line break before the closing boundary.
    EXPECT_NE(written.find("\r\n" + Open(Mixed()) + "Content-Type: text/html"), std::string::npos);
    EXPECT_NE(written.find("binary\r\n\r\n" + binary + "\r\n" + Close(Mixed())), std::string::npos);
    EXPECT_EQ(written.find("data.bin\r\n--"), std::string::npos);
    int exit = -1;
    std::string said = Check(path,
                             "--parts 3 --part '<" + std::string(kGifId) + ">' '" + WriteFile("image.gif", Gif()) +
                                 "' --attachment data.bin '" + WriteFile("data.expected", binary) +
                                 "' --html-lmbcs '" + LmbcsFile("html.lmbcs", kHtmlText) + "'",
                             &exit);
    EXPECT_EQ(exit, 0) << said;
}

// Flag 1 and flag 2 say which areas the export writes; a part whose
// boundary area is empty has its headers right after the record; an
// epilog's byte count is its boundary length. No item of the name writes
// nothing and is no failure; a file that refuses a write is one.
TEST_F(MimePartItemsTest, ExportWritesTheAreasTheFlagsName) {
    struct Case {
        const char* what;
        Part part;
        std::string expected;
    } cases[] = {
        {"boundary, headers, body", {3, 2, "--b\r\n", "H: 1\r\n\r\n", "body\r\n"}, "--b\r\nH: 1\r\n\r\nbody\r\n"},
        {"no boundary area", {2, 2, "", "H: 1\r\n\r\n", "body\r\n"}, "H: 1\r\n\r\nbody\r\n"},
        {"boundary not flagged", {2, 2, "--b\r\n", "H: 1\r\n\r\n", "body\r\n"}, "H: 1\r\n\r\nbody\r\n"},
        {"headers not flagged", {1, 2, "--b\r\n", "H: 1\r\n\r\n", "body\r\n"}, "--b\r\nbody\r\n"},
        {"epilog", {1, 3, "--b--\r\n", "", ""}, "--b--\r\n"},
        {"image body on a line of its own", {2, 2, "", "Content-Type: image/gif\r\n\r\n", "R0lG\r\n"},
         "Content-Type: image/gif\r\n\r\n\nR0lG\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "Body", 4);
        AppendFixture("Body", c.part);
        STATUS status = 1;
        EXPECT_EQ(Export("Body", dir_.File("out.eml"), &status), "MIME-Version: 1.0\r\n" + c.expected);
        EXPECT_EQ(status, NOERROR);
    }
    // A file that refuses the write stops the export with a status.
    const std::string path = WriteFile("read-only.eml", "");
    FILE* readOnly = std::fopen(path.c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(ExportMimePartsToFile(session_, note_, "Body", readOnly), ERR_FILE_IO);
    std::fclose(readOnly);
    NSFItemDelete(note_, "Body", 4);
    STATUS status = 1;
    EXPECT_EQ(Export("Body", dir_.File("out.eml"), &status), "MIME-Version: 1.0\r\n");
    EXPECT_EQ(status, NOERROR);
}

// Damaged part items: the byte count passes the value, boundary and
// headers pass the byte count, the value is shorter than the record, the
// type is not a MIME part, or a flag-4 part names no attachment. The
// export writes the parts before it, nothing of the damaged part and
// nothing after it, and returns 257; file mode records that as the item's
// last status with 20014. mime_check.py reads each value as damaged too.
TEST_F(MimePartItemsTest, DamagedPartItemsStopTheExportWith257) {
    const Part sound{3, 2, "--b\r\n", "H: 1\r\n\r\n", "first\r\n"};
    const Part after{3, 2, "--b\r\n", "H: 2\r\n\r\n", "after\r\n"};
    struct Case {
        const char* what;
        Part part;
        std::string damage;  // write-part options
        bool layoutDamaged;  // mime_check.py reads the value as damaged
    } cases[] = {
        {"byte count past the value", {3, 2, "--b\r\n", "H: 3\r\n\r\n", "body"}, "--byte-count 20", true},
        {"byte count one past the value", {3, 2, "--b\r\n", "H: 3\r\n\r\n", "body"}, "--byte-count 18", true},
        {"boundary and headers past the byte count", {3, 2, "--b\r\n", "H: 3\r\n\r\n", "body"},
         "--boundary-length 9 --headers-length 9", true},
        {"headers past the byte count", {3, 2, "--b\r\n", "H: 3\r\n\r\n", "body"}, "--headers-length 60000", true},
        {"value shorter than the record", {3, 2, "", "", ""}, "--cut 21", true},
        {"type word only", {3, 2, "", "", ""}, "--cut 2", true},
        {"not a MIME part value", {3, 2, "--b\r\n", "H: 3\r\n\r\n", "body"}, "--type-word 1280", true},
        {"flag-4 body names no attachment", {7, 2, "--b\r\n", "H: 3\r\n\r\n", "missing.gif"}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "Body", 4);
        AppendFixture("Body", sound);
        const std::string value = FixtureValue(c.part, c.damage);
        AppendValue("Body", value);
        AppendFixture("Body", after);
        int exit = -1;
        const std::string said = Python("read-part '" + WriteFile("damaged.value", value) + "'", &exit);
        EXPECT_EQ(exit == 0, !c.layoutDamaged) << said;

        STATUS status = 0;
        EXPECT_EQ(Export("Body", dir_.File("out.eml"), &status), "MIME-Version: 1.0\r\n--b\r\nH: 1\r\n\r\nfirst\r\n");
        EXPECT_EQ(status, STATUS_INTERRUPTED);
        EXPECT_EQ(TempFiles(), "");

        // File mode's item, bound to the note through a rich text item.
        TarvoRTItem item(session_);
        ASSERT_EQ(item.CreateBackend(note_, "Text", 1), NOERROR);
        FILE* file = std::fopen(dir_.File("item.eml").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ExportItemMimePartsToFile(&item, "Body", file), STATUS_INTERRUPTED);
        std::fclose(file);
        EXPECT_EQ(item.last_status, STATUS_INTERRUPTED);
        EXPECT_EQ(item.extended_error, MIME_EXTENDED_ERROR);
    }
}

// The part-item reader bounds every area by the value: each length that
// passes it by one is damaged, and at the limit every area is exactly the
// bytes after the record.
TEST_F(MimePartItemsTest, ReaderBoundsTheAreasByTheValue) {
    const std::string value = FixtureValue({3, 2, "--b\r\n", "H: 1\r\n\r\n", "body"});
    mime_part_view part;
    ASSERT_EQ(ReadMimePartValue(value.data(), static_cast<DWORD>(value.size()), &part), NOERROR);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.boundary), part.boundary_length), "--b\r\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.headers), part.headers_length), "H: 1\r\n\r\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.body), part.body_length), "body");
    EXPECT_EQ(part.record.dwFlags, 3u);
    EXPECT_EQ(part.record.cPartType, 2);
    // The same value seen one byte shorter: the byte count passes it.
    EXPECT_EQ(ReadMimePartValue(value.data(), static_cast<DWORD>(value.size() - 1), &part), STATUS_INTERRUPTED);
    EXPECT_EQ(part.body, nullptr);
    EXPECT_EQ(ReadMimePartValue(value.data(), 2 + MIME_PART_RECORD_SIZE - 1, &part), STATUS_INTERRUPTED);
    EXPECT_EQ(ReadMimePartValue(nullptr, 100, &part), STATUS_INTERRUPTED);
    // Extra bytes after the areas are not part of the body.
    const std::string longer = value + "tail";
    ASSERT_EQ(ReadMimePartValue(longer.data(), static_cast<DWORD>(longer.size()), &part), NOERROR);
    EXPECT_EQ(part.body_length, 4);
}

}  // namespace

namespace {

// The checker itself: each fault a message of the writer could have is
// reported, and the placeholders the header block writes on purpose pass.
TEST(MimeCheck, FaultsAreReportedAndPlaceholdersPass) {
    ScratchDataDir dir;
    const std::string related = "Content-Type: multipart/related;\r\n\tboundary=\"=_r_=\"\r\n\r\n";
    const std::string html = "--=_r_=\r\nContent-Type: text/html; charset=\"us-ascii\"\r\n\r\n<img src=\"cid:a%40b\">\r\n";
    const std::string image = "--=_r_=\r\nContent-Type: image/gif\r\nContent-ID: <a@b>\r\n"
                              "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlhAQABAAAAACw=\r\n";
    const std::string close = "--=_r_=--\r\n";
    struct Case {
        const char* what;
        std::string message;
        bool passes;
    } cases[] = {
        {"sound related message", related + html + image + close, true},
        {"a header that may come once, twice",
         "To: <Generated by Dovra, 01/02/2026 (mm/dd/yyyy)>\nCc: <Not successfully retrieved>\n"
         "To: \"Jos\xc3\xa9\" <j@example.com>\n\n",
         false},
        {"placeholders written on purpose",
         "From: <Generated by Dovra, 01/02/2026 (mm/dd/yyyy)>\nTo: =?UTF-8?Q?Jos=C3=A9?= <j@example.com>\n"
         "Date: <Not successfully retrieved>\nMIME-Version: <Not successfully retrieved>\n\n",
         true},
        {"a header that is not ASCII", "To: \"Jos\xc3\xa9\" <j@example.com>\n\n", false},
        {"a line of 79 characters with a blank to fold at", "Subject: " + std::string(30, 'a') + " " +
                                                                 std::string(39, 'b') + "\r\n\r\n", false},
        {"a line of 79 characters with no blank", "Subject: " + std::string(70, 'a') + "\r\n\r\n", true},
        {"a line of 999 characters", "Subject: " + std::string(990, 'a') + "\r\n\r\n", false},
        {"a line of 998 characters", "Subject: " + std::string(989, 'a') + "\r\n\r\n", true},
        {"an encoded word of 76 characters", "Subject: =?UTF-8?Q?" + std::string(64, 'a') + "?=\r\n\r\n", false},
        {"an encoded word that splits a character", "Subject: =?UTF-8?Q?a=C3?= =?UTF-8?Q?=A9?=\r\n\r\n", false},
        {"cid naming no part", related + html + close, false},
        {"two parts with one Content-ID", related + html + image + image + close, false},
        {"base64 with a stray character", related + html +
                                              "--=_r_=\r\nContent-Type: image/gif\r\nContent-ID: <a@b>\r\n"
                                              "Content-Transfer-Encoding: base64\r\n\r\nR0lG!ODlh\r\n" + close,
         false},
        {"no closing boundary", related + html + image, false},
        {"a line that is no header", "Subject: a\r\nno colon here\r\n\r\n", false},
        {"a date that is no date", "Date: Mon,  5 Jan 2026  9: 5: 3 -0500\r\n\r\n", false},
        {"an address that is no address", "From: Generated by\r\n\r\n", false},
        {"8-bit bytes in a 7bit body", "Content-Type: text/plain\r\n\r\ncaf\xc3\xa9\r\n", false},
        {"a header that is not UTF-8", "Subject: caf\xe9\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("message.eml");
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.message.data(), 1, c.message.size(), file);
        std::fclose(file);
        int status = -1;
        const std::string said = RunCommand(kChecker + std::string("check '") + path + "' 2>&1", &status);
        EXPECT_EQ(status == 0, c.passes) << said;
    }
}

}  // namespace
