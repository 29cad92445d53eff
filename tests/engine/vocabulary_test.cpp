// The engine's vocabulary: target type names, the target descriptions,
// the property lists of the target types, the action table and the chunk's
// property table, with their lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "core/names.h"
#include "engine/action_parameters.h"
#include "engine/chunk_properties_table.h"
#include "engine/property_parameters.h"
#include "engine/target_parameters.h"
#include "engine/target_types.h"

namespace {

// Works on its own copy of the text, so callers may pass table names freely. The lambda takes an
// unsigned char because tolower is undefined for a negative char, which a byte above 0x7F would
// give where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// --- target type names ---

TEST(LookupTargetType, EveryNameGivesItsOwnTypeInAnyCase) {
    // Starts at 0, so Everything is looked up by its own name like the other types, not only as
    // the answer for no match.
    for (WORD type = 0; type <= TARGETTYPE_LAST; ++type) {
        std::string name = targettype_name_table[type];
        EXPECT_EQ(LookupTargetType(name.c_str()), type) << name;
        EXPECT_EQ(LookupTargetType(Lower(name).c_str()), type) << name;
        // The added " 2" shows that text after the name is ignored: "TABLE 2" must give the same
        // type as "Table". Numbered targets depend on this.
        EXPECT_EQ(LookupTargetType(Upper(name + " 2").c_str()), type) << name;
    }
    // The slot at TARGETTYPE_COUNT is null, so a walk over the names can stop there without
    // knowing the count.
    EXPECT_EQ(targettype_name_table[TARGETTYPE_COUNT], nullptr);
}

struct TargetTextCase {
    const char* text;
    WORD type;
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TargetTextCase. The null check is needed because streaming a null char pointer into an ostream
// is undefined, and one of the cases has a null text.
void PrintTo(const TargetTextCase& c, std::ostream* os) { *os << '"' << (c.text ? c.text : "(null)") << '"'; }

class LookupTargetTypeTable : public ::testing::TestWithParam<TargetTextCase> {};

TEST_P(LookupTargetTypeTable, LongestTableNameTheTextBeginsWith) {
    // The null case needs no guard in this message, since gtest's own message stream prints a null
    // pointer as "(null)".
    EXPECT_EQ(LookupTargetType(GetParam().text), GetParam().type) << GetParam().text;
}

// A table name must be present in full at the start of the text. "GraphicHot" begins with
// "Graphic" but not with all of "GraphicHotspot", so it gives Graphic. "Tabl" is one letter short
// of "Table" and " Table" starts with a blank, so both give Everything, which doubles as the
// answer for no match and for null.
INSTANTIATE_TEST_SUITE_P(
    Texts, LookupTargetTypeTable,
    ::testing::Values(
        // A shorter name is a prefix of these: the longer one is meant.
        TargetTextCase{"GraphicHotspot", TARGETTYPE_GRAPHICHOTSPOT},
        TargetTextCase{"graphichotspot 1", TARGETTYPE_GRAPHICHOTSPOT},
        TargetTextCase{"ParagraphList", TARGETTYPE_PARAGRAPHLIST},
        TargetTextCase{"PARAGRAPHLIST 3", TARGETTYPE_PARAGRAPHLIST},
        // The shorter name still answers for itself and its own extensions.
        TargetTextCase{"Graphic", TARGETTYPE_GRAPHIC}, TargetTextCase{"GraphicHot", TARGETTYPE_GRAPHIC},
        TargetTextCase{"Paragraphs", TARGETTYPE_PARAGRAPH}, TargetTextCase{"HRule", TARGETTYPE_HR},
        TargetTextCase{"Text 'a'", TARGETTYPE_TEXT}, TargetTextCase{"Table1", TARGETTYPE_TABLE},
        // No table name begins the text.
        TargetTextCase{"", TARGETTYPE_EVERYTHING}, TargetTextCase{"Tabl", TARGETTYPE_EVERYTHING},
        TargetTextCase{" Table", TARGETTYPE_EVERYTHING}, TargetTextCase{"Unknown", TARGETTYPE_EVERYTHING},
        TargetTextCase{"HorizontalRule", TARGETTYPE_EVERYTHING}, TargetTextCase{nullptr, TARGETTYPE_EVERYTHING}));

TEST(LookupTargetTypeName, NamesEveryTypeAndFallsBackBeyondTheTable) {
    EXPECT_STREQ(LookupTargetTypeName(TARGETTYPE_EVERYTHING, "x"), "Everything");
    EXPECT_STREQ(LookupTargetTypeName(TARGETTYPE_HR, "x"), "HR");
    EXPECT_STREQ(LookupTargetTypeName(TARGETTYPE_DELIMITEDHTML, "x"), "DelimitedHTML");
    // Round trip from type to name and back. The fallback is null here, so a type without a name
    // would come back as Everything and fail the comparison for the other types.
    for (WORD type = 0; type <= TARGETTYPE_LAST; ++type) {
        EXPECT_EQ(LookupTargetType(LookupTargetTypeName(type, nullptr)), type);
    }
    EXPECT_STREQ(LookupTargetTypeName(TARGETTYPE_LAST + 1, "Unknown"), "Unknown");
    // The fallback is handed back as it is, even when null, so a caller that passes null must be
    // ready to get null.
    EXPECT_EQ(LookupTargetTypeName(0xFFFF, nullptr), nullptr);
}

// --- target descriptions ---

TEST(TargetParameters, OneRowPerTypeButEverything) {
    EXPECT_EQ(TargetParameters(TARGETTYPE_EVERYTHING), nullptr);
    EXPECT_EQ(TargetParameters(TARGETTYPE_LAST + 1), nullptr);
    EXPECT_EQ(TargetParameters(0xFFFF), nullptr);
    // Starts at 1 because Everything has no row. That shifts the table by one: the row of type 1
    // is at index 0, and in general the row of a type is at type - 1.
    for (WORD type = 1; type <= TARGETTYPE_LAST; ++type) {
        const target_parameters* row = TargetParameters(type);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->target_type, type);
        EXPECT_EQ(row, &target_parameter_table[type - 1]);
        // The counts say how many slots of the row's arrays are in use. One above its maximum
        // would send a reader past the end of the array.
        EXPECT_LE(row->discriminator_count, TARGET_DISCRIMINATORS_MAX);
        EXPECT_LE(row->exclusion_count, TARGET_MASKS_MAX);
        EXPECT_LE(row->requirement_count, TARGET_MASKS_MAX);
    }
}

TEST(TargetParameters, RowsThatDifferBetweenTheTwoDescriptions) {
    const target_parameters* text = TargetParameters(TARGETTYPE_TEXT);
    // Compared slot by slot, so order counts and so does the repeat: 0xFF85 stands in both slot 0
    // and slot 2.
    const WORD textInitiators[TARGET_INITIATORS_MAX] = {0xFF85, 0xFFC3, 0xFF85, 0xFFE5};
    EXPECT_TRUE(std::equal(textInitiators, textInitiators + TARGET_INITIATORS_MAX, text->initiators));
    // A near neighbour of 0xFFE5, which is in the list: signatures have to match exactly.
    EXPECT_FALSE(SignatureInList(0xFFE4, text->initiators, TARGET_INITIATORS_MAX));

    const target_parameters* action = TargetParameters(TARGETTYPE_ACTIONHOTSPOT);
    EXPECT_EQ(action->discriminator_offset, 4);
    // Must stop the test on failure, because the next line reads slot 0, which means something
    // only when the count is 1.
    ASSERT_EQ(action->discriminator_count, 1);
    EXPECT_EQ(action->discriminators[0], 2);
    EXPECT_EQ(action->requirement_offset, 8u);
    ASSERT_EQ(action->requirement_count, 2);
    EXPECT_EQ(action->requirement_masks[0], 0x10u);
    EXPECT_EQ(action->requirement_masks[1], 0x100u);
    EXPECT_EQ(action->exclusion_count, 0);

    // These rows keep 0xFF74 in slot 3, but a search limited to TARGET_BEGIN_CONSTRUCTS_TESTED
    // slots must not find it. That holds only while the constant is 3 or less; raising it would
    // make 0xFF74 count as a begin construct for all ten types.
    for (WORD type : {TARGETTYPE_HOTSPOT, TARGETTYPE_BUTTON, TARGETTYPE_SECTION, TARGETTYPE_FILE,
                      TARGETTYPE_HYPERLINK, TARGETTYPE_ACTIONHOTSPOT, TARGETTYPE_POPUP, TARGETTYPE_SUBFORM,
                      TARGETTYPE_COMPUTEDTEXT, TARGETTYPE_URLLINK}) {
        const target_parameters* row = TargetParameters(type);
        EXPECT_EQ(row->begin_constructs[3], 0xFF74) << type;
        EXPECT_FALSE(SignatureInList(0xFF74, row->begin_constructs, TARGET_BEGIN_CONSTRUCTS_TESTED)) << type;
    }

    const target_parameters* xml = TargetParameters(TARGETTYPE_XML);
    EXPECT_STREQ(xml->opening_marker, "<?xml");
    EXPECT_STREQ(xml->second_opening_marker, "<xml");
    EXPECT_STREQ(xml->closing_marker, "<!-- /xml");
    EXPECT_STREQ(xml->second_closing_marker, "</xml>");
    // The blank at the end belongs to the marker, as the comparison is exact. A type with no such
    // marker holds null rather than an empty string, as XHTML does below.
    EXPECT_STREQ(TargetParameters(TARGETTYPE_HTML)->second_opening_marker, "<!DOCTYPE html ");
    EXPECT_EQ(TargetParameters(TARGETTYPE_XHTML)->second_opening_marker, nullptr);
    EXPECT_STREQ(TargetParameters(TARGETTYPE_DELIMITEDHTML)->second_opening_marker, "[<");
    EXPECT_EQ(TargetParameters(TARGETTYPE_TEXT)->opening_marker, nullptr);
}

TEST(TargetParameters, OneRecordAndExclusiveEndFlags) {
    const std::vector<WORD> oneRecord = {TARGETTYPE_DOCLINK, TARGETTYPE_TEXT,  TARGETTYPE_RAWTEXT,
                                         TARGETTYPE_RECORD,  TARGETTYPE_ANCHOR, TARGETTYPE_FIELD,
                                         TARGETTYPE_HR,      TARGETTYPE_NONBLANKTEXT};
    const std::vector<WORD> exclusiveEnd = {
        TARGETTYPE_ROW,    TARGETTYPE_COLUMN,  TARGETTYPE_DOCLINK, TARGETTYPE_TEXT,      TARGETTYPE_STYLIZEDTEXT,
        TARGETTYPE_RAWTEXT, TARGETTYPE_ANCHOR, TARGETTYPE_GRAPHIC, TARGETTYPE_EVENT,     TARGETTYPE_PARAGRAPH,
        TARGETTYPE_HR,     TARGETTYPE_NONBLANKTEXT, TARGETTYPE_PARAGRAPHLIST};
    // Every type is checked against both lists, so a flag set on an unlisted type fails just like
    // one missing from a listed type. The flags are independent: Text has both, Record only the
    // first, Row only the second.
    for (WORD type = 1; type <= TARGETTYPE_LAST; ++type) {
        const target_parameters* row = TargetParameters(type);
        bool one = std::find(oneRecord.begin(), oneRecord.end(), type) != oneRecord.end();
        bool exclusive = std::find(exclusiveEnd.begin(), exclusiveEnd.end(), type) != exclusiveEnd.end();
        EXPECT_EQ(row->one_record, one ? 1u : 0u) << type;
        EXPECT_EQ(row->exclusive_end, exclusive ? 1u : 0u) << type;
    }
    EXPECT_EQ(TargetParameters(TARGETTYPE_ROW)->ordinal_offset, 2);
    EXPECT_EQ(TargetParameters(TARGETTYPE_COLUMN)->ordinal_offset, 3);
}

TEST(SignatureInList, ZeroAndEmptySlotsNeverMatch) {
    // The two zeros are unused slots. Looking for 0 must fail although slots 2 and 3 hold it, or a
    // missing signature would match every list that isn't full. With a count of 1 the search ends
    // before 0xFF82 in slot 1.
    const WORD list[4] = {0x81, 0xFF82, 0, 0};
    EXPECT_TRUE(SignatureInList(0xFF82, list, 4));
    EXPECT_FALSE(SignatureInList(0xFF82, list, 1));
    EXPECT_FALSE(SignatureInList(0, list, 4));
    EXPECT_FALSE(SignatureInList(0x81, nullptr, 4));
}

// --- property lists of the target types ---

struct PropertyIdCase {
    WORD type;
    const char* name;
    // The position of the name in the type's list, or the list's count when the name isn't found.
    WORD index;
};

void PrintTo(const PropertyIdCase& c, std::ostream* os) {
    *os << c.type << " \"" << (c.name ? c.name : "(null)") << '"';
}

class LookupPropertyIdTable : public ::testing::TestWithParam<PropertyIdCase> {};

TEST_P(LookupPropertyIdTable, IndexOrCount) {
    const PropertyIdCase& c = GetParam();
    EXPECT_EQ(LookupPropertyID(c.type, c.name), c.index) << c.type << " " << (c.name ? c.name : "(null)");
}

// Table has 29 properties, so "TABFONT" gives the last index, 28, and "x" gives the count, 29. A
// result of 0 is ambiguous by itself: for Hotspot it is the real index of "AltText", for Field,
// Section and a type beyond the table it is a count of 0. Callers have to compare the result with
// the count.
INSTANTIATE_TEST_SUITE_P(
    Names, LookupPropertyIdTable,
    ::testing::Values(PropertyIdCase{TARGETTYPE_GRAPHIC, "caption", 1},
                      PropertyIdCase{TARGETTYPE_GRAPHIC, "Unknown", 17},
                      PropertyIdCase{TARGETTYPE_GRAPHIC, "", 17}, PropertyIdCase{TARGETTYPE_GRAPHIC, nullptr, 17},
                      PropertyIdCase{TARGETTYPE_HOTSPOT, "AltText", 0},
                      PropertyIdCase{TARGETTYPE_TABLE, "TABFONT", 28}, PropertyIdCase{TARGETTYPE_TABLE, "x", 29},
                      PropertyIdCase{TARGETTYPE_LAYER, "height", 16},
                      // Counts without a list answer "all" for any name.
                      PropertyIdCase{TARGETTYPE_HR, "FitToWindow", 12}, PropertyIdCase{TARGETTYPE_IMAGEMAP, "x", 1},
                      PropertyIdCase{TARGETTYPE_GRAPHICHOTSPOT, "x", 8},
                      // Field keeps a name under a count of 0; Section has no list.
                      PropertyIdCase{TARGETTYPE_FIELD, "Fieldname", 0},
                      PropertyIdCase{TARGETTYPE_SECTION, "Expanded", 0},
                      PropertyIdCase{TARGETTYPE_LAST + 1, "Caption", 0}));

TEST(LookupPropertyString, NamesOnlyFilledSlotsBelowTheCount) {
    EXPECT_STREQ(LookupPropertyString(TARGETTYPE_TABLE, 0), "TableWidth");
    EXPECT_STREQ(LookupPropertyString(TARGETTYPE_TABLE, 28), "TabFont");
    EXPECT_EQ(LookupPropertyString(TARGETTYPE_TABLE, 29), nullptr);
    EXPECT_STREQ(LookupPropertyString(TARGETTYPE_GRAPHIC, 7), "GraphicHTMLName");
    // Graphic counts 17 properties, yet slot 8 has no name. An index below the count can therefore
    // still give null, and callers must check for it.
    EXPECT_EQ(LookupPropertyString(TARGETTYPE_GRAPHIC, 8), nullptr);
    EXPECT_EQ(LookupPropertyString(TARGETTYPE_HR, 0), nullptr);
    // The count decides, not the slot: Field's stored name is not given out while its count is 0.
    EXPECT_EQ(LookupPropertyString(TARGETTYPE_FIELD, 0), nullptr);
    EXPECT_EQ(LookupPropertyString(TARGETTYPE_LAST + 1, 0), nullptr);
}

TEST(PropertyParameters, EveryListedNameLooksUpToItsIndex) {
    // Stops the test before the loop indexes the table. Unlike the target descriptions, this table
    // has a row for Everything, so it is indexed by the type itself, without the shift by one.
    ASSERT_EQ(property_parameter_table_rows, TARGETTYPE_COUNT);
    for (WORD type = 0; type <= TARGETTYPE_LAST; ++type) {
        EXPECT_EQ(property_parameter_table[type].target_type, type);
        for (WORD index = 0; index < property_parameter_table[type].count; ++index) {
            const char* name = LookupPropertyString(type, index);
            if (!name) continue;
            // Also proves that no name occurs twice in a list, ignoring case: the lookup could
            // give only one of the two indexes, and the other would fail here.
            EXPECT_EQ(LookupPropertyID(type, Upper(name).c_str()), index) << name;
        }
    }
}

// --- actions ---

TEST(ActionParameters, EveryCodeOfTheTwoRunsHasItsRow) {
    int rewriting = 0;
    // Walks from the start of the first run to the end of the second, so the codes in the gap
    // between them are covered too and must give no row.
    for (WORD code = ACTION_TABLE_FIRST_RUN_START; code <= ACTION_TABLE_SECOND_RUN_END; ++code) {
        bool inRun = code <= ACTION_TABLE_FIRST_RUN_END || code >= ACTION_TABLE_SECOND_RUN_START;
        const action_parameters* row = LookupActionParameters(code);
        if (!inRun) {
            EXPECT_EQ(row, nullptr) << code;
            continue;
        }
        ASSERT_NE(row, nullptr) << code;
        EXPECT_EQ(row->action, code);
        rewriting += row->rewrites ? 1 : 0;
    }
    // The total notices a changed flag on a row that none of the rewrite cases below names.
    EXPECT_EQ(rewriting, 94);
}

struct RewriteCase {
    WORD action;
    // Matters for some actions only, where it can hold another action's code: 2386 rewrites with
    // mode 2801 but not with 2804, and 2819 rewrites with 0 but not with 2818.
    WORD mode;
    DWORD rewrites;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.action << " mode " << c.mode; }

class ActionRewritesTable : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(ActionRewritesTable, Flag) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(ActionRewrites(c.action, c.mode), c.rewrites) << c.action << " mode " << c.mode;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ActionRewritesTable,
    ::testing::Values(
        // Below the table: the set and editing actions only.
        RewriteCase{4, 0, 1}, RewriteCase{49, 0, 1}, RewriteCase{69, 0, 1}, RewriteCase{9, 0, 0},
        RewriteCase{1, 0, 0}, RewriteCase{0, 0, 0}, RewriteCase{2350, 0, 0},
        RewriteCase{2351, 0, 1}, RewriteCase{2365, 0, 0}, RewriteCase{2419, 0, 0}, RewriteCase{2427, 0, 0},
        RewriteCase{2449, 0, 1}, RewriteCase{2801, 0, 1}, RewriteCase{2818, 0, 0}, RewriteCase{2821, 0, 1},
        RewriteCase{2386, 2801, 1}, RewriteCase{2386, 2804, 0}, RewriteCase{2819, 0, 1},
        RewriteCase{2819, 2818, 0},
        // No row: indexing by code would read the rows of 2801 and 2449 for
        // these two, and past the table above 2821.
        RewriteCase{2450, 0, 0}, RewriteCase{2800, 0, 0}, RewriteCase{2822, 0, 0}, RewriteCase{0xFFFF, 0, 0}));

TEST(LookupActionParameters, CodesWithoutARowGiveNone) {
    for (WORD code : {0, 1, 2350, 2450, 2700, 2800, 2822, 0xFFFF}) {
        EXPECT_EQ(LookupActionParameters(static_cast<WORD>(code)), nullptr) << code;
    }
    // The runs lie back to back in the table. 2351 is at index 0, so 2449 is at 2449 - 2351 = 98,
    // and 2801 follows at 99. Without range checks, 2450 would land on 99 and 2800, counted back
    // from 2801, on 98.
    EXPECT_EQ(LookupActionParameters(2449), &action_parameter_table[98]);
    EXPECT_EQ(LookupActionParameters(2801), &action_parameter_table[99]);
    EXPECT_EQ(LookupActionParameters(2821), &action_parameter_table[ACTION_TABLE_ROWS - 1]);
}

// --- the chunk's properties ---

int ChunkPropertyRows() {
    // Counts up to the sentinel, the row with a null name, so the result is also the sentinel's
    // index.
    int rows = 0;
    while (rtchunk_prop_table[rows].name) ++rows;
    return rows;
}

TEST(RtchunkPropTable, SixtyFourRowsSortedAsTheSearchReadsThem) {
    int rows = ChunkPropertyRows();
    ASSERT_EQ(rows, 64);
    for (int i = 1; i < rows; ++i) {
        // Strictly less, so duplicates fail as well. The order must be that of TarvoCompareNames:
        // a new row put in by another order could be missed by a lookup that stops where the name
        // would sort.
        EXPECT_LT(TarvoCompareNames(rtchunk_prop_table[i - 1].name, rtchunk_prop_table[i].name), 0)
            << rtchunk_prop_table[i - 1].name << " before " << rtchunk_prop_table[i].name;
    }
    EXPECT_EQ(rtchunk_prop_table[rows].read_only, 1u);
}

TEST(LookupChunkProperty, FindsEveryRowInAnyCase) {
    for (const rtchunk_prop* row = rtchunk_prop_table; row->name; ++row) {
        // Compares addresses: the lookup gives the table's own row, not a copy.
        EXPECT_EQ(LookupChunkProperty(row->name), row) << row->name;
        EXPECT_EQ(LookupChunkProperty(Lower(row->name).c_str()), row) << row->name;
        EXPECT_EQ(LookupChunkProperty(Upper(row->name).c_str()), row) << row->name;
    }
    EXPECT_STREQ(LookupChunkProperty("text")->name, "Text");
}

TEST(LookupChunkProperty, StopsWithNoRowWhereTheNameWouldSort) {
    // Before the first row, between two rows, after the last (at the sentinel).
    for (const char* name : {"", "Aaa", "AccentSensitiv", "Texts", "TextAttributesX", "Zzz", "~"}) {
        // Only whole names match here, unlike LookupTargetType: "Texts" does not give Text, and
        // "AccentSensitiv" is not completed.
        EXPECT_EQ(LookupChunkProperty(name), nullptr) << name;
    }
    EXPECT_EQ(LookupChunkProperty(nullptr), nullptr);
}

TEST(RtchunkPropTable, RowsTheMethodsRelyOn) {
    const rtchunk_prop* text = LookupChunkProperty("Text");
    EXPECT_EQ(text->value_type, PROPERTY_TYPE_TEXT);
    EXPECT_EQ(text->id, RTCHUNK_PROP_TEXT);
    EXPECT_EQ(text->get_action, 9);
    EXPECT_EQ(text->set_action, 10);
    EXPECT_EQ(text->chunk_held, 0u);
    const rtchunk_prop* linkUrl = LookupChunkProperty("LinkURL");
    EXPECT_EQ(linkUrl->read_only, 1u);
    // The row names a set action although it is read-only, so having a set action doesn't mean
    // that a property can be written. The read_only flag has to be asked.
    EXPECT_EQ(linkUrl->set_action, 2362);
    const rtchunk_prop* pabId = LookupChunkProperty("PABID");
    EXPECT_EQ(pabId->value_type, PROPERTY_TYPE_NUMBER);
    EXPECT_EQ(pabId->answer_kind, CHUNK_ANSWER_PAB_ID);
    // Two names share one id, so an id does not identify a single row, and going from id back to
    // name is ambiguous.
    EXPECT_EQ(LookupChunkProperty("OLEFileName")->id, LookupChunkProperty("OriginalFileName")->id);
}

}  // namespace
