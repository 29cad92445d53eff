// Mail selection: the recipient filter by mode and domain, and the test of a
// note for the open, create and update paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gateway/recipient_filter.h"
#include "platform/database.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/scratch_dir.h"

namespace {

// Fixture for both suites below, which take it over through using aliases. A test has one database
// and one note at a time; the tests that loop over rows close both, clear the handles and delete
// the file themselves before the next Open.
class MailNote : public ::testing::Test {
protected:
    // Creates the database under path, opens it and adds a new note that is never saved. A failed
    // ASSERT returns from this helper, not from the calling test.
    void Open(const char* path) {
        ASSERT_EQ(NSFDbCreate(path, 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen(path, &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    }
    // The note is closed before the database it belongs to. A null handle is skipped, so a test
    // that closed its own handles must set them to NULLHANDLE or they would be closed twice. gtest
    // destroys the fixture, and with it dir_, only after this.
    void TearDown() override {
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
    }
    // Appends the entries one by one, in order. An empty vector appends nothing, so the item is
    // not created at all. The length is cast to WORD, so an entry must stay below 65536
    // characters; the longest here has 405.
    void AddEntries(const char* item, const std::vector<std::string>& entries) {
        for (const std::string& entry : entries)
            ASSERT_EQ(NSFItemAppendTextList(note_, item, entry.c_str(), static_cast<WORD>(entry.size()), TRUE),
                      NOERROR);
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
};

using RecipientFilterTest = MailNote;

// A domain of exactly 40 characters ending in a two-letter top-level domain.
const std::string kLongDomain = "subdomain-of-the-research.example-lab.de";

// One row: item is the recipient item to write, or null for a note without one, and expected is
// the answer for either value of the web flag.
struct FilterCase {
    const char* what;
    const char* item;
    std::vector<std::string> entries;
    int mode;
    int expected;
};

TEST_F(RecipientFilterTest, ModesAndDomains) {
    // The 40-character row below tests that length only while the constant keeps it, so an edit to
    // the string fails here first.
    ASSERT_EQ(kLongDomain.size(), 40u);
    const FilterCase cases[] = {
        {"two-letter top-level domain", "EnterSendTo", {"anna@example.de"}, 1, 1},
        {"info", "EnterSendTo", {"anna@example.info"}, 1, 1},
        {"mobi in capitals", "EnterSendTo", {"anna@example.MOBI"}, 1, 1},
        {"com", "EnterSendTo", {"anna@example.com"}, 1, 1},
        {"org in capitals", "EnterSendTo", {"ANNA@EXAMPLE.ORG"}, 1, 1},
        {"net, gov, mil, biz", "EnterSendTo", {"a@b.net"}, 1, 1},
        {"gov", "EnterSendTo", {"a@agency.gov"}, 1, 1},
        {"mil", "EnterSendTo", {"a@base.mil"}, 1, 1},
        {"biz", "EnterSendTo", {"a@shop.biz"}, 1, 1},
        {"three letters not in the list", "EnterSendTo", {"a@example.xyz"}, 1, 0},
        {"six-letter top-level domain", "EnterSendTo", {"anna@example.museum"}, 1, 0},
        {"no dot in the domain", "EnterSendTo", {"anna@localhost"}, 1, 0},
        {"no '@': a platform name", "EnterSendTo", {"Anna Smith/Sales/Acme"}, 1, 0},
        {"a domain of 40 characters", "EnterSendTo", {"anna@" + kLongDomain}, 1, 1},
        {"angle brackets", "EnterSendTo", {"<r@ex.de>"}, 1, 1},
        {"quoted name before the address", "EnterSendTo", {"\"Smith, Anna\" <anna@example.de>"}, 1, 1},
        {"trailing quotes and blanks", "EnterSendTo", {"anna@example.de' \" "}, 1, 1},
        {"domain of three characters", "EnterSendTo", {"anna@.de"}, 1, 0},
        {"shortest passing domain", "EnterSendTo", {"anna@a.de"}, 1, 1},
        {"later entry of the list", "EnterSendTo", {"Anna Smith/Acme", "bob@example.at"}, 1, 1},
        {"copy recipients", "EnterCopyTo", {"bob@example.ch"}, 1, 1},
        {"blind copy recipients", "EnterBlindCopyTo", {"bob@example.org"}, 1, 1},
        {"other items are not read", "SendTo", {"bob@example.org"}, 1, 0},
        {"no recipients", nullptr, {}, 1, 0},
        {"mode 2: '@' and '.' pass at once", "EnterSendTo", {"anna@intranet.local"}, 2, 1},
        {"mode 2: the dot may be in the user part", "EnterSendTo", {"anna.smith@localhost"}, 2, 1},
        {"mode 2: '@' without '.'", "EnterSendTo", {"anna@localhost"}, 2, 0},
        {"mode 2: the domain test still applies", "EnterSendTo", {"<r@ex.de>"}, 2, 1},
        {"mode 0: every mail", nullptr, {}, 0, 1},
        {"mode 0 with a local recipient", "EnterSendTo", {"anna@localhost"}, 0, 1},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new database for each row, so that a recipient left from an earlier row cannot make a
        // later one pass.
        Open("filter.nsf");
        if (c.item) AddEntries(c.item, c.entries);
        EXPECT_EQ(IncludesActionableAddress(note_, c.mode, 0), c.expected);
        EXPECT_EQ(IncludesActionableAddress(note_, c.mode, 1), c.expected) << "the web flag changes nothing";
        NSFNoteClose(note_);
        NSFDbClose(db_);
        // Cleared so that TearDown does not close them again after the last row.
        note_ = db_ = NULLHANDLE;
        ASSERT_EQ(NSFDbDelete("filter.nsf"), NOERROR);
    }
}

TEST_F(RecipientFilterTest, LongEntriesAreCutNotOverrun) {
    Open("filter.nsf");
    // 300 characters of user part: the entry is read as 255 characters and
    // its domain is lost, so nothing passes.
    AddEntries("EnterSendTo", {std::string(300, 'u') + "@example.de"});
    EXPECT_EQ(IncludesActionableAddress(note_, 1, 0), 0);
    // A domain longer than the entry room: cut, never overrun.
    AddEntries("EnterCopyTo", {"a@" + std::string(400, 'd') + ".de"});
    // Cut to 255 characters, the entry keeps "a@" and 253 of the d's; the ".de" that would pass is
    // gone. The long EnterSendTo entry is still in the note, so this 0 covers both.
    EXPECT_EQ(IncludesActionableAddress(note_, 1, 0), 0);
    AddEntries("EnterBlindCopyTo", {"b@example.fr"});
    // Both long entries are still there, so the 1 also shows that the search goes on past them.
    // This entry has to be added last, or the two checks for 0 could not hold.
    EXPECT_EQ(IncludesActionableAddress(note_, 1, 0), 1);
}

// A recipient item whose value cannot be read (each lock in turn made to
// fail) is a failure with its status, not "no recipient"; a later item that
// passes still decides.
TEST_F(RecipientFilterTest, UnreadableRecipientsAreAFailure) {
    struct Case {
        const char* what;
        // Empty means that EnterSendTo is written as a plain text further down, not as a list.
        std::vector<std::string> send_to;
        std::vector<std::string> copy_to;
        int mode;
        int expected;         // without failures
        bool copy_decides;    // a failure in EnterSendTo is passed over
    };
    const Case cases[] = {
        {"an Internet recipient", {"anna@example.de"}, {}, 1, 1, false},
        {"no Internet recipient", {"anna@localhost"}, {}, 1, 0, false},
        {"mode 2", {"anna@intranet.local"}, {}, 2, 1, false},
        {"a text rather than a list", {}, {}, 1, 1, false},
        {"the copy recipient passes", {"anna@localhost"}, {"bob@example.ch"}, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open("filter.nsf");
        AddEntries("EnterSendTo", c.send_to);
        AddEntries("EnterCopyTo", c.copy_to);
        if (c.send_to.empty()) {
            ASSERT_EQ(NSFItemSetText(note_, "EnterSendTo", "anna@example.at", 0xFFFF), NOERROR);
        }
        int failures = 0;
        // Fails the n-th lock, one further each round, until a round ends with no failure fired.
        // If a call took three locks, n = 1 to 3 would fire and n = 4 would give the undisturbed
        // answer and break.
        for (int n = 1; n < 20; ++n) {
            SCOPED_TRACE(n);
            PlatformTestResetFailures();
            PlatformTestFailLock(n);
            STATUS status = NOERROR;
            const int answer = IncludesActionableAddress(note_, c.mode, 0, &status);
            // Taken before the reset that follows, which also disarms the switch for the rest of
            // the round.
            const bool fired = PlatformTestFailuresFired() != 0;
            PlatformTestResetFailures();
            if (!fired) {
                EXPECT_EQ(answer, c.expected);
                EXPECT_EQ(status, NOERROR);
                break;
            }
            ++failures;
            // The failed lock was in EnterSendTo and EnterCopyTo still passed, so no error may be
            // reported. A failure that keeps the copy recipient from being read gives no 1 and
            // goes on to the checks below.
            if (c.copy_decides && answer == 1) {
                EXPECT_EQ(status, NOERROR);
                continue;
            }
            EXPECT_EQ(answer, ZN_RECIPIENTS_UNREADABLE);
            EXPECT_NE(status, NOERROR);
            // Without a place for the status the answer is the same.
            PlatformTestFailLock(n);
            EXPECT_EQ(IncludesActionableAddress(note_, c.mode, 0), ZN_RECIPIENTS_UNREADABLE);
            PlatformTestResetFailures();
        }
        // Without this, a switch that never fired would let the row pass with no failure tried.
        EXPECT_GT(failures, 0);
        // Mode 0 reads nothing.
        PlatformTestFailLock(1);
        EXPECT_EQ(IncludesActionableAddress(note_, 0, 0), 1);
        // The switch was armed at the very first lock, so a count of 0 shows that mode 0 took
        // none.
        EXPECT_EQ(PlatformTestFailuresFired(), 0);
        // The switch is still armed here and must be off before the note and database are closed.
        PlatformTestResetFailures();
        NSFNoteClose(note_);
        NSFDbClose(db_);
        note_ = db_ = NULLHANDLE;
        ASSERT_EQ(NSFDbDelete("filter.nsf"), NOERROR);
    }
}

// No database is opened, so TearDown has nothing to close. Mode 1 treats a null note as one
// without recipients, not as unreadable; mode 0 answers 1 whatever the note.
TEST_F(RecipientFilterTest, NullNoteHasNoRecipients) {
    EXPECT_EQ(IncludesActionableAddress(NULLHANDLE, 1, 0), 0);
    EXPECT_EQ(IncludesActionableAddress(NULLHANDLE, 0, 0), 1);
}

using NoteIsOstrelNeededTest = MailNote;

// One row: the database is really created under path, because the function under test is given a
// handle and no file name.
struct NeededCase {
    const char* what;
    const char* path;
    const char* form;  // null: no Form item
    WORD noteClass;
    const char* label;
    int update;
    int web;
    int expected;
};

// Rows change an input or two from a passing one. With update set, "mail.nsf" gives 0, "mail.box"
// gives 1, and "mail.nsf" gives 1 again once web is set. A web open gives 0 only for a mailbox and
// a server label together: "mail.box" passes under "HTTP", and "mail.nsf" under "Server".
TEST_F(NoteIsOstrelNeededTest, Table) {
    const NeededCase cases[] = {
        {"memo in a mail file", "mail.nsf", "Memo", NOTE_CLASS_DOCUMENT, "Router", 0, 0, 1},
        {"reply", "mail.nsf", "Reply", NOTE_CLASS_DOCUMENT, "Router", 0, 0, 1},
        {"simplified reply in other case", "mail.nsf", "simplifiedREPLY", NOTE_CLASS_DOCUMENT, "Router", 0, 0, 1},
        {"memo in capitals", "mail.nsf", "MEMO", NOTE_CLASS_DOCUMENT, "Router", 0, 0, 1},
        {"another form", "mail.nsf", "Appointment", NOTE_CLASS_DOCUMENT, "Router", 0, 0, 0},
        {"no form", "mail.nsf", nullptr, NOTE_CLASS_DOCUMENT, "Router", 0, 0, 0},
        {"not a document", "mail.nsf", "Memo", 4, "Router", 0, 0, 0},
        {"database starting with '~'", "~mail.nsf", "Memo", NOTE_CLASS_DOCUMENT, "Router", 0, 0, 0},
        {"update outside a mailbox", "mail.nsf", "Memo", NOTE_CLASS_DOCUMENT, "Router", 1, 0, 0},
        {"update in a mailbox", "mail.box", "Memo", NOTE_CLASS_DOCUMENT, "Router", 1, 0, 1},
        {"update in a mailbox, other case", "MAIL2.BOX", "Memo", NOTE_CLASS_DOCUMENT, "Router", 1, 0, 1},
        {"update, web: any database", "mail.nsf", "Memo", NOTE_CLASS_DOCUMENT, "HTTP", 1, 1, 1},
        {"web open of a mailbox on a server", "mail.box", "Memo", NOTE_CLASS_DOCUMENT, "Server [4]", 0, 1, 0},
        {"web open of a mailbox elsewhere", "mail.box", "Memo", NOTE_CLASS_DOCUMENT, "HTTP", 0, 1, 1},
        {"web open of a mail file on a server", "mail.nsf", "Memo", NOTE_CLASS_DOCUMENT, "Server", 0, 1, 1},
    };
    for (const NeededCase& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.path);
        if (c.form) {
            ASSERT_EQ(NSFItemSetText(note_, "Form", c.form, 0xFFFF), NOERROR);
        }
        // A copy, because c is const and the call takes the value by address.
        WORD noteClass = c.noteClass;
        NSFNoteSetInfo(note_, _NOTE_CLASS, &noteClass);
        EXPECT_EQ(NoteIsOstrelNeeded(db_, note_, c.label, c.update, c.web), c.expected);
        NSFNoteClose(note_);
        NSFDbClose(db_);
        note_ = db_ = NULLHANDLE;
        // Many rows share the name "mail.nsf", so the file has to go before the next Open creates
        // it again.
        ASSERT_EQ(NSFDbDelete(c.path), NOERROR);
    }
}

TEST_F(NoteIsOstrelNeededTest, NullHandles) {
    Open("mail.nsf");
    // With this form the note would pass, so each 0 below comes from the null handle alone.
    ASSERT_EQ(NSFItemSetText(note_, "Form", "Memo", 0xFFFF), NOERROR);
    EXPECT_EQ(NoteIsOstrelNeeded(NULLHANDLE, note_, "Router", 0, 0), 0);
    EXPECT_EQ(NoteIsOstrelNeeded(db_, NULLHANDLE, "Router", 0, 0), 0);
    // A null label is accepted on a web open and does not count as a server.
    EXPECT_EQ(NoteIsOstrelNeeded(db_, note_, nullptr, 0, 1), 1);
}

}  // namespace
