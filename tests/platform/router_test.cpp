/*
 * Tests the mail router from start to stop with a real add-in library loaded. Memos are built with
 * Memo and either written straight into mail.box with StoredMemo or passed to the router's deposit
 * calls. The router then raises its events to the library, and sending moves a mail from mail.box
 * to the delivered database. The checks reopen the databases and compare items, attachment bytes,
 * object counts, raised events and log lines with what was there before. Failure and kill switches
 * are armed just before the step they should hit, and TearDown checks that no handle, note or
 * database was left open.
 */
#include "platform/router_testing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db_testing.h"
#include "platform/em_testing.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/message_capture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

const char kHandlerPath[] = DOVRA_BINARY_DIR "/tests/router_handler/librouter_handler.so";
const char kNoEntryPath[] = DOVRA_BINARY_DIR "/tests/filter_library/libtest_filter.so";

// One item as stored: flags, name and the value with its type word; an
// object item's object id is zeroed, since a copy's object has its own.
struct StoredItem {
    WORD flags;
    std::string name;
    std::string value;
    bool operator==(const StoredItem& other) const {
        return flags == other.flags && name == other.name && value == other.value;
    }
};

// The callback is a lambda without captures, so that it converts to a plain function pointer. The
// result vector therefore travels through the parameter pointer. Items are listed in the order of
// the scan, and several tests rely on that order when they look at the last one.
std::vector<StoredItem> Items(NOTEHANDLE note) {
    std::vector<StoredItem> items;
    NSFItemScan(
        note,
        [](WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD length, void* parameter) -> STATUS {
            std::string bytes(static_cast<const char*>(value), length);
            // The value starts with its type word, low byte first, so bytes 3 and 0 mean type 3,
            // an object. After the type word come two more bytes and then the four-byte object id,
            // which is why offsets 4 to 7 are cleared. The length check comes first, so a short or
            // empty value is not indexed.
            if (length >= 2 + FILEOBJECT_CANONICAL_SIZE && bytes[0] == 3 && bytes[1] == 0) bytes.replace(4, 4, 4, '\0');
            static_cast<std::vector<StoredItem>*>(parameter)->push_back({flags, std::string(name, nameLength), bytes});
            return NOERROR;
        },
        &items);
    return items;
}

std::vector<std::string> Names(const std::vector<StoredItem>& items) {
    std::vector<std::string> names;
    for (const StoredItem& item : items) names.push_back(item.name);
    return names;
}

// A database that cannot be opened gives an empty list, just as one without notes does. Tests that
// expect an empty list therefore do not tell the two apart.
std::vector<NOTEID> Documents(const char* file) {
    std::vector<NOTEID> ids;
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(file, &db) != NOERROR) return ids;
    // The walk starts from id 0, and each call gets the previous id and overwrites it with the
    // next. The first status other than NOERROR ends it, and the id left by that call is not
    // added.
    NOTEID id = 0;
    while (PlatformTestNextNoteId(db, id, &id) == NOERROR) ids.push_back(id);
    NSFDbClose(db);
    return ids;
}

// Attachment objects of a database, counted by Python's sqlite3 module.
int ObjectCount(const std::string& path) {
    int status = 0;
    // Reading the file from another process through plain SQLite shows what is stored on disk,
    // independent of the platform's own handles. The path is put between single quotes in the
    // command, so it must not contain one itself. If Python fails, its output becomes the failure
    // message.
    std::string out = RunCommand("python3 -c 'import sqlite3, sys; "
                                 "print(sqlite3.connect(sys.argv[1]).execute(\"SELECT count(*) FROM objects\")"
                                 ".fetchone()[0])' '" + path + "'",
                                 &status);
    EXPECT_EQ(status, 0) << out;
    return std::atoi(out.c_str());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<PlatformTestRouterRaise> Raises() {
    // The first call, with no buffer, yields the number of raises and sizes the vector. The second
    // call fills it, so nothing may raise an event between the two.
    std::vector<PlatformTestRouterRaise> raises(PlatformTestRouterRaises(nullptr, 0));
    PlatformTestRouterRaises(raises.data(), static_cast<int>(raises.size()));
    return raises;
}

// Turns the raises into one line that a test can compare at once. An event 164 with notification
// 0, status 725 and one handler becomes "164/0 725 x1;". Raises follow each other in the order
// recorded, so a comparison checks the order as well.
std::string Describe(const std::vector<PlatformTestRouterRaise>& raises) {
    std::string text;
    for (const PlatformTestRouterRaise& r : raises)
        text += std::to_string(r.eventId) + "/" + std::to_string(r.notification) + " " + std::to_string(r.status) +
                " x" + std::to_string(r.handlers) + ";";
    return text;
}

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformTestResetFailures();
        PlatformTestClearLog();
        PlatformTestRouterClearRaises();
        // The baseline is taken before the test opens anything, so TearDown compares against it
        // and not against zero.
        live_handles_ = PlatformTestLiveHandleCount();
        attachment_ = scratch_.File("report.txt");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a memo attaches it. It holds 18 bytes of text and 3000 of filler, 3018 in all.
        std::ofstream(attachment_, std::ios::binary) << "quarterly figures\n" << std::string(3000, 'q');
        handler_file_ = scratch_.File("from-handler.txt");
        std::ofstream(handler_file_, std::ios::binary) << "written by the handler";
    }
    void TearDown() override {
        // The router is stopped before the counts are taken, because its registrations go away
        // only with the stop. A test that stops the router itself must clear started_, or this
        // second stop would fail with ERR_ROUTER_NOT_RUNNING.
        if (started_) {
            EXPECT_EQ(PlatformTestRouterStop(), NOERROR);
        }
        EXPECT_EQ(PlatformTestEMListRegistrations(nullptr, 0), 0);
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
        EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
        EXPECT_EQ(PlatformTestLiveHandleCount(), live_handles_);
        // Drops a failure that was armed but did not fire, so that it cannot hit the next test.
        PlatformTestResetFailures();
    }

    void Start() {
        // A failed assertion here leaves only this helper, not the calling test. started_ then
        // stays false, and TearDown does not try to stop a router that did not start.
        ASSERT_EQ(PlatformTestRouterStart(kHandlerPath), NOERROR);
        started_ = true;
        // Tests compare the whole list of raises, so it has to begin empty after the start.
        PlatformTestRouterClearRaises();
    }

    // A memo in db: Form, Subject, SendTo, a rich-text Body written byte by
    // byte, the attachment, and the extra text items.
    NOTEHANDLE Memo(DBHANDLE db, std::vector<std::pair<std::string, std::string>> extra = {}) {
        // The note is returned open and not yet updated. The caller must close it, and the
        // database too, or TearDown reports them.
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
        NSFItemSetText(note, "Form", "Memo", 0xFFFF);
        NSFItemSetText(note, "Subject", "Figures", 0xFFFF);
        NSFItemAppendTextList(note, "SendTo", "ann@example.org", 15, TRUE);
        // The body defines paragraph style 1 before the paragraph that refers to it by that
        // number.
        cdbytes::Bytes body = cdbytes::Records(
            {cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1),
             cdbytes::Text(LmbcsFromUtf8("The figures are attached."))});
        EXPECT_EQ(NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, body.data(), static_cast<DWORD>(body.size())),
                  NOERROR);
        EXPECT_EQ(NSFNoteAttachFile(note, "$FILE", 5, attachment_.c_str(), "report.txt", 0), NOERROR);
        // The extra items come after the attachment, so they stand behind $FILE in the item order.
        for (const auto& item : extra) NSFItemSetText(note, item.first.c_str(), item.second.c_str(), 0xFFFF);
        return note;
    }

    // A memo stored in mail.box (without the router) and its id.
    NOTEID StoredMemo(std::vector<std::pair<std::string, std::string>> extra = {}) {
        DBHANDLE db = Open(ROUTER_MAILBOX_FILE);
        NOTEHANDLE note = Memo(db, extra);
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NOTEID id = 0;
        // The id is read after the update, since a note that has not been saved has id 0.
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
        NSFDbClose(db);
        return id;
    }

    DBHANDLE Open(const char* file) {
        DBHANDLE db = NULLHANDLE;
        STATUS status = NSFDbOpen(file, &db);
        // Only a missing file is created and opened a second time. Any other status fails the test
        // through the expectation below, and the handle may then be null.
        if (status == ERR_DB_NOT_FOUND) {
            EXPECT_EQ(NSFDbCreate(file, 0, FALSE), NOERROR);
            status = NSFDbOpen(file, &db);
        }
        EXPECT_EQ(status, NOERROR);
        return db;
    }

    std::vector<StoredItem> StoredItems(const char* file, NOTEID id, ORIGINATORID* oid = nullptr) {
        DBHANDLE db = Open(file);
        NOTEHANDLE note = NULLHANDLE;
        std::vector<StoredItem> items;
        // A note that cannot be opened gives an empty list and leaves oid unwritten, without
        // failing the test here. The caller's comparison has to notice it.
        if (NSFNoteOpen(db, id, 0, &note) == NOERROR) {
            items = Items(note);
            if (oid) NSFNoteGetInfo(note, _NOTE_OID, oid);
            NSFNoteClose(note);
        }
        NSFDbClose(db);
        return items;
    }

    // The bytes of the attachment named name, extracted from a stored note.
    std::string Attachment(const char* file, NOTEID id, const char* name) {
        DBHANDLE db = Open(file);
        NOTEHANDLE note = NULLHANDLE;
        // The placeholders tell a missing attachment from one that could not be extracted. Neither
        // equals the contents of a file the tests attach, so a comparison fails with a readable
        // reason.
        std::string bytes = "(missing)";
        if (NSFNoteOpen(db, id, 0, &note) == NOERROR) {
            BLOCKID item, value;
            DWORD length = 0;
            STATUS status = NSFItemInfo(note, "$FILE", 5, &item, nullptr, &value, &length);
            for (; status == NOERROR;
                 status = NSFItemInfoNext(note, item, "$FILE", 5, &item, nullptr, &value, &length)) {
                const char* p = static_cast<const char*>(OSLockBlock(value));
                // An attachment's value is the two-byte type word, the canonical file object and
                // then the file name without a terminator. The name is as long as what remains, so
                // the length must exceed the fixed part before the subtraction and the comparison
                // are made.
                bool match = p && length > 2 + FILEOBJECT_CANONICAL_SIZE &&
                             std::string(p + 2 + FILEOBJECT_CANONICAL_SIZE, length - 2 - FILEOBJECT_CANONICAL_SIZE) ==
                                 name;
                OSUnlockBlock(value);
                // Continuing runs the loop's step, which searches on from the current item. A mail
                // can hold several $FILE items, such as report.txt and the handler's handler.txt.
                if (!match) continue;
                // Each call extracts to the same path, so the bytes are read at once and returned
                // as a string.
                std::string out = scratch_.File("extracted");
                bytes = NSFNoteExtractFile(note, item, out.c_str(), nullptr) == NOERROR ? ReadFile(out) : "(failed)";
                break;
            }
            NSFNoteClose(note);
        }
        NSFDbClose(db);
        return bytes;
    }

    ScratchDataDir scratch_;
    std::string attachment_;
    std::string handler_file_;
    bool started_ = false;
    int live_handles_ = 0;
};

TEST_F(RouterTest, StartLoadsTheAddInAndStopCleansItUp) {
    Start();
    EXPECT_EQ(PlatformTestRouterEntryStatus(), NOERROR);
    // The list has room for more registrations than the two expected, one for deposits into the
    // mailbox and one for sending.
    std::vector<PlatformTestEMRegistration> listed(4);
    ASSERT_EQ(PlatformTestEMListRegistrations(listed.data(), 4), 2);
    EXPECT_EQ(listed[0].eventId, EM_NSFNOTEUPDATEMAILBOX);
    EXPECT_EQ(listed[1].eventId, EM_MAILSENDNOTE);
    EXPECT_EQ(listed[0].flags, static_cast<DWORD>(EM_REG_BEFORE));
    // Both databases are made at the start.
    EXPECT_EQ(access(scratch_.File(ROUTER_MAILBOX_FILE).c_str(), F_OK), 0);
    EXPECT_EQ(access(scratch_.File(ROUTER_DELIVERED_FILE).c_str(), F_OK), 0);
    EXPECT_EQ(PlatformTestRouterStart(kHandlerPath), ERR_ROUTER_RUNNING);

    EXPECT_EQ(PlatformTestRouterStop(), NOERROR);
    // The router has been stopped by the test itself, so TearDown must not stop it again.
    started_ = false;
    EXPECT_EQ(PlatformTestEMListRegistrations(nullptr, 0), 0);
    EXPECT_EQ(PlatformTestRouterStop(), ERR_ROUTER_NOT_RUNNING);
}

TEST_F(RouterTest, ALibraryThatCannotServeIsRefusedAndLogged) {
    struct Case {
        const char* path;
        STATUS status;
    };
    const Case cases[] = {
        {"/nonexistent/librouter_handler.so", ERR_LIBRARY_NOT_FOUND},
        {kNoEntryPath, ERR_LIBRARY_ENTRY_NOT_FOUND},
        {nullptr, ERR_BAD_PARAMETER},
    };
    // Each refused start must leave no router running, which the stop at the end of the loop
    // shows. The two cases with a path also expect exactly one log line that begins with "Router:
    // ". Searching backwards from position 0 can only match at the very start of the line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        PlatformTestClearLog();
        EXPECT_EQ(PlatformTestRouterStart(c.path), c.status);
        if (c.path) {
            ASSERT_EQ(PlatformTestLogLineCount(), 1);
            EXPECT_EQ(std::string(PlatformTestLogLine(0)).rfind("Router: ", 0), 0u) << PlatformTestLogLine(0);
        }
        EXPECT_EQ(PlatformTestRouterStop(), ERR_ROUTER_NOT_RUNNING);
    }
}

TEST_F(RouterTest, DepositRaisesTheMailboxEventAroundTheUpdate) {
    Start();
    DBHANDLE mailbox = Open(ROUTER_MAILBOX_FILE);
    NOTEHANDLE note = Memo(mailbox);
    EXPECT_EQ(PlatformTestRouterDeposit(note, 0x0010), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    // Taken from the open note before it is closed, so the comparison below sets the note in
    // memory against the one read back from disk.
    std::vector<StoredItem> inMemory = Items(note);
    NSFNoteClose(note);
    NSFDbClose(mailbox);

    // The event before the update reaches the one handler, which answers 725. The event after it
    // is raised too, but has no handler, so its status is 0 and its count x0.
    EXPECT_EQ(Describe(Raises()), "164/0 725 x1;164/1 0 x0;");
    ASSERT_EQ(Documents(ROUTER_MAILBOX_FILE), std::vector<NOTEID>{id});
    std::vector<StoredItem> stored = StoredItems(ROUTER_MAILBOX_FILE, id);
    EXPECT_EQ(stored, inMemory);
    // Memo does not write this item, so it was added during the deposit. It is stored with the
    // rest, which means it was there before the update.
    EXPECT_EQ(Names(stored).back(), "Deposited");
}

TEST_F(RouterTest, AFailedDepositLeavesTheNoteOpenAndUnsavedAndCanBeMadeAgain) {
    Start();
    DBHANDLE mailbox = Open(ROUTER_MAILBOX_FILE);
    NOTEHANDLE note = Memo(mailbox);
    // Arms a failure for the next note update only. The second deposit below therefore goes
    // through without a reset.
    PlatformTestFailNoteUpdate(1);
    EXPECT_EQ(PlatformTestRouterDeposit(note, 0), ERR_DB_UPDATE_FAILED);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    // The event after the update is raised even though the update failed. Its status of 0 only
    // says that no handler answered, not that the deposit worked.
    EXPECT_EQ(Describe(Raises()), "164/0 725 x1;164/1 0 x0;");
    ASSERT_EQ(PlatformTestLogLineCount(), 1);
    EXPECT_EQ(std::string(PlatformTestLogLine(0)),
              "Router: Unable to deposit a message in mail.box: " + std::string([] {
                  char text[128];
                  OSLoadString(NULLHANDLE, ERR_DB_UPDATE_FAILED, text, sizeof text);
                  return std::string(text);
              }()));
    // Starting from 1 shows that the 0 checked below was really written by the call and is not a
    // leftover.
    NOTEID id = 1;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(Documents(ROUTER_MAILBOX_FILE).empty());

    EXPECT_EQ(PlatformTestRouterDeposit(note, 0), NOERROR);
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    EXPECT_EQ(Documents(ROUTER_MAILBOX_FILE), std::vector<NOTEID>{id});
    EXPECT_EQ(Attachment(ROUTER_MAILBOX_FILE, id, "report.txt"), ReadFile(attachment_));
    NSFNoteClose(note);
    NSFDbClose(mailbox);
}

// The router is not started here, as the arguments are refused before it matters. The cases are an
// open note of another database, the null handle and a number that is no note handle. None of them
// may raise an event.
TEST_F(RouterTest, DepositTakesOnlyAnOpenNoteOfTheMailbox) {
    DBHANDLE other = Open("memo.nsf");
    NOTEHANDLE note = Memo(other);
    EXPECT_EQ(PlatformTestRouterDeposit(note, 0), ERR_BAD_PARAMETER);
    EXPECT_EQ(PlatformTestRouterDeposit(NULLHANDLE, 0), ERR_BAD_NOTE_HANDLE);
    EXPECT_EQ(PlatformTestRouterDeposit(0xC0FFEE00u, 0), ERR_BAD_NOTE_HANDLE);
    EXPECT_TRUE(Raises().empty());
    NSFNoteClose(note);
    NSFDbClose(other);
}

TEST_F(RouterTest, DepositOfACopyBringsItemsAndAttachmentsIntoTheMailbox) {
    Start();
    DBHANDLE other = Open("memo.nsf");
    NOTEHANDLE note = Memo(other);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID source = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &source);
    ORIGINATORID sourceOid;
    NSFNoteGetInfo(note, _NOTE_OID, &sourceOid);
    std::vector<StoredItem> sourceItems = Items(note);
    // The copy is made from the stored note by its id, so the open one is no longer needed.
    NSFNoteClose(note);

    NOTEID id = 0;
    EXPECT_EQ(PlatformTestRouterDepositCopy(other, source, &id), NOERROR);
    ASSERT_EQ(Documents(ROUTER_MAILBOX_FILE), std::vector<NOTEID>{id});
    ORIGINATORID oid;
    std::vector<StoredItem> stored = StoredItems(ROUTER_MAILBOX_FILE, id, &oid);
    // The copy holds the source's items in the same order and one more, "Deposited", at the end.
    // The comparison works although the attachment has a new object, because Items clears the
    // object ids.
    ASSERT_EQ(stored.size(), sourceItems.size() + 1);
    EXPECT_EQ(std::vector<StoredItem>(stored.begin(), stored.end() - 1), sourceItems);
    EXPECT_EQ(stored.back().name, "Deposited");
    // A deposited copy is a new note with its own id, unlike a delivered mail, which keeps that of
    // the mail sent.
    EXPECT_NE(std::memcmp(&oid.Note, &sourceOid.Note, sizeof oid.Note), 0);
    EXPECT_EQ(Attachment(ROUTER_MAILBOX_FILE, id, "report.txt"), ReadFile(attachment_));

    // A copy whose attachment cannot be written leaves the mailbox as it was.
    const int objects = ObjectCount(scratch_.File(ROUTER_MAILBOX_FILE));
    PlatformTestFailObjectWrite(1);
    // The nonzero start shows that a failed copy sets the id to 0 and does not leave the caller's
    // value standing.
    NOTEID failed = 7;
    EXPECT_EQ(PlatformTestRouterDepositCopy(other, source, &failed), ERR_DISK_FULL);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(Documents(ROUTER_MAILBOX_FILE), std::vector<NOTEID>{id});
    EXPECT_EQ(ObjectCount(scratch_.File(ROUTER_MAILBOX_FILE)), objects);
    EXPECT_EQ(PlatformTestRouterDepositCopy(other, 0x7FFC, nullptr), ERR_NOTE_NOT_FOUND);
    NSFDbClose(other);
}

TEST_F(RouterTest, SendDeliversTheMailUnderItsUnidWhenTheHandlerLetsItGoOn) {
    Start();
    // Both answers let the mail go on, so the same checks run for each. The answer is set only
    // after the mail is stored, and the recorded status must repeat it.
    for (const char* answer : {"0", "725"}) {
        SCOPED_TRACE(answer);
        PlatformTestRouterClearRaises();
        NOTEID id = StoredMemo({{"AttachInHandler", handler_file_}});
        ORIGINATORID oid;
        std::vector<StoredItem> before = StoredItems(ROUTER_MAILBOX_FILE, id, &oid);
        OSSetEnvironmentVariable("RouterTestHandlerResult", answer);

        EXPECT_EQ(PlatformTestRouterSend(id), NOERROR);
        EXPECT_EQ(Describe(Raises()), std::string("83/0 ") + answer + " x1;");
        EXPECT_TRUE(Documents(ROUTER_MAILBOX_FILE).empty());
        std::vector<NOTEID> delivered = Documents(ROUTER_DELIVERED_FILE);
        ASSERT_EQ(delivered.size(), 1u);
        ORIGINATORID deliveredOid;
        std::vector<StoredItem> after = StoredItems(ROUTER_DELIVERED_FILE, delivered[0], &deliveredOid);
        // Both halves of the originator id are compared, since together they identify the mail
        // across databases.
        EXPECT_EQ(std::memcmp(&deliveredOid.File, &oid.File, sizeof oid.File), 0);
        EXPECT_EQ(std::memcmp(&deliveredOid.Note, &oid.Note, sizeof oid.Note), 0);
        // The mail as the handler left it: its items in order, then the handler's attachment.
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(std::vector<StoredItem>(after.begin(), after.end() - 1), before);
        EXPECT_EQ(after.back().name, "$FILE");
        EXPECT_EQ(Attachment(ROUTER_DELIVERED_FILE, delivered[0], "report.txt"), ReadFile(attachment_));
        EXPECT_EQ(Attachment(ROUTER_DELIVERED_FILE, delivered[0], "handler.txt"), ReadFile(handler_file_));
        EXPECT_EQ(ObjectCount(scratch_.File(ROUTER_DELIVERED_FILE)), 2);
        EXPECT_EQ(PlatformTestRouterSend(id), ERR_NOTE_NOT_FOUND);
        DBHANDLE db = Open(ROUTER_DELIVERED_FILE);
        // The next round expects one delivered note with two objects, report.txt and handler.txt.
        // Without this deletion it would find two notes.
        EXPECT_EQ(NSFNoteDelete(db, delivered[0], 0), NOERROR);
        NSFDbClose(db);
    }
    // Without the variable the handler answers 725, which other tests here expect, so the setting
    // must not be left behind.
    OSSetEnvironmentVariable("RouterTestHandlerResult", nullptr);
}

// Any other answer before the event fails the router's call with it: the
// mail is neither written nor delivered, and stays with whoever had it.
TEST_F(RouterTest, AHandlerThatAnswersAFailureStopsTheDepositAndTheSend) {
    Start();
    OSSetEnvironmentVariable("RouterTestHandlerResult", "3073");
    NOTEID id = StoredMemo({{"AttachInHandler", handler_file_}});
    std::vector<StoredItem> before = StoredItems(ROUTER_MAILBOX_FILE, id);
    EXPECT_EQ(PlatformTestRouterSend(id), 3073);
    EXPECT_EQ(Describe(Raises()), "83/0 3073 x1;");
    EXPECT_EQ(Documents(ROUTER_MAILBOX_FILE), std::vector<NOTEID>{id});
    // The mail asks the handler to attach a file, yet the stored items are as before. Changes made
    // by a handler that then refuses the mail do not reach mail.box.
    EXPECT_EQ(StoredItems(ROUTER_MAILBOX_FILE, id), before);
    EXPECT_TRUE(Documents(ROUTER_DELIVERED_FILE).empty());

    PlatformTestRouterClearRaises();
    DBHANDLE mailbox = Open(ROUTER_MAILBOX_FILE);
    NOTEHANDLE note = Memo(mailbox);
    EXPECT_EQ(PlatformTestRouterDeposit(note, 0), 3073);
    // The event after the update is raised even when the handler refused the deposit and nothing
    // was written.
    EXPECT_EQ(Describe(Raises()), "164/0 3073 x1;164/1 0 x0;");
    NOTEID deposited = 1;
    NSFNoteGetInfo(note, _NOTE_ID, &deposited);
    EXPECT_EQ(deposited, 0u);
    EXPECT_EQ(Documents(ROUTER_MAILBOX_FILE), std::vector<NOTEID>{id});
    NSFNoteClose(note);
    NSFDbClose(mailbox);
    bool logged = false;
    // The refused send may have logged lines of its own, so the loop looks through the whole log
    // for one that begins with this text.
    for (int i = 0; i < PlatformTestLogLineCount(); ++i)
        logged = logged || std::string(PlatformTestLogLine(i)).find("Router: An add-in refused to deposit") == 0;
    EXPECT_TRUE(logged);
    OSSetEnvironmentVariable("RouterTestHandlerResult", nullptr);
}

TEST_F(RouterTest, AMailHeldByTheHandlerIsSavedInTheMailboxAndNotSentAgain) {
    Start();
    // Three mails cover the three paths: the handler holds the first, the second is delivered, and
    // the third already carries the hold when the router looks at it.
    NOTEID held = StoredMemo({{"HoldMe", "1"}});
    NOTEID sent = StoredMemo();
    NOTEID heldBefore = StoredMemo({{"RoutingState", ROUTER_HOLD}});
    DWORD delivered = 9, nowHeld = 9;
    EXPECT_EQ(PlatformTestRouterSendAll(&delivered, &nowHeld), NOERROR);
    EXPECT_EQ(delivered, 1u);
    EXPECT_EQ(nowHeld, 1u);
    // The mail held before was not raised again.
    EXPECT_EQ(Describe(Raises()), "83/0 725 x1;83/0 725 x1;");
    EXPECT_EQ(Documents(ROUTER_MAILBOX_FILE), (std::vector<NOTEID>{held, heldBefore}));
    EXPECT_EQ(Documents(ROUTER_DELIVERED_FILE).size(), 1u);
    std::vector<StoredItem> stored = StoredItems(ROUTER_MAILBOX_FILE, held);
    EXPECT_EQ(Names(stored).back(), "RoutingState");
    (void)sent;

    PlatformTestRouterClearRaises();
    // The held mails are still in mail.box, but the second pass neither raises nor counts them.
    // Both totals must drop to 0, which also shows that they are set afresh on each call.
    EXPECT_EQ(PlatformTestRouterSendAll(&delivered, &nowHeld), NOERROR);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(nowHeld, 0u);
    EXPECT_TRUE(Raises().empty());
}

TEST_F(RouterTest, AFailedDeliveryLeavesBothDatabasesAsTheyWere) {
    Start();
    struct Case {
        const char* what;
        void (*arm)(int);
        STATUS status;
    };
    const Case cases[] = {
        {"update", PlatformTestFailNoteUpdate, ERR_DB_UPDATE_FAILED},
        {"object write", PlatformTestFailObjectWrite, ERR_DISK_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformTestResetFailures();
        PlatformTestClearLog();
        NOTEID id = StoredMemo();
        std::vector<StoredItem> before = StoredItems(ROUTER_MAILBOX_FILE, id);
        const int mailboxObjects = ObjectCount(scratch_.File(ROUTER_MAILBOX_FILE));
        const int deliveredObjects = ObjectCount(scratch_.File(ROUTER_DELIVERED_FILE));
        // The second case starts with the mail delivered by the first one's retry, so the lists
        // are compared with this snapshot and not with an empty one.
        const std::vector<NOTEID> deliveredBefore = Documents(ROUTER_DELIVERED_FILE);

        // Armed only after the memo is stored. Any earlier, storing the memo would use up the
        // failure with its own update or attachment write.
        c.arm(1);
        EXPECT_EQ(PlatformTestRouterSend(id), c.status);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        ASSERT_EQ(PlatformTestLogLineCount(), 1);
        EXPECT_EQ(std::string(PlatformTestLogLine(0)).rfind("Router: Unable to deliver message", 0), 0u);
        EXPECT_EQ(StoredItems(ROUTER_MAILBOX_FILE, id), before);
        EXPECT_EQ(Documents(ROUTER_DELIVERED_FILE), deliveredBefore);
        EXPECT_EQ(ObjectCount(scratch_.File(ROUTER_MAILBOX_FILE)), mailboxObjects);
        EXPECT_EQ(ObjectCount(scratch_.File(ROUTER_DELIVERED_FILE)), deliveredObjects);

        // Sent again, it goes.
        EXPECT_EQ(PlatformTestRouterSend(id), NOERROR);
        EXPECT_EQ(Documents(ROUTER_DELIVERED_FILE).size(), deliveredBefore.size() + 1);
    }
    EXPECT_TRUE(Documents(ROUTER_MAILBOX_FILE).empty());
}

TEST_F(RouterTest, ARouterKilledInTheDeliveryLeavesTheMailInTheMailboxOnly) {
    Start();
    NOTEID id = StoredMemo();
    std::vector<StoredItem> before = StoredItems(ROUTER_MAILBOX_FILE, id);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The kill is armed in the child only, so the parent can send the same mail later. It
        // strikes during the delivery's note update, and a process ended by SIGKILL gets no chance
        // to clean up.
        PlatformTestKillNoteUpdate(1);
        PlatformTestRouterSend(id);
        // Reached only if the kill did not happen, and the parent then reports exit 3. _exit skips
        // destructors and exit handlers, so the child does not tear down the fixture it shares
        // with the parent.
        _exit(3);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), SIGKILL);

    EXPECT_EQ(Documents(ROUTER_MAILBOX_FILE), std::vector<NOTEID>{id});
    EXPECT_EQ(StoredItems(ROUTER_MAILBOX_FILE, id), before);
    EXPECT_TRUE(Documents(ROUTER_DELIVERED_FILE).empty());
    // The router that comes next delivers it.
    EXPECT_EQ(PlatformTestRouterSend(id), NOERROR);
    EXPECT_TRUE(Documents(ROUTER_MAILBOX_FILE).empty());
    EXPECT_EQ(Documents(ROUTER_DELIVERED_FILE).size(), 1u);
}

TEST_F(RouterTest, AMailFoundInBothDatabasesAtStartIsLeftInDeliveredOnly) {
    // A delivery that stopped after its update and before the removal.
    NOTEID id = StoredMemo();
    NOTEID other = StoredMemo();
    DBHANDLE mailbox = Open(ROUTER_MAILBOX_FILE);
    DBHANDLE delivered = Open(ROUTER_DELIVERED_FILE);
    NOTEHANDLE mail = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(mailbox, id, 0, &mail), NOERROR);
    ORIGINATORID oid;
    NSFNoteGetInfo(mail, _NOTE_OID, &oid);
    NOTEHANDLE copy = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(delivered, &copy), NOERROR);
    // The copy gets the mail's originator id, by which the router can recognise both as the same
    // mail. Its only text is the subject, so a start that delivered the mail again would change
    // the items compared below.
    NSFNoteSetInfo(copy, _NOTE_OID, &oid);
    NSFItemSetText(copy, "Subject", "Figures", 0xFFFF);
    ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
    NOTEID copyId = 0;
    NSFNoteGetInfo(copy, _NOTE_ID, &copyId);
    std::vector<StoredItem> copyItems = Items(copy);
    NSFNoteClose(copy);
    NSFNoteClose(mail);
    NSFDbClose(mailbox);
    NSFDbClose(delivered);

    // The router starts only now, since the cleanup under test is part of its start. The second
    // mail has no copy in the delivered database and must stay where it is.
    Start();
    EXPECT_EQ(Documents(ROUTER_MAILBOX_FILE), std::vector<NOTEID>{other});
    EXPECT_EQ(Documents(ROUTER_DELIVERED_FILE), std::vector<NOTEID>{copyId});
    EXPECT_EQ(StoredItems(ROUTER_DELIVERED_FILE, copyId), copyItems);
    // The removal freed the mail's attachment: the other mail's is left.
    EXPECT_EQ(ObjectCount(scratch_.File(ROUTER_MAILBOX_FILE)), 1);
    ASSERT_EQ(PlatformTestLogLineCount(), 1);
    char expected[96];
    // The fixed text takes 53 characters and the number at most 16 hex digits, so 96 bytes are
    // enough. The cast makes the argument match %lX whatever type NOTEID is.
    std::snprintf(expected, sizeof expected, "Router: Finished the delivery of message 0x%lX cut short",
                  static_cast<unsigned long>(id));
    EXPECT_EQ(std::string(PlatformTestLogLine(0)), expected);
}

}  // namespace
