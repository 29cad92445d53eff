// Named anchors: links from other documents name an anchor as it is
// written, so its name is kept whole and only escaped, name token or not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/property_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/surrogate_bytes.h"
#include "tests/support/hex_text.h"

namespace {

// The name of a is a name token in XHTML 1.0 (CDATA in HTML 4.01): a name
// with a blank, a quote, "<", "&" or another character outside name tokens
// cannot validate however it is escaped. Such a document is checked to be
// well-formed, and its name read back whole with html.parser.
const std::vector<std::string> kAllowed = {
    "Syntax of value for attribute name of a is not valid",
};

// html.parser's reading of the document's anchor names against the name
// decoded by uconv.
std::string ReadBack(const std::string& document, const std::string& name) {
    char path[] = "/tmp/dovra-anchor-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "no temporary file";
    const bool written = write(fd, document.data(), document.size()) == static_cast<ssize_t>(document.size());
    close(fd);
    std::string output = written ? RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/render/anchor_name_check.py " +
                                              std::string(path) + " " + Hex(name) + " 2>&1")
                                 : "cannot write";
    unlink(path);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

struct NameCase {
    const char* what;
    std::vector<uint16_t> name;  // UTF-16, made LMBCS by the converter
    const char* markup;          // the escaped name in the start tag
    bool token;                  // a name token: valid XHTML as it is
    bool sgml = true;            // within what onsgmls can check
};

class AnchorNames : public ChunkOnNoteFixture {};

TEST_F(AnchorNames, NamesAreKeptAsWrittenAndEscaped) {
    ASSERT_TRUE(dtdcheck::HaveCheckers() && dtdcheck::Have("python3") && dtdcheck::Have("uconv"))
        << dtdcheck::kInstallHint;
    const NameCase cases[] = {
        {"name token", {'t', 'o', 'k', '-', '1', '.', 'a', '_', 'b', ':', 'c'}, "tok-1.a_b:c", true},
        {"blank", {'a', ' ', 'b'}, "a b", false},
        {"final blank", {'a', 'b', ' '}, "ab ", false},
        {"quote", {'a', '"', 'b'}, "a&quot;b", false},
        {"less than", {'a', '<', 'b'}, "a&lt;b", false},
        {"ampersand", {'a', '&', 'b'}, "a&amp;b", false},
        {"apostrophe", {'a', '\'', 'b'}, "a'b", false},
        {"non-name character", {'a', '!', 'b'}, "a!b", false},
        {"non-name character beyond ASCII", {'a', 0xD7, 'b'}, "a&times;b", false},
        {"letter beyond ASCII", {'c', 'a', 'f', 0xE9}, "caf&eacute;", true},
        {"beyond the BMP", {'a', 0xD83D, 0xDE00}, "a&#128512;", false, false},
    };
    for (const NameCase& c : cases) {
        const std::vector<uint8_t> lmbcs = surrogatebytes::FromUtf16(c.name);
        const std::string name(lmbcs.begin(), lmbcs.end());
        StoreBody({propbytes::Anchor(name), cdbytes::Text("x")}, "Everything");
        const std::string tag = std::string("<a name=\"") + c.markup + "\"></a>";
        const std::string xhtml = Rendered("xhtml", "");
        EXPECT_NE(xhtml.find(tag), std::string::npos) << c.what << "\n" << xhtml;
        const std::string messages = dtdcheck::Xmllint(xhtml);
        EXPECT_EQ(c.token ? messages : dtdcheck::WithoutAllowed(messages, kAllowed), "") << c.what << "\n" << xhtml;
        if (!c.token) {
            EXPECT_EQ(dtdcheck::XmllintWellFormed(xhtml), "") << c.what << "\n" << xhtml;
        }
        EXPECT_EQ(ReadBack(xhtml, name), "ok") << c.what << "\n" << xhtml;
        const std::string html = Rendered("HTML", "");
        EXPECT_NE(html.find(tag), std::string::npos) << c.what << "\n" << html;
        // onsgmls holds characters in 16 bits: a reference beyond the BMP
        // is past its reach, not the document's fault.
        if (c.sgml) {
            EXPECT_EQ(dtdcheck::Onsgmls(html), "") << c.what << "\n" << html;
        }
        EXPECT_EQ(ReadBack(html, name), "ok") << c.what << "\n" << html;
    }
}

// The allowance covers only what it is for: a name that is no name token
// is reported, a valid one is not.
TEST_F(AnchorNames, TheCheckerRejectsNamesThatAreNoNameTokens) {
    ASSERT_TRUE(dtdcheck::Have("xmllint")) << "xmllint" << dtdcheck::kInstallHint;
    StoreBody({propbytes::Anchor("a b"), cdbytes::Text("x")}, "Everything");
    const std::string messages = dtdcheck::Xmllint(Rendered("xhtml", ""));
    EXPECT_NE(messages, "");
    EXPECT_NE(messages.find(kAllowed[0]), std::string::npos) << messages;
}

}  // namespace
