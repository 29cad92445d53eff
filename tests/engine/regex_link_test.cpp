// The replacement text of a regular-expression match.
#include <gtest/gtest.h>

#include <string>

#include "engine/regex_link.h"

namespace {

TEST(GenerateBufferFromRegexPattern, PatternsTable) {
    const char subject[] = "hello world";
    const regex_span matches[] = {{0, 11}, {0, 5}, {6, 11}};
    const struct {
        const char* pattern;
        WORD count;
        const char* want;
    } cases[] = {
        {"", 3, "hello world"},           // the whole match
        {"$2 $1", 3, "world hello"},      // groups by number
        {"<$1>", 2, "<hello>"},
        {"$2", 2, "$2"},                  // past the groups: copied as it is
        {"\\$1", 3, "\\$1"},              // after a backslash
        {"cost $", 3, "cost $"},          // last character
        {"$10", 3, "hello0"},             // two digits only when they name a group
        {"$x", 3, "$x"},
    };
    for (const auto& c : cases) {
        char out[64];
        const WORD length = GenerateBufferFromRegexPattern(out, sizeof out, subject, sizeof subject - 1, matches,
                                                           c.count, c.pattern);
        EXPECT_STREQ(out, c.want) << c.pattern;
        EXPECT_EQ(length, std::string(c.want).size()) << c.pattern;
    }
}

// Offsets from outside are not trusted, and the output is bounded.
TEST(GenerateBufferFromRegexPattern, BadSpansAndSmallOutput) {
    const char subject[] = "abc";
    const regex_span matches[] = {{0, 3}, {2, 100}, {-5, 1}, {3, 1}, {3, 3}};
    char out[32];
    EXPECT_EQ(GenerateBufferFromRegexPattern(out, sizeof out, subject, 3, matches, 5, "[$1][$2][$3][$4]"), 8);
    EXPECT_STREQ(out, "[][][][]");
    char small[4];
    EXPECT_EQ(GenerateBufferFromRegexPattern(small, sizeof small, subject, 3, matches, 5, "$0$0"), 3);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(GenerateBufferFromRegexPattern(small, sizeof small, subject, 3, matches, 5, ""), 3);
    EXPECT_EQ(GenerateBufferFromRegexPattern(nullptr, 10, subject, 3, matches, 5, ""), 0);
    EXPECT_EQ(GenerateBufferFromRegexPattern(out, sizeof out, subject, 3, nullptr, 0, ""), 0);
    EXPECT_STREQ(out, "");
}

}  // namespace
