/*
 * Runs the script afresh and compares its output with the stored file byte for byte.
 */
#include "tests/support/script_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_command.h"

void ExpectStoredFileIsScriptOutput(const char* script, const char* stored) {
    // The skip returns from this function only; the calling test body carries on.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
    int status = 0;
    const std::string generated =
        RunCommand(std::string("python3 ") + DOVRA_SOURCE_DIR + "/" + script, &status);
    ASSERT_EQ(status, 0) << script;
    std::ifstream file(std::string(DOVRA_SOURCE_DIR) + "/" + stored, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    // EXPECT_TRUE keeps both whole texts out of the failure message.
    EXPECT_TRUE(generated == contents.str()) << stored << " is not what " << script << " writes";
}
