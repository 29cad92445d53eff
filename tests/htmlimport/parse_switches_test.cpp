// The parser's process-wide switches: the option words, the encoding names
// of each source kind, what the per-run reset clears and what persists from
// one import to the next, and the doc-link text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/parser_input.h"
#include "platform/settings.h"
#include "tests/support/scratch_dir.h"

namespace {

// The switches, totals and input encoding are process-wide, so they are reset on both sides of
// each test: before, so that an earlier test's leftovers can't satisfy a check, and after, so that
// other suites in the same process start from the defaults.
class ParseSwitchesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetParseSwitchesForTests(); }
    void TearDown() override { ResetParseSwitchesForTests(); }
};

using Field = DWORD html_parse_switches::*;

TEST_F(ParseSwitchesTest, ValuesBeforeAnyImport) {
    const html_parse_switches& s = ParseSwitches();
    EXPECT_EQ(InputEncoding(), HTML_INPUT_UTF8);
    EXPECT_EQ(s.quiet, 1u);
    EXPECT_EQ(s.word2000, 1u);
    EXPECT_EQ(s.wrap, 68u);
    EXPECT_EQ(s.tab_size, 4u);
    EXPECT_EQ(s.drop_empty_paras, 1u);
    EXPECT_EQ(s.fix_comments, 1u);
    EXPECT_EQ(s.quote_nbsp, 1u);
    EXPECT_EQ(s.quote_ampersand, 1u);
    EXPECT_EQ(s.fix_backslash, 1u);
    // Pointers to members let one loop read switches that share only their type and their expected
    // value of 0.
    const Field off[] = {&html_parse_switches::indent,          &html_parse_switches::xhtml,
                         &html_parse_switches::numeric_entities, &html_parse_switches::logical_emphasis,
                         &html_parse_switches::clean,           &html_parse_switches::upper_case_tags,
                         &html_parse_switches::xml_input,       &html_parse_switches::xml_output,
                         &html_parse_switches::errors_only};
    for (Field f : off) EXPECT_EQ(s.*f, 0u);
}

// Each row turns on exactly one switch and is judged against the whole structure, so a word that
// also moved a second switch would fail. "Size3=16 CLEAN" shows that a key=value word is passed
// over and that case does not matter.
TEST_F(ParseSwitchesTest, OptionWords) {
    struct Case {
        const char* options;
        Field field;  // the one switch the words turn on
    } cases[] = {
        {"xml", &html_parse_switches::xml_input},
        {"clean", &html_parse_switches::clean},
        {"Size3=16 CLEAN", &html_parse_switches::clean},
        {"errors", &html_parse_switches::errors_only},
        {"indent", &html_parse_switches::indent},
        {"omit", &html_parse_switches::hide_end_tags},
        {"upper", &html_parse_switches::upper_case_tags},
        {"numeric", &html_parse_switches::numeric_entities},
        {"change", &html_parse_switches::write_back},
        {"slides", &html_parse_switches::burst_slides},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ResetParseSwitchesForTests();
        // This must be a copy, not a reference: it is the expected state, changed by hand in one
        // field and compared with the live switches after the option words have been applied.
        html_parse_switches before = ParseSwitches();
        ApplyParseOptionWords(c.options);
        before.*c.field = 1;
        EXPECT_EQ(std::memcmp(&before, &ParseSwitches(), sizeof before), 0);
    }
    // Part of a word is no word.
    ResetParseSwitchesForTests();
    const html_parse_switches before = ParseSwitches();
    // Each near miss starts with a real option word (clean, errors, indent, xml), so matching by
    // prefix would change the structure.
    ApplyParseOptionWords("Size1=8 cleaner errorsome indentation xmlish");
    EXPECT_EQ(std::memcmp(&before, &ParseSwitches(), sizeof before), 0);
    // These two words turn on a pair of switches, so they do not fit the one-field table above.
    for (const char* word : {"asxml", "asxhtml"}) {
        ResetParseSwitchesForTests();
        ApplyParseOptionWords(word);
        EXPECT_EQ(ParseSwitches().xhtml, 1u) << word;
        EXPECT_EQ(ParseSwitches().xml_output, 1u) << word;
    }
    // There is no reset before this call, so asxhtml's switches are still on. Only the wrap column
    // is looked at here.
    ApplyParseOptionWords("Wrap=72 indent");
    EXPECT_EQ(ParseSwitches().wrap, 72u);
}

// Everything is first moved away from its default, so that a cleared switch and a kept one can be
// told apart after InitHTMLExtract.
TEST_F(ParseSwitchesTest, ThePerRunResetKeepsTheRest) {
    ApplyParseOptionWords("xml clean errors upper omit change asxhtml numeric indent Wrap=80");
    ParseSwitches().logical_emphasis = 1;
    ParseSwitches().word2000 = 0;
    // Both totals start nonzero, since otherwise the zero checks below would hold without any
    // reset.
    ParseProcessTotals() = {3, 4};
    SetInputEncoding(HTML_INPUT_LATIN1);
    InitHTMLExtract(0);
    const html_parse_switches& s = ParseSwitches();
    const Field cleared[] = {&html_parse_switches::errors_only,     &html_parse_switches::write_back,
                             &html_parse_switches::clean,           &html_parse_switches::upper_case_tags,
                             &html_parse_switches::hide_end_tags,   &html_parse_switches::xml_output,
                             &html_parse_switches::xml_input};
    for (Field f : cleared) EXPECT_EQ(s.*f, 0u);
    EXPECT_EQ(ParseProcessTotals().warnings, 0u);
    EXPECT_EQ(ParseProcessTotals().errors, 0u);
    // The word asxhtml had set two switches, and the reset splits them: xml_output is cleared with
    // the others above, while xhtml stays on.
    EXPECT_EQ(s.xhtml, 1u);
    EXPECT_EQ(s.numeric_entities, 1u);
    EXPECT_EQ(s.indent, 1u);
    EXPECT_EQ(s.wrap, 80u);
    EXPECT_EQ(s.logical_emphasis, 1u);
    EXPECT_EQ(s.word2000, 0u);
    EXPECT_EQ(InputEncoding(), HTML_INPUT_LATIN1);
}

// File text looks at the options only. Memory text looks at its properties first, and a name found
// there shuts out the options even when it is unknown: with "CharEncoding=klingon" against
// "CharEncoding=raw", the file source takes raw and the memory source stays at Mac Roman. Where
// the properties hold both keys, Charset wins.
TEST_F(ParseSwitchesTest, EncodingNames) {
    struct Case {
        const char* properties;  // memory text only
        const char* options;
        int file_encoding;    // file and rich text: the options only
        int memory_encoding;
    } cases[] = {
        {nullptr, "CharEncoding=latin1 indent", HTML_INPUT_LATIN1, HTML_INPUT_LATIN1},
        {nullptr, "CharEncoding=raw", HTML_INPUT_RAW, HTML_INPUT_RAW},
        {nullptr, "CharEncoding=ASCII", HTML_INPUT_ASCII, HTML_INPUT_ASCII},
        {nullptr, "CharEncoding=utf-8", HTML_INPUT_UTF8, HTML_INPUT_UTF8},
        {nullptr, "CharEncoding=utf8", HTML_INPUT_UTF8, HTML_INPUT_UTF8},
        {nullptr, "CharEncoding=iso2022", HTML_INPUT_ISO2022, HTML_INPUT_ISO2022},
        {nullptr, "CharEncoding=mac", HTML_INPUT_MACROMAN, HTML_INPUT_MACROMAN},
        // An unknown name leaves the encoding as it was (Mac Roman here).
        {nullptr, "CharEncoding=ebcdic", HTML_INPUT_MACROMAN, HTML_INPUT_MACROMAN},
        {"Charset=latin1", "indent", HTML_INPUT_MACROMAN, HTML_INPUT_LATIN1},
        {"Charset=ascii", "CharEncoding=raw", HTML_INPUT_RAW, HTML_INPUT_ASCII},
        {"charset=us-ascii", "indent", HTML_INPUT_MACROMAN, HTML_INPUT_ASCII},
        // Only the two names: iso-8859-1 selects UTF-8.
        {"Charset=iso-8859-1", "indent", HTML_INPUT_MACROMAN, HTML_INPUT_UTF8},
        {"Charset=windows-1252", "indent", HTML_INPUT_MACROMAN, HTML_INPUT_UTF8},
        {"CharEncoding=latin1", "CharEncoding=raw", HTML_INPUT_RAW, HTML_INPUT_LATIN1},
        {"CharEncoding=klingon", "CharEncoding=raw", HTML_INPUT_RAW, HTML_INPUT_MACROMAN},
        {"Charset=latin1 CharEncoding=raw", "indent", HTML_INPUT_MACROMAN, HTML_INPUT_LATIN1},
    };
    for (const Case& c : cases) {
        // A std::string can't be built from a null pointer, so absent properties are shown as a
        // dash.
        SCOPED_TRACE(std::string(c.properties ? c.properties : "-") + " / " + c.options);
        // The start is Mac Roman and not the default UTF-8, so a name that leaves the encoding
        // alone can be told from one that selects UTF-8. It is set again before the memory call,
        // or the file call's choice would show through.
        SetInputEncoding(HTML_INPUT_MACROMAN);
        SelectFileEncoding(c.options);
        EXPECT_EQ(InputEncoding(), c.file_encoding);
        SetInputEncoding(HTML_INPUT_MACROMAN);
        SelectMemoryTextEncoding(c.properties, c.options);
        EXPECT_EQ(InputEncoding(), c.memory_encoding);
    }
}

// The context comes from calloc, so it has to go back through free and not delete. Only the
// structure itself is released; the parsed page and the doc-link text have to be freed before it.
struct ContextFree {
    void operator()(html_import_context* c) const { std::free(c); }
};

// An encoding chosen by one import stays for the next that names none.
TEST_F(ParseSwitchesTest, AnEncodingPersistsAcrossImports) {
    LSXLsiSession session;
    // calloc gives a context whose members are all zero, so just the session and, where needed,
    // the properties are filled in. The session is declared first and so outlives the context.
    std::unique_ptr<html_import_context, ContextFree> c(
        static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
    c->session = &session;
    std::string latin = "Charset=latin1";
    // The properties member takes a writable char pointer, hence the address of the first
    // character. The string has to live for as long as an import may read it.
    c->properties = &latin[0];
    ASSERT_EQ(LoadAndParseHTMLInline("<p>\xE9</p>", 0, "indent", c.get()), NOERROR);
    FreeParsedHTML(c.get());
    // The second import has properties, but neither they nor the options name an encoding, so
    // Latin-1 can only come from the first run.
    std::string none = "ImageView=x";
    c->properties = &none[0];
    ASSERT_EQ(LoadAndParseHTMLInline("<p>\xE9</p>", 0, "indent", c.get()), NOERROR);
    EXPECT_EQ(InputEncoding(), HTML_INPUT_LATIN1);
    ASSERT_NE(c->lexer, nullptr);
    const std::string text(reinterpret_cast<const char*>(c->lexer->text), c->lexer->length);
    EXPECT_NE(text.find("\xC3\xA9"), std::string::npos) << "0xE9 read as Latin-1";
    FreeParsedHTML(c.get());
    // FreeParsedHTML is followed by freeing the doc-link text by hand, from the session's pool,
    // because the context's deleter does not look inside the structure.
    POOL_FREE(&session, c->doclink_text);
    c->properties = nullptr;
}

TEST_F(ParseSwitchesTest, DocLinkText) {
    ScratchDataDir data;
    // Seventy letters are longer than the 64 that are kept. The quoted form still yields 64
    // letters, so the quotes are taken off before the text is cut; the other order would leave the
    // opening quote and 63 letters.
    const std::string seventy(70, 'L');
    const std::string quoted = "\"" + seventy + "\"";
    // Quotes are removed only as a pair around the text. An opening quote alone stays, and a
    // single quote character is not taken as both ends, while two quotes give an empty text. Only
    // an absent setting gives the default "Link"; an empty one stays empty.
    struct Case {
        const char* setting;  // null: absent
        std::string text;
    } cases[] = {
        {nullptr, "Link"},
        {"\"Open\"", "Open"},
        {"Open", "Open"},
        {"\"Open", "\"Open"},
        {"\"", "\""},
        {"\"\"", ""},
        {"", ""},
        {seventy.c_str(), seventy.substr(0, 64)},
        {quoted.c_str(), seventy.substr(0, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(absent)");
        OSSetEnvironmentVariable("OstrelDocLinkText", c.setting);
        // One byte more than the longest text, for the terminating null that the comparison below
        // relies on.
        char text[HTML_DOCLINK_TEXT_MAX + 1];
        ReadDocLinkText(text);
        EXPECT_EQ(std::string(text), c.text);
    }
    // The memory-text set-up keeps a copy for the walk; an empty text none.
    LSXLsiSession session;
    std::unique_ptr<html_import_context, ContextFree> c(
        static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context))));
    c->session = &session;
    OSSetEnvironmentVariable("OstrelDocLinkText", "\"Open\"");
    ASSERT_EQ(LoadAndParseHTMLInline("<p>x</p>", 0, "indent", c.get()), NOERROR);
    ASSERT_NE(c->doclink_text, nullptr);
    EXPECT_STREQ(c->doclink_text, "Open");
    FreeParsedHTML(c.get());
    // The second import reuses the context that held "Open", so the null pointer below also shows
    // that the earlier text does not linger.
    OSSetEnvironmentVariable("OstrelDocLinkText", "");
    ASSERT_EQ(LoadAndParseHTMLInline("<p>x</p>", 0, "indent", c.get()), NOERROR);
    EXPECT_EQ(c->doclink_text, nullptr);
    FreeParsedHTML(c.get());
    // A null value takes the setting away, so later tests meet it as absent.
    OSSetEnvironmentVariable("OstrelDocLinkText", nullptr);
}

}  // namespace
