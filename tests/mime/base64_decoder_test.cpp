// The base64 decoder and its character values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/base64_decoder.h"
#include "mime/base64_streams.h"
#include "tests/support/segment_bytes.h"

namespace {

// Runs the decoder on plain strings, first over single characters and chosen texts, then over the
// encoder's own output. Decode gives it a buffer one byte larger than the text can fill, preset to
// 0xEE, so a write past the reported count shows up: 5 characters allow 3 bytes and get a buffer
// of 4.
std::string Decode(const std::string& text) {
    std::vector<BYTE> in(text.begin(), text.end());
    std::vector<BYTE> out(text.size() * 3 / 4 + 1, 0xEE);
    DWORD written = B64ToBinaryL(in.data(), out.data(), static_cast<DWORD>(in.size()));
    EXPECT_LE(written, text.size() * 3 / 4);
    // Nothing past the bytes it reports.
    for (size_t i = written; i < out.size(); ++i) EXPECT_EQ(0xEE, out[i]) << text;
    return std::string(out.begin(), out.begin() + written);
}

TEST(Base64Decoder, CharacterValues) {
    // The pad has its own value, -2, apart from the -1 of characters outside the alphabet. 0xC1 is
    // 'A' with the top bit set and must not be taken for 'A'.
    const struct {
        BYTE c;
        int value;
    } cases[] = {{'A', 0},  {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52}, {'9', 61}, {'+', 62},
                 {'/', 63}, {'=', -2}, {'-', -1}, {'_', -1}, {'\r', -1}, {0, -1},  {0xC1, -1}};
    for (const auto& c : cases) EXPECT_EQ(c.value, cvt_ascii(c.c)) << static_cast<int>(c.c);
}

// Bits run on across pads: in "YQ==YWJj" the four zero bits left after "a" join the next
// characters, giving 06, 16 and 26 hex, and the last four bits are dropped.
TEST(Base64Decoder, Texts) {
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"a break inside a group", "YW\r\nJj", "abc"},
        {"leading CR LF and other characters", "\r\n*#-YWJj\r\n", "abc"},
        {"one pad", "YWI=", "ab"},
        {"two pads", "YQ==", "a"},
        {"pads stop nothing", "YQ==YWJj", std::string("a\x06\x16\x26", 4)},
        {"leading pad", "=YWJj", "abc"},
        {"an incomplete last byte is dropped", "YWJjZ", "abc"},
        {"empty", "", ""},
        {"nothing of the alphabet", "\r\n!!", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, Decode(c.text)) << c.name;
    }
}

TEST(Base64Decoder, NullArgumentsGiveNothing) {
    BYTE buffer[4] = {'Y', 'W', 'J', 'j'};
    EXPECT_EQ(0u, B64ToBinaryL(nullptr, buffer, 4));
    EXPECT_EQ(0u, B64ToBinaryL(buffer, nullptr, 4));
}

// The encoder's text decodes to its input for lengths around the lines.
TEST(Base64Decoder, RoundTrip) {
    const segbytes::Bytes data = segbytes::RandomBytes(300, 11);
    std::vector<char> text(500);
    // A full line holds 57 bytes as 76 characters, hence the lengths around 57 and 114.
    for (WORD length : {1, 2, 3, 56, 57, 58, 75, 76, 77, 113, 114, 115, 300})
        for (int lfOnly = 0; lfOnly <= 1; ++lfOnly) {
            DWORD written = GenerateBase64StreamFromTextStream(text.data(), const_cast<BYTE*>(data.data()), length,
                                                               lfOnly, 1);
            EXPECT_EQ(std::string(data.begin(), data.begin() + length), Decode(std::string(text.data(), written)))
                << length;
        }
}

}  // namespace
