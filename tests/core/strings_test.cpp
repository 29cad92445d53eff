/*
 * Checks case-blind comparison and search, casing in place, and the four row comparators, mostly
 * through tables of cases. For sorting, Row builds entries, Sorted runs them through qsort, and
 * the resulting record numbers are compared with the expected order. Comparators are called
 * directly where the sign or a zero result matters. The text comparators depend on
 * global_IntlFlags, which is shared by the whole process, so the tests that set it put it back to
 * 0.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(StrCaseCmp, OrdersLikeUpperCaseFolding) {
    EXPECT_EQ(strcasecmp("abc", "ABC"), 0);
    EXPECT_LT(strcasecmp("abc", "abd"), 0);
    EXPECT_GT(strcasecmp("abd", "ABC"), 0);
    EXPECT_LT(strcasecmp("ab", "abc"), 0);
    EXPECT_EQ(strcasecmp("", ""), 0);
    // "_" is 0x5F, between "B" (0x42) and "b" (0x62). It sorts after the letter only when letters
    // are folded to upper case; folding to lower case would turn this result round.
    EXPECT_GT(strcasecmp("A_", "AB"), 0);
}

struct CaseCompare {
    const char* a;
    const char* b;
    int sign;
};

// A comparison function promises only the sign of its result, so the size is dropped before
// checking.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Bytes compare as unsigned values in these cases: 0x80 comes after 0x7F, while as a signed char
// it would be -128 and come first.
class StrCaseCmpTable : public testing::TestWithParam<CaseCompare> {};

TEST_P(StrCaseCmpTable, GivesOrderBothWays) {
    const CaseCompare& c = GetParam();
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(Sign(strcasecmp(c.a, c.b)), c.sign);
    // Swapping the arguments must swap the sign; sorting and binary search go wrong without that.
    EXPECT_EQ(Sign(strcasecmp(c.b, c.a)), -c.sign);
}

// The six characters between the upper- and lower-case letters sort after
// every letter, as the sorted property tables need.
INSTANTIATE_TEST_SUITE_P(Cases, StrCaseCmpTable,
                         testing::Values(CaseCompare{"URLFont", "urlfont", 0}, CaseCompare{"", "a", -1},
                                         CaseCompare{"a", "B", -1}, CaseCompare{"Z", "[", -1},
                                         CaseCompare{"z", "\\", -1}, CaseCompare{"z", "]", -1},
                                         CaseCompare{"z", "^", -1}, CaseCompare{"Z", "_", -1},
                                         CaseCompare{"z", "`", -1}, CaseCompare{"Bogus", "Bold", -1},
                                         CaseCompare{"Font1", "FONT", 1}, CaseCompare{"9", "A", -1},
                                         CaseCompare{"\xE9", "\xE9", 0}, CaseCompare{"a\xE9", "a", 1},
                                         CaseCompare{"\x7F", "\x80", -1}));

struct SearchCase {
    const char* haystack;
    const char* needle;
    int offset;  // -1: null
};

class StriStrTable : public testing::TestWithParam<SearchCase> {};

TEST_P(StriStrTable, FindsFirstOccurrence) {
    const SearchCase& c = GetParam();
    char* found = stristr(c.haystack, c.needle);
    // A missing match is checked apart, because adding -1 to the haystack, which is null in some
    // cases, gives no valid pointer.
    if (c.offset < 0)
        EXPECT_EQ(found, nullptr);
    else
        EXPECT_EQ(found, c.haystack + c.offset);
}

// "aaab" with "AAB" needs a fresh start at offset 1 after two letters matched at offset 0. An
// empty needle is found at 0 in "x" but not in an empty haystack. Bytes above 0x7F must match
// exactly, so in the text with both 0xC9 and 0xE9 the search for 0xE9 passes offset 1 and ends at
// 3.
INSTANTIATE_TEST_SUITE_P(Cases, StriStrTable,
                         testing::Values(SearchCase{"Key=Value", "VALUE", 4}, SearchCase{"Key=Value", "key=", 0},
                                         SearchCase{"abcABC", "Cab", 2}, SearchCase{"aaab", "AAB", 1},
                                         SearchCase{"Key=Value", "Values", -1}, SearchCase{"ab", "abc", -1},
                                         SearchCase{"", "", -1}, SearchCase{"x", "", 0}, SearchCase{"", "a", -1},
                                         SearchCase{nullptr, "a", -1}, SearchCase{"a", nullptr, -1},
                                         SearchCase{nullptr, nullptr, -1}, SearchCase{"xyZ=1", "z=", 2},
                                         SearchCase{"Zz=", "z=", 1}, SearchCase{"a\xC9t\xE9", "\xE9", 3},
                                         SearchCase{"a\xE9", "\xC9", -1}, SearchCase{"abc", "BC", 1},
                                         SearchCase{"abc", "ABC", 0}, SearchCase{"abc", "BCD", -1}));

// The whole needle is compared, however long: a length kept in 16 bits
// would shrink this one to its first byte and match at "a".
TEST(StriStr, NeedleLongerThan65535BytesIsComparedWhole) {
    // 1 + 65,536 is 65,537 bytes, and the low 16 bits of that number hold just 1.
    std::string needle = "a" + std::string(65536, 'b');
    std::string haystack = "xab";
    EXPECT_EQ(stristr(haystack.c_str(), needle.c_str()), nullptr);
    haystack = "x" + needle;
    EXPECT_EQ(stristr(haystack.c_str(), needle.c_str()), haystack.c_str() + 1);
}

struct CasingCase {
    const char* text;
    const char* upper;
    const char* lower;
};

class CasingTable : public testing::TestWithParam<CasingCase> {};

TEST_P(CasingTable, ChangesInPlace) {
    const CasingCase& c = GetParam();
    // The functions write into their argument and the case texts are literals, so they work on a
    // copy.
    std::string text = c.text;
    EXPECT_EQ(strupr(&text[0]), &text[0]);
    EXPECT_EQ(text, c.upper);
    // Starts again from the original text; otherwise strlwr would be tested on what strupr left.
    text = c.text;
    EXPECT_EQ(strlwr(&text[0]), &text[0]);
    EXPECT_EQ(text, c.lower);
}

// Bytes above 0x7F are left alone by the C locale's casing.
INSTANTIATE_TEST_SUITE_P(Cases, CasingTable,
                         testing::Values(CasingCase{"", "", ""}, CasingCase{"MiXeD 12_[`]", "MIXED 12_[`]", "mixed 12_[`]"},
                                         CasingCase{"caf\xE9 \xC9T\xC9", "CAF\xE9 \xC9T\xC9", "caf\xE9 \xC9t\xC9"}));

// Null comes back as null, so a caller may pass on an optional text without testing it first.
TEST(Casing, NullTextIsReturned) {
    EXPECT_EQ(strupr(nullptr), nullptr);
    EXPECT_EQ(strlwr(nullptr), nullptr);
}

using Comparator = int (*)(const void*, const void*);

// The entry borrows the key, so the text must outlive it; the callers pass literals. key_length
// counts bytes without the terminator.
sort_entry Row(WORD record, const char* key, DWORD pinned = 0) {
    sort_entry entry{};
    entry.first_record = record;
    entry.last_record = static_cast<WORD>(record + 1);
    entry.key = key;
    entry.key_length = static_cast<WORD>(std::string(key).size());
    entry.pinned = pinned;
    return entry;
}

// Sorts the rows with qsort and gives their first record numbers in order.
std::vector<WORD> Sorted(std::vector<sort_entry> rows, Comparator compare) {
    // qsort does not keep equal elements in their original order, so the comparator itself must
    // settle ties by record number. It also moves entries as raw bytes, which sort_entry has to
    // allow.
    std::qsort(rows.data(), rows.size(), sizeof(sort_entry), compare);
    std::vector<WORD> order;
    for (const sort_entry& row : rows) order.push_back(row.first_record);
    return order;
}

struct SortCase {
    const char* name;
    Comparator compare;
    std::vector<sort_entry> rows;
    std::vector<WORD> order;
};

class RowSort : public testing::TestWithParam<SortCase> {
protected:
    // Cleared before each case as well as after, so the default collation applies whatever test
    // ran earlier.
    void SetUp() override { global_IntlFlags = 0; }
    void TearDown() override { global_IntlFlags = 0; }
};

TEST_P(RowSort, OrdersRows) {
    const SortCase& c = GetParam();
    EXPECT_EQ(Sorted(c.rows, c.compare), c.order);
}

// Descending order reverses the keys only: pinned rows stay in front and ties still go by rising
// record number, as in {1, 2, 4, 3}, where the three "x" rows precede "a". Numeric keys compare by
// value: -5, 20, 2.5e1 and 100 give {3, 2, 4, 1}, while as text "100" would precede "20". A key
// that is no number, such as "abc", reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowSort,
    testing::Values(
        SortCase{"TextAscending", cmpsort, {Row(1, "b"), Row(2, "c"), Row(3, "a")}, {3, 1, 2}},
        SortCase{"TextDescending", cmpsortr, {Row(1, "b"), Row(2, "c"), Row(3, "a")}, {2, 1, 3}},
        SortCase{"TextLongerAfterPrefix", cmpsort, {Row(1, "ab"), Row(2, "a")}, {2, 1}},
        SortCase{"TextEqualKeepRecordOrder", cmpsortr, {Row(4, "x"), Row(2, "x"), Row(3, "a"), Row(1, "x")},
                 {1, 2, 4, 3}},
        SortCase{"TextCaseIgnoredByDefault", cmpsort, {Row(3, "B"), Row(2, "a"), Row(1, "A")}, {1, 2, 3}},
        // 0x82 is e acute in the platform's character set.
        SortCase{"TextAccentIgnoredByDefault", cmpsort, {Row(3, "f"), Row(1, "\x82"), Row(2, "e")}, {1, 2, 3}},
        SortCase{"NumericAscending", cmpsortn, {Row(1, "10"), Row(2, "9"), Row(3, "abc")}, {3, 2, 1}},
        SortCase{"NumericDescending", cmpsortnr, {Row(1, "10"), Row(2, "9"), Row(3, "abc")}, {1, 2, 3}},
        SortCase{"NumericNotText", cmpsortn, {Row(1, "100"), Row(2, "20"), Row(3, "-5"), Row(4, "2.5e1")},
                 {3, 2, 4, 1}},
        SortCase{"NumericEqualKeepRecordOrder", cmpsortn, {Row(2, "5.0"), Row(1, "5")}, {1, 2}},
        SortCase{"NumericEqualReverseKeepsRecordOrder", cmpsortnr, {Row(2, "5.0"), Row(1, "5"), Row(3, "7")},
                 {3, 1, 2}},
        SortCase{"NotANumberTiesWithEverything", cmpsortn, {Row(2, "nan"), Row(1, "nan")}, {1, 2}},
        SortCase{"PinnedFirstAscending", cmpsort, {Row(1, "a"), Row(3, "z", 1), Row(2, "b")}, {3, 1, 2}},
        SortCase{"PinnedFirstDescending", cmpsortr, {Row(1, "a"), Row(3, "z", 1), Row(2, "b")}, {3, 2, 1}},
        SortCase{"PinnedFirstNumeric", cmpsortn, {Row(1, "1"), Row(3, "9", 1)}, {3, 1}},
        SortCase{"PinnedFirstNumericReverse", cmpsortnr, {Row(1, "1"), Row(3, "0", 1)}, {3, 1}},
        SortCase{"PinnedKeepRecordOrder", cmpsortr, {Row(5, "a", 1), Row(4, "z", 1), Row(1, "m")}, {4, 5, 1}}),
    [](const testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST(RowSortComparator, EqualRowsCompareZeroInEveryVariant) {
    sort_entry a = Row(7, "5"), b = Row(7, "5");
    for (Comparator compare : {cmpsort, cmpsortr, cmpsortn, cmpsortnr}) EXPECT_EQ(compare(&a, &b), 0);
    // Two pinned rows are ordered by record number alone. Their keys "a" and "b" differ, yet the
    // same record number gives 0.
    sort_entry p = Row(7, "a", 1), q = Row(7, "b", 1);
    EXPECT_EQ(cmpsort(&p, &q), 0);
}

TEST(RowSortComparator, KeyLengthBoundsTheTextKey) {
    global_IntlFlags = 0;
    sort_entry a = Row(2, "abz"), b = Row(1, "aby");
    // Cut to two bytes, both keys read "ab" and record 2 goes after record 1. If the third byte
    // were read, "z" after "y" would still satisfy cmpsort but make cmpsortr negative, so both
    // checks are needed.
    a.key_length = 2;
    b.key_length = 2;
    EXPECT_GT(cmpsort(&a, &b), 0);  // equal keys: record 1 first
    EXPECT_GT(cmpsortr(&a, &b), 0);
}

TEST(RowSortComparator, CaseSensitiveFlagReachesTheCollation) {
    // The same two keys appear twice with their record numbers exchanged. When the numbers decide,
    // the two comparisons differ in sign; when the keys decide, they agree.
    sort_entry lower1 = Row(1, "a"), upper2 = Row(2, "A");
    sort_entry lower2 = Row(2, "a"), upper1 = Row(1, "A");
    global_IntlFlags = 0;
    // Equal keys: the record number decides, whichever key it carries.
    EXPECT_LT(cmpsort(&lower1, &upper2), 0);
    EXPECT_GT(cmpsort(&lower2, &upper1), 0);
    global_IntlFlags = 0x2;
    // Distinct keys: the same key order whatever the record numbers.
    EXPECT_NE(cmpsort(&lower1, &upper2), 0);
    EXPECT_EQ(Sign(cmpsort(&lower1, &upper2)), Sign(cmpsort(&lower2, &upper1)));
    // This test does not use the RowSort fixture, so it has to clear the flag itself.
    global_IntlFlags = 0;
}

TEST(RowSortComparator, MissingKeyReadsAsEmpty) {
    sort_entry a = Row(1, "b"), b = Row(2, "");
    // A null key with a length of 3: the pointer has to be tested before the length is trusted.
    // Text comparison then puts "b" after the empty key.
    b.key = nullptr;
    b.key_length = 3;
    EXPECT_GT(cmpsort(&a, &b), 0);
    EXPECT_EQ(cmpsortn(&a, &b), -1);  // both read as 0: record order
}

}  // namespace
