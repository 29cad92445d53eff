// Paragraph definitions matched against patterns, updated from parsed
// strings, compared and written back as text, over definitions of every
// native length; and the round trip of written text through the parser.
#include "generation/paragraph_definitions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/paragraph_string.h"
#include "core/session.h"
#include "tests/support/pab_bytes.h"

namespace {

using pabbytes::Bytes;
using pabbytes::Pab;
using Slots = std::vector<int>;

// A definition as callers hold one: the stored record's own bytes (length
// bytes of the native form) copied into a zeroed whole structure.
_CDPABDEFEXT Stored(const Pab& pab) {
    // The copy stops at the shorter of the claimed length and the native bytes. A 72-byte record
    // therefore leaves its offsets and percents zero in the structure, while a record claiming 400
    // bytes keeps 400 in its length field although no more than the native form is copied.
    Bytes bytes = pabbytes::Native(pab);
    size_t length = pab.length < bytes.size() ? pab.length : bytes.size();
    _CDPABDEFEXT d;
    std::memset(&d, 0, sizeof d);
    std::memcpy(&d, bytes.data(), length);
    return d;
}

// Takes the whole structure, not just the bytes its length covers, so comparing two results also
// catches a write past the definition's stated length.
Bytes BytesOf(const _CDPABDEFEXT& d) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(&d);
    return Bytes(at, at + sizeof d);
}

// The bytes a stored definition of this content keeps once copied.
Bytes StoredBytes(const Pab& pab) { return BytesOf(Stored(pab)); }

// Clears the mask before setting the listed slots, so callers may pass an uninitialised one. The
// pointer comes back so that a call can be dereferenced in place as the mask argument.
pab_mask* MaskOf(const Slots& slots, pab_mask& mask) {
    for (int& slot : mask) slot = 0;
    for (int slot : slots) mask[slot] = 1;
    return &mask;
}

// Lists the set slots in ascending order, whatever non-zero value they hold. Expected slot lists
// must be written in ascending order too, or the vectors compare unequal.
Slots SlotsOf(const pab_mask& mask) {
    Slots slots;
    for (int i = 0; i < PAB_MASK_SLOTS; ++i)
        if (mask[i]) slots.push_back(i);
    return slots;
}

// A definition followed by bytes that no reader may reach.
struct Guarded {
    // The byte array needs no alignment, so it starts right where the definition ends and an
    // overrun lands in it at once.
    _CDPABDEFEXT d;
    uint8_t after[512];
};

// When two guarded definitions meet in one call the tests give them different fills. An overrun
// that compares or copies trailing bytes then shows up as a mismatch or a changed guard.
std::unique_ptr<Guarded> GuardedDefinition(const Pab& pab, uint8_t fill) {
    auto g = std::make_unique<Guarded>();
    g->d = Stored(pab);
    std::memset(g->after, fill, sizeof g->after);
    return g;
}

bool AfterIs(const Guarded& g, uint8_t fill) {
    for (uint8_t b : g.after)
        if (b != fill) return false;
    return true;
}

// The one-inch margins (1440 twips) and half-inch tab interval (720) equal the defaults that
// DumpParagraph leaves out, so a dump of a plain definition shows just what a case has changed.
// With a tab count of 0, tabs[0] holds the interval instead of a stop.
Pab Plain(uint16_t length) {
    Pab pab = pabbytes::Zeroed(length);
    pab.leftMargin = 1440;
    pab.firstLineMargin = 1440;
    pab.tabs[0] = 720;
    return pab;
}

// 72 bytes hold no offsets or percents, 84 bytes add them, and 92 bytes also keep Flags3. At 88
// bytes Flags3 is still not kept, as the comparison cases show.
const uint16_t kLengths[] = {72, 84, 88, 92};

// ---- MatchParagraph ----

struct MatchCase {
    const char* name;
    std::function<void(Pab&)> candidate;  // applied to Plain(length)
    std::function<void(Pab&)> pattern;    // applied to Plain(92)
    // List kinds tested when slot 19 is set. One match among several kinds is enough: BULLET |
    // LOWER_ROMAN_LIST accepts a lower roman list.
    unsigned long wanted;
    // List kinds tested when slot 20 is set. LIST_TYPE on its own refuses nothing here, although
    // the same value in slot 19 accepts whichever list is there.
    unsigned long refused;
    Slots slots;
    int expected;
};

// Leaves the plain definition as it is, for the side of a case that needs no change.
void Same(Pab&) {}

const std::vector<MatchCase>& MatchCases() {
    // Slots 0 to 2 test the left, right and first-line margins, 3 to 5 the spacing, 6 the tab
    // stops, 7 the interval, 8 the justification and 9 the Flags word. Slots 12 to 14 test the
    // left, right and first-line forms: the Flags2 form bits must agree, and then the value of
    // that form is compared. With form bit 0x4 on both sides, a stray left percent of 5 does not
    // spoil equal offsets of 720.
    static const std::vector<MatchCase> cases = {
        {"no slots match anything", [](Pab& p) { p.leftMargin = 7; p.flags = 0x1234; }, Same, 0, 0, {}, 1},
        {"left margin equal", [](Pab& p) { p.rightMargin = 99; p.flags = 0x10; }, Same, 0, 0, {0}, 1},
        {"left margin differs", [](Pab& p) { p.leftMargin = 1441; }, Same, 0, 0, {0}, 0},
        {"right margin differs", [](Pab& p) { p.rightMargin = 1; }, Same, 0, 0, {1}, 0},
        {"first line differs", [](Pab& p) { p.firstLineMargin = 0; }, Same, 0, 0, {2}, 0},
        {"left offsets equal",
         [](Pab& p) { p.flags2 = 0x4; p.leftOffset = 720; p.leftPercent = 5; },
         [](Pab& p) { p.flags2 = 0x4; p.leftOffset = 720; }, 0, 0, {12}, 1},
        {"left offsets differ", [](Pab& p) { p.flags2 = 0x4; p.leftOffset = 720; },
         [](Pab& p) { p.flags2 = 0x4; p.leftOffset = 360; }, 0, 0, {12}, 0},
        {"left forms differ", [](Pab& p) { p.flags2 = 0x4; }, [](Pab& p) { p.flags2 = 0x8; }, 0, 0, {12}, 0},
        {"left percents equal", [](Pab& p) { p.flags2 = 0x8; p.leftPercent = 10; p.leftOffset = 3; },
         [](Pab& p) { p.flags2 = 0x8; p.leftPercent = 10; }, 0, 0, {12}, 1},
        {"right percents differ", [](Pab& p) { p.flags2 = 0x80; p.rightPercent = 10; },
         [](Pab& p) { p.flags2 = 0x80; p.rightPercent = 100; }, 0, 0, {13}, 0},
        {"right offsets equal", [](Pab& p) { p.flags2 = 0x40; p.rightOffset = -360; },
         [](Pab& p) { p.flags2 = 0x40; p.rightOffset = -360; }, 0, 0, {13}, 1},
        {"first-line offsets differ", [](Pab& p) { p.flags2 = 0x10; p.firstLineOffset = 1; },
         [](Pab& p) { p.flags2 = 0x10; }, 0, 0, {14}, 0},
        {"first-line percents equal", [](Pab& p) { p.flags2 = 0x20; p.firstLinePercent = 3; },
         [](Pab& p) { p.flags2 = 0x20; p.firstLinePercent = 3; }, 0, 0, {14}, 1},
        {"bullet wanted", [](Pab& p) { p.flags = 0x400; }, Same, BULLET, 0, {19}, 1},
        {"checked list is no bullet", [](Pab& p) { p.flags = 0x400; p.flags2 = 0x2; }, Same, BULLET, 0, {19}, 0},
        {"checked list wanted", [](Pab& p) { p.flags = 0x400; p.flags2 = 0x2; }, Same, CHECKED_LIST, 0, {19}, 1},
        {"any list wanted", [](Pab& p) { p.flags = 0x1000; }, Same, LIST_TYPE, 0, {19}, 1},
        {"any list wanted, none there", Same, Same, LIST_TYPE, 0, {19}, 0},
        {"one of two kinds", [](Pab& p) { p.flags = 0x1000; p.flags2 = 0x1002; }, Same,
         BULLET | LOWER_ROMAN_LIST, 0, {19}, 1},
        {"numbered refused", [](Pab& p) { p.flags = 0x1000; }, Same, 0, NUMBERED_LIST, {20}, 0},
        {"lower alpha is not refused as numbered", [](Pab& p) { p.flags = 0x1000; p.flags2 = 0x1802; }, Same, 0,
         NUMBERED_LIST, {20}, 1},
        {"refusing any list refuses none", [](Pab& p) { p.flags = 0x400; }, Same, 0, LIST_TYPE, {20}, 1},
        {"spacing equal", [](Pab& p) { p.above = 2; p.below = 1; p.lineSpacing = 2; },
         [](Pab& p) { p.above = 2; p.below = 1; p.lineSpacing = 2; }, 0, 0, {3, 4, 5}, 1},
        {"line spacing differs", [](Pab& p) { p.lineSpacing = 1; }, Same, 0, 0, {5}, 0},
        {"tab stops equal past the count aside",
         [](Pab& p) { p.Stops({{1440, 1}, {2880, 0}}); p.tabs[5] = 9; },
         [](Pab& p) { p.Stops({{1440, 1}, {2880, 0}}); }, 0, 0, {6}, 1},
        {"tab types differ", [](Pab& p) { p.Stops({{1440, 1}}); }, [](Pab& p) { p.Stops({{1440, 2}}); }, 0, 0,
         {6}, 0},
        {"tab stop differs", [](Pab& p) { p.Stops({{1440, 0}, {2880, 0}}); },
         [](Pab& p) { p.Stops({{1440, 0}, {2881, 0}}); }, 0, 0, {6}, 0},
        {"tab interval equal", [](Pab& p) { p.tabs[0] = 1080; }, [](Pab& p) { p.tabs[0] = 1080; }, 0, 0, {7}, 1},
        {"tab interval wants no stops", [](Pab& p) { p.Stops({{720, 0}}); }, [](Pab& p) { p.tabs[0] = 720; }, 0,
         0, {7}, 0},
        {"justify differs", [](Pab& p) { p.justify = 3; }, Same, 0, 0, {8}, 0},
        {"flags equal as a word", [](Pab& p) { p.flags = 0x10; p.flags2 = 0x4000; },
         [](Pab& p) { p.flags = 0x10; }, 0, 0, {9}, 1},
        {"list bits make flags differ", [](Pab& p) { p.flags = 0x410; }, [](Pab& p) { p.flags = 0x10; }, 0, 0,
         {9}, 0},
        {"touched bit makes flags differ", [](Pab& p) { p.flags = 0x110; }, [](Pab& p) { p.flags = 0x10; }, 0, 0,
         {9}, 0},
    };
    return cases;
}

// True when a case puts a value in a field that a 72-byte record cannot hold. Form bits in Flags2
// do not count, so the case with differing left forms still runs at 72 bytes.
bool UsesExtension(const Pab& p) {
    return p.leftOffset || p.leftPercent || p.rightOffset || p.rightPercent || p.firstLineOffset ||
           p.firstLinePercent;
}

TEST(MatchParagraph, TestsTheSlotsOfTheMask) {
    for (const MatchCase& c : MatchCases())
        for (uint16_t length : kLengths) {
            // The candidate takes every length in turn while the pattern below stays at 92 bytes,
            // so the answer must not depend on the two lengths being equal.
            Pab candidate = Plain(length);
            c.candidate(candidate);
            // A plain definition keeps no offsets or percents: see below.
            if (length < 84 && UsesExtension(candidate)) continue;
            SCOPED_TRACE(std::string(c.name) + " at length " + std::to_string(length));
            Pab pattern = Plain(92);
            c.pattern(pattern);
            _CDPABDEFEXT cd = Stored(candidate);
            _CDPABDEFEXT pd = Stored(pattern);
            pab_mask mask;
            EXPECT_EQ(MatchParagraph(&cd, &pd, c.wanted, c.refused, *MaskOf(c.slots, mask)), c.expected);
        }
}

TEST(MatchParagraph, PlainDefinitionHasNoOffsets) {
    Pab offset = Plain(84);
    offset.flags2 = 0x4;
    offset.leftOffset = 720;
    // Both candidates carry form bit 0x4 and differ in length alone. Storing 72 bytes drops the
    // 720, so the slot compares 0 with 720 and fails.
    Pab plain = offset;
    plain.length = 72;
    _CDPABDEFEXT pattern = Stored(offset);
    _CDPABDEFEXT withExtension = Stored(offset);
    _CDPABDEFEXT withoutExtension = Stored(plain);
    pab_mask mask;
    EXPECT_EQ(MatchParagraph(&withExtension, &pattern, 0, 0, *MaskOf({12}, mask)), 1);
    EXPECT_EQ(MatchParagraph(&withoutExtension, &pattern, 0, 0, *MaskOf({12}, mask)), 0);
}

TEST(MatchParagraph, StoredTabCountIsClampedToTwenty) {
    Pab stops = Plain(92);
    std::vector<pabbytes::TabStop> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back({static_cast<int16_t>(100 * i), 0});
    stops.Stops(twenty);
    // Overwrites the count after the twenty real stops are in place. Two hundred 16-bit stops
    // would take 400 bytes and run into the guards, whose 0xAA and 0xBB differ, so an unclamped
    // comparison would not return 1.
    stops.tabCount = 200;
    auto candidate = GuardedDefinition(stops, 0xAA);
    auto pattern = GuardedDefinition(stops, 0xBB);
    pab_mask mask;
    EXPECT_EQ(MatchParagraph(&candidate->d, &pattern->d, 0, 0, *MaskOf({6}, mask)), 1);
}

TEST(MatchParagraph, NullArgumentsDoNotMatch) {
    _CDPABDEFEXT d = Stored(Plain(72));
    // An empty mask matches whatever the definitions hold, so the zeros expected below can come
    // from the null arguments alone.
    pab_mask mask = {};
    EXPECT_EQ(MatchParagraph(nullptr, &d, 0, 0, mask), 0);
    EXPECT_EQ(MatchParagraph(&d, nullptr, 0, 0, mask), 0);
    EXPECT_EQ(MatchParagraph(&d, &d, 0, 0, nullptr), 0);
}

// ---- UpdateParagraph ----

struct UpdateInput {
    // The order is Flags add, Flags remove, Flags2 add, Flags2 remove, Flags3 add, Flags3 remove.
    // Slot 10 turns the additions on and slot 11 the removals.
    WORD sets[6] = {};  // Flags, Flags2 and Flags3 to add and to remove
    // List kind to make, used with slot 19. When several bits are given the lowest one wins, and
    // LIST_TYPE makes a bullet.
    unsigned long wanted = 0;
    // List kinds to take away, used with slot 20. Unlike in MatchParagraph, LIST_TYPE here removes
    // whichever list the target has.
    unsigned long refused = 0;
    // Slot 15 applies the left pair, elements 0 and 2, and slot 16 the right pair, elements 1 and
    // 3.
    int shifts[4] = {};  // left offset, right offset, left percent, right percent
    Slots slots;
    // Non-zero asks for the changes that follow from the requested one, such as an indent for a
    // new bullet or the matching offset for a copied margin.
    int implied = 0;
    // Non-zero widens the target to 92 bytes. A shorter target gets a Flags3 of 4, while one
    // already at 92 bytes keeps its own.
    int extend = 0;
};

struct UpdateCase {
    const char* name;
    Pab target;
    Pab source;
    UpdateInput in;
    // Compared over the whole structure, so a case must also state the side effects: a new length,
    // the 0x100 bit in Flags, and the marker.
    Pab expectedTarget;
    // The mask as the update leaves it. It can hold more slots than were passed in, because the
    // update switches on the ones it goes on to use.
    Slots expectedSlots;
    std::function<void(Pab&)> sourceChange;  // what the update writes into the source, or null
};

// Keeps the source and the mask beside the target because UpdateParagraph writes to those as well
// in some cases.
struct UpdateResult {
    Bytes target;
    Bytes source;
    Slots slots;
};

UpdateResult RunUpdate(const Pab& target, const Pab& source, const UpdateInput& in) {
    // Works on copies made for this call, so the case's own records stay as they were and can
    // serve afterwards to build the expected bytes.
    _CDPABDEFEXT t = Stored(target);
    _CDPABDEFEXT s = Stored(source);
    pab_mask mask;
    MaskOf(in.slots, mask);
    UpdateParagraph(&t, &s, in.sets[0], in.sets[1], in.sets[2], in.sets[3], in.sets[4], in.sets[5], in.wanted,
                    in.refused, in.shifts[0], in.shifts[1], in.shifts[2], in.shifts[3], mask, in.implied, in.extend);
    return {BytesOf(t), BytesOf(s), SlotsOf(mask)};
}

// Takes the definition by value, so shared bases such as p84 are not altered when a case derives
// its own variant from them.
Pab With(Pab pab, const std::function<void(Pab&)>& change) {
    change(pab);
    return pab;
}

// The slots go in first and the change runs last, so a change may still adjust the mask. Without a
// change, the sets, shifts and switches all stay zero.
UpdateInput Input(Slots slots, std::function<void(UpdateInput&)> change = nullptr) {
    UpdateInput in;
    in.slots = std::move(slots);
    if (change) change(in);
    return in;
}

std::vector<UpdateCase> UpdateCases() {
    // The engine's default definition and a plain one of each length.
    const Pab def;
    const Pab p72 = Plain(72);
    const Pab p84 = Plain(84);
    // Marker 1 together with Flags2 bit 0x8000 is the state a widened 92-byte definition is left
    // in. At 88 bytes the update takes both away again, which is why cases built on this base
    // expect them cleared.
    const Pab p88 = With(Plain(88), [](Pab& p) { p.marker = 1; p.flags2 = 0x8000; });
    // At 92 bytes the marker and the 0x8000 bit survive an update, even when the last Flags3 bit
    // is removed.
    const Pab p92 = With(Plain(92), [](Pab& p) { p.marker = 1; p.flags2 = 0x8000; p.flags3 = 0x2; });
    // Each entry gives the target, the source, the input, the expected target, the expected mask
    // and the change to the source. Expected targets are built from the same base as the target,
    // so just the differences are spelled out.
    std::vector<UpdateCase> cases = {
        {"an empty mask only marks the definition", p72, p92, Input({}), With(p72, [](Pab& p) { p.flags = 0x100; }),
         {}, nullptr},
        {"values copied", p84,
         With(Plain(92), [](Pab& p) {
             // Everything in this source differs from the target, and the mask lists the margins,
             // the spacing and the justification. The source's length of 92 does not carry over,
             // and the target stays at 84 bytes.
             p.leftMargin = 100; p.rightMargin = 200; p.firstLineMargin = 300;
             p.above = 2; p.below = 1; p.lineSpacing = 2; p.justify = 3;
         }),
         Input({0, 1, 2, 3, 4, 5, 8}),
         With(p84, [](Pab& p) {
             p.leftMargin = 100; p.rightMargin = 200; p.firstLineMargin = 300;
             // The update adds Flags bit 0x100 even with an empty mask. Copying slot 9 is the
             // exception: there the word comes out exactly as the source has it.
             p.above = 2; p.below = 1; p.lineSpacing = 2; p.justify = 3; p.flags = 0x100;
         }),
         {0, 1, 2, 3, 4, 5, 8}, nullptr},
        {"tab stops copied", With(p88, [](Pab& p) { p.Stops({{1, 1}, {2, 2}, {3, 3}}); }),
         With(Plain(92), [](Pab& p) { p.Stops({{1440, 3}, {2880, 1}}); }), Input({6}),
         With(p88, [](Pab& p) {
             // Three stops are replaced by two. The types are rebuilt from the new pair, so the
             // third stop's old type does not remain, while its position does.
             p.Stops({{1440, 3}, {2880, 1}});
             p.tabs[2] = 3;  // past the new count, as it was
             // These are the ordinary effects of an update on an 88-byte target: 0x100 is set, and
             // the marker and Flags2 bit 0x8000 are cleared.
             p.flags = 0x100; p.marker = 0; p.flags2 = 0;
         }),
         {6}, nullptr},
        {"tab interval copied", With(p72, [](Pab& p) { p.Stops({{1, 1}}); }),
         With(Plain(92), [](Pab& p) { p.tabs[0] = 360; }), Input({7}),
         With(p72, [](Pab& p) { p.tabs[0] = 360; p.tabTypes = 1; p.flags = 0x100; }), {7}, nullptr},
        {"flags copied whole", With(p84, [](Pab& p) { p.flags = 0x400; p.flags2 = 0x2; }),
         With(Plain(92), [](Pab& p) { p.flags = 0x10; p.flags2 = 0x4001; }), Input({9}),
         With(p84, [](Pab& p) { p.flags = 0x10; p.flags2 = 0x4001; }), {9}, nullptr},
        {"flag sets added and removed", With(p92, [](Pab& p) { p.flags = 0x30; p.flags2 = 0x8001; }), p92,
         Input({10, 11}, [](UpdateInput& in) { in.sets[0] = 0x40; in.sets[1] = 0x10; in.sets[2] = 0x4000;
                                               // Flags 0x30 loses 0x10 and gains 0x40, giving 0x60,
                                               // and the 0x100 bit makes it 0x160. Flags2 0x8001
                                               // loses 0x1 and gains 0x4000, giving 0xC000.
                                               in.sets[3] = 0x1; }),
         With(p92, [](Pab& p) { p.flags = 0x160; p.flags2 = 0xC000; }), {10, 11}, nullptr},
        {"HIDE_MOBILE widens a plain definition", p72, p72,
         Input({10}, [](UpdateInput& in) { in.sets[4] = 0x2; }),
         With(p72, [](Pab& p) { p.length = 92; p.flags = 0x100; p.flags2 = 0x8000; p.marker = 1; p.flags3 = 0x2; }),
         {10}, nullptr},
        {"Flags3 emptied keeps 92 bytes", p92, p92, Input({11}, [](UpdateInput& in) { in.sets[5] = 0x2; }),
         With(p92, [](Pab& p) { p.flags = 0x100; p.flags3 = 0; }), {11}, nullptr},
        {"extend gives 84 bytes Flags3 4", p84, p84, Input({}, [](UpdateInput& in) { in.extend = 1; }),
         With(p84, [](Pab& p) { p.length = 92; p.flags = 0x100; p.flags2 = 0x8000; p.marker = 1; p.flags3 = 4; }),
         {}, nullptr},
        {"extend keeps the Flags3 of 92 bytes", p92, p92, Input({}, [](UpdateInput& in) { in.extend = 1; }),
         With(p92, [](Pab& p) { p.flags = 0x100; }), {}, nullptr},
        {"an 88-byte definition loses its marker", p88, p88, Input({}),
         With(p88, [](Pab& p) { p.flags = 0x100; p.flags2 = 0; p.marker = 0; }), {}, nullptr},
        {"a left offset widens a plain definition", p72,
         With(Plain(92), [](Pab& p) { p.flags2 = 0x4; p.leftOffset = 720; }),
         Input({10, 11, 12}, [](UpdateInput& in) { in.sets[2] = 0x4; in.sets[3] = 0x8; }),
         With(p72, [](Pab& p) { p.length = 84; p.leftOffset = 720; p.flags = 0x100; p.flags2 = 0x4; }),
         {10, 11, 12}, nullptr},
        {"a left percent into 88 bytes", With(p88, [](Pab& p) { p.flags2 = 0x8104; }),
         With(Plain(92), [](Pab& p) { p.flags2 = 0x8; p.leftPercent = 10; }),
         Input({10, 11, 12}, [](UpdateInput& in) { in.sets[2] = 0x8; in.sets[3] = 0x4; }),
         With(p88, [](Pab& p) { p.leftPercent = 10; p.flags = 0x100; p.flags2 = 0x8; p.marker = 0; }),
         {10, 11, 12}, nullptr},
        {"a right percent of 0 becomes 100 in both", p84,
         With(Plain(92), [](Pab& p) { p.flags2 = 0x80; }),
         Input({10, 11, 13}, [](UpdateInput& in) { in.sets[2] = 0x80; in.sets[3] = 0x440; }),
         With(p84, [](Pab& p) { p.rightPercent = 100; p.flags = 0x100; p.flags2 = 0x80; }), {10, 11, 13},
         [](Pab& p) { p.rightPercent = 100; }},
        {"right and first-line offsets", p84,
         With(Plain(92), [](Pab& p) { p.flags2 = 0x50; p.rightOffset = -360; p.firstLineOffset = 360; }),
         Input({13, 14}),
         With(p84, [](Pab& p) { p.rightOffset = -360; p.firstLineOffset = 360; p.flags = 0x100; p.flags2 = 0x50; }),
         {10, 11, 13, 14}, nullptr},
        {"first-line percent", With(p92, [](Pab& p) { p.flags2 = 0x8210; }),
         With(Plain(92), [](Pab& p) { p.flags2 = 0x20; p.firstLinePercent = 7; }), Input({10, 11, 14}),
         With(p92, [](Pab& p) { p.firstLinePercent = 7; p.flags = 0x100; p.flags2 = 0x8020; }), {10, 11, 14},
         nullptr},
        {"a shift creates a left offset that was 0", With(p84, [](Pab& p) { p.flags2 = 0x104; }), p92,
         Input({15}, [](UpdateInput& in) { in.shifts[0] = 720; }),
         With(p84, [](Pab& p) {
             // Both margins move from 1440 to 2160. The left offset has its form bit set but a
             // value of 0, so it takes the shifted margin, 2160, rather than 0 + 720. Flags2 bit
             // 0x100 is dropped on the way, and slot 11 joins the mask.
             p.leftMargin = 2160; p.firstLineMargin = 2160; p.leftOffset = 2160; p.flags = 0x100; p.flags2 = 0x4;
         }),
         {11, 15}, nullptr},
        {"a shift widens a plain definition to hold the offset it creates",
         With(p72, [](Pab& p) { p.flags2 = 0x104; }), p92,
         Input({15}, [](UpdateInput& in) { in.shifts[0] = 720; }),
         With(p72, [](Pab& p) {
             // The new offset lies past the 72nd byte, so the length has to grow to 84 for the
             // value to count as part of the definition.
             p.length = 84; p.leftMargin = 2160; p.firstLineMargin = 2160; p.leftOffset = 2160; p.flags = 0x100;
             p.flags2 = 0x4;
         }),
         {11, 15}, nullptr},
        {"a right shift widens a plain definition", With(p72, [](Pab& p) { p.flags2 = 0x80; }), p92,
         Input({16}, [](UpdateInput& in) { in.shifts[1] = 20; in.shifts[3] = 10; }),
         With(p72, [](Pab& p) { p.length = 84; p.rightMargin = 20; p.rightPercent = 10; p.flags = 0x100; p.flags2 = 0x80; }),
         {16}, nullptr},
        {"a shift moves offsets and percents that are there",
         With(p84, [](Pab& p) {
             // 0x3C sets the offset and percent bits of both the left and the first-line margin,
             // so one shift has to move four values besides the two margins.
             p.flags2 = 0x3C; p.leftOffset = 100; p.leftPercent = 10; p.firstLineOffset = 200;
             p.firstLinePercent = 20;
         }),
         p92, Input({15}, [](UpdateInput& in) { in.shifts[0] = -50; in.shifts[2] = 5; }),
         With(p84, [](Pab& p) {
             // The shift of -50 takes the margins from 1440 to 1390 and the offsets from 100 and
             // 200 to 50 and 150. The percent shift of 5 takes 10 and 20 to 15 and 25.
             p.leftMargin = 1390; p.firstLineMargin = 1390; p.flags = 0x100; p.flags2 = 0x3C; p.leftOffset = 50;
             p.leftPercent = 15; p.firstLineOffset = 150; p.firstLinePercent = 25;
         }),
         {11, 15}, nullptr},
        {"a right shift", With(p84, [](Pab& p) { p.flags2 = 0xC0; p.rightOffset = 10; p.rightPercent = 90; }), p92,
         Input({16}, [](UpdateInput& in) { in.shifts[1] = 20; in.shifts[3] = -10; }),
         With(p84, [](Pab& p) {
             // The margin goes from 0 to 20 and the offset from 10 to 30, while the percent falls
             // from 90 to 80. A right shift adds no slot to the mask, whereas a left shift adds
             // slot 11.
             p.rightMargin = 20; p.flags = 0x100; p.flags2 = 0xC0; p.rightOffset = 30; p.rightPercent = 80;
         }),
         {16}, nullptr},
        {"shifts wrap in 16 bits", p84, p92,
         Input({15, 16}, [](UpdateInput& in) { in.shifts[0] = -2000; in.shifts[1] = 0x7FFFFFFF; }),
         With(p84, [](Pab& p) {
             // 1440 - 2000 is -560, which is 0xFDD0 in 16 bits. The right shift 0x7FFFFFFF keeps
             // its low word, so 0 becomes 0xFFFF. Nothing is clamped to a range.
             p.leftMargin = 0xFDD0; p.firstLineMargin = 0xFDD0; p.rightMargin = 0xFFFF; p.flags = 0x100;
         }),
         {11, 15, 16}, nullptr},
        {"refusing any list removes the list", With(p84, [](Pab& p) { p.flags = 0x1000; p.flags2 = 0x1802; }), p92,
         Input({20}, [](UpdateInput& in) { in.refused = LIST_TYPE; }),
         With(p84, [](Pab& p) { p.flags = 0x100; }), {20}, nullptr},
        {"refusing numbered keeps lower alpha", With(p84, [](Pab& p) { p.flags = 0x1000; p.flags2 = 0x1802; }),
         p92, Input({20}, [](UpdateInput& in) { in.refused = NUMBERED_LIST; }),
         With(p84, [](Pab& p) { p.flags = 0x1100; p.flags2 = 0x1802; }), {20}, nullptr},
        {"refusing bullet removes a bullet", With(p84, [](Pab& p) { p.flags = 0x400; }), p92,
         Input({20}, [](UpdateInput& in) { in.refused = BULLET | SQUARE_LIST; }),
         With(p84, [](Pab& p) { p.flags = 0x100; }), {20}, nullptr},
        {"the lowest wanted kind is made", With(p84, [](Pab& p) { p.flags = 0x400; p.flags2 = 0x2000; }), p92,
         Input({19}, [](UpdateInput& in) { in.wanted = LOWER_ROMAN_LIST | UPPER_ROMAN_LIST; }),
         With(p84, [](Pab& p) { p.flags = 0x1100; p.flags2 = 0x1002; }), {19}, nullptr},
        {"any list wanted makes a bullet", p84, p92, Input({19}, [](UpdateInput& in) { in.wanted = LIST_TYPE; }),
         With(p84, [](Pab& p) { p.flags = 0x500; }), {19}, nullptr},
        {"+BULLET implies an indent", def, p92,
         Input({19}, [](UpdateInput& in) { in.wanted = BULLET; in.implied = 1; }),
         With(def, [](Pab& p) {
             // A new bullet indents by 360 twips, a quarter of an inch, so the margins and both
             // offsets go from 1440 to 1800.
             p.leftMargin = 1800; p.firstLineMargin = 1800; p.leftOffset = 1800; p.firstLineOffset = 1800;
             p.flags = 0x500;
         }),
         {11, 19}, nullptr},
        {"+BULLET moves a left percent", With(p84, [](Pab& p) { p.flags2 = 0x488; p.leftPercent = 10; }), p92,
         Input({19}, [](UpdateInput& in) { in.wanted = BULLET; in.implied = 1; }),
         With(p84, [](Pab& p) {
             // The margins still move by 360, but a percent moves by 3, so 10 becomes 13. No
             // first-line form bit is set in 0x488, and the first-line offset and percent stay 0.
             p.leftMargin = 1800; p.firstLineMargin = 1800; p.flags = 0x500; p.flags2 = 0x488; p.leftPercent = 13;
         }),
         {11, 19}, nullptr},
        {"-NUMBERED_LIST implies an outdent", With(def, [](Pab& p) { p.flags = 0x1100; p.leftOffset = 1800; }), p92,
         Input({20}, [](UpdateInput& in) { in.refused = NUMBERED_LIST; in.implied = 1; }),
         With(def, [](Pab& p) {
             // Removing the numbered list takes 360 off each value. The margins and the first-line
             // offset go from 1440 to 1080, and the left offset goes from its own 1800 to 1440.
             p.leftMargin = 1080; p.firstLineMargin = 1080; p.leftOffset = 1440; p.firstLineOffset = 1080;
             p.flags = 0x100;
         }),
         {11, 20}, nullptr},
        {"an implied left margin fills its forms", With(p72, [](Pab& p) { p.leftMargin = 0; }),
         With(Plain(92), [](Pab& p) { p.leftMargin = 1440; }), Input({0}, [](UpdateInput& in) { in.implied = 1; }),
         With(p72, [](Pab& p) {
             // The copied margin of 1440 also becomes the left and first-line offsets, which
             // forces the length to 84. Slots 10, 11, 12 and 14 are switched on for this. Slot 13
             // is not, so the target's right percent stays 0 although the source receives 100.
             p.length = 84; p.leftOffset = 1440; p.firstLineOffset = 1440; p.flags = 0x100; p.flags2 = 0x494;
         }),
         {0, 10, 11, 12, 14},
         [](Pab& p) { p.leftOffset = 1440; p.firstLineOffset = 1440; p.flags2 = 0x14; p.rightPercent = 100; }},
        {"an implied right margin of 0 is 100 percent", p84, Plain(92),
         Input({1}, [](UpdateInput& in) { in.implied = 1; }),
         With(p84, [](Pab& p) { p.rightPercent = 100; p.flags = 0x100; p.flags2 = 0x80; }), {1, 10, 11, 13},
         [](Pab& p) { p.rightPercent = 100; p.flags2 = 0x80; }},
        {"an implied right margin is an offset", With(p84, [](Pab& p) { p.flags2 = 0x480; }),
         With(Plain(92), [](Pab& p) { p.rightMargin = 720; }), Input({1}, [](UpdateInput& in) { in.implied = 1; }),
         With(p84, [](Pab& p) { p.rightMargin = 720; p.rightOffset = 720; p.flags = 0x100; p.flags2 = 0x440; }),
         {1, 10, 11, 13}, [](Pab& p) { p.rightOffset = 720; p.flags2 = 0x40; }},
        {"an implied left percent sets the margins", With(p84, [](Pab& p) { p.flags2 = 0x480; }),
         With(Plain(92), [](Pab& p) { p.flags2 = 0x8; p.leftPercent = 10; }),
         Input({10, 11, 12}, [](UpdateInput& in) { in.sets[2] = 0x8; in.sets[3] = 0x4; in.implied = 1; }),
         With(p84, [](Pab& p) {
             // The left percent is repeated as the first-line percent and slot 14 joins the mask.
             // Flags2 goes from 0x480 to 0x4A8: 0x8 is the requested left percent form and 0x20
             // the first-line percent form that follows it.
             p.leftMargin = 1202; p.firstLineMargin = 1202; p.leftPercent = 10; p.firstLinePercent = 10;
             p.flags = 0x100; p.flags2 = 0x4A8;
         }),
         {10, 11, 12, 14}, [](Pab& p) { p.firstLinePercent = 10; p.flags2 = 0x28; }},
    };
    return cases;
}

TEST(UpdateParagraph, ChangesTheTargetFromTheSource) {
    for (const UpdateCase& c : UpdateCases()) {
        SCOPED_TRACE(c.name);
        UpdateResult r = RunUpdate(c.target, c.source, c.in);
        EXPECT_EQ(r.target, StoredBytes(c.expectedTarget));
        EXPECT_EQ(r.slots, c.expectedSlots);
        // Starts from the source as passed in. With no change listed, the update must have left
        // every byte of the source alone.
        Pab source = c.source;
        if (c.sourceChange) c.sourceChange(source);
        EXPECT_EQ(r.source, StoredBytes(source));
    }
}

TEST(UpdateParagraph, StoredTabCountIsClampedToTwenty) {
    Pab stops = Plain(92);
    std::vector<pabbytes::TabStop> twenty;
    // Positions 1, 101 and so on up to 1901 are all non-zero, so a stop that was not copied would
    // show as 0 in the target.
    for (int i = 0; i < 20; ++i) twenty.push_back({static_cast<int16_t>(100 * i + 1), 1});
    stops.Stops(twenty);
    stops.tabCount = 200;
    auto target = GuardedDefinition(Plain(84), 0xCC);
    auto source = GuardedDefinition(stops, 0xDD);
    pab_mask mask;
    // Slot 6 is the only one set, so the tab stops and the marking with 0x100 are the whole
    // update.
    UpdateParagraph(&target->d, &source->d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, *MaskOf({6}, mask), 0, 0);
    Pab expected = stops;
    // The source and the target share the same plain margins. The expected target is therefore the
    // source with the target's length, the clamped count and the 0x100 bit.
    expected.length = 84;
    expected.tabCount = 20;
    expected.flags = 0x100;
    EXPECT_EQ(BytesOf(target->d), StoredBytes(expected));
    // Copying 200 stops would have written over this guard with bytes from beyond the source's
    // stops.
    EXPECT_TRUE(AfterIs(*target, 0xCC));
}

TEST(UpdateParagraph, NullArgumentsChangeNothing) {
    _CDPABDEFEXT d = Stored(Plain(72));
    Bytes before = BytesOf(d);
    pab_mask mask = {};
    // The sets, the implied switch and the extend switch are all on, so an update that went ahead
    // in spite of the null source or mask would change the bytes.
    UpdateParagraph(&d, nullptr, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, mask, 1, 1);
    UpdateParagraph(&d, &d, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, nullptr, 1, 1);
    EXPECT_EQ(BytesOf(d), before);
}

// ---- CompareParagraphs ----

struct CompareCase {
    const char* name;
    Pab a;
    Pab b;
    // Non-zero makes different lengths a difference in themselves. With zero, a 72-byte definition
    // can equal a longer one whose extension is empty.
    int sameLength;
    int expected;
};

TEST(CompareParagraphs, EqualLooksWhateverTheirIdsAndLengths) {
    LSXLsiSession session;
    // Two stops give the cases one slot inside the count and others past it. A changed tabs[1]
    // counts as a difference and a changed tabs[7] does not.
    const Pab base = With(Pab(), [](Pab& p) { p.Stops({{100, 1}, {200, 2}}); });
    std::vector<CompareCase> cases = {
        {"the same", base, base, 1, 1},
        {"ids differ", base, With(base, [](Pab& p) { p.id = 9; }), 1, 1},
        {"slots past the count differ", base, With(base, [](Pab& p) { p.tabs[7] = 5; }), 1, 1},
        {"a slot within the count differs", base, With(base, [](Pab& p) { p.tabs[1] = 5; }), 1, 0},
        {"lengths differ, asked to be the same", base, With(base, [](Pab& p) { p.length = 92; }), 1, 0},
        {"lengths differ, extension empty", With(base, [](Pab& p) { p.length = 72; }), base, 0, 1},
        {"margin offsets differ", base, With(base, [](Pab& p) { p.leftOffset = 1; }), 0, 0},
        {"a 72-byte definition drops its stored extension", With(base, [](Pab& p) { p.length = 72; }),
         With(base, [](Pab& p) { p.length = 72; p.rightOffset = 1; }), 1, 1},
        {"Flags3 differs at 92 bytes", With(base, [](Pab& p) { p.length = 92; p.flags3 = 1; }),
         With(base, [](Pab& p) { p.length = 92; }), 1, 0},
        {"88 bytes keep no Flags3", With(base, [](Pab& p) { p.length = 88; p.flags3 = 1; }),
         With(base, [](Pab& p) { p.length = 88; }), 1, 1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller passes whole structures holding all that the stored
        // record had; the length decides what counts.
        Bytes a = pabbytes::Native(c.a);
        // Native rather than Stored is used here, so values past a record's length remain in the
        // structure. The case of a 72-byte definition with a right offset of 1 depends on that.
        Bytes b = pabbytes::Native(c.b);
        _CDPABDEFEXT da;
        _CDPABDEFEXT db;
        // Copies the full structure size, so Native must return at least that many bytes whatever
        // length the definition states.
        std::memcpy(&da, a.data(), sizeof da);
        std::memcpy(&db, b.data(), sizeof db);
        EXPECT_EQ(CompareParagraphs(&session, &da, &db, c.sameLength), c.expected);
        // The answer must be the same without a session, so CompareParagraphs may not rely on the
        // session's buffers being there.
        EXPECT_EQ(CompareParagraphs(nullptr, &da, &db, c.sameLength), c.expected);
    }
}

TEST(CompareParagraphs, CopiesNoMoreThanTheWholeStructure) {
    LSXLsiSession session;
    // Fills both session buffers with a known byte, so that a write beyond the size of one
    // structure can be seen afterwards.
    std::memset(session.main_scratch, 0x5A, sizeof session.main_scratch);
    std::memset(session.message_text, 0x5A, sizeof session.message_text);
    Pab claims = Pab();
    // The length field claims more than the structure holds. Comparing 400 bytes would reach the
    // guards, which differ, so a result of 1 shows that the comparison stopped in time.
    claims.length = 400;
    auto a = GuardedDefinition(claims, 0xAB);
    auto b = GuardedDefinition(claims, 0xCD);
    EXPECT_EQ(CompareParagraphs(&session, &a->d, &b->d, 1), 1);
    // Checking up to 512 goes beyond the claimed 400 bytes, so an overrun of the full claimed
    // length would be caught in either buffer.
    for (size_t i = sizeof(_CDPABDEFEXT); i < 512; ++i) {
        ASSERT_EQ(static_cast<uint8_t>(session.main_scratch[i]), 0x5A) << i;
        ASSERT_EQ(static_cast<uint8_t>(session.message_text[i]), 0x5A) << i;
    }
}

TEST(CompareParagraphs, NullDefinitionsAreNotEqual) {
    // A valid definition faces null on each side in turn, with no session and no demand for equal
    // lengths, which leaves the null as the reason for the 0.
    _CDPABDEFEXT d = Stored(Plain(72));
    EXPECT_EQ(CompareParagraphs(nullptr, nullptr, &d, 0), 0);
    EXPECT_EQ(CompareParagraphs(nullptr, &d, nullptr, 0), 0);
}

// ---- DumpParagraph ----

struct DumpCase {
    const char* name;
    Pab pab;
    // Style 0 writes name and value pairs that the parser can read back. Styles 1 and 2 write
    // margins and spacing in the form of markup attributes.
    int style;
    int omitDefaults;
    const char* text;
};

std::string Dump(const _CDPABDEFEXT& d, int style, int omitDefaults) {
    // The buffer starts full of 'x' rather than zeros, so the string ends where DumpParagraph puts
    // its terminator and an empty result means that one was written at the start.
    std::vector<char> out(DUMP_PARAGRAPH_SIZE, 'x');
    DumpParagraph(style, &d, out.data(), omitDefaults);
    return std::string(out.data());
}

TEST(DumpParagraph, WritesTheDefinitionAsText) {
    const Pab def;
    // NO_FLAGS is written when Flags is 0 and Flags2 has neither 0x1 nor 0x4000. Form bits do not
    // prevent it, whereas Flags 0x800 alone suppresses it and writes no word of its own.
    const Pab none = With(Plain(84), [](Pab& p) { p.flags = 0; });
    const DumpCase cases[] = {
        {"default, defaults left out", def, 0, 1, ""},
        {"default", def, 0, 0,
         "LeftMargin=\"1.00\" RightMargin=\"0.00\" LeftMarginFirst=\"1.00\" Above=\"SINGLE\" Below=\"SINGLE\" "
         "InterLine=\"SINGLE\" TabInterval=\"0.50\" Justify=\"LEFT\""},
        {"nothing but defaults", none, 0, 1, "NO_FLAGS"},
        {"HIDE_WEB is no NO_FLAGS", With(none, [](Pab& p) { p.flags2 = 0x1; }), 0, 1, "HIDE_WEB"},
        {"RTL is no NO_FLAGS", With(none, [](Pab& p) { p.flags2 = 0x4000; }), 0, 1, "RTL"},
        {"both", With(none, [](Pab& p) { p.flags2 = 0x4001; }), 0, 1, "HIDE_WEB RTL"},
        {"margin kinds alone are NO_FLAGS", With(none, [](Pab& p) { p.flags2 = 0x94; }), 0, 1, "NO_FLAGS"},
        {"forms", With(none, [](Pab& p) {
             // 720 / 1440 gives 0.50. The right offset is written as an unsigned 16-bit value, so
             // -360 becomes 65176, and 65176 / 1440 gives 45.26.
             p.flags2 = 0x4 | 0x40 | 0x20; p.leftOffset = 720; p.rightOffset = -360; p.firstLinePercent = 15;
         }),
         0, 1, "LeftMarginOffset=\"0.50\" RightMarginOffset=\"45.26\" FirstLeftMarginPercent=\"15%\" NO_FLAGS"},
        {"forms at their defaults", With(none, [](Pab& p) {
             // With defaults left out, percents of 0 and a first-line offset of one inch add no
             // text, even though their form bits are set.
             p.flags2 = 0x8 | 0x80 | 0x10; p.leftPercent = 0; p.rightPercent = 0; p.firstLineOffset = 1440;
         }),
         0, 1, "NO_FLAGS"},
        {"an offset of 0 falls back to the margin", With(none, [](Pab& p) {
             // The left offset of 0 gives way to the left margin, and 2880 twips are written as
             // 2.00. The first-line offset of 0 does the same, but its margin is the default inch
             // and is left out.
             p.flags2 = 0x4 | 0x80 | 0x10; p.leftMargin = 2880; p.rightPercent = 50; p.firstLineOffset = 0;
         }),
         0, 1, "LeftMargin=\"2.00\" RightMarginPercent=\"50%\" NO_FLAGS"},
        {"spacing and justification", With(none, [](Pab& p) {
             // 7 and 9 are outside the known values: a line spacing of 7 is written as 1.5 and a
             // justification of 9 as NONE.
             p.above = 2; p.below = 1; p.lineSpacing = 7; p.justify = 9;
         }),
         0, 1, "Above=\"DOUBLE\" Below=\"1.5\" InterLine=\"1.5\" Justify=\"NONE\" NO_FLAGS"},
        {"tab stops", With(none, [](Pab& p) { p.Stops({{1440, 0}, {3600, 1}, {5760, 3}, {7560, 2}}); }), 0, 1,
         "Tabs=\"L1.00;R2.50;C4.00;D5.25\" NO_FLAGS"},
        {"a zero interval", With(none, [](Pab& p) { p.tabs[0] = 0; }), 0, 0,
         "LeftMargin=\"1.00\" RightMargin=\"0.00\" LeftMarginFirst=\"1.00\" Above=\"SINGLE\" Below=\"SINGLE\" "
         "InterLine=\"SINGLE\" TabInterval=\"0.5\" Justify=\"LEFT\" NO_FLAGS"},
        {"a zero interval left out", With(none, [](Pab& p) { p.tabs[0] = 0; }), 0, 1, "NO_FLAGS"},
        {"an interval", With(none, [](Pab& p) { p.tabs[0] = -1080; }), 0, 1, "TabInterval=\"-0.75\" NO_FLAGS"},
        {"flag words in order", With(none, [](Pab& p) { p.flags = 0xFFFF; p.flags2 = 0xFF03; }), 0, 1,
         "PAGINATE_BEFORE KEEP_WITH_NEXT KEEP_TOGETHER PROPAGATE HIDE_READ HIDE_PREVIEW_READ HIDE_EDIT "
         "HIDE_PREVIEW_EDIT HIDE_PRINT DISPLAY_RIGHT HIDE_COPY Checked_List HIDE_NOTES HIDE_WEB RTL"},
        {"circle", With(none, [](Pab& p) { p.flags = 0x400; p.flags2 = 0x800; }), 0, 1, "Circle_List"},
        {"square", With(none, [](Pab& p) { p.flags = 0x400; p.flags2 = 0x1000; }), 0, 1, "Square_List"},
        {"unchecked", With(none, [](Pab& p) { p.flags = 0x400; p.flags2 = 0x2000; }), 0, 1, "Unchecked_List"},
        {"bullet", With(none, [](Pab& p) { p.flags = 0x400; }), 0, 1, "Bullet"},
        {"lower alpha", With(none, [](Pab& p) { p.flags = 0x1000; p.flags2 = 0x1802; }), 0, 1, "Lower_Alpha_List"},
        {"lower roman", With(none, [](Pab& p) { p.flags = 0x1000; p.flags2 = 0x1002; }), 0, 1, "Lower_Roman_List"},
        {"upper alpha", With(none, [](Pab& p) { p.flags = 0x1000; p.flags2 = 0x1800; }), 0, 1, "Upper_Alpha_List"},
        {"upper roman", With(none, [](Pab& p) { p.flags = 0x1000; p.flags2 = 0x0802; }), 0, 1, "Upper_Roman_List"},
        {"numbered", With(none, [](Pab& p) { p.flags = 0x1000; }), 0, 1, "Numbered_List"},
        {"HIDE_IF is not written", With(none, [](Pab& p) { p.flags = 0x800; }), 0, 1, ""},
        {"attributes", def, 1, 1,
         " leftmargin='1.00in' rightmargin='0.00' firstlineleftmargin='1.00in'TabInterval=0.50 Justify=\"LEFT\""},
        {"attributes of forms and stops", With(none, [](Pab& p) {
             p.flags2 = 0x8 | 0x80 | 0x20; p.leftPercent = 5; p.rightPercent = 90; p.firstLinePercent = 100;
             // The spacing below stays 0 and gets no attribute even though defaults are asked for,
             // while the non-zero spacings do.
             p.above = 2; p.lineSpacing = 1; p.Stops({{1440, 0}, {720, 3}}); p.justify = 2; p.flags = 0x40;
         }),
         1, 0,
         " leftmargin=  5% rightmargin=' 90%' firstlineleftmargin='100%' spacebefore='2' linespacing='1.5'"
         "Tabs=L1.000000in C0.500000in Justify=\"FULL\" HIDE_PRINT"},
        {"attribute offsets", With(none, [](Pab& p) {
             // Offsets are divided by 1440 here as well: 360, 720 and 1080 twips become 0.25, 0.50
             // and 0.75 inches.
             p.flags2 = 0x4 | 0x40 | 0x10; p.leftOffset = 360; p.rightOffset = 720; p.firstLineOffset = 1080;
             p.below = 2;
         }),
         2, 0,
         " leftmargin='0.25in' rightmargin='0.50in' firstlineleftmargin='0.75in' spaceafter='2'"
         "TabInterval=0.50 Justify=\"LEFT\" NO_FLAGS"},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dump(Stored(c.pab), c.style, c.omitDefaults), c.text);
    }
}

TEST(DumpParagraph, StoredTabCountIsClampedToTwenty) {
    Pab stops = Plain(92);
    stops.flags = 0x10;
    std::vector<pabbytes::TabStop> twenty;
    // Every stop is 144 twips, written as L0.10. Reading on into the guard's 0x11 bytes would add
    // stops of other values and make the text longer than expected.
    for (int i = 0; i < 20; ++i) twenty.push_back({144, 0});
    stops.Stops(twenty);
    stops.tabCount = 200;
    auto d = GuardedDefinition(stops, 0x11);
    std::string expected = "Tabs=\"";
    // A semicolon goes before each stop but the first, so exactly twenty entries are expected.
    for (int i = 0; i < 20; ++i) expected += i ? ";L0.10" : "L0.10";
    EXPECT_EQ(Dump(d->d, 0, 1), expected + "\" HIDE_READ");
}

TEST(DumpParagraph, NullArgumentsWriteNothing) {
    std::vector<char> out(DUMP_PARAGRAPH_SIZE, 'x');
    DumpParagraph(0, nullptr, out.data(), 0);
    // The untouched 'x' shows that with a null definition not even a terminator is written.
    EXPECT_EQ(out[0], 'x');
    _CDPABDEFEXT d = Stored(Plain(72));
    // There is no output to check here; the call just has to return without using the null buffer.
    DumpParagraph(0, &d, nullptr, 0);
}

// ---- Written text read back ----

// Twips of a whole number of hundredths of an inch, as the parser makes them:
// the written inches read back, times 1440 as a double, toward zero.
int Hundredths(int h) {
    char text[32];
    // Two digits keep the leading zero, so 5 becomes 0.05 rather than 0.5.
    std::snprintf(text, sizeof text, "%d.%02d", h / 100, h % 100);
    // The volatile store forces the product into a plain double before it is truncated. Extra
    // precision held in a register could otherwise tip a product near a whole number to the other
    // side.
    volatile double twips = std::atof(text) * 1440.0;
    return static_cast<int>(twips);
}

// Definitions the text can express, made over the default definition: each
// margin in one form (an offset or percent not 0), every value in hundredths
// of an inch and not negative, a non-zero interval, no list, HIDE_IF,
// margin-kind or Flags3 words. With omitDefaults an offset is not the
// default's inch either, which the text would leave out.
class Expressible {
public:
    // The seed alone determines the sequence, so a failing definition comes up again on the next
    // run. Adding, dropping or reordering a draw changes the definitions that follow.
    explicit Expressible(uint32_t seed) : state_(seed) {}

    Pab Next(bool omitDefaults) {
        Pab p;
        // Both flag words start from 0, so the switches below leave at most one form bit for each
        // margin and no list or marking bits come in from the default.
        p.flags = 0;
        p.flags2 = 0;
        switch (Below(3)) {
            // The largest draw, 4551, is 45.51 inches or 65534 twips, the last hundredth that fits
            // an unsigned 16-bit margin. One more would be 65548 and wrap.
            case 0: p.leftMargin = static_cast<uint16_t>(Hundredths(Below(4552))); break;
            // An offset of 0 must not be drawn, because the text would give the margin instead and
            // the offset form would be lost on reading.
            case 1: p.flags2 |= 0x4; p.leftOffset = Offset(omitDefaults); break;
            default: p.flags2 |= 0x8; p.leftPercent = static_cast<uint16_t>(1 + Below(65535)); break;
        }
        switch (Below(3)) {
            case 0: p.rightMargin = static_cast<uint16_t>(Hundredths(Below(4552))); break;
            // Unlike the left and first-line offsets, a right offset may be 0. The largest draw,
            // 2275, is 22.75 inches or 32760 twips, which still fits a signed 16-bit value.
            case 1: p.flags2 |= 0x40; p.rightOffset = static_cast<int16_t>(Hundredths(Below(2276))); break;
            default: p.flags2 |= 0x80; p.rightPercent = static_cast<uint16_t>(1 + Below(65535)); break;
        }
        switch (Below(3)) {
            case 0: p.firstLineMargin = static_cast<uint16_t>(Hundredths(Below(4552))); break;
            case 1: p.flags2 |= 0x10; p.firstLineOffset = Offset(omitDefaults); break;
            default: p.flags2 |= 0x20; p.firstLinePercent = static_cast<uint16_t>(1 + Below(65535)); break;
        }
        // 0, 1 and 2 are the spacings with a text of their own: SINGLE, 1.5 and DOUBLE. A larger
        // number would be read back as a different one.
        p.above = static_cast<uint16_t>(Below(3));
        p.below = static_cast<uint16_t>(Below(3));
        p.lineSpacing = static_cast<uint16_t>(Below(3));
        p.justify = static_cast<uint16_t>(Below(5));
        // Draws 0 to 20 stops, where 20 is the most a definition holds and 0 means that the
        // definition has a default interval instead.
        int count = static_cast<int>(Below(21));
        if (count == 0) {
            // Starts at one hundredth because an interval of 0 cannot survive: it is written as
            // 0.5 or left out, and either way the text no longer says 0.
            p.tabs[0] = static_cast<int16_t>(Hundredths(1 + Below(2275)));
        } else {
            std::vector<pabbytes::TabStop> stops;
            // From the seventeenth stop on the type is fixed at 0 and no type is drawn, so the
            // round trip varies the types of the first sixteen.
            for (int i = 0; i < count; ++i)
                stops.push_back({static_cast<int16_t>(Hundredths(Below(2276))), static_cast<uint8_t>(i < 16 ? Below(4) : 0)});
            p.Stops(stops);
        }
        // These are the Flags bits that have a word in the text. 0x100 and 0x800 have none and
        // would be lost, and 0x400 and 0x1000 belong to lists.
        static const uint16_t kWords[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x2000, 0x20, 0x4000, 0x40, 0x80, 0x200, 0x8000};
        for (uint16_t bit : kWords)
            if (Below(3) == 0) p.flags |= bit;
        // 0x1 and 0x4000 are the Flags2 bits written as words, HIDE_WEB and RTL, outside the list
        // kinds. Each is set in about a quarter of the definitions.
        if (Below(4) == 0) p.flags2 |= 0x1;
        if (Below(4) == 0) p.flags2 |= 0x4000;
        return p;
    }

private:
    uint32_t Below(uint32_t bound) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform.
        state_ = state_ * 1664525u + 1013904223u;
        // The low eight bits are dropped because in a generator of this kind they repeat after
        // short periods. The result runs from 0 to bound - 1, so the bound must not be 0.
        return (state_ >> 8) % bound;
    }
    int16_t Offset(bool omitDefaults) {
        int16_t value;
        // Draws from 0.01 to 22.75 inches, or 14 to 32760 twips, so the value is positive and
        // fits. When defaults are left out, a draw of exactly one inch is thrown away and
        // repeated.
        do value = static_cast<int16_t>(Hundredths(1 + Below(2275)));
        while (omitDefaults && value == 1440);
        return value;
    }

    uint32_t state_;
};

class RoundTripTest : public ::testing::Test {
protected:
    RoundTripTest() : item_(new TarvoRTItem(&session_)) {}

    // The text parsed over the default definition.
    Bytes ReadBack(const std::string& text) {
        // Both definitions start as the default, so whatever the text leaves out keeps its default
        // value. This is what lets text written without the defaults be read back to the same
        // bytes.
        _CDPABDEFEXT definitions[2] = {Stored(Pab()), Stored(Pab())};
        WORD sets[6] = {};
        unsigned long wanted[2] = {};
        unsigned long refused[2] = {};
        int shifts[4] = {};
        pab_mask mask[2];
        EXPECT_EQ(item_->ParseParagraphString(text.c_str(), nullptr, definitions, &sets[0], &sets[1], &sets[2],
                                              &sets[3], &sets[4], &sets[5], wanted, refused, &shifts[0],
                                              &shifts[1], &shifts[2], &shifts[3], mask),
                  NOERROR);
        // Returns the first of the two definitions as a whole structure, so the length and the
        // unused tab slots have to come back right as well.
        return BytesOf(definitions[0]);
    }

    // Declared before the item, so the session already exists when the constructor hands its
    // address to the new item.
    LSXLsiSession session_;
    TarvoRTItem* item_;  // the session deletes it
};

TEST_F(RoundTripTest, ParsingWhatIsWrittenGivesTheDefinition) {
    std::vector<Pab> chosen = {
        With(Pab(), [](Pab& p) { p.flags = 0; p.flags2 = 0; }),
        With(Pab(), [](Pab& p) { p.flags = 0; p.flags2 = 0x4000; }),
        With(Pab(), [](Pab& p) { p.flags = 0; p.flags2 = 0x4001 | 0x8 | 0x40 | 0x10; p.leftPercent = 12;
                                 // The zero right offset keeps its form through the round trip,
                                 // alongside a left percent and a first-line offset of two inches.
                                 p.rightOffset = 0; p.firstLineOffset = 2880; }),
        With(Pab(), [](Pab& p) { p.flags = 0x8000; p.flags2 = 0; p.leftMargin = 65534; p.rightMargin = 0;
                                 // 65534 and 32760 twips are the largest margin and stop that
                                 // whole hundredths of an inch can reach in their 16-bit fields,
                                 // and the first stop sits at 0.
                                 p.Stops({{0, 1}, {32760, 2}}); }),
    };
    // The first pass writes every value and the second leaves out the defaults. Both texts must
    // lead back to the same definition.
    for (int omit = 0; omit < 2; ++omit) {
        for (const Pab& pab : chosen) {
            std::string text = Dump(Stored(pab), 0, omit);
            SCOPED_TRACE(text);
            EXPECT_EQ(ReadBack(text), pabbytes::Native(pab));
        }
        // The passes use neighbouring seeds, so each has its own sequence. The second also avoids
        // one-inch offsets, which the shorter text could not express.
        Expressible made(0x5eed + omit);
        for (int i = 0; i < 400; ++i) {
            Pab pab = made.Next(omit != 0);
            std::string text = Dump(Stored(pab), 0, omit);
            SCOPED_TRACE(text);
            // ASSERT ends the test at the first generated definition that fails, with its text in
            // the trace. The chosen ones above use EXPECT, so each of them is reported.
            ASSERT_EQ(ReadBack(text), pabbytes::Native(pab));
        }
    }
}

}  // namespace
