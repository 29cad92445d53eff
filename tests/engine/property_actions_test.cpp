// The per-record property actions: answers read from records, and the set
// actions that rebuild, add or drop records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/process_chunk.h"
#include "engine/property_actions.h"
#include "generation/process_state.h"
#include "platform/db_testing.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/property_bytes.h"

namespace {

using cdbytes::Bytes;
namespace pb = propbytes;

// Each value stands for one of the three session buffers an action can leave its answer in;
// AnswerIn maps it to return_text, main_scratch or property_text.
enum class Place { Return, Scratch1, Scratch3 };

// The bytes are copied over the string's full length, so NULs inside a string built with an
// explicit length survive, and no terminator is added.
Bytes HotspotData(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A byte-header record without its last byte.
Bytes NoNul(Bytes record) {
    // Byte 1 holds the length of a byte-header record, so it has to be rewritten once the last
    // byte is gone; otherwise the record would claim one byte more than it has. The cast means the
    // helper suits records shorter than 256 bytes.
    record.pop_back();
    record[1] = static_cast<uint8_t>(record.size());
    return record;
}

// The tests share one pattern: StoreBody puts records into the item and picks the chunk, Run
// performs one action on that chunk, and the result is read either from the session's answer
// buffers or by walking the item again with Output, Of or Signatures.
class PropertyActionsTest : public EditFixture {
protected:
    // p3 and p4 come after text1 here because few tests need them, but ProcessChunk takes all four
    // numbers before the text. The arguments after text1 are passed empty, so a test that needs a
    // font has to call ProcessChunk itself.
    WORD Run(WORD action, WORD p1 = 0, WORD p2 = 0, const char* text1 = nullptr, WORD p3 = 0, WORD p4 = 0) {
        return ProcessChunk(chunk_, item_->note_handle, item_->item_name, action, p1, p2, p3, p4,
                            const_cast<char*>(text1), nullptr, 0, nullptr, nullptr);
    }
    // Several actions share these buffers, so an answer left by an earlier run could satisfy the
    // next check. Both return_text and its length are reset because AnswerIn reads that buffer by
    // length, not up to a NUL.
    void ClearAnswers() {
        session_->return_text[0] = '\0';
        session_->return_text_length = 0;
        session_->main_scratch[0] = '\0';
        session_->property_text[0] = '\0';
    }
    // The return buffer is read by its stored length, so a wrong length or a stray NUL shows up as
    // a mismatch. The two scratch buffers carry no length here and are read as C strings.
    std::string AnswerIn(Place place) {
        switch (place) {
        case Place::Return: return std::string(session_->return_text, session_->return_text_length);
        case Place::Scratch1: return session_->main_scratch;
        case Place::Scratch3: return session_->property_text;
        }
        // Reached just for a value outside the enum; the switch itself returns for all three
        // places.
        return "";
    }
    // The item is read afresh on each call, so the result reflects the last action run. The
    // records are copies in item order and stay valid after later actions.
    std::vector<Record> Of(WORD signature) {
        std::vector<Record> out;
        for (const Record& r : Output())
            if (r.signature == signature) out.push_back(r);
        return out;
    }
    // A range that passes the end of the record gives an empty string, so a record that came out
    // too short fails the comparison instead of being read out of bounds.
    static std::string TextAt(const Record& r, size_t from, size_t n) {
        return from + n <= r.bytes.size() ? std::string(r.bytes.begin() + from, r.bytes.begin() + from + n) : "";
    }
};

// One row per property answer: the records of an Everything chunk, the
// action and p1, where the answer is left and what it is.
TEST_F(PropertyActionsTest, AnswersFromRecords) {
    Bytes table = cdbytes::TableBegin();
    // Byte 12 is the low byte of the table's flag word, the same word the fit-to-window tests read
    // at offset 12. Setting bit 0 makes the "fit to window" row answer TRUE.
    table[12] = 1;
    // The explicit length of 5 keeps both NULs in the data. The answer is compared by length with
    // "pop", so those trailing NULs must not be counted in it.
    const Bytes popup = HotspotData(std::string("pop\0\0", 5));
    // Two names lie back to back, each with its NUL: 10 + 1 + 8 + 1 = 20 bytes. Action 12 reads
    // the first for PROPERTY_FILE_NAME and the second for PROPERTY_ORIGINAL_FILE_NAME.
    const Bytes names = HotspotData(std::string("stored.txt\0orig.txt\0", 20));
    // Sizes not flagged as pixels are answered in inches at 1440 units each, so a height of 2880
    // gives "2.000", while a pixel size of 50 stays "50". The ratio row divides width by height:
    // 200 / 100 gives "2.0000".
    struct Case {
        const char* name;
        WORD action;
        WORD p1;
        // For action 9 this chooses between the first text (0) and all texts joined (1); text1 is
        // then the separator, as in "one, two".
        WORD p2;
        const char* text1;
        // Order matters where several records could answer. Action 9 passes over an empty text and
        // takes "one", but action 22 stops at the first button even when it is empty. A zero
        // graphic width falls back to the image header's 300, and to "0.000" when no header
        // follows.
        std::vector<Bytes> records;
        Place place;
        std::string answer;
    } cases[] = {
        {"popup", 5, 0, 0, nullptr, {cdbytes::Text("x"), cdbytes::HotspotBegin(0xFFA9, 1, 0, popup)}, Place::Return,
         "pop"},
        {"popup formula passed over", 5, 0, 0, nullptr, {cdbytes::HotspotBegin(0xFFA9, 1, 0x10, popup)},
         Place::Return, ""},
        {"section title", 7, 0, 0, nullptr, {pb::SectionTitle("Title")}, Place::Scratch1, "Title"},
        {"first text", 9, 0, 0, nullptr, {cdbytes::Text(""), cdbytes::Text("one"), cdbytes::Text("two")},
         Place::Return, "one"},
        {"joined text", 9, 0, 1, ", ", {cdbytes::Text("one"), cdbytes::Text("two")}, Place::Return, "one, two"},
        {"file name", 12, PROPERTY_FILE_NAME, 0, nullptr, {cdbytes::HotspotBegin(0xFFA9, 4, 0, names)},
         Place::Scratch1, "stored.txt"},
        {"original file name", 12, PROPERTY_ORIGINAL_FILE_NAME, 0, nullptr,
         {cdbytes::HotspotBegin(0xFFA9, 4, 0, names)}, Place::Scratch1, "orig.txt"},
        {"storage link name", 12, PROPERTY_FILE_NAME, 0, nullptr, {pb::StorageLink(1, "Graphic0")}, Place::Scratch1,
         "Graphic0"},
        {"anchor", 16, 0, 0, nullptr, {pb::Anchor("here")}, Place::Return, "here"},
        {"border off", 18, 0, 0, nullptr, {cdbytes::HotspotBegin(0xFFAD, 1, 0x8)}, Place::Scratch1, "FALSE"},
        {"border on", 18, 0, 0, nullptr, {cdbytes::HotspotBegin(0xFFAD, 1, 0)}, Place::Scratch1, "TRUE"},
        {"button text", 22, 0, 0, nullptr, {pb::Button("Press")}, Place::Return, "Press"},
        {"empty button", 22, 0, 0, nullptr, {pb::Button(""), pb::Button("later")}, Place::Return, ""},
        {"height inches", 29, 0, 0, nullptr, {pb::Graphic(1440, 2880, 1, 0)}, Place::Scratch3, "2.000"},
        {"height pixels", 29, 0, 0, nullptr, {pb::Graphic(100, 50, 1, 1)}, Place::Scratch3, "50"},
        {"height from the header", 29, 0, 0, nullptr, {pb::Graphic(2880, 1440, 0, 0), pb::ImageHeader(1, 300, 20, 1)},
         Place::Scratch3, "20"},
        {"width of the graphic", 31, 0, 0, nullptr, {pb::Graphic(2880, 1440, 0, 0), pb::ImageHeader(1, 300, 20, 1)},
         Place::Scratch3, "2.000"},
        {"zero width then the header", 31, 0, 0, nullptr, {pb::Graphic(0, 0, 0, 0), pb::ImageHeader(1, 300, 20, 1)},
         Place::Scratch3, "300"},
        {"zero width alone", 31, 0, 0, nullptr, {pb::Graphic(0, 0, 0, 0), cdbytes::Text("t")}, Place::Scratch3,
         "0.000"},
        {"bitmap width", 31, 0, 0, nullptr, {pb::BitmapHeader(64, 32)}, Place::Scratch3, "64"},
        {"fit to window", 33, 0, 0, nullptr, {table, cdbytes::TableCell(0, 0), cdbytes::TableEnd()}, Place::Scratch1,
         "TRUE"},
        {"in pixels", 39, 0, 0, nullptr, {pb::Graphic(1, 1, 1, 1)}, Place::Scratch1, "TRUE"},
        {"row label", 41, 0, 0, nullptr, {pb::RowLabel("Row A")}, Place::Scratch1, "Row A"},
        {"target frame", 43, 0, 0, nullptr, {pb::Frame("_blank")}, Place::Scratch1, "_blank"},
        {"style name", 27, 0, 0, nullptr, {cdbytes::Text("a"), pb::StyleName(3, "Heading"), pb::StyleName(4, "Body")},
         Place::Scratch1, "Heading"},
        {"style name without its NUL", 27, 0, 0, nullptr, {NoNul(pb::StyleName(3, "Heading"))}, Place::Scratch1,
         "Heading"},
        {"style name of a record too short", 27, 0, 0, nullptr,
         {Bytes{0xA6, 8, 0, 0, 0, 0, 0, 0}, pb::StyleName(4, "Body")}, Place::Scratch1, "Body"},
        {"bitmap format", 50, 0, 0, nullptr, {pb::BitmapHeader(1, 1)}, Place::Scratch1, "Notes Bitmap"},
        {"jpeg format", 50, 0, 0, nullptr, {pb::ImageHeader(2, 1, 1, 1)}, Place::Scratch1, "JPEG"},
        {"image resource format", 50, 0, 0, nullptr,
         {pb::ImageHeader(1, 1, 1, 0), pb::LinkData(1, 3, 0x13, "", "", pb::Zeros(8), "a.gif")}, Place::Scratch1,
         "GIF Image Resource (formula)"},
        {"ratio", 52, 0, 0, nullptr, {pb::BitmapHeader(200, 100)}, Place::Scratch3, "2.0000"},
        {"unit pixels", 53, 0, 0, nullptr, {pb::Graphic(100, 50, 1, 1)}, Place::Scratch3, "pixels"},
        {"unit inches", 53, 0, 0, nullptr, {pb::Graphic(100, 50, 1, 0)}, Place::Scratch3, "inches"},
        {"ff65 data", 61, 0, 0, nullptr, {pb::DataRecord(0xFF65, 0xFF66, pb::Text("abc"))}, Place::Return, "abc"},
        {"ffdc data", 63, 0, 0, nullptr,
         {pb::DataRecord(0xFF65, 0xFF66, pb::Text("no")), pb::DataRecord(0xFFDC, 0xFFF9, pb::Text("xyz"))},
         Place::Return, "xyz"},
        {"storage inline", 67, 0, 0, nullptr, {pb::Graphic(1, 1, 0, 0), pb::ImageSegment(pb::Text("GIF89a"))},
         Place::Scratch1, "Inline"},
        {"storage link", 67, 0, 0, nullptr, {pb::Graphic(1, 1, 0, 0), pb::StorageLink(1, "Graphic")},
         Place::Scratch1, "Storage Link Attachment"},
        {"storage undetermined", 67, 0, 0, nullptr, {pb::Graphic(1, 1, 0, 0), cdbytes::Text("t")}, Place::Scratch1,
         "Undetermined"},
        {"storage resource", 67, 0, 0, nullptr,
         {pb::Graphic(1, 1, 0, 0), pb::LinkData(0, 3, 0x13, "", "", pb::Zeros(8), "a.gif")}, Place::Scratch1,
         "Image Resource"},
    };
    // Each row stores its own body, which replaces the one before, and the buffers are cleared
    // just before the action. The checks do not abort, so one failing row still lets the rest run,
    // and the trace names the row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreBody(c.records, "Everything");
        ClearAnswers();
        EXPECT_EQ(Run(c.action, c.p1, c.p2, c.text1), NOERROR);
        EXPECT_EQ(AnswerIn(c.place), c.answer);
    }
}

// The joined text stops at 65,340 bytes however many pieces there are.
TEST_F(PropertyActionsTest, JoinedTextIsHeldToItsBound) {
    std::vector<Bytes> records;
    // The pieces come to 70 * 1000 bytes plus 69 separators of 2, or 70,138, which is well past
    // the bound. With 1,002 bytes for a piece and its separator, 65 pieces fill 65,130, so the cut
    // falls 210 bytes into the 66th piece and not at a piece boundary.
    for (int i = 0; i < 70; ++i) records.push_back(cdbytes::Text(std::string(1000, char('a' + i % 26))));
    StoreBody(records, "Everything");
    ClearAnswers();
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_TEXT, 0, 1, "--"), NOERROR);
    EXPECT_EQ(session_->return_text_length, 65340);
    // Agreement with the stored length shows that the terminator sits right after the last byte
    // kept and that no NUL lies earlier in the text.
    EXPECT_EQ(std::strlen(session_->return_text), 65340u);
}

// A long section title, frame name or file name is cut to fit scratch 1.
TEST_F(PropertyActionsTest, LongNamesAreCutToTheScratchBuffer) {
    // 5,000 bytes is more than the 4,095 characters and terminator that an answer may take. As
    // file name data it has no NUL at all, so that name ends where the record's data ends.
    const std::string big(5000, 'n');
    struct Case {
        WORD action;
        WORD p1;
        Bytes record;
    } cases[] = {
        {7, 0, pb::SectionTitle(big)},
        {43, 0, pb::Frame(big)},
        {12, PROPERTY_FILE_NAME, cdbytes::HotspotBegin(0xFFA9, 4, 0, HotspotData(big))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        StoreBody({c.record}, "Everything");
        ClearAnswers();
        // The fill comes after ClearAnswers and before the action. A terminator written one place
        // too far would turn the first 'Z' into 0.
        std::memset(session_->message_text, 'Z', sizeof session_->message_text);
        EXPECT_EQ(Run(c.action, c.p1), NOERROR);
        EXPECT_EQ(std::strlen(session_->main_scratch), 4095u);
        EXPECT_EQ(session_->message_text[0], 'Z');  // the buffer after it is untouched
    }
}

// Lengths that records claim are checked against the record's own length.
TEST_F(PropertyActionsTest, ClaimedLengthsStayInsideTheRecord) {
    Bytes popup = cdbytes::HotspotBegin(0xFFA9, 1, 0, HotspotData("ab"));
    // Each record is first built correctly and then has just its inner length word overwritten:
    // 5000 for 2 bytes of pop-up text, 60000 for 3 bytes of data, 9000 for a 2-byte anchor. The
    // record's own header length stays true, and that is what has to limit the answer.
    pb::PutWordAt(popup, 10, 5000);  // canonical data length
    Bytes data = pb::DataRecord(0xFF65, 0xFF66, pb::Text("abc"));
    pb::PutWordAt(data, 6, 60000);
    Bytes anchor = pb::Anchor("xy");
    pb::PutWordAt(anchor, 4, 9000);
    struct Case {
        WORD action;
        Bytes record;
        std::string answer;
    } cases[] = {{5, popup, "ab"}, {61, data, "abc"}, {16, anchor, "xy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        StoreBody({c.record}, "Everything");
        ClearAnswers();
        EXPECT_EQ(Run(c.action), NOERROR);
        // Comparing by return_text_length checks that the reported length was cut as well as the
        // copied text.
        EXPECT_EQ(std::string(session_->return_text, session_->return_text_length), c.answer);
    }
}

// ButtonText set on two buttons rewrites both; each keeps its head.
TEST_F(PropertyActionsTest, ButtonTextSetRewritesEveryButton) {
    // The text record between the buttons shows that the rewrite carries on past other records.
    // "Second" also has to shrink from six letters to three, so the new record cannot simply reuse
    // the old length.
    StoreBody({pb::Button("One"), cdbytes::Text("x"), pb::Button("Second")}, "Everything");
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_BUTTON_TEXT, 0, 3, "New"), NOERROR);
    const std::vector<Record> buttons = Of(0xFFAB);
    ASSERT_EQ(buttons.size(), 2u);
    for (const Record& b : buttons) {
        // Word 2 is the record's length: a 16-byte head plus the 3 letters of "New" gives 19.
        // Words 6 and 8 belong to the head and must come through the rebuild unchanged.
        EXPECT_EQ(Word(b, 2), 19);
        EXPECT_EQ(Word(b, 6), 1440);
        EXPECT_EQ(Word(b, 8), 300);
        EXPECT_EQ(TextAt(b, 16, 3), "New");
    }
    ExpectStoredItemWalks();
}

// Section titles and pop-ups are rebuilt with the new text; a record that
// would pass the longest record fails the action with the item unchanged.
TEST_F(PropertyActionsTest, RebuiltRecordsTakeTheTextOrFailWhenTooLong) {
    StoreBody({pb::SectionTitle("Old"), cdbytes::HotspotBegin(0xFFA9, 1, 0, HotspotData("pop"))}, "Everything");
    // p2 is the length of the text, which for a title starts at offset 14. "Fresh" therefore fills
    // bytes 14 to 18, and byte 19 is its terminator.
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_SECTION_TITLE, 0, 5, "Fresh"), NOERROR);
    std::vector<Record> titles = Of(0xFFAC);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(TextAt(titles[0], 14, 5), "Fresh");
    EXPECT_EQ(titles[0].bytes[19], 0);
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_POPUP, 0, 4, "text"), NOERROR);
    std::vector<Record> hotspots = Of(0xFFA9);
    ASSERT_EQ(hotspots.size(), 1u);
    // A pop-up keeps its text length in word 12 and the text itself at offset 16, so both have to
    // change together when "pop" becomes "text".
    EXPECT_EQ(Word(hotspots[0], 12), 4);
    EXPECT_EQ(TextAt(hotspots[0], 16, 4), "text");

    static char big[65000];
    // The last byte keeps the zero that static storage starts with, so big is a string of 64,999
    // characters. The anchor case relies on that terminator because it is given no length.
    std::memset(big, 'q', sizeof big - 1);
    // The first four lengths are chosen so that head and text come to the same 64,383 bytes: 14 +
    // 64368 + 1 for the title with its NUL, 16 + 64367 for the pop-up and the button, and 12 +
    // 64371 for the frame. That would still fit a 16-bit length, so the refusal comes from the
    // record limit and not from overflow.
    struct Case {
        WORD action;
        WORD p2;
    } cases[] = {{PROPERTY_ACTION_SET_SECTION_TITLE, 64368}, {PROPERTY_ACTION_SET_POPUP, 64367},
                 {PROPERTY_ACTION_SET_BUTTON_TEXT, 64367},    {PROPERTY_ACTION_SET_TARGET_FRAME, 64371},
                 {PROPERTY_ACTION_SET_ANCHOR_TEXT, 0}};  // the anchor is text1 whole
    // The body holds one record of each kind that the five actions rebuild, so each action gets as
    // far as building a record before it is refused.
    StoreBody({pb::SectionTitle("Old"), cdbytes::HotspotBegin(0xFFA9, 1, 0, HotspotData("pop")), pb::Button("b"),
               pb::Frame("f"), pb::Anchor("a")},
              "Everything");
    // One snapshot serves all the cases, since no refused action may change the item. A change
    // left by one case would also show in the cases after it.
    const std::vector<Record> before = Output();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(Run(c.action, 0, c.p2, big), STATUS_BAD_ARGUMENT);
        const std::vector<Record> after = Output();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].bytes, before[i].bytes);
    }
}

// Fit to window on: the table's flag is set and, with ForceToWindow, each
// cell's margins follow its share of the default table width.
TEST_F(PropertyActionsTest, FitToWindowSetsTheFlagAndFitsCells) {
    // Both cells have the same last argument, 14400, so each takes half of the 8000 table width.
    // The first keeps its left margin of 100 and ends at 4100; the second starts there and ends at
    // 8100.
    StoreBody({cdbytes::Paragraph(), cdbytes::TableBegin(), pb::Cell(0, 0, 100, 0, 14400), cdbytes::Text("a"),
               pb::Cell(0, 1, 0, 0, 14400), cdbytes::Text("b"), cdbytes::TableEnd()},
              "Everything");
    item_->internal->ForceToWindow = 1;
    item_->DefaultTableWidth = 8000;
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_FIT_TO_WINDOW, 0, 1), NOERROR);
    const std::vector<Record> begins = Of(SIG_CD_TABLEBEGIN);
    ASSERT_EQ(begins.size(), 1u);
    // The test masks bit 0 because that is the flag the action owns in this word.
    EXPECT_EQ(Word(begins[0], 12) & 1, 1);
    const std::vector<Record> cells = Of(SIG_CD_TABLECELL);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(Word(cells[0], 4), 100);
    EXPECT_EQ(Word(cells[0], 6), 4100);
    EXPECT_EQ(Word(cells[1], 4), 4100);
    EXPECT_EQ(Word(cells[1], 6), 8100);
    // This run starts from the table the first run left switched on, so it shows the flag being
    // cleared and not merely absent.
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_FIT_TO_WINDOW, 0, 0), NOERROR);
    EXPECT_EQ(Word(Of(SIG_CD_TABLEBEGIN)[0], 12) & 1, 0);
}

// Tables nested past the tenth level: the per-level state is taken at the
// deepest level kept (an index past it stops the sanitized build), and a
// refused walk leaves the item as it was.
TEST_F(PropertyActionsTest, FitToWindowPastTheDeepestLevel) {
    std::vector<Bytes> records;
    // Eleven tables open inside one another, each with a cell before the next begins, which goes
    // one level past the tenth. The closing loop has to use the same count, or the tables would
    // not balance.
    for (int level = 0; level < 11; ++level) {
        records.push_back(cdbytes::TableBegin());
        records.push_back(pb::Cell(0, 0, 100, 0, 14400));
    }
    records.push_back(cdbytes::Text("deep"));
    for (int level = 0; level < 11; ++level) records.push_back(cdbytes::TableEnd());
    StoreBody(records, "Everything");
    item_->internal->ForceToWindow = 1;
    item_->DefaultTableWidth = 8000;
    const std::vector<Record> before = Output();
    const WORD status = Run(PROPERTY_ACTION_SET_FIT_TO_WINDOW, 0, 1);
    // Either outcome is accepted. When the action succeeds nothing more is compared, and when it
    // refuses, the item must match the snapshot record by record.
    if (status != NOERROR) {
        const std::vector<Record> after = Output();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].bytes, before[i].bytes);
    }
}

// The margins answer: the smallest left and largest right margin of the
// chunk's cells and paragraph definitions.
TEST_F(PropertyActionsTest, MarginsAnswerInInches) {
    // The extremes lie in different cells: the smallest left margin, 720, is in the first and the
    // largest right margin, 4320, is in the second. An answer taken from a single cell would get
    // one of the two wrong.
    StoreBody({cdbytes::TableBegin(), pb::Cell(0, 0, 720, 2880, 0), pb::Cell(0, 1, 1440, 4320, 0),
               cdbytes::TableEnd()},
              "Everything");
    ClearAnswers();
    // p1 picks the side. 2604 gives the right margin, 4320 / 1440 = 3.000, and 2605 gives the
    // left, 720 / 1440 = 0.500. Both answers land in property_text, so it is cleared in between.
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_MARGINS, 2604), NOERROR);
    EXPECT_STREQ(session_->property_text, "3.000");
    ClearAnswers();
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_MARGINS, 2605), NOERROR);
    EXPECT_STREQ(session_->property_text, "0.500");
}

// Cell margins: the cell of row p1 and column p2 gives its margins.
TEST_F(PropertyActionsTest, CellMarginsOfTheAskedCell) {
    StoreBody({cdbytes::TableBegin(), pb::Cell(0, 0, 10, 20, 0), pb::Cell(0, 1, 30, 40, 0), cdbytes::TableEnd()},
              "Everything");
    // The action counts rows and columns from one while pb::Cell counts from zero, so row 1,
    // column 2 is Cell(0, 1) with margins 30 and 40. The answer is a pair of numbers in the
    // generation state and not text in a session buffer.
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_CELL_MARGINS, 1, 2, nullptr, 1, 2), NOERROR);
    EXPECT_EQ(session_->internal->generation.cell_margin_answer[0], 30);
    EXPECT_EQ(session_->internal->generation.cell_margin_answer[1], 40);
}

// CellColor: the get takes the index and the RGB colour; the set gives
// every cell the index and rewrites or drops the colour records.
TEST_F(PropertyActionsTest, CellColorGetAndSet) {
    StoreBody({cdbytes::TableBegin(), pb::Cell(0, 0, 0, 0, 0, 1, 7), pb::Colour(0xD3, 1, 2, 3), cdbytes::Text("a"),
               pb::Cell(0, 1, 0, 0, 0), cdbytes::Text("b"), cdbytes::TableEnd()},
              "Everything");
    // The get and the set exchange values through the same two fields: the get leaves its answer
    // there, and the set takes its input from there. Because this is a reference, the assignments
    // below reach the engine.
    engine_generation_state& g = session_->internal->generation;
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_CELL_COLOR), NOERROR);
    EXPECT_EQ(g.cell_color_index, 7);
    // The first colour component is the lowest byte, so components 1, 2, 3 read as 0x030201. In
    // the same way the set stores 0x0A0B0C with 0x0C at byte 4 and 0x0A at byte 6.
    EXPECT_EQ(g.cell_color_value, 0x030201u);

    g.cell_color_index = 9;
    g.cell_color_value = 0x0A0B0C;
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_CELL_COLOR_RECORDS), NOERROR);
    // The second cell was stored without an index, so this also shows that the set switches on bit
    // 0 of byte 11 where it was off, as well as writing the index at word 16.
    for (const Record& cell : Of(SIG_CD_TABLECELL)) {
        EXPECT_EQ(Word(cell, 16), 9);
        EXPECT_EQ(cell.bytes[11] & 1, 1);
    }
    const std::vector<Record> colours = Of(0xD3);
    ASSERT_GE(colours.size(), 1u);
    EXPECT_EQ(colours[0].bytes[4], 0x0C);
    EXPECT_EQ(colours[0].bytes[6], 0x0A);

    g.cell_color_value = 0;
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_CELL_COLOR_RECORDS), NOERROR);
    EXPECT_LE(Of(0xD3).size(), 1u);  // the stop step may add one of colour 0
}

// Row labels: an existing label takes the text and a row without one gets
// a new label record after its first cell.
TEST_F(PropertyActionsTest, RowLabelSetOnEveryRow) {
    StoreBody({cdbytes::TableBegin(), pb::Cell(0, 0, 0, 0, 0), cdbytes::Text("a"), pb::RowLabel("old"),
               pb::Cell(1, 0, 0, 0, 0), cdbytes::Text("b"), cdbytes::TableEnd()},
              "Everything");
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_ROW_LABEL, 0, 3, "New"), NOERROR);
    const std::vector<Record> labels = Of(0xFFE3);
    ASSERT_EQ(labels.size(), 2u);
    for (const Record& label : labels) {
        // A label record has the same 140 bytes whether it was changed or newly added, with its
        // text at offset 4 ending in a NUL. The length of the text therefore does not change the
        // size of the record.
        EXPECT_EQ(label.bytes.size(), 140u);
        EXPECT_STREQ(reinterpret_cast<const char*>(label.bytes.data() + 4), "New");
    }
    ExpectStoredItemWalks();
}

// Target frame: an existing frame is renamed; a hotspot without one gets
// a new frame record right after it.
TEST_F(PropertyActionsTest, TargetFrameRenamedOrAdded) {
    StoreBody({cdbytes::HotspotBegin(0xFFAD, 11, 0x1000, HotspotData("http://a")), pb::Frame("old"),
               cdbytes::Text("a"), cdbytes::HotspotEnd(0xAE), cdbytes::HotspotBegin(0xFFAD, 11, 0x1000,
               HotspotData("http://b")), cdbytes::Text("b"), cdbytes::HotspotEnd(0xAE)},
              "Everything");
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_TARGET_FRAME, 0, 6, "_blank"), NOERROR);
    const std::vector<Record> out = Output();
    std::vector<size_t> frames;
    // Positions are collected instead of copies, so that the record just before each frame can be
    // checked too.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].signature == 0xFFF2) frames.push_back(i);
    ASSERT_EQ(frames.size(), 2u);
    for (size_t i : frames) {
        // Word 4 holds the length of the name and the name starts at offset 12. The renamed frame
        // goes from 3 to 6 letters, so its length word has to follow.
        EXPECT_EQ(Word(out[i], 4), 6);
        EXPECT_EQ(TextAt(out[i], 12, 6), "_blank");
        EXPECT_EQ(out[i - 1].signature, 0xFFAD);
    }
    ExpectStoredItemWalks();
}

// A new frame goes after the first record that opens each target of the
// chunk, whichever of the target type's openers that is, and only where the
// target has none up to its end.
TEST_F(PropertyActionsTest, TargetFrameAfterEveryKindOfOpener) {
    const Bytes url = HotspotData("http://a");
    struct Case {
        const char* what;
        // This says which part of the body the chunk covers. With "Hotspot 2" the first hotspot
        // lies outside the chunk and has to stay without a frame.
        const char* definition;
        std::vector<Bytes> records;
        // The whole sequence is compared, so a frame in the wrong place and a frame too many both
        // fail. In the first four rows the list ends with a 0xFF85 text record that the row does
        // not store itself.
        std::vector<WORD> signatures;
    } cases[] = {
        {"a 0xFF7E hotspot",
         "Everything",
         {cdbytes::Text("a"), cdbytes::HotspotBegin(0xFF7E, 11, 0x1000, url), cdbytes::Text("x"),
          cdbytes::HotspotEnd(0x7F)},
         {0xFF85, 0xFF7E, 0xFFF2, 0xFF85, 0x7F, 0xFF85}},
        {"a 0xFF74 hotspot",
         "Everything",
         {cdbytes::HotspotBegin(0xFF74, 11, 0x1000, url), cdbytes::Text("x"), cdbytes::HotspotEnd(0x7F)},
         {0xFF74, 0xFFF2, 0xFF85, 0x7F, 0xFF85}},
        {"two openers of one hotspot",
         "Everything",
         {cdbytes::Begin(0xFFAD), cdbytes::HotspotBegin(0xFF7E, 11, 0x1000, url),
          cdbytes::HotspotBegin(0xFFAD, 11, 0x1000, url), cdbytes::Text("x"), cdbytes::HotspotEnd(0xAE),
          cdbytes::End(0xFFAD)},
         {0xDD, 0xFF7E, 0xFFF2, 0xFFAD, 0xFF85, 0xAE, 0xDE, 0xFF85}},
        {"a frame further on",
         "Everything",
         {cdbytes::HotspotBegin(0xFF7E, 11, 0x1000, url), cdbytes::HotspotBegin(0xFFAD, 11, 0x1000, url),
          pb::Frame("old"), cdbytes::Text("x"), cdbytes::HotspotEnd(0xAE)},
         {0xFF7E, 0xFFAD, 0xFFF2, 0xFF85, 0xAE, 0xFF85}},
        {"the second hotspot only",
         "Hotspot 2",
         {cdbytes::HotspotBegin(0xFFA9, 11, 0x1000, url), cdbytes::Text("x"), cdbytes::HotspotEnd(0xAA),
          cdbytes::HotspotBegin(0xFF74, 11, 0x1000, url), cdbytes::Text("y"), cdbytes::HotspotEnd(0x7F),
          cdbytes::Text("z")},
         {0xFFA9, 0xFF85, 0xAA, 0xFF74, 0xFFF2, 0xFF85, 0x7F, 0xFF85}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBody(c.records, c.definition);
        EXPECT_EQ(Run(PROPERTY_ACTION_SET_TARGET_FRAME, 0, 6, "_blank"), NOERROR);
        EXPECT_EQ(Signatures(), c.signatures);
        // In the row that already has a frame, this checks that "old" was renamed, since the list
        // of signatures cannot tell a renamed frame from an untouched one.
        for (const Record& frame : Of(0xFFF2)) EXPECT_EQ(TextAt(frame, 12, 6), "_blank");
        ExpectStoredItemWalks();
    }
}

// PassthruHTML 0 drops every pass-thru marker inside the chunk.
TEST_F(PropertyActionsTest, PassthruOffDropsEveryMarker) {
    StoreBody({cdbytes::Text("a"), pb::Passthru(0xFFCC), cdbytes::Text("<b>"), pb::Passthru(0xFFCD),
               cdbytes::Text("c")},
              "Everything");
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_PASSTHRU_RECORDS, 0), NOERROR);
    EXPECT_EQ(Count(Signatures(), 0xFFCC), 0u);
    EXPECT_EQ(Count(Signatures(), 0xFFCD), 0u);
    // The text between the two markers stays, "<b>" included; the action removes the markers and
    // not what they enclose.
    EXPECT_EQ(Count(Signatures(), SIG_CD_TEXT), 3u);
}

// Setting PassthruHTML runs two rewrites, each written to the note: when the
// second fails at any lock, allocation or item append, the item is as it
// was before the first, in the note and as the item reads it next.
TEST_F(PropertyActionsTest, PassthruSetThatFailsLeavesTheItem) {
    const std::vector<Bytes> body = {cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"),
                                     cdbytes::Text("b"), cdbytes::Paragraph(), cdbytes::Text("c")};
    StoreBody(body, "Everything");
    // A run with no failure armed comes first. Its stored values are the yardstick for any later
    // run that reports success, even one in which a failure fired on the way.
    ASSERT_EQ(chunk_->SetPropertyNumber("PassthruHTML", 1), 1);
    const auto good = ItemValues(note_, "Body");
    const struct {
        const char* what;
        void (*arm)(int);
    } switches[] = {{"lock", PlatformTestFailLock},
                    {"allocation", PlatformTestFailAllocation},
                    {"item append", PlatformTestFailItemAppend}};
    for (const auto& s : switches) {
        // Round n makes the nth call of that kind fail, so raising n moves the failure through
        // both rewrites one call at a time. The loop ends at the first n that no call reaches; the
        // limit of 1000 stops it if that never happens.
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(s.what) + " " + std::to_string(n));
            ASSERT_LT(n, 1000);
            // Each round stores the body again because the round before may have rewritten it. The
            // snapshots are taken before the switch is armed, so the calls they make are not
            // counted.
            StoreBody(body, "Everything");
            const auto before = ItemValues(note_, "Body");
            const std::vector<WORD> read = Signatures();
            PlatformTestResetFailures();
            s.arm(n);
            const int done = chunk_->SetPropertyNumber("PassthruHTML", 1);
            // This has to be read before the reset below, which must itself come before the checks
            // so that an armed failure cannot strike while they read the item.
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            if (done) {
                EXPECT_EQ(ItemValues(note_, "Body"), good);
            } else {
                // A refusal is accepted only if the armed failure really fired; otherwise the
                // action failed for some other reason.
                EXPECT_TRUE(fired);
                EXPECT_NE(chunk_->last_error, 0);
                EXPECT_EQ(ItemValues(note_, "Body"), before);
                // The item's next action reads what the note holds (a list
                // whose own load failed reads as nothing).
                const body_context* kept = item_->internal->pending;
                if (!kept || kept->status == NOERROR) {
                    EXPECT_EQ(Signatures(), read);
                }
            }
            // A failed check ends the loop as well, so one broken round is not repeated for
            // hundreds of values of n. HasFailure stays true from then on, which leaves each
            // remaining switch a single round.
            if (HasFailure() || !fired) break;
        }
    }
}

// FileSize sums the sizes of every file hotspot's attachment; FileName
// answers the first.
TEST_F(PropertyActionsTest, FileSizeSumsAttachments) {
    // The files hold 5 and 7 bytes, so the sum is "12", which neither file could give alone.
    const std::string one = dir_.File("one.txt"), two = dir_.File("two.txt");
    { FILE* f = std::fopen(one.c_str(), "wb"); std::fputs("12345", f); std::fclose(f); }
    { FILE* f = std::fopen(two.c_str(), "wb"); std::fputs("1234567", f); std::fclose(f); }
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, one.c_str(), "one.txt", 0), NOERROR);
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, two.c_str(), "two.txt", 0), NOERROR);
    // Each hotspot carries the stored and the original name, here the same: 7 + 1 + 7 + 1 = 16
    // bytes. The names match those the files were attached under, which ties each hotspot to its
    // attachment.
    StoreBody({cdbytes::HotspotBegin(0xFFA9, 4, 0, HotspotData(std::string("one.txt\0one.txt\0", 16))),
               cdbytes::Text("1"), cdbytes::HotspotEnd(0xAA),
               cdbytes::HotspotBegin(0xFFA9, 4, 0, HotspotData(std::string("two.txt\0two.txt\0", 16))),
               cdbytes::Text("2"), cdbytes::HotspotEnd(0xAA)},
              "Everything");
    ClearAnswers();
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_FILE_SIZE, PROPERTY_FILE_NAME), NOERROR);
    EXPECT_STREQ(session_->property_text, "12");
    ClearAnswers();
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_FILE_NAME, PROPERTY_FILE_NAME), NOERROR);
    EXPECT_STREQ(session_->main_scratch, "one.txt");
    DWORD* date = session_->internal->generation.file_date_answer;
    // The date is written to the generation state as two words, not to a text buffer, so
    // ClearAnswers does not reset it and it is zeroed by hand. One nonzero word is enough to show
    // that a date was found.
    date[0] = date[1] = 0;
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_FILE_DATE, PROPERTY_FILE_NAME), NOERROR);
    EXPECT_TRUE(date[0] || date[1]);
}

// Graphic offset: the graphic's own position pair when the walk stops at a
// text record; the name form carries the note's UNID.
TEST_F(PropertyActionsTest, GraphicOffsetAndName) {
    StoreBody({cdbytes::Text("a"), pb::Graphic(10, 10, 0, 0), pb::ImageHeader(2, 10, 10, 1), cdbytes::Text("b")},
              "Everything");
    ClearAnswers();
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_GRAPHIC_OFFSET), NOERROR);
    const record_storage* graphic = nullptr;
    // The expected text is built from the position that the engine itself keeps with the loaded
    // record, so the test does not depend on where the graphic happens to be stored.
    for (record_storage* n = item_->internal->pending->records; n; n = n->next)
        if (n->signature == SIG_CD_GRAPHIC) graphic = n;
    ASSERT_NE(graphic, nullptr);
    ASSERT_NE(graphic->side_data, nullptr);
    const record_position_info* pair = static_cast<const record_position_info*>(graphic->side_data);
    char expected[64];
    // The sequence is printed in decimal and the offset in hexadecimal, so sequence 0 and offset
    // 26 would read "0.1a".
    std::snprintf(expected, sizeof expected, "%d.%x", int(pair->sequence), unsigned(pair->offset));
    EXPECT_STREQ(session_->main_scratch, expected);

    ORIGINATORID oid{};
    NSFNoteGetInfo(note_, _NOTE_OID, &oid);
    ClearAnswers();
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_GRAPHIC_NAME), NOERROR);
    // Here both numbers are padded to six digits and the offset is in capitals: sequence 1 and
    // offset 26 would give "00000100001A". The note's identifier follows, second word before the
    // first.
    std::snprintf(expected, sizeof expected, "_2_%.6d%.6X%.8lX%.8lX", int(pair->sequence), unsigned(pair->offset),
                  static_cast<unsigned long>(oid.Note.Innards[1]), static_cast<unsigned long>(oid.Note.Innards[0]));
    EXPECT_STREQ(session_->main_scratch, expected);
}

// Text envelopes: the BEGIN and END around text and the colour records
// inside are dropped, inside a link made from the chunk's event data.
TEST_F(PropertyActionsTest, TextEnvelopesAreDropped) {
    StoreBody({cdbytes::Begin(0xFF85), pb::Colour(0xD2, 1, 2, 3), cdbytes::Text("a"), cdbytes::End(0xFF85)},
              "Everything");
    chunk_->event_slots[0] = strdup("http://example.com");
    EXPECT_EQ(Run(PROPERTY_ACTION_TEXT_ENVELOPE, 0, 0, "link"), NOERROR);
    const std::vector<WORD> kept = Signatures();
    EXPECT_EQ(Count(kept, 0xD2), 0u);
    for (const Record& r : Output()) {
        // Word 4 of a BEGIN or END names the kind of record it encloses. Envelopes around other
        // kinds may stay, so just those naming 0xFF85 are ruled out.
        if (r.signature == SIG_CD_BEGIN || r.signature == SIG_CD_END) {
            EXPECT_NE(Word(r, 4), 0xFF85);
        }
    }
    // The stored body has no hotspot, so a single 0xAE shows that the link was added and closed
    // once.
    EXPECT_EQ(Count(kept, 0xAE), 1u);
}

// AnchorText set with a text longer than the engine's work area: the
// record is built in a block of its own size.
TEST_F(PropertyActionsTest, AnchorTextSetLongerThanTheWorkArea) {
    StoreBody({cdbytes::Text("a"), pb::Anchor("old")}, "Everything");
    const std::string text(6000, 'k');
    // p2 is 0 because this action takes the whole of text1 up to its NUL; word 4 of the record
    // then has to hold the full 6000.
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_ANCHOR_TEXT, 0, 0, text.c_str()), NOERROR);
    const std::vector<Record> anchors = Of(SIG_CD_ANCHOR);
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(Word(anchors[0], 4), 6000);
    EXPECT_EQ(TextAt(anchors[0], 12, 6000), text);
    ExpectStoredItemWalks();
}

// SetText: the first text takes the new text, later texts go.
TEST_F(PropertyActionsTest, SetTextReplacesTheTexts) {
    StoreBody({cdbytes::Paragraph(), cdbytes::Text("old"), cdbytes::Text("more"), cdbytes::Paragraph()},
              "Everything");
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_TEXT, 0, 3, "new"), NOERROR);
    std::vector<std::string> texts;
    for (const Record& r : Of(SIG_CD_TEXT))
        if (r.bytes.size() > 8) texts.push_back(TextAt(r, 8, r.bytes.size() - 8));
    ASSERT_EQ(texts.size(), 1u);
    // Comparing the first three letters leaves room for bytes that may follow the text inside the
    // record.
    EXPECT_EQ(texts[0].substr(0, 3), "new");
    ExpectStoredItemWalks();
}

// SetText with a highlight-only font closes the envelope it opens.
TEST_F(PropertyActionsTest, SetTextInAHighlightIsOneWholeEnvelope) {
    StoreBody({cdbytes::Text("old")}, "Everything");
    // ProcessChunk is called directly because Run has no parameter for the font, which is the
    // argument after the text.
    EXPECT_EQ(ProcessChunk(chunk_, item_->note_handle, item_->item_name, PROPERTY_ACTION_SET_TEXT, 0, 3, 0, 0,
                           const_cast<char*>("new"), const_cast<char*>("HighlightPink"), 0, nullptr, nullptr),
              NOERROR);
    EXPECT_EQ(Signatures(), (std::vector<WORD>{SIG_CD_BEGIN, SIG_CD_TEXT, SIG_CD_TEXTCOLOR, SIG_CD_END}));
    const std::vector<Record> colours = Of(SIG_CD_TEXTCOLOR);
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_NE(Word(colours[0], 2), 0) << "the highlight word";
    ExpectStoredItemWalks();
}

// SetText opens a paragraph left pending before its text: the default
// paragraph and reference go first, once.
TEST_F(PropertyActionsTest, SetTextOpensAPendingParagraphFirst) {
    const Bytes old = cdbytes::Text("old");
    // The two rounds differ only in the flag, so the paragraph and reference written in the second
    // must come from it.
    for (DWORD pending : {0u, 1u}) {
        SCOPED_TRACE(pending);
        // RunPropertyCase is called on a single record here so that the pending flag can be set
        // beforehand. The test therefore fills in the parts of the state that ProcessChunk is not
        // there to provide: session, sink, item, action and text.
        std::unique_ptr<chunk_process_state> context(new chunk_process_state());
        context->session = session_;
        context->sink.session = session_;
        context->sink.item = item_;
        context->chunk_item = item_;
        context->action = PROPERTY_ACTION_SET_TEXT;
        context->text1 = "new";
        context->p2 = 3;
        // These two records are written out as they stand when the flag is set, so they need a
        // valid signature and length. Without them the written list could not be walked or
        // compared.
        context->current_paragraph.Header.Signature = static_cast<BYTE>(SIG_CD_PARAGRAPH);
        context->current_paragraph.Header.Length = sizeof(CDPARAGRAPH);
        context->default_pabref.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
        context->default_pabref.Header.Length = sizeof(CDPABREFERENCE);
        context->default_pabref.PABID = 1;
        context->sink.pending_paragraph_flag = pending;
        const BYTE* record = old.data();
        DWORD length = static_cast<DWORD>(old.size());
        tarvo_allocation* temporary = nullptr;
        bool leave = false;
        WORD status = NOERROR;
        RunPropertyCase(context.get(), SIG_CD_TEXT, record, length, temporary, leave, status);
        EXPECT_EQ(status, NOERROR);
        EXPECT_FALSE(leave);
        // The handler changes the caller's length, and a length of 0 means that nothing of the
        // incoming record is passed on. The new text has already gone to the output by then.
        EXPECT_EQ(length, 0u) << "the old text goes";
        std::vector<WORD> written;
        body_context* output = item_->internal->output;
        // The output may be null when nothing was written; the list is then empty and the
        // comparison below reports it.
        for (record_storage* node = output ? GetNextCDRecord(output, nullptr) : nullptr; node;
             node = GetNextCDRecord(output, node))
            written.push_back(node->signature);
        const std::vector<WORD> expected =
            pending ? std::vector<WORD>{SIG_CD_PARAGRAPH, SIG_CD_PABREFERENCE, SIG_CD_TEXT}
                    : std::vector<WORD>{SIG_CD_TEXT};
        EXPECT_EQ(written, expected);
        // The flag has to be cleared once the paragraph is out, or the next text would open it a
        // second time.
        EXPECT_EQ(context->sink.pending_paragraph_flag, 0u);
        // The written records are dropped and the pointer is cleared, so that the second round
        // starts without output and does not add to the list of the first.
        DeleteBodyContext(session_, item_->internal->output);
        item_->internal->output = nullptr;
    }
}

// Graphic size and pixel setters change every graphic in place.
TEST_F(PropertyActionsTest, GraphicSettersChangeTheGraphic) {
    StoreBody({cdbytes::Text("a"), pb::Graphic(10, 20, 0, 1), cdbytes::Text("b")}, "Everything");
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_GRAPHIC_HEIGHT, 0, 777), NOERROR);
    std::vector<Record> graphics = Of(SIG_CD_GRAPHIC);
    ASSERT_EQ(graphics.size(), 1u);
    // The height is stored at word 10 and the width at word 8. Word 24 becomes 1 when the height
    // is set to 777 and returns to 0 when the width is set to 0, so a zero size does more than
    // store a number.
    EXPECT_EQ(Word(graphics[0], 10), 777);
    EXPECT_EQ(Word(graphics[0], 24), 1);
    EXPECT_EQ(graphics[0].bytes[26], 2);
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_GRAPHIC_WIDTH, 0, 0), NOERROR);
    graphics = Of(SIG_CD_GRAPHIC);
    EXPECT_EQ(Word(graphics[0], 8), 0);
    EXPECT_EQ(Word(graphics[0], 24), 0);
    EXPECT_EQ(Run(PROPERTY_ACTION_SET_IMAGE_IN_PIXELS, 0, 1), NOERROR);
    // The pixel choice is bit 0 of byte 27, so the check masks out the other bits.
    EXPECT_EQ(Of(SIG_CD_GRAPHIC)[0].bytes[27] & 1, 1);
}

// The paragraph style copies at most the 92 bytes of a definition record.
TEST_F(PropertyActionsTest, ParagraphStyleOfALongDefinition) {
    Bytes definition = cdbytes::PabDefinition(3);
    definition.resize(definition.size() + 200, 0x5A);
    // The length word at offset 2 has to grow with the record. Otherwise the 200 added bytes would
    // be taken for the start of the next record and the long definition would not be tested.
    pb::PutWordAt(definition, 2, static_cast<uint16_t>(definition.size()));
    StoreBody({definition, cdbytes::PabReference(3), cdbytes::Text("a")}, "Everything");
    ClearAnswers();
    EXPECT_EQ(Run(PROPERTY_ACTION_GET_PARAGRAPH_STYLE), NOERROR);
    EXPECT_NE(session_->property_text[0], '\0');
}

}  // namespace
