/*
 * Checks two ways of setting mail aside: hold mode turns the mail's RoutingState into HOLD and
 * keeps the former value in ZARNRoutingState, while a trace database receives a held copy and the
 * mail itself goes on. A fixture builds one memo in a new mail.box; tests then write notes.ini and
 * run ProcessZarnLinksLogic, or call the functions beneath it directly. Results are judged by item
 * lists taken before and after, by the exact log lines and by the returned value, where 1 lets
 * rendering go on and 0 ends it. Injected failures are armed after a test's own writes, so that
 * they fall on the code under test.
 */
#include "gateway/hold_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gateway/gateway_globals.h"
#include "gateway/link_settings.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/note_items.h"
#include "tests/support/scratch_dir.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Expected log lines are built with the platform's own text for a status, so they hold whatever
// its wording is.
std::string StatusText(STATUS status) {
    char text[256];
    OSLoadString(NULLHANDLE, status, text, sizeof text);
    return text;
}

std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) lines.push_back(PlatformTestLogLine(i));
    return lines;
}

// A missing item gives "<absent>", which lets a comparison tell it from an item that is present
// but empty.
std::string Text(NOTEHANDLE note, const char* name) {
    if (!NSFItemIsPresent(note, name, static_cast<WORD>(std::strlen(name)))) return "<absent>";
    char text[256];
    NSFItemGetText(note, name, text, sizeof text);
    return text;
}

// The items (as NoteItems gives them) other than those named.
std::vector<std::string> Without(const std::vector<std::string>& items, const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& item : items) {
        bool skip = false;
        // The name starts after the item's first space and must be followed by another. So
        // "RoutingState" drops neither "ZARNRoutingState", which starts differently, nor a longer
        // name that merely begins the same way.
        for (const std::string& name : names)
            if (item.compare(item.find(' ') + 1, name.size() + 1, name + " ") == 0) skip = true;
        if (!skip) kept.push_back(item);
    }
    return kept;
}

std::vector<std::string> ItemsWithout(NOTEHANDLE note, const std::vector<std::string>& names) {
    return Without(NoteItems(note), names);
}

// Each test gets its own memo, open in memory and not saved by the fixture. TearDown closes the
// handles before dir_, as a member, is destroyed.
class HoldModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The debug level is a global of the gateway. It is set to 0 because the tests compare the
        // whole log, and TearDown puts it back for later tests.
        saved_debug_ = debug;
        debug = 0;
        PlatformTestClearLog();
        PlatformTestResetFailures();
        ASSERT_EQ(NSFDbCreate("mail.box", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("mail.box", &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Form", "Memo", 0xFFFF), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Subject", "Quarterly figures", 0xFFFF), NOERROR);
        // Two appends build one list item with two entries; 12 is the length of each address.
        ASSERT_EQ(NSFItemAppendTextList(note_, "SendTo", "a@example.de", 12, TRUE), NOERROR);
        ASSERT_EQ(NSFItemAppendTextList(note_, "SendTo", "b@example.de", 12, TRUE), NOERROR);
        const double priority = 2;
        ASSERT_EQ(NSFItemSetNumber(note_, "Priority", &priority), NOERROR);
    }
    void TearDown() override {
        // A test that stops at a failed assertion may leave a failure armed, so it is cleared
        // before the handles are closed.
        PlatformTestResetFailures();
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        debug = saved_debug_;
    }

    // The file is truncated first, so settings from an earlier call do not linger. Call this
    // before Process.
    void WriteIni(const Settings& settings) {
        std::ofstream out(dir_.File("notes.ini"), std::ios::binary | std::ios::trunc);
        for (const auto& s : settings) out << s.first << "=" << s.second << "\n";
    }

    // Null adds nothing but does not remove an item already there; a caller that needs it absent
    // must delete it first.
    void SetRoutingState(const char* state) {
        if (state) {
            ASSERT_EQ(NSFItemSetText(note_, "RoutingState", state, 0xFFFF), NOERROR);
        }
    }

    // An attachment with its object, which a trace copy leaves out.
    void Attach() {
        const std::string path = dir_.File("figures.txt");
        // The temporary stream closes at the end of this statement, so the file is complete when
        // it is attached below.
        std::ofstream(path, std::ios::binary) << "Q1 12\nQ2 14\n";
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), "figures.txt", 0), NOERROR);
    }

    // Each call gets a new context, so nothing carries over in it from one event to the next; what
    // persists is the note.
    int Process(DWORD* modified = nullptr) {
        std::unique_ptr<zn_context> ctx(new zn_context());
        return ProcessZarnLinksLogic(db_, note_, "Router", modified, ctx.get());
    }

    // The UNID is the originator id without its sequence fields, so it names the same mail in both
    // databases.
    UNID MailUnid() {
        ORIGINATORID oid;
        NSFNoteGetInfo(note_, _NOTE_OID, &oid);
        return UNID{oid.File, oid.Note};
    }

    // The trace database's copy of the mail, or NULLHANDLE.
    NOTEHANDLE OpenTraceCopy(DBHANDLE* trace) {
        *trace = NULLHANDLE;
        // Once this open succeeds the caller owns *trace and must close it as well as the returned
        // copy.
        if (NSFDbOpen("trace.nsf", trace) != NOERROR) return NULLHANDLE;
        const UNID unid = MailUnid();
        NOTEHANDLE copy = NULLHANDLE;
        if (NSFNoteOpenByUNID(*trace, &unid, 0, &copy) != NOERROR) return NULLHANDLE;
        return copy;
    }

    // A database that cannot be opened counts as 0 notes, so the case without a trace database can
    // share the "nothing saved" check.
    size_t TraceNoteCount() {
        DBHANDLE trace = NULLHANDLE;
        if (NSFDbOpen("trace.nsf", &trace) != NOERROR) return 0;
        size_t count = 0;
        NOTEID id = 0;
        while (PlatformTestNextNoteId(trace, id, &id) == NOERROR) ++count;
        NSFDbClose(trace);
        return count;
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
    WORD saved_debug_ = 0;
};

// ---- stop_mail_in_mailbox ----

TEST_F(HoldModeTest, HoldKeepsTheFormerRoutingStateAndLeavesConvertedOrHeldMailAlone) {
    // The first three cases must be held, the last three left exactly as they are: two by a marker
    // item, one by a RoutingState that is HOLD already.
    struct Case {
        const char* what;
        const char* state;      // null: no RoutingState item
        const char* marker;     // an item that marks converted mail, or null
        bool held;              // expected to change
    } cases[] = {
        {"routing state", "ROUTING", nullptr, true},
        {"empty routing state", "", nullptr, true},
        {"no routing state", nullptr, nullptr, true},
        {"stamped", "ROUTING", "OstrelStamp", false},
        {"native MIME", "ROUTING", "$NoteHasNativeMIME", false},
        {"held before", "HOLD", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one note, so both state items go first; 12 and 16 are the lengths of
        // their names.
        NSFItemDelete(note_, "RoutingState", 12);
        NSFItemDelete(note_, "ZARNRoutingState", 16);
        SetRoutingState(c.state);
        if (c.marker) {
            ASSERT_EQ(NSFItemSetText(note_, c.marker, "1", 0xFFFF), NOERROR);
        }
        const std::vector<std::string> before = NoteItems(note_);

        EXPECT_EQ(stop_mail_in_mailbox(note_), NOERROR);
        if (c.held) {
            EXPECT_EQ(Text(note_, "RoutingState"), "HOLD");
            // A missing former state is saved as an empty item, not left out: "ROUTING" gives
            // "ROUTING", while "" and null both give "".
            EXPECT_EQ(Text(note_, "ZARNRoutingState"), c.state ? c.state : "");
            EXPECT_EQ(ItemsWithout(note_, {"RoutingState", "ZARNRoutingState"}),
                      Without(before, {"RoutingState", "ZARNRoutingState"}));
        } else {
            EXPECT_EQ(NoteItems(note_), before);
        }
        // A marker left behind would make the following cases look converted too.
        if (c.marker) NSFItemDelete(note_, c.marker, static_cast<WORD>(std::strlen(c.marker)));
    }
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(stop_mail_in_mailbox(NULLHANDLE), ERR_BAD_NOTE_HANDLE);
}

TEST_F(HoldModeTest, MailHeldAgainKeepsItsFirstRoutingState) {
    WriteIni({{"OstrelDocLinkType", "1"}, {"OstrelMode", "1"}});
    SetRoutingState("ROUTING");
    // The same variable serves both calls and is not reset between them, so a 0 at the end shows
    // that neither call set it.
    DWORD modified = 0;
    EXPECT_EQ(Process(&modified), 0);
    EXPECT_EQ(Text(note_, "RoutingState"), "HOLD");
    // A second hold that saved the current state again would put HOLD here and lose ROUTING for
    // good.
    EXPECT_EQ(Text(note_, "ZARNRoutingState"), "ROUTING");
    // The deposit is made again after its update failed.
    EXPECT_EQ(Process(&modified), 0);
    EXPECT_EQ(Text(note_, "RoutingState"), "HOLD");
    EXPECT_EQ(Text(note_, "ZARNRoutingState"), "ROUTING");
    EXPECT_EQ(modified, 0u) << "a held mail is not rewritten";
}

TEST_F(HoldModeTest, HoldModeLeavesStampedAndNativeMimeMailUnchangedAndUnrendered) {
    WriteIni({{"OstrelDocLinkType", "1"}, {"OstrelMode", "1"}});
    SetRoutingState("ROUTING");
    for (const char* marker : {"OstrelStamp", "$NoteHasNativeMIME"}) {
        SCOPED_TRACE(marker);
        ASSERT_EQ(NSFItemSetText(note_, marker, "1", 0xFFFF), NOERROR);
        const std::vector<std::string> before = NoteItems(note_);
        // Hold mode answers 0 even for mail it does not hold, so such mail is not rendered either.
        EXPECT_EQ(Process(), 0);
        EXPECT_EQ(NoteItems(note_), before);
        NSFItemDelete(note_, marker, static_cast<WORD>(std::strlen(marker)));
    }
}

TEST_F(HoldModeTest, FailingHoldWriteReturnsTheFirstFailureAndLeavesTheMailAsItWas) {
    SetRoutingState("ROUTING");
    struct Case {
        // Counts item appends from the moment of arming. Both 1 and 2 must fire, so holding a mail
        // takes at least two appends, and a failure at either has to be undone.
        int failAt;
        const char* saved;  // ZARNRoutingState before, null: none
    } cases[] = {{1, nullptr}, {2, nullptr}, {1, "EARLIER"}, {2, "EARLIER"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("append " + std::to_string(c.failAt) + " fails, saved state " + (c.saved ? c.saved : "none"));
        NSFItemDelete(note_, "ZARNRoutingState", 16);
        if (c.saved) {
            ASSERT_EQ(NSFItemSetText(note_, "ZARNRoutingState", c.saved, 0xFFFF), NOERROR);
        }
        const std::vector<std::string> before = NoteItems(note_);
        PlatformTestClearLog();
        PlatformTestResetFailures();
        PlatformTestFailItemAppend(c.failAt);
        EXPECT_EQ(stop_mail_in_mailbox(note_), ERR_MEMORY);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        // HOLD may stand only when the former state has been saved; otherwise nobody could restore
        // it.
        EXPECT_EQ(Text(note_, "RoutingState"), "ROUTING") << "held without its former state";
        // An older saved value must survive as well: with "EARLIER" there before the call, it is
        // there again after the failure.
        EXPECT_EQ(Text(note_, "ZARNRoutingState"), c.saved ? c.saved : "<absent>");
        EXPECT_EQ(Without(NoteItems(note_), {"ZARNRoutingState"}), Without(before, {"ZARNRoutingState"}));
        EXPECT_EQ(LogLines(),
                  std::vector<std::string>{"Ostrel Gateway: Cannot hold mail in mailbox: " + StatusText(ERR_MEMORY)});
    }
}

// ---- Trace copies ----

TEST_F(HoldModeTest, TraceCopyIsHeldInTheOtherDatabaseUnderTheSameUnidWithoutObjects) {
    WriteIni({{"OstrelDocLinkType", "1"}, {"OstrelTraceDb", "trace.nsf"}});
    ASSERT_EQ(NSFDbCreate("trace.nsf", 0, FALSE), NOERROR);
    SetRoutingState("ROUTING");
    Attach();
    const std::vector<std::string> before = NoteItems(note_);

    // With a trace database and no OstrelMode set, the answer is 1: the copy is held, the mail is
    // not.
    EXPECT_EQ(Process(), 1);
    EXPECT_EQ(NoteItems(note_), before) << "the mail itself was changed";
    DBHANDLE trace = NULLHANDLE;
    NOTEHANDLE copy = OpenTraceCopy(&trace);
    ASSERT_NE(copy, NULLHANDLE);
    EXPECT_EQ(Text(copy, "RoutingState"), "HOLD");
    EXPECT_EQ(Text(copy, "ZARNRoutingState"), "ROUTING");
    // Apart from the two state items and the attachment, the copy must match the mail item for
    // item, in the same order.
    EXPECT_EQ(ItemsWithout(copy, {"RoutingState", "ZARNRoutingState"}),
              ItemsWithout(note_, {"RoutingState", "$FILE"}));
    EXPECT_EQ(ItemCount(copy, "$FILE"), 0u);
    NSFNoteClose(copy);
    NSFDbClose(trace);
    EXPECT_EQ(TraceNoteCount(), 1u);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(HoldModeTest, CopyAllItemsSkipsObjectItemsAndKeepsOrderAndFlags) {
    Attach();
    // This item comes after the attachment, so the test also shows that copying continues past a
    // skipped object item.
    ASSERT_EQ(NSFItemSetText(note_, "Trailer", "end", 0xFFFF), NOERROR);
    NOTEHANDLE target = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &target), NOERROR);
    EXPECT_EQ(copy_all_items_skip_objects(note_, target), NOERROR);
    EXPECT_EQ(NoteItems(target), ItemsWithout(note_, {"$FILE"}));
    EXPECT_EQ(copy_all_items_skip_objects(note_, NULLHANDLE), ERR_BAD_NOTE_HANDLE);
    EXPECT_EQ(copy_all_items_skip_objects(NULLHANDLE, target), ERR_BAD_NOTE_HANDLE);
    NSFNoteClose(target);
}

// Whatever fails, the mail goes on with rendering and the warning is logged;
// no partial copy is saved.
TEST_F(HoldModeTest, TraceDatabaseThatCannotBeWrittenIsAWarningAndTheMailGoesOn) {
    // The three texts tell which stage failed: opening the database, copying the items or saving
    // the note.
    const std::string open = "Ostrel Gateway: Warning. Cannot open trace database 'trace.nsf': ";
    const std::string copied = "Ostrel Gateway: Warning. Cannot copy note to trace database 'trace.nsf': ";
    const std::string saved = "Ostrel Gateway: Warning. Cannot save note in trace database 'trace.nsf': ";
    struct Case {
        const char* what;
        bool database;
        void (*arm)();
        std::string line;
    } cases[] = {
        {"no database", false, [] {}, open + StatusText(ERR_DB_NOT_FOUND)},
        {"failing save", true, [] { PlatformTestFailNoteUpdate(1); }, saved + StatusText(ERR_DB_UPDATE_FAILED)},
        {"failing first item copy", true, [] { PlatformTestFailItemAppend(1); }, copied + StatusText(ERR_MEMORY)},
        {"failing third item copy", true, [] { PlatformTestFailItemAppend(3); }, copied + StatusText(ERR_MEMORY)},
    };
    WriteIni({{"OstrelDocLinkType", "1"}, {"OstrelTraceDb", "trace.nsf"}});
    SetRoutingState("ROUTING");
    Attach();
    const std::vector<std::string> before = NoteItems(note_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case without the notes of the one before. The first time there is nothing to
        // delete, and the status is ignored.
        NSFDbDelete("trace.nsf");
        if (c.database) {
            ASSERT_EQ(NSFDbCreate("trace.nsf", 0, FALSE), NOERROR);
        }
        PlatformTestClearLog();
        PlatformTestResetFailures();
        // Armed after the database is created, so the counted update or append is one made by
        // Process.
        c.arm();
        DWORD modified = 0;
        EXPECT_EQ(Process(&modified), 1);
        // Mail that goes on to rendering is reported as modified, although its items are still
        // unchanged at this point.
        EXPECT_EQ(modified, 1u);
        // The case without a database arms nothing; its failure is the missing file itself, so no
        // injected one fires.
        EXPECT_EQ(PlatformTestFailuresFired(), c.database ? 1 : 0);
        EXPECT_EQ(LogLines(), std::vector<std::string>{c.line});
        EXPECT_EQ(TraceNoteCount(), 0u) << "a trace copy was saved";
        EXPECT_EQ(NoteItems(note_), before) << "the mail itself was changed";
    }
    // The same copy goes through once nothing fails.
    PlatformTestResetFailures();
    // The last case left an empty trace.nsf behind, so this copy brings the count from 0 to 1.
    EXPECT_EQ(copy_document_to_database(note_, "trace.nsf"), NOERROR);
    EXPECT_EQ(TraceNoteCount(), 1u);
}

TEST_F(HoldModeTest, TraceCopyFailuresAreReturned) {
    ASSERT_EQ(NSFDbCreate("trace.nsf", 0, FALSE), NOERROR);
    struct Case {
        void (*arm)();
        STATUS expected;
    } cases[] = {
        {[] { PlatformTestFailNoteUpdate(1); }, ERR_DB_UPDATE_FAILED},
        {[] { PlatformTestFailItemAppend(2); }, ERR_MEMORY},
        {[] {}, NOERROR},
    };
    for (const Case& c : cases) {
        // The loop variable is a reference into the array, so the pointer difference is the index
        // of the case.
        SCOPED_TRACE(&c - cases);
        PlatformTestResetFailures();
        c.arm();
        EXPECT_EQ(copy_document_to_database(note_, "trace.nsf"), c.expected);
    }
    EXPECT_EQ(copy_document_to_database(note_, "missing.nsf"), ERR_DB_NOT_FOUND);
    EXPECT_NE(copy_document_to_database(note_, nullptr), NOERROR);
    // Of the five calls only the third case saves a note; the failed update and the failed append
    // leave none behind.
    EXPECT_EQ(TraceNoteCount(), 1u);
}

}  // namespace
