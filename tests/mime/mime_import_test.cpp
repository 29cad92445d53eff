// Connecting to a MIME item: messages built by Python's email package (and
// checked by mime_check.py) are stored as part items by mime_check.py's 639
// writer; the connect turns them into rich text, and a connect that fails
// leaves the note as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/retrieval.h"
#include "mime/attachment_extract.h"
#include "mime/graphic_files.h"
#include "mime/mime_import.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/attachment_fixture.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/note_items.h"
#include "tests/support/run_command.h"
#include "tests/support/uconv_text.h"

namespace {

const std::string kPython = "python3 " DOVRA_SOURCE_DIR "/tests/";
const char kBody[] = "Body";

class MimeImportTest : public AttachmentFixture {
protected:
    void SetUp() override {
        AttachmentFixture::SetUp();
        ASSERT_EQ(0, std::system("command -v python3 >/dev/null 2>&1")) << "python3 is needed";
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
    }
    void TearDown() override {
        delete item_;
        delete session_;
        AttachmentFixture::TearDown();
    }

    // A new note of the same database and a new item for it.
    void FreshNote() {
        delete item_;
        if (note_) NSFNoteClose(note_);
        note_ = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        item_ = new TarvoRTItem(session_);
    }
    // The message of the case built and checked in its own folder, once.
    std::string Build(const std::string& name) {
        const std::string folder = dir_.File("msg-" + name);
        if (built_.count(name)) return folder;
        built_[name] = true;
        int status = -1;
        RunCommand("mkdir -p '" + folder + "'", &status);
        const std::string said =
            RunCommand(kPython + "mime/mime_import_messages.py build '" + folder + "' " + name + " 2>&1", &status);
        EXPECT_EQ(said, "ok\n") << name;
        return folder;
    }
    std::vector<std::string> PartValues(const std::string& folder) {
        std::vector<std::string> values;
        for (int n = 0;; ++n) {
            char file[32];
            std::snprintf(file, sizeof file, "/part-%02d.value", n);
            std::FILE* f = std::fopen((folder + file).c_str(), "rb");
            if (!f) break;
            std::fclose(f);
            values.push_back(ReadFile(folder + file));
        }
        return values;
    }
    void AppendValue(const std::string& value, const char* name = kBody) {
        ASSERT_GE(value.size(), 2u);
        const WORD type =
            static_cast<WORD>(static_cast<unsigned char>(value[0]) | (static_cast<unsigned char>(value[1]) << 8));
        ASSERT_EQ(NSFItemAppend(note_, MIME_PART_ITEM_FLAGS, name, static_cast<WORD>(std::strlen(name)), type,
                                value.data() + 2, static_cast<DWORD>(value.size() - 2)),
                  NOERROR);
    }
    // The message of the case stored as the note's Body.
    std::string Store(const std::string& name) {
        const std::string folder = Build(name);
        const std::vector<std::string> values = PartValues(folder);
        EXPECT_FALSE(values.empty()) << name;
        for (const std::string& value : values) AppendValue(value);
        return folder;
    }
    // A part value from mime_check.py's writer with the areas given.
    std::string WritePart(const std::string& headers, const std::string& body, const std::string& extra = "",
                          const std::string& boundary = "--b\r\n") {
        const std::string b = WriteFile("w.boundary", boundary), h = WriteFile("w.headers", headers),
                          d = WriteFile("w.body", body), out = dir_.File("w.value");
        int status = -1;
        const std::string said = RunCommand(kPython + "support/mime_check.py write-part '" + out + "' " +
                                                (extra.find("--flags") == std::string::npos ? "--flags 3 " : "") +
                                                "--type 2 --boundary '" + b + "' --headers '" + h + "' --body '" +
                                                d + "' " + extra + " 2>&1",
                                            &status);
        EXPECT_EQ(status, 0) << said;
        return ReadFile(out);
    }
    STATUS Connect() { return item_->ConnectBackend(note_, kBody, 0); }
    WORD BodyType() {
        WORD type = 0;
        NSFItemInfo(note_, kBody, 4, nullptr, &type, nullptr, nullptr);
        return type;
    }
    std::string BodyText() {
        char* text = nullptr;
        DWORD length = 0;
        EXPECT_EQ(RetrieveAllText(note_, kBody, &text, &length, 1, RETRIEVE_TEXT), NOERROR);
        std::string out(text ? text : "", length);
        delete[] text;
        return out;
    }
    std::string FileBytes(const char* name) {
        char* bytes = nullptr;
        DWORD length = 0;
        if (ExtractFileToBuffer(note_, name, &bytes, &length) != NOERROR) return "<missing>";
        std::string out(bytes, length);
        std::free(bytes);
        return out;
    }

    // What the email package says of files holding the message's images
    // in order: "ok" or the first difference.
    std::string SameAsImageParts(const std::string& folder, const std::vector<std::string>& files) {
        std::string command = kPython + "mime/mime_import_messages.py images '" + folder + "'";
        for (const std::string& file : files) command += " '" + file + "'";
        int status = -1;
        return RunCommand(command + " 2>&1", &status);
    }
    // The listed images written to files of the folder.
    std::vector<std::string> WriteListed(const std::string& folder, const mime_image_storage* images) {
        std::vector<std::string> files;
        for (; images; images = images->next) {
            files.push_back(folder + "/listed-" + std::to_string(files.size()) + ".bin");
            std::ofstream(files.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(images->data), static_cast<std::streamsize>(images->length));
        }
        return files;
    }
    // The pictures of the connected Body as the graphic export writes them.
    std::vector<std::string> ExportPictures(const std::string& folder) {
        std::vector<std::string> files;
        body_context* records = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, kBody);
        EXPECT_NE(records, nullptr);
        if (!records) return files;
        EXPECT_EQ(records->status, NOERROR);
        for (const record_storage* node = records->records; node; node = node->next) {
            if (node->signature != SIG_CD_IMAGEHEADER) continue;
            files.push_back(folder + "/exported-" + std::to_string(files.size()) + ".bin");
            EXPECT_EQ(WriteImageGroupToFile(node, files.back().c_str()), NOERROR) << files.back();
        }
        DeleteBodyContext(session_, records);
        return files;
    }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
    std::map<std::string, bool> built_;
};

// Collapses white space runs into one blank and trims the ends, as the
// expected text is.
std::string Collapsed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST_F(MimeImportTest, HtmlPartsImportTheirTextInEachCharacterSet) {
    const struct {
        const char* name;
        const char* properties;  // what the extraction leaves for the import
    } cases[] = {
        {"qp-latin1", "CharEncoding='raw' "},
        {"qp-latin1-references", "CharEncoding='raw' "},
        {"qp-latin1-meta-http-equiv", "CharEncoding='raw' "},
        {"qp-latin1-meta-named", "CharEncoding='raw' "},
        {"base64-utf8", "Charset='utf-8"},
        {"ascii-stray", "Charset='utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshNote();
        const std::string folder = Store(c.name);
        ASSERT_EQ(Connect(), NOERROR);
        EXPECT_TRUE(item_->IsConnected);
        EXPECT_EQ(BodyType(), TYPE_COMPOSITE);
        EXPECT_STREQ(replacementproperties, c.properties);
        EXPECT_EQ(LmbcsDecodesTo(Collapsed(BodyText()), ReadFile(folder + "/text.txt")), "ok");
    }
}

// The part's text before the import: stray high bytes of a UTF-8 or ASCII
// part become references (named where the entity table has a name), however
// many there are; whole UTF-8 sequences pass.
TEST_F(MimeImportTest, StrayBytesBecomeReferencesWithoutLimit) {
    std::string body;
    std::string expected;
    for (int i = 0; i < 6000; ++i) {
        body += "\xA9\x80\xFF\xC3\xA9";
        expected += "&copy;&#128;&yuml;\xC3\xA9";
    }
    AppendValue(WritePart("Content-Type: text/html; charset=us-ascii\r\n\r\n", body));
    char* text = nullptr;
    DWORD length = 0;
    ASSERT_EQ(ExtractMimePart(note_, kBody, "text/html", &text, &length), NOERROR);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), expected);
    EXPECT_EQ(text[length], '\0');
    std::free(text);
}

TEST_F(MimeImportTest, QuotedPrintableLineEnds) {
    const struct {
        const char* what;
        const char* body;
        const char* text;
    } cases[] = {
        {"soft line break joins", "ab=\r\ncd", "abcd"},
        {"encoded CR LF dropped", "<p>a</p>=0D=0A<p>b</p>", "<p>a</p><p>b</p>"},
        {"line end a blank", "a\r\nb", "a b"},
        {"line end after a tag", "<p>\r\nb", "<p>b"},
        {"byte-order mark skipped", "=EF=BB=BF<p>text</p>", "<p>text</p>"},
        {"equals sign at the end", "a=", "a="},
        {"equals sign with one digit", "a=4", "a=4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, kBody, 4);
        AppendValue(WritePart("Content-Type: text/html; charset=utf-8\r\n"
                              "Content-Transfer-Encoding: quoted-printable\r\n\r\n",
                              c.body));
        char* text = nullptr;
        DWORD length = 0;
        ASSERT_EQ(ExtractMimePart(note_, kBody, "text/html", &text, &length), NOERROR);
        std::string got(text ? text : "", length);
        got.erase(std::remove(got.begin(), got.end(), '\0'), got.end());
        EXPECT_EQ(got, c.text);
        std::free(text);
    }
}

TEST_F(MimeImportTest, CidImagesAreListedByteForByte) {
    const std::string folder = Store("cid-images");
    STATUS status = 1;
    mime_image_storage* images = ExtractMimeImages(note_, kBody, nullptr, &status, session_);
    ASSERT_EQ(status, NOERROR);
    ASSERT_NE(images, nullptr);
    ASSERT_NE(images->next, nullptr);
    EXPECT_EQ(images->next->next, nullptr);
    EXPECT_EQ(images->image_type, MIME_IMAGE_GIF);
    EXPECT_STREQ(images->content_id, "gif1@example");  // brackets taken off
    EXPECT_EQ(std::string(reinterpret_cast<char*>(images->data), images->length), ReadFile(folder + "/image-0.bin"));
    EXPECT_EQ(images->next->image_type, MIME_IMAGE_JPEG);
    EXPECT_STREQ(images->next->content_id, "jpeg1@example");  // kept whole
    EXPECT_EQ(std::string(reinterpret_cast<char*>(images->next->data), images->next->length),
              ReadFile(folder + "/image-1.bin"));
    FreeMimeImages(images);

    // The connect hands the list to the default chunk; cid: sources need no
    // permission.
    ASSERT_EQ(Connect(), NOERROR);
    EXPECT_TRUE(item_->IsConnected);
    ASSERT_NE(item_->default_chunk, nullptr);
    mime_image_storage* listed = item_->default_chunk->internal->mime_images;
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(listed->content_id, "gif1@example");
    // The email package's reading of the message agrees with the list, and
    // with the pictures the imported item gives back.
    EXPECT_EQ(SameAsImageParts(folder, WriteListed(folder, listed)), "ok\n");
    EXPECT_EQ(SameAsImageParts(folder, ExportPictures(folder)), "ok\n");
}

// An image part whose disposition is an attachment with a file name stands
// for that file of the note: the name is read without its quotes, or to the
// line's end when it has none, and the file's bytes replace the part's own.
TEST_F(MimeImportTest, AttachedImagesAreListedByTheirFilesBytes) {
    const struct {
        const char* name;
        const char* contentId;
        WORD type;
    } cases[] = {
        {"name.gif", "quoted@example", MIME_IMAGE_GIF},  // filename="name.gif"
        {"photo.jpg", "bare@example", MIME_IMAGE_JPEG},  // filename=photo.jpg
        {"sized.gif", "sized@example", MIME_IMAGE_GIF},  // filename="sized.gif"; size="35"
    };
    const std::string folder = Build("attached-images");
    for (const auto& c : cases) Attach(note_, c.name, ReadFile(folder + "/attached-" + c.name));
    Store("attached-images");
    STATUS status = 1;
    mime_image_storage* images = ExtractMimeImages(note_, kBody, nullptr, &status, session_);
    ASSERT_EQ(status, NOERROR);
    const mime_image_storage* image = images;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->image_type, c.type);
        EXPECT_STREQ(image->content_id, c.contentId);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image->data), image->length),
                  ReadFile(folder + "/attached-" + c.name));
        image = image->next;
    }
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(SameAsImageParts(folder, WriteListed(folder, images)), "ok\n");
    FreeMimeImages(images);

    ASSERT_EQ(Connect(), NOERROR);
    EXPECT_TRUE(item_->IsConnected);
    EXPECT_EQ(LmbcsDecodesTo(Collapsed(BodyText()), ReadFile(folder + "/text.txt")), "ok");
    EXPECT_EQ(SameAsImageParts(folder, ExportPictures(folder)), "ok\n");
}

TEST_F(MimeImportTest, InlineApplicationPartsBecomeAttachments) {
    const std::string folder = Store("attachments");
    ASSERT_EQ(Connect(), NOERROR);
    EXPECT_TRUE(item_->IsConnected);
    EXPECT_EQ(FileBytes("report.pdf"), ReadFile(folder + "/file-report.pdf"));
    EXPECT_EQ(FileBytes("file001"), ReadFile(folder + "/file-file001"));
    EXPECT_EQ(LmbcsDecodesTo(Collapsed(BodyText()), ReadFile(folder + "/text.txt")), "ok");
}

// PNG and BMP images end the conversion before anything changes, however
// often the item is connected.
TEST_F(MimeImportTest, ImagesTheImportCannotTakeLeaveTheNoteAsItWas) {
    for (const char* name : {"png", "bmp"}) {
        SCOPED_TRACE(name);
        FreshNote();
        Store(name);
        const std::string before = NoteItems(note_);
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(Connect(), STATUS_IMAGES_SKIPPED);
            EXPECT_FALSE(item_->IsConnected);
            EXPECT_EQ(item_->last_status, STATUS_IMAGES_SKIPPED);
            EXPECT_EQ(NoteItems(note_), before);
            EXPECT_EQ(ItemCount(note_, "$FILE"), 0u);
        }
    }
}

// A web image needs the note's permission ($DelayedImagesOK "ok" in any
// case) and, for the import to take it, images not skipped in notes.ini;
// otherwise the import's 14409 leaves the note as it was too.
TEST_F(MimeImportTest, WebImagesNeedThePermissionOfTheNote) {
    const struct {
        const char* permission;  // null: no $DelayedImagesOK
        const char* skip;        // OstrelNoImageSkip
        STATUS status;
    } cases[] = {
        {nullptr, "1", STATUS_INTERRUPTED}, {"no", "1", STATUS_INTERRUPTED}, {"ok", "1", NOERROR},
        {"OK", "1", NOERROR},               {"Ok", "1", NOERROR},            {"ok", "0", STATUS_IMAGES_SKIPPED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.permission ? c.permission : "none") + " skip " + c.skip);
        FreshNote();
        OSSetEnvironmentVariable("OstrelNoImageSkip", c.skip);
        Store("web-image");
        if (c.permission) {
            ASSERT_EQ(NSFItemSetText(note_, "$DelayedImagesOK", c.permission,
                                     static_cast<WORD>(std::strlen(c.permission))),
                      NOERROR);
        }
        const std::string before = NoteItems(note_);
        EXPECT_EQ(Connect(), c.status);
        if (c.status == NOERROR) {
            EXPECT_TRUE(item_->IsConnected);
            EXPECT_EQ(BodyType(), TYPE_COMPOSITE);
        } else {
            EXPECT_FALSE(item_->IsConnected);
            EXPECT_EQ(NoteItems(note_), before);
        }
    }
    OSSetEnvironmentVariable("OstrelNoImageSkip", "0");
}

// Part values that do not hold together, and header values that run to the
// end of their area.
TEST_F(MimeImportTest, DamagedPartsGive257AndChangeNothing) {
    const std::string html = "Content-Type: text/html; charset=utf-8\r\n\r\n";
    const std::string image = "Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const std::string app =
        "Content-Type: application/pdf\r\nContent-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const struct {
        const char* what;
        std::string headers;
        std::string body;
        std::string extra;
        bool everyWalker;  // a value no walker can read, else only the part's own
    } cases[] = {
        {"byte count past the value (HTML)", html, "<p>x</p>", "--byte-count 400", true},
        {"byte count past the value (image)", image, "R0lGODlh", "--byte-count 400", true},
        {"byte count past the value (attachment)", app, "AAAA", "--byte-count 400", true},
        {"boundary and headers past the byte count", html, "<p>x</p>", "--headers-length 300", true},
        {"flag-4 name past its area", html, std::string(300, 'n'), "--flags 7", false},
        {"flag-4 image name past its area", image, std::string(300, 'n'), "--flags 7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshNote();
        AppendValue(WritePart("Content-Type: multipart/related; boundary=b\r\n\r\n", "", "--type 1"));
        AppendValue(WritePart(c.headers, c.body, c.extra));
        const std::string before = NoteItems(note_);
        // Each walker stops at the damaged value.
        STATUS images = NOERROR;
        FreeMimeImages(ExtractMimeImages(note_, kBody, nullptr, &images, session_));
        if (c.everyWalker || c.headers == image) {
            EXPECT_EQ(images, STATUS_INTERRUPTED);
        }
        if (c.everyWalker) {
            EXPECT_EQ(ExtractMimeAttachments(note_, kBody, session_), STATUS_INTERRUPTED);
        }
        EXPECT_EQ(Connect(), STATUS_INTERRUPTED);
        EXPECT_FALSE(item_->IsConnected);
        EXPECT_EQ(item_->last_status, STATUS_INTERRUPTED);
        EXPECT_EQ(NoteItems(note_), before);
    }
}

TEST_F(MimeImportTest, HeaderValuesAreReadWithinTheirArea) {
    const struct {
        const char* what;
        const char* headers;  // no blank line: the value is the area's last byte
        const char* properties;
    } cases[] = {
        {"charset= last", "Content-Type: text/html; charset=", "Charset='"},
        {"charset value last", "Content-Type: text/html; charset=utf-8", "Charset='utf-8"},
        {"unclosed quote", "Content-Type: text/html; charset=\"utf-8", "Charset='utf-8"},
        {"encoding name last", "Content-Type: text/html\r\nContent-transfer-encoding:", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, kBody, 4);
        AppendValue(WritePart(c.headers, "<p>x</p>"));
        char* text = nullptr;
        DWORD length = 0;
        EXPECT_EQ(ExtractMimePart(note_, kBody, "text/html", &text, &length), NOERROR);
        EXPECT_EQ(std::string(text ? text : "", length), "<p>x</p>");
        EXPECT_STREQ(replacementproperties, c.properties);
        std::free(text);
    }
    // A file name that runs to the end of the headers, quoted or not.
    for (const char* headers : {"Content-Type: application/pdf\r\nContent-Disposition: inline; filename=end.pdf",
                                "Content-Type: application/pdf\r\nContent-Disposition: inline; filename=\"end.pdf"}) {
        SCOPED_TRACE(headers);
        FreshNote();
        AppendValue(WritePart("Content-Type: multipart/mixed; boundary=b\r\n\r\n", "", "--type 1"));
        AppendValue(WritePart(headers, "file bytes"));
        ASSERT_EQ(ExtractMimeAttachments(note_, kBody, session_), NOERROR);
        EXPECT_EQ(FileBytes("end.pdf"), "file bytes");
    }
}

// The writer keeps a large body in an attachment whose name is longer than
// 31 characters; the part's text is the attachment's, however long.
TEST_F(MimeImportTest, BodyInAnAttachmentIsReadByItsWholeName) {
    const std::string name = "mime1_000000000000000000000001.htm";  // 34 characters
    std::string page = "<html><body><p>";
    std::string expected = "<html><body><p>";
    for (int i = 0; i < 4000; ++i) {
        page += "caf\xE9 ";
        expected += LmbcsFromUtf8("caf\xC3\xA9 ");
    }
    page += "</p></body></html>";
    expected += "</p></body></html>";
    Attach(note_, name, page, 0x0900);
    AppendValue(WritePart("Content-Type: multipart/related; boundary=b\r\n\r\n", "", "--type 1"));
    AppendValue(WritePart("Content-Type: text/html; charset=iso-8859-1\r\n\r\n", name, "--flags 7"));
    char* text = nullptr;
    DWORD length = 0;
    ASSERT_EQ(ExtractMimePart(note_, kBody, "text/html", &text, &length), NOERROR);
    EXPECT_EQ(std::string(text ? text : "", length), expected);
    EXPECT_STREQ(replacementproperties, "CharEncoding='raw' ");
    std::free(text);
    ASSERT_EQ(Connect(), NOERROR);
    EXPECT_TRUE(item_->IsConnected);
}

// Each allocation, attachment and append of a connect failing in turn: a
// failed connect leaves the note's items as they were, adds no $FILE, and
// leaves the item unconnected with the failure as its last status.
TEST_F(MimeImportTest, AFailedConnectLeavesTheNoteAsItWas) {
    const struct {
        const char* what;
        void (*arm)(int);
    } switches[] = {
        {"allocation", PlatformTestFailAllocation},
        {"item append", PlatformTestFailItemAppend},
        {"object write", PlatformTestFailObjectWrite},
    };
    for (const auto& s : switches) {
        int failures = 0;
        for (int n = 1; n < 3000; ++n) {
            SCOPED_TRACE(std::string(s.what) + " " + std::to_string(n));
            FreshNote();
            Store("attachments");
            const std::string before = NoteItems(note_);
            PlatformTestResetFailures();
            s.arm(n);
            const STATUS status = Connect();
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            if (!fired) {
                EXPECT_EQ(status, NOERROR);
                break;
            }
            if (status == NOERROR && item_->IsConnected) continue;  // a failure the import rides out
            ++failures;
            EXPECT_NE(item_->last_status, NOERROR);
            EXPECT_FALSE(item_->IsConnected);
            EXPECT_EQ(NoteItems(note_), before);
            EXPECT_EQ(ItemCount(note_, "$FILE"), 0u);
        }
        EXPECT_GT(failures, 0) << s.what;
    }
}

}  // namespace
