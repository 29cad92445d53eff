// Tab label records written by GenerateTabLabel.
#include "generation/emit_tab_label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/emit_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

class EmitTabLabelTest : public SinkFixture {};

// At most 127 bytes of label are kept, and a character is kept whole or not at all. After 126
// letters the three-byte character would need bytes 127 to 129, so it is dropped and 126 remain.
// After 124 it ends at byte 127 and stays, and the "b" behind it is lost.
TEST_F(EmitTabLabelTest, LabelIsCutToWholeCharactersWithinTheRecord) {
    const std::string euro = "\x14\x20\xAC";  // a three-byte character
    const std::string long200(200, 'x');
    struct Case {
        const char* what;
        std::string label;
        WORD length;
        WORD flags;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"short label", "Tab one", 7, 2, "Tab one"},
        {"length shorter than the text", "Tab one", 3, 2, "Tab"},
        {"empty label", "", 0, 0, ""},
        {"200 characters keep the first 127", long200, 200, 2, long200.substr(0, 127)},
        {"127 characters fill the label", long200.substr(0, 127), 127, 0x8001, long200.substr(0, 127)},
        {"character across the last byte is left out", std::string(126, 'a') + euro, 129, 2,
         std::string(126, 'a')},
        {"character ending at the last byte is kept", std::string(124, 'a') + euro + "b", 128, 2,
         std::string(124, 'a') + euro},
        {"a NUL ends the label", std::string("ab\0cd", 5), 5, 2, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        EXPECT_EQ(GenerateTabLabel(c.flags, c.label.data(), c.length, sink()), NOERROR);
        EXPECT_EQ(Records(), std::vector<Bytes>{emitbytes::TabLabel(c.flags, c.stored)});
        ASSERT_EQ(Nodes().size(), 1u);
        EXPECT_EQ(Nodes()[0]->signature, 0xFFE3);
        // The record has a fixed size, whatever the length of the label.
        EXPECT_EQ(Nodes()[0]->length, 140u);
    }
}

TEST_F(EmitTabLabelTest, RecordBytesFollowTheLayout) {
    EXPECT_EQ(GenerateTabLabel(0x0102, "AB", 2, sink()), NOERROR);
    Bytes expected = {0xE3, 0xFF, 0x8C, 0x00, 'A', 'B'};
    // The label area is zero up to byte 138, where the flags word follows, low byte first: 0x0102
    // is stored as 02 01 and completes the 140 bytes (0x8C) given in the header.
    expected.resize(138, 0);
    expected.push_back(0x02);
    expected.push_back(0x01);
    EXPECT_EQ(Records(), std::vector<Bytes>{expected});
}

TEST_F(EmitTabLabelTest, NullLabelOrStateIsRefused) {
    EXPECT_EQ(GenerateTabLabel(2, nullptr, 3, sink()), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateTabLabel(2, "abc", 3, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Records().empty());
    // A null label is accepted when the length is 0 and gives the same record as an empty one.
    EXPECT_EQ(GenerateTabLabel(2, nullptr, 0, sink()), NOERROR);
    EXPECT_EQ(Records(), std::vector<Bytes>{emitbytes::TabLabel(2, "")});
}

}  // namespace
