// The chunk's properties by name: lookup, answer kinds, the properties the
// chunk answers itself, the setters' refusals and the text answer's copy.
#include "engine/chunk_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/chunk_properties_table.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/message_capture.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rich_text_bytes.h"

namespace {

using cdbytes::Bytes;

// Only the beginning of each message; the tests append the property's name and the closing quote.
const char kReadOnly[] = "@Dovra: Unable to set read-only property '";
const char kNoHandler[] = "@Dovra: No handler enabled to set property '";

// LMBCS: 'a', the euro sign (group 0x14, two bytes), 'b'.
const char kEuroText[] = "a\x14\x20\xAC" "b";

class ChunkPropertiesTest : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        // The item opens with a paragraph style definition and a reference to it, which gives
        // PABID something to answer, and the first text is "Hello", the one that Text reads.
        const Bytes value = cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::PabReference(1),
                                              cdbytes::Text("Hello"), cdbytes::Paragraph(), cdbytes::Text("World")});
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        chunk_ = item_->DefineChunk("Everything");
        ASSERT_NE(chunk_, nullptr);
    }
    // Taken down in the reverse of the order in which they were made: the chunk came from the
    // item, and the item was given the session. The base fixture goes last, since the item was
    // connected to its note.
    void TearDown() override {
        delete chunk_;
        delete item_;
        delete session_;
        NoteFixture::TearDown();
    }

    // Reads a property as text into a buffer one byte larger than the size it announces. That last
    // byte must still be '#' afterwards, so every read through this helper also checks for writing
    // past the end.
    std::string Text(const char* name, WORD size = 256, int* length = nullptr) {
        std::vector<char> buffer(size + 1u, '#');
        int copied = chunk_->GetPropertyText(name, buffer.data(), size);
        if (length) *length = copied;
        EXPECT_EQ(buffer[size], '#') << name << ": a byte past the buffer";
        return std::string(buffer.data());
    }

    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
    TarvoRTChunk* chunk_ = nullptr;
};

TEST_F(ChunkPropertiesTest, UnknownNamesReadEmptyAndSetSilently) {
    MessageCapture messages;
    messages.Start();
    // Starts at -1, which no check expects, so a length of 0 is known to have come from the call.
    int length = -1;
    EXPECT_EQ(Text("NoSuchProperty", 16, &length), "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(chunk_->GetPropertyNumber("NoSuchProperty"), 0.0);
    EXPECT_EQ(chunk_->SetPropertyNumber("NoSuchProperty", 1), 0);
    EXPECT_EQ(chunk_->SetPropertyText("NoSuchProperty", "x", 0), 0);
    EXPECT_TRUE(CapturedMessages().empty());
}

TEST_F(ChunkPropertiesTest, SearchOptionsReadAndSetOneAtATime) {
    const char* const options[] = {"AccentSensitive",      "CaseSensitive",        "RegularExpression",
                                   "SearchWordBoundaries", "SetImpliedProperties", "TextWildcards"};
    // Read before anything is set: accent sensitivity is on in a new chunk. The next line also
    // shows that names match in any case.
    EXPECT_EQ(chunk_->GetPropertyNumber("AccentSensitive"), 1.0);
    EXPECT_EQ(Text("accentsensitive"), "1.000000");
    for (const char* option : options) {
        SCOPED_TRACE(option);
        // All the options go to 0 before one is set to 1, so two names sharing a field would show
        // up as a second 1 in the loop below.
        for (const char* other : options) chunk_->SetPropertyNumber(other, 0);
        EXPECT_EQ(chunk_->SetPropertyNumber(option, 1), 1);
        for (const char* other : options) {
            SCOPED_TRACE(other);
            const bool same = std::strcmp(other, option) == 0;
            EXPECT_EQ(chunk_->GetPropertyNumber(other), same ? 1.0 : 0.0);
            int length = -1;
            EXPECT_EQ(Text(other, 256, &length), same ? "1.000000" : "0.000000");
            // The options print as text, yet the returned length stays 0, so a caller cannot use
            // it to tell whether the buffer holds something.
            EXPECT_EQ(length, 0);
        }
    }
    // These look at the fields directly. The last pass of the loop cleared everything and then set
    // TextWildcards, the last name in the list.
    EXPECT_EQ(chunk_->CaseSensitive, 0);
    EXPECT_EQ(chunk_->TextWildcards, 1);
}

TEST_F(ChunkPropertiesTest, ChunkAnswersItsDefinitionExistsAndTargetNumbers) {
    int length = -1;
    EXPECT_EQ(Text("Definition", 256, &length), "Everything");
    EXPECT_EQ(length, 0) << "the definition is not counted as an engine answer";
    // A size of 6 leaves five characters and the NUL, hence "Every".
    EXPECT_EQ(Text("Definition", 6), "Every");
    EXPECT_EQ(chunk_->GetPropertyNumber("Definition"), 0.0);

    EXPECT_EQ(chunk_->GetPropertyNumber("Exists"), 1.0);
    EXPECT_EQ(Text("Exists"), "1.000000");
    // No cell has been visited, so all three read 0. The text printed for the caller is
    // "0.000000", while property_text keeps the plain "0".
    for (const char* name : {"TargetColumn", "TargetRow", "TargetNth"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(chunk_->GetPropertyNumber(name), 0.0);
        EXPECT_EQ(Text(name), "0.000000");
        EXPECT_STREQ(session_->property_text, "0");
    }

    // The item has no table, but defining the chunk still succeeds. Absence is reported by Exists,
    // not by a null pointer.
    TarvoRTChunk* missing = item_->DefineChunk("Table 1");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetPropertyNumber("Exists"), 0.0);
    delete missing;
}

// Rows the engine answers: the answer place is emptied first, so an action
// without a case yet reads empty, and the kinds print as the table says.
TEST_F(ChunkPropertiesTest, EngineAnswersByKind) {
    // number is what GetPropertyNumber gives and text what GetPropertyText gives for the same row.
    // The two need not agree: the text "Hello" reads as number 0.
    struct Case {
        const char* name;
        double number;
        const char* text;
    } cases[] = {
        {"FirstRecord", 1, "1"},      // the first record of the item
        {"ContainsText", 1, "1"},     // "%u"
        {"ContainsSomething", 1, "1"},
        {"PABID", 1, "1"},            // the first definition's; text and number agree
        {"RecordType", 0, "0"},
        {"FileSize", 0, ""},          // scratch 3 as it stands
        {"HotspotBorder", 0, ""},     // scratch 1: "TRUE" or not
        {"CellIsMerged", 0, ""},
        {"Text", 0, "Hello"},         // the return text
        {"FileName", 0, ""},          // no file in the chunk
        {"FontColor", 0, "Black"},    // scratch 3 from the text's font
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "TRUE" is put where a yes-or-no answer is read from, so a place that was not emptied
        // would turn HotspotBorder or CellIsMerged into something other than 0.
        std::strcpy(session_->main_scratch, "TRUE");
        std::strcpy(session_->property_text, "TRUE");
        std::strcpy(session_->return_text, "stale");
        EXPECT_EQ(chunk_->GetPropertyNumber(c.name), c.number);
        // Filled again because the number query has already been through these places; the text
        // query must empty them on its own account.
        std::strcpy(session_->main_scratch, "stale");
        std::strcpy(session_->property_text, "stale");
        std::strcpy(session_->return_text, "stale");
        int length = -1;
        EXPECT_EQ(Text(c.name, 256, &length), c.text);
        // Only the text kinds give a length.
        const bool textKind = std::strcmp(c.name, "Text") == 0 || std::strcmp(c.name, "FontColor") == 0;
        EXPECT_EQ(length, textKind ? static_cast<int>(std::strlen(c.text)) : 0);
    }
}

TEST_F(ChunkPropertiesTest, ChunkHandledRowsTheChunkDoesNotAnswerReadEmpty) {
    for (const char* name : {"CellColor", "Font", "FontFace", "LinkAnchorText", "PopupText", "TargetType",
                             "UnformattedText", "UnzoomedDefinition", "SimpleParagraphStyle"}) {
        SCOPED_TRACE(name);
        // All three answer places hold old text, so an empty result shows that none of them was
        // passed on.
        std::strcpy(session_->return_text, "stale");
        std::strcpy(session_->main_scratch, "stale");
        std::strcpy(session_->property_text, "stale");
        EXPECT_EQ(Text(name), "");
        EXPECT_EQ(chunk_->GetPropertyNumber(name), 0.0);
        EXPECT_EQ(chunk_->SetPropertyText(name, "x", 1), 0);
    }
}

// Both setters must refuse in the same way: 0 as the result, one message, and that message left in
// return_text as well. Which prefix is used tells a read-only row from one that merely has no
// handler.
TEST_F(ChunkPropertiesTest, SettersRefuseReadOnlyAndHandlerlessRowsWithAMessage) {
    struct Case {
        const char* name;
        const char* message;  // null: refused without one
    } cases[] = {
        {"LinkURL", kReadOnly},          {"FileName", kReadOnly},   {"Definition", kReadOnly},
        {"Exists", kReadOnly},           {"PABID", kReadOnly},      {"GraphicHeight", kNoHandler},
        {"PointSize", kNoHandler},       {"HotspotBorder", kNoHandler}, {"TableFitToWindow", kNoHandler},
        {"ImageInPixels", kNoHandler},   {"GraphicWidth", kNoHandler},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = std::string(c.message) + c.name + "'";
        for (int asText = 0; asText < 2; ++asText) {
            // A new capture for each call, so that exactly one message is expected every time.
            MessageCapture messages;
            messages.Start();
            const int result =
                asText ? chunk_->SetPropertyText(c.name, "1", 1) : chunk_->SetPropertyNumber(c.name, 1);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(CapturedMessages(), std::vector<std::string>{expected});
            EXPECT_STREQ(session_->return_text, expected.c_str());
        }
    }
}

// The name is found whatever its case, but the message quotes the table's row: "linkurl" comes
// back as "LinkURL".
TEST_F(ChunkPropertiesTest, RefusalsNameTheRowAsTheTableSpellsIt) {
    MessageCapture messages;
    messages.Start();
    EXPECT_EQ(chunk_->SetPropertyNumber("linkurl", 1), 0);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{std::string(kReadOnly) + "LinkURL'"});
}

// With a null text the first argument is taken as a whole "Name=value" string. This path looks for
// a row with a set action, so it behaves differently from the named setters: "CaseSensitive=1" is
// turned down here, although SetPropertyNumber can set that option.
TEST_F(ChunkPropertiesTest, PropertyStringSetsTheFirstSettableRowItNames) {
    MessageCapture messages;
    messages.Start();
    EXPECT_EQ(chunk_->SetPropertyText("Nothing", nullptr, 0), 0) << "no '='";
    EXPECT_EQ(chunk_->SetPropertyText("Unknown=1", nullptr, 0), 0);
    EXPECT_EQ(chunk_->SetPropertyText("CaseSensitive=1", nullptr, 0), 0) << "no set action";
    EXPECT_EQ(chunk_->CaseSensitive, 0);
    // A read-only row with a set action is set this way without a message.
    EXPECT_EQ(chunk_->SetPropertyText("LinkURL=http://x", nullptr, 0), 1);
    EXPECT_TRUE(CapturedMessages().empty());
}

TEST_F(ChunkPropertiesTest, ActionFormulaCompileErrorIsReported) {
    MessageCapture messages;
    messages.Start();
    // The call is left open, so the formula cannot compile, and the setter gives 0.
    EXPECT_EQ(chunk_->SetPropertyText("ActionFormula", "@If(", 0), 0);
    ASSERT_EQ(CapturedMessages().size(), 1u);
    // rfind with position 0 matches only at the very beginning, so this is a test for the prefix.
    // The next check asks for some text after it.
    EXPECT_EQ(CapturedMessages()[0].rfind("Dovra: ", 0), 0u) << CapturedMessages()[0];
    EXPECT_GT(CapturedMessages()[0].size(), std::strlen("Dovra: "));
}

// Success here means that the formula compiled. The chunk holds no hotspot to carry it, so reading
// it back gives nothing.
TEST_F(ChunkPropertiesTest, ActionFormulaCompilesAndReadsEmptyWithoutAHotspot) {
    EXPECT_EQ(chunk_->SetPropertyText("ActionFormula", "1 + 2", 0), 1);
    int length = -1;
    EXPECT_EQ(Text("ActionFormula", 64, &length), "");
    EXPECT_EQ(length, 0);
}

TEST_F(ChunkPropertiesTest, NumbersAsked) {
    // 65537 is 0x10001, and its low 16 bits are 1, the value found in the field afterwards. A
    // multiple of 65536 would be kept as 0.
    EXPECT_EQ(chunk_->SetPropertyNumber("CaseSensitive", 65537), 1) << "kept as a 16-bit word";
    EXPECT_EQ(chunk_->CaseSensitive, 1);
    EXPECT_EQ(chunk_->SetPropertyNumber("TargetType", 1), 0) << "chunk-handled, not settable";
}

TEST_F(ChunkPropertiesTest, SetTextNeedsASubDefinition) {
    for (const char* subDefinition : {static_cast<const char*>(nullptr), ""}) {
        // A value that no outcome here would leave, so finding 77 again means the call returned
        // before any action could store its status.
        chunk_->last_error = 77;
        EXPECT_EQ(chunk_->SetText(subDefinition, "new", 0, nullptr), 0);
        EXPECT_EQ(chunk_->last_error, 77) << "nothing ran";
    }
}

// The action takes the text's bytes as a word: a text longer than 65,535
// bytes, however its length is given, is refused and the item stays; one
// that fits is set whole. The refusals come first: they leave the item.
TEST_F(ChunkPropertiesTest, SetTextPastAWordIsRefused) {
    const std::string euro = LmbcsFromUtf8("\xE2\x82\xAC");
    // The sums below rest on this: one euro sign takes three bytes, so a count of characters can
    // fit a word when their bytes do not.
    ASSERT_EQ(euro.size(), 3u);
    // One byte more than a word can hold. Cut to 16 bits, this length would become 0.
    const std::string plain(65536, 'x');
    const std::string euros = RepeatedLmbcs("\xE2\x82\xAC", 21846);  // 65,538 bytes, no NUL
    const std::string fitting = RepeatedLmbcs("\xE2\x82\xAC", 300);
    // length counts characters and set counts bytes: 300 euro signs are 900 bytes, and the first
    // 20 are 60. The second case counts 21,846 characters, well within a word, but its 65,538
    // bytes are too many.
    const struct Case {
        const char* what;
        const std::string* text;
        WORD length;  // characters; 0: up to the NUL
        WORD status;
        size_t set;  // bytes the item's text holds afterwards
    } cases[] = {
        {"65,536 bytes up to the NUL", &plain, 0, STATUS_BAD_ARGUMENT, 0},
        {"21,846 three-byte characters counted", &euros, 21846, STATUS_BAD_ARGUMENT, 0},
        {"65,535 characters counted, a word of them", &euros, 0xFFFF, STATUS_BAD_ARGUMENT, 0},
        {"300 three-byte characters counted", &fitting, 300, NOERROR, 900},
        {"the first 20 of them", &fitting, 20, NOERROR, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, because the fitting ones change the item.
        const auto before = ItemValues(note_, "Body");
        EXPECT_EQ(chunk_->SetText("Text 1", c.text->c_str(), c.length, nullptr), c.status);
        EXPECT_EQ(chunk_->last_error, c.status);
        if (c.status != NOERROR) {
            EXPECT_EQ(ItemValues(note_, "Body"), before);
        } else {
            std::vector<char> buffer(2048);
            const int got = chunk_->GetText("Text 1", buffer.data(), buffer.size(), 0, nullptr);
            // The count is checked before the conversion, since a negative int turned into size_t
            // would become an enormous length. The comparison covers exactly the bytes that the
            // case says were set.
            EXPECT_EQ(std::string(buffer.data(), got > 0 ? size_t(got) : 0), c.text->substr(0, c.set));
        }
    }
}

TEST_F(ChunkPropertiesTest, GetTextEmptiesItsPlacesAndTheBuffer) {
    std::strcpy(session_->main_scratch, "stale");
    std::strcpy(session_->return_text, "stale");
    // The length is made stale along with the text: an answer of 5 for "Hello" must come from this
    // query, and 5 would also be the length of the old text, so the buffer is compared as well.
    session_->return_text_length = 5;
    char buffer[8] = "xxxxxxx";
    // The stale text goes; the chunk's own text is the answer.
    EXPECT_EQ(chunk_->GetText("Text 1", buffer, sizeof buffer, 0, nullptr), 5);
    EXPECT_STREQ(buffer, "Hello");
    EXPECT_STREQ(session_->main_scratch, "");
    // With no buffer and no room the answer is 0, even though the chunk has text.
    EXPECT_EQ(chunk_->GetText("Text 1", nullptr, 0, 0, nullptr), 0);
}

// The text answer is copied by bytes, cut at a whole character, so that it
// and its NUL fit: a counted-in-characters copy gave "a\x14" for the whole
// text, and a full buffer took a NUL one byte past its end.
TEST(ChunkTextAnswer, CopiesWholeCharactersWithinTheBuffer) {
    // Room for the NUL comes off first. Size 5 leaves four bytes, just enough for 'a' and the
    // three-byte euro sign; size 4 leaves three, where the euro sign would be split, so only 'a'
    // is copied. Size 1 holds the NUL alone.
    const std::string whole = kEuroText;  // 5 bytes, 3 characters
    struct Case {
        WORD size;
        std::string expected;
    } cases[] = {
        {64, whole}, {6, whole}, {5, "a\x14\x20\xAC"}, {4, "a"}, {3, "a"}, {2, "a"}, {1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> buffer(c.size + 1u, '#');
        const int copied = CopyChunkTextAnswer(kEuroText, sizeof kEuroText, buffer.data(), c.size);
        EXPECT_EQ(copied, static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        // The copied count leaves out the NUL, so it can be at most one less than the size.
        EXPECT_LE(static_cast<size_t>(copied), c.size - 1u);
        EXPECT_EQ(buffer[c.size], '#') << "a byte past the buffer";
    }
    // With size 0 there is no room even for the NUL, so the byte has to stay as it was.
    char untouched = '#';
    EXPECT_EQ(CopyChunkTextAnswer(kEuroText, sizeof kEuroText, &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(ChunkTextAnswer, ReadsNothingPastAnUnendedAnswer) {
    const char answer[4] = {'a', 'b', 'c', 'd'};  // no NUL within its place
    char buffer[16];
    // The second argument bounds the reading: four bytes are taken although no NUL ends them, and
    // the copy gets its own.
    EXPECT_EQ(CopyChunkTextAnswer(answer, sizeof answer, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "abcd");
}

TEST_F(ChunkPropertiesTest, DefinitionWithMultiByteTextIsCutWhole) {
    TarvoRTChunk* chunk = item_->DefineChunk((std::string("Text Starts \"") + kEuroText + "\" 1").c_str());
    ASSERT_NE(chunk, nullptr);
    // The position is looked up in the definition as the chunk holds it, so the test does not
    // depend on that being spelled exactly as it was passed in.
    const std::string definition = chunk->definition;
    const size_t euro = definition.find('\x14');
    ASSERT_NE(euro, std::string::npos);
    // Room for 'a' and the euro's first byte only.
    std::vector<char> buffer(euro + 3, '#');
    // One byte less than the buffer, leaving the last as a guard. After the NUL there is room for
    // euro + 1 bytes, which would end on the lead byte 0x14; the copy must stop before it.
    const WORD size = static_cast<WORD>(euro + 2);
    chunk->GetPropertyText("Definition", buffer.data(), size);
    EXPECT_EQ(std::string(buffer.data()), definition.substr(0, euro));
    EXPECT_EQ(buffer[size], '#');
    delete chunk;
}

}  // namespace
