// The quote chosen for a property value, and that ExtractProperty reads the
// whole value back through it.
#include "core/choose_delimiter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/property.h"

namespace {

// Checks which quote ChooseDelimiter picks: the candidates go in the order ', ", | and ~, and the
// first one the text lacks wins. A table covers the choices, plain tests cover the length and a
// null text, and the last test has ExtractProperty take apart a string built with the chosen
// quote.
struct DelimiterCase {
    std::string text;
    char quote;
};

void PrintTo(const DelimiterCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ChooseDelimiterTable : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(ChooseDelimiterTable, FirstQuoteTheTextLacks) {
    const DelimiterCase& c = GetParam();
    EXPECT_EQ(ChooseDelimiter(c.text.data(), static_cast<WORD>(c.text.size())), c.quote);
}

// A text holding all four candidates still gets ~, so the last one is a fallback and no promise
// that the text lacks it.
INSTANTIATE_TEST_SUITE_P(Table, ChooseDelimiterTable,
                         ::testing::Values(DelimiterCase{"", '\''}, DelimiterCase{"plain text", '\''},
                                           DelimiterCase{"it's", '"'}, DelimiterCase{"it's \"so\"", '|'},
                                           DelimiterCase{"'\"|", '~'}, DelimiterCase{"'\"|~", '~'},
                                           DelimiterCase{"a|b\"c", '\''},
                                           // Bytes after a NUL count: the length decides.
                                           DelimiterCase{std::string("a\0'", 3), '"'}));

TEST(ChooseDelimiter, ReadsOnlyTheLengthGiven) {
    EXPECT_EQ(ChooseDelimiter("ab'", 2), '\'');
    EXPECT_EQ(ChooseDelimiter(nullptr, 5), '\'');
}

TEST(ChooseDelimiter, ValueReadsBackWhole) {
    for (const char* value : {"plain", "it's", "it's \"so\"", "a'b\"c|d"}) {
        std::string text = std::string("Key=") + ChooseDelimiter(value, static_cast<WORD>(std::string(value).size())) +
                           value;
        // text[4] is the quote right after the four characters of Key=, so the value closes as it
        // opened: it's becomes Key="it's" Other=1.
        text += text[4];
        text += " Other=1";
        char read[64];
        ASSERT_EQ(ExtractProperty(text.c_str(), "Key=", read), 1) << text;
        EXPECT_STREQ(read, value);
    }
}

}  // namespace
