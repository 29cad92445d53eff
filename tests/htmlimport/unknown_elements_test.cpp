// Elements libtidy does not know (Office's prefixed ones, smart tags,
// custom elements) are dropped by its repair with their text kept; such a
// page imports whole rather than being refused for libtidy's error count.
// An error that leaves no sound tree still refuses the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "htmlimport/parse_setup.h"
#include "platform/settings.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"

namespace {

// Imports small HTML pages into an item that already holds the text "before", then checks the
// returned status, the parse's error count and the item's text. Each test first stores the
// starting records with StoreBody, imports through chunk_ and reads the result back with Text(),
// so the expected text begins with "before" whether or not the page was taken.
constexpr WORD kText = 0xFF85;

class UnknownElements : public EditFixture {
protected:
    void SetUp() override {
        EditFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    }
    // The text of the item's TEXT records, in order.
    std::string Text() {
        // A TEXT record's characters start after an 8-byte header, so a record of 8 bytes or fewer
        // adds nothing.
        std::string text;
        for (const Record& record : Output())
            if (record.signature == kText && record.bytes.size() > 8)
                text.append(record.bytes.begin() + 8, record.bytes.end());
        return text;
    }
    WORD Import(const std::string& body) {
        page_ = "<html><head><title>t</title></head><body>" + body + "</body></html>";
        return chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page_.c_str()),
                                  const_cast<char*>(""));
    }
    std::string page_;
    const std::vector<cdbytes::Bytes> before_ = {cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                                 cdbytes::Text("before")};
};

TEST_F(UnknownElements, ArePassedOverWithTheirTextKept) {
    const struct {
        const char* what;
        const char* body;
        const char* text;
    } cases[] = {
        {"a smart tag", "<p>Meet at <st1:place w:st=\"on\">Boston</st1:place> today</p>", "Meet at Boston today"},
        {"an Office paragraph mark", "<p class=MsoNormal>Dear Ann,<o:p></o:p></p>", "Dear Ann,"},
        {"nested prefixed elements",
         "<p><st1:City><st1:place>Paris</st1:place></st1:City> and <x:y>more</x:y></p>", "Paris and more"},
        {"a custom element", "<p>before <my-widget>inside</my-widget> after</p>", "before inside after"},
        {"an unknown element", "<p>a <foo>b</foo> c</p>", "a b c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored afresh for each case; text left by the case before would otherwise precede this
        // one's and break the comparison.
        StoreBody(before_, "Everything");
        EXPECT_EQ(Import(c.body), NOERROR);
        EXPECT_EQ(LastParseTrace().tidy_errors, 0u);
        EXPECT_EQ(Text(), std::string("before") + c.text);
    }
}

TEST_F(UnknownElements, AnErrorThatLeavesNoSoundTreeStillRefusesThePage) {
    StoreBody(before_, "Everything");
    // Built whole here because Import would put the framesets inside a body. The page holds both
    // an unknown element and a second frameset, so an error count of 1 shows that only one of them
    // counts.
    page_ = "<html><head><title>t</title></head><frameset><frame src=\"a.html\"><noframes><p>x "
            "<st1:place>y</st1:place></p></noframes></frameset><frameset><frame src=\"b.html\"></frameset></html>";
    EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page_.c_str()), const_cast<char*>("")),
              257);
    EXPECT_EQ(LastParseTrace().tidy_errors, 1u) << "the repeated frameset, not the smart tag";
    EXPECT_EQ(Text(), "before") << "nothing imported";
}

}  // namespace
