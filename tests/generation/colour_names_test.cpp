// The named web colours against the CSS3 colour names of Python's webcolors
// (tests/generation/css3_colour_names.py does the comparing).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "generation/colour_tables.h"
#include "generation/colour_values.h"
#include "tests/support/run_command.h"

namespace {

// A Python that has webcolors (Debian's python3-webcolors goes with the
// system's own interpreter), or "".
std::string PythonWithWebcolors() {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        std::string command = std::string(python) + " -c 'import webcolors' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) return python;
    }
    return "";
}

TEST(ColourNames, AgreeWithCss3) {
    const std::string python = PythonWithWebcolors();
    ASSERT_FALSE(python.empty()) << "python3 with webcolors (python3-webcolors) is needed: scripts/install-deps";

    char path[] = "/tmp/colour_names_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    int names = 0;
    {
        std::ofstream table(path);
        for (const extended_color_choice& row : ExtendedColorChoices) {
            if (!row.name) break;
            // The colour the name gives when looked up, as RRGGBB.
            const extended_color_choice* found = FindExtendedColorChoice(row.name);
            ASSERT_EQ(&row, found) << row.name;
            const DWORD rgb = TranslateColorToDWORD(found->hex);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X%02X%02X", ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
            table << row.name << ' ' << hex << '\n';
            ++names;
        }
    }
    int status = 0;
    const std::string output =
        RunCommand(python + " " DOVRA_SOURCE_DIR "/tests/generation/css3_colour_names.py " + path + " 2>&1", &status);
    std::remove(path);
    EXPECT_EQ(0, status) << output;
    EXPECT_NE(std::string::npos, output.find("checked " + std::to_string(names))) << output;
}

}  // namespace
