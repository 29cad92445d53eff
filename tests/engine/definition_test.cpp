// Chunk definitions: the parsers, the printer that must agree with them, the
// match test, and the item's DefineChunk on texts that do not parse or print.
#include "engine/definition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/target_types.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/same_chain.h"

namespace {

// One entry of an occurrence list as the parser stores it. A single number has a range_end of 0,
// so "3" is {3, 0} and "3-5" is {3, 5}. A range written backwards is kept as read: "5-3" is {5,
// 3}.
struct Occurrence {
    WORD value;
    WORD range_end;
};

// A step as the cases write it. A null match text means none.
struct Step {
    // This field order is what the brace initialisers in the case tables rely on, and a row that
    // stops early takes the defaults below. A new field therefore belongs at the end.
    WORD relation;
    WORD target;
    std::vector<Occurrence> occurrences;  // empty: every occurrence
    // Null and "" are different expectations: null adds nothing to the description, while "" adds
    // " text <>".
    const char* match_text = nullptr;
    WORD match_kind = 0;
    DWORD quoted = 0;
};

// Turns a parsed chain into text so that a failed comparison shows both chains in full. The
// overload for the expected steps must build exactly the same format, so a change to one has to be
// made in the other.
std::string Describe(const chunkdef_info* steps) {
    std::string text;
    for (const chunkdef_info* step = steps; step; step = step->next) {
        text += "[rel " + std::to_string(step->relation) + " type " + std::to_string(step->target_type) + " kind " +
                std::to_string(step->match_kind) + " quoted " + std::to_string(step->quoted);
        if (step->match_text) text += " text <" + std::string(step->match_text) + ">";
        text += " occ";
        // The second bound keeps the loop inside the fixed arrays even when a wrong
        // occurrence_count comes out of the parser.
        for (int i = 0; i < step->occurrence_count && i < DEFINITION_OCCURRENCES_MAX; ++i)
            text += " " + std::to_string(step->occurrences[i]) + "-" + std::to_string(step->range_ends[i]);
        text += "]";
    }
    return text;
}

std::string Describe(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& step : steps) {
        text += "[rel " + std::to_string(step.relation) + " type " + std::to_string(step.target) + " kind " +
                std::to_string(step.match_kind) + " quoted " + std::to_string(step.quoted);
        if (step.match_text) text += " text <" + std::string(step.match_text) + ">";
        text += " occ";
        // An empty list leaves " occ" with nothing after it, which is what the other overload
        // gives for an occurrence_count of 0. That is how "every occurrence" is compared.
        for (const Occurrence& o : step.occurrences)
            text += " " + std::to_string(o.value) + "-" + std::to_string(o.range_end);
        text += "]";
    }
    return text;
}

// Owns a parsed chain.
struct Parsed {
    STATUS status = 0;
    chunkdef_info* steps = nullptr;
    // Neither 0 nor 1, so a parser that returns without setting the flag fails the comparison in
    // the case tables.
    DWORD simple = 99;
    // Also runs after a refused parse, when steps is still null, so FreeDefinitionSteps has to
    // accept null. The object owns the chain and is filled in place through a pointer; a copy
    // would free the same steps a second time.
    ~Parsed() { FreeDefinitionSteps(steps); }
};

using Parser = STATUS (*)(LSXLsiSession*, const chunkdef_info*, const char*, chunkdef_info**, DWORD*);

// Parses without a session. preceding stands for the step a definition refines: "Row 2" is refused
// without one and accepted after a table step.
void Parse(Parsed* out, const std::string& text, const chunkdef_info* preceding = nullptr,
           Parser parser = ParseDefinition) {
    out->status = parser(nullptr, preceding, text.c_str(), &out->steps, &out->simple);
}

// The chunk is built without its two constructor arguments and serves just to reach the member
// function; the steps to print come in as an argument.
STATUS Calculate(const chunkdef_info* steps, char* text, size_t size) {
    TarvoRTChunk chunk(nullptr, nullptr);
    return chunk.CalculateDefinition(steps, text, size);
}

std::string Print(const chunkdef_info* steps, STATUS* status = nullptr) {
    // Filled with 'x' rather than zeros, so the terminator that ends the returned string has to
    // come from the printer, also when it reports a failure.
    std::vector<char> text(SESSION_TEXT_SIZE, 'x');
    STATUS printed = Calculate(steps, text.data(), text.size());
    if (status) *status = printed;
    return text.data();
}

// A plain Table 1 step, for definitions that refine one.
chunkdef_info TableStep() {
    // The empty braces zero the whole step, so it has no match text, no neighbours in a chain and
    // no range end.
    chunkdef_info step{};
    step.relation = RELATION_CONTAINS;
    step.target_type = TARGETTYPE_TABLE;
    step.occurrence_count = 1;
    step.occurrences[0] = 1;
    return step;
}

const chunkdef_info kTable = TableStep();

struct ParseCase {
    const char* definition;
    const chunkdef_info* preceding;
    STATUS status;
    std::vector<Step> steps;
    DWORD simple;
};

// "Table 1" is 7 characters, so the padding brings the text to exactly DEFINITION_TEXT_MAX, the
// longest the parser takes. One more space makes kTooLong, which is refused for its length alone.
const std::string kLongest = "Table 1" + std::string(DEFINITION_TEXT_MAX - 7, ' ');
const std::string kTooLong = kLongest + " ";

// Occurrences(3) gives "Graphic 1,2,3", a list with exactly count entries.
std::string Occurrences(int count) {
    std::string list = "Graphic 1";
    for (int i = 2; i <= count; ++i) list += "," + std::to_string(i);
    return list;
}

// The entries expected for Occurrences(count): the values 1 to count, each without a range end.
std::vector<Occurrence> Ones(int count) {
    std::vector<Occurrence> list;
    for (int i = 1; i <= count; ++i) list.push_back({static_cast<WORD>(i), 0});
    return list;
}

// The row for this text expects Ones(100), so it holds only while DEFINITION_OCCURRENCES_MAX is
// 100. A change of the limit needs a change of that row.
const std::string kHundred = Occurrences(DEFINITION_OCCURRENCES_MAX);
const std::string kHundredAndOne = Occurrences(DEFINITION_OCCURRENCES_MAX + 1);

constexpr WORD kContains = RELATION_CONTAINS;

TEST(ParseDefinitionTest, Cases) {
    // In these rows the simple flag is 1 when each step is a Contains step with one occurrence and
    // no range that runs forward. "Row 5-3" stays simple because its end lies below its start,
    // while "Row 3-5", "Graphic 1," (two entries) and "Graphic *" do not. An empty definition is
    // simple, and a refused one gives 0 and no steps. Spaces matter: "Table " means Table 1 but
    // "Table" is refused, and "Table 1;" parses but "Table 1; " does not.
    const ParseCase cases[] = {
        {"", nullptr, NOERROR, {}, 1},
        {";;", nullptr, NOERROR, {}, 1},
        {"Table", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Table ", nullptr, NOERROR, {{kContains, TARGETTYPE_TABLE, {{1, 0}}}}, 1},
        {"Everything", nullptr, NOERROR, {{RELATION_EVERYTHING, 0, {}}}, 0},
        {"everything 3; Graphic 2", nullptr, NOERROR,
         {{RELATION_EVERYTHING, 0, {}}, {kContains, TARGETTYPE_GRAPHIC, {{2, 0}}}}, 0},
        {"Table 1;", nullptr, NOERROR, {{kContains, TARGETTYPE_TABLE, {{1, 0}}}}, 1},
        {"Table 1; ", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Table 1;;Graphic 2", nullptr, NOERROR,
         {{kContains, TARGETTYPE_TABLE, {{1, 0}}}, {kContains, TARGETTYPE_GRAPHIC, {{2, 0}}}}, 1},
        {"Table 2; Row 3-5", nullptr, NOERROR,
         {{kContains, TARGETTYPE_TABLE, {{2, 0}}}, {kContains, TARGETTYPE_ROW, {{3, 5}}}}, 0},
        {"Table 2; Row 5-3", nullptr, NOERROR,
         {{kContains, TARGETTYPE_TABLE, {{2, 0}}}, {kContains, TARGETTYPE_ROW, {{5, 3}}}}, 1},
        {"Inside Table 2; Row 3", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Row 2", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Row 2", &kTable, NOERROR, {{kContains, TARGETTYPE_ROW, {{2, 0}}}}, 1},
        {"Table 1; Column 2; Row 3", nullptr, NOERROR,
         {{kContains, TARGETTYPE_TABLE, {{1, 0}}},
          {kContains, TARGETTYPE_COLUMN, {{2, 0}}},
          {kContains, TARGETTYPE_ROW, {{3, 0}}}},
         1},
        {"Graphic 1; Column 2", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Inside Table 1", nullptr, NOERROR, {{RELATION_INSIDE, TARGETTYPE_TABLE, {{1, 0}}}}, 0},
        {"Outside Section", nullptr, NOERROR, {{RELATION_OUTSIDE, TARGETTYPE_SECTION, {{1, 0}}}}, 0},
        {"InsideTable 1", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Starts With Table 1", nullptr, NOERROR, {{RELATION_START, TARGETTYPE_TABLE, {{1, 0}}}}, 0},
        {"Ends With Table 2", nullptr, NOERROR, {{RELATION_END, TARGETTYPE_TABLE, {{2, 0}}}}, 0},
        {"Start Paragraph 4", nullptr, NOERROR, {{RELATION_START, TARGETTYPE_PARAGRAPH, {{4, 0}}}}, 0},
        {"Start With", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Contains Everything 2", nullptr, NOERROR, {{kContains, 0, {{2, 0}}}}, 1},
        {"Text STARTS 'Total' 2", nullptr, NOERROR,
         {{kContains, TARGETTYPE_TEXT, {{2, 0}}, "Total", MATCH_STARTS, 1}}, 1},
        {"text ends \"MiXed Case\"", nullptr, NOERROR,
         {{kContains, TARGETTYPE_TEXT, {{1, 0}}, "MiXed Case", MATCH_ENDS, 1}}, 1},
        {"Text Substring |a'b\"c| *", nullptr, NOERROR,
         {{kContains, TARGETTYPE_TEXT, {}, "a'b\"c", MATCH_SUBSTRING, 1}}, 0},
        {"Text 'abc", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {{1, 0}}, "abc", MATCH_EXACT, 1}}, 1},
        {"Text Whole '' 4", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {{4, 0}}, "", MATCH_EXACT, 1}}, 1},
        {"Text 'a;b'", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Text NAME 3", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {{3, 0}}}}, 1},
        {"Anchor ID 'top' 1", nullptr, NOERROR, {{kContains, TARGETTYPE_ANCHOR, {{1, 0}}, "top", MATCH_ID, 1}}, 1},
        {"Anchor Name 'top'", nullptr, NOERROR,
         {{kContains, TARGETTYPE_ANCHOR, {{1, 0}}, "top", MATCH_NAME, 1}}, 1},
        {"Graphic 1,3,5-7", nullptr, NOERROR, {{kContains, TARGETTYPE_GRAPHIC, {{1, 0}, {3, 0}, {5, 7}}}}, 0},
        {"Graphic 1,", nullptr, NOERROR, {{kContains, TARGETTYPE_GRAPHIC, {{1, 0}, {0, 0}}}}, 0},
        {"Graphic 5-, -4", nullptr, NOERROR, {{kContains, TARGETTYPE_GRAPHIC, {{5, 0}, {0, 4}}}}, 0},
        {"Graphic *", nullptr, NOERROR, {{kContains, TARGETTYPE_GRAPHIC, {}}}, 0},
        {"Graphic 2,*", nullptr, NOERROR, {{kContains, TARGETTYPE_GRAPHIC, {}}}, 0},
        {"Graphic 65535", nullptr, NOERROR, {{kContains, TARGETTYPE_GRAPHIC, {{65535, 0}}}}, 1},
        {"Graphic 65536", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Graphic 1-65536", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"ParagraphList 1", nullptr, NOERROR, {{kContains, TARGETTYPE_PARAGRAPHLIST, {{1, 0}}}}, 1},
        {"GraphicHotspot 1", nullptr, NOERROR, {{kContains, TARGETTYPE_GRAPHICHOTSPOT, {{1, 0}}}}, 1},
        {"ImageHotspot 2", nullptr, NOERROR, {{kContains, TARGETTYPE_GRAPHICHOTSPOT, {{2, 0}}}}, 1},
        {"HR 1", nullptr, NOERROR, {{kContains, TARGETTYPE_HR, {{1, 0}}}}, 1},
        {"HorizontalRule 2", nullptr, NOERROR, {{kContains, TARGETTYPE_HR, {{2, 0}}}}, 1},
        {"Layout 1", nullptr, NOERROR, {{kContains, TARGETTYPE_LAYOUTREGION, {{1, 0}}}}, 1},
        {"Widget 1", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {kLongest.c_str(), nullptr, NOERROR, {{kContains, TARGETTYPE_TABLE, {{1, 0}}}}, 1},
        {kTooLong.c_str(), nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {kHundred.c_str(), nullptr, NOERROR, {{kContains, TARGETTYPE_GRAPHIC, Ones(100)}}, 0},
        {kHundredAndOne.c_str(), nullptr, STATUS_BAD_ARGUMENT, {}, 0},
    };
    for (const ParseCase& c : cases) {
        // Declared inside the loop, so each case starts with no steps and the flag at 99, and its
        // chain is freed before the next case.
        Parsed parsed;
        Parse(&parsed, c.definition, c.preceding);
        // Cut to 40 characters because some definitions are as long as the parser allows and would
        // flood the failure message.
        std::string label = std::string(c.definition).substr(0, 40);
        EXPECT_EQ(parsed.status, c.status) << label;
        EXPECT_EQ(Describe(parsed.steps), Describe(c.steps)) << label;
        EXPECT_EQ(parsed.simple, c.simple) << label;
    }
}

TEST(ParseDefinitionTest, StepsAreChainedBothWays) {
    Parsed parsed;
    Parse(&parsed, "Table 1; Row 2; Text 'x'");
    ASSERT_EQ(parsed.status, NOERROR);
    const chunkdef_info* last = LastDefinitionStep(parsed.steps);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->target_type, TARGETTYPE_TEXT);
    // With three steps, two moves back from the last must reach the very step the parser returned,
    // not an equal copy of it.
    EXPECT_EQ(last->previous->previous, parsed.steps);
    EXPECT_EQ(parsed.steps->previous, nullptr);
}

TEST(ParseDefinitionTest, NullArgumentsAreRefused) {
    chunkdef_info* steps = nullptr;
    DWORD simple = 1;
    // A missing text is refused before any chain is handed out, so the caller's pointer keeps its
    // null.
    EXPECT_EQ(ParseDefinition(nullptr, nullptr, nullptr, &steps, &simple), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(steps, nullptr);
    EXPECT_EQ(ParseDefinition(nullptr, nullptr, "Table 1", nullptr, nullptr), STATUS_BAD_ARGUMENT);
    // The simple flag is optional, while the pointer for the steps is required, as the call before
    // shows.
    EXPECT_EQ(ParseDefinition(nullptr, nullptr, "Table 1", &steps, nullptr), NOERROR);
    // No Parsed object owns this chain, so the test frees it itself.
    FreeDefinitionSteps(steps);
}

TEST(ParseHTMLDefinitionTest, Cases) {
    // The HTML form puts the number before the text and stores the text in capitals with match
    // kind 0. Braces set quoted to 1 and quote marks leave it 0. Without a number a text means
    // every occurrence, but "Text " alone means the first. In 'it'' the inner quote stays in the
    // text, giving IT'. The word STARTS is no match keyword here: the step comes out with
    // occurrence 0 and kind 0. A text after Table is dropped.
    const ParseCase cases[] = {
        {"Text 'hello world'", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {}, "HELLO WORLD"}}, 0},
        {"Text {Abc}", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {}, "ABC", 0, 1}}, 0},
        {"Text 2 {Two words}  ", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {{2, 0}}, "TWO WORDS", 0, 1}}, 1},
        {"Text 3 'it''", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {{3, 0}}, "IT'"}}, 1},
        {"Text {}", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {}, nullptr, 0, 1}}, 0},
        {"Text 1-3", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {{1, 3}}}}, 0},
        {"Text ", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {{1, 0}}}}, 1},
        {"Table 2 'x'", nullptr, NOERROR, {{kContains, TARGETTYPE_TABLE, {{2, 0}}}}, 1},
        {"Text STARTS 'x'", nullptr, NOERROR, {{kContains, TARGETTYPE_TEXT, {{0, 0}}, "X"}}, 1},
        {"Table 1; Row 2", nullptr, NOERROR,
         {{kContains, TARGETTYPE_TABLE, {{1, 0}}}, {kContains, TARGETTYPE_ROW, {{2, 0}}}}, 1},
        {"Row 2", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {"Text", nullptr, STATUS_BAD_ARGUMENT, {}, 0},
        {kTooLong.c_str(), nullptr, STATUS_BAD_ARGUMENT, {}, 0},
    };
    for (const ParseCase& c : cases) {
        Parsed parsed;
        // Both parsers share one signature, so the same helper and the same kind of case table
        // serve for either.
        Parse(&parsed, c.definition, c.preceding, ParseHTMLDefinition);
        std::string label = std::string(c.definition).substr(0, 40);
        EXPECT_EQ(parsed.status, c.status) << label;
        EXPECT_EQ(Describe(parsed.steps), Describe(c.steps)) << label;
        EXPECT_EQ(parsed.simple, c.simple) << label;
    }
}

struct PrintCase {
    const char* definition;  // parsed with a Table step before it
    const char* printed;
};

TEST(CalculateDefinitionTest, PrintsWhatParses) {
    // The printed form is a normal form, not the input. A range end is printed only when it is
    // above the start, so "5-3,7-7,1-2" becomes "5,7,1-2". A missing number is written out as 1,
    // and an exact match has no keyword. The text goes in double quotes, in single quotes if it
    // contains a double one, and between bars if it contains both.
    const PrintCase cases[] = {
        {"Everything", "Everything"},
        {"Inside Table 1; Paragraph 2-4", "Inside Table 1; Paragraph 2-4"},
        {"graphic *", "Graphic *"},
        {"Graphic 5-3,7-7,1-2", "Graphic 5,7,1-2"},
        {"Starts With Row 2; Ends With Text 1", "Starts With Row 2; Ends With Text 1"},
        {"Text STARTS 'Total' 2", "Text Starts \"Total\" 2"},
        {"Text Ends 'Total' 2", "Text Ends \"Total\" 2"},
        {"Text Substr 'Total' 2", "Text Substring \"Total\" 2"},
        {"Text 'Total'", "Text \"Total\" 1"},
        {"Anchor ID 'top' 1", "Anchor ID \"top\" 1"},
        {"Anchor Name 'top' 1", "Anchor Name \"top\" 1"},
        {"Text '\"quoted\"'", "Text '\"quoted\"' 1"},
        {"Text |'\"|", "Text |'\"| 1"},
        {"HorizontalRule 3", "HR 3"},
        {"Contains Everything 1", "Contains Everything 1"},
        {"Inside Everything 1", "Inside Everything 1"},
        {"Graphic 1,", "Graphic 1,0"},
    };
    for (const PrintCase& c : cases) {
        Parsed parsed;
        // The table step lets "Starts With Row 2" parse. It is context only and does not appear in
        // the printed text.
        Parse(&parsed, c.definition, &kTable);
        ASSERT_EQ(parsed.status, NOERROR) << c.definition;
        STATUS status = 1;
        EXPECT_EQ(Print(parsed.steps, &status), c.printed) << c.definition;
        EXPECT_EQ(status, NOERROR);
    }
}

TEST(CalculateDefinitionTest, StepsTheParserNeverMakes) {
    EXPECT_EQ(Print(nullptr), "Everything");
    // One step is reused for the checks below. The type and the relation are put back before the
    // next field is changed, so each result comes from a single odd value.
    chunkdef_info step = TableStep();
    step.target_type = 99;
    EXPECT_EQ(Print(&step), "Unknown 1");
    step.target_type = TARGETTYPE_TABLE;
    step.relation = 0;
    EXPECT_EQ(Print(&step), "Error Table 1");
    step.relation = RELATION_CONTAINS;
    // A kind that has no keyword still prints its text, in quotes. With MATCH_NONE the text is
    // left out even though match_text is set.
    step.match_kind = MATCH_EVENT;
    // The cast is needed because match_text is a plain char pointer. A literal will do here since
    // this step lives on the stack and is not passed to FreeDefinitionSteps.
    step.match_text = const_cast<char*>("x");
    EXPECT_EQ(Print(&step), "Table \"x\" 1");
    step.match_kind = MATCH_NONE;
    EXPECT_EQ(Print(&step), "Table 1");
}

TEST(CalculateDefinitionTest, TextThatDoesNotFitIsReported) {
    Parsed parsed;
    Parse(&parsed, "Inside Table 2; Paragraph 3-4");
    ASSERT_EQ(parsed.status, NOERROR);
    const std::string whole = "Inside Table 2; Paragraph 3-4";
    // Room for the text and its terminator, plus 8 spare bytes in which a write past the given
    // size would show.
    std::vector<char> text(whole.size() + 1 + 8, 'x');
    EXPECT_EQ(Calculate(parsed.steps, text.data(), whole.size() + 1), NOERROR);
    EXPECT_EQ(std::string(text.data()), whole);
    // The text has 29 characters. Size 29 lacks room only for the terminator and leaves 28
    // characters, size 10 leaves "Inside Ta", and size 1 leaves an empty string. The cut text is
    // terminated each time although the call reports a failure.
    for (size_t size : {whole.size(), size_t{10}, size_t{1}}) {
        // Refilled for each size: without this, the check at index 10 would find the letter left
        // there by the run with size 29.
        std::fill(text.begin(), text.end(), 'x');
        EXPECT_EQ(Calculate(parsed.steps, text.data(), size), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(std::string(text.data()), whole.substr(0, size - 1));
        EXPECT_EQ(text[size], 'x');  // nothing past the size
    }
    text[0] = 'x';
    // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
    EXPECT_EQ(Calculate(parsed.steps, text.data(), 0), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(Calculate(parsed.steps, nullptr, 100), STATUS_BAD_ARGUMENT);
}

// A definition the parser takes whose printed text exceeds the scratch
// buffer: every empty entry prints as "0".
std::string OverflowingDefinition() {
    // Nine characters, 99 commas and a semicolon make 109 characters for 100 entries when the
    // limit is 100. Printed, each entry takes a "0", so the same step grows to 207 characters
    // before its separator. The text can thus stay within the parser's limit and still print too
    // long.
    std::string step = "Graphic 0" + std::string(DEFINITION_OCCURRENCES_MAX - 1, ',') + ";";
    std::string text;
    while (text.size() + step.size() <= static_cast<size_t>(DEFINITION_TEXT_MAX)) text += step;
    return text;
}

TEST(CalculateDefinitionTest, ParsedChainThatPrintsTooLong) {
    Parsed parsed;
    Parse(&parsed, OverflowingDefinition());
    // The parse must succeed first; otherwise the failure below would say nothing about the
    // printer.
    ASSERT_EQ(parsed.status, NOERROR);
    STATUS status = NOERROR;
    // Only the status matters here, so the cut text is thrown away.
    Print(parsed.steps, &status);
    EXPECT_EQ(status, STATUS_BAD_ARGUMENT);
}

// Every target name and alias, with every relation form, match clause and
// occurrence list.
TEST(DefinitionRoundTripTest, PrintedChainsParseBackToThemselves) {
    const char* const relations[] = {"",       "Contains ",    "Inside ",   "Outside ", "Before ",
                                     "After ", "Starts With ", "Ends With ", "Start ",    "end "};
    std::vector<std::string> targets;
    // Type 0 is included and stands for Everything, which parses both alone and after a relation.
    // The bound is TARGETTYPE_LAST, so a type added below a raised limit is covered without a
    // change here.
    for (WORD type = 0; type <= TARGETTYPE_LAST; ++type) targets.push_back(LookupTargetTypeName(type, ""));
    for (const char* alias : {"HorizontalRule", "ImageHotspot", "Layout", "Ignore", "paragraphlist", "HR"})
        targets.push_back(alias);
    // The entries end in a space so that the occurrence list can follow directly. The unclosed
    // quote has none, so the list runs straight on after its text.
    const char* const matches[] = {"",
                                   "'abc' ",
                                   "Starts \"Tot al\" ",
                                   "ends |it's \"x\"| ",
                                   "Substr 'a|b' ",
                                   "ID \"k\" ",
                                   "name 'n' ",
                                   "Exact 'Entire' ",
                                   "\"\" ",
                                   "Name ",
                                   "'unclosed"};
    // Besides plain lists these are the odd forms: a backward range, a range of one, empty
    // entries, a missing range end, and a star after a number.
    const char* const lists[] = {"", "*", "1", "2-4", "5-3", "1,3,5-7", "0", "2,*", "7-7", ",", "12-"};
    int parsedCount = 0;
    for (const char* relation : relations)
        for (const std::string& target : targets)
            for (const char* match : matches)
                for (const char* list : lists) {
                    std::string definition = std::string(relation) + target + " " + match + list;
                    Parsed first;
                    Parse(&first, definition, &kTable);
                    // Each combination has to parse, so an entry added to the arrays must be valid
                    // with all the others. The table step before it is what makes Row and Column
                    // acceptable.
                    ASSERT_EQ(first.status, NOERROR) << definition;
                    ++parsedCount;
                    STATUS printed = 1;
                    std::string text = Print(first.steps, &printed);
                    ASSERT_EQ(printed, NOERROR) << definition;
                    Parsed second;
                    Parse(&second, text, &kTable);
                    ASSERT_EQ(second.status, NOERROR) << definition << " printed as " << text;
                    // Compares meaning rather than stored fields: "5-3" is stored with range end 3
                    // but prints as "5", which parses back with range end 0. SameChain has to
                    // accept such a pair.
                    EXPECT_TRUE(SameChain(first.steps, second.steps))
                        << definition << " printed as " << text << ": " << Describe(first.steps) << " became "
                        << Describe(second.steps);
                    EXPECT_EQ(first.simple, second.simple) << definition;
                }
    // Guards against a test that passes because one of the arrays came out empty and the loops did
    // nothing.
    EXPECT_GT(parsedCount, 0);
}

TEST(DefinitionRoundTripTest, ChainsOfSeveralSteps) {
    const char* const definitions[] = {
        "Table 2; Row 3; Column 1-2; Text 'x' *",
        "Everything; Inside Section 1; Graphic 2",
        "After Table 1; Before Paragraph 3,4; Starts With Text ID 'a' 1",
    };
    for (const char* definition : definitions) {
        Parsed first;
        // No preceding step is given, so Row and Column depend on the Table step earlier in the
        // same text, and so does the second parse of the printed form.
        Parse(&first, definition);
        ASSERT_EQ(first.status, NOERROR) << definition;
        std::string text = Print(first.steps);
        Parsed second;
        Parse(&second, text);
        EXPECT_TRUE(SameChain(first.steps, second.steps)) << definition << " printed as " << text;
    }
}

// The last field is the expected return value, not the matched length, which the loop checks on
// its own.
struct MatchCase {
    const char* text;
    const char* pattern;
    WORD kind;
    DWORD caseSensitive;
    DWORD matched;
};

TEST(MatchStringInBufferTest, Cases) {
    // The ID, Name, Event and None kinds match whatever the text is, since this function compares
    // text only for the other four. An empty pattern matches at the start or as a substring of
    // "abc", but not as its end, and it is an exact match only for an empty text.
    const MatchCase cases[] = {
        {"Total", "Total", MATCH_EXACT, 0, 1},
        {"Totals", "Total", MATCH_EXACT, 0, 0},
        {"TOTAL", "total", MATCH_EXACT, 0, 1},
        {"TOTAL", "total", MATCH_EXACT, 1, 0},
        {"Totals", "Total", MATCH_STARTS, 0, 1},
        {"A Total", "Total", MATCH_STARTS, 0, 0},
        {"A Total", "Total", MATCH_ENDS, 0, 1},
        {"Totals", "Total", MATCH_ENDS, 0, 0},
        {"A Total here", "Total", MATCH_SUBSTRING, 0, 1},
        {"A Sum here", "Total", MATCH_SUBSTRING, 0, 0},
        {"anything", "Total", MATCH_ID, 0, 1},
        {"anything", "Total", MATCH_NAME, 0, 1},
        {"anything", "Total", MATCH_EVENT, 0, 1},
        {"anything", "Total", MATCH_NONE, 0, 1},
        {"", "", MATCH_EXACT, 0, 1},
        {"abc", "", MATCH_EXACT, 0, 0},
        {"abc", "", MATCH_STARTS, 0, 1},
        {"abc", "", MATCH_ENDS, 0, 0},
        {"abc", "", MATCH_SUBSTRING, 0, 1},
    };
    for (const MatchCase& c : cases) {
        // A value no case can produce as a length, so the check for MATCH_NONE can tell that the
        // output was left alone.
        WORD matched = 999;
        DWORD result = MatchStringInBuffer(c.text, static_cast<WORD>(std::strlen(c.text)), c.pattern,
                                           static_cast<WORD>(std::strlen(c.pattern)), c.kind, 0, c.caseSensitive, 1,
                                           0, 0, &matched, nullptr);
        EXPECT_EQ(result, c.matched) << c.text << " / " << c.pattern << " kind " << c.kind;
        if (c.kind == MATCH_NONE) {
            EXPECT_EQ(matched, 999);  // not written
        } else if (result && c.kind <= MATCH_SUBSTRING) {
            // The length is checked for the kinds numbered up to MATCH_SUBSTRING, so the numeric
            // order of the constants decides which cases get here.
            EXPECT_EQ(matched, std::strlen(c.pattern));
        }
    }
}

// An Ends match looks past the first place the pattern occurs.
TEST(MatchStringInBufferTest, EndsLooksPastTheFirstOccurrence) {
    // In "singing" the pattern occurs at 1 and again at 4, and only the second reaches the end.
    // The byte \x14 starts a character that takes the two bytes after it: in one row these are
    // \x41\x42 and the "ab" behind them is text, in the other they are the "ab" itself. The
    // literals are split before "ab" because a and b are hex digits and would otherwise be read as
    // part of the escape.
    struct Case {
        const char* text;
        const char* pattern;
        DWORD wordBoundaries;
        DWORD matched;
    } const cases[] = {
        {"singing", "ing", 0, 1},
        {"SINGING", "ing", 0, 1},
        {"sing sing", "sing", 1, 1},
        {"sing using", "sing", 1, 0},  // the tail is inside a word
        {"singing!", "ing", 0, 0},
        {"ab\x14\x41\x42" "ab", "ab", 0, 1},
        {"xab\x14" "ab", "ab", 0, 0},  // the tail is inside a character
    };
    for (const Case& c : cases) {
        WORD matched = 0;
        DWORD result = MatchStringInBuffer(c.text, static_cast<WORD>(std::strlen(c.text)), c.pattern,
                                           static_cast<WORD>(std::strlen(c.pattern)), MATCH_ENDS, 0, 0, 1,
                                           c.wordBoundaries, 0, &matched, nullptr);
        EXPECT_EQ(result, c.matched) << c.text << " / " << c.pattern;
        if (result) {
            EXPECT_EQ(matched, std::strlen(c.pattern)) << c.text;
        }
    }
}

class DefineChunkTest : public NoteFixture {
protected:
    // The base class comes first because it provides note_, and the Body value must be stored
    // before the item connects to it. If an assertion here fails, the test body is skipped but
    // TearDown still runs.
    void SetUp() override {
        NoteFixture::SetUp();
        Bytes blank = BlankRichTextValue();
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, blank.data(), blank.size()), NOERROR);
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
    }
    // Undoes SetUp in reverse: the item was built on the session and connected to the note, so it
    // goes first and the note last.
    void TearDown() override {
        delete item_;
        delete session_;
        NoteFixture::TearDown();
    }

    // Counts the chunks linked into the session, so one left behind by a refused definition shows
    // up as a difference.
    int ChunkCount() const {
        int count = 0;
        for (TarvoRTChunk* chunk = session_->rtchunk_list; chunk; chunk = chunk->next) ++count;
        return count;
    }

    // Null until SetUp creates them, so the deletes in TearDown do nothing if SetUp stopped early.
    LSXLsiSession* session_ = nullptr;
    TarvoRTItem* item_ = nullptr;
};

TEST_F(DefineChunkTest, RefusesWhatDoesNotParseOrPrint) {
    const int before = ChunkCount();
    // Not all of these fail in the parser. The empty text parses to no steps with NOERROR, yet it
    // defines no chunk, and the last one parses but its printed text does not fit.
    const std::string refused[] = {"", "Table", "Row 1", "Text 'a;b'", kTooLong, kHundredAndOne,
                                   OverflowingDefinition()};
    for (const std::string& definition : refused) {
        EXPECT_EQ(item_->DefineChunk(definition.c_str()), nullptr) << definition.substr(0, 40);
        EXPECT_EQ(ChunkCount(), before);
    }
    EXPECT_EQ(item_->DefineChunk(nullptr), nullptr);
    EXPECT_EQ(ChunkCount(), before);
}

TEST_F(DefineChunkTest, KeepsTheParsedChainAndItsText) {
    TarvoRTChunk* chunk = item_->DefineChunk("table 2; row 3; text id 'Key'");
    ASSERT_NE(chunk, nullptr);
    // The chunk keeps the printed form instead of the caller's text: names get their usual case,
    // the key gets double quotes and the implied occurrence 1 is written out. The key itself keeps
    // its case.
    EXPECT_STREQ(chunk->definition, "Table 2; Row 3; Text ID \"Key\" 1");
    // The chunk's type is that of the last step, Text, while GetChunkDefFromChunk returns the head
    // of the chain, the Table step.
    EXPECT_EQ(chunk->target_type, TARGETTYPE_TEXT);
    EXPECT_EQ(chunk->internal->simple_definition, 1u);
    EXPECT_EQ(GetChunkDefFromChunk(chunk), chunk->internal->steps);
    EXPECT_EQ(GetChunkDefFromChunk(chunk)->target_type, TARGETTYPE_TABLE);

    TarvoRTChunk* hr = item_->DefineChunk("HR 2");
    ASSERT_NE(hr, nullptr);
    EXPECT_STREQ(hr->definition, "HR 2");
    EXPECT_EQ(hr->target_type, TARGETTYPE_HR);
    EXPECT_EQ(GetChunkDefFromChunk(nullptr), nullptr);
}

}  // namespace
