/*
 * Checks the server log and the slots for signal handlers. AddInLogMessageText formats a line,
 * adds the text of the status, and sends the result both to a list in memory, read back through
 * LogLines, and to log.txt in the data directory, where it also gets a time stamp. The handler
 * test installs, reads back, calls and replaces the handler for OS_SIGNAL_MESSAGE.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) lines.push_back(PlatformTestLogLine(i));
    return lines;
}

// Binary mode keeps the line ends as they are in the file, which the pattern in the file test
// matches exactly.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ServerLogTest : public ::testing::Test {
protected:
    // The list outlives a single test, so lines logged by an earlier one would upset the counts
    // and indexes here.
    void SetUp() override { PlatformTestClearLog(); }
    ScratchDataDir scratch_;
};

TEST_F(ServerLogTest, LinesAreFormattedAndCarryTheStatusText) {
    AddInLogMessageText("Plain %d in %s", NOERROR, 12, "file.cpp");
    AddInLogMessageText("Unable to allocate %lu bytes of memory", ERR_MEMORY, 70000ul);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    // A status other than NOERROR is added after ": ", but with an empty text it stands alone
    // without the colon. A null format logs an empty line instead of being dropped.
    AddInLogMessageText("", ERR_ITEM_NOT_FOUND);  // an empty line is the case under test
#pragma GCC diagnostic pop
    AddInLogMessageText(nullptr, NOERROR);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Plain 12 in file.cpp",
                              "Unable to allocate 70000 bytes of memory: Insufficient memory",
                              "Note item not found",
                              "",
                          }));
    // Four lines have indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(PlatformTestLogLine(4), nullptr);
    EXPECT_EQ(PlatformTestLogLine(-1), nullptr);
    PlatformTestClearLog();
    EXPECT_EQ(PlatformTestLogLineCount(), 0);
}

TEST_F(ServerLogTest, LongLinesAreKeptWhole) {
    std::string long_text(20000, 'y');
    AddInLogMessageText("[%s]", NOERROR, long_text.c_str());
    ASSERT_EQ(PlatformTestLogLineCount(), 1);
    EXPECT_EQ(std::string(PlatformTestLogLine(0)), "[" + long_text + "]");
}

TEST_F(ServerLogTest, FileLinesHaveATimeStamp) {
    AddInLogMessageText("first", NOERROR);
    AddInLogMessageText("second %s", ERR_BAD_HANDLE, "line");
    std::string file = ReadFile(scratch_.File("log.txt"));
    std::regex expected(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d first\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d second line: Invalid memory handle\n");
    // regex_match must cover the whole file, so an extra line or a missing final line end fails
    // too.
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
}

TEST_F(ServerLogTest, ListGetsTheLineWhenTheFileCannotBeWritten) {
    // The directory does not exist, so log.txt cannot be opened there. The variable is put back
    // before the assertions, because a failed ASSERT leaves the test at once.
    setenv("NOTES_DATA", scratch_.File("no/such/dir").c_str(), 1);
    AddInLogMessageText("still listed", NOERROR);
    setenv("NOTES_DATA", scratch_.path().c_str(), 1);
    ASSERT_EQ(PlatformTestLogLineCount(), 1);
    EXPECT_STREQ(PlatformTestLogLine(0), "still listed");
}

struct Captured {
    std::string text;
    WORD type = 0;
    int calls = 0;
};
// The handler is a plain function pointer that receives no context, so its results have to go
// through a global.
Captured captured;

STATUS CaptureMessage(const char* message, WORD type) {
    captured.text = message;
    captured.type = type;
    ++captured.calls;
    return NOERROR;
}

// Is not called here; its address just has to differ from CaptureMessage so the two can be told
// apart.
STATUS OtherHandler(const char*, WORD) { return NOERROR; }

TEST(SignalHandlerTest, InstalledHandlerIsReturnedAndCalled) {
    EXPECT_EQ(OSGetSignalHandler(OS_SIGNAL_MESSAGE), nullptr) << "no handler by default";
    void* handler = reinterpret_cast<void*>(&CaptureMessage);
    EXPECT_EQ(OSSetSignalHandler(OS_SIGNAL_MESSAGE, handler), nullptr);
    ASSERT_EQ(OSGetSignalHandler(OS_SIGNAL_MESSAGE), handler);
    EXPECT_EQ(OSGetSignalHandler(4), nullptr) << "other signals are separate";

    // The slot holds a void pointer. It must be cast back to the type the function really has
    // before the call.
    OSSIGMSGPROC proc = reinterpret_cast<OSSIGMSGPROC>(OSGetSignalHandler(OS_SIGNAL_MESSAGE));
    EXPECT_EQ(proc("DOVRA: shown", MSG_TYPE_NOTICE), NOERROR);
    EXPECT_EQ(captured.text, "DOVRA: shown");
    EXPECT_EQ(captured.type, MSG_TYPE_NOTICE);
    EXPECT_EQ(captured.calls, 1);

    void* other = reinterpret_cast<void*>(&OtherHandler);
    // Setting a handler returns the one it replaces: null at first, then handler, then other. The
    // final null empties the slot again for whatever runs next.
    EXPECT_EQ(OSSetSignalHandler(OS_SIGNAL_MESSAGE, other), handler);
    EXPECT_EQ(OSSetSignalHandler(OS_SIGNAL_MESSAGE, nullptr), other);
    EXPECT_EQ(OSGetSignalHandler(OS_SIGNAL_MESSAGE), nullptr);
}

}  // namespace
