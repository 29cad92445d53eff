// The item's settings by name, its formula items, $Header and $Footer, and
// the digest method, on a note of the stand-in.
#include "core/item_properties.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/item_digest.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/header_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rich_text_bytes.h"

namespace {

// Drives one item connected to "Body" on a test note and checks each write from two sides: through
// the item's own getters, and in the item's fields or the note's stored values. Messages the
// platform signals are collected in this vector, so a test can demand an exact message or none.
// The vector, the signal handler, the client preference and the armed platform failures outlive a
// single test, so the fixture resets them around each one. Failure tests store an old value first,
// arm one failure, and then compare the note with a snapshot.
std::vector<std::string> g_messages;

// Copies the text into g_messages, so the entry stays valid after the caller's buffer is gone. It
// is installed through a cast to void*, so the compiler will not notice if its signature stops
// matching what the platform calls.
STATUS CaptureMessage(const char* message, WORD) {
    g_messages.emplace_back(message);
    return NOERROR;
}

// "a", the euro sign (a three-byte LMBCS character), "b".
const char kEuroText[] = "a\x14\x20\xAC" "b";

// Fixture for the tests that need a live item. It adds message capture and a connection to the
// base fixture's note_ and item_, which must exist before the rest of SetUp runs and outlast the
// rest of TearDown.
class ItemPropertiesTest : public ItemOnNoteFixture {
protected:
    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        g_messages.clear();
        // Installed before connecting, so a message raised by ConnectBackend is caught too. Tests
        // that expect g_messages to be empty at their end therefore also cover the connection.
        previous_ = OSSetSignalHandler(OS_SIGNAL_MESSAGE, reinterpret_cast<void*>(CaptureMessage));
        // A fatal failure here keeps the test body from running, so tests may rely on a connected
        // item. TearDown still runs.
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 1), NOERROR);
        ASSERT_EQ(item_->IsConnected, 1);
    }
    void TearDown() override {
        // Disarms any failure a test armed but did not use up, so that it cannot strike the base
        // fixture's tear-down or the next test.
        PlatformTestResetFailures();
        OSSetSignalHandler(OS_SIGNAL_MESSAGE, previous_);
        global_client_preference = 0;
        ItemOnNoteFixture::TearDown();
    }

    // Reads a property as text and checks that the returned count equals the length up to the NUL.
    // A maximumLength of 0 must not be passed: the getter then writes nothing, and the string
    // would be built from a buffer without a NUL.
    std::string Text(const char* name, WORD maximumLength = 4096, WORD* copied = nullptr) {
        // The '#' filling makes a missing NUL show up as a wrong length instead of passing on
        // zeroed memory. The extra byte lies beyond the size told to the getter.
        std::vector<char> buffer(maximumLength + 1, '#');
        WORD length = item_->GetPropertyText(name, buffer.data(), maximumLength);
        if (copied) *copied = length;
        std::string text(buffer.data());
        EXPECT_EQ(length, text.size());
        return text;
    }

    // Reads a formula item through the two-argument getter, which is told no buffer size. The
    // buffer must therefore hold FORMULA_TEXT_MAX bytes and a NUL.
    std::string Formula(const char* itemName, WORD* length = nullptr) {
        std::vector<char> buffer(FORMULA_TEXT_MAX + 1, '#');
        WORD copied = item_->GetFormulaItem(itemName, buffer.data());
        if (length) *length = copied;
        std::string text(buffer.data());
        EXPECT_EQ(copied, text.size());
        return text;
    }

    // Reads the note itself, bypassing the item's getters, so a test sees the type, the bytes and
    // the number of stored values.
    std::vector<StoredValue> Values(const char* name) { return ItemValues(note_, name); }

    void* previous_ = nullptr;
};

// ---- The table and its search ----

TEST_F(ItemPropertiesTest, EveryRowIsFoundByItsNameInAnyCase) {
    // Counts the rows, and also tells the first row, which has no predecessor to compare with.
    size_t rows = 0;
    for (const rtitem_prop* row = rtitem_prop_table; row->name; ++row, ++rows) {
        SCOPED_TRACE(row->name);
        if (rows > 0) {
            // The order must be strict, because the search gives up at the first greater name. A
            // row out of place would be unreachable, and a duplicate would hide its twin.
            EXPECT_LT(TarvoCompareNames(row[-1].name, row->name), 0);
        }
        std::string lower = row->name, upper = row->name;
        for (char& c : lower) c = static_cast<char>(tolower(c));
        for (char& c : upper) c = static_cast<char>(toupper(c));
        EXPECT_EQ(LookupItemProperty(rtitem_prop_table, row->name), row);
        EXPECT_EQ(LookupItemProperty(rtitem_prop_table, lower.c_str()), row);
        EXPECT_EQ(LookupItemProperty(rtitem_prop_table, upper.c_str()), row);
        EXPECT_EQ(row->enabled, 1u);
        EXPECT_EQ(row->bulk, 0);
        // The answer kind depends on the value type alone: 0 for text rows and 7 for all others.
        EXPECT_EQ(row->answer_kind, row->value_type == PROPERTY_TYPE_TEXT ? 0 : 7);
    }
    // Pins the size of the table, so adding or removing a row must be matched by a change here.
    EXPECT_EQ(rows, 29u);
    // "Auto" is only the start of real names and "AutoSaves" runs one letter past "AutoSave", so a
    // match must cover the whole name.
    for (const char* unknown : {"", "Auto", "AutoSaves", "Zzz", "_Handle"})
        EXPECT_EQ(LookupItemProperty(rtitem_prop_table, unknown), nullptr) << unknown;
    EXPECT_EQ(LookupItemProperty(rtitem_prop_table, static_cast<const char*>(nullptr)), nullptr);
}

// Uses a local row type to show that the search needs only a name member and a closing row whose
// name is null. "Delta" passes "Alpha" and "beta", meets the greater "Gamma" and ends there with
// no result.
TEST(LookupItemPropertyTest, AnyTableStopsAtTheFirstGreaterName) {
    struct Row {
        const char* name;
        int value;
    };
    const Row sorted[] = {{"Alpha", 1}, {"beta", 2}, {"Gamma", 3}, {nullptr, 0}};
    EXPECT_EQ(LookupItemProperty(sorted, "BETA"), &sorted[1]);
    EXPECT_EQ(LookupItemProperty(sorted, "gamma"), &sorted[2]);
    EXPECT_EQ(LookupItemProperty(sorted, "Delta"), nullptr);
    // The search trusts the order: a name past a greater one is not reached.
    const Row unsorted[] = {{"Gamma", 3}, {"Alpha", 1}, {nullptr, 0}};
    EXPECT_EQ(LookupItemProperty(unsorted, "Alpha"), nullptr);
}

// Builds 1,001 sorted rows, R0000 to R1000. R0998 is the 999th row and the last one found; R0999
// is present and in order, yet is not reached.
TEST(LookupItemPropertyTest, OnlyTheFirst999RowsAreLookedAt) {
    struct Row {
        const char* name;
    };
    std::vector<std::string> names;
    for (int i = 0; i < 1001; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "R%04d", i);
        names.push_back(name);
    }
    std::vector<Row> table;
    // The rows point into the strings, so all names must be in place first. Growing the vector of
    // names later could move their characters and leave the rows dangling.
    for (const std::string& name : names) table.push_back(Row{name.c_str()});
    table.push_back(Row{nullptr});
    EXPECT_EQ(LookupItemProperty(table.data(), "r0000"), &table[0]);
    EXPECT_EQ(LookupItemProperty(table.data(), "R0998"), &table[998]);
    EXPECT_EQ(LookupItemProperty(table.data(), "R0999"), nullptr);
    EXPECT_EQ(LookupItemProperty(table.data(), "R1000"), nullptr);
}

// ---- Numbers ----

struct NumberCase {
    // The two names of a case mean the same row but may differ in letter case, so the setter and
    // the getter each have to ignore case.
    const char* set_name;
    double value;
    const char* get_name;
    double expected;
};

// A boolean takes the value as a 32-bit integer and looks at its low 16 bits. So 65537 is
// 0x00010001 and reads as 1, 65536 is 0x00010000 and reads as 0, and -1 ends in 0xFFFF and reads
// as 1. A width is kept in whole twips, 1,440 to the unit: 0.0001 gives 0.144, which is cut to 0.
TEST_F(ItemPropertiesTest, NumbersAreStoredAsTheirRowsSay) {
    const NumberCase cases[] = {
        {"defaulttablewidth", 1.5, "DefaultTableWidth", 1.5},  // 2,160 twips
        {"DefaultTableWidth", 0.0001, "DefaultTableWidth", 0.0},
        {"AutoSave", 0.4, "AutoSave", 0.0},  // truncated
        {"AutoSave", 2.0, "AUTOSAVE", 1.0},
        {"AutoSave", 65536.0, "AutoSave", 0.0},  // low 16 bits are zero
        {"AutoSave", 65537.0, "AutoSave", 1.0},
        {"AutoSave", -1.0, "AutoSave", 1.0},
        {"AutoSave", 1e20, "AutoSave", 0.0},  // past 32 bits: 0x80000000
        {"ForceToWindow", 1.0, "forcetowindow", 1.0},
        {"Modified", 1.0, "Modified", 1.0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.set_name) + " " + std::to_string(c.value));
        // The number setter answers 0 on success as well as for unknown and read-only names, so
        // only reading the value back proves that it was stored.
        EXPECT_EQ(item_->SetPropertyNumber(c.set_name, c.value), 0);
        EXPECT_EQ(item_->GetPropertyNumber(c.get_name), c.expected);
    }
    // The loop left the width at 0, so it is set again to look at the stored field itself: 1.5
    // times 1,440 is 2,160.
    item_->SetPropertyNumber("DefaultTableWidth", 1.5);
    EXPECT_EQ(item_->DefaultTableWidth, 2160);
    ASSERT_NE(item_->internal, nullptr);
    // Still holds the 1 written by the loop. This flag lives in the item's internal part, not in
    // the item itself.
    EXPECT_EQ(item_->internal->ForceToWindow, 1);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(ItemPropertiesTest, BooleansReadAndWriteTheirFlags) {
    struct Flag {
        const char* name;
        WORD* field;
    };
    // Pairs each name with the field it must reach, so a row wired to a neighbouring flag fails
    // even though reading it back through the same row would agree.
    const Flag flags[] = {
        {"AutoDecrypt", &item_->AutoDecrypt},
        {"AutoMergeText", &item_->AutoMergeText},
        {"AutoSave", &item_->AutoSave},
        {"CacheLinkMatching", &item_->CacheLinkMatching},
        {"CacheRecords", &item_->CacheRecords},
        {"ForceToWindow", &item_->internal->ForceToWindow},
        {"ImportNativeImages", &item_->ImportNativeImages},
        {"Modified", &item_->Modified},
        {"PermanentPen", &item_->PermanentPen},
        {"SuppressMessages", &item_->SuppressMessages},
    };
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.name);
        // Both 1 and 0 are written, so a setter that does nothing cannot pass on the field's
        // starting value.
        item_->SetPropertyNumber(flag.name, 1.0);
        EXPECT_EQ(*flag.field, 1);
        EXPECT_EQ(item_->GetPropertyNumber(flag.name), 1.0);
        item_->SetPropertyNumber(flag.name, 0.0);
        EXPECT_EQ(*flag.field, 0);
        EXPECT_EQ(item_->GetPropertyNumber(flag.name), 0.0);
    }
    // These two rows are read-only, so they are only read here. The note handle comes back as a
    // double.
    EXPECT_EQ(item_->GetPropertyNumber("IsConnected"), 1.0);
    EXPECT_EQ(item_->GetPropertyNumber("Handle"), static_cast<double>(note_));
}

TEST_F(ItemPropertiesTest, TextRowsAndUnknownNamesHaveNoNumber) {
    // Gives the font a known text, so that a number written over the field would show in the final
    // comparison.
    item_->SetPropertyText("URLFont", "Arial", 0);
    for (const char* name : {"URLFont", "ClientPreference", "NoSuchName", ""}) {
        EXPECT_EQ(item_->GetPropertyNumber(name), 0.0) << name;
        EXPECT_EQ(item_->SetPropertyNumber(name, 5.0), 0) << name;
    }
    EXPECT_STREQ(item_->URLFont, "Arial");
    EXPECT_TRUE(g_messages.empty());
}

// ---- Read-only rows ----

TEST_F(ItemPropertiesTest, ReadOnlyRowsAreReportedAndLeftAlone) {
    const char* const names[] = {"isconnected", "Handle", "ContainerType", "FilePath", "NoteID", "Server"};
    // Differs from the names passed in only at the first entry: the caller writes "isconnected",
    // but the message must carry the row's own spelling, "IsConnected".
    const char* const rowNames[] = {"IsConnected", "Handle", "ContainerType", "FilePath", "NoteID", "Server"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string message = std::string("@Dovra: Unable to set read-only property '") + rowNames[i] + "'";
        // Cleared before each setter, so each must report exactly one message by itself.
        g_messages.clear();
        EXPECT_EQ(item_->SetPropertyNumber(names[i], 0.0), 0);
        EXPECT_EQ(g_messages, std::vector<std::string>{message});
        g_messages.clear();
        EXPECT_EQ(item_->SetPropertyText(names[i], "x", 0), 0);
        EXPECT_EQ(g_messages, std::vector<std::string>{message});
        // The same text is also left in the session's return_text, for callers that do not watch
        // the platform's messages.
        EXPECT_EQ(std::string(session_->return_text), message);
    }
    EXPECT_EQ(item_->IsConnected, 1);
    EXPECT_EQ(item_->GetPropertyNumber("Handle"), static_cast<double>(note_));
}

// ---- Texts ----

TEST_F(ItemPropertiesTest, FontStringsAnswerWhatWasStored) {
    struct Font {
        const char* name;
        char** field;
    };
    const Font fonts[] = {
        {"ActionHotspotFont", &item_->ActionHotspotFont}, {"HighlightFont", &item_->HighlightFont},
        {"HyperlinkFont", &item_->HyperlinkFont},         {"PermanentPenFont", &item_->PermanentPenFont},
        {"PopUpFont", &item_->PopUpFont},                 {"URLFont", &item_->URLFont},
    };
    for (const Font& font : fonts) {
        SCOPED_TRACE(font.name);
        // The stored default answers before anything is set.
        EXPECT_EQ(Text(font.name), std::string(*font.field));
        // The font's own name is part of the value, so two rows sharing one field would be
        // noticed.
        std::string value = std::string(font.name) + ":Arial,12pt,Bold";
        // A length of 0 takes the text up to its NUL. Unlike the number setter, the text setter
        // answers 1 on success.
        EXPECT_EQ(item_->SetPropertyText(font.name, value.c_str(), 0), 1);
        EXPECT_EQ(std::string(*font.field), value);
        EXPECT_EQ(Text(font.name), value);
    }
    // A length takes that many bytes.
    EXPECT_EQ(item_->SetPropertyText("urlfont", "Arial,12pt", 5), 1);
    EXPECT_STREQ(item_->URLFont, "Arial");
    EXPECT_EQ(Text("URLFont"), "Arial");
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(ItemPropertiesTest, RowsWithoutAStoredTextAnswerEmpty) {
    // Both names accept a text, yet neither gives it back: the client preference is kept as a
    // number, and the import file name still reads as empty.
    item_->SetPropertyText("ClientPreference", "Web", 0);
    item_->SetPropertyText("ImportExportFile", "/tmp/file.txt", 0);
    const char* const names[] = {"ClientPreference", "ContainerType", "Server", "FilePath", "NoteID",
                                 "ImportExportFile", "AutoSave", "DefaultTableWidth", "Handle", "NoSuchName"};
    for (const char* name : names) {
        // Starts at a value that no empty answer gives, so the final 0 must come from the call.
        WORD copied = 99;
        EXPECT_EQ(Text(name, 4096, &copied), "") << name;
        EXPECT_EQ(copied, 0) << name;
    }
}

TEST_F(ItemPropertiesTest, TextsWithMultiByteCharactersComeBackWhole) {
    ASSERT_EQ(item_->SetPropertyText("HighlightFont", kEuroText, 0), 1);
    WORD copied = 0;
    EXPECT_EQ(Text("HighlightFont", 4096, &copied), kEuroText);
    EXPECT_EQ(copied, 5);
    // Cut at a whole character so that the text and its NUL fit.
    const struct {
        WORD maximum;
        const char* text;
    } cuts[] = {{6, kEuroText}, {5, "a\x14\x20\xAC"}, {4, "a"}, {3, "a"}, {2, "a"}, {1, ""}};
    // The maximum includes the NUL. With 5 there is room for four bytes, which is "a" and the
    // three-byte character; with 4 the three bytes left would split that character, so only "a" is
    // copied.
    for (const auto& cut : cuts) {
        EXPECT_EQ(Text("HighlightFont", cut.maximum, &copied), cut.text) << cut.maximum;
        EXPECT_EQ(copied, std::strlen(cut.text)) << cut.maximum;
    }
    // With a maximum of 0 there is no room even for a NUL, so the single byte must stay as it was.
    char untouched = '#';
    EXPECT_EQ(item_->GetPropertyText("HighlightFont", &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
}

// Exactly the three letters "web", in any case, give preference 0; everything else, the empty text
// included, gives 1. "Webs" with length 0 is taken whole and gives 1, while with length 3 only
// "Web" counts and gives 0.
TEST_F(ItemPropertiesTest, ClientPreferenceIsWebOnlyForThreeLetters) {
    const struct {
        const char* value;
        WORD length;
        WORD preference;
    } cases[] = {{"web", 0, 0}, {"Webs", 0, 1}, {"Webs", 3, 0}, {"Notes", 0, 1}, {"WEB", 0, 0}, {"", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Both copies start at 7, which no case expects, so each must really be written: the
        // item's own and the global one.
        global_client_preference = 7;
        item_->internal->ClientPreference = 7;
        EXPECT_EQ(item_->SetPropertyText("ClientPreference", c.value, c.length), 1);
        EXPECT_EQ(item_->internal->ClientPreference, c.preference);
        EXPECT_EQ(global_client_preference, c.preference);
    }
}

TEST_F(ItemPropertiesTest, OtherTextSettersSetNothing) {
    EXPECT_EQ(item_->SetPropertyText("ImportExportFile", "/tmp/file.txt", 0), 1);
    // AutoSave is not a text row, so the text setter answers 0 and does not convert "1" to a
    // number.
    EXPECT_EQ(item_->SetPropertyText("AutoSave", "1", 0), 0);
    EXPECT_EQ(item_->AutoSave, 0);
    EXPECT_EQ(item_->SetPropertyText("NoSuchName", "1", 0), 0);
    // Without a value the name is a property string; no row takes one.
    std::string before = item_->URLFont;
    // An answer of 1 does not mean that something was set: the string with an equals sign gives 1,
    // yet URLFont keeps its text. The bare name and the null name give 0.
    EXPECT_EQ(item_->SetPropertyText("URLFont=Arial", nullptr, 0), 1);
    EXPECT_EQ(item_->SetPropertyText("URLFont", nullptr, 0), 0);
    EXPECT_EQ(item_->SetPropertyText(nullptr, nullptr, 0), 0);
    EXPECT_EQ(std::string(item_->URLFont), before);
    EXPECT_TRUE(g_messages.empty());
}

// ---- Formula items ----

TEST_F(ItemPropertiesTest, FormulaPropertiesLiveInFormulaItems) {
    // The item's name cannot be derived from the property's: WebQueryOpen becomes $WEBQueryOpen,
    // and HTMLHeadContent becomes $HTMLHeadTag.
    const struct {
        const char* property;
        const char* item;
        const char* formula;
    } rows[] = {
        {"WebQueryOpen", "$WEBQueryOpen", "@If(@IsDocBeingEdited; \"edit\"; \"read\")"},
        {"WebQuerySave", "$WEBQuerySave", "SELECT Form = \"Memo\" | @Contains(Subject; \"x\")"},
        {"WindowTitle", "$WindowTitle", "\"Title \" + Subject"},
        {"HTMLHeadContent", "$HTMLHeadTag", "\"<meta>\" + @Text(@Today)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.property);
        EXPECT_EQ(Text(row.property), "");
        ASSERT_EQ(item_->SetPropertyText(row.property, row.formula, 0), 1);
        std::vector<StoredValue> values = Values(row.item);
        ASSERT_EQ(values.size(), 1u);
        // The value is stored as a compiled formula and not as text, so the readings below have to
        // turn it back into source, which must match the original character by character.
        EXPECT_EQ(values[0].type, TYPE_FORMULA);
        EXPECT_EQ(values[0].bytes.size() % 2, 0u);
        EXPECT_EQ(Text(row.property), row.formula);
        EXPECT_EQ(Formula(row.item), row.formula);
        // An empty text deletes the item.
        EXPECT_EQ(item_->SetPropertyText(row.property, "", 0), 1);
        EXPECT_TRUE(Values(row.item).empty());
        EXPECT_EQ(Text(row.property), "");
    }
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(ItemPropertiesTest, SetFormulaItemTakesLengthBytes) {
    // Five bytes cover "abc" with its two quotes, so the rest of the expression is never compiled.
    EXPECT_EQ(item_->SetFormulaItem("$Title", "\"abc\" + \"def\"", 5), NOERROR);
    EXPECT_EQ(Formula("$Title"), "\"abc\"");
    // A length of 0 deletes the item, whatever the text pointer is. Deleting an item that is not
    // there is also a success.
    EXPECT_EQ(item_->SetFormulaItem("$Title", nullptr, 0), NOERROR);
    EXPECT_TRUE(Values("$Title").empty());
    EXPECT_EQ(item_->SetFormulaItem("$Title", nullptr, 0), NOERROR);  // nothing to delete
}

TEST_F(ItemPropertiesTest, FormulaThatDoesNotCompileLeavesTheItem) {
    ASSERT_EQ(item_->SetPropertyText("WindowTitle", "\"Old\"", 0), 1);
    std::vector<StoredValue> before = Values("$WindowTitle");
    // Cleared first, so that the code found after the call must come from this failure and not
    // from an earlier one.
    item_->extended_error = 0;
    g_messages.clear();
    // The property setter reduces the failure to 0 and signals a message. SetFormulaItem, called
    // further down, returns the platform's compile status itself.
    EXPECT_EQ(item_->SetPropertyText("WindowTitle", "@NoSuchFunction(1)", 0), 0);
    // "Dovra: " and the platform's text for the compile status.
    EXPECT_EQ(g_messages, std::vector<std::string>{"Dovra: Unknown @function in formula"});
    EXPECT_EQ(item_->extended_error, 20017);
    EXPECT_EQ(Values("$WindowTitle"), before);

    item_->extended_error = 0;
    EXPECT_EQ(item_->SetFormulaItem("$WindowTitle", "\"unterminated", 13), 257);
    EXPECT_EQ(item_->extended_error, 20017);
    EXPECT_EQ(Values("$WindowTitle"), before);
}

TEST_F(ItemPropertiesTest, FailedAppendLeavesTheOldFormula) {
    ASSERT_EQ(item_->SetFormulaItem("$WindowTitle", "\"Old\"", 5), NOERROR);
    std::vector<StoredValue> before = Values("$WindowTitle");
    PlatformTestResetFailures();
    // Makes the next item append fail. The new formula compiles, so the failure comes late, at the
    // point where the old item could already have been lost.
    PlatformTestFailItemAppend(1);
    EXPECT_EQ(item_->SetFormulaItem("$WindowTitle", "\"New\"", 5), ERR_MEMORY);
    // Shows that the armed failure was really met. Without this check, code that never appended
    // would leave the old value in place and look correct.
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(Values("$WindowTitle"), before);
    EXPECT_EQ(Formula("$WindowTitle"), "\"Old\"");

    PlatformTestResetFailures();
    PlatformTestFailItemAppend(1);
    // The same failure through the property: the caller sees 0 instead of ERR_MEMORY, and the old
    // formula still reads back.
    EXPECT_EQ(item_->SetPropertyText("WindowTitle", "\"New\"", 0), 0);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(Text("WindowTitle"), "\"Old\"");
}

TEST_F(ItemPropertiesTest, FormulaItemNamesFollowTheItemNameRule) {
    ASSERT_EQ(item_->SetFormulaItem("$WindowTitle", "\"Old\"", 5), NOERROR);
    std::vector<StoredValue> before = Values("$WindowTitle");
    // 65,536 more characters would wrap a 16-bit length onto $WindowTitle.
    const std::string wrapping = std::string("$WindowTitle") + std::string(65536, 'x');
    // One character past the limit is refused, while a name of exactly ITEM_NAME_MAX characters is
    // accepted at the end of the test.
    const std::string tooLong(ITEM_NAME_MAX + 1, 'N');
    const std::string longest(ITEM_NAME_MAX, 'N');
    for (const char* name : {"", wrapping.c_str(), tooLong.c_str(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? std::strlen(name) : 0);
        item_->extended_error = 0;
        EXPECT_EQ(item_->SetFormulaItem(name, "\"New\"", 5), STATUS_BAD_ARGUMENT);
        // An empty text asks for deletion, so the name must be checked on that path as well. The
        // wrapping name cut to 16 bits has length 12, which would delete $WindowTitle.
        EXPECT_EQ(item_->SetFormulaItem(name, "", 0), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(item_->extended_error, EXTENDED_ERROR_BAD_NAME);
        std::vector<char> buffer(FORMULA_TEXT_MAX + 1, '#');
        // For a bad name the getter still ends the buffer with a NUL, so a caller that ignores the
        // count reads an empty text.
        EXPECT_EQ(item_->GetFormulaItem(name, buffer.data()), 0);
        EXPECT_EQ(buffer[0], '\0');
    }
    EXPECT_EQ(Values("$WindowTitle"), before);
    EXPECT_EQ(item_->SetFormulaItem(longest.c_str(), "\"New\"", 5), NOERROR);
    EXPECT_EQ(Formula(longest.c_str()), "\"New\"");
}

TEST_F(ItemPropertiesTest, FormulaTextIsBoundedByItsDestination) {
    // With its quotes the formula has 5,002 bytes, more than FORMULA_TEXT_MAX, yet it is stored
    // whole; only reading cuts it.
    const std::string formula = "\"" + std::string(5000, 'q') + "\"";
    ASSERT_EQ(item_->SetFormulaItem("$WindowTitle", formula.c_str(), static_cast<WORD>(formula.size())), NOERROR);
    // The two-argument form fills at most FORMULA_TEXT_MAX bytes and a NUL.
    std::vector<char> buffer(8000, '#');
    EXPECT_EQ(item_->GetFormulaItem("$WindowTitle", buffer.data()), FORMULA_TEXT_MAX);
    EXPECT_EQ(std::string(buffer.data()), formula.substr(0, FORMULA_TEXT_MAX));
    // The NUL is at index FORMULA_TEXT_MAX, so the byte after it must be untouched.
    EXPECT_EQ(buffer[FORMULA_TEXT_MAX + 1], '#');
    // The property form takes the caller's size.
    WORD copied = 0;
    EXPECT_EQ(Text("WindowTitle", 8000, &copied), formula);
    // A size of 100 leaves 99 bytes for the text and one for the NUL.
    EXPECT_EQ(Text("WindowTitle", 100, &copied), formula.substr(0, 99));
    // Multi-byte characters are not cut.
    const std::string euros = std::string("\"") + kEuroText + kEuroText + "\"";
    ASSERT_EQ(item_->SetPropertyText("WindowTitle", euros.c_str(), 0), 1);
    EXPECT_EQ(Text("WindowTitle", 4096, &copied), euros);
    // Four bytes fit before the NUL: the quote, "a", and two of the next character's three bytes,
    // so the cut falls back to two.
    EXPECT_EQ(Text("WindowTitle", 5, &copied), "\"a");
}

TEST_F(ItemPropertiesTest, OnlyCompiledFormulasAreRead) {
    // A text item under the right name, with content that looks like a formula, must read as
    // empty: the item's type decides.
    ASSERT_EQ(NSFItemSetText(note_, "$WindowTitle", "\"Text\"", 0xFFFF), NOERROR);
    EXPECT_EQ(Formula("$WindowTitle"), "");
    EXPECT_EQ(Text("WindowTitle"), "");
    // Formula items whose bytes are no compiled formula, or none at all.
    const std::vector<Bytes> notFormulas = {{}, {'"', 'x', '"', 0}, Bytes(64, 0xFF)};
    for (const Bytes& bytes : notFormulas) {
        // Removes what the previous round left, the text item at first, so that the reading below
        // sees only the new bytes. The 12 is the length of the name.
        NSFItemDelete(note_, "$WindowTitle", 12);
        ASSERT_EQ(NSFItemAppend(note_, 0, "$WindowTitle", 12, TYPE_FORMULA, bytes.data(),
                                static_cast<DWORD>(bytes.size())),
                  NOERROR);
        WORD length = 99;
        EXPECT_EQ(Formula("$WindowTitle", &length), "");
        EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(Formula("$Missing"), "");
}

// ---- $Header and $Footer ----

TEST_F(ItemPropertiesTest, HeaderAndFooterHoldOneHeaderRecord) {
    const std::string longFace(40, 'F');
    const struct {
        // Zero selects $Footer and any other value $Header, as the case with 5 shows.
        int header;
        const char* item;
        std::string text;
        FONTID font;
        std::string face;
    } cases[] = {
        {1, "$Header", "Page &P of &N", 0x0A000001, "Arial"},
        {0, "$Footer", "Odd", 0x0C010203, "Times New Roman"},
        {5, "$Header", "", 0, ""},
        {0, "$Footer", "Long face", 0x0A000001, longFace},
        // The longest record the codec reads back: 64,382 bytes.
        {1, "$Header", std::string(64382 - cdbytes::kHeaderFixedLength - 1, 'h'), 0x0A000001, "Arial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        // Earlier values of the item all go.
        ASSERT_EQ(NSFItemSetText(note_, c.item, "old", 3), NOERROR);
        // Gives the item a list of two old entries, so the comparison below proves replacement:
        // exactly one composite value may remain, equal to the expected record byte for byte.
        ASSERT_EQ(NSFItemAppendTextList(note_, c.item, "older", 5, TRUE), NOERROR);
        EXPECT_EQ(item_->ResetHeaderFooter(c.header, c.text.c_str(), c.font, c.face.c_str()), NOERROR);
        const std::vector<StoredValue> expected = {
            {TYPE_COMPOSITE, cdbytes::HeaderRecordValue(c.text, c.font, c.face)}};
        EXPECT_EQ(Values(c.item), expected);
    }
}

TEST_F(ItemPropertiesTest, HeaderTooLongForARecordIsRefused) {
    ASSERT_EQ(item_->ResetHeaderFooter(1, "Kept", 0x0A000001, "Arial"), NOERROR);
    std::vector<StoredValue> before = Values("$Header");
    // One character more than the longest header accepted in the test above.
    const std::string tooLong(64382 - cdbytes::kHeaderFixedLength, 'h');
    // The low 16 bits of 65,546 are 10, so a length kept in 16 bits would pass this as a
    // ten-character text.
    const std::string wraps(65536 + 10, 'w');
    for (const std::string* text : {&tooLong, &wraps}) {
        EXPECT_EQ(item_->ResetHeaderFooter(1, text->c_str(), 0x0A000001, "Arial"), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(Values("$Header"), before);
    }
}

TEST_F(ItemPropertiesTest, FailedAppendLeavesTheOldHeader) {
    ASSERT_EQ(item_->ResetHeaderFooter(0, "Old", 0x0A000001, "Arial"), NOERROR);
    std::vector<StoredValue> before = Values("$Footer");
    PlatformTestResetFailures();
    PlatformTestFailItemAppend(1);
    EXPECT_EQ(item_->ResetHeaderFooter(0, "New", 0x0A000001, "Arial"), ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(Values("$Footer"), before);
}

TEST_F(ItemPropertiesTest, FailedAllocationLeavesTheOldHeader) {
    ASSERT_EQ(item_->ResetHeaderFooter(1, "Old", 0x0A000001, "Arial"), NOERROR);
    std::vector<StoredValue> before = Values("$Header");
    // Longer than any block the session's pool holds, so it is newly taken.
    const std::string text(60000, 'n');
    PlatformTestResetFailures();
    // Armed only after the old header is stored, so the failure hits the new record. Its 60,000
    // characters are below the length limit, so the refusal can only come from memory.
    PlatformTestFailAllocation(1);
    EXPECT_EQ(item_->ResetHeaderFooter(1, text.c_str(), 0x0A000001, "Arial"), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(Values("$Header"), before);
}

// ---- Digest and the method that does nothing ----

TEST_F(ItemPropertiesTest, DigestIsTheItemsDigestWhileConnected) {
    char expected[16], digest[16];
    // The same two numbers, 4 and 5, go to the function and to the method, so the digests are
    // comparable.
    ASSERT_EQ(CalculateCRC(note_, "Body", expected, 4, 5), NOERROR);
    EXPECT_EQ(item_->CalculateRTItemCRC(digest, 4, 5), NOERROR);
    EXPECT_STREQ(digest, expected);
    // Guards against both calls agreeing only because neither of them digested anything.
    EXPECT_NE(std::string(digest), "00000000000000");

    TarvoRTItem unconnected(session_);
    // Filled with junk to show that an unconnected item empties the buffer. The status is NOERROR
    // here too, so a caller has to look at the text to tell the cases apart.
    std::strcpy(digest, "xyz");
    EXPECT_EQ(unconnected.CalculateRTItemCRC(digest, 4, 5), NOERROR);
    EXPECT_STREQ(digest, "");
}

TEST_F(ItemPropertiesTest, CleanupArgBufferReturnsItsArgument) {
    // Tries both ends of the 16-bit range, so a change of sign or a cut to fewer bits would show.
    for (WORD argument : {0, 1, 0xFFFF}) EXPECT_EQ(item_->CleanupArgBuffer(argument), argument);
}

}  // namespace
