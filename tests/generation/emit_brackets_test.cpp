// BEGIN and END records written by GenerateCDBegin and GenerateCDEnd.
#include "generation/emit_brackets.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/sink_fixture.h"

namespace {

class EmitBracketsTest : public SinkFixture {};

TEST_F(EmitBracketsTest, BracketsNameTheirConstructAndVersion) {
    struct Case {
        const char* what;
        // Both generators have this signature, so one loop can run the begin and the end cases.
        STATUS (*generate)(WORD, WORD, record_sink_state*);
        WORD signature;
        WORD version;
        Bytes expected;
    };
    // The bytes are the bracket's own signature, the length 6, the version word and the word of
    // the construct it encloses, low byte first: 0xFF85 is stored as 85 FF. Begin and end differ
    // only in the first byte.
    const std::vector<Case> cases = {
        {"text begin", GenerateCDBegin, 0xFF85, 0, {0xDD, 0x06, 0x00, 0x00, 0x85, 0xFF}},
        {"text end", GenerateCDEnd, 0xFF85, 0, {0xDE, 0x06, 0x00, 0x00, 0x85, 0xFF}},
        {"pre-table begin, version 1", GenerateCDBegin, 0xFFFB, 1, {0xDD, 0x06, 0x01, 0x00, 0xFB, 0xFF}},
        {"graphic end, version 1", GenerateCDEnd, 0x0099, 1, {0xDE, 0x06, 0x01, 0x00, 0x99, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        EXPECT_EQ(c.generate(c.signature, c.version, sink()), NOERROR);
        EXPECT_EQ(Records(), std::vector<Bytes>{c.expected});
        ASSERT_EQ(Nodes().size(), 1u);
        EXPECT_EQ(Nodes()[0]->signature, c.expected[0]);
    }
}

// The sink counts a bracket naming TEXT as a text envelope.
TEST_F(EmitBracketsTest, TextBracketsOpenAndCloseATextEnvelope) {
    ASSERT_EQ(GenerateCDBegin(0xFF85, 0, sink()), NOERROR);
    // The count goes up to 1 with the begin and back to 0 with the end, so brackets must come in
    // pairs.
    EXPECT_EQ(sink()->text_envelope_open, 1u);
    ASSERT_EQ(GenerateCDEnd(0xFF85, 0, sink()), NOERROR);
    EXPECT_EQ(sink()->text_envelope_open, 0u);
    // The end also leaves a mark that the envelope was the last thing written.
    EXPECT_EQ(sink()->last_was_empty_text, SINK_TEXT_ENVELOPE_END);
}

TEST_F(EmitBracketsTest, NullStateIsRefused) {
    // Both calls must check the state before they use it.
    EXPECT_EQ(GenerateCDBegin(0xFF85, 0, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDEnd(0xFF85, 0, nullptr), STATUS_BAD_ARGUMENT);
}

}  // namespace
