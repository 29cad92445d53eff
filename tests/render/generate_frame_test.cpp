// The document frame of each flavour around a rendered body, and the head
// markup written for HTML 4.01 and XHTML 1.0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/dtd_check.h"
#include "tests/support/surrogate_bytes.h"

namespace {

std::string Comment() {
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[256];
    std::snprintf(text, sizeof text, "<!-- %s, %.2d/%.2d/%.4d -->", version_string_long, local.tm_mon + 1,
                  local.tm_mday, local.tm_year + 1900);
    return text;
}

const char kHtmlDoctype[] = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";
const char kXhtmlDoctype[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";

class Frames : public ChunkOnNoteFixture {
protected:
    std::string Render(const char* format, const char* properties, const char* subDefinition = "") {
        return Rendered(format, properties, subDefinition);
    }
};

TEST_F(Frames, EachFlavourGetsItsOwnFrame) {
    StoreBody({cdbytes::Text("a<b & \"c\"")}, "Everything");
    const std::string body = "a&lt;b &amp; &quot;c&quot;";
    const std::string comment = Comment();
    const std::string meta = "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\"";
    struct Case {
        const char* format;
        const char* properties;
        std::string expected;
    } cases[] = {
        {"HTML", "",
         std::string(kHtmlDoctype) + "<html lang=\"en\">" + comment + "<head><title></title>" + meta +
             "></head><body text='#000000' bgcolor='#ffffff'>" + body + "</body></html>"},
        {"xhtml", "LanguageAbbrev=de",
         std::string(kXhtmlDoctype) + "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"de\">" + comment +
             "<head><title></title>" + meta + " /></head><body text='#000000' bgcolor='#ffffff'>" + body + "</body></html>"},
        {"Plain Text", "Preface=[ Postscript=]", "[a<b & \"c\"]"},
        {"HTML", "Generation=Fragment", body},
        {"HTML", "Generation=Fragment Preface=P Postscript=Q", "P" + body + "Q"},
        // Given frame keys are written even in a fragment.
        {"HTML", "Generation=Fragment Doctype=D HeadTag=H ClosingBody=B ClosingTag=T", "DH" + body + "BT"},
        // A head tag that ends the head is reopened for the body's head part.
        {"HTML", "OpeningTag=<html> HeadTag='<head><title>x</title></head>'",
         std::string(kHtmlDoctype) + "<html><head><title>x</title></head><body text='#000000' bgcolor='#ffffff'>" + body + "</body></html>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Render(c.format, c.properties), c.expected) << c.format << " " << c.properties;
        EXPECT_EQ(chunk_->last_error, 0);
    }
}

TEST_F(Frames, HeadMarkupIsEscapedAndClosedPerFlavour) {
    StoreBody({cdbytes::Paragraph(), cdbytes::Text("x")}, "Paragraph 1");
    const std::string html =
        Render("HTML", "Title='a<b' BaseHREF='http://h/?a=1&b=\"2\"'", "Text 1");
    EXPECT_NE(html.find("<title>a&lt;b</title>"), std::string::npos) << html;
    // The address is a URL: a double quote in it is escaped as one.
    EXPECT_NE(html.find("<base href=\"http://h/?a=1&amp;b=%222%22\">"), std::string::npos) << html;
    EXPECT_NE(html.find("<meta name=\"ABSTRACT\" content=\"Paragraph 1; Text 1\">"), std::string::npos) << html;
    // HTML 4.01 never gets a "/>" that would end its head early.
    EXPECT_EQ(html.find("/>"), std::string::npos) << html;

    const std::string xhtml = Render("XHTML 1.0", "BaseHREF=x", "");
    EXPECT_NE(xhtml.find("<base href=\"x\" />"), std::string::npos) << xhtml;
    EXPECT_NE(xhtml.find("<meta name=\"ABSTRACT\" content=\"Paragraph 1\" />"), std::string::npos) << xhtml;
}

// A title in the platform's character set is written as text runs are, so
// the head is in the output's set (XHTML: UTF-8) like the body.
TEST_F(Frames, ATitleIsTranslatedAsTextIs) {
    ASSERT_TRUE(dtdcheck::Have("xmllint")) << "xmllint" << dtdcheck::kInstallHint;
    StoreBody({cdbytes::Text("x")}, "Everything");
    // "Café €5 ā 😀 & <i>" as the converter writes it.
    const std::vector<uint8_t> title = surrogatebytes::FromUtf16(
        {'C', 'a', 'f', 0xE9, ' ', 0x20AC, '5', ' ', 0x0101, ' ', 0xD83D, 0xDE00, ' ', '&', ' ', '<', 'i', '>'});
    const std::string properties = "Title='" + std::string(title.begin(), title.end()) + "'";
    const std::string expected = "<title>Caf&eacute; &euro;5 &#257; &#128512; &amp; &lt;i&gt;</title>";
    for (const char* format : {"HTML", "xhtml"}) {
        const std::string document = Render(format, properties.c_str());
        EXPECT_NE(document.find(expected), std::string::npos) << format << "\n" << document;
        EXPECT_TRUE(std::none_of(document.begin(), document.end(), [](char c) { return (c & 0x80) != 0; }))
            << format << "\n" << document;
    }
    const std::string xhtml = Render("xhtml", properties.c_str());
    EXPECT_EQ(dtdcheck::Xmllint(xhtml), "") << xhtml;
}

// The language and the base address in the platform's character set: the
// language written as text is, the address as a URL attribute's value, so
// neither puts a byte of the platform's set into the output.
TEST_F(Frames, LanguageAndBaseAddressAreInTheOutputsCharacterSet) {
    ASSERT_TRUE(dtdcheck::Have("xmllint")) << "xmllint" << dtdcheck::kInstallHint;
    StoreBody({cdbytes::Text("x")}, "Everything");
    // "de-Äā" and "http://h/café/€?q=ā😀&r="1"" as the converter writes them.
    const std::vector<uint8_t> language = surrogatebytes::FromUtf16({'d', 'e', '-', 0xC4, 0x0101});
    std::vector<uint16_t> address;
    for (const char* p = "http://h/caf"; *p; ++p) address.push_back(static_cast<uint8_t>(*p));
    address.insert(address.end(), {0xE9, '/', 0x20AC, '?', 'q', '=', 0x0101, 0xD83D, 0xDE00, '&', 'r', '=', '"', '1', '"'});
    const std::vector<uint8_t> base = surrogatebytes::FromUtf16(address);
    const std::string properties = "LanguageAbbrev='" + std::string(language.begin(), language.end()) +
                                   "' BaseHREF='" + std::string(base.begin(), base.end()) + "'";
    const std::string lang = "lang=\"de-&Auml;&#257;\">";
    const std::string href = "<base href=\"http://h/caf%C3%A9/%E2%82%AC?q=%C4%81%F0%9F%98%80&amp;r=%221%22\"";
    for (const char* format : {"HTML", "xhtml"}) {
        const std::string document = Render(format, properties.c_str());
        const std::string close = std::string(format) == "HTML" ? ">" : " />";
        EXPECT_NE(document.find(lang), std::string::npos) << format << "\n" << document;
        EXPECT_NE(document.find(href + close), std::string::npos) << format << "\n" << document;
        EXPECT_TRUE(std::none_of(document.begin(), document.end(), [](char c) { return (c & 0x80) != 0; }))
            << format << "\n" << document;
    }
    const std::string xhtml = Render("xhtml", properties.c_str());
    EXPECT_EQ(dtdcheck::Xmllint(xhtml), "") << xhtml;
}

TEST_F(Frames, EverythingWithoutSubDefinitionHasNoAbstract) {
    StoreBody({cdbytes::Text("x")}, "Everything");
    EXPECT_EQ(Render("HTML", "").find("ABSTRACT"), std::string::npos);
}

}  // namespace

namespace {

// A sub-definition renders each occurrence as one part; the end of the
// walk finishes the output once.
TEST_F(Frames, ASubDefinitionRendersEveryOccurrenceAsAPart) {
    StoreBody({cdbytes::Paragraph(), cdbytes::Text("one"), cdbytes::Paragraph(), cdbytes::Text("two"),
               cdbytes::Paragraph(), cdbytes::Text("three")},
              "Everything");
    const std::string out = Render("HTML", "Generation=Fragment Postscript=.", "Paragraph 1,3");
    EXPECT_EQ(chunk_->last_error, 0);
    // Each occurrence starts with its paragraph record: a line break.
    EXPECT_EQ(out, "<br>one<br>three.") << out;
    const std::string whole = Render("HTML", "OpeningTag=<html> Doctype=", "Paragraph *");
    EXPECT_EQ(whole, "<html><head><title></title><meta http-equiv=\"Content-Style-Type\" content=\"text/css\">"
                     "<meta name=\"ABSTRACT\" content=\"Paragraph *\"></head><body text='#000000' bgcolor='#ffffff'><br>one<br>two<br>three</body></html>")
        << whole;
}

}  // namespace

namespace {

TEST_F(Frames, AnImageDatabaseThatDoesNotOpenSkipsTheBody) {
    StoreBody({cdbytes::Text("body")}, "Everything");
    EXPECT_EQ(Render("HTML", "Generation=Fragment Preface=P Postscript=Q ImageHandling=Resource "
                             "ImageFilePath=missing.nsf"),
              "PQ");
    EXPECT_EQ(chunk_->last_error, 20017);
    EXPECT_EQ(Render("HTML", "Generation=Fragment ImageHandling=Resource ImageFilePath=test.nsf"), "body");
    EXPECT_EQ(chunk_->last_error, 0);
}

}  // namespace
