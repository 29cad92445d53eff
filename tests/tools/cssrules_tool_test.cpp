// The cssrules tool run as a separate process: the rules of a sheet, and a
// property's value for every element of a page with its style element and
// linked sheet.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs the cssrules binary through a shell command and compares its whole printed output and exit
// code with literal text, so a change in spacing or indentation fails a test. Write puts sheets
// and pages into a scratch folder, and Tool or the stricter local run turns the wait status into
// an exit code, giving -1 when the process did not exit normally. Between them the tests cover
// both modes, sheet and html, and the exit codes 0, 1 and 2.
std::string Tool(const std::string& arguments, int* exit_code) {
    int status = 0;
    // Standard error is dropped here, so the texts compared are standard output alone.
    std::string out = RunCommand(std::string(DOVRA_EMULATOR) + " " DOVRA_BINARY_DIR "/tools/cssrules " + arguments +
                                     " 2>/dev/null",
                                 &status);
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

void Write(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal assertion leaves only this helper: the calling test goes on, without the file.
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

TEST(CssRulesTool, PrintsTheRulesOfASheet) {
    ScratchDataDir dir;
    // The comma splits the first rule in two that share one block. A selector is listed from its
    // last element outwards, so "div p.note" prints p before div. The @import after a rule yields
    // no rule and no number, which makes .x rule 3.
    Write(dir.File("a.css"), "div p.note, h1 { color: red } @import url(x.css); .x{margin:0}");
    int code = -1;
    EXPECT_EQ(Tool("sheet " + dir.File("a.css"), &code),
              "rule 1: element \"p\" class \"note\" < element \"div\" class \"\" { color: red }\n"
              "rule 2: element \"h1\" class \"\" { color: red }\n"
              "rule 3: element \"\" class \"x\" {margin:0}\n");
    EXPECT_EQ(code, 0);
}

TEST(CssRulesTool, PrintsAPropertyForEveryElement) {
    ScratchDataDir dir;
    Write(dir.File("site.css"), "h1 { color: navy }\n");
    // Each value has its own source: the first p matches only p.note, as it is outside the div; b
    // gets "div p"; c matches that too, but its style attribute wins; h1 takes navy from the
    // linked sheet, named relative to the page.
    Write(dir.File("page.html"),
          "<html><head><title>t</title><style>p.note{color:red} div p { color: green }</style>"
          "<link rel=\"stylesheet\" href=\"site.css\"></head><body><p class=\"note\">a</p>"
          "<div><p>b</p><p style=\"color: blue\">c</p></div><h1>x</h1></body></html>\n");
    int code = -1;
    EXPECT_EQ(Tool("html " + dir.File("page.html") + " color", &code),
              "html: (none)\n"
              "  head: (none)\n"
              "    title: (none)\n"
              "    style: (none)\n"
              "    link: (none)\n"
              "  body: (none)\n"
              "    p: red\n"
              "    div: (none)\n"
              "      p: green\n"
              "      p: blue\n"
              "    h1: navy\n");
    EXPECT_EQ(code, 0);
}

// Devices, FIFOs, folders and over-size files are no sheets: refused at
// once (a time limit turns a hang into a failure), as sheet files and as
// a page's linked sheets, and the page's values still come.
TEST(CssRulesTool, OnlyBoundedRegularFilesAreRead) {
    ScratchDataDir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe.css").c_str(), 0600), 0);
    // 13 bytes of rule plus 1048576 spaces, just over 1 MiB. The rule stands first, so reading
    // even a truncated part would turn the page's h1 red.
    Write(dir.File("big.css"), "h1{color:red}" + std::string(1024 * 1024, ' '));
    auto run = [](const std::string& arguments, int* exit_code) {
        int status = 0;
        // When the limit strikes, timeout exits with 124, which fails the checks for 1 and 0.
        // Standard error is merged in because the messages are checked as well.
        std::string out = RunCommand("timeout 60 " + std::string(DOVRA_EMULATOR) + " " DOVRA_BINARY_DIR
                                     "/tools/cssrules " + arguments + " 2>&1",
                                     &status);
        *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return out;
    };
    for (const std::string& sheet : {std::string("/dev/zero"), std::string("/dev/urandom"), dir.File("pipe.css"),
                                     dir.path(), dir.File("big.css")}) {
        SCOPED_TRACE(sheet);
        int code = -1;
        const std::string out = run("sheet " + sheet, &code);
        EXPECT_EQ(code, 1);
        // 22 characters of message plus the first one of the path make 23.
        EXPECT_EQ(out.substr(0, 23), "cssrules: cannot read " + sheet.substr(0, 1)) << out;
        EXPECT_TRUE(out.find(": not a regular file\n") != std::string::npos ||
                    out.find(": too large\n") != std::string::npos)
            << out;
        Write(dir.File("page.html"), "<html><head><title>t</title><link rel=\"stylesheet\" href=\"" + sheet +
                                         "\"></head><body><h1>x</h1></body></html>\n");
        EXPECT_EQ(run("html " + dir.File("page.html") + " color", &code),
                  "style sheets: status 259\n"
                  "html: (none)\n"
                  "  head: (none)\n"
                  "    title: (none)\n"
                  "    link: (none)\n"
                  "  body: (none)\n"
                  "    h1: (none)\n");
        EXPECT_EQ(code, 0);
    }
}

TEST(CssRulesTool, WrongUseAndMissingFiles) {
    int code = -1;
    Tool("", &code);
    EXPECT_EQ(code, 2);
    Tool("sheet /nonexistent/a.css", &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Tool("help", &code).substr(0, 6), "usage:");
    EXPECT_EQ(code, 0);
}

}  // namespace
