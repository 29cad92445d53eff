// Paragraph property strings read into definitions, masks, flag sets, list
// kinds and shifts, with the clamps of values past their fields.
#include "core/paragraph_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/messages.h"
#include "tests/support/message_capture.h"
#include "tests/support/pab_bytes.h"

namespace {

using pabbytes::Bytes;
using pabbytes::Pab;

// Copies the native bytes into a real structure, which avoids reading it through a pointer of
// unsuitable alignment. Native must give at least sizeof d bytes.
_CDPABDEFEXT Definition(const Pab& pab) {
    Bytes bytes = pabbytes::Native(pab);
    _CDPABDEFEXT d;
    std::memcpy(&d, bytes.data(), sizeof d);
    return d;
}

// Comparing whole definitions as bytes also catches a write to a field the case does not mention.
Bytes BytesOf(const _CDPABDEFEXT& d) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(&d);
    return Bytes(at, at + sizeof d);
}

// The default definition as a string leaves it: Flags and Flags2 cleared.
Pab Base() {
    Pab pab;
    pab.flags = 0;
    pab.flags2 = 0;
    return pab;
}

// Bits to add and to remove for Flags, Flags2 and Flags3, in that order. The cases fill it by
// position, so reordering the members would silently change what they expect.
struct FlagSets {
    WORD add = 0, remove = 0, add2 = 0, remove2 = 0, add3 = 0, remove3 = 0;
    bool operator==(const FlagSets& o) const {
        return add == o.add && remove == o.remove && add2 == o.add2 && remove2 == o.remove2 && add3 == o.add3 &&
               remove3 == o.remove3;
    }
};

// Lets a failed comparison print the sets in hex, and puts the stream back to decimal for what
// follows.
std::ostream& operator<<(std::ostream& out, const FlagSets& s) {
    return out << std::hex << "{" << s.add << " " << s.remove << " " << s.add2 << " " << s.remove2 << " " << s.add3
               << " " << s.remove3 << "}" << std::dec;
}

// Everything one call can write. Index 0 belongs to the first string and index 1 to the second,
// while the flag sets and the shifts exist once for both. The odd starting values, 0xEEEE and -7,
// mark outputs the parser left alone.
struct Parsed {
    STATUS status = 0;
    _CDPABDEFEXT definitions[2];
    FlagSets sets;
    unsigned long wanted[2] = {0xEEEE, 0xEEEE};
    unsigned long refused[2] = {0xEEEE, 0xEEEE};
    int shifts[4] = {-7, -7, -7, -7};
    pab_mask mask[2];

    // Lists the non-zero slots in ascending order. As Parse fills the mask with ones, a slot
    // missing from the list was cleared by the parser, not merely never set.
    std::vector<int> Slots(int entry) const {
        std::vector<int> slots;
        for (int i = 0; i < PAB_MASK_SLOTS; ++i)
            if (mask[entry][i]) slots.push_back(i);
        return slots;
    }
};

class ParagraphStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<LSXLsiSession>();
        item_ = new TarvoRTItem(session_.get());
        capture_.Start();
    }
    void TearDown() override {
        capture_.Stop();
        session_.reset();
    }

    // Both definitions start as the default; the mask as all ones.
    Parsed Parse(const char* first, const char* second = nullptr, FlagSets start = {}) {
        Parsed p;
        p.definitions[0] = Definition(Pab());
        p.definitions[1] = Definition(Pab());
        // The flag sets go in as well as out: the parser adds its bits to those already there.
        p.sets = start;
        for (auto& entry : p.mask)
            for (int& slot : entry) slot = 1;
        p.status = item_->ParseParagraphString(first, second, p.definitions, &p.sets.add, &p.sets.remove,
                                               &p.sets.add2, &p.sets.remove2, &p.sets.add3, &p.sets.remove3,
                                               p.wanted, p.refused, &p.shifts[0], &p.shifts[1], &p.shifts[2],
                                               &p.shifts[3], p.mask);
        return p;
    }

    std::unique_ptr<LSXLsiSession> session_;
    TarvoRTItem* item_ = nullptr;
    MessageCapture capture_;
};

// One string and all that parsing it must leave in entry 0. A null change means the definition
// stays at Base(), as with strings that only name list kinds.
struct StringCase {
    std::string text;
    std::function<void(Pab&)> change;  // applied to Base()
    // Ascending, as Slots() gives them. Slot 9 goes with bare flag words, 10 and 11 with bits
    // added and removed, 19 and 20 with list kinds wanted and refused; the other slots stand for
    // single properties.
    std::vector<int> slots;
    FlagSets sets;
    // Kinds are gathered in keyword table order, not text order. In "+upper_roman_list
    // Lower_Alpha_List" the bare word comes first and gives 0x80, then the other adds 0x400,
    // making 0x480. With the signs swapped, the bare upper_roman_list comes last and leaves 0x400
    // alone.
    unsigned long wanted;
    unsigned long refused;
    std::vector<std::string> messages;
};

// Gives "Tabs='C1,C2,...,C25,'", five stops more than a definition keeps, with a comma after the
// last.
std::string TwentyFiveTabs() {
    std::string list;
    for (int i = 1; i <= 25; ++i) list += "C" + std::to_string(i) + ",";
    return "Tabs='" + list + "'";
}

// Lengths are stored as the number times 1440, cut toward zero, in 16 bits: 1.5 gives 2160, and
// -0.25 gives -360, which is 0xFE98 in an unsigned field. Margins are held between -32768 and
// 65535, hence the limits -22.76 and 45.51 in the messages; offsets and tab stops end at 32767, or
// 22.75. The table is built once, on the first call.
const std::vector<StringCase>& StringCases() {
    static const std::vector<StringCase> cases = {
        {"LEFTMARGIN=1.5", [](Pab& p) { p.leftMargin = 2160; }, {0}, {}, 0, 0, {}},
        {"leftmargin=-0.25", [](Pab& p) { p.leftMargin = 0xFE98; }, {0}, {}, 0, 0, {}},
        {"LEFTMARGIN=50", [](Pab& p) { p.leftMargin = 65535; }, {0}, {}, 0, 0,
         {"DOVRA: Maximum left margin of 45.51 used."}},
        {"LEFTMARGIN=-30", [](Pab& p) { p.leftMargin = 0x8000; }, {0}, {}, 0, 0,
         {"DOVRA: Minimum left margin of -22.76 used."}},
        {"LEFTMARGIN=nan", [](Pab& p) { p.leftMargin = 0; }, {0}, {}, 0, 0, {}},
        {"LEFTMARGIN=inf", [](Pab& p) { p.leftMargin = 65535; }, {0}, {}, 0, 0,
         {"DOVRA: Maximum left margin of 45.51 used."}},
        {"LEFTMARGIN=-inf", [](Pab& p) { p.leftMargin = 0x8000; }, {0}, {}, 0, 0,
         {"DOVRA: Minimum left margin of -22.76 used."}},
        {"LEFTMARGIN=1e300", [](Pab& p) { p.leftMargin = 65535; }, {0}, {}, 0, 0,
         {"DOVRA: Maximum left margin of 45.51 used."}},
        // Cut at 4,095 bytes, the value loses its last digit.
        {"LEFTMARGIN=0." + std::string(5000, '0') + "1", [](Pab& p) { p.leftMargin = 0; }, {0}, {}, 0, 0, {}},
        {"LEFTMARGIN=abc", [](Pab& p) { p.leftMargin = 0; }, {0}, {}, 0, 0, {}},
        {"RIGHTMARGIN=0.5 LEFTMARGINFIRST=2",
         [](Pab& p) {
             p.rightMargin = 720;
             p.firstLineMargin = 2880;
         },
         {1, 2}, {}, 0, 0, {}},
        {"RIGHTMARGIN=46 LEFTMARGINFIRST=-23",
         [](Pab& p) {
             // 46 x 1440 is 66240 and -23 x 1440 is -33120, so one value passes each end of the
             // range.
             p.rightMargin = 65535;
             p.firstLineMargin = 0x8000;
         },
         {1, 2}, {}, 0, 0,
         {"DOVRA: Maximum right margin of 45.51 used.", "DOVRA: Minimum first line left margin of -22.76 used."}},
        {"LEFTMARGINOFFSET=0.5 LEFTMARGINPERCENT=10",
         [](Pab& p) {
             p.leftOffset = 720;
             p.leftPercent = 10;
             // Offset and percent exclude each other in the definition, where the percent, handled
             // last, leaves only 0x8. The shared sets accumulate instead: the offset adds 0x4 and
             // removes 0x8, the percent does the reverse, and both sets end at 0xC.
             p.flags2 = 0x8;
         },
         {10, 11, 12}, {0, 0, 0xC, 0xC, 0, 0}, 0, 0, {}},
        {"LEFTMARGINOFFSET=30",
         [](Pab& p) {
             // 30 x 1440 is 43200, above the signed 16-bit maximum.
             p.leftOffset = 32767;
             p.flags2 = 0x4;
         },
         {10, 11, 12}, {0, 0, 0x4, 0x8, 0, 0}, 0, 0, {"DOVRA: Maximum left margin offset of 22.75 used."}},
        {"LEFTMARGINPERCENT=70000",
         [](Pab& p) {
             p.leftPercent = 65535;
             p.flags2 = 0x8;
         },
         {10, 11, 12}, {0, 0, 0x8, 0x4, 0, 0}, 0, 0, {"DOVRA: Maximum left margin percent of 65535 used."}},
        {"LEFTMARGINPERCENT=99999999999999999999999",
         [](Pab& p) {
             // A number too long for any integer type must end at the same limit, with the same
             // message, as 70000 does.
             p.leftPercent = 65535;
             p.flags2 = 0x8;
         },
         {10, 11, 12}, {0, 0, 0x8, 0x4, 0, 0}, 0, 0, {"DOVRA: Maximum left margin percent of 65535 used."}},
        {"LEFTMARGINPERCENT=-3",
         [](Pab& p) {
             // A value raised to the minimum still counts as given: the percent bit and its mask
             // slot are set.
             p.leftPercent = 0;
             p.flags2 = 0x8;
         },
         {10, 11, 12}, {0, 0, 0x8, 0x4, 0, 0}, 0, 0, {"DOVRA: Minimum left margin percent of 0 used."}},
        {"LEFTMARGINPERCENT=' 12%'",
         [](Pab& p) {
             // The blank before the digits and the percent sign after them do not disturb the
             // number.
             p.leftPercent = 12;
             p.flags2 = 0x8;
         },
         {10, 11, 12}, {0, 0, 0x8, 0x4, 0, 0}, 0, 0, {}},
        {"FirstLineLeftMarginOffset=0.25",
         [](Pab& p) {
             p.firstLineOffset = 360;
             p.flags2 = 0x10;
         },
         {10, 11, 14}, {0, 0, 0x10, 0x20, 0, 0}, 0, 0, {}},
        // The percent is read only when neither offset key is there.
        {"FirstLeftMarginOffset=-0.25 FirstLeftMarginPercent=20",
         [](Pab& p) {
             p.firstLineOffset = -360;
             p.flags2 = 0x10;
         },
         {10, 11, 14}, {0, 0, 0x10, 0x20, 0, 0}, 0, 0, {}},
        {"FirstLineLeftMarginPercent=20",
         [](Pab& p) {
             p.firstLinePercent = 20;
             p.flags2 = 0x20;
         },
         {10, 11, 14}, {0, 0, 0x20, 0x10, 0, 0}, 0, 0, {}},
        {"RightMarginOffset=1",
         [](Pab& p) {
             p.rightOffset = 1440;
             // Choosing a right offset removes the percent bit 0x80 and also 0x400; the percent
             // cases remove 0x440 in the same way.
             p.flags2 = 0x40;
         },
         {10, 11, 13}, {0, 0, 0x40, 0x480, 0, 0}, 0, 0, {}},
        {"RightMarginOffset=-23",
         [](Pab& p) {
             p.rightOffset = -32768;
             p.flags2 = 0x40;
         },
         {10, 11, 13}, {0, 0, 0x40, 0x480, 0, 0}, 0, 0, {"DOVRA: Minimum right margin offset of -22.76 used."}},
        {"RightMarginPercent=0",
         [](Pab& p) {
             // A right percent of zero is stored as 100, without a message.
             p.rightPercent = 100;
             p.flags2 = 0x80;
         },
         {10, 11, 13}, {0, 0, 0x80, 0x440, 0, 0}, 0, 0, {}},
        {"Above=DOUBLE Below=single InterLine=1.5",
         [](Pab& p) {
             p.above = 2;
             p.below = 0;
             // Spacing is held in half lines above single: single is 0, 1.5 is 1 and double is 2.
             p.lineSpacing = 1;
         },
         {3, 4, 5}, {}, 0, 0, {}},
        {"TabInterval=0.75",
         [](Pab& p) {
             p.tabs[0] = 1080;
             // The interval shares tabs[0] with the first stop, and a count of zero tells the two
             // apart. Tabs='' leaves the same kind of definition, so only the mask slot, 6 or 7,
             // shows which key was given.
             p.tabCount = 0;
         },
         {7}, {}, 0, 0, {}},
        // 10.70 x 1440 is just below 15,408 in doubles: toward zero.
        {"TabInterval=10.70", [](Pab& p) { p.tabs[0] = 15407; }, {7}, {}, 0, 0, {}},
        {"TabInterval=nan", [](Pab& p) { p.tabs[0] = 0; }, {7}, {}, 0, 0, {}},
        {"Tabs='L1,R2.5;C4 D5.25'", [](Pab& p) { p.Stops({{1440, 0}, {3600, 1}, {5760, 3}, {7560, 2}}); }, {6}, {},
         0, 0, {}},
        {"Tabs='1,2, '", [](Pab& p) { p.Stops({{1440, 0}, {2880, 0}}); }, {6}, {}, 0, 0, {}},
        {"Tabs=''",
         [](Pab& p) {
             p.tabs[0] = 0;
             p.tabCount = 0;
         },
         {6}, {}, 0, 0, {}},
        // Twenty stops are kept; the types word has room for the first 16.
        {TwentyFiveTabs(),
         [](Pab& p) {
             std::vector<pabbytes::TabStop> stops;
             // Stops 23 to 25 would pass 32767 (23 x 1440 is 33120), yet no clamp message is
             // expected, so reading must end before them.
             for (int i = 1; i <= 20; ++i) stops.push_back({static_cast<int16_t>(1440 * i), 3});
             p.Stops(stops);
         },
         {6}, {}, 0, 0, {}},
        {"Tabs='R30,L-23'", [](Pab& p) { p.Stops({{32767, 1}, {-32768, 0}}); }, {6}, {}, 0, 0,
         {"DOVRA: Maximum tab stop of 22.75 used.", "DOVRA: Minimum tab stop of -22.76 used."}},
        // An entry that cannot start ends the list, counted, keeping its value.
        {"Tabs=X1", [](Pab& p) { p.tabCount = 1; }, {6}, {}, 0, 0, {}},
        {"Tabs='1,R'",
         [](Pab& p) {
             // A type letter without a number still makes a stop, at position 0 and with its type
             // kept.
             p.Stops({{1440, 0}, {0, 1}});
         },
         {6}, {}, 0, 0, {}},
        {"Justify=CENTER", [](Pab& p) { p.justify = 3; }, {8}, {}, 0, 0, {}},
        {"Justify=none", [](Pab& p) { p.justify = 4; }, {8}, {}, 0, 0, {}},
        {"Justify=middle", [](Pab& p) { p.justify = 0; }, {8}, {}, 0, 0, {}},
        {"-HIDE_READ +HIDE_PRINT HIDE_EDIT", [](Pab& p) { p.flags = 0x0020; }, {9, 10, 11}, {0x40, 0x10, 0, 0, 0, 0},
         0, 0, {}},
        {"HIDE_IF DISPLAY_RIGHT HIDE_COPY HIDE_NOTES PAGINATE_BEFORE KEEP_WITH_NEXT KEEP_TOGETHER PROPAGATE "
         "HIDE_PREVIEW_READ HIDE_PREVIEW_EDIT HIDE_PRINT",
         [](Pab& p) { p.flags = 0xEACF; }, {9}, {}, 0, 0, {}},
        {"TABLE_FLAGS", [](Pab& p) { p.flags = 0x6; }, {9}, {}, 0, 0, {}},
        {"HIDE_WEB +RTL", [](Pab& p) { p.flags2 = 0x1; }, {9, 10}, {0, 0, 0x4000, 0, 0, 0}, 0, 0, {}},
        {"HIDE_MOBILE +HIDE_EMBEDDED -LAYER_USES_RM", [](Pab& p) { p.flags3 = 0x2; }, {9, 10, 11},
         {0, 0, 0, 0, 0x1, 0x4}, 0, 0, {}},
        {"LM_PERCENT +RM_OFFSET -LMF_OFFSET", [](Pab& p) { p.flags2 = 0x8; }, {9, 10, 11},
         {0, 0, 0x40, 0x94, 0, 0}, 0, 0, {}},
        {"+BULLET NUMBERED_LIST", nullptr, {19}, {}, 0x4, 0, {}},
        {"BULLET +NUMBERED_LIST", nullptr, {19}, {}, 0x6, 0, {}},
        {"UNCHECKED_LIST -CHECKED_LIST -LIST_TYPE", nullptr, {19, 20}, {}, 0x40, 0x9, {}},
        // A bare list word replaces the kinds that words before it in table order gave.
        {"upper_roman_list +Lower_Alpha_List", nullptr, {19}, {}, 0x400, 0, {}},
        {"+upper_roman_list Lower_Alpha_List", nullptr, {19}, {}, 0x480, 0, {}},
        {"HIDE_READ XNO_FLAGSY", [](Pab& p) { p.flags = 0; }, {9}, {}, 0, 0, {}},
        {"Words UNKNOWN_FLAG here", nullptr, {}, {}, 0, 0, {}},
    };
    return cases;
}

TEST_F(ParagraphStringTest, StringsGiveDefinitionsMasksAndFlagSets) {
    for (const StringCase& c : StringCases()) {
        SCOPED_TRACE(c.text.substr(0, 80));
        // The capture runs for the whole test, so messages of the case before would otherwise be
        // counted here.
        CapturedMessages().clear();
        Parsed p = Parse(c.text.c_str());
        ASSERT_EQ(p.status, NOERROR);
        Pab expected = Base();
        if (c.change) c.change(expected);
        EXPECT_EQ(BytesOf(p.definitions[0]), pabbytes::Native(expected));
        EXPECT_EQ(p.Slots(0), c.slots);
        EXPECT_EQ(p.sets, c.sets);
        // Expecting 0 where no list word occurs proves that the parser writes the entry, since it
        // starts as 0xEEEE.
        EXPECT_EQ(p.wanted[0], c.wanted);
        EXPECT_EQ(p.refused[0], c.refused);
        EXPECT_EQ(CapturedMessages(), c.messages);
        // No second string: its entries are as they were, its mask cleared.
        EXPECT_EQ(BytesOf(p.definitions[1]), pabbytes::Native(Pab()));
        EXPECT_EQ(p.Slots(1), std::vector<int>{});
        EXPECT_EQ(p.wanted[1], 0xEEEEu);
    }
}

struct ShiftCase {
    const char* text;
    // -7 stands for a shift whose key is absent and whose output must stay unwritten.
    int shifts[4];  // left offset, right offset, left percent, right percent
    std::vector<int> slots;
    std::vector<std::string> messages;
};

// Shifts reach 65535 in both directions, unlike margins: -100 x 1440 is held at -65535. Percents
// are cut toward zero, so 5.9 gives 5.
TEST_F(ParagraphStringTest, ShiftsComeFromTheFirstStringOnly) {
    const ShiftCase cases[] = {
        {"ShiftLeftOffset=0.5 ShiftRightOffset=-0.25 ShiftLeftPercent=5.9 ShiftRightPercent=-3",
         {720, -360, 5, -3}, {15, 16, 17, 18}, {}},
        {"ShiftRightOffset=1", {-7, 1440, -7, -7}, {16}, {}},
        {"ShiftLeftOffset=nan ShiftRightOffset=inf", {0, 65535, -7, -7}, {15, 16},
         {"DOVRA: Maximum right shift of 45.51 used."}},
        {"ShiftLeftOffset=-100 ShiftLeftPercent=1e10 ShiftRightPercent=-1e300", {-65535, -7, 65535, -65535},
         {15, 17, 18},
         {"DOVRA: Minimum left shift of -45.51 used.", "DOVRA: Maximum left percent shift of 65535 used.",
          "DOVRA: Minimum right percent shift of -65535 used."}},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.text);
        CapturedMessages().clear();
        // The second string names shifts too, with values no case expects, so reading them would
        // change a result or set a slot in mask 1.
        Parsed p = Parse(c.text, "ShiftLeftOffset=9 ShiftRightPercent=9");
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.shifts[i], c.shifts[i]) << i;
        EXPECT_EQ(p.Slots(0), c.slots);
        EXPECT_EQ(p.Slots(1), std::vector<int>{});
        EXPECT_EQ(CapturedMessages(), c.messages);
    }
}

// The first string adds 0x10 to the 0x1 given on entry, making 0x11. The second removes 0x40 from
// Flags through -HIDE_PRINT, and its bare RM_PERCENT sets 0x80 in its own definition while putting
// the opposing offset bit, 0x40, in the shared remove2.
TEST_F(ParagraphStringTest, TwoStringsShareTheFlagSets) {
    Parsed p = Parse("LEFTMARGIN=1 +HIDE_READ -BULLET", "Justify=RIGHT -HIDE_PRINT BULLET RM_PERCENT",
                     FlagSets{0x1, 0, 0, 0, 0, 0});
    ASSERT_EQ(p.status, NOERROR);
    Pab first = Base();
    first.leftMargin = 1440;
    Pab second = Base();
    second.justify = 1;
    second.flags2 = 0x80;
    EXPECT_EQ(BytesOf(p.definitions[0]), pabbytes::Native(first));
    EXPECT_EQ(BytesOf(p.definitions[1]), pabbytes::Native(second));
    // Bits given on entry stay.
    EXPECT_EQ(p.sets, (FlagSets{0x11, 0x40, 0, 0x40, 0, 0}));
    EXPECT_EQ(p.wanted[0], 0u);
    // List kinds are kept per string, unlike the flag sets, so the same kind can be refused by one
    // and wanted by the other.
    EXPECT_EQ(p.refused[0], BULLET);
    EXPECT_EQ(p.wanted[1], BULLET);
    EXPECT_EQ(p.refused[1], 0u);
    EXPECT_EQ(p.Slots(0), (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(p.Slots(1), (std::vector<int>{8, 9, 11, 19}));
}

TEST_F(ParagraphStringTest, EmptyAndMissingStrings) {
    Parsed empty = Parse("", "HIDE_READ");
    EXPECT_EQ(empty.status, NOERROR);
    // Compared with Pab(), not Base(): an empty string does not even clear the flags. Its mask is
    // cleared all the same, while its list entries stay unwritten.
    EXPECT_EQ(BytesOf(empty.definitions[0]), pabbytes::Native(Pab()));
    EXPECT_EQ(empty.Slots(0), std::vector<int>{});
    EXPECT_EQ(empty.wanted[0], 0xEEEEu);
    // An empty first string does not stop the second from being read.
    EXPECT_EQ(empty.Slots(1), std::vector<int>{9});

    Parsed second = Parse("HIDE_READ", "");
    EXPECT_EQ(second.status, NOERROR);
    EXPECT_EQ(BytesOf(second.definitions[1]), pabbytes::Native(Pab()));

    // Nothing is written when the call is refused.
    Parsed refused = Parse(nullptr, "HIDE_READ");
    EXPECT_EQ(refused.status, STATUS_BAD_ARGUMENT);
    EXPECT_EQ(BytesOf(refused.definitions[1]), pabbytes::Native(Pab()));
    // The mask still holds its ones, so the arguments must be checked before any mask is cleared.
    EXPECT_EQ(refused.mask[1][0], 1);
}

// Leaves out the definitions in one call and the mask in the other, with all other outputs
// present, so each refusal has a single cause.
TEST_F(ParagraphStringTest, NullOutputsAreRefused) {
    _CDPABDEFEXT definitions[2] = {Definition(Pab()), Definition(Pab())};
    WORD sets[6] = {};
    unsigned long lists[2] = {};
    int shifts[4] = {};
    pab_mask mask[2] = {};
    EXPECT_EQ(item_->ParseParagraphString("HIDE_READ", nullptr, nullptr, &sets[0], &sets[1], &sets[2], &sets[3],
                                          &sets[4], &sets[5], lists, lists, &shifts[0], &shifts[1], &shifts[2],
                                          &shifts[3], mask),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(item_->ParseParagraphString("HIDE_READ", nullptr, definitions, &sets[0], &sets[1], &sets[2], &sets[3],
                                          &sets[4], &sets[5], lists, lists, &shifts[0], &shifts[1], &shifts[2],
                                          &shifts[3], nullptr),
              STATUS_BAD_ARGUMENT);
    // HIDE_READ would have changed the flags, so equal bytes show that the refusal came before any
    // parsing.
    EXPECT_EQ(BytesOf(definitions[0]), pabbytes::Native(Pab()));
}

// The session's message text doubles as the buffer for values, so what a caller left there does
// not survive a parse that finds one.
TEST_F(ParagraphStringTest, ValuesPassThroughTheMessageText) {
    Parse("Justify=CENTER");
    EXPECT_STREQ(session_->message_text, "CENTER");
}

}  // namespace
