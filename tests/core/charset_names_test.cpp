#include "core/charset_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CharsetCase {
    const char* name;
    WORD csid;  // kDefault: not recognised
};

constexpr WORD kDefault = 9999;

class CharsetNames : public testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetNames, GivesCsid) {
    const CharsetCase& c = GetParam();
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(CSIDFromString(c.name, kDefault), c.csid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharsetNames,
    testing::Values(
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
        // not recognised
        CharsetCase{"Shift_JIS", kDefault}, CharsetCase{"utf-16", kDefault}, CharsetCase{"koi8-r", kDefault},
        CharsetCase{"iso-8859-2", kDefault}, CharsetCase{"utf-8 ", kDefault}, CharsetCase{"", kDefault},
        CharsetCase{nullptr, kDefault}));

TEST(CharsetNamesDefault, EmptyNameGivesEvenZeroDefault) {
    EXPECT_EQ(CSIDFromString("", 0), 0);
    EXPECT_EQ(CSIDFromString(nullptr, 171), 171);
    EXPECT_EQ(CSIDFromString("nonsense", 32), 32);
}

}  // namespace
