// The paragraph operations of the chunk: changing definitions, widening
// them, the hide-when formula, the paragraph id, cell borders from a code
// and appending a paragraph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/paragraph_actions.h"
#include "generation/process_state.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/message_capture.h"

namespace {

using cdbytes::Bytes;

enum : WORD {
    kParagraph = 0x81,
    kPabReference = 0x83,
    kPabDefinition = 0xFF82,
    kText = 0xFF85,
    kPabHide = 0xFFBB,
    kFormulaReference = 0xBC,
    kTableCell = 0xA4,
};

// Native offsets of a definition.
constexpr size_t kId = 4;
constexpr size_t kLeftMargin = 14;
constexpr size_t kFlags = 62;
constexpr size_t kFlags2 = 68;
constexpr size_t kFlags3 = 88;
constexpr WORD kHideIf = 0x0800;

class ParagraphActionsTest : public EditFixture {
protected:
    // Three paragraphs sharing definition 1.
    static std::vector<Bytes> ThreeParagraphs() {
        return {cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
                cdbytes::PabReference(1), cdbytes::Text("b"), cdbytes::Paragraph(), cdbytes::PabReference(1),
                cdbytes::Text("c")};
    }
    // For each text of one or more characters: the left margin of the
    // definition its paragraph refers to, as the output stands.
    std::vector<WORD> MarginOfEachText() {
        std::vector<Record> out = Output();
        std::vector<WORD> margins;
        WORD reference = 1;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i].signature == kPabReference) reference = Word(out[i], 2);
            if (out[i].signature != kText || out[i].bytes.size() <= 8) continue;
            WORD margin = 0;
            for (size_t j = 0; j < i; ++j)
                if (out[j].signature == kPabDefinition && Word(out[j], kId) == reference) margin = Word(out[j], kLeftMargin);
            margins.push_back(margin);
        }
        return margins;
    }
    std::vector<Record> Of(WORD signature) {
        std::vector<Record> out;
        for (const Record& record : Output())
            if (record.signature == signature) out.push_back(record);
        return out;
    }
    // What an action run by hand left in the deleted-definition store.
    void FreeStoredForTest() {
        engine_generation_state& store = session_->internal->generation;
        for (WORD i = 0; i < store.saved_definition_count; ++i) TarvoDeallocatePtr(session_, store.saved_definitions[i]);
        store.saved_definition_count = 0;
    }
    std::string Property(const char* name) {
        char buffer[256] = "";
        chunk_->GetPropertyText(name, buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(ParagraphActionsTest, WholeItemChangesInPlace) {
    StoreBody(ThreeParagraphs(), "Everything");
    EXPECT_EQ(chunk_->ChangeParagraph(const_cast<char*>("LEFTMARGIN=2"), nullptr, 0), NOERROR);
    const std::vector<Record> definitions = Of(kPabDefinition);
    ASSERT_EQ(definitions.size(), 1u);
    EXPECT_EQ(Word(definitions[0], kId), 1);
    EXPECT_EQ(Word(definitions[0], kLeftMargin), 2880);
    EXPECT_EQ(MarginOfEachText(), (std::vector<WORD>{2880, 2880, 2880}));
    EXPECT_EQ(session_->internal->generation.saved_definition_count, 0);
    ExpectStoredItemWalks();
}

// Only the middle paragraph changes; the others keep definition 1, which
// comes back before the third.
TEST_F(ParagraphActionsTest, MiddleParagraphGetsACopyUnderANewId) {
    StoreBody(ThreeParagraphs(), "Text 2");
    EXPECT_EQ(chunk_->ChangeParagraph(const_cast<char*>("LEFTMARGIN=2"), nullptr, 0), NOERROR);
    EXPECT_EQ(MarginOfEachText(), (std::vector<WORD>{1440, 2880, 1440}));
    ExpectStoredItemWalks();
}

// A match string that matches nothing changes no definition but still
// moves the chunk's paragraph to a copy under a new id.
TEST_F(ParagraphActionsTest, NonMatchingPatternStillMovesTheReferences) {
    StoreBody(ThreeParagraphs(), "Text 2");
    EXPECT_EQ(chunk_->ChangeParagraph(const_cast<char*>("LEFTMARGIN=2"), const_cast<char*>("Justify=CENTER"), 0),
              NOERROR);
    EXPECT_EQ(MarginOfEachText(), (std::vector<WORD>{1440, 1440, 1440}));
    std::vector<WORD> ids;
    for (const Record& record : Of(kPabDefinition)) ids.push_back(Word(record, kId));
    ASSERT_GE(ids.size(), 2u);
    EXPECT_NE(ids[1], 1) << "the chunk's paragraph has a definition of its own";
}

TEST_F(ParagraphActionsTest, NullChangeStringDoesNothing) {
    StoreBody(ThreeParagraphs(), "Everything");
    const auto before = ItemValues(note_, "Body");
    EXPECT_EQ(chunk_->ChangeParagraph(nullptr, nullptr, 0), 0);
    EXPECT_EQ(ItemValues(note_, "Body"), before);
}

// New ids are 16-bit: one past 65,535 fails the action and leaves the item.
TEST_F(ParagraphActionsTest, NewIdPastSixteenBitsFails) {
    StoreBody({cdbytes::PabDefinition(65534), cdbytes::PabReference(65534), cdbytes::Text("a"), cdbytes::Paragraph(),
               cdbytes::PabReference(65534), cdbytes::Text("b")},
              "Text 2");
    const auto before = ItemValues(note_, "Body");
    EXPECT_EQ(chunk_->ChangeParagraph(const_cast<char*>("LEFTMARGIN=2"), nullptr, 0), STATUS_STRUCTURE_ERROR);
    EXPECT_EQ(ItemValues(note_, "Body"), before);
}

// Hide-when ids are 16-bit too.
TEST_F(ParagraphActionsTest, HideIdPastSixteenBitsFails) {
    StoreBody({cdbytes::PabDefinition(65534), cdbytes::PabReference(65534), cdbytes::Text("a"), cdbytes::Paragraph(),
               cdbytes::PabReference(65534), cdbytes::Text("b")},
              "Text 2");
    const auto before = ItemValues(note_, "Body");
    EXPECT_EQ(chunk_->SetPropertyText("HideFormula", "@True", 0), 0);
    EXPECT_EQ(chunk_->last_error, STATUS_STRUCTURE_ERROR);
    EXPECT_EQ(ItemValues(note_, "Body"), before);
}

// The store holds 1,000 changed definitions; the 1,001st keeps its id and
// gives the message once.
TEST_F(ParagraphActionsTest, FullStoreKeepsTheIdAndReportsOnce) {
    std::vector<Bytes> records = {cdbytes::Paragraph(), cdbytes::TableBegin(), cdbytes::TableCell(0, 0)};
    for (uint16_t id = 1; id <= 1001; ++id) records.push_back(cdbytes::PabDefinition(id));
    for (const Bytes& tail : {cdbytes::PabReference(1), cdbytes::Text("x"), cdbytes::TableEnd(), cdbytes::Paragraph(),
                              cdbytes::Text("z")})
        records.push_back(tail);
    StoreBody(records, "Inside Table 1");
    MessageCapture capture;
    capture.Start();
    EXPECT_EQ(chunk_->ChangeParagraph(const_cast<char*>("LEFTMARGIN=2"), nullptr, 0), NOERROR);
    size_t messages = 0;
    for (const std::string& text : CapturedMessages())
        messages += text == "DOVRA: Unable to save additional obsoleted PAB definitions.";
    EXPECT_EQ(messages, 1u);
    bool keptItsId = false;
    for (const Record& definition : Of(kPabDefinition))
        keptItsId = keptItsId || (Word(definition, kId) == 1001 && Word(definition, kLeftMargin) == 2880);
    EXPECT_TRUE(keptItsId);
}

// A definition longer than 92 bytes is taken up to 92: what lies behind
// the working copy is not overwritten, so the records after it stay.
TEST_F(ParagraphActionsTest, LongDefinitionIsCutTo92Bytes) {
    Bytes definition = cdbytes::PabDefinition(1);
    definition.insert(definition.end(), 40, 0xFF);
    definition[2] = static_cast<uint8_t>(definition.size());
    StoreBody({definition, cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
               cdbytes::PabReference(1), cdbytes::Text("b")},
              "Everything");
    EXPECT_EQ(chunk_->ChangeParagraph(const_cast<char*>("LEFTMARGIN=2"), nullptr, 0), NOERROR);
    const std::vector<Record> definitions = Of(kPabDefinition);
    ASSERT_EQ(definitions.size(), 1u);
    EXPECT_EQ(definitions[0].bytes.size(), 92u);
    EXPECT_EQ(MarginOfEachText(), (std::vector<WORD>{2880, 2880}));
}

// A cell's Column byte of 64 or more has no column definition: the
// reference keeps the engine's current definition, not a neighbour slot.
TEST_F(ParagraphActionsTest, ColumnPastTheSlotsHasNoColumnDefinition) {
    StoreBody(ThreeParagraphs(), "Text 2");
    chunk_process_state* context = new chunk_process_state();
    context->session = session_;
    context->sink.session = session_;
    context->sink.item = item_;
    context->chunk = chunk_;
    context->action = 2364;
    context->highest_pab_id = 1;
    context->sink.table_level = 1;
    context->sink.cell_pabdef_pending[1] = 1;
    context->sink.cell_column[1] = 70;
    for (auto& level : context->sink.column_pabdef)
        for (_CDPABDEFEXT& slot : level) slot.Pab.LeftMargin = 7777;
    _CDPABDEFEXT& current = context->sink.current_pabdef;
    current.Pab.Header.Signature = 0xFF82;
    current.Pab.Header.Length = 72;
    current.Pab.PABID = 1;
    current.Pab.LeftMargin = 1440;
    const Bytes reference = cdbytes::PabReference(1);
    const BYTE* record = reference.data();
    DWORD length = reference.size();
    bool leave = false;
    WORD status = 0;
    RunParagraphCase(context, kPabReference, record, length, leave, status);
    EXPECT_FALSE(leave);
    body_context* output = item_->internal->output;
    ASSERT_NE(output, nullptr);
    ASSERT_NE(output->records, nullptr);
    EXPECT_EQ(output->records->signature, kPabDefinition);
    EXPECT_EQ(WORD(output->records->data[kLeftMargin] | (output->records->data[kLeftMargin + 1] << 8)), 1440);
    DeleteBodyContext(session_, item_->internal->output);
    item_->internal->output = nullptr;
    FreeStoredForTest();
    delete context;
}

// A stored 70-byte definition (72 in memory) becomes 92 bytes; a second
// pass leaves the widened one alone.
TEST_F(ParagraphActionsTest, ExpandWidensShortDefinitions) {
    StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a")}, "Everything");
    EXPECT_EQ(chunk_->ExpandPabDefs(nullptr), NOERROR);
    std::vector<Record> definitions = Of(kPabDefinition);
    ASSERT_EQ(definitions.size(), 1u);
    ASSERT_EQ(definitions[0].bytes.size(), 92u);
    EXPECT_EQ(Word(definitions[0], 2), 92);
    EXPECT_EQ(Word(definitions[0], kFlags2), 0x0494 | 0x8000);
    EXPECT_EQ(Word(definitions[0], kFlags3), 4);
    EXPECT_EQ(Word(definitions[0], kLeftMargin), 1440);
    const std::vector<uint8_t> widened = definitions[0].bytes;
    EXPECT_EQ(chunk_->ExpandPabDefs(nullptr), NOERROR);
    definitions = Of(kPabDefinition);
    ASSERT_EQ(definitions.size(), 1u);
    EXPECT_EQ(definitions[0].bytes, widened);
}

// Set through the property on the whole item: one PABHIDE after the first
// definition, a formula reference after each reference to another one; the
// getter answers the formula text; an empty value takes it all away.
TEST_F(ParagraphActionsTest, HideFormulaSetReadAndRemoved) {
    StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
               cdbytes::PabDefinition(2), cdbytes::PabReference(2), cdbytes::Text("b"), cdbytes::Paragraph(),
               cdbytes::PabReference(1), cdbytes::Text("c")},
              "Everything");
    ASSERT_EQ(chunk_->SetPropertyText("HideFormula", "@True", 0), 1);
    std::vector<Record> out = Output();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0].signature, kPabDefinition);
    EXPECT_EQ(out[1].signature, kPabHide);
    EXPECT_EQ(Word(out[1], 4), 1);
    EXPECT_EQ(Of(kPabHide).size(), 1u);
    const std::vector<Record> references = Of(kFormulaReference);
    ASSERT_EQ(references.size(), 1u);
    EXPECT_EQ(Word(references[0], 2), 1);
    EXPECT_EQ(Word(references[0], 4), 2);
    for (const Record& definition : Of(kPabDefinition)) EXPECT_TRUE(Word(definition, kFlags) & kHideIf);
    ExpectStoredItemWalks();

    EXPECT_EQ(Property("HideFormula"), "@True");

    ASSERT_EQ(chunk_->SetPropertyText("HideFormula", "", 0), 1);
    EXPECT_TRUE(Of(kPabHide).empty());
    EXPECT_TRUE(Of(kFormulaReference).empty());
    for (const Record& definition : Of(kPabDefinition)) EXPECT_FALSE(Word(definition, kFlags) & kHideIf);
    EXPECT_EQ(Property("HideFormula"), "");
}

// On one paragraph of three: that paragraph gets a hidden definition of its
// own with the formula; the others keep definition 1, not hidden.
TEST_F(ParagraphActionsTest, HideFormulaOnOneParagraph) {
    StoreBody(ThreeParagraphs(), "Text 2");
    ASSERT_EQ(chunk_->SetPropertyText("HideFormula", "@True", 0), 1);
    const std::vector<Record> out = Output();
    WORD reference = 1;
    std::vector<bool> hidden;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].signature == kPabReference) reference = Word(out[i], 2);
        if (out[i].signature != kText || out[i].bytes.size() <= 8) continue;
        bool hide = false;
        for (size_t j = 0; j < i; ++j)
            if (out[j].signature == kPabDefinition && Word(out[j], kId) == reference)
                hide = (Word(out[j], kFlags) & kHideIf) != 0;
        hidden.push_back(hide);
    }
    EXPECT_EQ(hidden, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(Of(kPabHide).size(), 1u);
    ExpectStoredItemWalks();
}

// A formula that does not compile sets nothing and answers as
// ActionFormula's setter does.
TEST_F(ParagraphActionsTest, HideFormulaThatDoesNotCompileSetsNothing) {
    StoreBody(ThreeParagraphs(), "Everything");
    const auto before = ItemValues(note_, "Body");
    MessageCapture capture;
    capture.Start();
    // Whatever an earlier call left in the return text is not written.
    std::strcpy(session_->return_text, "stale");
    session_->return_text_length = 5;
    EXPECT_EQ(chunk_->SetPropertyText("HideFormula", "@If(", 0), 0);
    EXPECT_EQ(ItemValues(note_, "Body"), before);
    ASSERT_EQ(CapturedMessages().size(), 1u);
    EXPECT_EQ(CapturedMessages()[0].rfind("Dovra: ", 0), 0u);
}

// A hide formula whose setting fails before its action runs (it does not
// compile, or the compile or the hand-over of the compiled formula runs out
// of memory or locks) answers 0 with the cause as the chunk's last error, as
// a failing action does; 0 there would read as success.
TEST_F(ParagraphActionsTest, HideFormulaFailingBeforeItsActionLeavesALastError) {
    const struct {
        const char* what;
        const char* formula;
        void (*arm)(int);
    } cases[] = {{"does not compile", "@If(", nullptr},
                 {"allocation", "@True", PlatformTestFailAllocation},
                 {"lock", "@True", PlatformTestFailLock}};
    for (const auto& c : cases) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(n));
            ASSERT_LT(n, 1000);
            StoreBody(ThreeParagraphs(), "Everything");
            const auto before = ItemValues(note_, "Body");
            MessageCapture capture;
            capture.Start();
            chunk_->last_error = 0;
            PlatformTestResetFailures();
            if (c.arm) c.arm(n);
            const int done = chunk_->SetPropertyText("HideFormula", c.formula, 0);
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            if (!done) {
                EXPECT_NE(chunk_->last_error, 0);
                EXPECT_EQ(ItemValues(note_, "Body"), before);
            } else {
                EXPECT_EQ(chunk_->last_error, 0);
            }
            if (HasFailure() || !c.arm || !fired) break;
        }
    }
}

TEST_F(ParagraphActionsTest, PabIdAnswersTheFirstParagraphId) {
    StoreBody({cdbytes::Text("a"), cdbytes::PabReference(7), cdbytes::Text("b")}, "Everything");
    EXPECT_EQ(chunk_->GetPropertyNumber("PABID"), 7.0);
}

// "12N0": top single, bottom double, left kept, right cleared.
TEST_F(ParagraphActionsTest, CellBordersFromACode) {
    Bytes cell = cdbytes::TableCell(0, 0);
    cell[10] = 0x01 | 0x08 | 0x10 | 0x40;  // left 1, right 2, top 1, bottom 1
    StoreBody({cdbytes::Paragraph(), cdbytes::TableBegin(), cell, cdbytes::Text("a"), cdbytes::TableEnd(),
               cdbytes::Paragraph()},
              "Everything");
    EXPECT_EQ(chunk_->AlterRichText(2393, 0, 0, 0, 0, const_cast<char*>("12N0"), nullptr, nullptr, nullptr), NOERROR);
    const std::vector<Record> cells = Of(kTableCell);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].bytes[10], 0x01 | (1 << 4) | (2 << 6));
    EXPECT_EQ(Word(cells[0], 12), (1 << 8) | (2 << 12));
}

// After the chunk: a PARAGRAPH, a definition with the next id and the
// change applied, its reference and an empty text; with a formula, hidden.
TEST_F(ParagraphActionsTest, AppendParagraphAfterTheChunk) {
    struct Case {
        const char* formula;
        bool hidden;
    } cases[] = {{nullptr, false}, {"@True", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden);
        StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a")}, "Text 1");
        EXPECT_EQ(chunk_->AppendParagraph(const_cast<char*>("LEFTMARGIN=2"), nullptr, const_cast<char*>(c.formula),
                                          c.formula ? 5 : 0),
                  NOERROR);
        const std::vector<Record> out = Output();
        size_t text = 0;
        while (text < out.size() && !(out[text].signature == kText && out[text].bytes.size() == 9)) ++text;
        ASSERT_LT(text + 3, out.size());
        EXPECT_EQ(out[text + 1].signature, kParagraph);
        ASSERT_EQ(out[text + 2].signature, kPabDefinition);
        EXPECT_EQ(Word(out[text + 2], kId), 2);
        EXPECT_EQ(Word(out[text + 2], kLeftMargin), 2880);
        EXPECT_EQ((Word(out[text + 2], kFlags) & kHideIf) != 0, c.hidden);
        EXPECT_EQ(Of(kPabHide).size(), c.hidden ? 1u : 0u);
        ExpectStoredItemWalks();
    }
}

// The new paragraph's id is the highest plus one: past 65,535 the append
// fails with 1027 and the item stays, on either side of the chunk and
// with or without a formula. 65,534 still leaves room for one.
TEST_F(ParagraphActionsTest, AppendParagraphPastSixteenBitsFails) {
    const struct Case {
        WORD highest;
        const char* formula;
        WORD status;
    } cases[] = {{65535, nullptr, STATUS_STRUCTURE_ERROR},
                 {65535, "@True", STATUS_STRUCTURE_ERROR},
                 {65534, nullptr, NOERROR}};
    for (const Case& c : cases) {
        for (DWORD side : {CHUNK_INSERT_BEFORE, CHUNK_INSERT_AFTER}) {
            SCOPED_TRACE(std::to_string(c.highest) + (c.formula ? " with a formula" : "") + " side " +
                         std::to_string(side));
            StoreBody({cdbytes::PabDefinition(c.highest), cdbytes::PabReference(c.highest), cdbytes::Text("a"),
                       cdbytes::Paragraph(), cdbytes::Text("b")},
                      "Text 1");
            chunk_->insert_side = side;
            const auto before = ItemValues(note_, "Body");
            EXPECT_EQ(chunk_->AppendParagraph(const_cast<char*>("LEFTMARGIN=2"), nullptr,
                                              const_cast<char*>(c.formula), c.formula ? 5 : 0),
                      c.status);
            if (c.status != NOERROR) {
                EXPECT_EQ(ItemValues(note_, "Body"), before);
                continue;
            }
            bool added = false;
            for (const Record& definition : Of(kPabDefinition))
                added = added || (Word(definition, kId) == 65535 && Word(definition, kLeftMargin) == 2880);
            EXPECT_TRUE(added);
        }
    }
}

// A compiled formula larger than the return text is not cut into it: the
// call fails before the action runs.
TEST_F(ParagraphActionsTest, AppendParagraphWithAFormulaPastTheReturnText) {
    StoreBody({cdbytes::Text("a")}, "Everything");
    const auto before = ItemValues(note_, "Body");
    std::string formula = "\"" + std::string(65398, 'a') + "\"";
    EXPECT_EQ(chunk_->AppendParagraph(nullptr, nullptr, &formula[0], static_cast<unsigned short>(formula.size())),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ItemValues(note_, "Body"), before);
}

TEST_F(ParagraphActionsTest, AppendParagraphWithABadFormulaRunsNothing) {
    StoreBody({cdbytes::Text("a")}, "Everything");
    const auto before = ItemValues(note_, "Body");
    EXPECT_EQ(chunk_->AppendParagraph(nullptr, nullptr, const_cast<char*>("@If("), 4), STATUS_INTERRUPTED);
    EXPECT_EQ(session_->return_text_length, 0);
    EXPECT_EQ(ItemValues(note_, "Body"), before);
}

}  // namespace
