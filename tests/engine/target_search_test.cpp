// Searches by name and by text over small items, with records too short
// for the fields a search reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/target_search.h"
#include "engine/target_types.h"
#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/chunk_fixture.h"

namespace {

using cdbytes::Bytes;

// A button (0xFFAB): word header, flags, width, height, lines, FONTID,
// then the text.
Bytes Button(const std::string& text) {
    Bytes out;
    cdbytes::PutWord(out, 0xFFAB);
    cdbytes::PutWord(out, static_cast<uint16_t>(16 + text.size()));
    cdbytes::PutDword(out, 0);
    cdbytes::PutWord(out, 0);
    cdbytes::PutWord(out, 0);
    cdbytes::PutWord(out, 0);
    cdbytes::PutWord(out, 0);
    out.insert(out.end(), text.begin(), text.end());
    if (out.size() % 2) out.push_back(0);
    return out;
}

// An ID record whose ID length word claims more than the record holds.
Bytes DamagedIdName() {
    Bytes out = cdbytes::IdName("abc", "");
    out[4] = 200;
    out[5] = 0;
    return out;
}

class TargetSearchTest : public ChunkOnNoteFixture {
protected:
    // Stores the records, makes an Everything chunk and loads its list.
    void Item(const std::vector<Bytes>& records) {
        StoreBody(records, "Everything");
        ASSERT_EQ(chunk_->Exists(), 1);
        count_ = static_cast<WORD>(records.size());
    }
    WORD Named(const std::string& name, WORD type, WORD match = MATCH_EXACT, DWORD inside = 1, WORD first = 1,
               DWORD last = 0) {
        return FindNamedChunkInternal(chunk_, inside, first, last ? last : count_, name.data(),
                                      static_cast<WORD>(name.size()), match, type);
    }
    WORD Text(const std::string& text, WORD match, DWORD inside = 1, WORD first = 1, WORD last = 0) {
        font_override filter[2] = {};
        DWORD flags[2][FONT_PART_COUNT] = {};
        return FindTextChunkInternal(chunk_, inside, first, last ? last : count_, text.data(),
                                     static_cast<WORD>(text.size()), match, &filter[1], flags[1]);
    }

    WORD count_ = 0;
};

std::vector<Bytes> NamedTable(const char* id) {
    return {cdbytes::Begin(0xFFFB), cdbytes::IdName(id, ""), cdbytes::TableBegin(), cdbytes::TableCell(0, 0),
            cdbytes::Text("x"), cdbytes::TableEnd(), cdbytes::End(0xFFFB)};
}

TEST_F(TargetSearchTest, SecondTableIsFoundByItsName) {
    std::vector<Bytes> records{cdbytes::Paragraph(), cdbytes::Begin(0xFFFB), cdbytes::TableBegin(),
                               cdbytes::TableCell(0, 0), cdbytes::TableEnd(), cdbytes::End(0xFFFB)};
    for (const Bytes& r : NamedTable("wanted")) records.push_back(r);
    Item(records);
    EXPECT_EQ(Named("wanted", TARGETTYPE_TABLE), 2);
    EXPECT_EQ(Named("want", TARGETTYPE_TABLE, MATCH_STARTS), 2);
    EXPECT_EQ(Named("want", TARGETTYPE_TABLE, MATCH_EXACT), 0);
    // After record 3 only the second table is left; after the last, none.
    EXPECT_EQ(Named("wanted", TARGETTYPE_TABLE, MATCH_EXACT, 0, 1, 3), 2);
    EXPECT_EQ(Named("wanted", TARGETTYPE_TABLE, MATCH_EXACT, 0, 1, count_), 0);
    // No window, no search.
    EXPECT_EQ(Named("wanted", TARGETTYPE_TABLE, MATCH_EXACT, 1, 0, 5), 0);
    EXPECT_EQ(Named("wanted", TARGETTYPE_SECTION, MATCH_EVENT), 0);
}

TEST_F(TargetSearchTest, ButtonsAreNamedByTheirText) {
    Item({cdbytes::Paragraph(), Button("Save"), cdbytes::Begin(0xFFAB), Button("Print"), cdbytes::End(0xFFAB)});
    EXPECT_EQ(Named("Save", TARGETTYPE_BUTTON), 1);
    EXPECT_EQ(Named("Print", TARGETTYPE_BUTTON, MATCH_STARTS), 2);
}

// A button shorter than its fixed part (the codec keeps such records as
// they are) has no text: it names nothing and nothing past it is read.
TEST_F(TargetSearchTest, ShortButtonNamesNothing) {
    Bytes shortButton;
    cdbytes::PutWord(shortButton, 0xFFAB);
    cdbytes::PutWord(shortButton, 12);
    for (int i = 0; i < 8; ++i) shortButton.push_back(0);
    Item({cdbytes::Paragraph(), shortButton, Button("Save")});
    EXPECT_GT(Named("Save", TARGETTYPE_BUTTON), 0);
    EXPECT_EQ(Named("Sav", TARGETTYPE_BUTTON), 0);
}

// A name length past the record's end reads nothing: the table is passed
// over, and a later sound one is still found.
TEST_F(TargetSearchTest, DamagedIdRecordDoesNotMatch) {
    std::vector<Bytes> records{cdbytes::Paragraph(), cdbytes::Begin(0xFFFB), DamagedIdName(), cdbytes::TableBegin(),
                               cdbytes::TableCell(0, 0), cdbytes::TableEnd(), cdbytes::End(0xFFFB)};
    for (const Bytes& r : NamedTable("abc")) records.push_back(r);
    Item(records);
    EXPECT_EQ(Named("abc", TARGETTYPE_TABLE, MATCH_STARTS), 2);
    EXPECT_EQ(Named("", TARGETTYPE_TABLE, MATCH_EVENT), 2);
}

TEST_F(TargetSearchTest, TextRunsInABlockCountOnce) {
    Item({cdbytes::Paragraph(), cdbytes::Text("one"), cdbytes::Begin(0xFF85), cdbytes::Text("two"),
          cdbytes::Text("three"), cdbytes::End(0xFF85), cdbytes::Text("four"), cdbytes::Text("")});
    struct Case {
        const char* text;
        WORD match;
        WORD ordinal;
    } cases[] = {
        {"one", MATCH_EXACT, 1},    {"three", MATCH_EXACT, 2}, {"four", MATCH_EXACT, 3},
        {"ou", MATCH_SUBSTRING, 3}, {"fo", MATCH_STARTS, 3},   {"ee", MATCH_ENDS, 2},
        {"", MATCH_NONE, 1},        {"zzz", MATCH_SUBSTRING, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(c.text, c.match), c.ordinal);
    }
    // Outside the chunk: only runs after record 7.
    EXPECT_EQ(Text("one", MATCH_EXACT, 0, 1, 7), 0);
    EXPECT_EQ(Text("", MATCH_NONE, 0, 1, 7), 4);
}

// FindNextTarget reads the stored values: the first record in the window
// that opens a target gives its type, and its number stays in the session.
TEST_F(TargetSearchTest, NextTargetClassifiesTheFirstOpeningRecord) {
    Item({cdbytes::Paragraph(), cdbytes::Text(""), cdbytes::Text("words"), cdbytes::TableBegin(),
          cdbytes::HotspotBegin(0xFFA9, 11, 0x1000), cdbytes::HotspotBegin(0xFFA9, 2, 0x10),
          cdbytes::HotspotBegin(0xFFA9, 9, 0)});
    struct Case {
        DWORD inside;
        WORD first, last;
        WORD type, found;
    } cases[] = {
        {1, 1, 0, TARGETTYPE_TEXT, 3},  // the empty text is passed over
        {1, 3, 0, TARGETTYPE_TABLE, 4},
        {0, 0, 4, TARGETTYPE_URLLINK, 5},
        {0, 0, 5, TARGETTYPE_ACTIONHOTSPOT, 6},
        {0, 0, 6, TARGETTYPE_HOTSPOT, 7},
        {0, 0, 7, 0, 7},
        {1, 1, 3, 0, 7},  // only record 2, empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first * 100 + c.last);
        EXPECT_EQ(FindNextTarget(chunk_, c.inside, c.first, c.last), c.type);
        EXPECT_EQ(session_->internal->generation.found_record, c.found);
    }
}

// A hotspot too short for its flags is passed over; the flags are never
// read from past its end.
TEST_F(TargetSearchTest, NextTargetPassesOverAShortHotspot) {
    Bytes shortHotspot;
    cdbytes::PutWord(shortHotspot, 2);  // link hotspot type, no flags
    Item({cdbytes::Paragraph(), cdbytes::HotspotBegin(0xFFA9, 2, 0x10),
          cdbytes::WordRecordClaiming(0xFFA9, 6, shortHotspot), cdbytes::TableBegin()});
    EXPECT_EQ(FindNextTarget(chunk_, 0, 1, 2), TARGETTYPE_TABLE);
    EXPECT_EQ(session_->internal->generation.found_record, 4);
}

TEST_F(TargetSearchTest, NextTargetWithoutTheItemFindsNothing) {
    Item({cdbytes::Paragraph(), cdbytes::TableBegin()});
    NSFItemDelete(note_, "Body", 4);
    EXPECT_EQ(FindNextTarget(chunk_, 1, 1, 0), 0);
}

}  // namespace
