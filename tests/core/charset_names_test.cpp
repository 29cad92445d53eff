/*
 * Checks CSIDFromString, which turns a character set name into a numeric identifier, or returns
 * the caller's default when it does not know the name. A fixed table of names drives one
 * parameterised test, and two small tests cover the default and very long names. The registry
 * tests then compare the function with outside sources: a Python script run through RunCommand
 * prints tab-separated pairs, Pairs splits them, and each alias is looked up again. The table also
 * feeds the Python comparison, so a case added there is checked twice. Without a working script
 * the registry tests fail rather than skip.
 */
#include "core/charset_names.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_command.h"

namespace {

// Copying a case copies only the pointer, so names have to be string literals or otherwise outlive
// the tests. A null name is a valid case.
struct CharsetCase {
    const char* name;
    WORD csid;  // kDefault: not recognised
};

// Has to differ from every identifier the function can return. If it equalled one, a recognised
// name and a rejected one would look the same.
constexpr WORD kDefault = 9999;

class CharsetNames : public testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetNames, GivesCsid) {
    const CharsetCase& c = GetParam();
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Since kDefault is both the fallback passed in and the expected value of rejected names, one
    // comparison covers known and unknown names alike.
    EXPECT_EQ(CSIDFromString(c.name, kDefault), c.csid);
}

// Names that pin down less obvious rules stand next to the ordinary ones. With two code pages in a
// name, position does not decide: "x1250y1252" gives 82, its second, while "12511250" gives 81,
// its first. "125" is too short for the digit rule. "UTF-16LE" gives 160 but plain "utf-16" the
// default, and the trailing space in "utf-8 " is enough to reject it.
const std::vector<CharsetCase>& CharsetCases() {
    static const std::vector<CharsetCase> cases = {
        // common names, any case
        CharsetCase{"utf-8", 171}, CharsetCase{"UTF8", 171}, CharsetCase{"Utf-8", 171}, CharsetCase{"iso-8859-1", 32},
        CharsetCase{"ISO88591", 32}, CharsetCase{"ascii", 31}, CharsetCase{"ISO646", 31}, CharsetCase{"utf-7", 170},
        CharsetCase{"UTF7", 170}, CharsetCase{"base64", 3299}, CharsetCase{"euc-kr", 3303}, CharsetCase{"EUCK", 3303},
        CharsetCase{"isokr", 3303},
        // Windows code pages by their digits in a name longer than three
        CharsetCase{"windows-1252", 82}, CharsetCase{"cp1251", 81}, CharsetCase{"cp1250", 80},
        CharsetCase{"1252", 82}, CharsetCase{"x1250y1252", 82}, CharsetCase{"12511250", 81},
        CharsetCase{"125", kDefault}, CharsetCase{"cp1253", kDefault}, CharsetCase{"IBMCP1258", 3310},
        // whole names of the table
        CharsetCase{"EUC", 23}, CharsetCase{"tca", 25}, CharsetCase{"Big5", 26}, CharsetCase{"gb", 27},
        CharsetCase{"NECESJIS", 28}, CharsetCase{"ISO88592", 33}, CharsetCase{"ISO88593", 34},
        CharsetCase{"ISO88594", 35}, CharsetCase{"ISO88595", 36}, CharsetCase{"ISO88596", 37},
        CharsetCase{"ISO88597", 38}, CharsetCase{"IBMCP813", 38}, CharsetCase{"ISO88598", 39},
        CharsetCase{"ISO88599", 40}, CharsetCase{"IBMCP37", 64}, CharsetCase{"ansi", 82}, CharsetCase{"THAI", 144},
        CharsetCase{"unicode", 160}, CharsetCase{"ISO10646", 160}, CharsetCase{"LMBCS10", 256},
        CharsetCase{"lmbcs", 256}, CharsetCase{"LMBCS11", 257}, CharsetCase{"LMBCS12", 258}, CharsetCase{"T61", 2816},
        CharsetCase{"T50", 2817}, CharsetCase{"ASN1", 2832}, CharsetCase{"IBMCP856", 3072}, CharsetCase{"EACC", 3275},
        CharsetCase{"iso2022jp", 3276}, CharsetCase{"JIS", 3277}, CharsetCase{"CCCII", 3278}, CharsetCase{"JIS2", 3300},
        CharsetCase{"EUCJ", 3301}, CharsetCase{"EUCT", 3302}, CharsetCase{"EUCC", 3304}, CharsetCase{"IA5JIS", 3305},
        CharsetCase{"IBMCP921", 3306}, CharsetCase{"IBMCP922", 3307}, CharsetCase{"koi8", 3308},
        CharsetCase{"IBMCP720", 3309}, CharsetCase{"ISO885910", 3311}, CharsetCase{"JP1TEXT", 3312},
        CharsetCase{"VIQRI", 3313}, CharsetCase{"VISCII", 3314}, CharsetCase{"VISCII1", 3315},
        CharsetCase{"VISCII2", 3316}, CharsetCase{"VISCII3", 3338}, CharsetCase{"tcvn3", 3338},
        CharsetCase{"ISO88598I", 3356}, CharsetCase{"iso88598i", 3356}, CharsetCase{"ISO88598E", 3357},
        CharsetCase{"ISCII", 3358},
        // registered names and aliases, as mail and pages write them
        CharsetCase{"iso-8859-2", 33}, CharsetCase{"ISO_8859-2", 33}, CharsetCase{"ISO_8859-2:1987", 33},
        CharsetCase{"iso8859_2", 33}, CharsetCase{"latin2", 33}, CharsetCase{"csISOLatin2", 33},
        CharsetCase{"iso-ir-101", 33}, CharsetCase{"ISO-8859-3", 34}, CharsetCase{"iso-8859-4", 35},
        CharsetCase{"iso-8859-5", 36}, CharsetCase{"cyrillic", 36}, CharsetCase{"iso-8859-6", 37},
        CharsetCase{"ISO-8859-6-I", 37}, CharsetCase{"iso-8859-7", 38}, CharsetCase{"greek", 38},
        CharsetCase{"ELOT_928", 38}, CharsetCase{"iso-8859-8", 39}, CharsetCase{"ISO-8859-8-I", 3356},
        CharsetCase{"iso-8859-8-e", 3357}, CharsetCase{"iso-8859-9", 40}, CharsetCase{"ISO_8859-9:1989", 40},
        CharsetCase{"latin5", 40}, CharsetCase{"iso-8859-10", 3311}, CharsetCase{"iso-8859-13", 3306},
        CharsetCase{"latin1", 32}, CharsetCase{"ISO_8859-1:1987", 32}, CharsetCase{"l1", 32}, CharsetCase{"CP819", 32},
        CharsetCase{"US-ASCII", 31}, CharsetCase{"ANSI_X3.4-1968", 31}, CharsetCase{"us", 31},
        CharsetCase{"csUTF8", 171}, CharsetCase{"UNICODE-1-1-UTF-7", 170}, CharsetCase{"UTF-16LE", 160},
        CharsetCase{"koi8-r", 3308}, CharsetCase{"KOI8_R", 3308}, CharsetCase{"csKOI8R", 3308},
        CharsetCase{"Shift_JIS", 28}, CharsetCase{"shift-jis", 28}, CharsetCase{"SJIS", 28}, CharsetCase{"x-sjis", 28},
        CharsetCase{"MS_Kanji", 28}, CharsetCase{"euc-jp", 3301}, CharsetCase{"x-euc-jp", 3301},
        CharsetCase{"Extended_UNIX_Code_Packed_Format_for_Japanese", 3301}, CharsetCase{"iso-2022-jp", 3276},
        CharsetCase{"csISO2022JP", 3276}, CharsetCase{"gb2312", 27}, CharsetCase{"GBK", 27}, CharsetCase{"x-gbk", 27},
        CharsetCase{"CP936", 27}, CharsetCase{"windows-936", 27}, CharsetCase{"ms936", 27}, CharsetCase{"EUC-CN", 3304},
        CharsetCase{"ks_c_5601-1987", 3303}, CharsetCase{"KS_C_5601-1989", 3303}, CharsetCase{"korean", 3303},
        CharsetCase{"cp949", 3303}, CharsetCase{"csEUCKR", 3303}, CharsetCase{"big5", 26}, CharsetCase{"csBig5", 26},
        CharsetCase{"windows-1258", 3310}, CharsetCase{"cp1258", 3310}, CharsetCase{"IBM037", 64},
        CharsetCase{"cp037", 64}, CharsetCase{"ebcdic-cp-us", 64}, CharsetCase{"TIS-620", 144},
        CharsetCase{"IBM856", 3072}, CharsetCase{"cp922", 3307}, CharsetCase{"euc-tw", 3302},
        CharsetCase{"x-euc-tw", 3302}, CharsetCase{"csVISCII", 3314},
        // not recognised: sets the platform's converter does not read, and
        // names that only look like one
        CharsetCase{"utf-16", kDefault}, CharsetCase{"utf-8 ", kDefault}, CharsetCase{"windows-1254", kDefault},
        CharsetCase{"iso-8859-15", kDefault}, CharsetCase{"windows-31j", kDefault}, CharsetCase{"koi8-u", kDefault},
        CharsetCase{"x-", kDefault}, CharsetCase{"x-user-defined", kDefault}, CharsetCase{"cp", kDefault},
        CharsetCase{"cp9999999", kDefault}, CharsetCase{"-", kDefault}, CharsetCase{"iso-8859-2x", kDefault},
        CharsetCase{"", kDefault}, CharsetCase{nullptr, kDefault}};
    return cases;
}

// Makes one test per table entry, numbered by position, so inserting a case in the middle
// renumbers the tests after it.
INSTANTIATE_TEST_SUITE_P(Cases, CharsetNames, testing::ValuesIn(CharsetCases()));

// The default comes back untouched whatever its value: 0 is not taken as "no default given", and
// 171 or 32 may be passed although they are also real identifiers.
TEST(CharsetNamesDefault, EmptyNameGivesEvenZeroDefault) {
    EXPECT_EQ(CSIDFromString("", 0), 0);
    EXPECT_EQ(CSIDFromString(nullptr, 171), 171);
    EXPECT_EQ(CSIDFromString("nonsense", 32), 32);
}

// A very long name is no set's.
TEST(CharsetNamesDefault, LongNamesGiveTheDefault) {
    // Both names are 110 characters long, so raw length alone does not decide. The hundred
    // trailing hyphens do not count and the name still gives 33, while a hundred letters make it a
    // different name.
    EXPECT_EQ(CSIDFromString(("iso-8859-2" + std::string(100, '-')).c_str(), kDefault), 33);
    EXPECT_EQ(CSIDFromString(("iso-8859-2" + std::string(100, 'x')).c_str(), kDefault), kDefault);
}

// Lines "A<TAB>B" of a checker's output.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& output) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) pairs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return pairs;
}

// The trailing space lets callers append the mode word, "iana" or "python", directly.
// DOVRA_SOURCE_DIR has to be a string literal for the pieces to join at compile time.
const std::string kChecker = "/usr/bin/python3 " DOVRA_SOURCE_DIR "/tests/core/charset_aliases.py ";

// The sets the platform's converter reads, by the name ICU's alias table
// gives them, with the set each is read in.
const std::map<std::string, WORD> kReadSets = {
    {"UTF-8", 171},          {"UTF-7", 170},          {"UTF-16LE", 160},     {"US-ASCII", 31},
    {"ISO-8859-1", 32},      {"ISO-8859-2", 33},      {"ISO-8859-3", 34},    {"ISO-8859-4", 35},
    {"ISO-8859-5", 36},      {"ISO-8859-6", 37},      {"ISO-8859-7", 38},    {"ISO-8859-8", 39},
    {"ISO-8859-9", 40},      {"ISO-8859-10", 3311},   {"ISO-8859-13", 3306}, {"windows-1250", 80},
    {"windows-1251", 81},    {"windows-1252", 82},    {"windows-1258", 3310}, {"IBM037", 64},
    {"TIS-620", 144},        {"KOI8-R", 3308},        {"Big5", 26},          {"Shift_JIS", 28},
    {"GB2312", 27},          {"GBK", 27},             {"EUC-KR", 3303},      {"cp1363", 3303},
    {"EUC-JP", 3301},        {"ISO-2022-JP", 3276},
};
// Aliases read apart from their ICU set: ISO-8859-8's visual and implicit
// forms have their own identifiers, and Windows' Japanese set is not
// Shift_JIS.
const std::map<std::string, WORD> kAliasSets = {
    {"ISO-8859-8-I", 3356}, {"ISO-8859-8-E", 3357}, {"windows-31j", kDefault}, {"csWindows31J", kDefault},
};

// Every name and alias of the IANA registry, as ICU's alias table holds
// them: those of a set the converter reads give that set, all others the
// default.
TEST(CharsetNamesRegistry, EveryRegisteredAliasOfAReadSetIsKnown) {
    // Starts as a failure value, so the check below cannot pass unless RunCommand sets it to 0.
    int status = -1;
    const auto aliases = Pairs(RunCommand(kChecker + "iana 2>&1", &status));
    ASSERT_EQ(status, 0) << "uconv (ICU) and python3 are needed";
    std::set<std::string> seen;
    for (const auto& alias : aliases) {
        SCOPED_TRACE(alias.first + ": " + alias.second);
        // Recorded for sets that are not read as well; the loop at the end uses it to find
        // expected sets that never appeared.
        seen.insert(alias.first);
        const auto set = kReadSets.find(alias.first);
        const auto own = kAliasSets.find(alias.second);
        // The alias's own entry wins over its set's. "ISO-8859-8-I" is expected to give 3356
        // although its set ISO-8859-8 stands for 39, and "windows-31j" the default whatever set it
        // is listed under. An alias found in neither map is expected to give the default.
        const WORD expected = own != kAliasSets.end()  ? own->second
                              : set != kReadSets.end() ? set->second
                                                       : kDefault;
        EXPECT_EQ(CSIDFromString(alias.second.c_str(), kDefault), expected);
    }
    // Without this, a set the alias table lacks or spells differently would go untested while the
    // test still passed.
    for (const auto& set : kReadSets) EXPECT_TRUE(seen.count(set.first)) << set.first << " not in ICU's table";
}

// Python's codecs read every name recognised here (where they know it) in
// the set it is given.
TEST(CharsetNamesRegistry, PythonReadsEachNameInItsSet) {
    // Maps each identifier to the codec names accepted for it. Some list two because the
    // identifier covers both, such as 27 for gb2312 and gbk. A new identifier needs an entry here
    // once Python knows one of its names.
    const std::map<WORD, std::set<std::string>> codecs = {
        {171, {"utf-8"}},
        {170, {"utf-7"}},
        {160, {"utf-16-le"}},
        {31, {"ascii"}},
        {32, {"iso8859-1"}},
        {33, {"iso8859-2"}},
        {34, {"iso8859-3"}},
        {35, {"iso8859-4"}},
        {36, {"iso8859-5"}},
        {37, {"iso8859-6"}},
        {38, {"iso8859-7"}},
        {39, {"iso8859-8"}},
        {40, {"iso8859-9"}},
        {3311, {"iso8859-10"}},
        {3306, {"iso8859-13"}},
        {80, {"cp1250"}},
        {81, {"cp1251"}},
        {82, {"cp1252"}},
        {3310, {"cp1258"}},
        {64, {"cp037"}},
        {144, {"tis-620", "iso8859-11"}},  // the same but for 0xA0
        {3308, {"koi8-r"}},
        {26, {"big5"}},
        {28, {"shift_jis"}},
        {27, {"gb2312", "gbk"}},
        {3304, {"gb2312"}},
        {3303, {"euc_kr", "cp949"}},
        {3301, {"euc_jp"}},
        {3276, {"iso2022_jp"}},
        {3072, {"cp856"}},
        {3299, {"base64"}},  // the platform's name for no set: base64 text
    };
    std::string names;
    // Null has to be tested before the name is dereferenced. Empty names would only add blank
    // lines, and rejected ones have no set to compare.
    for (const CharsetCase& c : CharsetCases())
        if (c.name && *c.name && c.csid != kDefault) names += std::string(c.name) + "\n";
    int status = -1;
    // Adds all registry aliases, including those that give the default, which the loop below
    // passes over. A name already in the table is simply checked twice.
    for (const auto& alias : Pairs(RunCommand(kChecker + "iana", &status)))
        names += alias.second + "\n";
    ASSERT_EQ(status, 0);
    // The names travel inside single quotes, so no name may contain one. The '%s' format keeps
    // printf from interpreting percent signs or backslashes in them. In a pipeline the exit status
    // is that of the last command, here the checker.
    const auto read = Pairs(RunCommand("printf '%s' '" + names + "' | " + kChecker + "python", &status));
    ASSERT_EQ(status, 0);
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(read.empty());
    // The registry makes MS_Kanji Shift_JIS; Python reads it as Windows'
    // Japanese set.
    const std::set<std::pair<std::string, std::string>> registryDiffers = {{"MS_Kanji", "cp932"}};
    for (const auto& name : read) {
        // A "-" gives no codec to compare with. The exception matches the whole pair, so MS_Kanji
        // is still checked if Python reports anything but cp932.
        if (name.second == "-" || registryDiffers.count(name)) continue;
        SCOPED_TRACE(name.first + " is " + name.second + " to Python");
        const WORD csid = CSIDFromString(name.first.c_str(), kDefault);
        // Python may know sets that are not recognised here, so a default result is no mismatch;
        // the other tests cover which names must be rejected.
        if (csid == kDefault) continue;
        const auto known = codecs.find(csid);
        // Stops the test at an identifier without an entry, since the next line dereferences the
        // iterator.
        ASSERT_NE(known, codecs.end()) << csid;
        // For example, "latin2" gives 33, so Python has to report "iso8859-2" for it.
        EXPECT_TRUE(known->second.count(name.second)) << csid;
    }
}

}  // namespace
