// The gateway's text, identifier and file helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "gateway/startup.h"
#include "gateway/utilities.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/scratch_dir.h"

namespace {

// The size counts the terminating zero: "hello" with size 5 keeps four letters, and size 1 leaves
// only the terminator. A null source acts as an empty string.
TEST(GatewayUtilities, StrdncpyCutsAndTerminates) {
    struct Case {
        const char* source;
        int size;
        const char* expected;
    };
    const Case cases[] = {
        {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
        {"hello", 1, ""},       {"", 4, ""},           {nullptr, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char target[12];
        // The fill makes a stray write visible. The largest size is 10, so target[size] stays
        // inside the 12 bytes.
        std::memset(target, 'x', sizeof target);
        EXPECT_EQ(strdncpy(target, c.source, c.size), target);
        EXPECT_STREQ(target, c.expected);
        EXPECT_EQ(target[c.size], 'x');  // nothing written past size
    }
    char untouched[4] = "abc";
    // With size 0 there is no room even for the terminator, so the target must stay as it was.
    strdncpy(untouched, "zzz", 0);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(strdncpy(nullptr, "a", 3), nullptr);
}

TEST(GatewayUtilities, UpperCase) {
    // An array and not a pointer to a literal, because the text is changed in place. The byte E4
    // lies outside ASCII and must pass through unchanged, while the z after it is still raised.
    char text[] = "abc-XYZ_09 \xE4z";
    to_upper_case(text);
    EXPECT_STREQ(text, "ABC-XYZ_09 \xE4Z");
    to_upper_case(nullptr);
}

TEST(GatewayUtilities, TimedateTexts) {
    struct Case {
        DWORD word0, word1;
        const char* brief;
        const char* full;
    };
    // The second word is printed first, each word as eight uppercase digits with leading zeros.
    // The full form only adds a colon between them.
    const Case cases[] = {
        {0x00000001u, 0x00000002u, "0000000200000001", "00000002:00000001"},
        {0xabcdef12u, 0x85257a3bu, "85257A3BABCDEF12", "85257A3B:ABCDEF12"},
        {0u, 0u, "0000000000000000", "00000000:00000000"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "FFFFFFFFFFFFFFFF", "FFFFFFFF:FFFFFFFF"},
    };
    for (const Case& c : cases) {
        char brief[ZN_TIMEDATE_TEXT_SIZE], full[ZN_TIMEDATE_TEXT_SIZE];
        get_timedate_text(c.word0, c.word1, brief);
        get_timedate_text_full(c.word0, c.word1, full);
        EXPECT_STREQ(brief, c.brief);
        EXPECT_STREQ(full, c.full);
    }
}

TEST(GatewayUtilities, UnidTexts) {
    const DWORD unid[4] = {0x0011aabbu, 0x85257a3bu, 0x00ccddeeu, 0x85257a3cu};
    const DWORD zero[4] = {0, 0, 0, 0};
    struct Case {
        const DWORD* words;
        int form;
        int null_flag;
        const char* expected;
    };
    // Within each half the second word comes first, so the words appear in the order 1, 0, 3, 2.
    // Form 1 adds the OF and ON marks and the colons. The null flag matters only for an all-zero
    // id, which then gives an empty text in either form.
    const Case cases[] = {
        {unid, 0, 0, "85257A3B0011AABB85257A3C00CCDDEE"},
        {unid, 1, 1, "OF85257A3B:0011AABB-ON85257A3C:00CCDDEE"},
        {zero, 0, 0, "00000000000000000000000000000000"},
        {zero, 1, 0, "OF00000000:00000000-ON00000000:00000000"},
        {zero, 0, 1, ""},
        {zero, 1, 1, ""},
    };
    for (const Case& c : cases) {
        char text[ZN_UNID_TEXT_SIZE];
        // Without the fill, an empty result could come from a zero byte that was already there.
        std::memset(text, 'x', sizeof text);
        get_unid_text(c.words, text, c.form, c.null_flag);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(GatewayUtilities, HashedStringIsBase26LeastSignificantFirst) {
    struct Case {
        DWORD number;
        const char* expected;
    };
    // The letters a to z stand for the digits 0 to 25, lowest digit first: 26 is 0 + 1*26 and
    // gives "ab", 676 gives "aab". Zero has no digits and gives an empty string. The largest DWORD
    // needs seven letters.
    const Case cases[] = {{0, ""}, {1, "b"}, {25, "z"}, {26, "ab"}, {27, "bb"}, {26 * 26, "aab"},
                          {0xFFFFFFFFu, "vxlrmxn"}};
    for (const Case& c : cases) {
        char text[16];
        EXPECT_EQ(get_hashed_string(c.number, text), static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(GatewayUtilities, UniqueTempStrings) {
    char text[ZN_TEMP_STRING_SIZE + 8];
    int length = create_unique_temp_string("/tmp/", "zn", 17, ".ndl", text);
    EXPECT_EQ(length, static_cast<int>(std::strlen(text)));
    // The number 17 follows the name directly, then an underscore, eight hex digits and possibly
    // some letters. The generated part changes from call to call, so only its shape can be
    // compared.
    EXPECT_TRUE(std::regex_match(text, std::regex("/tmp/zn17_[0-9a-f]{8}[a-z]*\\.ndl"))) << text;

    // A long prefix: never more than 255 characters, random parts only while
    // 10 more fit, the suffix only when it fits.
    struct Case {
        size_t prefix;
        const char* suffix;
        // Not looked at when the suffix is empty; the row with prefix 300 checks only the length
        // limit.
        bool suffix_fits;
    };
    const Case cases[] = {{200, ".ndl", true}, {240, ".ndl", true}, {250, ".ndl", false}, {300, "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::string prefix(c.prefix, 'p');
        std::memset(text, 'x', sizeof text);
        length = create_unique_temp_string(prefix.c_str(), "", 3, c.suffix, text);
        ASSERT_EQ(length, static_cast<int>(std::strlen(text)));
        EXPECT_LT(length, ZN_TEMP_STRING_SIZE);
        std::string s(text);
        if (*c.suffix) {
            EXPECT_EQ(s.size() >= 4 && s.substr(s.size() - 4) == c.suffix, c.suffix_fits) << s;
        }
    }
    // Two names made one after the other differ.
    char other[ZN_TEMP_STRING_SIZE];
    // The arguments are the same both times, so only the generated part can make the names differ.
    create_unique_temp_string("a", "b", 1, "", text);
    create_unique_temp_string("a", "b", 1, "", other);
    EXPECT_STRNE(text, other);
}

TEST(GatewayUtilities, FindNameWithoutPath) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The name starts after the last separator of either kind, so the mixed paths end once in a
    // slash part and once in a backslash part. Stopping at the last slash would give "c\d" for
    // "a\b/c\d". A path that ends in a separator has an empty name.
    const Case cases[] = {
        {"/opt/notes/router", "router"},    {"router", "router"},       {"C:\\notes\\nserver.exe", "nserver.exe"},
        {"C:\\a/b\\c/d", "d"},               {"dir/", ""},               {"a\\b/c\\d", "d"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(ZNFindNameWithoutPath(c.path), c.name) << c.path;
}

class GatewayFileTest : public ::testing::Test {
protected:
    // The log is shared by the whole process, so it is cleared here to let each test count only
    // its own lines.
    void SetUp() override { PlatformTestClearLog(); }
    ScratchDataDir dir_;
};

TEST_F(GatewayFileTest, CreateWriteCloseDelete) {
    std::string path = dir_.File("links.ndl");
    int handle = 12345;
    // The value -1 means no file. The odd starting number proves that the call sets it, and
    // closing in that state must succeed.
    ZNInitFileHandle(&handle);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(ZNFileClose(&handle), NOERROR);  // no file yet
    ASSERT_EQ(ZNFileCreate(&handle, path.c_str()), NOERROR);
    ASSERT_GE(handle, 0);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner may read or write the file. The mask drops the file type bits from the mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ZNFileWrite(handle, "first "), NOERROR);
    EXPECT_EQ(ZNFileWrite(handle, ""), NOERROR);
    EXPECT_EQ(ZNFileWrite(handle, "second"), NOERROR);
    EXPECT_EQ(ZNFileClose(&handle), NOERROR);
    // Close resets the handle, so the same variable can be used for the next create.
    EXPECT_EQ(handle, -1);
    std::ifstream in(path);
    std::stringstream contents;
    contents << in.rdbuf();
    EXPECT_EQ(contents.str(), "first second");
    // A file that is there already is emptied.
    ASSERT_EQ(ZNFileCreate(&handle, path.c_str()), NOERROR);
    // The new text is shorter than the old one, so leftovers of "first second" would show if the
    // file were not emptied.
    EXPECT_EQ(ZNFileWrite(handle, "new"), NOERROR);
    EXPECT_EQ(ZNFileClose(&handle), NOERROR);
    std::ifstream again(path);
    std::stringstream rewritten;
    rewritten << again.rdbuf();
    EXPECT_EQ(rewritten.str(), "new");
    EXPECT_EQ(ZNFileDelete(path.c_str()), NOERROR);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>());
}

TEST_F(GatewayFileTest, FailuresGiveTheirStatuses) {
    std::string missing = dir_.File("no/such/dir/file.ndl");
    // Starts at 0, a valid descriptor number, so the -1 below must come from the failed create.
    int handle = 0;
    EXPECT_EQ(ZNFileCreate(&handle, missing.c_str()), STATUS_FILE_NOT_CREATED);
    EXPECT_EQ(handle, -1);
    // Read before the later failures, so that the count covers the failed create alone.
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Ostrel Gateway: Cannot open temporary file '" + missing + "'");
    // Error number 2 is ENOENT. Its wording depends on the system and is left open, but the
    // process name must match this test's executable, so renaming that breaks the check.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Ostrel Gateway: fopen-error no: 2 str: .+ process: "
                                                      "test_gateway_utilities")))
        << lines[1];

    EXPECT_EQ(ZNFileWrite(-1, "text"), STATUS_FILE_ERROR);
    EXPECT_EQ(ZNFileDelete(missing.c_str()), STATUS_FILE_ERROR);
    EXPECT_EQ(ZNFileDelete(nullptr), STATUS_FILE_ERROR);
    EXPECT_EQ(ZNFileCreate(nullptr, missing.c_str()), STATUS_FILE_NOT_CREATED);
    // A descriptor that is not open.
    int closed = 1000;
    EXPECT_EQ(ZNFileClose(&closed), STATUS_FILE_ERROR);
    EXPECT_EQ(closed, -1);
    EXPECT_EQ(ZNFileWrite(1000, "text"), STATUS_FILE_ERROR);
}

}  // namespace
