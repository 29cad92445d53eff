/*
 * Runs GenerateField over prepared field buffers and checks the records it writes, the items it
 * leaves on the note and the status it returns. Tests fill the chunk's buffers with Load or
 * SetupFieldData, may add event slots, call GenerateField through process_, then read back
 * Written, $Fields and single items. The note outlives a call, so looping tests start each round
 * with Prepare and, where earlier results would matter, delete those items by name. Failure tests
 * arm a platform failure just before the call, because its counter must meet GenerateField's own
 * work and not the preparation.
 */
#include "generation/field_generation.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "generation/field_data.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "tests/support/field_fixture.h"
#include "tests/support/script_output.h"

namespace {

class FieldGenerationTest : public FieldFixture {
protected:
    void AddItems(const std::vector<std::string>& names) {
        // The value "x" is a filler, since these items are only there to occupy names. ASSERT_EQ
        // leaves this helper on failure but not the test that called it.
        for (const std::string& name : names) ASSERT_EQ(NSFItemSetText(note_, name.c_str(), "x", 1), NOERROR);
    }
    // Every item of the note as name, flags and value bytes.
    std::vector<std::string> NoteItems() {
        std::vector<std::string> items;
        NSFItemScan(
            note_,
            [](WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD valueLength, void* parameter) {
                // A lambda passed as a plain callback can't capture, so the list travels through
                // the scan's void pointer and is cast back here.
                auto* list = static_cast<std::vector<std::string>*>(parameter);
                // The name comes with a length, so the string is built from both and not from a
                // terminator. Flags are part of the entry, so a changed flag shows up in a before
                // and after comparison as well.
                list->push_back(std::string(name, nameLength) + "/" + std::to_string(flags) + "/" +
                                std::string(static_cast<char*>(value), valueLength));
                // NOERROR keeps the scan going; another status would end it at this item and
                // shorten the list.
                return STATUS(NOERROR);
            },
            &items);
        return items;
    }
    std::vector<std::string> Fields() {
        std::vector<std::string> names;
        // Without a $Fields item the count is 0, so the loop is skipped and the result is an empty
        // list, which the "modify keeps the name" row expects.
        WORD count = NSFItemGetTextListEntries(note_, "$Fields");
        char entry[256];
        for (WORD i = 0; i < count; ++i) {
            NSFItemGetTextListEntry(note_, "$Fields", i, entry, sizeof entry);
            names.push_back(entry);
        }
        return names;
    }
    std::string TextItem(const char* name) {
        // Static, so each call overwrites the same 8192 bytes. The caller gets a std::string copy,
        // which a later call doesn't change.
        static char value[8192];
        // Emptied first because the buffer is static: if the read stored nothing, the text of an
        // earlier call would be returned.
        value[0] = '\0';
        NSFItemGetText(note_, name, value, sizeof value);
        return value;
    }
    bool HasItem(const char* name) {
        // Only the status matters here, so each of the output pointers is null.
        return NSFItemInfo(note_, name, static_cast<WORD>(strlen(name)), nullptr, nullptr, nullptr, nullptr) == NOERROR;
    }
};

// One row of the mode table: the arguments of GenerateField, the state of the note before the call
// and what must be there afterwards.
struct ModeCase {
    const char* what;
    const char* stored;
    // Null keeps the name held in the stored field, which is "Total" in these rows.
    const char* newName;
    const char* font;
    int wrap;
    // Null gives the same records and the same $Fields entry as "Add".
    const char* mode;
    std::vector<std::string> items;  // on the note before the call
    std::vector<std::string> slots;
    // Name of the expected records. Several rows share one, which states that their different
    // inputs must give identical output.
    const char* output;
    std::vector<std::string> fields;  // $Fields afterwards
};

TEST_F(FieldGenerationTest, WritesTheModesNamesAndEvents) {
    // New names are found by counting up: with Total, Total1 and Total2 taken, the field becomes
    // Total3. A name that ends in a digit gets an underscore first, so Item1 turns into Item1_1
    // and not Item11. Modify skips this search, keeps Total although the item exists, and adds
    // nothing to $Fields. Event prefixes and names match in either case, while "Other:" slots and
    // unknown events are passed over wherever they stand.
    const std::vector<ModeCase> cases = {
        {"add", "stored_total", nullptr, nullptr, 1, "Add", {}, {}, "add_total", {"Total"}},
        {"no mode names too", "stored_total", nullptr, nullptr, 1, nullptr, {}, {}, "add_total", {"Total"}},
        {"taken names",
         "stored_total",
         nullptr,
         nullptr,
         1,
         "Add",
         {"Total", "Total1", "Total2"},
         {},
         "add_total3",
         {"Total3"}},
        {"digit at the end", "stored_total", "Item1", nullptr, 1, "Add", {"Item1"}, {}, "add_item1_1", {"Item1_1"}},
        {"copy", "stored_total", nullptr, nullptr, 0, "Copy", {}, {}, "copy_total", {"Total"}},
        {"modify keeps the name", "stored_total", nullptr, nullptr, 1, "Modify", {"Total"}, {}, "add_total", {}},
        {"default font", "stored_total", nullptr, "", 1, "Add", {}, {}, "add_default_font", {"Total"}},
        {"control", "stored_total_control", nullptr, nullptr, 1, "Add", {}, {}, "add_control", {"Total"}},
        // The unknown last event keeps neither the call nor the ID/NAME
        // record from going through.
        {"events",
         "stored_total",
         nullptr,
         nullptr,
         1,
         "Add",
         {},
         {"Javascript:OnClick:x", "javascript:onkeydown:alert(1)", "Javascript:OnFoo:y"},
         "add_events",
         {"Total"}},
        {"unknown event first",
         "stored_total",
         nullptr,
         nullptr,
         1,
         "Add",
         {},
         {"Javascript:OnFoo:y", "Javascript:OnClick:x", "JAVASCRIPT:ONKEYDOWN:alert(1)", "Other:OnClick:z"},
         "add_events",
         {"Total"}},
        {"name ends the text",
         "stored_total",
         nullptr,
         nullptr,
         1,
         "Add",
         {},
         {"Javascript:OnClick"},
         "add_empty_script",
         {"Total"}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        // The status is ignored, as there may be no such item. The 7 is the length of "$Fields"
        // without its terminator.
        NSFItemDelete(note_, "$Fields", 7);
        // These are the names the rows put on the note or expect to be generated. A Total left by
        // one row would turn the next row's name into Total1, so a row that uses another name must
        // add it here.
        for (const char* name : {"Total", "Total1", "Total2", "Total3", "Item1", "Item1_1"})
            NSFItemDelete(note_, name, static_cast<WORD>(strlen(name)));
        AddItems(c.items);
        Load(c.stored);
        SetSlots(c.slots);
        EXPECT_EQ(GenerateField(c.newName, c.font, c.wrap, c.mode, process_), NOERROR);
        ExpectOutput(c.output);
        EXPECT_EQ(Fields(), c.fields);
        for (const std::string& name : c.fields) {
            // The field's own empty item: flags 0x0100, type 0, no value.
            WORD type = 1;
            EXPECT_EQ(
                NSFItemInfo(note_, name.c_str(), static_cast<WORD>(name.size()), nullptr, &type, nullptr, nullptr),
                NOERROR);
            // The variable started at 1, so a 0 can only have been stored by the call above.
            EXPECT_EQ(type, 0);
        }
    }
}

TEST_F(FieldGenerationTest, AFieldNameAlreadyListedIsNotListedTwice) {
    Load("stored_total");
    ASSERT_EQ(NSFItemAppendTextList(note_, "$Fields", "Total", 5, FALSE), NOERROR);
    // Total stands in $Fields but is not an item, and the name stays Total. So in this mode an
    // entry in the list alone doesn't make a name taken.
    EXPECT_EQ(GenerateField(nullptr, nullptr, 0, "Copy", process_), NOERROR);
    EXPECT_EQ(Fields(), std::vector<std::string>({"Total"}));
}

// The LotusScript source of the Entering and Exiting slots, as the item
// "$$name" holds it; the old script items go first.
TEST_F(FieldGenerationTest, LotusScriptSource) {
    // Shared by the rows below. The forward section declares Entering even when only an Exiting
    // script is given, so this part doesn't depend on the slots.
    const std::string head =
        "'++LotusScript Development Environment:2:5:(Options):0:66\n"
        "\n"
        "'++LotusScript Development Environment:2:5:(Forward):0:1\n"
        "Declare Sub Entering(Source As Field)\n"
        "\n"
        "'++LotusScript Development Environment:2:5:(Declarations):0:2\n"
        "\n"
        "'++LotusScript Development Environment:2:2:BindEvents:1:129\n"
        "Private Sub BindEvents(Byval Objectname_ As String)\n"
        "  Static Source As FIELD\n"
        "  Set Source = Bind(Objectname_)\n";
    // BindEvents gets one such line for each script present, with Entering ahead of Exiting.
    const std::string onEntering = "  On Event Entering From Source Call Entering\n";
    const std::string onExiting = "  On Event Exiting From Source Call Exiting\n";
    // The first newline ends the preceding "End Sub" and the second leaves a blank line, so the
    // last sub of the source has no newline after it.
    const std::string enteringMarker = "\n\n'++LotusScript Development Environment:2:2:Entering:1:12\n";
    const std::string exitingMarker = "\n\n'++LotusScript Development Environment:2:2:Exiting:1:12\n";
    struct Case {
        const char* what;
        std::vector<std::string> slots;
        std::string source;
    };
    // A bare script is wrapped in a Sub with the Source parameter, while text that already begins
    // with its own sub line is taken unchanged. With two Entering slots the later one wins, so
    // "Print 1" replaces "Print 0". The order of the source is fixed: Entering precedes Exiting
    // even though the slots are mixed.
    const std::vector<Case> cases = {
        {"entering",
         {"LotusScript:Entering:Print 1"},
         head + onEntering + "End Sub" + enteringMarker + "Sub Entering(Source As Field)\nPrint 1\nEnd Sub"},
        {"exiting",
         {"lotusscript:exiting:Print 2"},
         head + onExiting + "End Sub" + exitingMarker + "Sub Exiting(Source As Field)\nPrint 2\nEnd Sub"},
        {"both, the later entering slot",
         {"LotusScript:Entering:Print 0", "LotusScript:Exiting:Print 2", "LotusScript:Entering:Print 1"},
         head + onEntering + onExiting + "End Sub" + enteringMarker +
             "Sub Entering(Source As Field)\nPrint 1\nEnd Sub" + exitingMarker +
             "Sub Exiting(Source As Field)\nPrint 2\nEnd Sub"},
        {"own sub",
         {"LotusScript:Entering:sub entering(s As Field)\nEnd Sub"},
         head + onEntering + "End Sub" + enteringMarker + "sub entering(s As Field)\nEnd Sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        NSFItemDelete(note_, "$$Total", 7);
        // Old contents for both script items, so the checks below can tell a replaced or removed
        // item from one that was never there.
        ASSERT_EQ(NSFItemSetText(note_, "$$Total", "old", 3), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "$Total_O", "old", 3), NOERROR);
        Load("stored_total");
        SetSlots(c.slots);
        EXPECT_EQ(GenerateField(nullptr, nullptr, 1, "Modify", process_), NOERROR);
        EXPECT_EQ(TextItem("$$Total"), c.source);
        // One entry means that the source was neither split at its newlines nor added to the "old"
        // text.
        EXPECT_EQ(NSFItemGetTextListEntries(note_, "$$Total"), 1);
        EXPECT_FALSE(HasItem("$Total_O"));
        // The same records as for a field without slots: LotusScript goes into the note's item and
        // leaves the records alone.
        ExpectOutput("add_total");
    }
}

// Bad buffers and stored lengths, scripts past their limits and a name
// with every candidate taken: the status, with nothing written and the
// note as it was.
TEST_F(FieldGenerationTest, RefusesBeforeWritingAnything) {
    struct Case {
        const char* what;
        STATUS status;
        // Runs after Load, on buffers that are valid until then, so each row has a single cause
        // for its refusal.
        std::function<void()> damage;
    };
    // Fetched before a row can clear these two pointers, and used to put them back after each row.
    BYTE* const kept[2] = {Buffer(0), Buffer(3)};
    // A missing buffer is reported as out of memory; a missing chunk, a length that doesn't fit or
    // an oversized script is a bad argument.
    const std::vector<Case> cases = {
        {"no chunk", STATUS_BAD_ARGUMENT, [this] { process_->chunk = nullptr; }},
        {"missing field buffer", STATUS_OUT_OF_MEMORY, [this] { chunk_->internal->field_buffers[0] = nullptr; }},
        {"missing control buffer", STATUS_OUT_OF_MEMORY, [this] { chunk_->internal->field_buffers[3] = nullptr; }},
        {"name past the record", STATUS_BAD_ARGUMENT, [this] { Buffer(0)[FIELD_NAME_LENGTH] = 40; }},
        {"text values past the record", STATUS_BAD_ARGUMENT, [this] { Buffer(0)[FIELD_TEXT_VALUE_LENGTH + 1] = 0xFF; }},
        {"record shorter than its fixed part", STATUS_BAD_ARGUMENT, [this] { Buffer(0)[2] = 30; }},
        {"record past its buffer", STATUS_BAD_ARGUMENT,
         [this] {
             // Bytes 2 and 3 hold the record's length, low byte first, so this claims 0xFFFF, or
             // 65535 bytes.
             Buffer(0)[2] = 0xFF;
             Buffer(0)[3] = 0xFF;
         }},
        {"extended record past the sink's limit", STATUS_BAD_ARGUMENT,
         [this] {
             // Low byte first this is 0xFB80, a length of 64384.
             Buffer(1)[2] = 0x80;
             Buffer(1)[3] = 0xFB;
         }},
        {"ID/NAME past its buffer", STATUS_BAD_ARGUMENT,
         [this] {
             Buffer(4)[2] = 0xFF;
             Buffer(4)[3] = 0xFF;
         }},
        {"extended record shorter than its header", STATUS_BAD_ARGUMENT,
         [this] {
             // A length of 3 doesn't even cover the signature and length words, which take 4
             // bytes.
             Buffer(1)[2] = 3;
             Buffer(1)[3] = 0;
         }},
        {"ID/NAME shorter than its header", STATUS_BAD_ARGUMENT,
         [this] {
             Buffer(4)[2] = 1;
             Buffer(4)[3] = 0;
         }},
        {"script past one record", STATUS_BAD_ARGUMENT,
         [this] { SetSlots({"Javascript:OnClick:" + std::string(64400, 'x')}); }},
        {"script source past its item", STATUS_BAD_ARGUMENT,
         [this] { SetSlots({"LotusScript:Entering:" + std::string(65000, 'x')}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        Load("stored_total");
        c.damage();
        // Taken after the damage and right before the call, so a difference can only come from
        // GenerateField.
        std::vector<std::string> before = NoteItems();
        EXPECT_EQ(GenerateField(nullptr, nullptr, 1, "Add", process_), c.status);
        EXPECT_TRUE(Written().empty());
        EXPECT_EQ(NoteItems(), before);
        // The chunk pointer must be back before the buffers of the next row are prepared.
        process_->chunk = chunk_;
        chunk_->internal->field_buffers[0] = kept[0];
        chunk_->internal->field_buffers[3] = kept[1];
    }
}

TEST_F(FieldGenerationTest, EveryCandidateTakenIsRefused) {
    Load("stored_total");
    std::vector<std::string> names = {"Total"};
    // The bound is inclusive: "Total" itself and each numbered candidate are taken,
    // FIELD_NAME_CANDIDATES + 1 names together. One fewer would leave a free name and the call
    // would succeed.
    for (int k = 1; k <= FIELD_NAME_CANDIDATES; ++k) names.push_back("Total" + std::to_string(k));
    for (const std::string& name : names)
        ASSERT_EQ(NSFItemAppend(note_, 0, name.c_str(), static_cast<WORD>(name.size()), 0, nullptr, 0), NOERROR);
    std::vector<std::string> before = NoteItems();
    EXPECT_EQ(GenerateField(nullptr, nullptr, 1, "Add", process_), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(NoteItems(), before);
}

// A failing platform call or record write does not stop the rest, and its
// status is returned even when later steps succeed.
TEST_F(FieldGenerationTest, ReturnsTheFirstFailure) {
    Load("stored_total");
    PlatformTestFailItemAppend(1);  // the $Fields entry
    // The first append fails, yet the records are complete and the field's own item is made. Only
    // the $Fields entry is lacking.
    EXPECT_EQ(GenerateField(nullptr, nullptr, 1, "Add", process_), ERR_MEMORY);
    ExpectOutput("add_total");
    EXPECT_TRUE(Fields().empty());
    EXPECT_TRUE(HasItem("Total"));

    Prepare();
    // The first half created this item. If it stayed, the field would be renamed to Total1.
    NSFItemDelete(note_, "Total", 5);
    Load("stored_total");
    SetSlots({"LotusScript:Exiting:Print 2"});
    // The number counts item appends within the call, so an append added or moved ahead of the
    // script item changes which one fails here.
    PlatformTestFailItemAppend(3);  // the script item
    EXPECT_EQ(GenerateField(nullptr, nullptr, 1, "Add", process_), ERR_MEMORY);
    // Its failure keeps the ID/NAME record out; the brackets still close.
    std::vector<Bytes> want = FieldRecords("add_total");
    // Index 4 is the ID/NAME record in "add_total". If the order of those records changes, this
    // index must follow.
    want.erase(want.begin() + 4);
    std::vector<Bytes> got = Written();
    EXPECT_EQ(got, want);
}

// Records made to fail one by one: the call reports a failure whenever one
// fired, and the BEGIN it wrote is always closed.
TEST_F(FieldGenerationTest, FailedWritesAreReported) {
    // Guards against a loop that ends in its first round, without a failure having reached the
    // call.
    bool sawFailure = false;
    // Fails the first allocation, then the second, and so on, until n is larger than the number of
    // allocations one call makes.
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        Prepare();
        NSFItemDelete(note_, "$Fields", 7);
        NSFItemDelete(note_, "Total", 5);
        Load("stored_total");
        SetSlots({"Javascript:OnClick:x"});
        PlatformTestResetFailures();
        // Armed last, so that n counts the allocations of GenerateField and not those of Prepare,
        // Load or SetSlots.
        PlatformTestFailAllocation(n);
        STATUS status = GenerateField(nullptr, nullptr, 1, "Add", process_);
        // Read before the reset, which in turn comes before the checks so that they run with no
        // failure armed.
        bool fired = PlatformTestFailuresFired() > 0;
        PlatformTestResetFailures();
        // No failure fired, so this was an undisturbed run: it must succeed with complete output,
        // and larger values of n would only repeat it.
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            ExpectOutput("add_events_click");
            break;
        }
        sawFailure = true;
        EXPECT_NE(status, NOERROR);
    }
    EXPECT_TRUE(sawFailure);
}

// The records SetupFieldData makes are the ones GenerateField writes.
TEST_F(FieldGenerationTest, WritesWhatSetupMade) {
    // No Load here: the buffers come from SetupFieldData alone, so the two functions must agree on
    // the record layout.
    ASSERT_EQ(SetupFieldData(1, item_, "Total", "Text", "Edit", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                             nullptr, "", session_, chunk_),
              NOERROR);
    EXPECT_EQ(GenerateField("Total", "", 1, "Add", process_), NOERROR);
    ExpectOutput("setup_then_add");
    EXPECT_EQ(Fields(), std::vector<std::string>({"Total"}));
}

TEST_F(FieldGenerationTest, StoredFixturesAreTheScriptsOutput) {
    ExpectStoredFileIsScriptOutput("tests/support/make_field_fixtures.py", "tests/support/field_fixtures.cpp");
}

}  // namespace
