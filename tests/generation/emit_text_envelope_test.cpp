// Text runs written again inside their text envelopes by
// GenerateTextEnvelopeData and GenerateTextEnvelope.
#include "generation/emit_text_envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generation/sink_output.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/emit_bytes.h"
#include "tests/support/sink_fixture.h"

namespace {

// The bracket is built for 0xFF85, the signature that text records carry.
const sinkbytes::Bytes kBegin = cdbytes::Begin(0xFF85);
const sinkbytes::Bytes kEnd = cdbytes::End(0xFF85);
const sinkbytes::Bytes kOld1 = cdbytes::Text("old one");
const sinkbytes::Bytes kOld2 = cdbytes::Text("old two");
const sinkbytes::Bytes kNew = cdbytes::Text("new");
// Neither text nor bracket, so it shows whether the records around a text are copied.
const sinkbytes::Bytes kColour = emitbytes::Colour(0xD2, 0x0001, 0x99, 0x66, 0x33);
const sinkbytes::Bytes kParagraph = cdbytes::Paragraph();
// Refused by the sink outside a table.
const sinkbytes::Bytes kStrayCell = sinkbytes::TableCell(sinkbytes::Cell{});
const char* const kStrayCellMessage = "DOVRA: Table cell outside of table.  Operation failed!";

// The writers take their input from process_->text_run_start and their output is read back with
// Records(), so a test sets the run first and then calls one of the two writers.
class EmitTextEnvelopeTest : public SinkFixture {
protected:
    // The input list of the run, its first node the run's start (none when
    // records is empty).
    void SetRun(const std::vector<Bytes>& records) {
        // The fresh chain drops the last run's nodes, so text_run_start has to be set again
        // afterwards, as the last line does. The chain is a member so that its nodes outlive this
        // method.
        chain_ = emitbytes::RecordChain();
        for (const Bytes& record : records) chain_.Add(sinkbytes::SignatureOf(record), record);
        process_->text_run_start = chain_.First();
    }
    // Passes three bytes, without the closing NUL, and no template.
    STATUS WriteNewText() {
        const char* text = "new";
        return GenerateTextEnvelopeData(reinterpret_cast<const BYTE*>(text), 3, nullptr, process_);
    }

    emitbytes::RecordChain chain_;
};

// One input run and what each writer makes of it. GenerateTextEnvelopeData gets its text as an
// argument, GenerateTextEnvelope takes it from the run.
struct Walk {
    const char* what;
    std::vector<sinkbytes::Bytes> run;
    std::vector<sinkbytes::Bytes> withNewText;  // GenerateTextEnvelopeData
    std::vector<sinkbytes::Bytes> withOwnText;  // GenerateTextEnvelope
};

// Taken together, the rows give these rules: the first text is replaced or repeated, a second one
// is dropped, and other records are copied up to the END. With no BEGIN ahead of the text, the
// output stops at the text. If the list ends before any text, the new text is written last, so
// {BEGIN, colour} becomes {BEGIN, colour, new}; GenerateTextEnvelope has no text to add and copies
// the two records.
const std::vector<Walk> kWalks = {
    {"bracket with two texts", {kBegin, kOld1, kOld2, kEnd}, {kBegin, kNew, kEnd}, {kBegin, kOld1, kEnd}},
    {"text alone", {kOld1}, {kNew}, {kOld1}},
    {"text without bracket, more after it", {kOld1, kColour, kEnd}, {kNew}, {kOld1}},
    {"record before a text without bracket", {kParagraph, kOld1, kEnd}, {kParagraph, kNew}, {kParagraph, kOld1}},
    {"colour after the text", {kBegin, kOld1, kColour, kEnd}, {kBegin, kNew, kColour, kEnd},
     {kBegin, kOld1, kColour, kEnd}},
    {"list ends before the END", {kBegin, kOld1, kColour}, {kBegin, kNew, kColour}, {kBegin, kOld1, kColour}},
    {"records after the END stay out", {kBegin, kOld1, kEnd, kParagraph}, {kBegin, kNew, kEnd},
     {kBegin, kOld1, kEnd}},
    {"bracket without text", {kBegin, kEnd}, {kBegin, kNew, kEnd}, {kBegin, kEnd}},
    {"list ends before any text", {kBegin, kColour}, {kBegin, kColour, kNew}, {kBegin, kColour}},
    {"no run start", {}, {kNew}, {}},
};

TEST_F(EmitTextEnvelopeTest, NewTextReplacesTheRunInsideItsBracket) {
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.what);
        // Records() is compared whole, so each row needs an action of its own.
        NewAction();
        SetRun(walk.run);
        EXPECT_EQ(WriteNewText(), NOERROR);
        EXPECT_EQ(Records(), walk.withNewText);
    }
}

TEST_F(EmitTextEnvelopeTest, OwnTextIsWrittenAgainInsideItsBracket) {
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.what);
        NewAction();
        SetRun(walk.run);
        EXPECT_EQ(GenerateTextEnvelope(process_), NOERROR);
        EXPECT_EQ(Records(), walk.withOwnText);
    }
}

TEST_F(EmitTextEnvelopeTest, NewTextTakesTheTemplateFont) {
    SetRun({kBegin, kOld1, kEnd});
    // Signature and length come first; the last four bytes, read low byte first, are the font
    // 0x0E030204 that the new text must carry.
    const BYTE font[8] = {0x85, 0xFF, 0x08, 0x00, 0x04, 0x02, 0x03, 0x0E};
    const char* text = "new";
    EXPECT_EQ(GenerateTextEnvelopeData(reinterpret_cast<const BYTE*>(text), 3, reinterpret_cast<const CDTEXT*>(font),
                                       process_),
              NOERROR);
    EXPECT_EQ(Records(), (std::vector<Bytes>{kBegin, cdbytes::Text("new", 0x0E030204), kEnd}));
}

// The first failing record ends the walk and is the result, whether it
// comes before the text, is the text, or comes after it.
TEST_F(EmitTextEnvelopeTest, FirstFailureIsKept) {
    struct Case {
        const char* what;
        std::vector<Bytes> run;
        std::vector<Bytes> withNewText;
        std::vector<Bytes> withOwnText;
    };
    // Records sent before the failure stay in the output. In the second row the BEGIN is out when
    // the cell is refused, and neither the text nor the END follows it.
    const std::vector<Case> cases = {
        {"before the text", {kStrayCell, kOld1, kEnd}, {}, {}},
        {"before the text, in the bracket", {kBegin, kStrayCell, kOld1, kEnd}, {kBegin}, {kBegin}},
        {"after the text", {kBegin, kOld1, kStrayCell, kEnd}, {kBegin, kNew}, {kBegin, kOld1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewAction();
        SetRun(c.run);
        EXPECT_EQ(WriteNewText(), STATUS_STRUCTURE_ERROR);
        EXPECT_EQ(Records(), c.withNewText);
        EXPECT_EQ(CapturedMessages(), std::vector<std::string>{kStrayCellMessage});

        NewAction();
        SetRun(c.run);
        EXPECT_EQ(GenerateTextEnvelope(process_), STATUS_STRUCTURE_ERROR);
        EXPECT_EQ(Records(), c.withOwnText);
    }
}

TEST_F(EmitTextEnvelopeTest, FailedTextIsKept) {
    SetRun({kBegin, kOld1, kEnd});
    // The output buffer first, so that the next allocation is the text's.
    ASSERT_EQ(CreateBodyItem(sink()), NOERROR);
    PlatformTestResetFailures();
    PlatformTestFailAllocation(1);
    EXPECT_EQ(WriteNewText(), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    // The BEGIN sent ahead of the failure stays, but the run's END is not written after it.
    EXPECT_EQ(Records(), std::vector<Bytes>{kBegin});
}

TEST_F(EmitTextEnvelopeTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
    SetRun({kBegin, kOld1, kEnd});
    const char* text = "new";
    EXPECT_EQ(GenerateTextEnvelopeData(reinterpret_cast<const BYTE*>(text), -1, nullptr, process_),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateTextEnvelopeData(nullptr, 3, nullptr, process_), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateTextEnvelopeData(reinterpret_cast<const BYTE*>(text), 3, nullptr, nullptr),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateTextEnvelope(nullptr), STATUS_BAD_ARGUMENT);
    // The run starts with a BEGIN, so a writer that walked the run before testing its arguments
    // would have left that record here.
    EXPECT_TRUE(Records().empty());
}

}  // namespace
