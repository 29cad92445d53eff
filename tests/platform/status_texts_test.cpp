// Every status the stand-in can return has a text of its own; the codes are
// read from platform/status.h, so codes added there later are covered too.
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "platform/status.h"

namespace {

// The buffer is fixed and starts unset, so length must be from 1 to 256 for the returned text to
// be valid.
std::string Text(STATUS status, WORD length = 256) {
    char buffer[256];
    OSLoadString(NULLHANDLE, status, buffer, length);
    return buffer;
}

std::map<std::string, unsigned long> CodesInStatusHeader() {
    std::ifstream header(std::string(DOVRA_SOURCE_DIR) + "/platform/status.h");
    // Matches only defines of the form ((STATUS)number), in hex or decimal. A code defined through
    // another macro is not collected.
    std::regex define("^\\s*#\\s*define\\s+(\\w+)\\s+\\(\\(STATUS\\)\\s*(0[xX][0-9A-Fa-f]+|\\d+)\\s*\\)");
    std::map<std::string, unsigned long> codes;
    std::string line;
    std::smatch match;
    while (std::getline(header, line))
        if (std::regex_search(line, match, define)) codes[match[1]] = std::stoul(match[2], nullptr, 0);
    return codes;
}

TEST(StatusTextTest, EveryCodeOfTheHeaderHasItsOwnText) {
    std::map<std::string, unsigned long> codes = CodesInStatusHeader();
    // An unreadable header gives an empty map, and the loop below would then pass without checking
    // anything.
    ASSERT_GT(codes.count("ERR_MEMORY"), 0u) << "status.h could not be read";
    std::map<unsigned long, std::string> seen;
    for (const auto& code : codes) {
        SCOPED_TRACE(code.first);
        EXPECT_LT(code.second, 0x4000u) << "codes fit in the low 14 bits";
        std::string text = Text(static_cast<STATUS>(code.second));
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("Unknown status"), std::string::npos);
        // emplace leaves an existing entry alone, so on a duplicate value earlier.first is the
        // code seen before, and the message can name it.
        auto earlier = seen.emplace(code.second, code.first);
        EXPECT_TRUE(earlier.second) << "same value as " << earlier.first->second;
    }
}

TEST(StatusTextTest, KnownUnknownAndFlaggedStatuses) {
    EXPECT_EQ(Text(546), "Note item not found");
    EXPECT_EQ(Text(ERR_MEMORY), "Insufficient memory");
    // The top two bits are masked off before the lookup, so 0x8000 and 0xC000 change nothing.
    EXPECT_EQ(Text(static_cast<STATUS>(0x8000 | ERR_MEMORY)), "Insufficient memory") << "flag bits are ignored";
    EXPECT_EQ(Text(263), "Out of memory");
    EXPECT_EQ(Text(0x3FFE), "Unknown status 0x3FFE");
    EXPECT_EQ(Text(0xC000 | 0x3FFE), "Unknown status 0x3FFE") << "flag bits are ignored here too";
    // The number is padded to four hex digits.
    EXPECT_EQ(Text(0), "Unknown status 0x0000");
}

TEST(StatusTextTest, TextIsCutToTheBuffer) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Length 5 holds "Note" and its NUL, and the result 4 leaves the NUL out. Nothing is written
    // from buffer[5] on.
    EXPECT_EQ(OSLoadString(NULLHANDLE, 546, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Note");
    EXPECT_EQ(buffer[5], 'x');
    EXPECT_EQ(OSLoadString(NULLHANDLE, 546, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(OSLoadString(NULLHANDLE, 546, nullptr, 100), 0);
    EXPECT_EQ(OSLoadString(NULLHANDLE, 546, buffer, 0), 0);
}

}  // namespace
