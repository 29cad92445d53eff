// Rich text from the HTML that another item of the note holds: the item is
// replaced by the import, with the style sheet of a file resource of the
// database read first; a source that cannot be read answers 257 and a
// failing import leaves the item as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/retrieval.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/mime_writer_fixture.h"
#include "tests/support/retrieval_bytes.h"

namespace {

using cdbytes::Bytes;

// One text record of a stored value: its attribute byte and its text.
struct TextRun {
    unsigned attributes;
    std::string text;
};

// The text records of canonical CD records (without the type word), read
// by the platform's three header forms.
std::vector<TextRun> TextRuns(const std::string& value) {
    std::vector<TextRun> runs;
    size_t at = 0;
    while (at + 2 <= value.size()) {
        const unsigned char low = static_cast<unsigned char>(value[at]);
        const unsigned char high = static_cast<unsigned char>(value[at + 1]);
        size_t length = 0;
        if (high == 0xFF) {
            if (at + 4 > value.size()) break;
            length = static_cast<unsigned char>(value[at + 2]) | static_cast<unsigned char>(value[at + 3]) << 8;
        } else if (high == 0) {
            if (at + 6 > value.size()) break;
            length = 0;
            for (int i = 5; i >= 2; --i) length = length << 8 | static_cast<unsigned char>(value[at + i]);
        } else {
            length = high;
        }
        if (length < 2 || at + length > value.size()) break;
        if (low == 0x85 && high == 0xFF && length >= 8)
            runs.push_back({static_cast<unsigned char>(value[at + 5]), value.substr(at + 8, length - 8)});
        at += length + (length & 1);
    }
    return runs;
}

class HtmlConversionTest : public MimeWriterFixture {
protected:
    void SetUp() override {
        MimeWriterFixture::SetUp();
        AppendBody("Body", TextBody("Old text"));
        AppendBody("Source", TextBody("<p>Hello <b>world</b></p><p class=\"plain\">Second</p>"));
    }

    // A file resource design note of the database holding text.
    void StoreStyleSheet(const char* name, const std::string& text) {
        NOTEHANDLE design = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(db_, &design), NOERROR);
        WORD noteClass = NOTE_CLASS_FORM;
        NSFNoteSetInfo(design, _NOTE_CLASS, &noteClass);
        ASSERT_EQ(NSFItemSetText(design, "$TITLE", name, static_cast<WORD>(std::strlen(name))), NOERROR);
        const Bytes data = cdbytes::Records(
            {cdbytes::FileHeader(static_cast<uint32_t>(text.size())), cdbytes::FileSegment(text)});
        ASSERT_EQ(NSFItemAppend(design, 0, "$FileData", 9, TYPE_COMPOSITE, data.data(),
                                static_cast<DWORD>(data.size())),
                  NOERROR);
        ASSERT_EQ(NSFNoteUpdate(design, 0), NOERROR);
        NSFNoteClose(design);
    }

    STATUS Convert(const char* source, const char* options, const char* prefix = nullptr) {
        std::string name = source;
        std::string text = options ? options : "";
        std::string resource = prefix ? prefix : "";
        return item_->ConvertFromHTMLBackend(0, &name[0], options ? &text[0] : nullptr, 0,
                                             prefix ? &resource[0] : nullptr,
                                             static_cast<WORD>(resource.size()));
    }

    std::vector<TextRun> BodyRuns() {
        std::vector<TextRun> runs;
        NSFItemScan(
            note_,
            [](WORD, WORD, char* name, WORD nameLength, void* value, DWORD length, void* parameter) -> STATUS {
                if (std::string(name, nameLength) != "Body" || length < 2) return NOERROR;
                auto* out = static_cast<std::vector<TextRun>*>(parameter);
                for (const TextRun& run : TextRuns(std::string(static_cast<const char*>(value) + 2, length - 2)))
                    out->push_back(run);
                return NOERROR;
            },
            &runs);
        return runs;
    }
    std::string BodyText() {
        std::string text;
        for (const TextRun& run : BodyRuns()) text += run.text;
        return text;
    }
    // The attribute byte of the run holding text.
    int AttributesOf(const std::string& text) {
        for (const TextRun& run : BodyRuns())
            if (run.text.find(text) != std::string::npos) return static_cast<int>(run.attributes);
        return -1;
    }
};

// The default style sheet "fck_editorarea.css" and one named by UseCSSFile=
// are read before the page; UseCSSFile='' reads none.
TEST_F(HtmlConversionTest, ImportsAnotherItemsHtmlWithItsStyleSheet) {
    StoreStyleSheet("fck_editorarea.css", "p {\r\n\tfont-weight: bold;\r\n}\n");
    StoreStyleSheet("italic.css", "p { font-style: italic }");
    struct Case {
        const char* options;
        int second;  // attribute bits of "Second"
    } cases[] = {
        {nullptr, 0x01},
        {"UseCSSFile='italic.css'", 0x02},
        {"UseCSSFile=''", 0},
        {"UseCSSFile='missing.css'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options ? c.options : "no options");
        Connect();
        ASSERT_EQ(Convert("Source", c.options), 0);
        EXPECT_EQ(item_->default_chunk ? item_->default_chunk->last_error : 1, 0);
        EXPECT_EQ(BodyText(), "Hello worldSecond");
        EXPECT_EQ(AttributesOf("Second"), c.second);
        EXPECT_EQ(AttributesOf("world") & 0x01, 0x01);
        EXPECT_EQ(item_->internal->html_body_context, nullptr);
        EXPECT_EQ(item_->internal->html_companion_context, nullptr);
        EXPECT_EQ(ItemCount("Source"), 1u);
    }
}

// A source that cannot be connected or read: 257, the item unchanged.
TEST_F(HtmlConversionTest, SourceThatCannotBeReadChangesNothing) {
    Bytes damaged = TextBody("<p>x</p>");
    cdbytes::AppendRecord(damaged, cdbytes::WordRecordClaiming(0xFF85, 200, {0, 0, 0, 0, 'a', 'b'}));
    AppendBody("Damaged", damaged);
    ASSERT_EQ(NSFItemSetText(note_, "Words", "<p>x</p>", 8), NOERROR);
    Connect();
    const ItemsByName before = ByName(note_);
    for (const char* source : {"Missing", "Damaged"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(Convert(source, nullptr), STATUS_INTERRUPTED);
        EXPECT_EQ(ByName(note_), before);
    }
}

// With an allocation made to fail at each point in turn, an import that
// fails leaves the item as it was; the one that goes through is whole.
TEST_F(HtmlConversionTest, FailedImportPutsTheItemBack) {
    StoreStyleSheet("fck_editorarea.css", "p { font-weight: bold }");
    Connect();
    const ItemsByName before = ByName(note_);
    int failed = 0;
    bool through = false;
    for (int n = 1; n <= 3000 && !through; ++n) {
        Connect();
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        const STATUS status = Convert("Source", nullptr, "/files/");
        const bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        if (status != 0) {
            ++failed;
            EXPECT_TRUE(fired) << n;
            EXPECT_EQ(ByName(note_), before) << n;
        } else {
            // A failure the call went round (a style sheet it could not
            // read) still imports the whole page.
            through = !fired;
            EXPECT_EQ(BodyText(), "Hello worldSecond") << n;
            ASSERT_EQ(NSFItemDelete(note_, "Body", 4), NOERROR);
            AppendBody("Body", TextBody("Old text"));
            ASSERT_EQ(ByName(note_), before);
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(through);
    EXPECT_GT(failed, 0);
}

// A resource prefix joins the options as LocalResourcePrefix=, whether
// options are given or not; above debug level 2 the steps are traced.
TEST_F(HtmlConversionTest, PrefixOptionAndTraceLines) {
    AppendBody("Linked", TextBody("<p><img src=\"/pic.gif\" alt=\"pic\">Text</p>"));
    for (const char* options : {static_cast<const char*>(nullptr), "UseCSSFile=''"}) {
        SCOPED_TRACE(options ? options : "no options");
        Connect();
        OSSetEnvironmentVariable("ZarnEditDebug", "3");
        PlatformTestClearLog();
        const STATUS status = Convert("Linked", options, "/files/x");
        OSSetEnvironmentVariable("ZarnEditDebug", nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_NE(BodyText().find("Text"), std::string::npos);
        const std::vector<std::string> lines = LogLines();
        for (const char* step : {"Debug CvtFromHtmlBckEnd: #1 Before ConnebdBackends",
                                 "Debug CvtFromHtmlBckEnd: #7 Before ReleaseItems"}) {
            bool found = false;
            for (const std::string& line : lines) found = found || line.find(step) != std::string::npos;
            EXPECT_TRUE(found) << step;
        }
    }
}

}  // namespace
