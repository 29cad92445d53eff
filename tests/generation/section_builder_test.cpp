#include "generation/section_builder.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/testing.h"
#include "tests/support/generation_fixture.h"
#include "tests/support/link_records.h"

namespace {

using Bytes = std::vector<BYTE>;

class SectionBuilderTest : public GenerationFixture {
protected:
    void Prepare() override {
        NewAction();
        UseDefaultParagraph();
        process_->highest_pab_id = 1;
        UseTextTemplate();
        session_->internal->operation_properties = nullptr;
        process_->text1 = "Sec";
    }
    // The flags word of the title bar written.
    DWORD BarFlags() {
        for (const Bytes& record : Records())
            if (record.size() >= 8 && record[0] == 0xAC && record[1] == 0xFF) {
                DWORD flags;
                memcpy(&flags, record.data() + 4, 4);
                return flags;
            }
        ADD_FAILURE() << "no title bar";
        return 0;
    }
};

TEST_F(SectionBuilderTest, FlagsOfTheTitleBar) {
    struct Case {
        const char* properties;
        DWORD flags;
    };
    const std::vector<Case> cases = {
        {nullptr, 0x14000000},
        {"BorderStyle=None", 0x14000000},
        {"BorderStyle=Wavy", 0x14000000},
        {"BorderStyle=PostReply", 0x04008010},
        {"BorderStyle=single", 0x24000000},
        {"BorderStyle=Double", 0x34000000},
        {"BorderStyle=Triple", 0x44000000},
        {"BorderStyle=two-line", 0x54000000},
        {"BorderStyle=TWOFOLD", 0x54000000},
        {"BorderStyle=Shadow", 0x04000000},
        {"BorderStyle=box", 0x04000000},
        {"BorderStyle=Caption", 0x64000000},
        {"BorderStyle=WindowCaption", 0x64000000},
        {"BorderStyle=Gradient", 0x74000000},
        {"BorderStyle=tab", 0x74000000},
        {"BorderStyle=DiagTab", 0x74000000},
        {"ExpandPreview=Auto-Expand ExpandReading=auto-collapse", 0x14000120},
        {"ExpandEditing=Auto-Expand ExpandPrinting=Auto-Collapse", 0x14000840},
        {"ExpandEditing=Auto-Collapse ExpandPrinting=Auto-Expand ExpandReading=AUTO-EXPAND", 0x14000490},
        {"ExpandPreview=Auto-Collapse", 0x14000200},
        {"ExpandPreview=Expand ExpandEditing=Yes ExpandReading=Collapse ExpandPrinting=Auto", 0x14000000},
        {"Expanded=Yes BorderInvisible=yes PreviewOnly=Yes EditorsOnly=Yes TitleHiddenExpanded=Yes", 0x14005007},
        {"Expanded=No BorderInvisible=1", 0x14000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties ? c.properties : "(none)");
        EXPECT_EQ(CalculateSectionBarFlags(c.properties), c.flags);
        Prepare();
        session_->internal->operation_properties = c.properties;
        EXPECT_EQ(GenerateSectionBegin(process_), NOERROR);
        EXPECT_EQ(BarFlags(), c.flags);
    }
}

TEST_F(SectionBuilderTest, WritesTheRecordSequences) {
    static record_storage text = {};
    text.signature = SIG_CD_TEXT;
    static record_storage other = {};
    other.signature = SIG_CD_PARAGRAPH;
    struct Case {
        const char* fixture;
        const char* properties;
        const char* title;
        record_storage* current;
        WORD colour;
    };
    const std::vector<Case> cases = {
        {"section_plain", nullptr, "Sec", nullptr, 0},
        {"section_plain", nullptr, "Sec", &text, 0},
        {"section_trailing_text", nullptr, "Sec", &other, 0},
        {"section_empty_title", nullptr, "", nullptr, 0},
        {"section_empty_title", nullptr, nullptr, nullptr, 0},
        {"section_tab", "BorderStyle=TAB", "Sec", nullptr, 5},
        {"section_diagtab", "BorderStyle=diagtab", "Sec", nullptr, 0},
        {"section_gradient", "BorderStyle=Gradient", "Sec", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        session_->internal->operation_properties = c.properties;
        process_->text1 = c.title;
        process_->current_record = c.current;
        process_->section_title_colour = c.colour;
        EXPECT_EQ(GenerateSectionBegin(process_), NOERROR);
        ExpectRecords(LinkRecords(c.fixture));
        // The hotspot begin is handed to the sink as a pop-up begin.
        std::vector<record_storage*> nodes = Nodes();
        ASSERT_GE(nodes.size(), 5u);
        EXPECT_EQ(nodes[4]->signature, SIG_CD_HOTSPOTBEGIN);
    }
    process_->current_record = nullptr;
}

// A post-reply section: its own shifted paragraph under the next id, and
// the border-style record of style 19.
TEST_F(SectionBuilderTest, PostReply) {
    session_->internal->operation_properties = "BorderStyle=PostReply";
    ASSERT_EQ(GenerateSectionBegin(process_), NOERROR);
    std::vector<Bytes> got = Records();
    ASSERT_EQ(got.size(), 14u);
    EXPECT_EQ(got[0], (Bytes{0x81, 2}));
    ASSERT_EQ(got[1][0], 0x82);
    _CDPABDEFEXT pab = {};
    memcpy(&pab, got[1].data(), std::min(got[1].size(), sizeof pab));
    EXPECT_EQ(pab.Pab.PABID, 2);
    EXPECT_EQ(process_->highest_pab_id, 2);
    EXPECT_LT(pab.Pab.LeftMargin, 1440);
    EXPECT_EQ(got[2], (Bytes{0x83, 4, 2, 0}));
    EXPECT_EQ(got[8], (Bytes{0x62, 16, 1, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 19, 0, 0, 0}));
    EXPECT_EQ(got[13], (Bytes{0x83, 4, 1, 0}));
}

// A title whose title bar would pass the longest record is refused before
// anything is written; the longest that fits is written whole.
TEST_F(SectionBuilderTest, LongTitles) {
    std::string title(65530, 't');
    process_->text1 = title.c_str();
    EXPECT_EQ(GenerateSectionBegin(process_), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Output(), nullptr);

    Prepare();
    std::string longest(SINK_MAX_RECORD_LENGTH - 16, 't');
    process_->text1 = longest.c_str();
    ASSERT_EQ(GenerateSectionBegin(process_), NOERROR);
    std::vector<Bytes> got = Records();
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got[6].size(), SINK_MAX_RECORD_LENGTH);
    WORD length;
    memcpy(&length, got[6].data() + 2, 2);
    EXPECT_EQ(length, SINK_MAX_RECORD_LENGTH);
}

// A record of the title bar that fails does not end in success: the first
// failure is returned while the records after it are still written, and
// the body's paragraph follows because the last of them succeeded. The bar
// is long enough that a record after it needs a new output buffer, whose
// allocation is made to fail.
TEST_F(SectionBuilderTest, FirstFailureOfTheTitleBarIsReturned) {
    std::string title(48000, 't');
    const Bytes barEnd = {0xDE, 6, 0, 0, 0xAC, 0xFF};
    bool found = false;
    for (int n = 1; n <= 40 && !found; ++n) {
        Prepare();
        process_->text1 = title.c_str();
        PlatformTestFailAllocation(n);
        STATUS status = GenerateSectionBegin(process_);
        bool fired = PlatformTestFailuresFired() != 0;
        PlatformTestResetFailures();
        std::vector<Bytes> got = Records();
        bool end = false;
        for (const Bytes& record : got) end = end || record == barEnd;
        // One record of the bar missing, the rest and the body's paragraph there.
        if (!fired || !end || got.size() != 11 || got.back() != Bytes({0x83, 4, 1, 0})) continue;
        found = true;
        EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    }
    EXPECT_TRUE(found);
}

TEST_F(SectionBuilderTest, SectionEndIsTheLinkEnd) {
    ASSERT_EQ(GenerateSectionEnd(process_, 0xAE, 0), NOERROR);
    ExpectRecords(LinkRecords("section_end"));
}

}  // namespace
