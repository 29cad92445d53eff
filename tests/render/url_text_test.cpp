// Text for URL attributes: escapes, platform characters as UTF-8 escapes,
// the CSS and path forms, and the capacity of a caller's buffer.
#include "render/url_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/status.h"
#include "render/generation_context.h"
#include "tests/support/render_records.h"
#include "tests/support/surrogate_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using renderbytes::Rendering;

Bytes Ascii(const char* text) { return Bytes(text, text + std::strlen(text)); }

std::string Encode(const Bytes& text, DWORD flags) {
    char out[256] = "";
    EXPECT_EQ(CopyURLTextToBuffer(reinterpret_cast<const char*>(text.data()), static_cast<DWORD>(text.size()), flags,
                                  out, sizeof out),
              NOERROR);
    return out;
}

TEST(UrlText, EscapesAsTheRulesSay) {
    const struct {
        const char* name;
        Bytes text;
        DWORD flags;
        const char* expected;
    } cases[] = {
        {"plain address", Ascii("http://a.example/p?x=1"), 0, "http://a.example/p?x=1"},
        {"ampersand", Ascii("a?x=1&y=2"), 0, "a?x=1&amp;y=2"},
        {"quote and brackets", Ascii("a\"<b>"), 0, "a%22%3Cb%3E"},
        {"percent kept", Ascii("a%20b%zz"), 0, "a%20b%zz"},
        {"apostrophe and blank outside css", Ascii("it's a(b)"), 0, "it's a(b)"},
        {"css specials", Ascii("it's a(b)"), URL_TEXT_CSS, "it%27s%20a%28b%29"},
        {"control bytes", Bytes{'a', 0x7F, 0x09, 'b'}, 0, "a%7F%09b"},
        {"path form", Ascii("C:\\dir\\my file.gif"), URL_TEXT_PATH, "C:/dir/my%20file.gif"},
        {"backslash kept without the path form", Ascii("a\\b"), 0, "a\\b"},
        {"euro as utf-8", Bytes{'x', 0x14, 0x20, 0xAC}, 0, "x%E2%82%AC"},
        {"group 1 character", Bytes{0x01, 0x07}, 0, "%E2%80%A2"},
        {"beyond the BMP joined", surrogatebytes::FromUtf16({0xD83D, 0xDE00}), 0, "%F0%9F%98%80"},
        {"lone half of a pair", Bytes{0x14, 0xD8, 0x3D, 'a'}, 0, "%EF%BF%BDa"},
        {"high byte of the default set", Bytes{0x82}, 0, "%C3%A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.text, c.flags), c.expected) << c.name;
}

// A half whose low byte is 0 is written 0x14 0xF6 and its high byte: the
// pair is one character, its UTF-8 bytes escaped.
TEST(UrlText, CharactersBeyondTheBmpAsThePlatformWritesThem) {
    for (const surrogatebytes::Pair& pair : surrogatebytes::ZeroLowBytePairs()) {
        Bytes text = Ascii("a/");
        const Bytes character = surrogatebytes::FromPair(pair);
        text.insert(text.end(), character.begin(), character.end());
        text.push_back('b');
        EXPECT_EQ(Encode(text, 0), "a/" + surrogatebytes::Utf8Escapes(pair.code()) + "b")
            << surrogatebytes::Reference(pair.code());
    }
}

TEST(UrlText, NoPlatformByteReachesTheMarkup) {
    // Whatever the input, the text holds only printable ASCII.
    Bytes text;
    for (int b = 1; b < 256; ++b) text.push_back(static_cast<uint8_t>(b));
    char out[4096] = "";
    ASSERT_EQ(CopyURLTextToBuffer(reinterpret_cast<const char*>(text.data()), static_cast<DWORD>(text.size()),
                                  URL_TEXT_CSS, out, sizeof out),
              NOERROR);
    for (const char* p = out; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        EXPECT_TRUE(c >= 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\'') << int(c);
    }
}

TEST(UrlText, StopsAtTheCapacityBetweenCharacters) {
    char out[32];
    std::memset(out, '#', sizeof out);
    std::strcpy(out, "ab");
    const Bytes text = {'c', 0x14, 0x20, 0xAC, 'd'};
    // "ab" + "c" fits in 8 bytes with its NUL; the euro's nine do not.
    EXPECT_EQ(
        CopyURLTextToBuffer(reinterpret_cast<const char*>(text.data()), static_cast<DWORD>(text.size()), 0, out, 12),
        STATUS_OUT_OF_MEMORY);
    EXPECT_STREQ(out, "abc");
    for (size_t i = 12; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << i;
    // Exactly enough room.
    char exact[13] = "ab";
    EXPECT_EQ(CopyURLTextToBuffer(reinterpret_cast<const char*>(text.data()), 4, 0, exact, sizeof exact), NOERROR);
    EXPECT_STREQ(exact, "abc%E2%82%AC");
}

TEST(UrlText, BadArguments) {
    char out[8] = "";
    EXPECT_EQ(CopyURLTextToBuffer("a", 1, 0, nullptr, 8), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(CopyURLTextToBuffer("a", 1, 0, out, 0), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(CopyURLTextToBuffer(nullptr, 5, 0, out, sizeof out), NOERROR);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(AppendURLText(nullptr, "a", 1, 0), STATUS_BAD_ARGUMENT);
    // An output without its NUL is cut inside its room.
    char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(CopyURLTextToBuffer("x", 1, 0, full, sizeof full), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(full[3], 0);
}

TEST(UrlText, AppendsThroughTheOutputBuffer) {
    Rendering r;
    ASSERT_EQ(AppendURLText(r.context(), "a b&c", 5, URL_TEXT_PATH), NOERROR);
    EXPECT_EQ(r.Output(), "a%20b&amp;c");
    EXPECT_EQ(r.context()->write_ptr, r.context()->buffer + r.context()->buffer_used);
}

TEST(UrlText, FullOutputReturns263) {
    // A buffer with nowhere to deliver its text takes the whole escapes
    // that fit (14 bytes of room: four of them), never a part of one.
    Rendering r(15);
    const std::string text(12, '<');
    EXPECT_EQ(AppendURLText(r.context(), text.data(), static_cast<DWORD>(text.size()), 0), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(r.Output(), "%3C%3C%3C%3C");
}

}  // namespace
