// The base64 encoder: its texts, line breaking and padding, the length
// measure against the output, and fragments against one whole input.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "mime/base64_encoder.h"
#include "mime/base64_streams.h"
#include "tests/support/segment_bytes.h"

namespace {

using segbytes::Bytes;

std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

std::string Encode(const std::string& input, int lfOnly, int lineBreaks) {
    std::vector<char> out(input.size() * 2 + 16, 'X');
    Bytes bytes(input.begin(), input.end());
    DWORD written = GenerateBase64StreamFromTextStream(out.data(), bytes.data(), static_cast<WORD>(bytes.size()),
                                                       lfOnly, lineBreaks);
    EXPECT_EQ(strlen(out.data()), written) << "count and text differ";
    return std::string(out.data(), written);
}

struct EncodeCase {
    const char* name;
    std::string input;
    int lfOnly;
    int lineBreaks;
    std::string expected;
};

TEST(Base64Encoder, Texts) {
    const std::string line57(57, 'a');
    const std::string line19 = Repeat("YWFh", 19);
    const EncodeCase cases[] = {
        {"three bytes", "abc", 1, 1, "YWJj\n"},
        {"two bytes: one character and one pad", "ab", 1, 1, "YWI=\n"},
        {"one byte: two characters and two pads", "a", 1, 1, "YQ==\n"},
        {"CR LF", "abc", 0, 1, "YWJj\r\n"},
        {"lines off", "ab", 1, 0, "YWI="},
        {"56 bytes: one short line", std::string(56, 'a'), 1, 1, Repeat("YWFh", 18) + "YWE=\n"},
        {"57 bytes: one full line", line57, 1, 1, line19 + "\n"},
        {"57 bytes CR LF", line57, 0, 1, line19 + "\r\n"},
        {"58 bytes: a second line of 4", line57 + "a", 1, 1, line19 + "\nYQ==\n"},
        {"59 bytes", line57 + "aa", 0, 1, line19 + "\r\nYWE=\r\n"},
        {"75 bytes", std::string(75, 'a'), 1, 1, line19 + "\n" + Repeat("YWFh", 6) + "\n"},
        {"76 bytes", std::string(76, 'a'), 1, 1, line19 + "\n" + Repeat("YWFh", 6) + "YQ==\n"},
        {"77 bytes", std::string(77, 'a'), 1, 1, line19 + "\n" + Repeat("YWFh", 6) + "YWE=\n"},
        {"114 bytes: two full lines", std::string(114, 'a'), 0, 1, line19 + "\r\n" + line19 + "\r\n"},
        {"114 bytes lines off", std::string(114, 'a'), 0, 0, line19 + line19},
        {"bytes over 0x7F", std::string("\xFF\xFE\xFD\x00\x01", 5), 1, 1, "//79AAE=\n"},
    };
    for (const EncodeCase& c : cases) EXPECT_EQ(c.expected, Encode(c.input, c.lfOnly, c.lineBreaks)) << c.name;
}

// The padding lands in the line like any character: a 56-byte input ends
// its line with "=" at the 76th place and no line of its own.
TEST(Base64Encoder, PaddingCountsIntoTheLine) {
    std::string text = Encode(std::string(56, 'a'), 0, 1);
    ASSERT_EQ(78u, text.size());
    EXPECT_EQ("=\r\n", text.substr(75));
}

TEST(Base64Encoder, NullOrEmptyInputGivesNothing) {
    char out[8];
    BYTE input[] = {'a'};
    memset(out, 'X', sizeof out);
    EXPECT_EQ(0u, GenerateBase64StreamFromTextStream(out, nullptr, 5, 1, 1));
    EXPECT_STREQ("", out);
    memset(out, 'X', sizeof out);
    EXPECT_EQ(0u, GenerateBase64StreamFromTextStream(out, input, 0, 0, 1));
    EXPECT_STREQ("", out);
    EXPECT_EQ(0u, GenerateBase64StreamFromTextStream(nullptr, input, 1, 0, 1));
}

// The measure and the output agree for every length of the first lines
// and around every line boundary up to 1,200 bytes, in both line modes and
// with lines off.
TEST(Base64Encoder, MeasureEqualsOutput) {
    const Bytes data = segbytes::RandomBytes(1200, 7);
    std::vector<char> out(2000);
    for (int lfOnly = 0; lfOnly <= 1; ++lfOnly)
        for (int lineBreaks = 0; lineBreaks <= 1; ++lineBreaks)
            for (DWORD length = 1; length <= data.size(); ++length) {
                DWORD written = GenerateBase64StreamFromTextStream(out.data(), const_cast<BYTE*>(data.data()),
                                                                   static_cast<WORD>(length), lfOnly, lineBreaks);
                ASSERT_EQ(Base64EncodedLength(length, lfOnly, lineBreaks), written)
                    << length << " bytes, lfOnly " << lfOnly << ", breaks " << lineBreaks;
            }
    EXPECT_EQ(0u, Base64EncodedLength(0, 0, 1));
}

// Fragments of every split give the text of the whole: pending bits and the
// part line carry over.
TEST(Base64Encoder, FragmentsGiveTheWholeText) {
    const Bytes data = segbytes::RandomBytes(200, 3);
    std::vector<char> whole(400);
    DWORD wholeLength =
        GenerateBase64StreamFromTextStream(whole.data(), const_cast<BYTE*>(data.data()), 200, 0, 1);
    for (DWORD first = 0; first <= 200; ++first)
        for (DWORD second : {DWORD{0}, DWORD{1}, DWORD{2}, DWORD{57}}) {
            if (first + second > 200) continue;
            std::vector<char> out(400, 'X');
            base64_encoder_state state;
            Base64BeginStream(&state, out.data(), static_cast<DWORD>(out.size()), nullptr, 0, 1);
            BYTE* bytes = const_cast<BYTE*>(data.data());
            ASSERT_EQ(0u, GenerateBase64StreamFromAttachment_Fragment(bytes, first, &state));
            ASSERT_EQ(0u, GenerateBase64StreamFromAttachment_Fragment(bytes + first, second, &state));
            // Only complete lines are out before the end.
            EXPECT_EQ(0u, state.position % 78) << first << "+" << second;
            ASSERT_EQ(0u, GenerateBase64StreamFromAttachment_Fragment(bytes + first + second,
                                                                      200 - first - second, &state));
            ASSERT_EQ(0u, Base64EndStream(&state));
            ASSERT_EQ(std::string(whole.data(), wholeLength), std::string(out.data(), state.written))
                << first << "+" << second;
        }
}

// A buffer too small for the next line fails the stream instead of
// writing past it.
TEST(Base64Encoder, BoundedBufferRefusesALineThatDoesNotFit) {
    const Bytes data = segbytes::RandomBytes(120, 5);
    std::vector<char> out(100, 'X');
    base64_encoder_state state;
    Base64BeginStream(&state, out.data(), 90, nullptr, 1, 1);
    GenerateBase64StreamFromAttachment_Fragment(const_cast<BYTE*>(data.data()), 120, &state);
    EXPECT_NE(0u, Base64EndStream(&state));
    EXPECT_EQ(77u, state.position);
    for (size_t i = 90; i < out.size(); ++i) EXPECT_EQ('X', out[i]) << i;
}

}  // namespace
