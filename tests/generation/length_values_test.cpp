// Lengths read from property text and written back, huge and non-numbers
// included.
#include "generation/length_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <limits>
#include <string>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

LENGTH_VALUE Length(uint16_t flags, double number, uint8_t unit) {
    LENGTH_VALUE value;
    // Clears the padding bytes as well, because the null argument test compares whole structures
    // with memcmp.
    std::memset(&value, 0, sizeof value);
    value.Flags = flags;
    value.Length = number;
    value.Units = unit;
    return value;
}

// The state before the call is part of each case, since parsing may leave the number or the unit
// as it was.
struct ParseCase {
    const char* text;
    // Nonzero lets a number without a unit keep the unit already stored: "3" over 5em becomes 3em,
    // where zero gives 3px.
    int keepUnit;
    LENGTH_VALUE before;
    LENGTH_VALUE after;
};

// GoogleTest finds this overload by argument type and names a failing case by its text instead of
// dumping the structure's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << "\" keep " << c.keepUnit; }

class ParseLength : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLength, FillsFlagsValueAndUnit) {
    const ParseCase& c = GetParam();
    LENGTH_VALUE value = c.before;
    ParseLengthValue(&value, c.text, c.keepUnit);
    EXPECT_EQ(value.Flags, c.after.Flags);
    // Exact comparison works here because the expected numbers are the same doubles: 1.5 times
    // 1440 is exactly 2160.
    EXPECT_EQ(value.Length, c.after.Length);
    EXPECT_EQ(value.Units, c.after.Units);
}

// Its number and unit differ from the defaults of 0 and pixels, so a field left alone can be told
// from one that was set.
const LENGTH_VALUE kOld = Length(0, 5, LENGTH_UNIT_EM);

// Inches are stored as twips, 1440 to the inch, so 2inch gives 2880. The range is applied after
// that conversion: 2000000in would be 2,880,000,000 twips and is held to LENGTH_VALUE_MAX. A
// leading blank means the text is no longer the word alone, so " auto" also resets the number to 0
// and the unit to none.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseLength,
    ::testing::Values(
        // The word alone touches nothing but its flag; with keepUnit the
        // number (none: 0) and the unit are still read.
        ParseCase{"auto", 0, kOld, Length(1, 5, LENGTH_UNIT_EM)},
        ParseCase{"AUTO", 0, kOld, Length(1, 5, LENGTH_UNIT_EM)},
        ParseCase{"auto", 1, kOld, Length(1, 0, LENGTH_UNIT_NONE)},
        ParseCase{"inherit", 0, kOld, Length(2, 5, LENGTH_UNIT_EM)},
        ParseCase{" auto", 0, kOld, Length(1, 0, LENGTH_UNIT_NONE)},
        ParseCase{"auto inherit", 0, kOld, Length(3, 0, LENGTH_UNIT_NONE)},
        // Flags are never cleared, and a value with one has no unit.
        ParseCase{"12px", 0, Length(1, 5, LENGTH_UNIT_EM), Length(1, 12, LENGTH_UNIT_NONE)},
        ParseCase{"12px", 0, kOld, Length(0, 12, LENGTH_UNIT_PIXELS)},
        ParseCase{"7PX", 1, kOld, Length(0, 7, LENGTH_UNIT_PIXELS)},
        ParseCase{"50%", 0, kOld, Length(0, 50, LENGTH_UNIT_PERCENT)},
        ParseCase{"1.5in", 0, kOld, Length(0, 2160, LENGTH_UNIT_TWIPS)},
        ParseCase{"2inch", 0, kOld, Length(0, 2880, LENGTH_UNIT_TWIPS)},
        ParseCase{"3ch", 0, kOld, Length(0, 3, LENGTH_UNIT_CH)},
        ParseCase{"2.7em", 0, kOld, Length(0, 2.7, LENGTH_UNIT_EM)},
        ParseCase{"4ex", 0, kOld, Length(0, 4, LENGTH_UNIT_EX)},
        ParseCase{"3", 0, kOld, Length(0, 3, LENGTH_UNIT_PIXELS)},
        ParseCase{"3", 1, kOld, Length(0, 3, LENGTH_UNIT_EM)},
        ParseCase{"wide", 0, kOld, Length(0, 0, LENGTH_UNIT_PIXELS)},
        ParseCase{"", 1, kOld, Length(0, 0, LENGTH_UNIT_EM)},
        // Numbers no integer holds are held to the range; NaN is 0.
        ParseCase{"1e30px", 0, kOld, Length(0, LENGTH_VALUE_MAX, LENGTH_UNIT_PIXELS)},
        ParseCase{"-1e30px", 0, kOld, Length(0, LENGTH_VALUE_MIN, LENGTH_UNIT_PIXELS)},
        ParseCase{"infpx", 0, kOld, Length(0, LENGTH_VALUE_MAX, LENGTH_UNIT_PIXELS)},
        ParseCase{"-INF%", 0, kOld, Length(0, LENGTH_VALUE_MIN, LENGTH_UNIT_PERCENT)},
        ParseCase{"nan%", 0, kOld, Length(0, 0, LENGTH_UNIT_PERCENT)},
        ParseCase{"1e30in", 0, kOld, Length(0, LENGTH_VALUE_MAX, LENGTH_UNIT_TWIPS)},
        ParseCase{"2000000in", 0, kOld, Length(0, LENGTH_VALUE_MAX, LENGTH_UNIT_TWIPS)}));

TEST(ParseLengthValue, NullArgumentsChangeNothing) {
    LENGTH_VALUE value = kOld;
    ParseLengthValue(&value, nullptr, 0);
    EXPECT_EQ(std::memcmp(&value, &kOld, sizeof value), 0);
    // There is nothing to compare here; the call only has to return without touching the null
    // value.
    ParseLengthValue(nullptr, "12px", 0);
}

struct FormatCase {
    LENGTH_VALUE value;
    // Text already in the buffer, since formatting appends and must leave this part unchanged.
    const char* before;
    const char* after;
};

// The unit is converted to int because a uint8_t would be streamed as a character.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << "flags " << c.value.Flags << " " << c.value.Length << " unit " << int(c.value.Units);
}

class FormatLength : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatLength, AppendsTheText) {
    const FormatCase& c = GetParam();
    char text[128];
    std::strcpy(text, c.before);
    FormatLengthValue(&c.value, text);
    EXPECT_STREQ(text, c.after);
}

// Twips are divided by 1440 and printed with six decimals, so 2160 gives 1.500000in. The other
// units drop the fraction towards zero: 2.7 prints 2 and -2.7 prints -2. A unit of none, or the
// unknown 7, adds no number. 1e300 twips is first held to 2147483647, which gives
// 1491308.088194in.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatLength,
    ::testing::Values(
        FormatCase{Length(1, 9, LENGTH_UNIT_NONE), "", "auto"},
        FormatCase{Length(2, 9, LENGTH_UNIT_NONE), "", "inherit"},
        FormatCase{Length(3, 9, LENGTH_UNIT_NONE), "", "auto inherit"},
        FormatCase{Length(1, 12, LENGTH_UNIT_PIXELS), "", "auto 12px"},
        FormatCase{Length(0, 12, LENGTH_UNIT_PIXELS), "Top='", "Top='12px"},
        FormatCase{Length(0, 50, LENGTH_UNIT_PERCENT), "", "50%"},
        FormatCase{Length(0, 2160, LENGTH_UNIT_TWIPS), "", "1.500000in"},
        FormatCase{Length(0, 2.7, LENGTH_UNIT_EM), "", "2em"},
        FormatCase{Length(0, -2.7, LENGTH_UNIT_EX), "", "-2ex"},
        FormatCase{Length(0, 3.9, LENGTH_UNIT_CH), "", "3ch"},
        FormatCase{Length(0, 12, LENGTH_UNIT_NONE), "x", "x"},
        FormatCase{Length(0, 12, 7), "x", "x"},
        // Only a blank of its own is taken back.
        FormatCase{Length(4, 12, LENGTH_UNIT_NONE), "x ", "x "},
        // Stored values that no integer holds print in a few characters.
        FormatCase{Length(0, kNaN, LENGTH_UNIT_PIXELS), "", "0px"},
        FormatCase{Length(0, kInfinity, LENGTH_UNIT_PERCENT), "", "2147483647%"},
        FormatCase{Length(0, -1e300, LENGTH_UNIT_PIXELS), "", "-2147483648px"},
        FormatCase{Length(0, 1e300, LENGTH_UNIT_TWIPS), "", "1491308.088194in"},
        FormatCase{Length(0, kNaN, LENGTH_UNIT_TWIPS), "", "0.000000in"}));

// The longest text there is fits LENGTH_TEXT_SIZE.
TEST(FormatLengthValue, LongestTextFitsItsSize) {
    // The eight bytes beyond the size are guards; filled with X, they show any write past
    // LENGTH_TEXT_SIZE.
    char text[LENGTH_TEXT_SIZE + 8];
    std::memset(text, 'X', sizeof text);
    text[0] = '\0';
    // Both words, a minus sign and the largest magnitude together give the longest text: 13
    // characters for the words with their blanks and 17 for the number with its unit, 30 in all.
    LENGTH_VALUE value = Length(3, -kInfinity, LENGTH_UNIT_TWIPS);
    FormatLengthValue(&value, text);
    EXPECT_STREQ(text, "auto inherit -1491308.088889in");
    EXPECT_LT(std::strlen(text), static_cast<size_t>(LENGTH_TEXT_SIZE));
    EXPECT_EQ(text[LENGTH_TEXT_SIZE], 'X');
}

TEST(FormatLengthValue, NullArgumentsWriteNothing) {
    char text[8] = "x";
    FormatLengthValue(nullptr, text);
    EXPECT_STREQ(text, "x");
    LENGTH_VALUE value = kOld;
    FormatLengthValue(&value, nullptr);
}

// Text as the layer writers give it comes back as it was.
class LengthRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(LengthRoundTrip, ParsedTextFormatsTheSame) {
    // The flags must start at zero, because parsing sets flags but does not clear them.
    LENGTH_VALUE value = Length(0, 0, LENGTH_UNIT_NONE);
    ParseLengthValue(&value, GetParam(), 0);
    char text[LENGTH_TEXT_SIZE] = "";
    FormatLengthValue(&value, text);
    EXPECT_STREQ(text, GetParam());
}

// Only texts already in the form the formatter writes can be listed. "2.7em" would come back as
// 2em and a bare "3" as 3px.
INSTANTIATE_TEST_SUITE_P(Texts, LengthRoundTrip,
                         ::testing::Values("auto", "inherit", "12px", "-3px", "50%", "1.500000in", "2em", "4ex",
                                           "3ch", "2147483647px"));

}  // namespace
