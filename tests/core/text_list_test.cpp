// Joining a text list value into one text.
#include "core/text_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/status.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Count, lengths, texts: the platform's text list layout.
Bytes TextList(const std::vector<std::string>& entries) {
    // Each number takes two bytes, low byte first, and the texts follow without terminators. {"a",
    // "bc", "d"} becomes 3, then 1, 2, 1, then "abcd": 2 + 6 + 4 = 12 bytes.
    Bytes b;
    auto word = [&b](size_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(entries.size());
    for (const std::string& e : entries) word(e.size());
    for (const std::string& e : entries) b.insert(b.end(), e.begin(), e.end());
    return b;
}

TEST(TextListTest, ExtractTextList) {
    struct {
        const char* what;
        Bytes list;
        const char* separator;
        // Counts the terminator too: "ab-cd" needs 6. At 5 the second entry is dropped whole,
        // together with its separator, and "ab" stays.
        DWORD capacity;
        STATUS status;
        const char* joined;
    } cases[] = {
        {"three", TextList({"a", "bc", "d"}), ", ", 64, NOERROR, "a, bc, d"},
        {"one", TextList({"only"}), ";", 64, NOERROR, "only"},
        {"empty entries", TextList({"", "x", ""}), "|", 64, NOERROR, "|x|"},
        {"empty list", TextList({}), ", ", 64, NOERROR, ""},
        {"no separator", TextList({"a", "b"}), nullptr, 64, NOERROR, "ab"},
        {"exactly fits", TextList({"ab", "cd"}), "-", 6, NOERROR, "ab-cd"},
        {"one byte short", TextList({"ab", "cd"}), "-", 5, STATUS_OUT_OF_MEMORY, "ab"},
        {"nothing fits", TextList({"abcdef"}), "-", 3, STATUS_OUT_OF_MEMORY, ""},
        {"count past the value", Bytes{9, 0, 1, 0}, ",", 64, ERR_LIST_DAMAGED & 0x3FFF, ""},
        {"texts past the value", Bytes{1, 0, 200, 0, 'a'}, ",", 64, ERR_LIST_DAMAGED & 0x3FFF, ""},
        {"no count", Bytes{1}, ",", 64, ERR_LIST_DAMAGED & 0x3FFF, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the capacity given, so that a write past it is caught.
        std::vector<char> destination(c.capacity, 'z');
        // A value that no case expects, so the length must be written on failure as well.
        WORD length = 999;
        EXPECT_EQ(c.status, ExtractTextList(c.list.data(), static_cast<DWORD>(c.list.size()), destination.data(),
                                            c.capacity, c.separator, &length));
        // The buffer was filled with "z", so this comparison also needs the terminator to have
        // been written.
        EXPECT_STREQ(c.joined, destination.data());
        EXPECT_EQ(std::strlen(c.joined), length);
    }
    char one[1];
    // Without a destination or any capacity there is no room for even a terminator, so the
    // arguments are refused before the list is judged. One byte is enough to get as far as the
    // list, where a null value counts as damaged. The length pointer may be null.
    EXPECT_EQ(STATUS_BAD_ARGUMENT, ExtractTextList(nullptr, 0, nullptr, 8, ",", nullptr));
    EXPECT_EQ(STATUS_BAD_ARGUMENT, ExtractTextList(nullptr, 0, one, 0, ",", nullptr));
    EXPECT_EQ(ERR_LIST_DAMAGED & 0x3FFF, ExtractTextList(nullptr, 0, one, 1, ",", nullptr));
}

}  // namespace
