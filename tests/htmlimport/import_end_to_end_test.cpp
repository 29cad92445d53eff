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
#include "htmlimport/parse_switches.h"
#include "platform/database.h"
#include "platform/status.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/import_check.h"
#include "tests/support/lmbcs_text.h"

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

}  // namespace
