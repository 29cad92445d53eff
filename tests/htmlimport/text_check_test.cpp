// Pages of ours, one construct each, and real pages that the Debian packages
// of the build install, imported as memory text: the TEXT records decoded
// by uconv hold the body text that Python's html.parser finds (head, script
// and style left out, white space normalised, nbsp a blank). Each imported
// page rendered again validates against the W3C DTDs (XHTML 1.0 with
// xmllint, HTML 4.01 with onsgmls) and carries the same text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "platform/settings.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/import_check.h"
#include "tests/support/scratch_dir.h"

namespace {

struct page {
    std::string name;
    std::string html;
};

std::string Document(const std::string& body, const std::string& head = "") {
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>Title "
           "text</title>" +
           head + "</head><body>" + body + "</body></html>";
}

std::vector<page> FixturePages() {
    return {
        {"paragraphs", Document("<p>first paragraph</p><p>second   one\nover two lines</p>")},
        {"headings", Document("<h1>Big</h1><p>text</p><h2>Smaller</h2><h3>Third</h3><p>after</p>")},
        {"line breaks and rules", Document("<p>one<br>two<br/>three</p><hr><p>below</p>")},
        {"pre", Document("<pre>line one\n  line two\nline three</pre><p>after</p>")},
        {"lists", Document("<ul><li>disc</li><li>again</li></ul><ol><li>one</li><li>two<ul><li>inner</li></ul></li>"
                           "</ol><p>after</p>")},
        {"definition list", Document("<dl><dt>term</dt><dd>meaning</dd></dl>")},
        {"fonts and emphasis",
         Document("<p><b>bold</b> <i>italic</i> <u>under</u> <s>strike</s> x<sup>2</sup> H<sub>2</sub>O "
                  "<font face=\"Arial\" size=\"+1\" color=\"red\">font</font> <tt>mono</tt></p>")},
        {"colours and highlights",
         Document("<p><span style=\"color: #008000\">green</span> <span style=\"background-color: "
                  "yellow\">marked</span></p>")},
        {"style sheet", Document("<p class=\"big\">styled</p><div id=\"x\">division</div>",
                                 "<style type=\"text/css\">p.big { font-size: 16pt; font-weight: bold } #x { "
                                 "color: blue }</style>")},
        {"blocks", Document("<div>outer<div><p>inner</p></div></div><blockquote>quoted</blockquote><center>middle"
                            "</center>")},
        {"right to left", Document("<p dir=\"rtl\">backwards</p>")},
        {"script, comment and style in the body",
         Document("<p>before</p><script>var hidden = 1;</script><!-- not shown --><p>after</p>")},
        {"entities and non-ASCII text", Document("<p>caf\xc3\xa9 &amp; cr&egrave;me &lt;b&gt; 5&nbsp;km \xe2\x82\xac"
                                                 " &copy; \xc3\xbc</p>")},
        {"table text", Document("<table><tr><td>a1</td><td>b1</td></tr><tr><td>a2</td><td>b2</td></tr></table>")},
        {"links and images", Document("<p><a href=\"http://example.org/\">a link</a> and <img src=\"x.gif\" "
                                      "alt=\"picture\"> text</p>")},
        {"pass-thru span", Document("<p><span class=\"NotesPassthruHTML\">&lt;b&gt;raw&lt;/b&gt;</span> plain</p>")},
    };
}

// The real pages among those installed; none of ours.
std::vector<page> RealPages() {
    std::vector<page> pages;
    for (const char* path :
         {"/usr/share/doc/base-passwd/users-and-groups.html", "/usr/share/doc/opensp/releasenotes.html",
          "/usr/share/doc/ninja-build/manual.html", "/usr/share/doc/qemu-user/user/main.html"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        pages.push_back({path, text.str()});
    }
    return pages;
}

// What DTD checkers say of markup the rendering writes on purpose.
const std::vector<std::string> kAllowed = {
    // The cell's border width on td (and th, written the same way), as the
    // table validation allows it.
    "attribute border of element td",
    "attribute border of element th",
    "there is no attribute \"BORDER\"",
    // A picture imported from an img without alt has no alt text, and the
    // rendering writes alt only under WAICompliant=Yes (as the graphics
    // validation allows it).
    "does not carry attribute alt",
    "\"ALT\" not specified",
};

class TextCheck : public ChunkOnNoteFixture {
protected:
    void SetUp() override {
        ChunkOnNoteFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    }

    // Each page imported into an item of its own: the text check of the
    // page, then the rendering-back checks of the item; the text checks in
    // one run of the checker.
    void Check(const std::vector<page>& pages) {
        ASSERT_FALSE(pages.empty());
        std::vector<importcheck::file> files;
        std::string list;
        std::vector<std::string> labels;
        auto add = [&](const std::string& label, const std::string& html, const std::string& records,
                       const char* flags) {
            const std::string name = "page" + std::to_string(files.size()) + ".html";
            files.push_back({name, html});
            list += label + "\t" + name + "\t" + records + "\t" + flags + "\n";
            labels.push_back(label);
        };
        for (size_t i = 0; i < pages.size(); ++i) {
            const std::string item = "Imported" + std::to_string(i);
            EXPECT_EQ(importcheck::ImportPage(session_, note_, item.c_str(), pages[i].html), 0) << pages[i].name;
            const cdbytes::Bytes records = importcheck::StoredRecords(note_, item.c_str());
            const std::string recordsFile = "records" + std::to_string(i);
            files.push_back({recordsFile, std::string(records.begin(), records.end())});
            add(pages[i].name, pages[i].html, recordsFile, "");

            // Rendered again.
            TarvoRTItem rendered(session_);
            ASSERT_EQ(rendered.ConnectBackend(note_, item.c_str(), 0), NOERROR);
            TarvoRTChunk* chunk = rendered.DefineChunk("Everything");
            ASSERT_NE(chunk, nullptr);
            for (const char* format : {"xhtml", "HTML"}) {
                const std::string text = dtdcheck::WithLineFeeds(importcheck::RenderedToFile(chunk, format, ""));
                const std::string messages =
                    std::string(format) == "xhtml" ? dtdcheck::Xmllint(text) : dtdcheck::Onsgmls(text);
                EXPECT_EQ(dtdcheck::WithoutAllowed(messages, kAllowed), "") << pages[i].name << " " << format << "\n"
                                                                           << text;
                add(pages[i].name + " rendered as " + format, text, recordsFile, "--passthru-markup");
            }
            delete chunk;
        }
        files.push_back({"list", list});
        const std::string out = importcheck::RunCheck(dir_.path(), files, "pages list");
        for (const std::string& label : labels)
            EXPECT_NE(("\n" + out).find("\n" + label + ": ok\n"), std::string::npos) << label << "\n" << out;
    }
};

TEST_F(TextCheck, FixturePages) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << dtdcheck::kInstallHint;
    Check(FixturePages());
}

TEST_F(TextCheck, RealPages) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << dtdcheck::kInstallHint;
    Check(RealPages());
}

// The text check finds a text that differs, and leaves out what a browser
// does not show.
TEST(TextChecker, ComparesTheShownText) {
    ScratchDataDir dir;
    const std::vector<cdbytes::Bytes> records = {cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                                 cdbytes::Text("one two"), cdbytes::Paragraph(),
                                                 cdbytes::Text(std::string("three\0four", 10))};
    const cdbytes::Bytes joined = importcheck::Joined(records);
    const std::string bytes(joined.begin(), joined.end());
    const struct {
        const char* html;
        const char* answer;
    } cases[] = {
        {"<html><head><title>t</title><style>p {}</style></head><body><p>one&nbsp;two</p><script>x</script>"
         "<p>three<br>four</p></body></html>",
         "ok\n"},
        {"<p>one  two</p><p>three\nfour</p>", "ok\n"},
        {"<p>one two three four</p>", "ok\n"},
        {"<p>one two</p><p>three five</p>", "text:"},
    };
    for (const auto& c : cases) {
        const std::string out = importcheck::RunCheck(dir.path(), {{"records", bytes}, {"page.html", c.html}},
                                                      "page page.html records");
        EXPECT_EQ(out.compare(0, std::strlen(c.answer), c.answer), 0) << c.html << "\n" << out;
    }
}

}  // namespace
