// The router program as a user meets it: deposit, send and list, each run
// as its own process over a scratch data directory, with a small add-in in
// place of the gateway.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/database.h"
#include "platform/status.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Starts the built router program once per command and checks its exit status and printed text.
// The fixture's Memo writes source notes to memo.nsf in the test process and closes the database;
// Run then launches the router in the scratch directory. Processes share state through database
// files alone: deposit puts a memo in mail.box, send moves it on to delivered.nsf or holds it, and
// list shows both. The tests therefore depend on that order of commands.
const char kRouter[] = DOVRA_BINARY_DIR "/tools/router";
const char kHandler[] = DOVRA_BINARY_DIR "/tests/router_handler/librouter_handler.so";

class RouterToolTest : public ::testing::Test {
protected:
    // The add-in path travels in DOVRA_LIBRARY. An empty library still sets the variable, to an
    // empty string, which is how a test asks for the router's default gateway. The arguments are
    // pasted in unquoted, so the shell splits them into words.
    ToolRun Run(const std::string& arguments, const std::string& library = kHandler) {
        std::string command = "cd '" + dir_.path() + "' && DOVRA_LIBRARY='" + library + "' " + DOVRA_EMULATOR + " " +
                              kRouter + " " + arguments;
        return RunTool(command, dir_.File("stderr.txt"));
    }

    // A memo in memo.nsf with the extra text item; its note id.
    NOTEID Memo(const char* name = nullptr, const char* value = nullptr, bool withBody = false) {
        // The first Memo of a test finds no file and creates it; a second finds it, and the open
        // made in this condition is then the one used.
        if (NSFDbOpen("memo.nsf", &db_) == ERR_DB_NOT_FOUND) {
            EXPECT_EQ(NSFDbCreate("memo.nsf", 0, FALSE), NOERROR);
            EXPECT_EQ(NSFDbOpen("memo.nsf", &db_), NOERROR);
        }
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        NSFItemSetText(note, "Form", "Memo", 0xFFFF);
        NSFItemSetText(note, "Subject", "Hello", 0xFFFF);
        // 15 is the length of the address without its terminator. 0xFFFF in the calls around it
        // tells the platform that the text ends at its null byte.
        NSFItemAppendTextList(note, "EnterSendTo", "ann@example.org", 15, TRUE);
        if (name) NSFItemSetText(note, name, value, 0xFFFF);
        if (withBody) {
            // The definition with id 1 comes before the reference to id 1, so the paragraph has a
            // style to name.
            EXPECT_EQ(AppendBody(note, {cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1),
                                        cdbytes::Text(LmbcsFromUtf8("Hello from the router."))}),
                      NOERROR);
        }
        NOTEID id = 0;
        EXPECT_EQ(SaveAndClose(note, &id), NOERROR);
        // Closed before returning, so the note is written and the router opens the database
        // afresh. The reset handle lets the next call open it again.
        NSFDbClose(db_);
        db_ = NULLHANDLE;
        return id;
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
};

TEST_F(RouterToolTest, DepositsSendsAndListsTheMail) {
    NOTEID sent = Memo();
    // The extra item is the sole difference between the two memos, and it makes the test add-in
    // hold this one.
    NOTEID held = Memo("HoldMe", "1");
    for (NOTEID id : {sent, held}) {
        ToolRun run = Run("deposit memo.nsf " + std::to_string(id));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(std::regex_search(run.out, std::regex("^deposited as note 0x[0-9A-F]{8} of mail\\.box\n$")))
            << run.out;
    }
    ToolRun list = Run("list");
    EXPECT_EQ(list.exit_code, 0) << list.err;
    // Both rows must stand under mail.box, and nothing may follow the delivered.nsf heading:
    // deposit queues mail without sending it.
    const std::regex waiting("mail\\.box\n(  0x[0-9A-F]{8}  [0-9A-F]{32}  -             none       -\n){2}"
                             "delivered\\.nsf\n$");
    EXPECT_TRUE(std::regex_search(list.out, waiting)) << list.out;

    ToolRun send = Run("send");
    EXPECT_EQ(send.exit_code, 0) << send.err;
    EXPECT_EQ(send.out, "delivered 1, held 1\n");

    list = Run("list");
    // The held memo stays in mail.box, now marked HOLD; the other has left it for delivered.nsf
    // and carries no mark.
    const std::regex after("mail\\.box\n  0x[0-9A-F]{8}  [0-9A-F]{32}  HOLD          none       -\n"
                           "delivered\\.nsf\n  0x[0-9A-F]{8}  [0-9A-F]{32}  -             none       -\n$");
    EXPECT_TRUE(std::regex_search(list.out, after)) << list.out;
}

TEST_F(RouterToolTest, RunsTheGatewayOfThisBuildByDefault) {
    NOTEID id = Memo(nullptr, nullptr, true);
    ToolRun run = Run("deposit memo.nsf " + std::to_string(id), "");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The gateway served the process by its name, rendered the mail and stamped it.
    EXPECT_NE(run.err.find("log: Ostrel Gateway: Outbound MIME rendering enabled"), std::string::npos) << run.err;
    ToolRun send = Run("send", "");
    EXPECT_EQ(send.out, "delivered 1, held 0\n") << send.err;
    ToolRun list = Run("list", "");
    // No row may stand between the two headings. The last two columns, "none" and "-" with the
    // test add-in, now show MIME and a date and time.
    const std::regex delivered("mail\\.box\ndelivered\\.nsf\n  0x[0-9A-F]{8}  [0-9A-F]{32}  -             MIME       "
                               "\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d [AP]M\n$");
    EXPECT_TRUE(std::regex_search(list.out, delivered)) << list.out;
}

TEST_F(RouterToolTest, WrongUseAndFailuresSaySo) {
    struct Case {
        std::string arguments;
        std::string library;
        int exit_code;
        const char* err;  // a text standard error holds
    };
    // Exit status 2 is for arguments the router can't accept, 1 for a command that was understood
    // but failed. The last two rows repeat one command because a row checks a single text.
    const Case cases[] = {
        {"", kHandler, 2, "usage: router"},
        {"deposit memo.nsf", kHandler, 2, "usage: router"},
        {"deposit memo.nsf four", kHandler, 2, "usage: router"},
        {"send now", kHandler, 2, "usage: router"},
        {"deposit missing.nsf 4", kHandler, 1, "router: missing.nsf: "},
        {"send", "/nonexistent/libdovra.so", 1, "router: start: "},
        {"send", "/nonexistent/libdovra.so", 1, "log: Router: Unable to load /nonexistent/libdovra.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ToolRun run = Run(c.arguments, c.library);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    ToolRun help = Run("help");
    EXPECT_EQ(help.exit_code, 0);
    // rfind with position 0 matches only at the start, so the usage must open the output.
    EXPECT_EQ(help.out.rfind("usage: router", 0), 0u);
}

TEST_F(RouterToolTest, LinksOnlyThePlatformAndLoadsTheProductAtRunTime) {
    // readelf -d lists the shared libraries fixed at link time. The product library must not be
    // among them, since DOVRA_LIBRARY chooses the one to load when the router starts.
    std::string dynamic = RunCommand(std::string("readelf -dW '") + kRouter + "'");
    const std::regex needsPlatform("\\(NEEDED\\) +Shared library: \\[libnotes\\.so\\]");
    EXPECT_TRUE(std::regex_search(dynamic, needsPlatform)) << dynamic;
    EXPECT_EQ(dynamic.find("libdovra"), std::string::npos) << dynamic;
}

}  // namespace
