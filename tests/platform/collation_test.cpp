// IntlTextCompare: collation of LMBCS texts under each flag.
#include <gtest/gtest.h>

#include <string>

#include "platform/nls.h"

namespace {

// Takes ints so that bytes above 0x7F can be listed without a narrowing error; the cast keeps the
// low eight bits.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Lengths go in explicitly as WORDs, so a text may hold zero bytes but must stay within 65,535
// bytes.
int Compare(const std::string& a, const std::string& b, DWORD flags) {
    return Sign(IntlTextCompare(a.data(), static_cast<WORD>(a.size()), b.data(), static_cast<WORD>(b.size()), flags));
}

struct Case {
    std::string a, b;
    int plain, accent, caseful, both;  // flags 0, 0x1, 0x2, 0x3
};

// An accent difference outranks a case difference: "E" against e acute gives 1 under the case flag
// alone but -1 under both flags, while without flags the two are equal.
TEST(IntlTextCompare, UnderEachFlag) {
    const std::string e_acute = Bytes({0x82}), E_acute = Bytes({0x90});
    const Case cases[] = {
        {"abc", "abc", 0, 0, 0, 0},
        {"abc", "ABC", 0, 0, -1, -1},
        {"abc", "abd", -1, -1, -1, -1},
        {"ab", "abc", -1, -1, -1, -1},
        {"", "", 0, 0, 0, 0},
        {"", "a", -1, -1, -1, -1},
        {"e", e_acute, 0, -1, 0, -1},
        {E_acute, e_acute, 0, 0, 1, 1},
        {"E", e_acute, 0, -1, 1, -1},
        {e_acute, "f", -1, -1, -1, -1},
        {"resume", "r" + e_acute + "sum" + e_acute, 0, -1, 0, -1},
        // Greek: capital and small alpha, alpha with tonos.
        {Bytes({0x02, 0xA4}), Bytes({0x02, 0xD6}), 0, 0, 1, 1},
        {Bytes({0x02, 0xD6}), Bytes({0x02, 0x9B}), 0, -1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(c.plain, Compare(c.a, c.b, 0));
        EXPECT_EQ(c.accent, Compare(c.a, c.b, INTL_ACCENT_SENSITIVE));
        EXPECT_EQ(c.caseful, Compare(c.a, c.b, INTL_CASE_SENSITIVE));
        EXPECT_EQ(c.both, Compare(c.a, c.b, INTL_ACCENT_SENSITIVE | INTL_CASE_SENSITIVE));
        // Swapping the texts must turn the sign round; 3 is both flags at once.
        EXPECT_EQ(-c.both, Compare(c.b, c.a, 3));
    }
}

TEST(IntlTextCompare, OneCharacterInDifferentFormsIsEqual) {
    // Four encodings of the euro sign; the 0x14 form carries its UTF-16 unit, 20 AC, high byte
    // first.
    const std::string euro[] = {Bytes({0x14, 0x20, 0xAC}), Bytes({0x03, 0x80}), Bytes({0x05, 0x88}), Bytes({0x08, 0x80})};
    for (DWORD flags = 0; flags <= 3; ++flags)
        for (const std::string& a : euro)
            for (const std::string& b : euro) EXPECT_EQ(0, Compare(a, b, flags)) << flags;
    EXPECT_EQ(0, Compare(Bytes({0x01, 0x76}), Bytes({0x14, 0x21, 0x22}), 3));   // trade mark
    EXPECT_EQ(0, Compare(Bytes({0x02, 0xD6}), Bytes({0x14, 0x03, 0xB1}), 3));   // alpha
    // The x and y show that reading goes on at the right byte after a one-byte and after a
    // two-byte form.
    EXPECT_EQ(0, Compare("x" + Bytes({0x82}) + "y", "x" + Bytes({0x06, 0x82}) + "y", 3));
}

TEST(IntlTextCompare, BadBytesAndNullTexts) {
    // Truncated groups read as '?' and never past the length given.
    EXPECT_EQ(0, Compare(Bytes({0x14, 0x20}), "?", 3));
    // The null text claims five bytes and must still count as empty.
    EXPECT_EQ(0, IntlTextCompare(nullptr, 5, "", 0, 0));
    EXPECT_GT(IntlTextCompare("a", 1, nullptr, 0, 0), 0);
}

}  // namespace
