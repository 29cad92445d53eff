// The NLS calls: loading sets, measuring, character classes, translation and
// OSTranslate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/nls.h"
#include "platform/status.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

const BYTE* B(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

// A loaded set, unloaded at the end of the scope.
class Loaded {
public:
    explicit Loaded(WORD csid) { status_ = NLS_load_charset(csid, &info_); }
    ~Loaded() { NLS_unload_charset(info_); }
    STATUS status() const { return status_; }
    NLS_PINFO info() const { return info_; }

private:
    NLS_PINFO info_ = nullptr;
    STATUS status_;
};

struct Translated {
    STATUS status;
    std::string bytes;
};

Translated Translate(const std::string& source, WORD csid, WORD flags, WORD room = 200) {
    Loaded set(csid);
    EXPECT_EQ(NOERROR, set.status()) << csid;
    std::string target(room + 8, '\xEE');
    WORD size = room;
    STATUS status = NLS_translate(B(source), static_cast<WORD>(source.size()),
                                  reinterpret_cast<BYTE*>(&target[0]), &size, flags, set.info());
    // Nothing is written past the room given.
    EXPECT_EQ(std::string(8, '\xEE'), target.substr(room));
    return {status, target.substr(0, size)};
}

const WORD kFromLmbcs = 0x0090;
const WORD kToLmbcs = 0x0008;

TEST(NlsLoad, KnownAndUnknownSets) {
    for (WORD csid : {31, 32, 160, 170, 171, 256, 81, 82, 33, 26, 3303, 3301, 3276}) {
        Loaded set(csid);
        EXPECT_EQ(NOERROR, set.status()) << csid;
        EXPECT_NE(nullptr, set.info()) << csid;
    }
    NLS_PINFO info = reinterpret_cast<NLS_PINFO>(1);
    EXPECT_EQ(ERR_NLS_UNKNOWN_CHARSET, NLS_load_charset(3299, &info));  // BASE64 is no character set
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(ERR_NLS_UNKNOWN_CHARSET, NLS_load_charset(0, &info));
    EXPECT_EQ(ERR_NLS_BAD_ARGUMENT, NLS_load_charset(32, nullptr));
    EXPECT_EQ(NOERROR, NLS_unload_charset(nullptr));
}

struct BytesCase {
    std::string text;
    WORD chars;
    WORD bytes;
};

TEST(NlsStringBytes, CountsOfCharacters) {
    const BytesCase cases[] = {
        {Bytes({'a', 'b', 'c', 0}), 1, 1},
        {Bytes({0x82, 'x', 0}), 1, 1},
        {Bytes({0x01, 0x76, 'x', 0}), 1, 2},
        {Bytes({0x0F, 0x21, 0}), 1, 2},
        {Bytes({0x14, 0x20, 0xAC, 'x', 0}), 1, 3},
        {Bytes({0x10, 0x88, 0xEA, 0}), 1, 3},
        {Bytes({0x00, 'a', 0}), 1, 1},  // a NUL line mark is one character
        {Bytes({'a', 0x14, 0x20, 0xAC, 'b', 0}), 3, 5},
        // 65,535 counts up to and including the NUL.
        {Bytes({'a', 'b', 0x02, 0xD6, 0, 'z', 0}), NLS_NULLTERM, 5},
        {Bytes({0}), NLS_NULLTERM, 1},
        // Any other count stops before the NUL: a byte length used as the
        // count of a text with longer characters gives the text's bytes.
        {Bytes({'a', 0, 'b', 'c', 0}), 4, 1},
        {Bytes({'5', 0x14, 0x20, 0xAC, 0}), 4, 4},
        {Bytes({0}), 5, 0},
        {Bytes({'a', 0x14, 0x20, 0}), 4, 3},
        // Truncated groups end before the NUL, which still ends the text.
        {Bytes({'a', 0x14, 0x20, 0}), NLS_NULLTERM, 4},
        {Bytes({0x14, 0}), NLS_NULLTERM, 2},
        {Bytes({0x11, 0xB0, 0}), 1, 2},
        // Unknown lead bytes are one byte.
        {Bytes({0x07, 'a', 0}), 1, 1},
        {Bytes({'a', 'b', 0}), 0, 0},
    };
    for (const BytesCase& c : cases) {
        WORD bytes = 0xBEEF;
        EXPECT_EQ(NOERROR, NLS_string_bytes(B(c.text), c.chars, &bytes, nullptr));
        EXPECT_EQ(c.bytes, bytes) << "case with " << c.chars << " chars, text size " << c.text.size();
    }
}

TEST(NlsStringBytes, OtherSetsAndLimits) {
    Loaded utf8(171), ucs2(160), sjis(28);
    WORD bytes = 0;
    EXPECT_EQ(NOERROR, NLS_string_bytes(B("\xE2\x82\xAC" "a"), 1, &bytes, utf8.info()));
    EXPECT_EQ(3, bytes);
    EXPECT_EQ(NOERROR, NLS_string_bytes(B(Bytes({'a', 0, 'b', 0, 0, 0})), NLS_NULLTERM, &bytes, ucs2.info()));
    EXPECT_EQ(6, bytes);
    EXPECT_EQ(NOERROR, NLS_string_bytes(B("\x88\xEA" "a"), 2, &bytes, sjis.info()));
    EXPECT_EQ(3, bytes);

    // The 16-bit limit: a NUL just within it is counted; past it only the
    // whole characters within 65,535 bytes are.
    struct Limit {
        std::string text;
        WORD chars;
        STATUS status;
        WORD bytes;
    };
    std::string pairs;
    while (pairs.size() < 70000) pairs += Bytes({0x01, 0x07});
    const Limit limits[] = {
        {std::string(65534, 'a') + '\0', NLS_NULLTERM, NOERROR, 65535},
        {std::string(65535, 'a') + '\0', NLS_NULLTERM, ERR_NLS_STRING_TOO_LONG, 65535},
        {std::string(70000, 'a') + '\0', NLS_NULLTERM, ERR_NLS_STRING_TOO_LONG, 65535},
        {pairs + '\0', NLS_NULLTERM, ERR_NLS_STRING_TOO_LONG, 65534},
        {pairs + '\0', 40000, ERR_NLS_STRING_TOO_LONG, 65534},
        {pairs + '\0', 32767, NOERROR, 65534},
    };
    for (const Limit& c : limits) {
        EXPECT_EQ(c.status, NLS_string_bytes(B(c.text), c.chars, &bytes, nullptr)) << c.text.size() << " " << c.chars;
        EXPECT_EQ(c.bytes, bytes) << c.text.size() << " " << c.chars;
    }
    EXPECT_EQ(ERR_NLS_BAD_ARGUMENT, NLS_string_bytes(B("a"), 1, nullptr, nullptr));
    EXPECT_EQ(ERR_NLS_BAD_ARGUMENT, NLS_string_bytes(nullptr, 1, &bytes, nullptr));
}

TEST(NlsStringChars, CountsOfBytes) {
    const std::pair<std::string, WORD> cases[] = {
        {Bytes({'a', 0x14, 0x20, 0xAC, 0x01, 0x07, 0x82}), 4},
        {Bytes({'a', 0, 'b'}), 3},             // explicit length: NULs are characters
        {Bytes({'a', 0x14, 0x20}), 2},         // cut by the end: one character
        {Bytes({0x05}), 1},
        {std::string(), 0},
    };
    for (const auto& c : cases) {
        WORD chars = 0xBEEF;
        EXPECT_EQ(NOERROR, NLS_string_chars(B(c.first), static_cast<WORD>(c.first.size()), &chars, nullptr));
        EXPECT_EQ(c.second, chars);
    }
    // To the NUL: the characters before it, a length as strlen gives one.
    const std::pair<std::string, WORD> to_nul[] = {
        {Bytes({'a', 0x02, 0xD6, 0, 'b'}), 2},
        {Bytes({0}), 0},
        {Bytes({0x14, 0x20, 0}), 1},
        {std::string(65534, 'a') + '\0', 65534},
    };
    for (const auto& c : to_nul) {
        WORD chars = 0xBEEF;
        EXPECT_EQ(NOERROR, NLS_string_chars(B(c.first), NLS_NULLTERM, &chars, nullptr));
        EXPECT_EQ(c.second, chars);
    }
    WORD chars = 0;
    EXPECT_EQ(ERR_NLS_STRING_TOO_LONG, NLS_string_chars(B(std::string(70000, 'a') + '\0'), NLS_NULLTERM, &chars, nullptr));
    EXPECT_EQ(65535, chars);
}

TEST(NlsIsLeadByte, EveryGroupIsALeadByte) {
    for (int b = 0; b < 0x100; ++b) {
        bool lead = (b >= 0x01 && b <= 0x06) || b == 0x08 || b == 0x0B || (b >= 0x0F && b <= 0x14);
        EXPECT_EQ(lead ? NOERROR : ERR_NLS_NOT_LEADBYTE, NLS_isleadbyte(static_cast<BYTE>(b), nullptr)) << b;
    }
    Loaded sjis(28);
    EXPECT_EQ(NOERROR, NLS_isleadbyte(0x88, sjis.info()));
    EXPECT_EQ(ERR_NLS_NOT_LEADBYTE, NLS_isleadbyte('a', sjis.info()));
}

TEST(NlsIsAlpha, ZeroMeansALetter) {
    const std::pair<std::string, bool> cases[] = {
        {"a", true},  {"Z", true},  {"1", false}, {" ", false}, {"_", false}, {Bytes({0}), false},
        {Bytes({0x82}), true},             // é
        {Bytes({0x9C}), false},            // pound sign
        {Bytes({0x02, 0xD6}), true},       // alpha
        {Bytes({0x14, 0x04, 0x16}), true}, // Cyrillic Zhe
        {Bytes({0x10, 0x88, 0xEA}), true}, // CJK
        {Bytes({0x01, 0x07}), false},      // bullet
        {Bytes({0x14, 0x20, 0xAC}), false},
        {Bytes({0x14, 0}), false},         // truncated
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second ? NOERROR : ERR_NLS_NOT_ALPHA, NLS_isalpha(B(c.first), nullptr)) << c.first;
    EXPECT_EQ(ERR_NLS_BAD_ARGUMENT, NLS_isalpha(nullptr, nullptr));
}

TEST(NlsTranslate, LmbcsToLatin1WithQuestionMarks) {
    Translated t = Translate(Bytes({'A', 0x82, 0x9C, 0x02, 0xD6, 0x14, 0x20, 0xAC, 0, 'z'}), 32, kFromLmbcs);
    EXPECT_EQ(NOERROR, t.status);
    EXPECT_EQ(Bytes({'A', 0xE9, 0xA3, '?', '?', 0, 'z'}), t.bytes);
}

TEST(NlsTranslate, LmbcsToUnicodeIsLittleEndian) {
    // The rendering reads one character's translation as two bytes, low first.
    EXPECT_EQ(Bytes({0xAC, 0x20}), Translate(Bytes({0x14, 0x20, 0xAC}), 160, kFromLmbcs).bytes);
    EXPECT_EQ(Bytes({0xAC, 0x20}), Translate(Bytes({0x03, 0x80}), 160, kFromLmbcs).bytes);
    EXPECT_EQ(Bytes({0x22, 0x21}), Translate(Bytes({0x01, 0x76}), 160, kFromLmbcs).bytes);
    EXPECT_EQ(Bytes({'A', 0, 0xB1, 0x03}), Translate(Bytes({'A', 0x02, 0xD6}), 160, kFromLmbcs).bytes);
    // Unknown LMBCS: '?'.
    EXPECT_EQ(Bytes({'?', 0}), Translate(Bytes({0x07}), 160, kFromLmbcs).bytes);
    // Beyond the BMP: a surrogate pair.
    EXPECT_EQ(Bytes({0x3D, 0xD8, 0x00, 0xDE}), Translate(Bytes({0x14, 0xD8, 0x3D, 0x14, 0xF6, 0xDE}), 160, kFromLmbcs).bytes);
}

TEST(NlsTranslate, IntoLmbcsFromOtherSets) {
    EXPECT_EQ(Bytes({'a', 0x82, 0x14, 0x20, 0xAC, 0x02, 0xD6}),
              Translate("a\xC3\xA9\xE2\x82\xAC\xCE\xB1", 171, kToLmbcs).bytes);
    EXPECT_EQ(Bytes({'a', 0x82}), Translate("a\xE9", 32, kToLmbcs).bytes);
    EXPECT_EQ(Bytes({0x14, 0x04, 0x16}), Translate("\xC6", 81, kToLmbcs).bytes);       // windows-1251
    EXPECT_EQ(Bytes({0x14, 0x20, 0xAC}), Translate("\x80", 82, kToLmbcs).bytes);       // windows-1252
    EXPECT_EQ(Bytes({0x14, 0xF6, 0xAC}), Translate("\xB0\xA1", 3303, kToLmbcs).bytes); // EUC-KR
    EXPECT_EQ(Bytes({0x14, 0x4E, 0x59}), Translate("\xA4\x41", 26, kToLmbcs).bytes);   // Big5
    EXPECT_EQ(Bytes({'A', 0x82}), Translate(Bytes({'A', 0, 0xE9, 0}), 160, kToLmbcs).bytes);
    // GB is GBK and the Korean set Unified Hangul, as in LMBCS: characters
    // beyond GB2312 (U+4E02) and EUC-KR (U+B620) are read.
    EXPECT_EQ(Translate("\xE4\xB8\x82", 171, kToLmbcs).bytes, Translate("\x81\x40", 27, kToLmbcs).bytes);
    EXPECT_EQ(Translate("\xEB\x98\xA0", 171, kToLmbcs).bytes, Translate("\x8C\x63", 3303, kToLmbcs).bytes);
    EXPECT_EQ("\x81\x40", Translate(Translate("\xE4\xB8\x82", 171, kToLmbcs).bytes, 27, kFromLmbcs).bytes);
    // Bad UTF-8 gives '?' and goes on.
    EXPECT_EQ(Bytes({'?', 'b', '?'}), Translate("\xFF" "b\xE2\x82", 171, kToLmbcs).bytes);
}

// Text into LMBCS mixes runs that LMBCS writes as they are with characters
// it writes otherwise; the room cuts either kind of run.
TEST(NlsTranslate, IntoLmbcsMixedRunsAndRoom) {
    const struct {
        std::string source;
        WORD csid;
        WORD room;
        STATUS status;
        std::string bytes;
    } cases[] = {
        {"ab\xC3\xA9" "cd\te\r\n", 171, 200, NOERROR, Bytes({'a', 'b', 0x82, 'c', 'd', '\t', 'e', '\r', '\n'})},
        {"x\x01y\x1F", 171, 200, NOERROR, Bytes({'x', 0x0F, 0x21, 'y', 0x0F, 0x3F})},
        {"a\x80\x9F" "b", 31, 200, NOERROR, "a??b"},
        {"a\x85" "b", 32, 200, NOERROR, Bytes({'a', 0x0F, 0x85, 'b'})},
        {"abcdef", 171, 4, ERR_NLS_BUFFER_SMALL, "abcd"},
        {"abcd", 32, 4, NOERROR, "abcd"},
        {"a\xC3\xA9" "bc", 171, 3, ERR_NLS_BUFFER_SMALL, Bytes({'a', 0x82, 'b'})},
        {"ab\xE2\x82\xAC" "c", 171, 4, ERR_NLS_BUFFER_SMALL, "ab"},
        {"\xFF" "ab" "\xC3", 171, 200, NOERROR, "?ab?"},
    };
    for (const auto& c : cases) {
        Translated t = Translate(c.source, c.csid, kToLmbcs, c.room);
        EXPECT_EQ(c.status, t.status) << c.source;
        EXPECT_EQ(c.bytes, t.bytes) << c.source;
    }
}

TEST(NlsTranslate, OutOfLmbcsIntoOtherSets) {
    EXPECT_EQ("\xC6", Translate(Bytes({0x14, 0x04, 0x16}), 81, kFromLmbcs).bytes);
    EXPECT_EQ("a?", Translate(Bytes({'a', 0x02, 0xD6}), 81, kFromLmbcs).bytes);
    EXPECT_EQ("\xE2\x84\xA2", Translate(Bytes({0x01, 0x76}), 171, kFromLmbcs).bytes);
    EXPECT_EQ("a?", Translate(Bytes({'a', 0x82}), 31, kFromLmbcs).bytes);
    // A stateful set ends in its initial state.
    EXPECT_EQ("\x1B$B$\"\x1B(B", Translate(Bytes({0x10, 0x82, 0xA0}), 3276, kFromLmbcs).bytes);
}

TEST(NlsTranslate, RoomAndArguments) {
    // Whole characters only: the euro's two bytes do not fit in one.
    Translated t = Translate(Bytes({'a', 0x14, 0x20, 0xAC}), 160, kFromLmbcs, 3);
    EXPECT_EQ(ERR_NLS_BUFFER_SMALL, t.status);
    EXPECT_EQ(Bytes({'a', 0}), t.bytes);
    t = Translate("\xE2\x82\xAC", 171, kToLmbcs, 2);
    EXPECT_EQ(ERR_NLS_BUFFER_SMALL, t.status);
    EXPECT_EQ("", t.bytes);
    EXPECT_EQ(NOERROR, Translate("", 171, kToLmbcs, 0).status);

    Loaded latin1(32);
    BYTE out[8];
    WORD size = sizeof(out);
    EXPECT_EQ(ERR_NLS_BAD_ARGUMENT, NLS_translate(B("a"), 1, out, &size, 0, latin1.info()));
    EXPECT_EQ(ERR_NLS_BAD_ARGUMENT, NLS_translate(B("a"), 1, out, &size, 0x0018, latin1.info()));
    EXPECT_EQ(ERR_NLS_BAD_ARGUMENT, NLS_translate(B("a"), 1, out, nullptr, kToLmbcs, latin1.info()));
    EXPECT_EQ(ERR_NLS_BAD_ARGUMENT, NLS_translate(B("a"), 1, out, &size, kToLmbcs, nullptr));
}

std::string Os(WORD mode, const std::string& in, WORD room = 64, WORD in_length = NLS_NULLTERM) {
    std::string out(room + 4, '\xEE');
    WORD length = OSTranslate(mode, in.c_str(), in_length == NLS_NULLTERM ? NLS_NULLTERM : in_length, &out[0], room);
    EXPECT_EQ(std::string(4, '\xEE'), out.substr(room));
    if (length < room) {
        EXPECT_EQ('\0', out[length]);
    }
    return out.substr(0, length);
}

TEST(OSTranslate, LmbcsToUtf8) {
    EXPECT_EQ("a\xC3\xA9\xE2\x82\xAC\xCE\xB1\xE2\x80\xA2", Os(1, Bytes({'a', 0x82, 0x03, 0x80, 0x02, 0xD6, 0x01, 0x07})));
    EXPECT_EQ("a?b", Os(1, Bytes({'a', 0x07, 'b'})));
    // Whole characters only, and no NUL past the room.
    EXPECT_EQ("a", Os(1, Bytes({'a', 0x82}), 2));
    EXPECT_EQ("ab", Os(1, "abc", 2, 2));
    EXPECT_EQ("a\xC3\xA9", Os(1, Bytes({'a', 0x82}), 3));
}

TEST(OSTranslate, CaseModes) {
    EXPECT_EQ("report.ndl", Os(4, "Report.NDL"));
    // É (0x90) becomes é (0x82); Greek capital Omega becomes omega in group 0x02.
    EXPECT_EQ(Bytes({0x82, 0x02, 0xFA, '1'}), Os(4, Bytes({0x90, 0x02, 0xD5, '1'})));
    // Unchanged characters keep their form.
    EXPECT_EQ(Bytes({0x03, 0x80, 0x07}), Os(4, Bytes({0x03, 0x80, 0x07})));
    EXPECT_EQ(Bytes({'A', 0x90}), Os(3, Bytes({'a', 0x82})));
    EXPECT_EQ(Bytes({0x82}), Os(0, "\xC3\xA9"));
    EXPECT_EQ("", Os(9, "abc"));
    EXPECT_EQ(0, OSTranslate(4, "abc", NLS_NULLTERM, nullptr, 10));
}

}  // namespace
