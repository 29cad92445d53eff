// Table properties: records before and after each property string come from
// the packing script; answers are the texts the writers must give.
#include "generation/table_properties.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/status.h"
#include "engine/property_parameters.h"
#include "tests/support/note_fixture.h"
#include "tests/support/table_fixtures.h"
#include "tests/support/script_output.h"

namespace {

using Bytes = std::vector<unsigned char>;

const TableRecordFixture& Record(const char* name) {
    for (size_t i = 0; i < kTableRecordFixtureCount; ++i)
        if (strcmp(kTableRecordFixtures[i].name, name) == 0) return kTableRecordFixtures[i];
    // ADD_FAILURE marks the test as failed but does not leave the function, so the first record is
    // returned to give the caller a valid reference. The test then goes on with the wrong record,
    // and this message is the one to read first.
    ADD_FAILURE() << "no record " << name;
    return kTableRecordFixtures[0];
}

// The same lookup by name in the apply cases. The tests use the bytes after the change as input
// for the writers.
const TableApplyFixture& Applied(const char* name) {
    for (size_t i = 0; i < kTableApplyFixtureCount; ++i)
        if (strcmp(kTableApplyFixtures[i].name, name) == 0) return kTableApplyFixtures[i];
    ADD_FAILURE() << "no case " << name;
    return kTableApplyFixtures[0];
}

// The record in a heap block of exactly its capacity, so that a read or
// write past it shows under the address sanitizer.
struct HeapRecord {
    // Takes a length no greater than the capacity. At least one byte is allocated, so data has
    // storage behind it even for a capacity of 0.
    explicit HeapRecord(const unsigned char* bytes, DWORD length, DWORD capacity)
        : data(new BYTE[capacity == 0 ? 1 : capacity]), length(length), capacity(capacity) {
        // The fill comes before the copy, so that exactly the bytes from length to capacity hold
        // 0xEE and a later write there can be seen.
        memset(data, 0xEE, capacity);
        memcpy(data, bytes, length);
    }
    ~HeapRecord() { delete[] data; }
    // The destructor frees the block, so a copy would free it a second time.
    HeapRecord(const HeapRecord&) = delete;
    HeapRecord& operator=(const HeapRecord&) = delete;
    // Goes by length and not by capacity: after a call that changes the length, the new one must
    // be stored in the record first.
    Bytes Contents() const { return Bytes(data, data + length); }
    BYTE* data;
    DWORD length;
    DWORD capacity;
};

// Selects which of the four CalculateTableAttributes functions Ask calls.
enum class Writer { Pretable, Extension, Begin, Timer };

class TableProperties : public ItemOnNoteFixture {
protected:
    // Runs one writer on a heap copy of exactly the given length and returns its text. Passing a
    // shorter length than the stored record has is how a test hides the later fields. The done
    // array carries over which properties were answered; without one from the caller, every call
    // starts with a fresh array and does not depend on earlier calls.
    std::string Ask(Writer writer, const unsigned char* bytes, DWORD length, WORD index, DWORD* done = nullptr) {
        DWORD ownDone[TABLE_PROPERTY_ALL] = {};
        if (done == nullptr) done = ownDone;
        HeapRecord record(bytes, length, length);
        // The writers append behind the text already in the buffer, so it has to start as an empty
        // string.
        char text[1024] = "";
        STATUS status = 0;
        switch (writer) {
            case Writer::Pretable:
                status = CalculateTableAttributesPRETABLEString(record.data, length, text, sizeof text, index, done);
                break;
            case Writer::Extension:
                status = CalculateTableAttributesTABLEDATAEXTENSIONString(record.data, length, item_, text,
                                                                          sizeof text, index, done);
                break;
            case Writer::Begin:
                status = CalculateTableAttributesTABLEBEGINString(record.data, length, text, sizeof text, index, done);
                break;
            case Writer::Timer:
                status = CalculateTableAttributesTIMERINFOString(record.data, length, text, sizeof text, index, done);
                break;
        }
        EXPECT_EQ(status, 0);
        return text;
    }
    std::string Ask(Writer writer, const char* name, WORD index, DWORD* done = nullptr) {
        const TableRecordFixture& f = Record(name);
        return Ask(writer, f.bytes, f.length, index, done);
    }
};

TEST_F(TableProperties, AppliesPropertyStringsToEachRecord) {
    for (size_t i = 0; i < kTableApplyFixtureCount; ++i) {
        const TableApplyFixture& f = kTableApplyFixtures[i];
        SCOPED_TRACE(f.name);
        // The capacity can be larger than the record, which gives the call room to make it longer.
        HeapRecord record(f.before, f.beforeLength, f.capacity);
        // The call reads the old length from this variable and leaves the new one in it.
        DWORD length = record.length;
        STATUS status = ApplyPropertiesToTableRecord(session_, process_, f.signature, record.data, &length,
                                                     record.capacity, f.properties, f.initial);
        EXPECT_EQ(status, f.status);
        // Contents reads up to this length, so it is set before the comparison.
        record.length = length;
        EXPECT_EQ(record.Contents(), Bytes(f.after, f.after + f.afterLength));
        // Nothing past the record's end was touched.
        for (DWORD b = length; b < record.capacity; ++b) {
            // Bytes below the old length held record data and not the fill, so they are passed
            // over when a record became shorter. After a refused call the rest of the block is not
            // checked.
            if (f.status != 0 || b < f.beforeLength) continue;
            ASSERT_EQ(record.data[b], 0xEE) << "byte " << b;
        }
    }
}

TEST_F(TableProperties, BorderApplierTakesOnlyBorders) {
    for (size_t i = 0; i < kTableApplyFixtureCount; ++i) {
        const TableApplyFixture& f = kTableApplyFixtures[i];
        if (f.signature != SIG_CD_BORDERINFO) continue;
        SCOPED_TRACE(f.name);
        HeapRecord record(f.before, f.beforeLength, f.capacity);
        // The length goes in by value, so a border record keeps its size: the expected bytes must
        // be as many as those before.
        EXPECT_EQ(ApplyPropertiesToBorderRecord(session_, f.signature, record.data, record.length, record.capacity,
                                                f.properties, f.initial),
                  0);
        EXPECT_EQ(record.Contents(), Bytes(f.after, f.after + f.afterLength));
        // Any other record is left alone.
        HeapRecord other(f.before, f.beforeLength, f.capacity);
        // The same bytes under another signature come back unchanged and with status 0. The
        // signature argument decides whether the record is taken, not its contents.
        EXPECT_EQ(ApplyPropertiesToBorderRecord(session_, SIG_CD_PRETABLEBEGIN, other.data, other.length,
                                                other.capacity, f.properties, f.initial),
                  0);
        EXPECT_EQ(other.Contents(), Bytes(f.before, f.before + f.beforeLength));
    }
}

TEST_F(TableProperties, RefusesBadArguments) {
    BYTE record[60] = {};
    // Equal to the capacity passed below, so the first two refusals come from the null pointers
    // and not from the sizes.
    DWORD length = 60;
    EXPECT_EQ(ApplyPropertiesToTableRecord(session_, process_, SIG_CD_BORDERINFO, nullptr, &length, 60, "", 1),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ApplyPropertiesToTableRecord(session_, process_, SIG_CD_BORDERINFO, record, nullptr, 60, "", 1),
              STATUS_BAD_ARGUMENT);
    // A length greater than the capacity: 60 bytes in a block of 59, and below 61 in one of 60.
    EXPECT_EQ(ApplyPropertiesToTableRecord(session_, process_, SIG_CD_BORDERINFO, record, &length, 59, "", 1),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ApplyPropertiesToBorderRecord(session_, SIG_CD_BORDERINFO, record, 61, 60, "", 1), STATUS_BAD_ARGUMENT);
    DWORD done[TABLE_PROPERTY_ALL] = {};
    char text[8] = "";
    EXPECT_EQ(CalculateTableAttributesPRETABLEString(nullptr, 0, text, sizeof text, 0, done), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(CalculateTableAttributesTABLEBEGINString(record, 14, nullptr, 8, 0, done), STATUS_BAD_ARGUMENT);
    // The done array is required even when a single property is asked for by its index.
    EXPECT_EQ(CalculateTableAttributesTIMERINFOString(record, 16, text, sizeof text, 2, nullptr), STATUS_BAD_ARGUMENT);
    // No property string sets nothing but the defaults.
    EXPECT_EQ(ApplyPropertiesToTableRecord(session_, process_, SIG_CD_TABLEBEGIN, record, &length, 60, nullptr, 0), 0);
}

// One question and its exact text. Each property is answered as name, equals sign, value and a
// closing space, and a property with no answer gives an empty string.
struct Answer {
    const char* what;
    Writer writer;
    const char* record;
    WORD index;
    const char* text;
};

TEST_F(TableProperties, WritersAnswerWhatTheRecordsHold) {
    // Transition and tab side give nothing under their own indexes. The transition is part of the
    // RowDisplay answer, where ANIMATED is followed by its Transition key. The short records show
    // the other rule: at 40 bytes the pretable record still answers both table colours but no
    // longer the cell border colour, asked with the others or alone.
    const Answer answers[] = {
        {"pretable, all", Writer::Pretable, "pre_stored", TABLE_PROPERTY_ALL,
         "TableWidth=FIXED RowDisplay=PROGRAMMABLE_TABBED TableBodyColor=Gray TableColor=LightGray "
         "CellBorderColor=RGB1,2,3 "},
        {"pretable transition", Writer::Pretable, "pre_all", TABLE_PROPERTY_ROW_DISPLAY,
         "RowDisplay=ANIMATED Transition=CONTINUALLY "},
        {"pretable fit to window", Writer::Pretable, "pre_all", TABLE_PROPERTY_TABLE_WIDTH,
         "TableWidth=FIT_TO_WINDOW "},
        {"pretable drop shadow", Writer::Pretable, "pre_all", TABLE_PROPERTY_BORDER_EFFECTS,
         "BorderEffects=DROP_SHADOW "},
        {"pretable no shadow alone", Writer::Pretable, "pre_stored", TABLE_PROPERTY_BORDER_EFFECTS,
         "BorderEffects=NONE "},
        {"pretable transition alone", Writer::Pretable, "pre_all", TABLE_PROPERTY_TRANSITION, ""},
        {"pretable tab side alone", Writer::Pretable, "pre_all", TABLE_PROPERTY_TAB_SIDE, ""},
        {"pretable body colour", Writer::Pretable, "pre_all", TABLE_PROPERTY_TABLE_BODY_COLOR,
         "TableBodyColor=RGB3,2,1 "},
        // Fields beyond a stored record's length count as absent.
        {"pretable of 20 bytes", Writer::Pretable, "pre_len20", TABLE_PROPERTY_ALL, "TableWidth=FIT_TO_WINDOW "},
        {"pretable of 40 bytes", Writer::Pretable, "pre_len40", TABLE_PROPERTY_ALL,
         "TableWidth=FIT_WITH_MARGINS RowDisplay=CAPTIONS TableBodyColor=DarkRed TableColor=Red "},
        {"pretable colour of 40 bytes alone", Writer::Pretable, "pre_len40", TABLE_PROPERTY_CELL_BORDER_COLOR, ""},
        {"extension of 47 bytes", Writer::Extension, "ext_len47", TABLE_PROPERTY_ALL,
         "TabIndent=0.50 TabsEqual=Yes "},
        {"extension of 14 bytes", Writer::Extension, "ext_len14", TABLE_PROPERTY_ALL, "TabsEqual=Yes "},
        {"extension indent", Writer::Extension, "ext_all", TABLE_PROPERTY_TABS_INDENT, "TabIndent=0.69 "},
        {"begin, all", Writer::Begin, "begin_all", TABLE_PROPERTY_ALL,
         "TableWidth=FIT_WITH_MARGINS RowDisplay=BASIC TableColorStyle=Alternating_Rows CellBorderStyle=GROOVE "
         "CellBorderColor=RGB0,0,0 "},
        {"begin of 12 bytes", Writer::Begin, "begin_len12", TABLE_PROPERTY_ALL,
         "RowDisplay=BASIC CellBorderColor=RGB0,0,0 "},
        {"timer", Writer::Timer, "timer", TABLE_PROPERTY_ALL, "RowCycleMilliseconds=2500 "},
        {"timer alone", Writer::Timer, "timer", TABLE_PROPERTY_ROW_CYCLE, "RowCycleMilliseconds=2500 "},
        {"timer, other index", Writer::Timer, "timer", TABLE_PROPERTY_TABLE_WIDTH, ""},
        {"timer of 6 bytes", Writer::Timer, "timer_len6", TABLE_PROPERTY_ALL, ""},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        // A fresh done array is used for every row, so the order of the rows does not matter.
        EXPECT_EQ(Ask(a.writer, a.record, a.index), a.text);
    }
}

TEST_F(TableProperties, WritersAnswerTheirEdgeCases) {
    // The extension's tab font, between quotes.
    std::string all = Ask(Writer::Extension, "ext_all", TABLE_PROPERTY_ALL);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    // The font text itself is not compared, only the quotes around it.
    EXPECT_EQ(all.rfind("TabIndent=0.69 TabsEqual=Yes TabFont='", 0), 0u) << all;
    // The closing quote, and then the space that ends every answer.
    EXPECT_EQ(all.substr(all.size() - 2), "' ");
    // Off values are answered only when asked alone.
    const TableApplyFixture& zero = Applied("ext_tabs_not_equal");
    EXPECT_EQ(Ask(Writer::Extension, zero.after, 48, TABLE_PROPERTY_ALL), "");
    EXPECT_EQ(Ask(Writer::Extension, zero.after, 48, TABLE_PROPERTY_TABS_EQUAL), "TabsEqual=No ");
    EXPECT_EQ(Ask(Writer::Extension, zero.after, 48, TABLE_PROPERTY_TABS_INDENT), "TabIndent=0.00 ");
    // A begin changed to SOLID colours answers Solid; FIT_TO_WINDOW sets only fit.
    EXPECT_EQ(Ask(Writer::Begin, Applied("begin_colour_solid").after, 14, TABLE_PROPERTY_TABLE_COLOR_STYLE),
              "TableColorStyle=Solid ");
    // A begin record cannot tell the two kinds of fit apart and answers FIT_WITH_MARGINS. The
    // pretable record asked further down keeps the difference and answers FIT_TO_WINDOW.
    EXPECT_EQ(Ask(Writer::Begin, Applied("begin_fit").after, 14, TABLE_PROPERTY_TABLE_WIDTH),
              "TableWidth=FIT_WITH_MARGINS ");
    EXPECT_EQ(Ask(Writer::Begin, Applied("begin_fit").after, 14, TABLE_PROPERTY_CELL_BORDER_STYLE),
              "CellBorderStyle=SOLID ");
    EXPECT_EQ(Ask(Writer::Pretable, Applied("pre_fit_to_window").after, 48, TABLE_PROPERTY_TABLE_WIDTH),
              "TableWidth=FIT_TO_WINDOW ");
    EXPECT_EQ(Ask(Writer::Pretable, Applied("pre_plain").after, 48, TABLE_PROPERTY_CELL_BORDER_COLOR),
              "CellBorderColor=RGB0,0,0 ");
}

TEST_F(TableProperties, AllAnswersEachPropertyOnceButEveryTimer) {
    // Shared by all the calls below, as for the records of one table: what one record has
    // answered, the next leaves out.
    DWORD done[TABLE_PROPERTY_ALL] = {};
    std::string first = Ask(Writer::Pretable, "pre_stored", TABLE_PROPERTY_ALL, done);
    EXPECT_NE(first, "");
    // The first record answered width, row display and the three colours. It had no border effect
    // to give, so that property was still open, and it is all that this record adds.
    EXPECT_EQ(Ask(Writer::Pretable, "pre_all", TABLE_PROPERTY_ALL, done), "BorderEffects=DROP_SHADOW ");
    // Asked with a fresh array, this record gives five properties. Width, row display and cell
    // border colour are already marked by the pretable record, which leaves two.
    EXPECT_EQ(Ask(Writer::Begin, "begin_all", TABLE_PROPERTY_ALL, done),
              "TableColorStyle=Alternating_Rows CellBorderStyle=GROOVE ");
    EXPECT_EQ(Ask(Writer::Begin, "begin_all", TABLE_PROPERTY_ALL, done), "");
    EXPECT_EQ(Ask(Writer::Timer, "timer", TABLE_PROPERTY_ALL, done), "RowCycleMilliseconds=2500 ");
    // The timer writer sets its mark, as checked below, but does not let it hold back a second
    // answer.
    EXPECT_EQ(Ask(Writer::Timer, "timer", TABLE_PROPERTY_ALL, done), "RowCycleMilliseconds=2500 ");
    EXPECT_EQ(done[TABLE_PROPERTY_ROW_CYCLE], 1u);
    // An animated kind marks its transition as answered.
    DWORD animated[TABLE_PROPERTY_ALL] = {};
    // Only the marks matter here, so the text is not looked at.
    Ask(Writer::Pretable, "pre_all", TABLE_PROPERTY_ALL, animated);
    EXPECT_EQ(animated[TABLE_PROPERTY_TRANSITION], 1u);
}

TEST_F(TableProperties, AnswerIsCutWhereTheTextEnds) {
    const TableRecordFixture& f = Record("pre_stored");
    DWORD done[TABLE_PROPERTY_ALL] = {};
    // The first answer takes 17 characters. The next needs 31 more and even the shortest of the
    // rest needs 20, so nothing else fits in 30 with the closing NUL. An answer that does not fit
    // is left out whole, not cut in the middle, and the status is still 0.
    char text[30] = "";
    EXPECT_EQ(CalculateTableAttributesPRETABLEString(f.bytes, f.length, text, sizeof text, TABLE_PROPERTY_ALL, done), 0);
    EXPECT_STREQ(text, "TableWidth=FIXED ");
    // With no NUL in its four bytes the buffer has no end of text to append to. The writer must
    // look for one only within the size it was given; a search without that bound would run past
    // the array.
    char full[4];
    memcpy(full, "abcd", 4);  // no NUL: nothing is appended
    EXPECT_EQ(CalculateTableAttributesTIMERINFOString(Record("timer").bytes, 16, full, sizeof full, 2, done), 0);
    EXPECT_EQ(memcmp(full, "abcd", 4), 0);
}

// Every answer applied back to its record is answered again the same way.
TEST_F(TableProperties, AnswersApplyBackToTheSameAnswer) {
    // Holds a pointer to the bytes and no copy, so whatever it points to must last until the loop
    // at the end.
    struct Source {
        Writer writer;
        WORD signature;
        const unsigned char* bytes;
        DWORD length;
    };
    std::vector<Source> sources;
    for (size_t i = 0; i < kTableApplyFixtureCount; ++i) {
        const TableApplyFixture& f = kTableApplyFixtures[i];
        // A refused case has no changed record to ask about. Border and timer cases match none of
        // the three signatures below and add no source.
        if (f.status != 0) continue;
        if (f.signature == SIG_CD_PRETABLEBEGIN)
            sources.push_back({Writer::Pretable, f.signature, f.after, f.afterLength});
        else if (f.signature == SIG_CD_TABLEDATAEXTENSION)
            sources.push_back({Writer::Extension, f.signature, f.after, f.afterLength});
        else if (f.signature == SIG_CD_TABLEBEGIN)
            sources.push_back({Writer::Begin, f.signature, f.after, f.afterLength});
    }
    for (const char* name : {"pre_stored", "pre_all", "ext_all", "begin_all"}) {
        const TableRecordFixture& r = Record(name);
        // The first letter of the name selects the writer: p for the pretable record, e for the
        // extension, and anything else for the begin. A name added to the list has to follow this.
        Writer writer = name[0] == 'p' ? Writer::Pretable : name[0] == 'e' ? Writer::Extension : Writer::Begin;
        WORD signature = SIG_CD_TABLEBEGIN;
        if (writer == Writer::Pretable) signature = SIG_CD_PRETABLEBEGIN;
        if (writer == Writer::Extension) signature = SIG_CD_TABLEDATAEXTENSION;
        sources.push_back({writer, signature, r.bytes, r.length});
    }
    // Tab indents of a hundredth of an inch or more, and in between.
    for (WORD twips : {0, 14, 100, 719, 720, 721, 1000, 14399, 65535}) {
        Bytes ext(Record("ext_all").bytes, Record("ext_all").bytes + 62);
        // The tab indent is the word at offset 14. At 1440 twips to the inch, 720 is answered as
        // 0.50. With two decimals a neighbour such as 719 or 721 cannot come back as the exact
        // number, so the test asks only for the same text again.
        memcpy(&ext[14], &twips, 2);
        // Static, because the sources point into these buffers after this pass of the loop has
        // ended. When the outer vector grows it moves the inner ones, which keep their buffers, so
        // pointers taken earlier stay valid.
        static std::vector<Bytes> keep;
        keep.push_back(ext);
        sources.push_back({Writer::Extension, SIG_CD_TABLEDATAEXTENSION, keep.back().data(), 62});
    }
    for (const Source& s : sources) {
        // Runs up to and including TABLE_PROPERTY_ALL, so each property is tried alone and then
        // all of them in one string.
        for (WORD index = 0; index <= TABLE_PROPERTY_ALL; ++index) {
            std::string answer = Ask(s.writer, s.bytes, s.length, index);
            // Nothing was answered, so there is nothing to apply.
            if (answer.empty()) continue;
            SCOPED_TRACE(answer);
            // The capacity equals the length, so applying a record's own answer must work without
            // any room to grow.
            HeapRecord record(s.bytes, s.length, s.length);
            DWORD length = record.length;
            ASSERT_EQ(ApplyPropertiesToTableRecord(session_, process_, s.signature, record.data, &length,
                                                   record.capacity, answer.c_str(), 0),
                      0);
            // The texts are compared and not the bytes, since different records can give the same
            // answer.
            EXPECT_EQ(Ask(s.writer, record.data, length, index), answer);
        }
    }
}

TEST_F(TableProperties, BorderStylesAreTheTableOfChoices) {
    const char* names[] = {"NONE",   "SOLID",  "DOUBLE", "INSET",   "OUTSET", "RIDGE",
                           "GROOVE", "DOTTED", "DASHED", "PICTURE", "IMAGE",  "GRAPHIC"};
    // IMAGE and GRAPHIC share the value 10, so a value does not always lead back to one name.
    const WORD values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10};
    // The count comes from the code under test, while the two lists here have twelve entries. A
    // new border style needs an entry in both, or the loop reads past their ends.
    for (int i = 0; i < BORDER_STYLE_CHOICE_COUNT; ++i) {
        EXPECT_STREQ(BorderStyleChoices[i].name, names[i]);
        EXPECT_EQ(BorderStyleChoices[i].value, values[i]);
    }
    // The writers' indexes are those of the Table target's names.
    EXPECT_STREQ(TARGETTYPE_TABLEProperties[TABLE_PROPERTY_TABS_INDENT], "TabsIndent");
    // The index constants and the name array agree only by position, so a property put into one
    // must go to the same place in the other.
    EXPECT_STREQ(TARGETTYPE_TABLEProperties[TABLE_PROPERTY_BORDER_EFFECTS], "BorderEffects");
    EXPECT_STREQ(TARGETTYPE_TABLEProperties[TABLE_PROPERTY_TAB_FONT], "TabFont");
}

// The fixtures are the packing script's output, not edited by hand.
TEST(TableFixtures, AreTheScriptsOutput) {
    // To change a fixture, change the script and store its new output; the stored file and the
    // output must match for this to pass.
    ExpectStoredFileIsScriptOutput("tests/support/make_table_fixtures.py", "tests/support/table_fixtures.cpp");
}

}  // namespace
