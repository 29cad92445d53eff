// Filter libraries: the notes.ini entry that serves a file, the library's
// call through the stand-in (the test library of tests/filter_library
// records what it receives), its failures on the status line, and the
// native image conversion into "CONVRTED.CD".
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "generation/filter_libraries.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/image_bytes.h"
#include "tests/support/message_capture.h"
#include "tests/support/note_fixture.h"

namespace {

// DOVRA_BINARY_DIR must be a string literal, since it is joined to the path by literal
// concatenation.
const char kFilterPath[] = DOVRA_BINARY_DIR "/tests/filter_library/libtest_filter.so";

// What the test library recorded about its latest call. The defaults stand for no call at all.
struct Call {
    int count = 0;
    std::string file_name;
    uint32_t word = 0;
    uint16_t flag = 0;
    uint32_t module = 0;
    std::string argument;
    std::string path;
};

// SetUp builds on the base fixture's directory and TearDown undoes the steps in reverse, with the
// base last.
class FilterTest : public ItemOnNoteFixture {
protected:
    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        // Held open, so that the library's record of its last call outlives
        // each load and free of the call under test.
        library_ = dlopen(kFilterPath, RTLD_NOW);
        ASSERT_NE(library_, nullptr) << dlerror();
        // One library under two names. Tests pass the part between "lib" and ".so", such as
        // TESTFILTER.
        for (const char* name : {"libTESTFILTER.so", "libTESTIJPEG.so"})
            ASSERT_EQ(symlink(kFilterPath, dir_.File(name).c_str()), 0);
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);  // where "CONVRTED.CD" goes
        // Started last, so that messages from the preparation don't count.
        capture_.Start();
    }
    void TearDown() override {
        capture_.Stop();
        // EXPECT and not ASSERT, so that the library is still closed and the base still torn down
        // if this fails. Later tests need the old working directory for their relative paths.
        EXPECT_EQ(chdir(cwd_), 0);
        dlclose(library_);
        ItemOnNoteFixture::TearDown();
    }
    Call LastCall() {
        typedef int (*Reader)(char*, uint32_t*, uint16_t*, uint32_t*, char*, char*, size_t);
        // The loader treats the symlinks and kFilterPath as one file, so this handle sees the same
        // variables that the call under test wrote.
        Reader reader = reinterpret_cast<Reader>(dlsym(library_, "TestFilterLastCall"));
        Call call;
        // Without the reader function the default Call is returned, and the callers' comparisons
        // fail without a crash.
        if (!reader) return call;
        // Zero-filled, so each buffer is an empty string until the reader writes to it.
        std::vector<char> name(1024), argument(1024), path(1024);
        call.count = reader(name.data(), &call.word, &call.flag, &call.module, argument.data(), path.data(), 1024);
        call.file_name = name.data();
        call.argument = argument.data();
        call.path = path.data();
        return call;
    }
    std::string WriteCd(const char* name) {
        std::string path = dir_.File(name);
        cdbytes::Bytes file;
        // A CD file begins with the word 1, ahead of its first record.
        cdbytes::PutWord(file, 1);
        cdbytes::AppendRecord(file, cdbytes::Text("converted"));
        // EXPECT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(imgbytes::WriteFile(path, file));
        return path;
    }

    void* library_ = nullptr;
    char cwd_[4096];
    MessageCapture capture_;
};

TEST_F(FilterTest, EntriesServeFilesByTheirExtension) {
    // The fields are description, a number, library, argument and then the extensions. The numbers
    // used here have gaps and go up to 99, so the search must not stop at the first missing entry.
    OSSetEnvironmentVariable("EDITIMP1", "Lotus 1-2-3,0,_ILOTUS,,.WK1,.WK3,");
    OSSetEnvironmentVariable("EDITIMP2", "JPEG Image,0,_IJPEG,,.JPG,.JPEG,");
    OSSetEnvironmentVariable("EDITIMP5", "Windows .BMP pictures,0,_IBMP,-x,.XYZ,");
    OSSetEnvironmentVariable("EDITIMP7", "Broken,0,_IBROKEN.PDF");
    OSSetEnvironmentVariable("EDITIMP99", "Last,0,_ILAST,last,.LST");
    OSSetEnvironmentVariable("EDITEXP1", "Rich text,0,_XRTF,arg,.RTF,");
    struct Case {
        const char* name;
        // 1 searches the EDITIMP entries and 0 the EDITEXP ones, which is why doc.rtf is found
        // only with 0.
        WORD import;
        // 1 means that the name is itself an extension with its dot, such as ".wk3".
        WORD isExtension;
        WORD found;
        const char* library;
        const char* argument;
    };
    // Extensions match in either case. The description is searched too: scan.bmp finds _IBMP
    // through "Windows .BMP pictures", though that entry lists only .XYZ.
    const Case cases[] = {
        {"photo.jpg", 1, 0, 1, "_IJPEG", ""},
        {"/dir/Photo.JpEg", 1, 0, 1, "_IJPEG", ""},
        {"scan.bmp", 1, 0, 1, "_IBMP", "-x"},  // only the description names it
        {"noextension", 1, 0, 0, "", ""},
        {"doc.pdf", 1, 0, 0, "", ""},  // fewer than four fields
        {".wk3", 1, 1, 1, "_ILOTUS", ""},
        {"list.lst", 1, 0, 1, "_ILAST", "last"},
        {"doc.rtf", 1, 0, 0, "", ""},
        {"doc.rtf", 0, 0, 1, "_XRTF", "arg"},
        {"", 1, 1, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char name[64];
        std::snprintf(name, sizeof name, "%s", c.name);
        // Filled beforehand, so the rows without a match prove that both outputs are emptied.
        char library[64] = "junk", argument[64] = "junk";
        EXPECT_EQ(DetermineImportExportDLL(session_, name, library, sizeof library, argument, sizeof argument,
                                           c.import, c.isExtension),
                  c.found);
        EXPECT_STREQ(library, c.library);
        EXPECT_STREQ(argument, c.argument);
        EXPECT_STREQ(name, c.name);  // the caller's name keeps its case
    }
    char small[4];
    // Four bytes hold three characters and the terminator, so "_IJPEG" is cut to "_IJ" and the
    // entry still counts as found. A null argument buffer of size 0 is accepted.
    EXPECT_EQ(DetermineImportExportDLL(session_, "a.jpg", small, sizeof small, nullptr, 0, 1, 0), 1);
    EXPECT_STREQ(small, "_IJ");
}

TEST_F(FilterTest, ImportCallsTheLibraryWithTheControlBlock) {
    const std::string source = WriteCd("source.cd");
    const std::string cd = dir_.File("default.cd");
    const std::string input = dir_.File("Picture.MixedCase.JPG");
    // The test library acts on its argument text: "copy=" makes it copy that file to its output.
    const std::string argument = "copy=" + source;
    char output[FILTER_FILE_NAME_SIZE] = "junk";
    ASSERT_EQ(ImportFile(process_, input.c_str(), "TESTFILTER", argument.c_str(), output, 0, cd.c_str()), NOERROR);
    Call call = LastCall();
    // The library receives the default CD path as its file name, while the picture's path arrives
    // separately and with its case unchanged.
    EXPECT_EQ(call.file_name, cd);
    EXPECT_EQ(call.word, FILTER_IMPORT_WORD);
    EXPECT_EQ(call.flag, FILTER_CALL_KIND);
    EXPECT_GE(call.module, 0xF0000000u);
    EXPECT_EQ(call.argument, argument);
    EXPECT_EQ(call.path, input);
    EXPECT_EQ(std::string(output), cd);
    EXPECT_EQ(imgbytes::ReadFile(cd), imgbytes::ReadFile(source));
    EXPECT_NE(ProcAddress, nullptr);
}

TEST_F(FilterTest, OutputNameLeftUnterminatedIsCut) {
    const std::string source = WriteCd("source.cd");
    char output[FILTER_FILE_NAME_SIZE + 8];
    // No terminator anywhere in the buffer, so the one that ends the string must come from
    // ImportFile. The 8 extra bytes would make an uncut name longer than 255.
    std::memset(output, 'z', sizeof output);
    const std::string argument = "fill;copy=" + source;
    ASSERT_EQ(ImportFile(process_, "in.x", "TESTFILTER", argument.c_str(), output, 0, dir_.File("a.cd").c_str()),
              NOERROR);
    EXPECT_EQ(std::strlen(output), 255u);
}

TEST_F(FilterTest, FailingLibraryShowsItsOwnText) {
    char output[FILTER_FILE_NAME_SIZE];
    // The library's own status, 1234, comes back unchanged.
    EXPECT_EQ(ImportFile(process_, "in.x", "TESTFILTER", "fail=1234;text=Cannot convert the picture", output, 0,
                         dir_.File("a.cd").c_str()),
              1234);
    EXPECT_EQ(CapturedMessages(), (std::vector<std::string>{"Cannot convert the picture"}));
    EXPECT_STREQ(session_->message_text, "Cannot convert the picture");
    // After a failure the output name is empty, so a caller has no file to pick up.
    EXPECT_STREQ(output, "");
}

TEST_F(FilterTest, LibrariesThatCannotBeLoadedGiveTheStandInStatus) {
    char output[FILTER_FILE_NAME_SIZE];
    EXPECT_EQ(ImportFile(process_, "in.x", "NOSUCHFILTER", "", output, 0, "a.cd"), ERR_LIBRARY_NOT_FOUND);
    // zlib can be loaded but lacks the filter's entry point, which gives a different status from a
    // library that isn't found.
    EXPECT_EQ(ImportFile(process_, "in.x", "libz.so.1", "", output, 0, "a.cd"), ERR_LIBRARY_ENTRY_NOT_FOUND);
    EXPECT_EQ(ExportFile(session_, "out.x", "NOSUCHFILTER", "", output, "a.cd"), ERR_LIBRARY_NOT_FOUND);
    HMODULE module = NULLHANDLE;
    // An empty name and a null handle pointer are both refused with 1028.
    EXPECT_EQ(LoadModuleForLibrary("", &module), 1028);
    EXPECT_EQ(LoadModuleForLibrary("TESTFILTER", nullptr), 1028);
    ASSERT_EQ(LoadModuleForLibrary("TESTFILTER", &module), NOERROR);
    // A successful load leaves the module with the caller, who has to free it.
    EXPECT_EQ(OSFreeLibrary(module), NOERROR);
    // Load failures are only returned. A message appears when the library itself fails.
    EXPECT_TRUE(CapturedMessages().empty());
}

TEST_F(FilterTest, ExportRunsTheLibraryOverTheCdFile) {
    const std::string cd = WriteCd("export.cd");
    const std::string target = dir_.File("Target.RTF");
    char output[FILTER_FILE_NAME_SIZE];
    ASSERT_EQ(ExportFile(session_, target.c_str(), "TESTFILTER", "export", output, cd.c_str()), NOERROR);
    // With "export" the test library copies the CD file to the target, so equal bytes show that
    // both paths arrived.
    EXPECT_EQ(imgbytes::ReadFile(target), imgbytes::ReadFile(cd));
    // The output name is the CD file that was read, not the target.
    EXPECT_EQ(std::string(output), cd);
    EXPECT_EQ(LastCall().path, target);
}

TEST_F(FilterTest, ExportFailureTextFitsTheMessageText) {
    // "DOVRA: " and a library text longer than the buffer: cut, with the NUL
    // inside the message text.
    const std::string argument = "fail=77;text=" + std::string(5000, 'x');
    // A marker in another text of the session: an overrun of message_text that reached it would
    // change the Q.
    session_->property_text[0] = 'Q';
    char output[FILTER_FILE_NAME_SIZE];
    EXPECT_EQ(ExportFile(session_, "out.x", "TESTFILTER", argument.c_str(), output, "a.cd"), 77);
    EXPECT_EQ(std::strlen(session_->message_text), size_t(SESSION_TEXT_SIZE - 1));
    // Export puts this prefix before the library's text, whereas a failed import shows the text
    // bare.
    EXPECT_EQ(std::string(session_->message_text, 7), "DOVRA: ");
    EXPECT_EQ(session_->property_text[0], 'Q');
    ASSERT_EQ(CapturedMessages().size(), 1u);
    EXPECT_EQ(CapturedMessages()[0], session_->message_text);
}

TEST_F(FilterTest, NativeJpegBecomesConvrtedCd) {
    const std::string source = WriteCd("source.cd");
    const std::string jpeg = dir_.File("photo.jpg");
    ASSERT_TRUE(imgbytes::WriteFile(jpeg, imgbytes::Jpeg(0xC0, 64, 48, 25000)));
    const std::string filterOut = dir_.File("filter.cd");
    // "out=" makes the library report a file other than the "a.cd" it was given, so the test can
    // see what becomes of that file.
    const std::string argument = "copy=" + source + ";out=" + filterOut;
    char output[FILTER_FILE_NAME_SIZE];
    ASSERT_EQ(ImportFile(process_, jpeg.c_str(), "TESTIJPEG", argument.c_str(), output, 1, "a.cd"), NOERROR);
    EXPECT_STREQ(output, "CONVRTED.CD");
    EXPECT_NE(access(filterOut.c_str(), F_OK), 0);  // replaced
    // The records' signatures, read from the layout: the word 1, then
    // records padded to even.
    const imgbytes::Bytes cd = imgbytes::ReadFile("CONVRTED.CD");
    ASSERT_GE(cd.size(), 2u);
    EXPECT_EQ(cd[0] | (cd[1] << 8), 1);
    std::vector<WORD> signatures;
    // Six bytes are the longest header, a signature word and a four-byte length, so a shorter rest
    // can't be read as a record.
    for (size_t at = 2; at + 6 <= cd.size();) {
        WORD signature = static_cast<WORD>(cd[at] | (cd[at + 1] << 8));
        // The signature's high byte selects the length: 0xFF means a word follows, 0 means a
        // four-byte length follows, and another value is the length itself. Of the four bytes
        // three are read, enough for records below 16 MB.
        size_t length = (signature >> 8) == 0xFF ? size_t(cd[at + 2] | (cd[at + 3] << 8))
                        : (signature >> 8) == 0  ? size_t(cd[at + 2] | (cd[at + 3] << 8) | (cd[at + 4] << 16))
                                                 : size_t(signature >> 8);
        signatures.push_back(signature);
        // A length of 0 would keep the loop at the same place forever.
        ASSERT_GT(length, 0u);
        // An odd length is followed by a pad byte, so a record of 7 bytes advances by 8.
        at += length + (length & 1);
    }
    EXPECT_EQ(signatures, (std::vector<WORD>{0x99, 0x7D, 0x7C, 0x7C, 0x7C}));
}

TEST_F(FilterTest, GraphicThatConvertsToNothingKeepsTheFilterOutput) {
    const std::string source = WriteCd("source.cd");
    const std::string jpeg = dir_.File("broken.jpg");
    // A JPEG without a frame header gives no image group.
    imgbytes::Bytes bytes = imgbytes::Jpeg(0xC0, 64, 48, 4000);
    // The first two bytes, the JPEG start marker, stay in place. The rest is overwritten, so the
    // file begins like a JPEG but has no segments.
    for (size_t i = 2; i < bytes.size(); ++i) bytes[i] = 0x11;
    ASSERT_TRUE(imgbytes::WriteFile(jpeg, bytes));
    const std::string filterOut = dir_.File("filter.cd");
    const std::string argument = "copy=" + source + ";out=" + filterOut;
    char output[FILTER_FILE_NAME_SIZE];
    ASSERT_EQ(ImportFile(process_, jpeg.c_str(), "TESTIJPEG", argument.c_str(), output, 1, "a.cd"), NOERROR);
    // A picture that can't be converted is no error: the call succeeds and reports the library's
    // own file.
    EXPECT_EQ(std::string(output), filterOut);
    EXPECT_EQ(imgbytes::ReadFile(filterOut), imgbytes::ReadFile(source));
    EXPECT_NE(access("CONVRTED.CD", F_OK), 0);
}

}  // namespace
