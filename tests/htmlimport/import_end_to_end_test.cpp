// Pages imported end to end into a note's item: as memory text through
// AppendHTML and as a file through AppendImportFile with the built-in
// ".htm" import; the records survive save and reload and hold the page's
// text as uconv and html.parser read it. An import made to fail at any
// allocation returns 263 and leaves the item's records as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/import_check.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/rich_text_bytes.h"

namespace {

constexpr WORD kText = 0xFF85;

const char kPage[] =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>a page</title>"
    "<style type=\"text/css\">h2 { color: #800000 } .note { font-style: italic }</style></head><body>"
    "<h2>Heading</h2><p>Some <b>bold</b> and <span class=\"note\">noted</span> text.</p>"
    "<ul><li>first</li><li>second</li></ul><p>caf\xc3\xa9 cr\xc3\xa8me</p></body></html>";

class ImportEndToEnd : public EditFixture {
protected:
    void SetUp() override {
        EditFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
        StoreBody(before_, "Everything");
    }
    void TearDown() override {
        PlatformTestResetFailures();
        EditFixture::TearDown();
    }

    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const Record& record : Output())
            if (record.signature == kText && record.bytes.size() > 8)
                texts.emplace_back(record.bytes.begin() + 8, record.bytes.end());
        return texts;
    }

    // The texts of the item: the one before the import, then the page's
    // (the list starts with a line break).
    static std::vector<std::string> PageAfterBefore() {
        return {"before", "Heading", "Some ",  "bold",
                " and ",  "noted",   " text.", std::string(1, '\0'),
                "first",  "second",  LmbcsFromUtf8("caf\xc3\xa9 cr\xc3\xa8me")};
    }

    // What the reloaded item holds: the text before the import, then the
    // page's, and the page text as html.parser reads it.
    void ExpectPageAfterBefore() {
        EXPECT_EQ(Texts(), PageAfterBefore());
        ExpectStoredItemWalks();
        // The stored records less the one text that stood before.
        const cdbytes::Bytes stored = importcheck::StoredRecords(note_, "Body");
        const std::string page = std::string(kPage).insert(std::string(kPage).find("<h2>"), "before");
        EXPECT_EQ(importcheck::RunCheck(dir_.path(), {{"records", std::string(stored.begin(), stored.end())},
                                                      {"page.html", page}},
                                        "page page.html records"),
                  "ok\n");
    }

    const std::vector<cdbytes::Bytes> before_ = {cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                                 cdbytes::Text("before")};
};

TEST_F(ImportEndToEnd, MemoryTextSurvivesSaveAndReload) {
    EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(kPage), const_cast<char*>("")),
              NOERROR);
    SaveAndReload();
    ExpectPageAfterBefore();
}

TEST_F(ImportEndToEnd, HtmFileSurvivesSaveAndReload) {
    const std::string path = dir_.File("page.htm");
    std::ofstream(path, std::ios::binary) << kPage;
    EXPECT_EQ(chunk_->AppendImportFile(const_cast<char*>(path.c_str()), const_cast<char*>("Tarvo.htm")), NOERROR);
    EXPECT_EQ(chunk_->extended_error, 0);
    SaveAndReload();
    ExpectPageAfterBefore();
}

// Every allocation of the import in turn fails: the import answers 263 (a
// failing write of the note's item its own status), the note keeps the
// item as it was, and the same import made again then lands after the
// records the item had; with none failing it imports.
TEST_F(ImportEndToEnd, FailedAllocationLeavesTheItemsRecords) {
    const cdbytes::Bytes stored = importcheck::StoredRecords(note_, "Body");
    int failed = 0;
    for (int n = 1; n < 5000; ++n) {
        StoreBody(before_, "Everything");
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        const WORD status =
            chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(kPage), const_cast<char*>(""));
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        if (!fired) {
            EXPECT_EQ(status, NOERROR) << n;
            break;
        }
        ++failed;
        EXPECT_TRUE(status == STATUS_OUT_OF_MEMORY || status == ERR_MEMORY) << "allocation " << n << ": " << status;
        EXPECT_TRUE(importcheck::StoredRecords(note_, "Body") == stored) << "allocation " << n << ": the note's item";
        EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(kPage), const_cast<char*>("")),
                  NOERROR)
            << "allocation " << n << ": again";
        EXPECT_EQ(Texts(), PageAfterBefore()) << "allocation " << n;
    }
    EXPECT_GT(failed, 10);
}

// A page whose records are certain to be more than an item holds (each
// paragraph makes a text and a paragraph break that no later pass takes
// out) is refused with 3116 as soon as they are: the walk goes no further,
// so a face named after that point is never defined in the note's table,
// and the item keeps its records. (About two seconds under qemu.)
TEST_F(ImportEndToEnd, APagePastTheRecordLimitIsRefusedWhereItPassesIt) {
    const cdbytes::Bytes stored = importcheck::StoredRecords(note_, "Body");
    std::string page = "<html><body>";
    for (int i = 0; i < 22000; ++i) page += "<p>x";
    page += "<p><font face=\"Past The Limit\">late</font>";
    for (int i = 0; i < 22000; ++i) page += "<p>y";
    page += "</body></html>";
    EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), &page[0], const_cast<char*>("")), ERR_ITEM_TOO_BIG);
    EXPECT_EQ(item_->FindFaceByID(5, nullptr), 0) << "the late face was defined";
    EXPECT_FALSE(NSFItemIsPresent(note_, "$Fonts", 6)) << "the late face was defined";
    EXPECT_TRUE(importcheck::StoredRecords(note_, "Body") == stored);
}

// The faces a page names are written to the note's table together once the
// walk is done, not each as it comes (a table written whole for every face
// made each face dearer than the one before): the import appends the table
// once, whatever the faces. When that one write fails the import fails (263)
// and the item's records and the note's table stay as they were.
TEST_F(ImportEndToEnd, APagesFacesAreWrittenTogether) {
    std::string page = "<html><body>";
    std::vector<FaceSpec> faces;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "Face " + std::to_string(i);
        page += "<p><font face=\"" + name + "\">f" + std::to_string(i) + "</font></p>";
        faces.push_back({static_cast<uint8_t>(5 + i), 0, name});
    }
    page += "</body></html>";
    const cdbytes::Bytes stored = importcheck::StoredRecords(note_, "Body");

    PlatformTestResetFailures();
    PlatformTestFailItemAppend(1);
    EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), &page[0], const_cast<char*>("")), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_FALSE(NSFItemIsPresent(note_, "$Fonts", 6));
    EXPECT_EQ(item_->FindFaceByID(5, nullptr), 0);
    EXPECT_TRUE(importcheck::StoredRecords(note_, "Body") == stored);

    // The first append is the table's; then the item's records: a few
    // appends in all, far fewer than the faces.
    PlatformTestFailItemAppend(20);
    EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), &page[0], const_cast<char*>("")), NOERROR);
    EXPECT_EQ(PlatformTestFailuresFired(), 0);
    PlatformTestResetFailures();
    EXPECT_EQ(ItemValues(note_, "$Fonts"), (std::vector<StoredValue>{{TYPE_COMPOSITE, FontTableRecord(faces)}}));
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 61u);
    EXPECT_EQ(texts[60], "f59");
}

// The style rules of an import go with it: a page whose rules differ from
// the one before imports as it did alone, and the rules' blocks are freed.
TEST_F(ImportEndToEnd, StyleRulesEndWithTheirImport) {
    const char* const pageB =
        "<html><head><style>p { color: red } .n { font-style: italic } h2 { color: #800000 }</style></head>"
        "<body><h2>b</h2><p>x <span class=\"n\">y</span></p></body></html>";
    const char* const pageA =
        "<html><head><style>p { color: blue; font-weight: bold } .n { text-decoration: underline }</style></head>"
        "<body><h2>b</h2><p>x <span class=\"n\">y</span></p></body></html>";
    auto import = [this](const char* page) {
        StoreBody(before_, "Everything");
        EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page), const_cast<char*>("")),
                  NOERROR);
        std::vector<std::vector<BYTE>> records;
        for (const Record& record : Output()) records.push_back(record.bytes);
        return records;
    };
    const std::vector<std::vector<BYTE>> first = import(pageB);
    const long live = MemLiveBlockCount();
    const std::vector<std::vector<BYTE>> other = import(pageA);
    EXPECT_EQ(MemLiveBlockCount(), live) << "blocks left by the import of A";
    EXPECT_NE(other, first);
    EXPECT_EQ(import(pageB), first);
    EXPECT_EQ(MemLiveBlockCount(), live) << "blocks left by the import of B";
}

// Colours of a style sheet's element and class rules: the text between
// BEGIN and END with its colour record after it, holding the rule's red,
// green and blue also when the palette has no such colour; rendered again,
// the text carries the colour.
TEST_F(ImportEndToEnd, StyleSheetColoursShowWhenRendered) {
    const char page[] =
        "<html><head><style>h1 { color: #1F4E79 } .tip { color: coral } li { color: #333333 }</style></head>"
        "<body><h1>Head</h1><p class=\"tip\">Tip</p><ul><li>Item</li></ul></body></html>";
    ASSERT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page), const_cast<char*>("")),
              NOERROR);
    const std::vector<Record> records = Output();
    const struct {
        const char* text;
        BYTE red, green, blue;
        const char* rendered;
    } cases[] = {
        {"Head", 0x1F, 0x4E, 0x79, "color: rgb(31,78,121); "},
        {"Tip", 0xFF, 0x7F, 0x50, "color: rgb(255,127,80); "},
        {"Item", 0x33, 0x33, 0x33, "color: rgb(51,51,51); "},
    };
    std::vector<cdbytes::Bytes> stored;
    for (const Record& record : records) stored.push_back(record.bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        size_t at = 0;
        while (at < records.size() &&
               !(records[at].signature == kText &&
                 std::string(records[at].bytes.begin() + 8, records[at].bytes.end()) == c.text))
            ++at;
        ASSERT_TRUE(at > 0 && at + 2 < records.size());
        // BEGIN and END of version 0 around a TEXT construct (0xFF85).
        EXPECT_EQ(records[at - 1].bytes, (std::vector<BYTE>{0xDD, 6, 0, 0, 0x85, 0xFF}));
        EXPECT_EQ(records[at + 1].bytes, (std::vector<BYTE>{0xD2, 8, 1, 0, c.red, c.green, c.blue, 0}));
        EXPECT_EQ(records[at + 2].bytes, (std::vector<BYTE>{0xDE, 6, 0, 0, 0x85, 0xFF}));
    }
    StoreBody(stored, "Everything");
    for (const char* format : {"HTML", "xhtml"}) {
        const std::string html = Rendered(format, "");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(format) + " " + c.text);
            const size_t text = html.find(std::string(c.text) + "<");
            ASSERT_NE(text, std::string::npos) << html;
            const size_t span = html.rfind("<span", text);
            ASSERT_NE(span, std::string::npos) << html;
            EXPECT_NE(html.substr(span, text - span).find(c.rendered), std::string::npos) << html.substr(span);
        }
    }
}

// A linked sheet of a memory-text page is read only from the folder its
// caller names; devices never: the import returns at once, the page whole.
TEST_F(ImportEndToEnd, MemoryTextReadsLinkedSheetsOnlyFromItsBasePath) {
    std::ofstream(dir_.File("site.css"), std::ios::binary) << "h1 { color: #1F4E79 }";
    const std::string base = "BasePathname=" + dir_.path() + "/";
    const struct {
        const char* href;
        std::string properties;
        bool coloured;
    } cases[] = {
        {"site.css", "", false},
        {"site.css", base, true},
        {"/dev/zero", "", false},
        {"/dev/zero", base, false},
        {"/dev/urandom", base, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.href) + " " + c.properties);
        StoreBody(before_, "Everything");
        const std::string page = std::string("<html><head><title>t</title><link rel=\"stylesheet\" href=\"") + c.href +
                                 "\"></head><body><h1>Head</h1></body></html>";
        EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()),
                                     const_cast<char*>(c.properties.c_str())),
                  NOERROR);
        const std::vector<std::string> texts = Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Head"), texts.end());
        bool coloured = false;
        for (const Record& record : Output())
            coloured = coloured || (record.bytes.size() == 8 && record.bytes[0] == 0xD2 && record.bytes[4] == 0x1F &&
                                    record.bytes[5] == 0x4E && record.bytes[6] == 0x79);
        EXPECT_EQ(coloured, c.coloured);
    }
}

// Raw memory text is platform text already: its bytes stay as they are,
// while a character named by a reference is Unicode and lands as the
// platform's character for it.
TEST_F(ImportEndToEnd, RawTextTakesReferencesAsPlatformCharacters) {
    const struct {
        const char* what;
        const char* paragraph;  // UTF-8, made platform text for the page
        const char* text;       // UTF-8 of what the paragraph imports as
    } cases[] = {
        {"named references beside raw letters", "\xC3\x87" "a: Caf&eacute; cr&egrave;me &euro;5, caf\xC3\xA9",
         "\xC3\x87" "a: Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC" "5, caf\xC3\xA9"},
        {"numeric references", "&#233;t&#xE9; &#8364; &#x263A; &#x3A9;",
         "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE2\x98\xBA \xCE\xA9"},
        {"a reference past the first plane", "x&#x10348;y", "x\xF0\x90\x8D\x88y"},
        {"ASCII references", "a &amp; b &lt;c&gt; &#65;", "a & b <c> A"},
        {"raw letters of other groups", "\xE2\x98\x83 \xCE\xA9 \xC3\xB1", "\xE2\x98\x83 \xCE\xA9 \xC3\xB1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBody(before_, "Everything");
        const std::string page = "<html><body><p>" + LmbcsFromUtf8(c.paragraph) + "</p></body></html>";
        ASSERT_EQ(chunk_->AppendHTML(const_cast<char*>("IN"), const_cast<char*>(page.c_str()),
                                     const_cast<char*>("CharEncoding='raw' ")),
                  NOERROR);
        const std::vector<std::string> texts = Texts();
        const std::string expected = LmbcsFromUtf8(c.text);
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end())
            << "texts: " << ::testing::PrintToString(texts);
    }
    // The encoding would stay in force for the next import.
    ResetParseSwitchesForTests();
}

// A Word 2000 page (one whose html element declares Word's office
// namespace) keeps the class and style of its divisions, so a styled
// division around a paragraph stays one, as it does without the mark: the
// page imports its text, the same records as the page without the mark,
// and nothing is written to the standard error stream.
TEST_F(ImportEndToEnd, WordPagesImportAsThePageWithoutTheWordMark) {
    const char* const bodies[] = {
        "<div style=\"color: red\"><p>some words</p></div>",
        "<div style=\"color: red\"><span>some words</span></div>",
        "<div class=\"Section1\"><p>some words</p></div>",
        "<div style=\"color: red\"><div style=\"color: blue\"><p>some words</p></div><p>more</p></div>",
        "<div><p>some words</p></div>",
    };
    auto import = [this](const std::string& page, std::string* err) {
        StoreBody(before_, "Everything");
        testing::internal::CaptureStderr();
        const WORD status =
            chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()), const_cast<char*>(""));
        *err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, NOERROR) << page;
        std::vector<std::vector<BYTE>> records;
        for (const Record& record : Output()) records.push_back(record.bytes);
        return records;
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        std::string err;
        const auto plain = import(std::string("<html>") + body + "</html>", &err);
        EXPECT_EQ(err, "");
        const auto word = import(std::string("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\">") + body +
                                     "</html>",
                                 &err);
        EXPECT_EQ(err, "");
        const std::vector<std::string> texts = Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "some words"), texts.end())
            << "texts: " << ::testing::PrintToString(texts);
        EXPECT_EQ(word, plain);
    }
}

// Inline svg as a browser shows it: its character references decoded, its
// labels set apart.
TEST_F(ImportEndToEnd, SvgLabelsShowDecodedAndApart) {
    const char page[] =
        "<html><body><p>Diagram</p><svg width=\"200\" height=\"40\"><g><text x=\"0\" y=\"10\">&#42;&amp;&lt;</text>"
        "<text x=\"50\" y=\"10\">caf&eacute;<tspan>&#x41;</tspan></text></g><text x=\"90\">&gt;</text></svg>"
        "</body></html>";
    ASSERT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page), const_cast<char*>("")),
              NOERROR);
    std::string shown;
    for (const std::string& text : Texts()) shown += text;
    EXPECT_NE(shown.find(LmbcsFromUtf8("*&< caf\xC3\xA9" "A >")), std::string::npos) << shown;
}

// When libtidy has spent the reserve that serves it after a refusal, the
// call into it is left at once: the import ends with the refusal's status
// and libtidy gets no block of the heap past the reserve. A page of
// unclosed font elements before divisions makes libtidy's repair at the
// end of the input, after its budget refused a block, take more than the
// reserve.
TEST_F(ImportEndToEnd, ASpentReserveEndsTheImportAtOnce) {
    std::string page;
    for (int i = 0; i < 990; i++) page += "<font>";
    for (int i = 0; i < 50; i++) page += "<div>x</div>";
    EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()), const_cast<char*>("")),
              STATUS_HTML_TOO_COMPLEX);
    EXPECT_EQ(LastParseTrace().escaped, 1u);
    EXPECT_EQ(LastParseTrace().past_reserve, 0u);
    EXPECT_EQ(Texts(), std::vector<std::string>{"before"});
}

}  // namespace
