// Text in sets only iconv reads, as Python's codecs decode it with
// errors="replace": a byte the set does not hold, or a sequence cut at the
// end, is one U+FFFD and the reading goes on; names that are no set's, or
// that carry iconv's own suffixes, are refused.
#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "mime/iconv_text.h"
#include "platform/status.h"

namespace {

std::string Utf8(const std::string& charset, const std::string& bytes, STATUS* status) {
    std::string out;
    *status = IconvTextToUtf8(charset, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &out);
    return out;
}

TEST(IconvText, InvalidBytesBecomeReplacementCharacters) {
    const struct {
        const char* charset;
        std::string bytes;
        const char* utf8;  // Python: bytes.decode(codec, "replace")
    } cases[] = {
        {"windows-1253", "\xAA<b>\xE1\xD2", "\uFFFD<b>\u03B1\uFFFD"},
        {"cp1255", "\xF9\xDC\xFF&", "\u05E9\uFFFD\uFFFD&"},
        {"windows-874", "\xDB\xA1", "\uFFFD\u0E01"},
        {"GB18030", "a\x81", "a\uFFFD"},
        {"latin9", "\xA4\xBD", "\u20AC\u0153"},
        {"csisolatin9", "\xA6", "\u0160"},
        {"x-mac-cyrillic", "\x80\xE0", "\u0410\u0430"},
        {"KOI8-U", "\xA4\xB4", "\u0454\u0404"},
        {"iso-8859-16", "\xAA\xBA", "\u0218\u0219"},
        {"cswindows1254", "\xDD\xFE", "\u0130\u015F"},
        {"windows-1254", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        STATUS status = 1;
        EXPECT_EQ(Utf8(c.charset, c.bytes, &status), c.utf8);
        EXPECT_EQ(status, NOERROR);
        EXPECT_TRUE(IconvReadsCharset(c.charset));
    }
}

TEST(IconvText, NamesNoSetHasAreRefused) {
    for (const char* name : {"x-unknown-set", "utf-8//TRANSLIT", "windows-1254//IGNORE", "WCHAR_T", "", "T61",
                             "cp1254,utf-8", "iso-8859-15 "}) {
        SCOPED_TRACE(name);
        STATUS status = 0;
        EXPECT_EQ(Utf8(name, "abc", &status), "");
        EXPECT_EQ(status, ERR_NLS_UNKNOWN_CHARSET);
        EXPECT_FALSE(IconvReadsCharset(name));
    }
}

// The output stays within its bound of the input, whatever the bytes.
TEST(IconvText, OutputIsBoundedByTheInput) {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 37);
    for (const char* name : {"windows-1253", "GB18030", "iso-2022-kr", "UTF-32"}) {
        SCOPED_TRACE(name);
        STATUS status = 1;
        const std::string out = Utf8(name, bytes, &status);
        EXPECT_EQ(status, NOERROR);
        EXPECT_LE(out.size(), bytes.size() * kIconvTextGrowth);
        EXPECT_FALSE(out.empty());
    }
}

}  // namespace
