// The command-line tools as a user meets them: each run as its own process,
// with its standard output, standard error and exit status read apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/database.h"
#include "platform/status.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Starts the command-line tools through a shell and holds them to one convention: exit status 0
// for success or help, 1 for a failed operation, 2 for wrong use. Tests that need data create
// rt.nsf in the test process, save a note and close the database before a tool opens it by name
// and decimal note id. The import test then checks htmlimport's result by reading it back with
// cdrecords. Exists serves the checks that a run left nothing behind.
bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class ToolsTest : public ::testing::Test {
protected:
    // Runs tools/<tool> with the arguments (shell words) in the scratch
    // directory, with environment assignments before it.
    ToolRun Run(const std::string& tool, const std::string& arguments, const std::string& environment = "") {
        // The assignments must stand directly before the program word, after the cd, because the
        // shell then gives them to that one command. An empty environment leaves just a space, and
        // the tool inherits the test's own variables.
        std::string command = "cd '" + dir_.path() + "' && " + environment + " " + DOVRA_EMULATOR + " " +
                              DOVRA_BINARY_DIR + "/tools/" + tool + " " + arguments;
        // Tells a command that could not be launched from a tool that ran and returned a failing
        // status; the first is reported here, the second is left to the test.
        bool started = false;
        ToolRun run = RunTool(command, dir_.File("stderr.txt"), &started);
        if (!started) ADD_FAILURE() << "cannot run " << command;
        return run;
    }

    ScratchDataDir dir_;
};

TEST_F(ToolsTest, HelpGoesToStandardOutputAndRunsNothing) {
    struct Case {
        const char* tool;
        const char* arguments;
        const char* mustNotExist;  // what running the words as a command would make
    };
    // The words after a command are the risky ones: "create --help" would make a database called
    // --help if the command were acted on before the request for help was seen.
    const Case cases[] = {
        {"nsf", "--help", nullptr},
        {"nsf", "help", nullptr},
        {"nsf", "-h", nullptr},
        {"nsf", "help create", "create"},
        {"nsf", "create --help", "--help"},
        {"cdrecords", "--help", nullptr},
        {"cdrecords", "help", nullptr},
        {"htmlimport", "--help", nullptr},
        {"htmlimport", "help", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        ToolRun run = Run(c.tool, c.arguments);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        // A match at position 0 means the usage is the first thing printed, with the tool's own
        // name in it.
        EXPECT_EQ(run.out.rfind(std::string("usage: ") + c.tool + " ", 0), 0u) << run.out;
        // Where the paths it takes are looked for.
        EXPECT_NE(run.out.find("relative to the data directory, $NOTES_DATA"), std::string::npos) << run.out;
        if (std::string(c.tool) == "nsf") {
            EXPECT_NE(run.out.find("relative to the current directory"), std::string::npos) << run.out;
        }
        if (c.mustNotExist) {
            EXPECT_FALSE(Exists(dir_.File(c.mustNotExist)));
        }
    }
}

TEST_F(ToolsTest, WrongUseShowsTheUsageOnStandardError) {
    struct Case {
        const char* tool;
        const char* arguments;
    };
    // Each row has a missing word, an unknown command or format, or a note id that is not a
    // number. No x.nsf exists here, so status 2 rather than 1 also shows that the arguments are
    // judged before the database is opened.
    const Case cases[] = {
        {"nsf", ""}, {"nsf", "create"}, {"nsf", "frob x.nsf"}, {"cdrecords", ""}, {"cdrecords", "x.nsf 4"},
        {"htmlimport", ""}, {"htmlimport", "x.nsf 4 Body frob in.txt"}, {"htmlimport", "x.nsf four Body text in.txt"},
        {"htmltree", ""}, {"htmltree", "frob page.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        ToolRun run = Run(c.tool, c.arguments);
        EXPECT_EQ(run.exit_code, 2);
        // Nothing goes to standard output, so a script that reads the result does not take the
        // usage for data.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(std::string("usage: ") + c.tool), std::string::npos) << run.err;
    }
}

TEST_F(ToolsTest, CdrecordsSaysWhenTheItemIsMissing) {
    ASSERT_EQ(NSFDbCreate("rt.nsf", 0, FALSE), NOERROR);
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("rt.nsf", &db), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    // The item holds a single text record, so its name and its quoted text can be looked for in
    // the output without regard to order.
    ASSERT_EQ(AppendBody(note, {cdbytes::Text("hi")}), NOERROR);
    NOTEID id = 0;
    ASSERT_EQ(SaveAndClose(note, &id), NOERROR);
    // The note is saved and the database closed before the tool, a separate process, opens it.
    NSFDbClose(db);
    std::string prefix = "rt.nsf " + std::to_string(id) + " ";

    ToolRun present = Run("cdrecords", prefix + "Body");
    EXPECT_EQ(present.exit_code, 0) << present.err;
    EXPECT_NE(present.out.find("TEXT"), std::string::npos) << present.out;
    EXPECT_NE(present.out.find("\"hi\""), std::string::npos) << present.out;

    ToolRun missing = Run("cdrecords", prefix + "Other");
    EXPECT_EQ(missing.exit_code, 1);
    // An item that is not there loads as an empty list without an error; cdrecords turns that into
    // a failure before it prints a line.
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("Other: Note item not found"), std::string::npos) << missing.err;
}

TEST_F(ToolsTest, AMissingDataDirectoryIsNamedWithNotesData) {
    std::string missing = dir_.File("not-made");
    struct Case {
        const char* tool;
        const char* arguments;
    };
    const Case cases[] = {{"nsf", "create x.nsf"},
                          {"nsf", "notes x.nsf"},
                          {"cdrecords", "x.nsf 4 Body"},
                          {"htmlimport", "x.nsf 4 Body text in.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        // The variable is changed for the child process alone; the test process keeps its own data
        // directory.
        ToolRun run = Run(c.tool, c.arguments, "NOTES_DATA='" + missing + "'");
        EXPECT_EQ(run.exit_code, 1);
        // Two texts are expected: the platform's message for the database, and the hint that the
        // directory itself is the cause.
        EXPECT_NE(run.err.find("x.nsf: Database file does not exist"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the data directory " + missing + " named by NOTES_DATA does not exist"),
                  std::string::npos)
            << run.err;
        // A directory that NOTES_DATA names is not made: a misspelt name
        // would otherwise become an empty data directory.
        EXPECT_FALSE(Exists(missing));
    }
    // An absolute path does not depend on the data directory.
    ToolRun absolute = Run("nsf", "notes '" + dir_.File("none.nsf") + "'", "NOTES_DATA='" + missing + "'");
    EXPECT_EQ(absolute.exit_code, 1);
    EXPECT_EQ(absolute.err.find("NOTES_DATA"), std::string::npos) << absolute.err;
}

// A text file imported into an item, as cdrecords then shows it; an HTML
// file that is missing says why.
TEST_F(ToolsTest, HtmlimportImportsTextAndHtmlFilesAndTellsTheStatus) {
    ASSERT_EQ(NSFDbCreate("rt.nsf", 0, FALSE), NOERROR);
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("rt.nsf", &db), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    // The note gets its id when it is first saved, so the id is read after the update. The note
    // has no Body item yet; the import makes it.
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    NSFDbClose(db);
    // The file mixes a CR LF pair, a lone CR and a last line without an end. With LineLength=4,
    // "one" and "two" stay whole and the five letters of "three" come out as "thr" and "ee".
    std::ofstream(dir_.File("in.txt"), std::ios::binary) << "one\r\ntwo\rthree";
    const std::string prefix = "rt.nsf " + std::to_string(id) + " Body ";

    ToolRun text = Run("htmlimport", prefix + "text in.txt LineLength=4");
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, "status 0\nextended error 0\n");
    ToolRun shown = Run("cdrecords", "rt.nsf " + std::to_string(id) + " Body");
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    size_t at = 0;
    for (const char* piece : {"\"one\"", "\"two\"", "\"thr\"", "\"ee\""}) {
        // Each search starts where the last piece was found, which enforces the order. After a
        // miss the position is npos, so the later pieces fail too.
        at = shown.out.find(piece, at);
        EXPECT_NE(at, std::string::npos) << piece << " in order in\n" << shown.out;
    }

    // An HTML page into another item of the note: its text in order.
    std::ofstream(dir_.File("page.htm"), std::ios::binary) << "<h1>Title</h1><p>body <b>bold</b></p>";
    ToolRun html = Run("htmlimport", "rt.nsf " + std::to_string(id) + " Page html page.htm");
    EXPECT_EQ(html.exit_code, 0) << html.err;
    EXPECT_EQ(html.out, "status 0\nextended error 0\n");
    ToolRun page = Run("cdrecords", "rt.nsf " + std::to_string(id) + " Page");
    EXPECT_EQ(page.exit_code, 0) << page.err;
    at = 0;
    // cdrecords prints the font fields just before the quoted text, so the last piece ties
    // attribute 0x01 and size 10 to the words inside the b element.
    for (const char* piece : {"\"Title\"", "\"body \"", "attrib=0x01 color=0 size=10 \"bold\""}) {
        at = page.out.find(piece, at);
        EXPECT_NE(at, std::string::npos) << piece << " in order in\n" << page.out;
    }

    ToolRun missing = Run("htmlimport", prefix + "html missing.htm");
    EXPECT_EQ(missing.exit_code, 1);
    // The two status lines go to standard output on failure as well; the exit status is what tells
    // the cases apart.
    EXPECT_EQ(missing.out, "status 259\nextended error 20032\n");
}

}  // namespace
