// The files of an incoming message kept by the connect: every leaf that is
// not the body a reader shows, another text form of it or a picture it
// shows becomes a file attachment, by the name its headers give (the email package's
// reading of each message agreeing), with its decoded bytes; a failure
// leaves no file behind; the files the writer moved part bodies into go
// with their parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "mime/mime_import.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/testing.h"
#include "tests/support/mime_message_fixture.h"

namespace {

class MimePartAttachmentsTest : public MimeMessageFixture {};

const char kHtml[] =
    "Content-Type: text/html; charset=utf-8\n"
    "Content-Transfer-Encoding: 7bit\n"
    "\n"
    "<html><body><p>Files</p></body></html>\n";

const char kPdf[] = "%PDF-1.4\x00\x01\x02\xff\xfe binary";
const char kJpeg[] = "\xff\xd8\xff\xe0JFIF\x00jpeg\xff\xd9";

// A multipart/mixed message of the parts (headers, blank line, body).
std::string Mixed(const std::vector<std::string>& parts) {
    std::string out = "From: a@example.com\nSubject: files\nMIME-Version: 1.0\n"
                      "Content-Type: multipart/mixed; boundary=\"b1\"\n\n";
    for (const std::string& part : parts) out += "--b1\n" + part;
    return out + "--b1--\n";
}

std::string Named(const char* disposition, const char* body) {
    return std::string("Content-Type: application/octet-stream\nContent-Disposition: ") + disposition + "\n\n" + body +
           "\n";
}

TEST_F(MimePartAttachmentsTest, EveryFileOfTheMessageIsKeptByItsName) {
    const struct {
        const char* what;
        std::string message;
        Files files;
    } cases[] = {
        {"an HTML part, a PDF and a text file",
         Mixed({kHtml,
                "Content-Type: application/pdf\nContent-Disposition: attachment; filename=report.pdf\n"
                "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQAAQL//iBiaW5hcnk=\n",
                "Content-Type: text/plain; name=\"notes.txt\"\nContent-Disposition: attachment; "
                "filename=\"notes.txt\"\n\nline one\nline two\n"}),
         {{"report.pdf", std::string(kPdf, sizeof kPdf - 1)}, {"notes.txt", "line one\r\nline two"}}},
        {"a JPEG sent as an attachment",
         Mixed({kHtml, "Content-Type: image/jpeg\nContent-Disposition: attachment; filename=photo.jpg\n"
                       "Content-Transfer-Encoding: base64\n\n/9j/4EpGSUYAanBlZ//Z\n"}),
         {{"photo.jpg", std::string(kJpeg, sizeof kJpeg - 1)}}},
        {"names in continued and encoded parameters",
         Mixed({kHtml,
                Named("attachment; filename*0*=iso-8859-1''Stra%DFe; filename*1*=%20%FC; filename*2=\".pdf\"", "a"),
                Named("attachment; filename*=UTF-8''%E2%82%AC%20rate.txt", "b"),
                Named("attachment; filename=\"=?UTF-8?B?w6l0w6kucGRm?=\"", "c"),
                "Content-Type: text/plain; name=\"=?iso-8859-1?Q?caf=E9_menu?= =?iso-8859-1?Q?.txt?=\"\n\nd\n",
                Named("attachment;\n filename*1=\"ed.txt\";\n filename*0=\"fold\"", "e")}),
         {{"Stra\xc3\x9f" "e \xc3\xbc.pdf", "a"},
          {"\xe2\x82\xac rate.txt", "b"},
          {"\xc3\xa9t\xc3\xa9.pdf", "c"},
          {"caf\xc3\xa9 menu.txt", "d"},
          {"folded.txt", "e"}}},
        {"names made safe, missing and taken twice",
         Mixed({kHtml, Named("attachment; filename=\"../../etc/passwd\"", "a"),
                Named("attachment; filename=\"C:\\\\temp\\\\win.txt\"", "b"),
                Named("attachment; filename=\"tab\there.txt\"", "c"), Named("attachment", "d"),
                "Content-Type: text/plain\n\ne\n", Named("attachment; filename=same.txt", "f"),
                Named("attachment; filename=SAME.txt", "g"), Named("attachment; filename=\"..\"", "h")}),
         {{"passwd", "a"},
          {"win.txt", "b"},
          {"tab_here.txt", "c"},
          {"file001", "d"},
          {"file002.txt", "e"},
          {"same.txt", "f"},
          {"SAME_2.txt", "g"},
          {"file003", "h"}}},
        {"quoted-printable",
         Mixed({kHtml, "Content-Type: text/plain\nContent-Disposition: attachment; filename=qp.txt\n"
                       "Content-Transfer-Encoding: quoted-printable\n\ncaf=E9 =3D soft=\nbreak\nnext\n"}),
         {{"qp.txt", "caf\xe9 = softbreak\r\nnext"}}},
        {"the HTML part's alternative is not a file",
         "From: a@example.com\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
         "--b1\nContent-Type: multipart/alternative; boundary=\"b2\"\n\n"
         "--b2\nContent-Type: text/plain\n\nFiles\n"
         "--b2\n" + std::string(kHtml) + "--b2--\n"
         "--b1\n" + Named("attachment; filename=kept.bin", "kept") + "--b1--\n",
         {{"kept.bin", "kept"}}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshNote();
        const std::string folder = StoreMessage(c.message, "case" + std::to_string(number++));
        Files python;
        ASSERT_TRUE(Expected(folder, &python));
        EXPECT_EQ(python, c.files) << "the email package reads " << Listed(python);
        ASSERT_EQ(Connect(), NOERROR);
        EXPECT_TRUE(item_->IsConnected);
        EXPECT_EQ(BodyType(), TYPE_COMPOSITE);
        const Files held = NoteFiles();
        EXPECT_EQ(held, c.files) << Listed(held);
    }
}

// Each object write, item append and allocation of the attachment walk
// failing in turn: the walk gives the failure and leaves no file of its own
// in the note, and so does the connect around it.
TEST_F(MimePartAttachmentsTest, AFailedAttachmentLeavesTheNoteAsItWas) {
    const std::string message =
        Mixed({kHtml, Named("attachment; filename=one.bin", "one"), Named("attachment; filename=two.bin", "two"),
               Named("attachment; filename=three.bin", "three")});
    const struct {
        const char* what;
        void (*arm)(int);
    } switches[] = {
        {"object write", PlatformTestFailObjectWrite},
        {"item append", PlatformTestFailItemAppend},
        {"allocation", PlatformTestFailAllocation},
    };
    for (const auto& s : switches) {
        int failures = 0;
        for (int n = 1; n < 400; ++n) {
            SCOPED_TRACE(std::string(s.what) + " " + std::to_string(n));
            FreshNote();
            StoreMessage(message, "failing");
            const std::string before = NoteItems(note_);
            PlatformTestResetFailures();
            s.arm(n);
            std::vector<std::string> attached;
            const STATUS status = ExtractMimeAttachments(note_, "Body", session_, &attached);
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            if (!fired) {
                EXPECT_EQ(status, NOERROR);
                EXPECT_EQ(attached.size(), 3u);
                break;
            }
            if (status == NOERROR) continue;
            ++failures;
            EXPECT_TRUE(attached.empty());
            EXPECT_EQ(NoteItems(note_), before);

            s.arm(n);
            const STATUS connected = Connect();
            PlatformTestResetFailures();
            EXPECT_NE(connected, NOERROR);
            EXPECT_FALSE(item_->IsConnected);
            EXPECT_EQ(NoteItems(note_), before);
        }
        EXPECT_GT(failures, 0) << s.what;
    }
}

// One part value written byte by byte: type word 25, the record (version
// 2, flags, part type, byte count, boundary and headers lengths), areas.
std::string PartValue(DWORD flags, BYTE type, const std::string& boundary, const std::string& headers,
                      const std::string& body) {
    auto word = [](std::string* out, unsigned value) {
        out->push_back(static_cast<char>(value & 0xFF));
        out->push_back(static_cast<char>((value >> 8) & 0xFF));
    };
    std::string out;
    word(&out, 25);
    word(&out, 2);
    word(&out, flags & 0xFFFF);
    word(&out, flags >> 16);
    out.push_back(static_cast<char>(type));
    out.push_back('\0');
    word(&out, static_cast<unsigned>(boundary.size() + headers.size() + body.size()));
    word(&out, static_cast<unsigned>(boundary.size()));
    word(&out, static_cast<unsigned>(headers.size()));
    out.append(6, '\0');
    return out + boundary + headers + body;
}

// The writer moves a long HTML part (and any long base64 body) into a file
// of the note that the part names (flag 4); a file the note itself holds
// is named with flags 4 and 8. After the connect the moved bodies' files
// are gone with their parts, a moved file body is an attachment by its own
// name, and the note's own file stays as it was.
TEST_F(MimePartAttachmentsTest, TheWritersMovedBodiesGoWithTheirParts) {
    const std::string htmlFile = "mime1_00000000000000000000001.html";
    const std::string pdfFile = "mime2_00000000000000000000001.pdf";
    Attach(note_, htmlFile, "<html><body><p>moved</p></body></html>\r\n", 0x0900);
    Attach(note_, pdfFile, "JVBERi0xLjQAAQL//iBiaW5hcnk=\r\n");
    Attach(note_, "own.bin", "the note's own file");
    const std::string b = "--b\r\n";
    const std::vector<std::string> values = {
        PartValue(MIME_PART_HAS_HEADERS, MIME_PART_PROLOG, "",
                  "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n", ""),
        PartValue(MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT, MIME_PART_BODY, b,
                  "Content-Type: text/html; charset=utf-8\r\n\r\n", htmlFile),
        PartValue(MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT, MIME_PART_BODY, b,
                  "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\n",
                  pdfFile),
        PartValue(MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT |
                      MIME_PART_SHARED_DBOBJECT,
                  MIME_PART_BODY, b,
                  "Content-Type: application/octet-stream; name=\"own.bin\"\r\nContent-Disposition: attachment; "
                  "filename=\"own.bin\"\r\nContent-Transfer-Encoding: binary\r\n\r\n",
                  "own.bin"),
        PartValue(MIME_PART_HAS_BOUNDARY, MIME_PART_EPILOG, "--b--\r\n", "", ""),
    };
    for (const std::string& value : values)
        ASSERT_EQ(NSFItemAppend(note_, MIME_PART_ITEM_FLAGS, "Body", 4, TYPE_MIME_PART, value.data() + 2,
                                static_cast<DWORD>(value.size() - 2)),
                  NOERROR);
    ASSERT_EQ(Connect(), NOERROR);
    EXPECT_TRUE(item_->IsConnected);
    EXPECT_EQ(BodyType(), TYPE_COMPOSITE);
    const Files expected = {{"own.bin", "the note's own file"}, {"report.pdf", std::string(kPdf, sizeof kPdf - 1)}};
    const Files held = NoteFiles();
    EXPECT_EQ(held, expected) << Listed(held);
}

}  // namespace
