// Connecting to a MIME item: messages built by Python's email package (and
// checked by mime_check.py) are stored as part items by mime_check.py's 639
// writer; the connect turns them into rich text, and a connect that fails
// leaves the note as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include "core/attachment_extract.h"
#include "core/graphic_files.h"
#include "mime/mime_import.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/attachment_fixture.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/mime_message_fixture.h"
#include "tests/support/note_items.h"
#include "tests/support/run_command.h"
#include "tests/support/uconv_text.h"

namespace {

const std::string kPython = "/usr/bin/python3 " DOVRA_SOURCE_DIR "/tests/";
const char kBody[] = "Body";
// A 1x1 GIF89a, base64.
const char kGifBase64[] = "R0lGODlhAQABAIAAAP8AAAAAACwAAAAAAQABAAACAkQBADs=";

class MimeImportTest : public MimeMessageFixture {
protected:
    void SetUp() override {
        MimeMessageFixture::SetUp();
        ASSERT_EQ(0, std::system("command -v python3 >/dev/null 2>&1")) << "python3 is needed";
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
    // The message (CR LF line ends) stored as the note's Body by the
    // import checker, which says what Python's email reads of it: "html" or
    // "plain" with that part's text in <folder>/text.txt, or "none".
    std::string StoreMessage(const std::string& name, const std::string& message, std::string* folder) {
        *folder = dir_.File("raw-" + name);
        int status = -1;
        RunCommand("rm -rf '" + *folder + "' && mkdir -p '" + *folder + "'", &status);
        const std::string path = WriteFile("raw-" + name + ".eml", message);
        std::string said =
            RunCommand(kPython + "support/mime_import_check.py split '" + path + "' '" + *folder + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << said;
        if (!said.empty() && said.back() == '\n') said.pop_back();
        for (const std::string& value : PartValues(*folder)) AppendValue(value);
        return said;
    }
    // A page kept in a file of the note, as the writer keeps a large one:
    // the part names the file.
    void StoreHtmlInFile(const std::string& name, const std::string& page) {
        Attach(note_, name, page, 0x0900);
        AppendValue(WritePart("Content-Type: multipart/related; boundary=b\r\n\r\n", "", "--type 1"));
        AppendValue(WritePart("Content-Type: text/html; charset=iso-8859-1\r\n\r\n", name, "--flags 7"));
    }
    // The decoded text of the note's part of that type, NULs taken out.
    std::string PartText(const char* type, STATUS* status) {
        char* text = nullptr;
        DWORD length = 0;
        *status = ExtractMimePart(note_, kBody, type, &text, &length);
        std::string got(text ? text : "", length);
        got.erase(std::remove(got.begin(), got.end(), '\0'), got.end());
        std::free(text);
        return got;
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

    // What lmbcs_text_check.py says of the text a reader sees of the page
    // (in the set its meta names): "ok\n" when it is the UTF-8 text.
    std::string PageTextCheck(const std::string& page, const std::string& text) {
        const std::string pagePath = WriteFile("rendered.html", page), textPath = WriteFile("rendered.txt", text);
        int status = -1;
        return RunCommand(kPython + "htmlimport/lmbcs_text_check.py page '" + pagePath + "' '" + textPath + "' 2>&1",
                          &status);
    }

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
        {"soft line break before a bare LF joins", "ab=\ncd", "abcd"},
        {"encoded CR LF after a tag dropped", "<p>a</p>=0D=0A<p>b</p>", "<p>a</p><p>b</p>"},
        {"encoded CR LF between words a blank", "Hello=0D=0Aworld", "Hello world"},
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

// Messages as they come, each read by Python's email (strict) as well: one
// with an HTML part is converted and imports that part's text; one without
// stays MIME byte for byte and unconnected, its plain text as Python reads it.
TEST_F(MimeImportTest, IncomingMessagesImportWhatPythonReads) {
    const auto message = [](const std::string& type, const std::string& leaves) {
        return "From: a@example.com\r\nTo: b@example.com\r\nSubject: import\r\nMIME-Version: 1.0\r\n"
               "Content-Type: " +
               type + "; boundary=\"b\"\r\n\r\n" + leaves + "--b--\r\n";
    };
    const auto leaf = [](const std::string& headers, const std::string& body) {
        return "--b\r\n" + headers + "\r\n" + body + "\r\n";
    };
    const std::string html = "Content-Type: text/html; charset=utf-8\r\n";
    const std::string plain = "Content-Type: text/plain; charset=us-ascii\r\n";
    const std::string qp = "Content-Transfer-Encoding: quoted-printable\r\n";
    const std::string b64 = "Content-Transfer-Encoding: base64\r\n";
    const std::string pdf = leaf("Content-Type: application/pdf\r\nContent-Disposition: inline; filename=\"r.pdf\"\r\n" +
                                     b64,
                                 "JVBERi0xLjQK");
    const struct {
        const char* what;
        std::string message;
        const char* kind;  // what Python finds: "html" or "plain"
    } cases[] = {
        // Without an HTML part.
        {"one plain part",
         "From: a@example.com\r\nSubject: plain\r\nMIME-Version: 1.0\r\n" + plain + "\r\nJust text.\r\nTwo lines.\r\n",
         "plain"},
        {"alternative with a plain part only", message("multipart/alternative", leaf(plain, "Only plain.")), "plain"},
        {"plain part and a file", message("multipart/mixed", leaf(plain + qp, "caf=3D=\r\ncreme?") + pdf),
         "plain"},
        {"plain part named like a page",
         message("multipart/mixed", leaf("Content-Type: text/plain; name=\"page.html\"\r\n", "<p>not a page</p>")),
         "plain"},
        // Transfer encodings read from their own header only.
        {"7bit part with base64 in its name",
         message("multipart/mixed", leaf("Content-Transfer-Encoding: 7bit\r\nContent-Type: text/html; charset=us-ascii;"
                                         " name=\"base64.htm\"\r\n",
                                         "<p>Plain words, not base64.</p>")),
         "html"},
        {"encoding named in another header",
         message("multipart/alternative",
                 leaf("X-Note: Content-Transfer-Encoding: base64\r\n" + html + "Content-Transfer-Encoding: 8bit\r\n",
                      "<p>abcd efgh</p>")),
         "html"},
        {"encoding in capitals, folded",
         message("multipart/alternative",
                 leaf(html + "content-transfer-encoding:\r\n BASE64\r\n", "PHA+Rm9sZGVkIGJhc2U2NDwvcD4=")),
         "html"},
        {"quoted-printable with a parameter-like tail",
         message("multipart/alternative",
                 leaf(html + "Content-Transfer-Encoding: quoted-printable (binary)\r\n", "<p>a=3Db</p>")),
         "html"},
        // Quoted-printable line ends.
        {"encoded CR LF between words",
         message("multipart/alternative", leaf(html + qp, "<p>Hello=0D=0Aworld</p>")), "html"},
        {"soft line break before a bare LF",
         message("multipart/alternative", leaf(html + qp, "<p>soft=\nbreak</p>")), "html"},
        // The character set's value ends at a ';'.
        {"charset followed by a parameter without a blank",
         message("multipart/alternative",
                 leaf("Content-Type: text/html; charset=iso-8859-1;format=flowed\r\n" + qp, "<p>caf=E9</p>")),
         "html"},
        // UTF-16: by the mark, or in the order the set names.
        {"utf-16 with a little-endian mark",
         message("multipart/alternative",
                 leaf("Content-Type: text/html; charset=utf-16\r\n" + b64,
                      "//48AG0AZQB0AGEAIABjAGgAYQByAHMAZQB0AD0AIgB1AHQAZgAtADEANgAiAD4APABwAD4ARwBy\r\n"
                      "APwA3wBlACAAAyY8AC8AcAA+AA==")),
         "html"},
        {"utf-16 with a big-endian mark",
         message("multipart/alternative",
                 leaf("Content-Type: text/html; charset=\"UTF-16\"\r\n" + qp,
                      "=FE=FF=00<=00p=00>=00G=00r=00=FC=00=DF=00e=00 &=03=00 =00s=00n=00o=00w=\r\n"
                      "=00<=00/=00p=00>=00=0D=00=0A=00<=00p=00>=00c=00a=00f=00=E9=00<=00/=00p=\r\n"
                      "=00>")),
         "html"},
        {"utf-16le",
         message("multipart/alternative",
                 leaf("Content-Type: text/html; charset=utf-16le\r\n" + b64,
                      "PABwAD4ARwByAPwA3wBlACAAAyYgAHMAbgBvAHcAPAAvAHAAPgANAAoAPABwAD4AYwBhAGYA6QA8\r\n"
                      "AC8AcAA+AA==")),
         "html"},
        {"utf-16be",
         message("multipart/alternative",
                 leaf("Content-Type: text/html; charset=utf-16be\r\n" + b64,
                      "ADwAcAA+AEcAcgD8AN8AZQAgJgMAIABzAG4AbwB3ADwALwBwAD4ADQAKADwAcAA+AGMAYQBmAOkA\r\n"
                      "PAAvAHAAPg==")),
         "html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshNote();
        std::string folder;
        ASSERT_EQ(StoreMessage(std::to_string(&c - cases), c.message, &folder), c.kind);
        const std::string before = NoteItems(note_);
        const std::string text = ReadFile(folder + "/text.txt");
        EXPECT_EQ(Connect(), NOERROR);
        if (std::string(c.kind) == "html") {
            EXPECT_TRUE(item_->IsConnected);
            EXPECT_EQ(BodyType(), TYPE_COMPOSITE);
            EXPECT_EQ(LmbcsDecodesTo(Collapsed(BodyText()), text), "ok");
            continue;
        }
        EXPECT_FALSE(item_->IsConnected);
        EXPECT_EQ(NoteItems(note_), before);
        EXPECT_EQ(ItemCount(note_, "$FILE"), 0u);
        STATUS status = 1;
        EXPECT_EQ(Collapsed(PartText("text/plain", &status)), text);
        EXPECT_EQ(status, NOERROR);
    }
}

// Parts in East Asian sets that the extraction translates become platform
// text, whose characters' bytes may be a tab, a line end, a blank, '<',
// '&' or a backslash (U+6709, U+4E0A, U+4E0D, U+5320, U+4E3C, U+4E26,
// U+4F5C), besides the sets' own second bytes 0x40 to 0x7E. Every character
// and blank comes through as Python's email and html.parser read the
// message, and the item rendered as HTML again shows that text.
TEST_F(MimeImportTest, EastAsianPartsKeepEveryCharacter) {
    const struct {
        const char* charset;  // the part's, and uconv's name of it
        const char* page;     // UTF-8
    } cases[] = {
        {"Big5", "<p>\u6709\u4E0A\u4E0D\u9D09\u597D \u4E09\u4E26\u4E3C<b>\u4F5C\u5320</b> \u529F\u4E48 "
                 "\u5C01\u2605 a&amp;b</p>"},
        {"EUC-KR", "<p>\uD55C\uAD6D\uC5B4 \u4E09\u4E0A\u4E0D <i>\u4F5C\u5320</i> \u5C01\u2605 x&lt;y</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        FreshNote();
        const std::string page = UconvFromUtf8(c.page, c.charset);
        ASSERT_FALSE(page.empty()) << kUconvHint;
        // The part in base64 lines of coreutils.
        int status = -1;
        const std::string lines = RunCommand("base64 -w 76 '" + WriteFile("page.bin", page) + "'", &status);
        ASSERT_EQ(status, 0);
        std::string body;
        for (char b : lines) body += b == '\n' ? std::string("\r\n") : std::string(1, b);
        const std::string message = std::string("From: a@example.com\r\nSubject: words\r\nMIME-Version: 1.0\r\n") +
                                    "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
                                    "Content-Type: text/html; charset=" +
                                    c.charset + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body +
                                    "--b--\r\n";
        std::string folder;
        ASSERT_EQ(StoreMessage(c.charset, message, &folder), "html");
        const std::string text = ReadFile(folder + "/text.txt");
        ASSERT_EQ(Connect(), NOERROR);
        EXPECT_STREQ(replacementproperties, "CharEncoding='raw' ");
        // Decoded before the blanks at its ends (a paragraph's) go.
        std::string imported = UconvToUtf8(BodyText(), "LMBCS-1");
        while (!imported.empty() && imported.back() == ' ') imported.pop_back();
        while (!imported.empty() && imported[0] == ' ') imported.erase(0, 1);
        EXPECT_EQ(imported, text);

        TarvoRTChunk* chunk = item_->DefineChunk(const_cast<char*>("Everything"));
        ASSERT_NE(chunk, nullptr);
        char* rendered = chunk->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"), const_cast<char*>(""),
                                             0, nullptr, nullptr);
        ASSERT_NE(rendered, nullptr);
        EXPECT_EQ(PageTextCheck(std::string(rendered, session_->return_text_length), text), "ok\n");
        delete chunk;
    }
}

// An HTML part in each set the platform's converter reads, named as mail
// names it, imports the text Python's email reads of the message; pages
// long enough to be translated in pieces, ISO-2022-JP's with a run of
// Japanese longer than a piece. A set the platform has no id for is read
// by iconv and imported as UTF-8; its names Python's codecs lack are read
// by Python under the set's name.
TEST_F(MimeImportTest, HtmlPartsInEverySetTheConverterReads) {
    const std::string polish = "Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144";
    const std::string japanese = "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3001\u304B\u306A "
                                 "\u30AB\u30CA\u300C\u6F22\u5B57\u300D";
    const std::string turkish = "G\u00FCnayd\u0131n \u201Cd\u00FCnya\u201D \u20AC";
    const std::string euro = "\u20AC \u0153uvre \u0160\u017D";
    const std::string greek = "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5";
    enum Reader { platform, iconv };
    const struct {
        const char* charset;  // as the part names it
        const char* uconv;    // uconv's name of the set ("py:" Python's codec when uconv lacks it)
        std::string text;     // UTF-8, a paragraph's
        Reader reader;
        const char* python;   // Python's codec of the set when it lacks the part's name
    } cases[] = {
        {"iso-8859-2", "ISO-8859-2", polish, platform, ""},
        {"\"ISO_8859-2:1987\"", "ISO-8859-2", polish + " (\u0141\u00F3d\u017A)", platform, ""},
        {"iso-8859-7", "ISO-8859-7", greek, platform, ""},
        {"ISO-8859-9", "ISO-8859-9", "G\u00FCnayd\u0131n d\u00FCnya \u0130\u015F\u0131k \u011Fe\u00E7", platform, ""},
        {"koi8-r", "KOI8-R", "\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445", platform, ""},
        {"shift_jis", "Shift_JIS", japanese, platform, ""},
        {"euc-jp", "EUC-JP", japanese, platform, ""},
        {"iso-2022-jp", "ISO-2022-JP", japanese, platform, ""},
        {"gb2312", "GB2312", "\u7B80\u4F53\u4E2D\u6587 \u6D4B\u8BD5\u6587\u5B57", platform, ""},
        {"GBK", "GBK", "\u4E02\u4E04 \u7B80\u4F53\u4E2D\u6587", platform, ""},
        {"ks_c_5601-1987", "EUC-KR", "\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8", platform, ""},
        {"cp949", "windows-949", "\uB620\uBC29\uAC01\uD558 \uD55C\uAD6D\uC5B4", platform, ""},
        {"big5", "Big5", "\u7E41\u9AD4\u4E2D\u6587 \u6E2C\u8A66", platform, ""},
        // Names longer than twenty characters, read whole.
        {"Extended_UNIX_Code_Packed_Format_for_Japanese", "EUC-JP", japanese, platform, "euc_jp"},
        {"\"csISOLatinCyrillic\"", "ISO-8859-5", "\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451", platform, "iso8859_5"},
        {"iso-8859-13", "ISO-8859-13", "\u017Dalgiris \u0101\u010D\u0113 \u201Elietuvi\u0173\u201D", platform, ""},
        {"windows-1254", "windows-1254", turkish, iconv, ""},
        {"cp1254", "windows-1254", turkish, iconv, ""},
        {"cswindows1254", "windows-1254", turkish, iconv, "cp1254"},
        {"windows-1253", "windows-1253", greek + " \u0386\u20AC", iconv, ""},
        {"windows-1255", "windows-1255", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u20AA", iconv, ""},
        {"windows-1256", "windows-1256", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u067E", iconv, ""},
        {"windows-1257", "windows-1257", "\u017Dalgiris \u0101\u010D\u0113 \u201Elietuvi\u0173\u201D", iconv, ""},
        {"iso-8859-14", "ISO-8859-14", "\u1E80\u1E81 \u0174\u0175 \u1E6A\u1E6B Cymraeg", iconv, ""},
        {"iso-8859-15", "ISO-8859-15", euro, iconv, ""},
        {"ISO_8859-15", "ISO-8859-15", euro, iconv, ""},
        {"latin-9", "ISO-8859-15", euro, iconv, "iso8859_15"},
        {"latin9", "ISO-8859-15", euro, iconv, ""},
        {"l9", "ISO-8859-15", euro, iconv, ""},
        {"csisolatin9", "ISO-8859-15", euro, iconv, "iso8859_15"},
        {"iso-8859-16", "py:iso8859_16", "\u0218\u021B\u0103 \u00EEn \u0102\u00CE\u00C2 \u20AC", iconv, ""},
        {"koi8-u", "KOI8-U", "\u0406\u0457\u0454\u0491 \u0443\u043A\u0440\u0430\u0457\u043D\u0441\u044C\u043A\u0430", iconv, ""},
        {"windows-874", "windows-874", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u20AC", iconv, "cp874"},
        {"x-mac-cyrillic", "x-mac-cyrillic", "\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440", iconv, "mac_cyrillic"},
    };
    // The messages made and read by Python in one run.
    std::string folders;
    for (const auto& c : cases) {
        std::string page = "<html><body>";
        for (int i = 0; i < 80; ++i) page += "<p>" + std::to_string(i) + " " + c.text + "</p>\n";
        std::string run;
        for (int i = 0; i < 120; ++i) run += japanese;
        if (std::string(c.uconv) == "ISO-2022-JP") page += "<p>" + run + "</p>\n";
        page += "</body></html>\n";
        std::string bytes;
        if (std::string(c.uconv).compare(0, 3, "py:") == 0) {
            int encoded = -1;
            bytes = RunCommand("/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(sys.stdin.buffer.read()"
                               ".decode(\"utf-8\").encode(\"" + std::string(c.uconv + 3) + "\"))' < '" +
                                   WriteFile("page.txt", page) + "'",
                               &encoded);
            ASSERT_EQ(encoded, 0) << bytes;
        } else {
            bytes = UconvFromUtf8(page, c.uconv);
        }
        ASSERT_FALSE(bytes.empty()) << kUconvHint;
        ASSERT_GT(bytes.size(), 1537u) << c.charset;
        const std::string folder = dir_.File("set-" + std::to_string(&c - cases));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        std::ofstream(folder + "/page.bin", std::ios::binary) << bytes;
        std::ofstream(folder + "/charset.txt", std::ios::binary) << c.charset;
        if (*c.python) std::ofstream(folder + "/codec.txt", std::ios::binary) << c.python;
        folders += " '" + folder + "'";
    }
    int status = -1;
    std::string said = RunCommand(kPython + "mime/charset_messages.py build" + folders + " 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
    std::string kinds;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) kinds += "html\n";
    ASSERT_EQ(said, kinds);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        FreshNote();
        const std::string folder = dir_.File("set-" + std::to_string(&c - cases));
        for (const std::string& value : PartValues(folder)) AppendValue(value);
        const std::string text = ReadFile(folder + "/text.txt");
        const STATUS connected = Connect();
        EXPECT_EQ(connected, NOERROR);
        if (connected != NOERROR) continue;
        EXPECT_TRUE(item_->IsConnected);
        EXPECT_STREQ(replacementproperties, c.reader == platform ? "CharEncoding='raw' " : "Charset='utf-8");
        // Decoded before the blanks go: a character's last byte may be one.
        EXPECT_EQ(Collapsed(UconvToUtf8(BodyText(), "LMBCS-1")), text);
    }
}

// A part in a set no one names, or in one the platform names but neither
// its converter nor iconv can load here, leaves the message as it came,
// with the converter's status. So does a name longer than any set's, and
// one whose first twenty characters would name another set.
TEST_F(MimeImportTest, PartsInSetsTheConverterCannotReadStayMime) {
    const std::string prolog = WritePart("Content-Type: multipart/alternative; boundary=b\r\n\r\n", "", "--type 1");
    const std::string tooLong = "\"x-" + std::string(100, 'a') + "\"";
    for (const char* charset : {"\"x-unknown-set\"", "T61", "\"ISO_8859-5:1988-----Cyrillic-Extended\"",
                                "ISO_8859-1:1987_____-x", tooLong.c_str()}) {
        SCOPED_TRACE(charset);
        FreshNote();
        AppendValue(prolog);
        AppendValue(WritePart(std::string("Content-Type: text/html; charset=") + charset + "\r\n\r\n",
                              "<p>caf\xE9 \xC0\xE4</p>"));
        const std::string before = NoteItems(note_);
        EXPECT_EQ(Connect(), ERR_NLS_UNKNOWN_CHARSET);
        EXPECT_FALSE(item_->IsConnected);
        EXPECT_EQ(item_->last_status, ERR_NLS_UNKNOWN_CHARSET);
        EXPECT_EQ(NoteItems(note_), before);
    }
}

// An item that is not MIME handed to the conversion holds no HTML part
// either: it stays as it was.
TEST_F(MimeImportTest, ATextItemIsNotConverted) {
    ASSERT_EQ(NSFItemSetText(note_, kBody, "plain words", 11), NOERROR);
    const std::string before = NoteItems(note_);
    EXPECT_EQ(Connect(), NOERROR);  // refused with a message
    EXPECT_FALSE(item_->IsConnected);
    char name[] = "Body";
    char none[] = "";
    EXPECT_EQ(item_->ConvertFromMIMEBackend(0, name, none, 0, none, 0), NOERROR);
    EXPECT_FALSE(item_->IsConnected);
    EXPECT_EQ(NoteItems(note_), before);
    STATUS status = 1;
    PartText("text/html", &status);
    EXPECT_EQ(status, STATUS_NOT_FOUND);
}

// UTF-16 parts made UTF-8 before the text rules: the order by the mark
// even without a set named, pairs of surrogates joined, lone ones and a
// lone last byte replaced.
TEST_F(MimeImportTest, Utf16PartsBecomeUtf8) {
    const struct {
        const char* what;
        const char* headers;
        std::string body;
        const char* text;
    } cases[] = {
        {"little-endian mark, no set named", "Content-Type: text/html\r\n", std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10),
         "<p>\xC3\xA9"},
        {"big-endian mark, no set named", "Content-Type: text/html\r\n", std::string("\xFE\xFF\0<\0p\0>\0\xE9", 10),
         "<p>\xC3\xA9"},
        {"surrogate pair", "Content-Type: text/html; charset=utf-16le\r\n", std::string("a\0\x34\xD8\x1E\xDD", 6),
         "a\xF0\x9D\x84\x9E"},
        {"lone surrogates", "Content-Type: text/html; charset=utf-16be\r\n", std::string("\xDC\x00\0a\xD8\x00\0b", 8),
         "\xEF\xBF\xBD" "a\xEF\xBF\xBD" "b"},
        {"lone last byte", "Content-Type: text/html; charset=utf-16be\r\n", std::string("\0a\0", 3),
         "a\xEF\xBF\xBD"},
        {"line end a blank", "Content-Type: text/html; charset=utf-16be\r\n", std::string("\0a\0\r\0\n\0b", 8), "a b"},
        {"the boundary's line end", "Content-Type: text/html; charset=utf-16le\r\n", std::string("a\0\r\n", 4), "a"},
        {"no set, no mark: bytes as they are", "Content-Type: text/html\r\n", std::string("\xFF<p>", 4), "\xFF<p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, kBody, 4);
        AppendValue(WritePart(std::string(c.headers) + "Content-Transfer-Encoding: binary\r\n\r\n", c.body));
        STATUS status = 1;
        EXPECT_EQ(PartText("text/html", &status), c.text);
        EXPECT_EQ(status, NOERROR);
        EXPECT_STREQ(replacementproperties, std::strstr(c.what, "as they are") ? "" : "Charset='utf-8");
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

// A PNG or BMP image, which the record format holds no picture of, no
// longer keeps the message from converting: it is kept as a file of the
// note, named by its type, beside the message's other files, and the GIF
// and JPEG pictures are placed.
TEST_F(MimeImportTest, ImagesTheImportCannotShowAreKeptAsFiles) {
    const struct {
        const char* name;
        const char* file;   // the image's
        std::string bytes;  // as mime_import_messages.py makes them
    } cases[] = {
        {"png", "file001.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0')},
        {"bmp", "file001.bmp", "BM" + std::string(60, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshNote();
        const std::string folder = Store(c.name);
        ASSERT_EQ(Connect(), NOERROR);
        EXPECT_TRUE(item_->IsConnected);
        EXPECT_EQ(item_->last_status, NOERROR);
        EXPECT_EQ(ItemCount(note_, "$FILE"), 3u);
        EXPECT_EQ(FileBytes(c.file), c.bytes);
        EXPECT_EQ(FileBytes("report.pdf"), ReadFile(folder + "/file-report.pdf"));
        EXPECT_EQ(FileBytes("file002"), ReadFile(folder + "/file-file001"));
        EXPECT_EQ(ExportPictures(folder).size(), 2u);  // the GIF and the JPEG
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
        {"flag-4 name of a file the note lacks", html, "missing.htm", "--flags 7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshNote();
        // Mixed, not related: of a related part a reader looks only at the
        // first, and an image there would leave no body to convert.
        AppendValue(WritePart("Content-Type: multipart/mixed; boundary=b\r\n\r\n", "", "--type 1"));
        AppendValue(WritePart(c.headers, c.body, c.extra));
        // A page after it: the damaged part is what stops the conversion.
        AppendValue(WritePart(html, "<p>page</p>"));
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

// A body libtidy counts an error in (an unclosed comment) is refused by the
// HTML import; the mail stays MIME, every value as it was.
TEST_F(MimeImportTest, ABodyLibtidyCountsAnErrorInLeavesTheMailMime) {
    FreshNote();
    AppendValue(WritePart("Content-Type: multipart/alternative; boundary=b\r\n\r\n", "", "--type 1"));
    AppendValue(WritePart("Content-Type: text/plain; charset=utf-8\r\n\r\n", "words\r\n"));
    AppendValue(WritePart("Content-Type: text/html; charset=utf-8\r\n\r\n", "<p>words <!-- never closed <p>more</p>"));
    const std::string before = NoteItems(note_);
    EXPECT_EQ(Connect(), STATUS_INTERRUPTED);
    EXPECT_FALSE(item_->IsConnected);
    EXPECT_EQ(NoteItems(note_), before);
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
        {"parameter after the charset", "Content-Type: text/html; charset=utf-8;format=flowed", "Charset='utf-8"},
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
    StoreHtmlInFile(name, page);
    char* text = nullptr;
    DWORD length = 0;
    ASSERT_EQ(ExtractMimePart(note_, kBody, "text/html", &text, &length), NOERROR);
    EXPECT_EQ(std::string(text ? text : "", length), expected);
    EXPECT_STREQ(replacementproperties, "CharEncoding='raw' ");
    std::free(text);
    ASSERT_EQ(Connect(), NOERROR);
    EXPECT_TRUE(item_->IsConnected);
}

// Each allocation, lock, attachment and append of a connect failing in
// turn, for a message with inline files and for one whose page is kept in
// a file: a failed connect leaves the note's items as they were, adds no
// $FILE, and leaves the item unconnected with the failure as its last
// status; one that succeeds imports what a connect without failures does.
TEST_F(MimeImportTest, AFailedConnectLeavesTheNoteAsItWas) {
    const struct {
        const char* what;
        void (*arm)(int);
    } switches[] = {
        {"allocation", PlatformTestFailAllocation},
        {"lock", PlatformTestFailLock},
        {"item append", PlatformTestFailItemAppend},
        {"object write", PlatformTestFailObjectWrite},
    };
    const struct {
        const char* what;
        bool pageInFile;
    } messages[] = {{"inline files", false}, {"page in a file", true}};
    std::string page = "<html><body><p>";
    for (int i = 0; i < 200; ++i) page += "kept in a file ";
    page += "</p></body></html>";
    for (const auto& m : messages) {
        const auto store = [&] {
            FreshNote();
            if (m.pageInFile) StoreHtmlInFile("mime1_000000000000000000000002.htm", page);
            else Store("attachments");
        };
        store();
        ASSERT_EQ(Connect(), NOERROR);
        ASSERT_TRUE(item_->IsConnected);
        const std::string good = BodyText();
        const size_t goodFiles = ItemCount(note_, "$FILE");
        ASSERT_NE(Collapsed(good), "");
        for (const auto& s : switches) {
            int failures = 0;
            for (int n = 1; n < 3000; ++n) {
                SCOPED_TRACE(std::string(m.what) + ", " + s.what + " " + std::to_string(n));
                store();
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
                if (status == NOERROR && item_->IsConnected) {
                    // A failure the import rides out.
                    EXPECT_EQ(BodyText(), good);
                    EXPECT_EQ(ItemCount(note_, "$FILE"), goodFiles);
                    continue;
                }
                ++failures;
                EXPECT_NE(status, NOERROR);
                EXPECT_NE(item_->last_status, NOERROR);
                EXPECT_FALSE(item_->IsConnected);
                EXPECT_EQ(NoteItems(note_), before);
                EXPECT_EQ(ItemCount(note_, "$FILE"), m.pageInFile ? 1u : 0u);
            }
            // A page in a file makes no attachment to write.
            if (s.arm != PlatformTestFailObjectWrite || !m.pageInFile) {
                EXPECT_GT(failures, 0) << s.what;
            }
        }
    }
}

// Content-IDs are read without their brackets ("<>" giving an empty one),
// as Python's email names the parts; an image part standing for a file of
// the note that is empty gives 257.
TEST_F(MimeImportTest, ImagePartsAreNamedAndReadAsTheirHeadersSay) {
    const std::string gif = "Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n";
    const struct {
        const char* what;
        std::string headers;
        STATUS status;
        const char* contentId;  // null: no list
    } cases[] = {
        {"bracketed id", gif + "Content-ID: <a@example>\r\n", NOERROR, "a@example"},
        {"empty brackets", gif + "Content-ID: <>\r\n", NOERROR, ""},
        {"one bracket", gif + "Content-ID: <\r\n", NOERROR, "<"},
        {"empty file", gif + "Content-ID: <e@example>\r\nContent-Disposition: attachment; filename=empty.gif\r\n",
         STATUS_INTERRUPTED, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshNote();
        Attach(note_, "empty.gif", "");
        AppendValue(WritePart("Content-Type: multipart/related; boundary=b\r\n\r\n", "", "--type 1"));
        AppendValue(WritePart(c.headers + "\r\n", kGifBase64));
        STATUS status = 1;
        mime_image_storage* images = ExtractMimeImages(note_, kBody, nullptr, &status, session_);
        EXPECT_EQ(status, c.status);
        if (!c.contentId) {
            EXPECT_EQ(images, nullptr);
            continue;
        }
        ASSERT_NE(images, nullptr);
        EXPECT_EQ(images->next, nullptr);
        EXPECT_STREQ(images->content_id, c.contentId);
        FreeMimeImages(images);
    }
}

// Each lock of the image walk failing in turn, the image standing for a
// file of the note: the walk gives the image with the file's bytes, or
// fails; it never passes over the image with 0.
TEST_F(MimeImportTest, AnImageWhoseFileCannotBeReadIsNotPassedOver) {
    const std::string file(40, 'g');
    Attach(note_, "kept.gif", file);
    AppendValue(WritePart("Content-Type: multipart/related; boundary=b\r\n\r\n", "", "--type 1"));
    AppendValue(WritePart("Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <k@example>\r\n"
                          "Content-Disposition: attachment; filename=kept.gif\r\n\r\n",
                          kGifBase64));
    int failures = 0;
    for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE(n);
        PlatformTestResetFailures();
        PlatformTestFailLock(n);
        STATUS status = 1;
        mime_image_storage* images = ExtractMimeImages(note_, kBody, nullptr, &status, session_);
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        if (status != NOERROR) {
            ++failures;
            EXPECT_EQ(images, nullptr);
            continue;
        }
        ASSERT_NE(images, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(images->data), images->length), file);
        FreeMimeImages(images);
        if (!fired) break;
    }
    EXPECT_GT(failures, 1);  // the part's own lock and the file's
}

}  // namespace
