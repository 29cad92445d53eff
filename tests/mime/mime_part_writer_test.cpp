// The bounded writer of buffer mode: never a byte past the capacity (its
// last byte kept for the NUL), an exact length, 263 and nothing written for
// a text that does not fit, and CR LF line ends counted after the change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/mime_part_writer.h"

namespace {

// A buffer with guard bytes on both sides of the capacity.
struct Guarded {
    explicit Guarded(size_t capacity) : bytes(capacity + 16, '#'), capacity(capacity) {}
    char* data() { return bytes.data() + 8; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < 8; ++i)
            if (bytes[i] != '#' || bytes[8 + capacity + i] != '#') return false;
        return true;
    }
    std::vector<char> bytes;
    size_t capacity;
};

TEST(MimeBoundedWriter, FillsToTheCapacityLessItsNulAndNoFurther) {
    Guarded buffer(10);
    MimeBoundedWriter writer(buffer.data(), 10, 0);
    EXPECT_EQ(writer.Room(), 9u);
    EXPECT_EQ(writer.Append("12345", 5), 0);
    EXPECT_EQ(writer.Append("67890", 5), 263);  // one byte too many: nothing of it
    EXPECT_EQ(writer.Used(), 5u);
    EXPECT_EQ(std::string(buffer.data()), "12345");
    EXPECT_EQ(writer.Append("6789", 4), 0);
    EXPECT_EQ(writer.Room(), 0u);
    EXPECT_EQ(std::string(buffer.data()), "123456789");
    EXPECT_EQ(writer.Append("x", 1), 263);
    EXPECT_TRUE(buffer.GuardsIntact());
    writer.Reset();
    EXPECT_EQ(writer.Used(), 0u);
    EXPECT_EQ(buffer.data()[0], '\0');
}

TEST(MimeBoundedWriter, StartsAfterWhatTheBufferHolds) {
    Guarded buffer(8);
    std::string head = "ab";
    std::copy(head.begin(), head.end(), buffer.data());
    MimeBoundedWriter writer(buffer.data(), 8, 2);
    EXPECT_EQ(writer.Append("cde", 3), 0);
    EXPECT_EQ(std::string(buffer.data()), "abcde");
    // A claim past the capacity is held to it.
    MimeBoundedWriter full(buffer.data(), 8, 100);
    EXPECT_EQ(full.Room(), 0u);
    EXPECT_TRUE(buffer.GuardsIntact());
    MimeBoundedWriter none(nullptr, 8, 0);
    EXPECT_EQ(none.Append("a", 1), 263);
}

TEST(MimeBoundedWriter, LineEndsBecomeCrLfAndCountAgainstTheRoom) {
    struct Case {
        const char* text;
        const char* crlf;
    };
    for (const Case& c : {Case{"a\nb", "a\r\nb"}, Case{"a\rb", "a\r\nb"}, Case{"a\r\nb", "a\r\nb"},
                          Case{"\n\n", "\r\n\r\n"}, Case{"\r\r\n", "\r\n\r\n"}, Case{"plain", "plain"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WithCrLf(c.text, std::string(c.text).size()), c.crlf);
    }
    Guarded buffer(6);
    MimeBoundedWriter writer(buffer.data(), 6, 0);
    EXPECT_EQ(writer.AppendCrLf("ab\ncd", 5), 263);  // 6 bytes once converted
    EXPECT_EQ(writer.Used(), 0u);
    EXPECT_EQ(writer.AppendCrLf("ab\r", 3), 0);
    // The LF of a CR LF split across two texts adds nothing.
    EXPECT_EQ(writer.AppendCrLf("\nc", 2), 0);
    EXPECT_EQ(std::string(buffer.data()), "ab\r\nc");
    EXPECT_TRUE(buffer.GuardsIntact());
}

}  // namespace
