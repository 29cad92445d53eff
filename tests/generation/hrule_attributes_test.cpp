// Horizontal rules and their colour records filled from property strings,
// and rules described as property text through their record nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/status.h"
#include "generation/attribute_records.h"
#include "tests/support/attribute_bytes.h"
#include "tests/support/colour_bytes.h"

namespace {

using attributebytes::Bytes;
using attributebytes::Rule;
using colourbytes::ColorRecord;
using colourbytes::GradientRecord;

// Marks the bytes behind the stated capacity, so that a write past it shows up in the comparison.
constexpr uint8_t kGuard = 0xEE;
constexpr WORD kRule = 0xFFC9;
// Stored as the single byte D2 with the record's length in the next byte, unlike the rule, whose
// FF high byte is stored and followed by a length word.
constexpr WORD kColor = 0x00D2;

// One call of ApplyPropertiesToHRuleRecord. The after bytes are used just when status is 0, so
// refused rows leave them empty.
struct ApplyCase {
    const char* name;
    WORD signature;
    DWORD isNew;
    Bytes before;  // the buffer's bytes on entry
    const char* properties;
    DWORD capacity;
    STATUS status;
    Bytes after;  // the bytes at the start of the buffer afterwards
};

// Found by GoogleTest through the parameter's namespace and used in place of a dump of raw bytes.
// One row passes null properties, hence the check.
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << '"' << (c.properties ? c.properties : "") << '"'; }

class ApplyRule : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyRule, FillsTheRecordInItsBuffer) {
    const ApplyCase& c = GetParam();
    Bytes buffer = c.before;
    // Brings the bytes to exactly the capacity: 8 bytes grow to 14 with zeros where a gradient is
    // to be added, and 16 are cut to 15 for the buffer that is too short. The 16 guard bytes
    // follow.
    buffer.resize(c.capacity, 0);
    buffer.resize(c.capacity + 16, kGuard);
    // The expectation starts as a copy of the input, so a refused call must leave the buffer as it
    // was. After a success, bytes beyond c.after must also be unchanged: dropping a gradient
    // shortens the record to 8 bytes but leaves the old bytes from offset 8 on.
    Bytes expected = buffer;
    if (c.status == 0) std::copy(c.after.begin(), c.after.end(), expected.begin());
    EXPECT_EQ(ApplyPropertiesToHRuleRecord(nullptr, c.signature, buffer.data(), c.capacity, c.properties, c.isNew),
              c.status);
    EXPECT_EQ(buffer, expected);
}

// A rule record whose length word is below its fixed part.
Bytes ShortRule() {
    Bytes rule = Rule(0, 1, 1, 0, 0);
    // Lowers the length word from 16 to 10 while the buffer keeps its 16 bytes, so the record's
    // own length is the reason for the refusal.
    rule[2] = 10;
    return rule;
}

// The defaults: flag 4, fit to window, with a width of 100 percent and a height of 7. The other
// flags are 1 for a colour, 2 for a gradient colour and 8 for no shadow.
const Bytes kNewRule = Rule(4, 100, 7, 0, 0);
const Bytes kEmpty16(16, 0);

// Flags add up: both colours on a new rule give 4 + 1 + 2 = 7, and FitToWindow=No with
// No3DShadow=yes gives 8. The value none clears the colour's flag, 5 to 4, and stores 0xFFFF as
// its index. Words that cannot be read leave the field alone, and null properties count as empty
// ones.
INSTANTIATE_TEST_SUITE_P(
    Rules, ApplyRule,
    ::testing::Values(
        ApplyCase{"NewDefaults", kRule, 1, kEmpty16, "", 16, 0, kNewRule},
        ApplyCase{"NewOverwrites", kRule, 1, Rule(8, 1, 2, 3, 4), nullptr, 16, 0, kNewRule},
        ApplyCase{"YesAndNo", kRule, 1, kEmpty16, "FitToWindow=No No3DShadow=yes", 16, 0, Rule(8, 100, 7, 0, 0)},
        ApplyCase{"OtherWordsKeep", kRule, 1, kEmpty16, "FitToWindow=maybe No3DShadow=", 16, 0, kNewRule},
        ApplyCase{"InPlace", kRule, 0, Rule(0, 2160, 30, 0, 0), "FitToWindow=YES", 16, 0, Rule(4, 2160, 30, 0, 0)},
        ApplyCase{"ColorNamed", kRule, 1, kEmpty16, "Color=Blue", 16, 0, Rule(5, 100, 7, 4, 0)},
        ApplyCase{"ColorsBoth", kRule, 1, kEmpty16, "GradientColor=red Color=#FF0000", 16, 0, Rule(7, 100, 7, 2, 2)},
        ApplyCase{"ColorNone", kRule, 0, Rule(5, 100, 7, 2, 0), "Color=none", 16, 0, Rule(4, 100, 7, 0xFFFF, 0)},
        ApplyCase{"GradientNone", kRule, 0, Rule(6, 100, 7, 0, 5), "GradientColor=NONE", 16, 0,
                  Rule(4, 100, 7, 0, 0xFFFF)},
        ApplyCase{"ColorUnread", kRule, 0, Rule(5, 100, 7, 2, 0), "Color='two words'", 16, 0,
                  Rule(5, 100, 7, 2, 0)},
        // Too small a buffer or record: refused, nothing written.
        ApplyCase{"NewInShortBuffer", kRule, 1, kEmpty16, "", 15, STATUS_BAD_ARGUMENT, {}},
        ApplyCase{"ShortRecord", kRule, 0, ShortRule(), "FitToWindow=Yes", 16, STATUS_BAD_ARGUMENT, {}},
        ApplyCase{"NotARule", kRule, 0, ColorRecord(1, 0, 0, 0), "FitToWindow=Yes", 16, STATUS_BAD_ARGUMENT, {}},
        ApplyCase{"UnknownSignature", 0xFF7A, 1, kEmpty16, "", 64, STATUS_BAD_ARGUMENT, {}}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

TEST(ApplyRuleRecord, RefusesAMissingRecord) {
    EXPECT_EQ(ApplyPropertiesToHRuleRecord(nullptr, kRule, nullptr, 16, "", 1), STATUS_BAD_ARGUMENT);
}

// Flag 1 marks an RGB value; none adds 4 and system adds 8, giving 5 and 9, and a plain colour
// clears both again, 0x0D to 1. A gradient adds 0x10 and lengthens the record from 8 to 14 bytes.
// In GradientNoRoom the Color= before it could be applied, but the refusal must not leave it half
// done.
INSTANTIATE_TEST_SUITE_P(
    ColorRecords, ApplyRule,
    ::testing::Values(
        ApplyCase{"NewDefaults", kColor, 1, Bytes(8, 0), "", 8, 0, ColorRecord(1, 0, 0, 0)},
        ApplyCase{"None", kColor, 1, Bytes(8, 0), "Color=none", 8, 0, ColorRecord(5, 0, 0, 0)},
        ApplyCase{"System", kColor, 1, Bytes(8, 0), "Color=System", 8, 0, ColorRecord(9, 0, 0, 0)},
        ApplyCase{"Rgb", kColor, 0, ColorRecord(0x0D, 1, 2, 3), "Color=#102030", 8, 0,
                  ColorRecord(1, 0x10, 0x20, 0x30)},
        ApplyCase{"GradientGrows", kColor, 0, ColorRecord(1, 1, 2, 3), "GradientColor=#AABBCC", 14, 0,
                  GradientRecord(14, 0x11, 1, 2, 3, 0xAA, 0xBB, 0xCC)},
        ApplyCase{"GradientNone", kColor, 0, GradientRecord(14, 0x11, 1, 2, 3, 4, 5, 6), "GradientColor=none", 14, 0,
                  ColorRecord(1, 1, 2, 3)},
        // No room to grow: refused, the record as it was.
        ApplyCase{"GradientNoRoom", kColor, 0, ColorRecord(1, 1, 2, 3), "Color=#102030 GradientColor=red", 8,
                  STATUS_BAD_ARGUMENT, {}},
        ApplyCase{"LengthPastBuffer", kColor, 0, GradientRecord(14, 0x11, 1, 2, 3, 4, 5, 6), "Color=red", 8,
                  STATUS_BAD_ARGUMENT, {}},
        ApplyCase{"ShortRecord", kColor, 0, Bytes{0xD2, 6, 1, 0, 0, 0, 0, 0}, "Color=red", 8, STATUS_BAD_ARGUMENT,
                  {}},
        ApplyCase{"NewInShortBuffer", kColor, 1, Bytes(8, 0), "", 7, STATUS_BAD_ARGUMENT, {}}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// Describing: a rule node, and a colour record node after it when given.
struct RuleNodes {
    // The nodes point into these vectors and at each other, so the object has to stay where it was
    // built: a copy's nodes would still refer to the original.
    Bytes rule;
    Bytes color;
    record_storage ruleNode{};
    record_storage colorNode{};

    RuleNodes(const Bytes& ruleBytes, const Bytes& colorBytes) : rule(ruleBytes), color(colorBytes) {
        ruleNode.signature = kRule;
        ruleNode.length = static_cast<DWORD>(rule.size());
        ruleNode.data = rule.data();
        // Without colour bytes the rule's next pointer stays null and the rule stands alone.
        if (!color.empty()) {
            colorNode.signature = kColor;
            colorNode.length = static_cast<DWORD>(color.size());
            colorNode.data = color.data();
            colorNode.prev = &ruleNode;
            ruleNode.next = &colorNode;
        }
    }
};

// The code picks a property: 0 fit, 7 shadow, 8 colour, 9 gradient colour, 10 width, 11 height and
// 12 all of them. Empty colour bytes mean that no colour record follows.
struct DescribeCase {
    const char* name;
    Bytes rule;
    Bytes color;
    WORD code;
    std::string text;
};

void PrintTo(const DescribeCase& c, std::ostream* os) { *os << "code " << c.code; }

class DescribeRule : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeRule, AppendsItsProperties) {
    const DescribeCase& c = GetParam();
    RuleNodes nodes(c.rule, c.color);
    // Text already in the buffer shows that the call appends instead of starting over.
    char text[512] = "Before=1 ";
    DWORD done[HRULE_PROPERTY_COUNT] = {};
    EXPECT_EQ(CalculateHRuleAttributesString(&nodes.ruleNode, text, sizeof text, c.code, done), 0u);
    EXPECT_EQ(std::string(text), "Before=1 " + c.text);
}

// Code 12 leaves out clear flags, while asking for one property alone gives 'No' or 'none'. The
// width is a percentage when flag 4 is set and otherwise twips: 2160 / 1440 = 1.5. A height of 7
// twips is under 0.005 and prints as 0.0. Without a colour record index 2 reads as Red; with one,
// the record decides. An unknown code adds nothing and still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Table, DescribeRule,
    ::testing::Values(
        DescribeCase{"All", Rule(5, 50, 7, 2, 0), {}, 12, "FitToWindow='Yes' Color='Red' Width='50%' Height='0.0' "},
        DescribeCase{"AllPlain", Rule(0, 2160, 720, 0, 0), {}, 12, "Width='1.5' Height='0.5' "},
        DescribeCase{"AllSet", Rule(0xF, 100, 7, 4, 2), {}, 12,
                     "FitToWindow='Yes' No3DShadow='Yes' Color='Blue' GradientColor='Red' Width='100%' "
                     "Height='0.0' "},
        DescribeCase{"FitNo", Rule(0, 100, 7, 0, 0), {}, 0, "FitToWindow='No' "},
        DescribeCase{"ShadowNo", Rule(4, 100, 7, 0, 0), {}, 7, "No3DShadow='No' "},
        DescribeCase{"ColorNone", Rule(4, 100, 7, 2, 0), {}, 8, "Color='none' "},
        DescribeCase{"GradientNone", Rule(4, 100, 7, 2, 0), {}, 9, "GradientColor='none' "},
        DescribeCase{"WidthInches", Rule(0, 2160, 7, 0, 0), {}, 10, "Width='1.5' "},
        DescribeCase{"WidthPercent", Rule(4, 50, 7, 0, 0), {}, 10, "Width='50%' "},
        DescribeCase{"Height", Rule(4, 50, 720, 0, 0), {}, 11, "Height='0.5' "},
        DescribeCase{"Unknown", Rule(0xF, 50, 720, 0, 0), {}, 13, ""},
        DescribeCase{"System", Rule(1, 100, 7, 2, 0), ColorRecord(9, 0, 0, 0), 8, "Color='system' "},
        DescribeCase{"NoneRecord", Rule(1, 100, 7, 2, 0), ColorRecord(5, 0, 0, 0), 8, "Color='none' "},
        DescribeCase{"RgbRecord", Rule(1, 100, 7, 2, 0), ColorRecord(1, 10, 20, 30), 8, "Color='RGB10,20,30' "},
        DescribeCase{"GradientRecord", Rule(1, 100, 7, 2, 0), GradientRecord(14, 0x11, 10, 20, 30, 1, 2, 3), 8,
                     "Color='RGB10,20,30 GRADIENT1,2,3' "},
        // A length byte that claims more than the node holds reads no
        // gradient.
        DescribeCase{"GradientPastNode", Rule(1, 100, 7, 2, 0), Bytes{0xD2, 14, 0x11, 0, 10, 20, 30, 0}, 8,
                     "Color='RGB10,20,30' "}),
    [](const ::testing::TestParamInfo<DescribeCase>& info) { return std::string(info.param.name); });

TEST(DescribeRuleRecord, ColourAndGradientOnceEach) {
    RuleNodes nodes(Rule(7, 100, 7, 2, 4), {});
    char text[256] = "";
    DWORD done[HRULE_PROPERTY_COUNT] = {};
    EXPECT_EQ(CalculateHRuleAttributesString(&nodes.ruleNode, text, sizeof text, 12, done), 0u);
    EXPECT_STREQ(text, "FitToWindow='Yes' Color='Red' GradientColor='Blue' Width='100%' Height='0.0' ");
    // The array is indexed by property code, so 8 and 9 stand for the two colours just written.
    EXPECT_EQ(done[8], 1u);
    EXPECT_EQ(done[9], 1u);
    // Only the text is reset. The marks in done stay, so the second call leaves out both colours
    // but repeats the other properties.
    text[0] = '\0';
    EXPECT_EQ(CalculateHRuleAttributesString(&nodes.ruleNode, text, sizeof text, 12, done), 0u);
    EXPECT_STREQ(text, "FitToWindow='Yes' Width='100%' Height='0.0' ");
}

TEST(DescribeRuleRecord, OtherRecordsGiveNothing) {
    Bytes color = ColorRecord(1, 0, 0, 0);
    record_storage node{};
    node.signature = kColor;
    node.length = static_cast<DWORD>(color.size());
    node.data = color.data();
    char text[64] = "x";
    // A node that is not a rule is no error: the status is 0 and the text stays. A null done array
    // is accepted here as well.
    EXPECT_EQ(CalculateHRuleAttributesString(&node, text, sizeof text, 12, nullptr), 0u);
    EXPECT_STREQ(text, "x");
}

TEST(DescribeRuleRecord, RefusesShortRecords) {
    Bytes twelve = Rule(5, 50, 7, 2, 0);
    // Here the data itself is cut to 12 bytes, and the node's length with it, below the 16 of a
    // rule.
    twelve.resize(12);
    RuleNodes shortRule(twelve, {});
    char text[64] = "x";
    EXPECT_EQ(CalculateHRuleAttributesString(&shortRule.ruleNode, text, sizeof text, 12, nullptr),
              STATUS_BAD_ARGUMENT);
    EXPECT_STREQ(text, "x");
    // The rule is complete this time and the colour record is 4 + 2 bytes, short of its 8. Code 8
    // asks for the colour, so that record has to be read.
    RuleNodes shortColor(Rule(5, 50, 7, 2, 0), Bytes{0xD2, 6, 1, 0, 0, 0});
    EXPECT_EQ(CalculateHRuleAttributesString(&shortColor.ruleNode, text, sizeof text, 8, nullptr),
              STATUS_BAD_ARGUMENT);
    EXPECT_STREQ(text, "x");
}

// All of it or nothing, within the caller's text.
TEST(DescribeRuleRecord, BoundedByTheCallersText) {
    RuleNodes nodes(Rule(5, 50, 7, 2, 0), {});
    const std::string all = "FitToWindow='Yes' Color='Red' Width='50%' Height='0.0' ";
    // The real buffer is longer than the capacity passed below, so a write past that capacity
    // would land on a '#' that can be checked.
    std::vector<char> text(all.size() + 8, '#');
    text[0] = '\0';
    DWORD done[HRULE_PROPERTY_COUNT] = {};
    // Room for the characters but not for the closing NUL, so the call is refused. Neither the
    // text nor the done marks may change, or a retry with more room would lose the colour.
    EXPECT_EQ(CalculateHRuleAttributesString(&nodes.ruleNode, text.data(), static_cast<DWORD>(all.size()), 12, done),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[all.size()], '#');
    EXPECT_EQ(done[8], 0u);
    EXPECT_EQ(
        CalculateHRuleAttributesString(&nodes.ruleNode, text.data(), static_cast<DWORD>(all.size() + 1), 12, done),
        0u);
    EXPECT_EQ(std::string(text.data()), all);
}

// What a rule describes of itself fills a new rule the same way.
TEST(RuleRoundTrip, DescribedTextFillsTheSameFlagsAndColours) {
    // The lone x in the last string has no value and must not disturb the keys before it.
    for (const char* properties : {"FitToWindow=No No3DShadow=Yes Color=Blue GradientColor=Red",
                                   "FitToWindow=Yes Color=Red", "No3DShadow=Yes GradientColor=Yellow x"}) {
        Bytes rule(16, 0);
        ASSERT_EQ(ApplyPropertiesToHRuleRecord(nullptr, kRule, rule.data(), 16, properties, 1), 0u);
        RuleNodes nodes(rule, {});
        char text[256] = "";
        ASSERT_EQ(CalculateHRuleAttributesString(&nodes.ruleNode, text, sizeof text, 12, nullptr), 0u);
        Bytes again(16, 0);
        // Describing leaves out a clear FitToWindow; a new rule has it set.
        std::string back = std::string(text) + ((rule[4] & 4) ? "" : " FitToWindow=No");
        // The first string clears FitToWindow and gives flags 8 + 1 + 2 = 11. Its description does
        // not mention the fit, so without the added key the new rule would keep flag 4 and end at
        // 15. The comparison covers the whole record: the text carries Height='0.0' for a height
        // of 7, so it matches only if applying leaves width and height at their defaults.
        ASSERT_EQ(ApplyPropertiesToHRuleRecord(nullptr, kRule, again.data(), 16, back.c_str(), 1), 0u);
        EXPECT_EQ(again, rule) << properties << " -> " << text;
    }
}

}  // namespace
