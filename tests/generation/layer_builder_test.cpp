/*
 * Runs GenerateLayer over property and position texts and compares the records left in the sink,
 * byte for byte, with stored sequences. Two further tests feed the positioning and box size
 * records it makes to the writers that turn records back into text, so both directions are checked
 * against each other. The remaining tests cover a hide formula taken from the session, an
 * allocation failure in mid-layer and very long background texts. Tests that generate several
 * times in a loop call Prepare before each run, because paragraph ids, session code and output all
 * carry over.
 */
#include "generation/layer_builder.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/testing.h"
#include "tests/support/generation_fixture.h"
#include "tests/support/link_records.h"

namespace {

using Bytes = std::vector<BYTE>;

class LayerBuilderTest : public GenerationFixture {
protected:
    // Starts from paragraph id 1, so the layer's own paragraph definition gets id 2. The session's
    // code type and length are zeroed so that no formula from an earlier run adds a record.
    void Prepare() override {
        NewAction();
        UseDefaultParagraph();
        process_->highest_pab_id = 1;
        UseTextTemplate();
        session_->internal->hotspot_code_type = 0;
        session_->internal->hotspot_code_length = 0;
    }
};

TEST_F(LayerBuilderTest, WritesTheRecordSequences) {
    struct Case {
        const char* fixture;
        WORD z;
        const char* properties;
        const char* position;
    };
    // Null and empty texts must both give layer_plain. The background rows change little but the
    // BackgroundRepeat word; the tile row also uses the hyphenated property names and an
    // upper-case value, so both spellings have to be read alike. The short replica row has 15
    // digits instead of 16.
    const std::vector<Case> cases = {
        {"layer_plain", 0, nullptr, nullptr},
        {"layer_plain", 0, "", ""},
        {"layer_position_string", 0, "Text=Hi width=50%", "10px;20px;300px;200px;9px"},
        {"layer_keys", 7,
         "Scheme=relative position=fixed top=5px bottom=1% right=3 BrowserLeftOffset=1.5 BrowserRightOffset=-2 "
         "TextFont=Bold Text=Bold",
         nullptr},
        {"layer_empty_text", 0, "Text=", nullptr},
        {"layer_background_once", 0,
         "BackgroundColor=Red BackgroundImage=bg.gif BackgroundServer=srv BackgroundFilePath=img "
         "BackgroundReplica=0123456789ABCDEF BackgroundRepeat=once",
         nullptr},
        {"layer_background_tile", 0,
         "background-color=Red background-image=bg.gif BackgroundServer=srv BackgroundFilePath=img "
         "BackgroundReplica=0123456789ABCDEF BackgroundRepeat=TILE",
         nullptr},
        {"layer_background_vertical", 0,
         "BackgroundColor=Red BackgroundImage=bg.gif BackgroundServer=srv BackgroundFilePath=img "
         "BackgroundReplica=0123456789ABCDEF BackgroundRepeat=vertical",
         nullptr},
        {"layer_background_horizontal", 0,
         "BackgroundColor=Red BackgroundImage=bg.gif BackgroundServer=srv BackgroundFilePath=img "
         "BackgroundReplica=0123456789ABCDEF BackgroundRepeat=horizontal",
         nullptr},
        {"layer_background_centered", 0,
         "BackgroundColor=Red BackgroundImage=bg.gif BackgroundServer=srv BackgroundFilePath=img "
         "BackgroundReplica=0123456789ABCDEF BackgroundRepeat=centered",
         nullptr},
        {"layer_background_size", 0,
         "BackgroundColor=Red BackgroundImage=bg.gif BackgroundServer=srv BackgroundFilePath=img "
         "BackgroundReplica=0123456789ABCDEF BackgroundRepeat=sizetofit",
         nullptr},
        {"layer_background_other", 0,
         "BackgroundColor=Red BackgroundImage=bg.gif BackgroundServer=srv BackgroundFilePath=img "
         "BackgroundReplica=0123456789ABCDEF TempOption=12 BackgroundRepeat=other",
         nullptr},
        {"layer_background_short_replica", 0, "BackgroundImage=bg.gif BackgroundReplica=0123456789ABCDE", nullptr},
        {"layer_background_colour_only", 0, "BackgroundColor='RGB1,2,3' BackgroundRepeat=once", nullptr},
        {"layer_html_id", 0, "LayerHTMLID=L1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        EXPECT_EQ(GenerateLayer(c.z, process_, c.properties, c.position), NOERROR);
        ExpectRecords(LinkRecords(c.fixture));
        // Counts the ids used: from 1 to 2 means exactly one new paragraph definition, whatever
        // the properties were.
        EXPECT_EQ(process_->highest_pab_id, 2);
    }
}

// The hide formula: the definition's second flag word gets 0x0800 and the
// formula follows it under the new paragraph id, which is left pending.
TEST_F(LayerBuilderTest, HideFormula) {
    FORMULAHANDLE handle = NULLHANDLE;
    WORD length = 0;
    STATUS error = 0;
    WORD line = 0, column = 0, offset = 0, errorLength = 0;
    const char text[] = "Form = \"Memo\"";
    // The length passed leaves out the terminating NUL, so 13 bytes of source are compiled.
    ASSERT_EQ(NSFFormulaCompile(nullptr, 0, text, sizeof text - 1, &handle, &length, &error, &line, &column, &offset,
                                &errorLength),
              NOERROR);
    // The bytes are copied out while the object is locked; the pointer from OSLockObject is not
    // valid once the handle is unlocked and freed.
    Bytes formula(length);
    memcpy(formula.data(), OSLockObject(handle), length);
    OSUnlockObject(handle);
    OSMemFree(handle);
    _internal_SESS* session = session_->internal;
    session->hotspot_code_type = 1;
    session->hotspot_code_length = length;
    memcpy(session->hotspot_code, formula.data(), length);

    ASSERT_EQ(GenerateLayer(0, process_, nullptr, nullptr), NOERROR);
    std::vector<Bytes> want = LinkRecords("layer_plain");
    // PARAGRAPH, then the definition with 0x0800 and the formula record.
    ASSERT_EQ(want.size(), 9u);
    // The word is stored low byte first, so its high byte is at 69, and 0x08 there makes 0x0800.
    want[5][69] |= 0x08;  // Flags2 at 68
    // Index 6 is directly behind the definition at index 5, which makes ten records out of nine.
    want.insert(want.begin() + 6, ParagraphFormulaRecord(2, formula));
    ExpectRecords(want);
    EXPECT_EQ(sink()->pending_paragraph_id, 2);
}

// A failure early in the layer does not end in success: the first failure
// is returned, every record after it is still written. The layer's BEGIN
// needs a new output buffer, whose allocation is made to fail.
TEST_F(LayerBuilderTest, FirstFailureIsReturned) {
    // A TEXT record of length bytes (even, at least 8).
    auto text = [](size_t length) {
        // Eight bytes of header come first: signature, length with the low byte first, and four
        // more fixed bytes. For 4000 (0x0FA0) the length bytes are A0 0F.
        Bytes record(length, 'f');
        record[0] = 0x85;
        record[1] = 0xFF;
        record[2] = static_cast<BYTE>(length);
        record[3] = static_cast<BYTE>(length >> 8);
        record[4] = 1, record[5] = 0, record[6] = 0, record[7] = 10;
        return record;
    };
    // Output bytes after which a 6-byte record needs a new buffer.
    const DWORD full = BODY_OUTPUT_CAPACITY - SINK_FLUSH_RESERVE - 4;
    bool found = false;
    // Which allocation belongs to the output buffer is not known here, so each ordinal from 1 to
    // 40 is tried on a freshly filled buffer until the wanted failure turns up.
    for (int n = 1; n <= 40 && !found; ++n) {
        Prepare();
        auto used = [this] { return static_cast<DWORD>(sink()->write_position - sink()->buffer_start); };
        ASSERT_EQ(Send(Bytes{0x81, 2}), NOERROR);
        // Each round takes 4,002 bytes. The extra 10 leave room for a smallest text of 8 and its
        // paragraph record of 2: with 4,014 bytes left, one more round leaves 12, and the last
        // text is 10 bytes long.
        while (full - used() > 4000 + 2 + 10) {
            ASSERT_EQ(Send(text(4000)), NOERROR);
            ASSERT_EQ(Send(Bytes{0x81, 2}), NOERROR);
        }
        ASSERT_EQ(Send(text(full - used() - 2)), NOERROR);
        ASSERT_EQ(Send(Bytes{0x81, 2}), NOERROR);
        // The fill must be exact. With fewer bytes used, the BEGIN could still fit the old buffer
        // and its allocation would never be reached.
        ASSERT_EQ(used(), full);
        PlatformTestFailAllocation(n);
        STATUS status = GenerateLayer(0, process_, "Text=x", nullptr);
        bool fired = PlatformTestFailuresFired() != 0;
        // Failures are switched off before the records are read back and before the next round
        // prepares its output.
        PlatformTestResetFailures();
        std::vector<Bytes> got = Records();
        bool begin = false;
        for (const Bytes& record : got) begin = begin || record == Bytes{0xDD, 6, 2, 0, 0x6C, 0};
        // Keeps only the run in which a failure fired, the BEGIN is absent and the layer's END is
        // still the last record. Failures that hit some other allocation are passed over.
        if (!fired || begin || got.empty() || got.back() != Bytes({0xDE, 6, 2, 0, 0x6C, 0})) continue;
        found = true;
        EXPECT_NE(status, NOERROR);
    }
    // Without this the test would pass even if no round ever hit the buffer allocation.
    EXPECT_TRUE(found);
}

TEST_F(LayerBuilderTest, WritersOfPositioningAndBoxSize) {
    ASSERT_EQ(GenerateLayer(7, process_, "Scheme=fixed top=5px left=1in BrowserLeftOffset=1.5 BrowserRightOffset=-2.4",
                            nullptr),
              NOERROR);
    std::vector<Bytes> got = Records();
    ASSERT_GE(got.size(), 4u);
    const Bytes& position = got[2];
    const Bytes& size = got[3];
    // One flag for each property, shared by both calls below, so the second writer knows what the
    // first has already put out.
    DWORD done[LAYER_PROPERTY_ALL] = {};
    char text[512] = "X ";
    ASSERT_EQ(CalculateLayerAttributesPOSITIONINGString(position.data(), static_cast<DWORD>(position.size()), text,
                                                        sizeof text, LAYER_PROPERTY_ALL, done),
              NOERROR);
    ASSERT_EQ(CalculateLayerAttributesBOXSIZEString(size.data(), static_cast<DWORD>(size.size()), text, sizeof text,
                                                    LAYER_PROPERTY_ALL, done),
              NOERROR);
    // The leading "X " shows that the writers append. Offsets come back as whole numbers, 1.5 as 2
    // and -2.4 as -2; 1in comes back with six decimals, and width and height show 100px although
    // the properties name neither.
    EXPECT_STREQ(text,
                 "X ZIndex=7 Scheme=fixed BrowserLeftOffset=2 BrowserRightOffset=-2 Top='5px' Left='1.000000in' "
                 "Width='100px' Height='100px' ");
    // Done flags hold back what was written.
    char again[64] = "";
    CalculateLayerAttributesPOSITIONINGString(position.data(), static_cast<DWORD>(position.size()), again,
                                              sizeof again, LAYER_PROPERTY_ZINDEX, done);
    EXPECT_STREQ(again, "");
    // One code, one property.
    DWORD fresh[LAYER_PROPERTY_ALL] = {};
    CalculateLayerAttributesPOSITIONINGString(position.data(), static_cast<DWORD>(position.size()), again,
                                              sizeof again, LAYER_PROPERTY_SCHEME, fresh);
    EXPECT_STREQ(again, "Scheme=fixed ");
    char none[16] = "";
    // A positioning record given to the background writer is no error, but it yields no text.
    EXPECT_EQ(CalculateLayerAttributesBACKGROUNDPROPERTIESString(position.data(), 88, none, sizeof none,
                                                                 LAYER_PROPERTY_ALL, fresh),
              NOERROR);
    EXPECT_STREQ(none, "");
}

// A field outside the record counts as absent: a short record (by its own
// length byte or the bytes given) answers only what it holds.
TEST_F(LayerBuilderTest, WritersReadOnlyInsideTheRecord) {
    ASSERT_EQ(GenerateLayer(7, process_, "top=5px", nullptr), NOERROR);
    std::vector<Bytes> got = Records();
    ASSERT_GE(got.size(), 4u);
    Bytes position(got[2].begin(), got[2].begin() + 24);  // header, scheme, z, top
    // The record's own length byte is made to agree with the cut, so in the cases below the length
    // argument is what shortens the record further.
    position[1] = 24;
    struct Case {
        DWORD length;
        const char* text;
    };
    const std::vector<Case> cases = {
        {24, "ZIndex=7 Scheme=absolute Top='5px' "},
        {8, "ZIndex=7 Scheme=absolute "},
        {3, "Scheme=absolute "},
        {2, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        DWORD done[LAYER_PROPERTY_ALL] = {};
        char text[256] = "";
        EXPECT_EQ(CalculateLayerAttributesPOSITIONINGString(position.data(), c.length, text, sizeof text,
                                                            LAYER_PROPERTY_ALL, done),
                  NOERROR);
        EXPECT_STREQ(text, c.text);
    }
    Bytes size(got[3].begin(), got[3].begin() + 20);
    size[1] = 20;  // the width only
    DWORD done[LAYER_PROPERTY_ALL] = {};
    char text[256] = "";
    // The reverse of the cases above: the caller claims 116 bytes, but the length byte says 20 and
    // the vector holds no more, so reading the height would leave the buffer.
    CalculateLayerAttributesBOXSIZEString(size.data(), 116, text, sizeof text, LAYER_PROPERTY_ALL, done);
    EXPECT_STREQ(text, "Width='100px' ");
    EXPECT_EQ(CalculateLayerAttributesBOXSIZEString(nullptr, 0, text, sizeof text, 0, done), STATUS_BAD_ARGUMENT);
}

// The background's link-data record takes server, path and name of any
// length the property reader gives, within the record buffer.
TEST_F(LayerBuilderTest, LongBackgroundTexts) {
    std::string name(4000, 'n'), server(4000, 's'), path(4000, 'p');
    std::string properties = "BackgroundImage=" + name + " BackgroundServer=" + server + " BackgroundFilePath=" + path;
    ASSERT_EQ(GenerateLayer(0, process_, properties.c_str(), nullptr), NOERROR);
    bool seen = false;
    for (const Bytes& record : Records())
        if (record[0] == 0xF6 && record[1] == 0xFF) {
            seen = true;
            // 36 fixed bytes and three texts of 4,000 make 12,036, so none of the texts was cut.
            EXPECT_EQ(record.size(), 36u + 12000);
        }
    EXPECT_TRUE(seen);
}

}  // namespace
