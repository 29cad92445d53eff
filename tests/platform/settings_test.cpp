/*
 * Runs the settings calls against a real notes.ini in a scratch data directory: reading texts and
 * integers, adding, replacing and removing lines, and finding the data directory. WriteIni puts
 * raw bytes in the file, the calls read or rewrite it, and Get or ReadIni shows the outcome as a
 * value or as exact bytes. NOTES_INI and NOTES_DATA belong to the whole process, so a test that
 * changes one must put it back before it ends.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/scratch_dir.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Binary mode keeps "\r\n" and a missing last newline just as the test wrote them. The stream
    // closes on return, so the bytes are in the file before the next settings call.
    void WriteIni(const std::string& bytes) {
        std::ofstream out(scratch_.File("notes.ini"), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string ReadIni() {
        std::ifstream in(scratch_.File("notes.ini"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The value, or "<absent>".
    std::string Get(const char* name) {
        // The prefill would show up in the result if a call returned TRUE without writing.
        // "<absent>" keeps a missing setting apart from an empty one.
        char value[256] = "garbage";
        return OSGetEnvironmentString(name, value, sizeof value) ? std::string(value) : "<absent>";
    }

    ScratchDataDir scratch_;
};

TEST_F(SettingsTest, PresentEmptyAndAbsentAreTold) {
    WriteIni("Full=value\nEmpty=\n");
    EXPECT_EQ(Get("Full"), "value");
    EXPECT_EQ(Get("Empty"), "");
    char value[16] = "garbage";
    // The prefilled buffer proves that a failed lookup writes an empty text rather than leaving
    // the old one.
    EXPECT_FALSE(OSGetEnvironmentString("Missing", value, sizeof value));
    EXPECT_STREQ(value, "") << "an absent setting leaves an empty text";
    EXPECT_FALSE(OSGetEnvironmentString(nullptr, value, sizeof value));
    EXPECT_FALSE(OSGetEnvironmentString("", value, sizeof value));
}

TEST_F(SettingsTest, MissingFileHoldsNoSettings) {
    EXPECT_EQ(Get("Anything"), "<absent>");
    EXPECT_EQ(OSGetEnvironmentLong("Anything"), 0);
}

TEST_F(SettingsTest, ValueIsCutToFitTheBufferWithItsNul) {
    WriteIni("Name=abcdef\n");
    char value[8];
    std::memset(value, 'x', sizeof value);
    // The length counts the NUL: with 4, "abc" and its NUL fill value[0] to value[3], so value[4]
    // must still be 'x'.
    EXPECT_TRUE(OSGetEnvironmentString("Name", value, 4));
    EXPECT_STREQ(value, "abc");
    EXPECT_EQ(value[4], 'x') << "nothing written past maxLength";
    EXPECT_TRUE(OSGetEnvironmentString("Name", value, 1));
    EXPECT_STREQ(value, "");
    std::memset(value, 'x', sizeof value);
    // Length 0 has no room even for the NUL, so nothing may be written, yet the setting exists and
    // the answer is still TRUE.
    EXPECT_TRUE(OSGetEnvironmentString("Name", value, 0));
    EXPECT_EQ(value[0], 'x');
    // Seven is six characters and the NUL, the smallest length that holds "abcdef" whole.
    EXPECT_TRUE(OSGetEnvironmentString("Name", value, 7));
    EXPECT_STREQ(value, "abcdef");
}

TEST_F(SettingsTest, NamesIgnoreCaseAndTheFirstLineWins) {
    WriteIni("DovraDebug=2\ndovradebug=3\n");
    EXPECT_EQ(Get("DOVRADEBUG"), "2");
    EXPECT_EQ(OSGetEnvironmentLong("dovraDebug"), 2);
}

TEST_F(SettingsTest, UntidyFilesAreRead) {
    // Blanks around a name are dropped but those in the value stay, so "  Spaced = two \r\n" gives
    // " two " without the carriage return. The line is split at the first '=', which leaves "a=b"
    // as the value of Equals.
    WriteIni(
        "\xEF\xBB\xBF[Notes]\r\n"
        "\r\n"
        "a line without an equals sign\r\n"
        "Crlf=one\r\n"
        "  Spaced = two \r\n"
        "$DovraTempDirectory=/tmp/x\r\n"
        "Equals=a=b\r\n"
        "Last=no newline");
    EXPECT_EQ(Get("Crlf"), "one");
    EXPECT_EQ(Get("Spaced"), " two ");
    EXPECT_EQ(Get("$DovraTempDirectory"), "/tmp/x");
    EXPECT_EQ(Get("Equals"), "a=b");
    EXPECT_EQ(Get("Last"), "no newline");
    EXPECT_EQ(Get("[Notes]"), "<absent>");
    EXPECT_EQ(Get("a line without an equals sign"), "<absent>");
}

TEST_F(SettingsTest, ChangesBetweenCallsTakeEffect) {
    // A reader that kept the file's content and checked only its size and time would miss the
    // second write, and one that kept it after removal would miss the third step.
    WriteIni("Flag=1\n");
    EXPECT_EQ(OSGetEnvironmentLong("Flag"), 1);
    WriteIni("Flag=2\n");  // same size, same second
    EXPECT_EQ(OSGetEnvironmentLong("Flag"), 2);
    std::remove(scratch_.File("notes.ini").c_str());
    EXPECT_EQ(OSGetEnvironmentLong("Flag"), 0);
}

TEST_F(SettingsTest, NumbersAreTheLeadingInteger) {
    // Reading skips leading blanks, takes a sign and decimal digits, and stops at the first other
    // character: " 42abc" gives 42, and "0x10" gives 0 because it stops at the 'x'.
    struct Case {
        const char* text;
        long expected;
    } cases[] = {
        {"12", 12}, {"-7", -7}, {"+5", 5}, {" 42abc", 42}, {"abc", 0}, {"", 0},
        {"0x10", 0}, {"99999999999", LONG_MAX}, {"-99999999999", LONG_MIN},
    };
    for (const Case& c : cases) {
        WriteIni(std::string("Number=") + c.text + "\n");
        EXPECT_EQ(OSGetEnvironmentLong("Number"), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(OSGetEnvironmentLong(nullptr), 0);
}

TEST_F(SettingsTest, NotesIniVariableNamesTheFile) {
    WriteIni("Where=data directory\n");
    std::string other = scratch_.File("other.ini");
    // The unnamed stream is destroyed at the end of the statement, so the file is complete before
    // NOTES_INI points to it.
    std::ofstream(other) << "Where=elsewhere\n";
    setenv("NOTES_INI", other.c_str(), 1);
    EXPECT_EQ(Get("Where"), "elsewhere");
    unsetenv("NOTES_INI");
    EXPECT_EQ(Get("Where"), "data directory");
}

TEST_F(SettingsTest, SetterAddsReplacesAndRemovesKeepingOtherLines) {
    OSSetEnvironmentVariable("First", "1");  // no file yet
    EXPECT_EQ(ReadIni(), "First=1\n");

    WriteIni("[Notes]\r\nKeep=this \r\nTarget=old\r\n; comment\r\ntarget=duplicate\r\n");
    // The first line that matches in any case is rewritten in place with the caller's spelling,
    // and the later duplicate is dropped. The blank after "this" and the "\r\n" endings survive.
    OSSetEnvironmentVariable("TARGET", "new");
    EXPECT_EQ(ReadIni(), "[Notes]\r\nKeep=this \r\nTARGET=new\r\n; comment\r\n");
    EXPECT_EQ(Get("target"), "new");

    // An empty value is stored as "Added=", while a null value, as below, removes the line.
    OSSetEnvironmentVariable("Added", "");
    EXPECT_EQ(ReadIni(), "[Notes]\r\nKeep=this \r\nTARGET=new\r\n; comment\r\nAdded=\r\n");
    EXPECT_EQ(Get("Added"), "");

    OSSetEnvironmentVariable("Target", nullptr);
    EXPECT_EQ(ReadIni(), "[Notes]\r\nKeep=this \r\n; comment\r\nAdded=\r\n");
    EXPECT_EQ(Get("Target"), "<absent>");

    // The unfinished last line must be given its newline first, or the two settings would run
    // together as "NoNewline=xNext=y".
    WriteIni("NoNewline=x");
    OSSetEnvironmentVariable("Next", "y");
    EXPECT_EQ(ReadIni(), "NoNewline=x\nNext=y\n");
}

TEST_F(SettingsTest, SetterRefusesNamesAndValuesThatWouldBreakTheFile) {
    WriteIni("Keep=1\n");
    PlatformTestClearLog();
    // These names could not be read back as written: '=' and a newline split the line elsewhere, a
    // bracketed line is no setting, and the reader drops blanks around a name.
    const char* badNames[] = {nullptr, "", "A=B", "Line\nBreak", "[Notes]", " Padded", "Padded "};
    for (const char* name : badNames) OSSetEnvironmentVariable(name, "x");
    OSSetEnvironmentVariable("Good", "two\nlines");
    OSSetEnvironmentVariable("Good", "cr\r");
    EXPECT_EQ(ReadIni(), "Keep=1\n");
    // One line for each refusal: seven names and two values.
    EXPECT_EQ(PlatformTestLogLineCount(), 9);
}

TEST_F(SettingsTest, SetterDoesNotReplaceAFileItCannotRead) {
    std::string dir = scratch_.File("ini-dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    setenv("NOTES_INI", dir.c_str(), 1);
    PlatformTestClearLog();
    OSSetEnvironmentVariable("Name", "value");
    // Done before the first check below, because a failing ASSERT leaves the test at once and
    // would leave NOTES_INI set for later tests.
    unsetenv("NOTES_INI");
    struct stat info;
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    ASSERT_EQ(PlatformTestLogLineCount(), 1);
    EXPECT_NE(std::string(PlatformTestLogLine(0)).find("Unable to write the settings file"), std::string::npos);
}

TEST_F(SettingsTest, DataDirectoryComesFromTheEnvironment) {
    // Room for the longest accepted path, 256 characters, and its NUL.
    char path[257];
    std::string expected = scratch_.path();
    EXPECT_EQ(OSGetDataDirectory(path), expected.size());
    EXPECT_EQ(std::string(path), expected);

    setenv("NOTES_DATA", (expected + "//").c_str(), 1);
    OSGetDataDirectory(path);
    EXPECT_EQ(std::string(path), expected) << "no trailing '/'";

    unsetenv("NOTES_DATA");
    OSGetDataDirectory(path);
    EXPECT_STREQ(path, "/var/lib/dovra/notesdata");

    // The slash and 255 letters make 256 characters, the longest that fits; the extra "e" further
    // down makes 257.
    std::string longest = "/" + std::string(255, 'd');
    setenv("NOTES_DATA", longest.c_str(), 1);
    EXPECT_EQ(OSGetDataDirectory(path), 256);
    EXPECT_EQ(std::string(path), longest);

    setenv("NOTES_DATA", (longest + "e").c_str(), 1);
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(OSGetDataDirectory(path), 0) << "a path that does not fit is refused, not cut";
    EXPECT_STREQ(path, "");
    EXPECT_EQ(OSGetDataDirectory(nullptr), 0);
    setenv("NOTES_DATA", expected.c_str(), 1);
}

}  // namespace
