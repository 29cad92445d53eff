// Colour records written by GenerateCDColorValue.
#include "generation/emit_colour.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/emit_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

class EmitColourTest : public SinkFixture {};

// The value is always RGB: flag 0x0001 is set whatever the caller's flags,
// and the caller's other flag bits are kept.
TEST_F(EmitColourTest, ColourRecordsAreAlwaysRgb) {
    struct Case {
        const char* what;
        BYTE signature;
        DWORD rgb;
        WORD flags;
        Bytes expected;
    };
    // The colour value holds red in its low byte, so 0x00336699 is stored as 99 66 33. The flags
    // are combined with 0x0001: 0x0004 is written as 0x0005, and 0x0001 stays the same. The top
    // byte of the value never reaches the record, so 0xFF112233 gives 33 22 11.
    const std::vector<Case> cases = {
        {"text colour, flags 0", 0xD2, 0x00336699, 0, {0xD2, 0x08, 0x01, 0x00, 0x99, 0x66, 0x33, 0x00}},
        {"cell colour, RGB flag given", 0xD3, 0x00FF0000, 0x0001, emitbytes::Colour(0xD3, 0x0001, 0x00, 0x00, 0xFF)},
        {"layer background, another flag kept", 0x72, 0x00010203, 0x0004,
         emitbytes::Colour(0x72, 0x0005, 0x03, 0x02, 0x01)},
        {"high byte of the value ignored", 0xD2, 0xFF112233, 0, emitbytes::Colour(0xD2, 0x0001, 0x33, 0x22, 0x11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        EXPECT_EQ(GenerateCDColorValue(c.signature, c.rgb, c.flags, sink()), NOERROR);
        EXPECT_EQ(Records(), std::vector<Bytes>{c.expected});
        // One call must add exactly one node, which carries the same signature as the record.
        ASSERT_EQ(Nodes().size(), 1u);
        EXPECT_EQ(Nodes()[0]->signature, c.signature);
    }
}

TEST_F(EmitColourTest, NullStateIsRefused) {
    // The other arguments are valid, so the refusal is due to the missing state alone.
    EXPECT_EQ(GenerateCDColorValue(0xD2, 0, 0, nullptr), STATUS_BAD_ARGUMENT);
}

}  // namespace
