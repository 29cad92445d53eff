// ID/NAME records filled from property strings and described as property
// text, and the two directions together; records too short for their texts
// and texts too long for the record or the caller's buffer are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/status.h"
#include "generation/attribute_records.h"
#include "tests/support/attribute_bytes.h"

namespace {

using attributebytes::Bytes;
using attributebytes::IdName;
using attributebytes::Texts;

constexpr uint8_t kGuard = 0xEE;
// Texts gives the fields in record order: ID, class, style, title, other, name. With all six empty
// the record is just its 26-byte fixed part.
const Texts kNone = {"", "", "", "", "", ""};
const Texts kAll = {"i", "c", "s", "t", "o", "n"};

// A view into the vector's bytes, not a copy, so resizing the vector makes the pointer stale.
CDIDNAME* AsIdName(Bytes& bytes) { return reinterpret_cast<CDIDNAME*>(bytes.data()); }
const CDIDNAME* AsIdName(const Bytes& bytes) { return reinterpret_cast<const CDIDNAME*>(bytes.data()); }

// The record in a buffer of capacity bytes, guard bytes after it.
Bytes InBuffer(const Bytes& record, size_t capacity) {
    // The first resize pads with zeros, or cuts the record when capacity is smaller, as with 25
    // bytes for a 26-byte record. The 16 guard bytes lie beyond the size the filling function is
    // told.
    Bytes buffer = record;
    buffer.resize(capacity, 0);
    buffer.resize(capacity + 16, kGuard);
    return buffer;
}

Bytes RecordOf(const Bytes& buffer) {
    // The word at offset 2 is the record's total length, so padding and guard bytes stay out of
    // comparisons.
    size_t length = attributebytes::WordAt(buffer, 2);
    return Bytes(buffer.begin(), buffer.begin() + length);
}

struct Applied {
    DWORD changed;
    STATUS status;
    Bytes buffer;
};

// Fills a copy of base (in a buffer of capacity bytes), with previous as
// given or the record itself.
Applied Apply(const Bytes& base, const char* prefix, const char* properties, const Bytes* previous,
              bool inPlace = false, const char* extra = nullptr, size_t capacity = 256) {
    Applied a;
    a.buffer = InBuffer(base, capacity);
    // Neither success nor the refusal status, so a test that expects 0 also shows that the status
    // was written.
    a.status = 12345;
    // inPlace wins over previous and makes source and destination the same memory. With neither,
    // the previous record is null.
    const CDIDNAME* before = inPlace ? AsIdName(a.buffer) : previous ? AsIdName(*previous) : nullptr;
    a.changed = ApplyPropertiesToIDNAMERecord(nullptr, AsIdName(a.buffer), static_cast<DWORD>(capacity), before,
                                              prefix, properties, extra, &a.status);
    return a;
}

TEST(ApplyIDNAME, OneKeySetsOneField) {
    Applied a = Apply(IdName(kNone), "Hotspot", "HotspotHTMLClass=x", nullptr);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.changed, 1u);
    EXPECT_EQ(RecordOf(a.buffer), IdName({"", "x", "", "", "", ""}));
    // 26 fixed bytes and one byte of text; the texts carry no terminator.
    EXPECT_EQ(attributebytes::WordAt(a.buffer, 2), 27);
}

TEST(ApplyIDNAME, EveryKeyInFieldOrder) {
    // The keys come in reverse, yet the texts must land in record order. The bars and apostrophes
    // around values are stripped, while the double quotes inside the other text stay.
    Applied a = Apply(IdName(kNone), "Layer",
                      "LayerHTMLName=n LayerHTMLOther='a=\"1\"' LayerHTMLTitle=t LayerHTMLStyle=|color: red| "
                      "LayerHTMLClass=c LayerHTMLID=i",
                      nullptr);
    EXPECT_EQ(a.changed, 1u);
    EXPECT_EQ(RecordOf(a.buffer), IdName({"i", "c", "color: red", "t", "a=\"1\"", "n"}));
}

struct ChangeCase {
    const char* name;
    Texts before;
    const char* properties;
    bool inPlace;
    DWORD changed;
    Texts after;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.properties; }

class ApplyIDNAMEChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ApplyIDNAMEChanges, KeepsAbsentFieldsAndReportsChange) {
    const ChangeCase& c = GetParam();
    Bytes previous = IdName(c.before);
    // Out of place, the output starts without texts, so a kept field has to come from previous. In
    // place, a longer text grows over bytes that still hold later fields, so those must be secured
    // before they are overwritten.
    Applied a = c.inPlace ? Apply(previous, "Layer", c.properties, nullptr, true)
                          : Apply(IdName(kNone), "Layer", c.properties, &previous);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.changed, c.changed);
    EXPECT_EQ(RecordOf(a.buffer), IdName(c.after));
}

// The result is 0 when no key is found or an empty value meets an empty field; a non-empty value
// counts as a change even if equal to the old one. An empty value clears its field, unlike an
// absent key. LayerHTMLName beats LayerName wherever it stands in the text.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyIDNAMEChanges,
    ::testing::Values(
        ChangeCase{"EmptyOnEmpty", kNone, "LayerHTMLID=", false, 0, kNone},
        ChangeCase{"EmptyOnEmptyInPlace", kNone, "LayerHTMLID=", true, 0, kNone},
        ChangeCase{"EmptyClears", {"abc", "", "", "", "", ""}, "LayerHTMLID=", false, 1, kNone},
        ChangeCase{"EmptyClearsInPlace", {"abc", "", "", "", "", ""}, "LayerHTMLID=", true, 1, kNone},
        ChangeCase{"NoKeyKeepsAll", kAll, "Other=1", false, 0, kAll},
        ChangeCase{"OneGrows", kAll, "LayerHTMLStyle=longer", false, 1, {"i", "c", "longer", "t", "o", "n"}},
        ChangeCase{"OneGrowsInPlace", kAll, "LayerHTMLStyle=longer", true, 1, {"i", "c", "longer", "t", "o", "n"}},
        ChangeCase{"FirstShrinksInPlace", {"long id", "c", "", "", "", "n"}, "LayerHTMLID=x", true, 1,
                   {"x", "c", "", "", "", "n"}},
        ChangeCase{"SameValueCounts", kAll, "LayerHTMLTitle=t", false, 1, kAll},
        ChangeCase{"NameFallback", kAll, "LayerName=z", false, 1, {"i", "c", "s", "t", "o", "z"}},
        ChangeCase{"HTMLNameFirst", kAll, "LayerName=z LayerHTMLName=y", false, 1, {"i", "c", "s", "t", "o", "y"}},
        ChangeCase{"BareNameIsNotLayers", kAll, "Name=z", false, 0, kAll}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// With an empty or null prefix the bare keys are read, and HTMLName is still preferred to Name.
TEST(ApplyIDNAME, EmptyPrefixFallsBackToName) {
    Applied a = Apply(IdName(kNone), "", "URL=x Name=target", nullptr);
    EXPECT_EQ(a.changed, 1u);
    EXPECT_EQ(RecordOf(a.buffer), IdName({"", "", "", "", "", "target"}));
    a = Apply(IdName(kNone), nullptr, "HTMLName=a Name=b", nullptr);
    EXPECT_EQ(RecordOf(a.buffer), IdName({"", "", "", "", "", "a"}));
}

// The blank goes in even when the other field is empty, which leaves a leading blank in the second
// case. An empty extra text adds no blank and counts as no change.
TEST(ApplyIDNAME, ExtraTextJoinsOtherAfterABlank) {
    Bytes previous = IdName(kAll);
    Applied a = Apply(IdName(kNone), "Hotspot", "", &previous, false, "hspace='3'");
    EXPECT_EQ(a.changed, 1u);
    EXPECT_EQ(RecordOf(a.buffer), IdName({"i", "c", "s", "t", "o hspace='3'", "n"}));
    a = Apply(IdName(kNone), "Hotspot", "", nullptr, false, "vspace='2'");
    EXPECT_EQ(RecordOf(a.buffer), IdName({"", "", "", "", " vspace='2'", ""}));
    a = Apply(IdName(kNone), "Hotspot", "", nullptr, false, "");
    EXPECT_EQ(a.changed, 0u);
}

// The signature comes from the record passed in for output and has to survive the rewriting of the
// texts.
TEST(ApplyIDNAME, KeepsTheCallersSignature) {
    Applied a = Apply(IdName(kNone, 0xFF7B), "Cell", "CellHTMLID=q", nullptr);
    EXPECT_EQ(RecordOf(a.buffer), IdName({"q", "", "", "", "", ""}, 0xFF7B));
}

// Values longer than the property buffers of the unsized lookups.
TEST(ApplyIDNAME, LongValuesWhole) {
    std::string style(6000, 's');
    std::string properties = "HotspotHTMLStyle=" + style;
    Applied a = Apply(IdName(kNone), "Hotspot", properties.c_str(), nullptr, false, nullptr, 8000);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(RecordOf(a.buffer), IdName({"", "", style, "", "", ""}));
}

// Texts that would run past the record's buffer (41 bytes here) are
// refused, the record left as it was and nothing written after it.
TEST(ApplyIDNAME, CapacityBoundsTheTexts) {
    Bytes previous = IdName(kAll);
    // The merged texts take 1+1+10+1+1+1 = 15 bytes, so the record needs 26+15 = 41. At 31 and 32
    // the style does not fit; at 40 just the one-byte name is left over.
    for (size_t capacity : {size_t(31), size_t(32), size_t(40)}) {
        Bytes base = IdName(kNone);
        Applied a = Apply(base, "Hotspot", "HotspotHTMLStyle=0123456789", &previous, false, nullptr, capacity);
        EXPECT_EQ(a.status, STATUS_BAD_ARGUMENT) << capacity;
        EXPECT_EQ(a.changed, 0u);
        EXPECT_EQ(a.buffer, InBuffer(base, capacity)) << capacity;
    }
    // Exactly enough room.
    Applied a = Apply(IdName(kNone), "Hotspot", "HotspotHTMLStyle=0123456789", &previous, false, nullptr, 41);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(RecordOf(a.buffer), IdName({"i", "c", "0123456789", "t", "o", "n"}));
    EXPECT_EQ(a.buffer[41], kGuard);
}

TEST(ApplyIDNAME, RefusesWhatNoRecordHolds) {
    // More than a 16-bit length.
    std::string properties = "HTMLStyle=" + std::string(40000, 's') + " HTMLClass=" + std::string(30000, 'c');
    // 40000+30000+26 = 70026 bytes is above 65535, though each text alone would fit. The capacity
    // of 80000 is ample, so the 16-bit length is what refuses it.
    Applied a = Apply(IdName(kNone), "", properties.c_str(), nullptr, false, nullptr, 80000);
    EXPECT_EQ(a.status, STATUS_BAD_ARGUMENT);
    EXPECT_EQ(a.changed, 0u);
    EXPECT_EQ(RecordOf(a.buffer), IdName(kNone));

    // Below the fixed part, or no record.
    a = Apply(IdName(kNone), "", "HTMLID=x", nullptr, false, nullptr, 25);
    EXPECT_EQ(a.status, STATUS_BAD_ARGUMENT);
    STATUS status = 0;
    EXPECT_EQ(ApplyPropertiesToIDNAMERecord(nullptr, nullptr, 100, nullptr, "", "HTMLID=x", nullptr, &status), 0u);
    EXPECT_EQ(status, STATUS_BAD_ARGUMENT);
}

// A previous record whose lengths run past its length is not read.
TEST(ApplyIDNAME, RefusesADamagedPrevious) {
    // In the first record the ID already fills the room up to 26+2 = 28, so the name's 300 bytes
    // lie outside. The second gives its length as 20, less than the fixed part.
    for (const Bytes& previous : {attributebytes::IdNameClaiming({2, 0, 0, 0, 0, 300}, 28, "ab"),
                                  attributebytes::IdNameClaiming({0, 0, 0, 0, 0, 0}, 20, "")}) {
        Bytes base = IdName(kNone);
        Applied a = Apply(base, "", "HTMLClass=x", &previous);
        EXPECT_EQ(a.status, STATUS_BAD_ARGUMENT);
        EXPECT_EQ(a.changed, 0u);
        EXPECT_EQ(RecordOf(a.buffer), base);
    }
}

// Describing.

struct Described {
    STATUS status;
    std::string text;
    std::vector<DWORD> done;
};

// The description is appended to before. The function is told size, and the 16 bytes behind it
// must remain guard bytes. An empty done stands for 17 cleared flags.
Described Describe(const Bytes& record, WORD code, const char* before = "", std::vector<DWORD> done = {},
                   DWORD size = 4096) {
    Described d;
    d.done = done.empty() ? std::vector<DWORD>(17, 0) : done;
    std::vector<char> text(size + 16, static_cast<char>(kGuard));
    std::strcpy(text.data(), before);
    // 2 is the code of the first field, so ID to name are 2 to 7, each with the done flag of the
    // same index. 17 as the code asks for all of them.
    d.status = CalculateAttributesIDNAMEString(AsIdName(record), text.data(), size, "Graphic", code, 2, 17,
                                               d.done.data());
    for (size_t i = size; i < text.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(text[i]), kGuard);
    d.text = text.data();
    return d;
}

TEST(DescribeIDNAME, AllGivesTheNonEmptyFields) {
    Described d = Describe(IdName({"i", "", "s", "", "", "n"}), 17, "AltText='a' ");
    EXPECT_EQ(d.status, 0u);
    EXPECT_EQ(d.text, "AltText='a' GraphicHTMLId='i' GraphicHTMLStyle='s' GraphicHTMLName='n' ");
    EXPECT_EQ(d.done, std::vector<DWORD>({0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Asked for by its own code, an empty field is written with an empty value, where code 17 leaves
// it out. Code 1 belongs to no field and yields no text and no error.
TEST(DescribeIDNAME, ACodeGivesItsFieldEvenEmpty) {
    Described d = Describe(IdName(kAll), 6);
    EXPECT_EQ(d.text, "GraphicHTMLOther='o' ");
    EXPECT_EQ(d.done[6], 1u);
    d = Describe(IdName(kNone), 3);
    EXPECT_EQ(d.text, "GraphicHTMLClass='' ");
    d = Describe(IdName(kAll), 1);
    EXPECT_EQ(d.text, "");
    EXPECT_EQ(d.status, 0u);
}

TEST(DescribeIDNAME, AnyDoneFlagOfTheSixSuppressesAll) {
    std::vector<DWORD> done(17, 0);
    done[7] = 1;
    Described d = Describe(IdName(kAll), 17, "", done);
    EXPECT_EQ(d.text, "");
    EXPECT_EQ(d.done, done);
}

// A text holding the apostrophe is quoted so that it reads back whole.
TEST(DescribeIDNAME, QuotesWithWhatTheTextLacks) {
    Described d = Describe(IdName({"", "", "", "", "onclick='go()'", ""}), 17);
    EXPECT_EQ(d.text, "GraphicHTMLOther=\"onclick='go()'\" ");
}

// The text a record describes fills a record equal to it.
class IDNAMERoundTrip : public ::testing::TestWithParam<Texts> {};

// The description writes HTMLId where the filling tests use HTMLID, so this also depends on key
// lookup ignoring case. Empty fields are not described; they come back empty because the output
// starts without texts and has no previous record.
TEST_P(IDNAMERoundTrip, DescribedTextFillsTheSameRecord) {
    Bytes record = IdName(GetParam());
    Described d = Describe(record, 17);
    ASSERT_EQ(d.status, 0u);
    Applied a = Apply(IdName(kNone), "Graphic", d.text.c_str(), nullptr);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(RecordOf(a.buffer), record) << d.text;
}

// The values hold characters that could end a property early: blanks, quotes and the bar. The last
// one contains all three enclosing marks, so choosing a mark the text lacks is not enough there.
INSTANTIATE_TEST_SUITE_P(Records, IDNAMERoundTrip,
                         ::testing::Values(kAll, kNone, Texts{"main", "big red", "color: red; width: 5px", "", "", ""},
                                           Texts{"", "", "", "it's", "onclick='go(\"x\")'", "n a m e"},
                                           Texts{"a|b'c\"d", "", "", "", "", ""}));

struct DamagedCase {
    const char* name;
    Bytes record;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.record.size() << " bytes"; }

class DescribeDamagedIDNAME : public ::testing::TestWithParam<DamagedCase> {};

// Lengths that run past the record's length are never read.
TEST_P(DescribeDamagedIDNAME, RefusedWithTextUnchanged) {
    Described d = Describe(GetParam().record, 17, "Keep=1 ");
    EXPECT_EQ(d.status, STATUS_BAD_ARGUMENT);
    EXPECT_EQ(d.text, "Keep=1 ");
    EXPECT_EQ(d.done, std::vector<DWORD>(17, 0));
}

// A length of 28 leaves room for 2 bytes of text. OneBytePast claims 1+1+1 = 3. SumWraps claims
// 65535+65535+2 = 131072, which is 0 in 16 bits, so the sum has to be formed in a wider type.
INSTANTIATE_TEST_SUITE_P(
    Records, DescribeDamagedIDNAME,
    ::testing::Values(DamagedCase{"NameRunsPast", attributebytes::IdNameClaiming({1, 0, 0, 0, 0, 2000}, 28, "ab")},
                      DamagedCase{"OneBytePast", attributebytes::IdNameClaiming({1, 1, 1, 0, 0, 0}, 28, "abc")},
                      DamagedCase{"SumWraps", attributebytes::IdNameClaiming({65535, 65535, 2, 0, 0, 0}, 28, "ab")},
                      DamagedCase{"ShortFixedPart", attributebytes::IdNameClaiming({0, 0, 0, 0, 0, 0}, 20, "")}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// Only what fits the caller's text is written, all of it or nothing.
TEST(DescribeIDNAME, BoundedByTheCallersText) {
    Bytes record = IdName({std::string(100, 'x'), "", "", "", "", ""});
    const std::string piece = "GraphicHTMLId='" + std::string(100, 'x') + "' ";
    const std::string before = "AltText='a' ";
    // The existing text has 12 characters and the piece 15+100+2 = 117. A size of 129 leaves no
    // byte for the terminator and is refused; 130 is just enough.
    Described d = Describe(record, 17, before.c_str(), {}, static_cast<DWORD>(before.size() + piece.size()));
    EXPECT_EQ(d.status, STATUS_BAD_ARGUMENT);
    EXPECT_EQ(d.text, before);
    EXPECT_EQ(d.done[2], 0u);
    d = Describe(record, 17, before.c_str(), {}, static_cast<DWORD>(before.size() + piece.size() + 1));
    EXPECT_EQ(d.status, 0u);
    EXPECT_EQ(d.text, before + piece);
}

// The search for the end of the existing text has to stop at the given size: four characters
// without a terminator leave no place to append.
TEST(DescribeIDNAME, RefusesATextWithoutItsNul) {
    char text[4] = {'a', 'b', 'c', 'd'};
    DWORD done[17] = {};
    Bytes record = IdName(kAll);
    EXPECT_EQ(CalculateAttributesIDNAMEString(AsIdName(record), text, sizeof text, "", 17, 2, 17, done),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(std::string(text, 4), "abcd");
    EXPECT_EQ(CalculateAttributesIDNAMEString(nullptr, text, sizeof text, "", 17, 2, 17, done), STATUS_BAD_ARGUMENT);
}

}  // namespace
