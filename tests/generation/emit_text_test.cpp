// TEXT records written by GenerateCDText through the record sink.
#include "generation/emit_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/emit_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

using cdbytes::Text;

// The pointer leads into the string's own storage, so the string must outlive the call; the tests
// pass named strings for that reason.
const BYTE* Raw(const std::string& text) { return reinterpret_cast<const BYTE*>(text.data()); }

// A template whose own signature and length words are not a TEXT's.
const BYTE kTemplate[8] = {0x12, 0x34, 0x99, 0x99, 0x05, 0x01, 0x02, 0x0C};
// The last four bytes of kTemplate, 05 01 02 0C, read low byte first.
const uint32_t kTemplateFont = 0x0C020105;

class EmitTextTest : public SinkFixture {};

TEST_F(EmitTextTest, EmptyTextWithoutTemplateIsOneDefaultTextRecord) {
    // A null text is accepted with length 0; with length 3 it is a bad argument.
    EXPECT_EQ(GenerateCDText(nullptr, 0, nullptr, sink()), NOERROR);
    // Length 8 covers the header with no text behind it, and the final four bytes are the font
    // used when no template is given.
    EXPECT_EQ(Records(), (std::vector<Bytes>{{0x85, 0xFF, 0x08, 0x00, 0x01, 0x00, 0x00, 0x0A}}));
    ASSERT_EQ(Nodes().size(), 1u);
    EXPECT_EQ(Nodes()[0]->signature, 0xFF85);
}

TEST_F(EmitTextTest, TemplateGivesOnlyTheFont) {
    const std::string text = "abc";
    EXPECT_EQ(GenerateCDText(Raw(text), 3, reinterpret_cast<const CDTEXT*>(kTemplate), sink()), NOERROR);
    // Length 0x0B is the 8 header bytes plus three letters. The template's 0x12 0x34 and 0x99 0x99
    // must not appear here.
    EXPECT_EQ(Records(),
              (std::vector<Bytes>{{0x85, 0xFF, 0x0B, 0x00, 0x05, 0x01, 0x02, 0x0C, 'a', 'b', 'c'}}));
}

// Texts over one record's 64,374 bytes go into several, cut only between
// characters: a character that would pass the limit starts the next record.
TEST_F(EmitTextTest, LongTextIsSplitBetweenCharacters) {
    const std::string euro = "\x14\x20\xAC";  // a three-byte character
    const std::string twoByte = "\x01\x82";   // a two-byte character
    // One byte short of the limit, so a following character of two or three bytes cannot fit
    // whole.
    const std::string a = emitbytes::Letters(64373);
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> pieces;
    };
    // A three-byte character after 64,371 letters ends exactly at 64,374 and stays; after 64,372
    // it would reach 64,375 and so opens the next record. Pieces cut from a longer Letters()
    // string count on a shorter one being the beginning of a longer one. In the last row 2 * 64374
    // + 5 bytes make two full records and one of five bytes.
    const std::vector<Case> cases = {
        {"exactly one record", emitbytes::Letters(64374), {emitbytes::Letters(64374)}},
        {"one byte over", emitbytes::Letters(64375), {emitbytes::Letters(64374), emitbytes::Letters(64375).substr(64374)}},
        {"character ends at the limit", a.substr(0, 64371) + euro + "z", {a.substr(0, 64371) + euro, "z"}},
        {"three-byte character across the limit", a + euro + "bc", {a, euro + "bc"}},
        {"three-byte character one byte past the limit", a.substr(0, 64372) + euro + "x",
         {a.substr(0, 64372), euro + "x"}},
        {"two-byte character across the limit", a + twoByte + "q", {a, twoByte + "q"}},
        {"three records", emitbytes::Letters(2 * 64374 + 5),
         {emitbytes::Letters(64374), emitbytes::Letters(2 * 64374).substr(64374),
          emitbytes::Letters(2 * 64374 + 5).substr(2 * 64374)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        EXPECT_EQ(GenerateCDText(Raw(c.text), static_cast<LONG>(c.text.size()),
                                 reinterpret_cast<const CDTEXT*>(kTemplate), sink()),
                  NOERROR);
        std::vector<Bytes> expected;
        // The font must be in each record of a split text, not just in the first.
        for (const std::string& piece : c.pieces) expected.push_back(Text(piece, kTemplateFont));
        EXPECT_EQ(Records(), expected);
    }
}

TEST_F(EmitTextTest, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
    const std::string text = "abc";
    EXPECT_EQ(GenerateCDText(Raw(text), -1, nullptr, sink()), STATUS_BAD_ARGUMENT);
    // The low 16 bits of -65536 are zero, so a length cut to a word before the test would pass for
    // an empty text.
    EXPECT_EQ(GenerateCDText(Raw(text), -65536, nullptr, sink()), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDText(nullptr, 3, nullptr, sink()), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDText(Raw(text), 3, nullptr, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Records().empty());
}

TEST_F(EmitTextTest, NoWorkBlockIsOutOfMemory) {
    const std::string text = emitbytes::Letters(1000);
    PlatformTestResetFailures();
    PlatformTestFailAllocation(1);
    EXPECT_EQ(GenerateCDText(Raw(text), 1000, nullptr, sink()), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_TRUE(Records().empty());
}

}  // namespace
