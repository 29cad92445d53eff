// The gateway's formula tests of a note, its list of attachment names, and
// the doc-link settings read from a configuration database.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gateway/config_database.h"
#include "gateway/note_checks.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "platform/view.h"
#include "tests/support/message_capture.h"
#include "tests/support/note_fixture.h"

namespace {

using NoteChecksTest = NoteFixture;

// The formula compiled, as a caller keeps it: its bytes and a NUL.
std::string Compiled(const char* text) {
    // EXPECT is used because ASSERT needs a function returning void. A failed compile is recorded
    // and the code goes on, so the handle starts null to be tested below.
    FORMULAHANDLE handle = NULLHANDLE;
    WORD length = 0;
    EXPECT_EQ(NSFFormulaCompile(nullptr, 0, text, static_cast<WORD>(std::strlen(text)), &handle, &length, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
              NOERROR)
        << text;
    // Without a handle there is nothing to lock or free, and the caller gets an empty string.
    if (!handle) return std::string();
    const char* bytes = static_cast<const char*>(OSLockObject(handle));
    // Copied by length, since compiled code is binary and a zero byte inside it would end a plain
    // C string copy. The copy must be made while the object is still locked.
    std::string compiled(bytes, length);
    OSUnlockObject(handle);
    OSMemFree(handle);
    return compiled;
}

TEST_F(NoteChecksTest, DocumentBeingEditedIsNeverTrueOnAServer) {
    // Taken after the fixture has made its note, so the handles already open count on both sides
    // and only what the two calls leave behind would show.
    const int live = PlatformTestLiveHandleCount();
    EXPECT_EQ(check_is_doc_being_edited(note_), 0);
    EXPECT_EQ(check_is_doc_being_edited(NULLHANDLE), 0);
    EXPECT_EQ(PlatformTestLiveHandleCount(), live) << "formula, computation and result are freed";
}

// A failed compile answers 0, the same as a note that is not being edited. Only the log line tells
// the two apart, so the test checks both.
TEST_F(NoteChecksTest, DocumentBeingEditedWithoutMemoryForTheFormula) {
    MessageCapture capture;
    capture.Start();
    // Armed right before the call and reset right after it, so that the failure falls on the check
    // and not on the test's own work.
    PlatformTestFailAllocation(1);
    EXPECT_EQ(check_is_doc_being_edited(note_), 0);
    PlatformTestResetFailures();
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Ostrel Gateway: Unable to compile @IsDocBeingModified formula");
}

// The answer is 0 only when the first value of the result is the number 0. "0:1" gives 0 and "1:0"
// gives 1, as the rest of the list does not count. The text "0" is no number and so matches, as do
// a missing formula and one that fails to evaluate.
TEST_F(NoteChecksTest, MatchFormulaByItsResult) {
    // With Count at 0 the formula "Count" yields 0 and does not match, while "Count = 0" yields
    // true and does. Other, at 2, turns both around.
    double zero = 0, two = 2;
    ASSERT_EQ(NSFItemSetNumber(note_, "Count", &zero), NOERROR);
    ASSERT_EQ(NSFItemSetNumber(note_, "Other", &two), NOERROR);
    struct Case {
        const char* formula;  // null: no formula
        int expected;
    };
    const Case cases[] = {
        {nullptr, 1},
        {"", 1},
        {"0", 0},
        {"1", 1},
        {"-3", 1},
        {"0:1", 0},
        {"1:0", 1},
        {"Count", 0},
        {"Other", 1},
        {"Count = 0", 1},
        {"Other = 0", 0},
        {"\"0\"", 1},
        {"@Text(0)", 1},
        {"@IsDocBeingEdited", 0},
        {"1 / Count", 1},  // fails to evaluate: no result is no 0
    };
    const int live = PlatformTestLiveHandleCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula ? c.formula : "(null)");
        // Null and empty formulas go to the check as they are; Compiled would call strlen on the
        // null one.
        if (!c.formula || !c.formula[0]) {
            EXPECT_EQ(check_match_formula(nullptr, note_, c.formula), c.expected);
            continue;
        }
        std::string compiled = Compiled(c.formula);
        EXPECT_EQ(check_match_formula(nullptr, note_, compiled.c_str()), c.expected);
    }
    // The cases include a formula that fails to evaluate, so the handles must be freed on that
    // path too. Compiled frees its own handle and adds nothing to the count.
    EXPECT_EQ(PlatformTestLiveHandleCount(), live);
}

TEST_F(NoteChecksTest, AttachmentNamesGrowAList) {
    // Starts at a value no call here should give, so a count left unwritten would show.
    WORD count = 99;
    EXPECT_EQ(temp_store_attchment_name_to_note(nullptr, note_, "report.pdf", &count), NOERROR);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(temp_store_attchment_name_to_note(nullptr, note_, "figures.xls", &count), NOERROR);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(temp_store_attchment_name_to_note(nullptr, note_, "report.pdf", &count), NOERROR);
    EXPECT_EQ(count, 3) << "a name given twice is listed twice";
    char entry[32];
    // Entries are numbered from 0, so entry 1 is the second name added.
    NSFItemGetTextListEntry(note_, "OstrelAttachments", 1, entry, sizeof entry);
    EXPECT_STREQ(entry, "figures.xls");

    PlatformTestFailItemAppend(1);
    count = 99;
    EXPECT_NE(temp_store_attchment_name_to_note(nullptr, note_, "more.txt", &count), NOERROR);
    // Shows that the error came from the armed append and not from some other cause. The failed
    // call sets the count to 0, yet the three names already in the note stay.
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(NSFItemGetTextListEntries(note_, "OstrelAttachments"), 3);

    count = 99;
    EXPECT_NE(temp_store_attchment_name_to_note(nullptr, NULLHANDLE, "x", &count), NOERROR);
    EXPECT_EQ(count, 0);
    EXPECT_NE(temp_store_attchment_name_to_note(nullptr, note_, nullptr, &count), NOERROR);
}

// The configuration database: documents of its "Configuration" view, in
// the view's order (key "Order").
class ConfigDatabaseTest : public ::testing::Test {
protected:
    // One document to be written. The order text is its sort key in the view, the form is stored
    // as an item, and the texts are pairs of item name and value. Numbers are stored as text too.
    struct Document {
        const char* order;
        const char* form;
        std::vector<std::pair<const char*, const char*>> texts;
    };

    // Writes a database and closes it again, so that Read opens it by its path alone. A failing
    // ASSERT in here leaves only this helper; the calling test goes on.
    void Make(const char* path, bool view, const std::vector<Document>& documents) {
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(NSFDbCreate(path, 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen(path, &db), NOERROR);
        if (view) {
            NOTEID id = 0;
            ASSERT_EQ(PlatformTestCreateView(db, "Configuration", nullptr, "Order", 0, &id), NOERROR);
        }
        for (const Document& d : documents) {
            NOTEHANDLE note = NULLHANDLE;
            ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
            ASSERT_EQ(NSFItemSetText(note, "Order", d.order, 0xFFFF), NOERROR);
            ASSERT_EQ(NSFItemSetText(note, "Form", d.form, 0xFFFF), NOERROR);
            for (const auto& text : d.texts) ASSERT_EQ(NSFItemSetText(note, text.first, text.second, 0xFFFF), NOERROR);
            // Until this update the items exist only in the open note, and neither the database
            // nor its view would have the document.
            ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
            NSFNoteClose(note);
        }
        NSFDbClose(db);
    }

    // Reads the settings into a fresh context, so nothing carries over from an earlier call. The
    // open databases, notes, collections and handles must be back at their former counts whatever
    // status is expected, so the error paths are held to it too.
    void Read(const char* path, STATUS expected) {
        ctx_ = std::make_unique<zn_context>();
        std::memset(ctx_.get(), 0, sizeof *ctx_);
        // Set after the memset, which would wipe it. 0 is a link type that a document can give, so
        // 99 marks a context whose type was not written.
        ctx_->doc_link_type = 99;
        const int databases = PlatformTestOpenDatabaseCount();
        const int notes = PlatformTestOpenNoteCount();
        const int collections = PlatformTestOpenCollectionCount();
        const int live = PlatformTestLiveHandleCount();
        EXPECT_EQ(update_context_from_config_database(path, ctx_.get()), expected);
        EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases);
        EXPECT_EQ(PlatformTestOpenNoteCount(), notes);
        EXPECT_EQ(PlatformTestOpenCollectionCount(), collections);
        EXPECT_EQ(PlatformTestLiveHandleCount(), live);
    }

    ScratchDataDir dir_;
    MessageCapture capture_;
    std::unique_ptr<zn_context> ctx_;
};

// Every value differs from what Read puts in the context beforehand (0, or 99 for the type), so
// each field shows that its item was read.
const std::vector<std::pair<const char*, const char*>> kSettings = {
    {"OstrelDocLinkType", "12"},        {"OstrelDocLinkPreserve", "1"}, {"OstrelExcludedDocLinkPreserve", "1"},
    {"OstrelSkipNoLinksItem", "1"},     {"OstrelPrependDocLink", "1"},  {"OstrelDocLinkLimit", "25"},
};

// The documents are written as 3, 1, 2 but read as 1, 2, 3. Document 1 sets all the fields, then
// document 3 sets type 4 and limit 7. It has none of the four flags, and they end at 0: an item
// missing from a later document resets its field instead of keeping the earlier value.
TEST_F(ConfigDatabaseTest, SettingsOfTheDocumentsInViewOrder) {
    Make("config.nsf", true,
         {{"3", "Settings", {{"OstrelDocLinkType", "4"}, {"OstrelDocLinkLimit", "7"}}},
          {"1", "Settings", kSettings},
          {"2", "Database Setup", {{"OstrelDocLinkType", "1"}, {"OstrelDocLinkLimit", "99"}}}});
    capture_.Start();
    Read("config.nsf", NOERROR);
    // The last document read wins: "3"; "Database Setup" is passed over.
    EXPECT_EQ(ctx_->doc_link_type, 4);
    EXPECT_EQ(ctx_->doc_link_limit, 7u);
    EXPECT_EQ(ctx_->preserve, 0);
    EXPECT_EQ(ctx_->excluded_preserve, 0);
    EXPECT_EQ(ctx_->skip_without_links_item, 0u);
    EXPECT_EQ(ctx_->prepend, 0u);
    EXPECT_TRUE(LogLines().empty());

    // The first half ends with every flag at 0, so a single document with all the settings shows
    // that the flags are read at all.
    Make("one.nsf", true, {{"1", "Settings", kSettings}});
    Read("one.nsf", NOERROR);
    EXPECT_EQ(ctx_->doc_link_type, 12);
    EXPECT_EQ(ctx_->preserve, 1);
    EXPECT_EQ(ctx_->excluded_preserve, 1);
    EXPECT_EQ(ctx_->skip_without_links_item, 1u);
    EXPECT_EQ(ctx_->prepend, 1u);
    EXPECT_EQ(ctx_->doc_link_limit, 25u);
}

// Document 1 gives type 12 and limit 25, and document 2 then sets the type to 0 and stops the
// loop. The limit stays 25 and preserve stays 1, where reading on in document 2 would have given 3
// and 0. Document 3, with type 8, is not reached.
TEST_F(ConfigDatabaseTest, LinkTypeZeroEndsTheReading) {
    Make("config.nsf", true,
         {{"1", "Settings", kSettings},
          {"2", "Settings", {{"OstrelDocLinkType", "0"}, {"OstrelDocLinkLimit", "3"}}},
          {"3", "Settings", {{"OstrelDocLinkType", "8"}}}});
    Read("config.nsf", NOERROR);
    EXPECT_EQ(ctx_->doc_link_type, 0);
    EXPECT_EQ(ctx_->doc_link_limit, 25u) << "the ending document's other settings are not read";
    EXPECT_EQ(ctx_->preserve, 1);
}

// Only a database that cannot be opened is an error to the caller. A missing view or an empty one
// answers NOERROR and is just reported. In all three cases the link type keeps its 99.
TEST_F(ConfigDatabaseTest, MissingDatabaseViewOrDocuments) {
    Make("noview.nsf", false, {{"1", "Settings", kSettings}});
    Make("empty.nsf", true, {});
    capture_.Start();
    Read("absent.nsf", ERR_DB_NOT_FOUND);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 matches only at the start of the line, so the text after the last
    // colon is left open.
    EXPECT_EQ(lines[0].rfind("Ostrel: Configuration database 'absent.nsf' not found or inaccessible: ", 0), 0u)
        << lines[0];
    EXPECT_EQ(ctx_->doc_link_type, 99);

    // Both the log and the captured messages are emptied, as the checks below compare the whole
    // lists and lines of the run before would fail them.
    PlatformTestClearLog();
    CapturedMessages().clear();
    Read("noview.nsf", NOERROR);
    // A missing view is reported in two places with different wording: once as a message and once
    // in the log.
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>({"Ostrel: View 'Configuration' not found"}));
    EXPECT_EQ(LogLines(), std::vector<std::string>({"Ostrel: Could not open view 'Configuaration'"}));
    EXPECT_EQ(ctx_->doc_link_type, 99);

    PlatformTestClearLog();
    CapturedMessages().clear();
    Read("empty.nsf", NOERROR);
    // An empty view is reported in the log alone.
    EXPECT_TRUE(CapturedMessages().empty());
    EXPECT_EQ(LogLines(), std::vector<std::string>({"Ostrel: Configuration database empty"}));
    EXPECT_EQ(ctx_->doc_link_type, 99);
}

}  // namespace
