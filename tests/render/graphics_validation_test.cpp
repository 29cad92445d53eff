// Whole documents holding pictures, checked against the W3C DTDs (XHTML 1.0
// with xmllint, HTML 4.01 with onsgmls), and the pictures of a stored body
// (its image positions as the loader keeps them).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "platform/db_testing.h"
#include "core/content_id.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/graphic_render_records.h"
#include "tests/support/image_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/validation_bodies.h"

namespace {

using cdbytes::Bytes;
using dtdcheck::Have;
using dtdcheck::kSgmlCatalog;
using dtdcheck::Onsgmls;
using dtdcheck::WithoutAllowed;
using dtdcheck::Xmllint;
namespace g = graphicbytes;
// Streamed after the tool or package name in the ASSERT messages, so a machine without the checker
// reports what to install instead of a puzzling validation failure.
const char* const kHint = dtdcheck::kInstallHint;

// The img tags that carry no alt on purpose: without WAICompliant=Yes (an
// empty alt would change what a screen reader says), and under it for a
// storage link's picture, which the writer gives no alt text.
const std::vector<std::string> kNoAltXhtml = {"does not carry attribute alt"};
// The onsgmls counterpart of the list above, worded as that tool reports the absent attribute.
// WithoutAllowed gets one list or the other, so the texts must follow the messages of the tool
// they belong to.
const std::vector<std::string> kNoAltHtml = {"\"ALT\" not specified"};

using validationbodies::Picture;

// Seven renderings per stored body, the empty string being the default one. Just the second entry
// names WAICompliant, so it is the one where Wai() returns true and the strict comparison can
// apply.
const char* const kOptionSets[] = {
    "", "WAICompliant=Yes", "UsePTags=Yes", "ImageRelativeToPage=Yes", "AutoQuoteHTMLParams=Yes",
    "StandardFontTags=Yes", "BlankAltString=x",
};

// Adds two shorthands to the base fixture, which supplies StoreBody, Rendered and the note_,
// chunk_, db_ and dir_ members the tests below use.
class GraphicsValidation : public ChunkOnNoteFixture {
protected:
    std::string Render(const char* format, const std::string& properties) { return Rendered(format, properties); }
    // Looks for the option's name and ignores its value, so a set in kOptionSets should name
    // WAICompliant just to turn it on: "WAICompliant=No" would count as true as well.
    static bool Wai(const char* options) { return std::string(options).find("WAICompliant") != std::string::npos; }
};

// Stores each graphics body once and renders it under the seven option sets. The checker's
// messages are compared with an empty string, so a failure prints the messages themselves along
// with the body, the options and the document.
TEST_F(GraphicsValidation, XhtmlDocumentsValidate) {
    ASSERT_TRUE(Have("xmllint")) << "xmllint" << kHint;
    // The DTDs come from this directory, so its absence stops the test here rather than letting it
    // surface as validation errors in the documents.
    ASSERT_EQ(access("/usr/share/xml/w3c-sgml-lib", F_OK), 0) << "w3c-sgml-lib" << kHint;
    for (const validationbodies::body& b : validationbodies::Group(validationbodies::kGraphics)) {
        StoreBody(b.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string text = Render("xhtml", options);
            // Guards against an empty success: a document that lost its picture could validate
            // without testing an img tag at all.
            ASSERT_NE(text.find("<img"), std::string::npos) << b.name << " " << options << "\n" << text;
            // Two conditions must hold before a picture without alt counts as an error: the option
            // set asks for WAI output and the body is marked as one whose pictures then get alt
            // text. A storage link's picture under WAICompliant=Yes therefore still has its
            // message filtered out.
            const bool strict = Wai(options) && b.altUnderWai;
            const std::string messages = Xmllint(text);
            EXPECT_EQ(strict ? messages : WithoutAllowed(messages, kNoAltXhtml), "")
                << b.name << " " << options << "\n" << text;
        }
    }
}

// The same grid of bodies and option sets as the XHTML test, rendered as HTML and read by onsgmls.
// The tool and its catalog are checked first, because without them the messages would say nothing
// about the markup.
TEST_F(GraphicsValidation, HtmlDocumentsValidate) {
    ASSERT_TRUE(Have("onsgmls")) << "onsgmls" << kHint;
    ASSERT_EQ(access(kSgmlCatalog, F_OK), 0) << "w3c-sgml-lib" << kHint;
    for (const validationbodies::body& b : validationbodies::Group(validationbodies::kGraphics)) {
        StoreBody(b.records, "Everything");
        for (const char* options : kOptionSets) {
            const std::string text = Render("HTML", options);
            const bool strict = Wai(options) && b.altUnderWai;
            const std::string messages = Onsgmls(text);
            EXPECT_EQ(strict ? messages : WithoutAllowed(messages, kNoAltHtml), "")
                << b.name << " " << options << "\n" << text;
        }
    }
}

// A stored body keeps the position of each picture: in MIME mode the
// source is the quoted cid: text that the MIME writer names its part by.
TEST_F(GraphicsValidation, StoredPictureInMimeModeIsAQuotedCid) {
    StoreBody(Picture(g::SmallGif(), 1, 5, 3), "Everything");
    char buffer[8192] = {0};
    // Goes in as the space available, one less than the array so that a final zero byte remains,
    // and comes back as the length written, which is how the string below is built.
    unsigned long room = sizeof buffer - 1;
    int flags[4] = {0, 0, 0, 0};
    int collapse = 0;
    char attachment[256] = {0};
    chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), const_cast<char*>(""), 0, buffer, &room, 2,
                               attachment, nullptr, const_cast<char*>(""), nullptr, nullptr, flags, &collapse);
    const std::string text(buffer, room);
    // The text sought stops after the position, 000001 followed by 000020, which agrees with the
    // values 1 and 0x20 given to ImageContentIdText further down. What follows depends on the
    // note's identifier and is left open.
    EXPECT_NE(text.find("<img src=\"cid:_1_000001000020"), std::string::npos) << text;
}

// Names that are no name tokens cannot validate as img names; the document
// stays well-formed, and each src read back names the file written.
TEST_F(GraphicsValidation, HostileNamesReadBackAsTheFilesWritten) {
    ASSERT_TRUE(Have("xmllint") && Have("python3")) << kHint;
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/dovra-images-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    // Pairs a stored picture name with the file it must become. In "../up" both dots and the slash
    // turn into underscores and the extension is added, giving "___up.gif"; quotes, angle brackets
    // and the ampersand stay, and a name that already ends in .gif gets no second extension.
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"my \"pic\" <1>.gif", "my \"pic\" <1>.gif"},
        {"../up", "___up.gif"},
        {"a/b&c", "a_b&c.gif"},
        {"/abs", "_abs.gif"},
    };
    for (const auto& item : cases) {
        StoreBody(Picture(g::SmallGif(), 1, 5, 3, {g::IdName("", "", "", "", "", item.name)}), "Everything");
        const std::string text =
            Render("xhtml", "ImageHandling=DISK ImageUseName=Yes ImageDirectory=" + directory);
        EXPECT_EQ(dtdcheck::XmllintWellFormed(text), "") << text;
        const std::string source = directory + "/page.html";
        std::ofstream(source) << text;
        // The script prints the src values it parsed. No ImageURLDirectory is set, so a src is the
        // bare file name once its escapes are undone, and comparing the whole output with one line
        // also proves that the document has a single picture source.
        const std::string srcs = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/support/graphic_render_srcs.py < '" + source + "'");
        EXPECT_EQ(srcs, std::string(item.file) + "\n") << text;
        struct stat info;
        EXPECT_EQ(stat((directory + "/" + item.file).c_str(), &info), 0) << item.file;
    }
    // The checks inside the loop are EXPECTs, which do not return, so a failing case still reaches
    // this removal.
    RunCommand("rm -rf '" + directory + "'");
}

}  // namespace

namespace {

// The src of each img of a document as urlsplit parts, one line each.
std::string SourceParts(const std::string& directory, const std::string& text) {
    const std::string source = directory + "/srcs.html";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the command reads it. The file is overwritten at each call.
    std::ofstream(source) << text;
    return RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/support/graphic_render_srcs.py --parts < '" + source + "'");
}

// Zero-pads each word to eight digits, so the result is 32 characters whatever the values: {1, 2,
// 3, 4} gives 00000001000000020000000300000004. The 40-byte buffer has room for that and the
// terminator.
std::string Hex32(const DWORD words[4]) {
    char text[40];
    std::snprintf(text, sizeof text, "%.8lx%.8lx%.8lx%.8lx", static_cast<unsigned long>(words[0]),
                  static_cast<unsigned long>(words[1]), static_cast<unsigned long>(words[2]),
                  static_cast<unsigned long>(words[3]));
    return text;
}

// Each source form, as a browser's URL parser reads it back: scheme, host,
// path, query and fragment; the files the DISK forms name exist.
TEST_F(GraphicsValidation, SourcesReadBackAsTheirForms) {
    ASSERT_TRUE(Have("python3")) << kHint;
    const std::string directory = dir_.File("images");
    StoreBody(Picture(g::SmallGif(), 1, 5, 3, {g::IdName("", "", "", "", "", "pic one")}), "Everything");
    ORIGINATORID oid{};
    NSFNoteGetInfo(note_, _NOTE_OID, &oid);
    // The identifier's text takes the higher-indexed word of each pair first, file part before
    // note part. The expected URLs and file names depend on this order.
    const DWORD words[4] = {oid.File.Innards[1], oid.File.Innards[0], oid.Note.Innards[1], oid.Note.Innards[0]};
    const std::string unid = Hex32(words);
    // The lower-case form of the value given to UseUNID= below, since the URL is expected to carry
    // it in lower case.
    const std::string given = "0123456789abcdeffedcba9876543210";
    const std::string disk = "ImageHandling=DISK ImageDirectory=" + directory;
    // The parts are joined by tabs, so an empty field still holds its place:
    // "\t\tBody_1_20.gif\t\t" has no scheme, host, query or fragment. A drive directory such as
    // c:\web must read back as scheme file, host "c:" and a path starting at /web.
    const struct {
        const char* name;
        std::string properties;
        bool mime;
        std::string parts;  // scheme, host, path, query, fragment
        std::string file;   // inside the image directory
    } cases[] = {
        {"web URL", "", false, "\t\t/test.nsf/0/" + unid + "/Body/1.20\tOpenElement&FieldElemFormat=gif\t", ""},
        {"web URL with UseUNID=", "UseUNID=0123456789ABCDEFFEDCBA9876543210", false,
         "\t\t/test.nsf/0/" + given + "/Body/1.20\tOpenElement&FieldElemFormat=gif\t", ""},
        {"web URL relative to the page", "ImageRelativeToPage=Yes", false,
         "\t\t/test.nsf/Body/1.20\tOpenElement&FieldElemFormat=gif\t", ""},
        {"MIME cid:", "", true,
         "cid\t\t" + ImageContentIdText(1, 1, 0x20, oid.Note.Innards[1], oid.Note.Innards[0]) + "\t\t", ""},
        {"DISK", disk, false, "\t\tBody_1_20.gif\t\t", "Body_1_20.gif"},
        {"DISK with ImageURLDirectory=", disk + " ImageURLDirectory=/web/img", false,
         "\t\t/web/img/Body_1_20.gif\t\t", "Body_1_20.gif"},
        {"DISK with a drive ImageURLDirectory=", disk + " ImageURLDirectory=c:\\web", false,
         "file\tc:\t/web/Body_1_20.gif\t\t", "Body_1_20.gif"},
        {"DISK with ImageUseName=", disk + " ImageUseName=Yes ImageURLDirectory=/web", false,
         "\t\t/web/pic one.gif\t\t", "pic one.gif"},
        {"DISK with ImageUNIDAsFolder=", disk + " ImageUNIDAsFolder=Yes ImageURLDirectory=/web", false,
         "\t\t/web/" + unid + "/Body_1_20.gif\t\t", unid + "/Body_1_20.gif"},
        {"DISK with DefaultSubdirectory=", disk + " DefaultSubdirectory=sub ImageURLDirectory=/web", false,
         "\t\t/web/sub/Body_1_20.gif\t\t", "sub/Body_1_20.gif"},
        {"RESOURCE", "ImageHandling=RESOURCE ImageURLDirectory=/web", false,
         "\t\t/web/" + unid + "_Body_1_20.gif\tOpenImageResource\t", ""},
    };
    for (const auto& item : cases) {
        std::string text;
        // The cid: form comes from GenerateHTMLToMime alone, so this case takes the buffer route,
        // where room again carries the space in and the length out. The other cases go through
        // Render and are also checked for well-formedness.
        if (item.mime) {
            std::vector<char> buffer(16384, '\0');
            unsigned long room = static_cast<unsigned long>(buffer.size() - 1);
            int flags[4] = {0, 0, 0, 0};
            int collapse = 0;
            char attachment[256] = {0};
            chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), const_cast<char*>(""), 0, buffer.data(), &room,
                                       2, attachment, nullptr, const_cast<char*>(""), nullptr, nullptr, flags,
                                       &collapse);
            text.assign(buffer.data(), room);
        } else {
            text = Render("xhtml", item.properties);
            EXPECT_EQ(dtdcheck::XmllintWellFormed(text), "") << item.name;
        }
        EXPECT_EQ(SourceParts(dir_.path(), text), item.parts + "\n") << item.name << "\n" << text;
        // An empty file field marks the forms that are not expected to leave a file in the image
        // directory.
        if (!item.file.empty()) {
            struct stat info;
            EXPECT_EQ(stat((directory + "/" + item.file).c_str(), &info), 0) << item.name << ": " << item.file;
        }
    }
}

}  // namespace

namespace {

// Every item of a note: name, flags and value bytes, in order.
std::string NoteItems(NOTEHANDLE note) {
    std::string out;
    // The lambda captures nothing so that it can serve as a plain callback; the output string
    // travels through the last parameter. Names and values are appended by length, since values
    // are raw bytes that may hold zeros.
    NSFItemScan(
        note,
        [](WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD length, void* parameter) -> STATUS {
            std::string* text = static_cast<std::string*>(parameter);
            text->append(name, nameLength).append(1, '/').append(std::to_string(flags)).append(1, '=');
            text->append(static_cast<const char*>(value), length).append(1, '\n');
            return NOERROR;
        },
        &out);
    return out;
}

// ImageHandling=RESOURCE writes the picture into the image database only:
// the rendered note keeps its items, open and stored, and is not saved.
TEST_F(GraphicsValidation, ResourceHandlingLeavesTheNoteAsItWas) {
    StoreBody(Picture(g::SmallGif(), 1, 5, 3), "Everything");
    PlatformTestSetClock(1700000000, 0);
    ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note_, _NOTE_ID, &id);
    TIMEDATE saved{};
    NSFNoteGetInfo(note_, _NOTE_MODIFIED, &saved);
    const std::string items = NoteItems(note_);
    // Makes sure the dump really covers the body; otherwise the equality checks below could hold
    // while saying nothing about it.
    ASSERT_NE(items.find("Body/"), std::string::npos);

    // The clock moves on 3600 seconds between the save and the rendering, so a save made while
    // rendering would leave a different modified time for the comparison at the end to catch.
    PlatformTestSetClock(1700003600, 0);
    const std::string text = Render("HTML", "ImageHandling=RESOURCE");
    PlatformTestClearClock();
    ORIGINATORID oid{};
    NSFNoteGetInfo(note_, _NOTE_OID, &oid);
    const DWORD words[4] = {oid.File.Innards[1], oid.File.Innards[0], oid.Note.Innards[1], oid.Note.Innards[0]};
    const std::string name = Hex32(words) + "_Body_1_20.gif";
    EXPECT_NE(text.find("<img src=\"" + name + "?OpenImageResource\""), std::string::npos) << text;
    NOTEID resource = 0;
    // Shows that the picture did reach the database, as a design note under the name the src uses.
    // Without this a rendering that stored nothing would pass the unchanged-note checks.
    EXPECT_EQ(NIFFindDesignNote(db_, name.c_str(), NOTE_CLASS_FORM, &resource), NOERROR);

    EXPECT_EQ(NoteItems(note_), items);
    // The open note could be intact while the stored one was rewritten, so the note is opened
    // again from the database by its id and both its items and its modified time are compared.
    NOTEHANDLE stored = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &stored), NOERROR);
    EXPECT_EQ(NoteItems(stored), items);
    TIMEDATE modified{};
    NSFNoteGetInfo(stored, _NOTE_MODIFIED, &modified);
    EXPECT_EQ(std::memcmp(&modified, &saved, sizeof saved), 0);
    NSFNoteClose(stored);
}

}  // namespace
