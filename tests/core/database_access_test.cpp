// Opening databases and notes for the library: by path and note id, by
// design name, by copy name and by UNID, with their messages and errors.
#include "core/database_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

// Exercises the calls that open databases and notes, copy items and make directories, against a
// real app.nsf in a scratch directory. The fixture holds one session, a message capture and db_,
// its own open handle on that database; the tests store notes through db_ and then look them up by
// id, design name or UNID. A failing call is judged by four things together: its status, the
// handles it leaves in the caller's variables, the messages captured and the count of databases or
// notes still open. Captured messages pile up within a test, so they are cleared wherever a fresh
// list is compared.
class DatabaseAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<LSXLsiSession>();
        capture_.Start();
        ASSERT_EQ(NSFDbCreate("app.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("app.nsf", &db_), NOERROR);
    }
    // Injected failures are switched off first so that they cannot hit the cleanup. db_ has to be
    // closed before the counts are taken, as it would otherwise be counted as a leak itself.
    void TearDown() override {
        PlatformTestResetFailures();
        NSFDbClose(db_);
        capture_.Stop();
        // The flag is global to the process: a test that set it to 1 and stopped at a failed
        // assertion would silence the tests after it.
        GlobalSuppressMessages = 0;
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
        EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
    }

    // Every value of the item in order, as text; each must be of the type.
    static std::vector<std::string> Values(NOTEHANDLE note, const char* name, WORD expectedType) {
        std::vector<std::string> values;
        for (const StoredValue& value : ItemValues(note, name)) {
            // A wrong type is recorded as a failure but the value is still collected, so the
            // caller's comparison of the texts runs as well.
            EXPECT_EQ(value.type, expectedType);
            values.emplace_back(value.bytes.begin(), value.bytes.end());
        }
        return values;
    }

    // Stores a note of the given class and returns its id. A null title leaves $TITLE out. The id
    // is read after the update, because a note that has not been stored yet has the id 0.
    NOTEID Store(WORD noteClass, const char* title) {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
        if (title) NSFItemSetText(note, "$TITLE", title, 0xFFFF);
        NSFItemSetText(note, "Body", "content", 0xFFFF);
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
        return id;
    }

    std::string Title(NOTEHANDLE note) {
        // The buffer starts empty, so a note without a title reads as an empty string. 300 bytes
        // leave room for the longest title used here, 256 characters.
        char text[300] = "";
        NSFItemGetText(note, "$TITLE", text, sizeof text);
        return text;
    }

    // Members are destroyed in reverse order, so the scratch directory outlives the capture and
    // the session.
    ScratchDataDir dir_;
    std::unique_ptr<LSXLsiSession> session_;
    MessageCapture capture_;
    DBHANDLE db_ = NULLHANDLE;
};

TEST_F(DatabaseAccessTest, OpenDBPathsAndErrors) {
    // The handle starts at a value that is not null, so the check below proves that the failing
    // call itself cleared it.
    DBHANDLE db = 77;
    EXPECT_EQ(OpenDB(session_.get(), nullptr, "", &db), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(db, NULLHANDLE);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Invalid database name"});
    // A server that begins with a blank is ignored; any other names this machine.
    ASSERT_EQ(OpenDB(session_.get(), " ignored", "app.nsf", &db), NOERROR);
    // With a null note handle CloseNote closes just the database; the count in TearDown would show
    // it if the handle stayed open.
    CloseNote(db, NULLHANDLE);
    ASSERT_EQ(OpenDB(session_.get(), "hub/Acme", "app.nsf", &db), NOERROR);
    char path[MAXPATH + 1];
    NSFDbPathGet(db, path, nullptr);
    // The path the platform reports joins server and file with !!, which shows that the server
    // name was passed on and not dropped.
    EXPECT_STREQ(path, "hub/Acme!!app.nsf");
    CloseNote(db, NULLHANDLE);

    CapturedMessages().clear();
    EXPECT_EQ(OpenDB(session_.get(), "", "nothere.nsf", &db), ERR_DB_NOT_FOUND);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Unable to open database."});
    // The message and the session's error text differ: the message says which step failed, the
    // error text is the platform's text for the status.
    EXPECT_STREQ(session_->error_text, "Database file does not exist");

    // server!!path over 256 characters: a status, not an overrun.
    CapturedMessages().clear();
    // 260 characters of server, two for !! and seven for app.nsf make 269, over the limit of 256.
    std::string server(260, 'S');
    EXPECT_EQ(OpenDB(session_.get(), server.c_str(), "app.nsf", &db), ERR_PATH_TOO_LONG);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Invalid server-database name"});
    EXPECT_STREQ(session_->error_text, "Path name is too long");
}

TEST_F(DatabaseAccessTest, OpenNoteByPathAndNoteId) {
    NOTEID id = Store(NOTE_CLASS_DOCUMENT, "doc");
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    ENCRYPTION_KEY key;
    ASSERT_EQ(OpenNote(session_.get(), "", "app.nsf", id, nullptr, nullptr, nullptr, &db, &note, 0, 1, &key), NOERROR);
    EXPECT_EQ(Title(note), "doc");
    EXPECT_EQ(GetFieldDatatype(note, "Body"), TYPE_TEXT);
    EXPECT_EQ(GetFieldDatatype(note, "Missing"), 0);
    // OpenNote handed out two handles, and CloseNote gives both back in one call.
    EXPECT_EQ(CloseNote(db, note), NOERROR);

    // A missing note: both messages, and nothing left open.
    CapturedMessages().clear();
    // Just one note was stored, so an id 400 higher belongs to none. The database does open before
    // the note is missed, so OpenNote has to close it again itself: the caller gets null handles
    // and could not.
    EXPECT_EQ(OpenNote(session_.get(), nullptr, "app.nsf", id + 400, nullptr, nullptr, nullptr, &db, &note, 0, 0,
                       nullptr),
              ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(db, NULLHANDLE);
    EXPECT_EQ(note, NULLHANDLE);
    EXPECT_EQ(CapturedMessages(),
              (std::vector<std::string>{"DOVRA: Unable to find note using NoteID.", "Note not found"}));
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), 1);  // the fixture's own
}

TEST_F(DatabaseAccessTest, OpenNoteByDesignName) {
    NOTEID form = Store(NOTE_CLASS_FORM, "Invoice");
    NOTEHANDLE note = NULLHANDLE;
    // Note id 0 makes the name decide which note is opened. The name matches without regard to
    // case: INVOICE finds the form stored as Invoice, which the id comparison below confirms.
    ASSERT_EQ(OpenNoteInDB(session_.get(), db_, 0, "INVOICE", nullptr, nullptr, &note, 0, 0, nullptr), NOERROR);
    NOTEID opened = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &opened);
    EXPECT_EQ(opened, form);
    NSFNoteClose(note);

    EXPECT_EQ(OpenNoteInDB(session_.get(), db_, 0, "Receipt", nullptr, nullptr, &note, 0, 0, nullptr),
              ERR_DESIGN_NOT_FOUND);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Unable to find form 'Receipt'."});
    CapturedMessages().clear();
    // Suppressing changes the message and nothing else: the status is the same, and the note
    // handle must still come back null.
    GlobalSuppressMessages = 1;
    EXPECT_EQ(OpenNoteInDB(session_.get(), db_, 0, "Receipt", nullptr, nullptr, &note, 0, 0, nullptr),
              ERR_DESIGN_NOT_FOUND);
    EXPECT_TRUE(CapturedMessages().empty());
    EXPECT_EQ(note, NULLHANDLE);
}

TEST_F(DatabaseAccessTest, WithoutASessionTheMessagesStillGoOut) {
    NOTEHANDLE note = NULLHANDLE;
    // A null session leaves no place for an error text, yet status and messages must be the same
    // as with one. The name lookup sends one message and the id lookup two, in that order.
    EXPECT_EQ(OpenNoteInDB(nullptr, db_, 0, "Receipt", nullptr, nullptr, &note, 0, 0, nullptr), ERR_DESIGN_NOT_FOUND);
    EXPECT_EQ(OpenNoteInDB(nullptr, db_, 4444, nullptr, nullptr, nullptr, &note, 0, 0, nullptr), ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(CapturedMessages(), (std::vector<std::string>{"DOVRA: Unable to find form 'Receipt'.",
                                                    "DOVRA: Unable to find note using NoteID.", "Note not found"}));
    EXPECT_EQ(note, NULLHANDLE);
}

// Memo and Memo1 are both taken, so the copy gets the next number, Memo2. The new name has to
// reach $TITLE and $$ScriptName alike.
TEST_F(DatabaseAccessTest, CopyNameTakesTheFirstFreeName) {
    NOTEID form = Store(NOTE_CLASS_FORM, "Memo");
    Store(NOTE_CLASS_FORM, "Memo1");
    ORIGINATORID original;
    NSFDbGetNoteInfo(db_, form, &original, nullptr, nullptr);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(OpenNoteInDB(session_.get(), db_, 0, "Memo", nullptr, "Memo", &note, 0, 0, nullptr), NOERROR);
    EXPECT_EQ(Title(note), "Memo2");
    char script[64] = "";
    NSFItemGetText(note, "$$ScriptName", script, sizeof script);
    EXPECT_STREQ(script, "Memo2");
    // Starts at 1 so that the 0 expected below must have been written by the call.
    NOTEID id = 1;
    ORIGINATORID oid;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    // The copy has to look like a note never stored, with id 0 and a note part of its originator
    // id that differs from the original's. Otherwise the update could write over the original
    // instead of adding a second form.
    EXPECT_EQ(id, 0u);
    EXPECT_NE(std::memcmp(&oid.Note, &original.Note, sizeof oid.Note), 0);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);  // stored beside the original
    NSFNoteClose(note);
    NOTEID found = 0;
    EXPECT_EQ(NIFFindDesignNote(db_, "Memo2", NOTE_CLASS_FORM, &found), NOERROR);

    // A free copy name is used as it is.
    ASSERT_EQ(OpenNoteInDB(session_.get(), db_, form, nullptr, nullptr, "Fresh", &note, 0, 0, nullptr), NOERROR);
    EXPECT_EQ(Title(note), "Fresh");
    NSFNoteClose(note);
}

TEST_F(DatabaseAccessTest, CopyNameFailsWhenEveryNameIsTaken) {
    // One design note whose $TITLE list holds "F" and "F1" .. "F9998".
    std::vector<std::string> names{"F"};
    for (int i = 1; i <= 9998; ++i) names.push_back("F" + std::to_string(i));
    // The text list is laid out as a two-byte count, a two-byte length for each name and then the
    // texts. For 9999 names the head alone takes 2 + 2 * 9999 = 20000 bytes.
    std::vector<unsigned char> list(2 + 2 * names.size());
    // The count goes in low byte first: 9999 is 0x270F, so the bytes are 0x0F and 0x27.
    list[0] = static_cast<unsigned char>(names.size());
    list[1] = static_cast<unsigned char>(names.size() >> 8);
    for (size_t i = 0; i < names.size(); ++i) {
        // One byte is enough for a length, as the longest name, F9998, has five characters; the
        // high byte keeps the zero the vector was filled with.
        list[2 + 2 * i] = static_cast<unsigned char>(names[i].size());
        // The texts go on the end, behind the finished head, in the order of the lengths. With
        // them the list has 68884 bytes, more than a 16-bit length could hold, hence the DWORD in
        // the append.
        list.insert(list.end(), names[i].begin(), names[i].end());
    }
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    WORD formClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(note, _NOTE_CLASS, &formClass);
    ASSERT_EQ(NSFItemAppend(note, 0, "$TITLE", 6, TYPE_TEXT_LIST, list.data(), static_cast<DWORD>(list.size())),
              NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    // The source is found through one entry of its own title list. F is taken and so is every
    // numbered name up to F9998, so the search for a free name has to end with a status and a null
    // handle.
    EXPECT_EQ(OpenNoteInDB(session_.get(), db_, 0, "F9998", nullptr, "F", &note, 0, 0, nullptr), ERR_NAME_TAKEN);
    EXPECT_EQ(note, NULLHANDLE);
}

TEST_F(DatabaseAccessTest, CopyNameNeverPassesTheNameRule) {
    NOTEHANDLE note = NULLHANDLE;
    // "%s%d" of a 256-character name would pass the 256-character rule.
    std::string longName(256, 'L');
    Store(NOTE_CLASS_FORM, longName.c_str());
    EXPECT_EQ(OpenNoteInDB(session_.get(), db_, 0, longName.c_str(), nullptr, longName.c_str(), &note, 0, 0, nullptr),
              STATUS_BAD_ARGUMENT);
    // The other side of the limit: 255 characters and the digit 1 make exactly 256, which is still
    // allowed.
    std::string shorter(255, 'M');
    Store(NOTE_CLASS_FORM, shorter.c_str());
    ASSERT_EQ(OpenNoteInDB(session_.get(), db_, 0, shorter.c_str(), nullptr, shorter.c_str(), &note, 0, 0, nullptr),
              NOERROR);
    EXPECT_EQ(Title(note), shorter + "1");
    NSFNoteClose(note);
}

TEST_F(DatabaseAccessTest, OpenNoteByUNID) {
    NOTEID id = Store(NOTE_CLASS_DOCUMENT, "by unid");
    ORIGINATORID oid;
    NSFDbGetNoteInfo(db_, id, &oid, nullptr, nullptr);
    // A UNID is made of the file and note parts of the originator id, without its sequence fields.
    UNID unid = {oid.File, oid.Note};
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(OpenNoteByUNID(session_.get(), nullptr, "app.nsf", &unid, &db, &note, 0, 1, nullptr), NOERROR);
    EXPECT_EQ(Title(note), "by unid");
    CloseNote(db, note);
    // One flipped bit is enough to make an id that no note in the database has.
    unid.File.Innards[1] ^= 0x10;
    EXPECT_EQ(OpenNoteByUNID(session_.get(), nullptr, "app.nsf", &unid, &db, &note, 0, 1, nullptr), ERR_NOTE_NOT_FOUND);
    // db and note still held the handles closed above, so null here means the failing call reset
    // them.
    EXPECT_EQ(db, NULLHANDLE);
    EXPECT_EQ(note, NULLHANDLE);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{"DOVRA: Unable to find note using Universal ID."});
    EXPECT_EQ(OpenNoteByUNIDInDB(session_.get(), db_, &unid, &note, 0, 0, nullptr), ERR_NOTE_NOT_FOUND);
}

TEST_F(DatabaseAccessTest, CopyItemToNoteValueByValue) {
    NOTEHANDLE source = NULLHANDLE, target = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &source), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &target), NOERROR);
    const char* values[] = {"one", "two", "three"};
    // Three appends under one name give one item with three values, which the copy has to carry
    // over separately and in order.
    for (const char* v : values) NSFItemAppend(source, 0, "Body", 4, TYPE_COMPOSITE, v, static_cast<DWORD>(strlen(v)));
    NSFItemAppend(target, 0, "Copy", 4, TYPE_TEXT, "old", 3);
    // The copy replaces the target item: the value old is gone, and the type has changed from text
    // to composite.
    ASSERT_EQ(CopyItemToNote(source, target, "Body", "Copy"), NOERROR);
    EXPECT_EQ(Values(target, "Copy", TYPE_COMPOSITE), (std::vector<std::string>{"one", "two", "three"}));
    // Missing source: nothing changes; a source that cannot be read says so.
    EXPECT_EQ(CopyItemToNote(source, target, "Nothing", "Copy"), NOERROR);
    EXPECT_EQ(CopyItemToNote(NULLHANDLE, target, "Body", "Copy"), ERR_BAD_NOTE_HANDLE);
    EXPECT_EQ(Values(target, "Copy", TYPE_COMPOSITE), (std::vector<std::string>{"one", "two", "three"}));
    // Same note and name: the item survives instead of being deleted first.
    ASSERT_EQ(CopyItemToNote(source, source, "Body", nullptr), NOERROR);
    // A null target name means the source's name, and item names match without regard to case, so
    // both calls copy an item onto itself.
    ASSERT_EQ(CopyItemToNote(source, source, "Body", "BODY"), NOERROR);
    BLOCKID item;
    int count = 0;
    STATUS status = NSFItemInfo(source, "Body", 4, &item, nullptr, nullptr, nullptr);
    while (status == NOERROR) {
        ++count;
        // item goes in by value as the place to continue from and comes back as the next value
        // found; the walk ends at the first status other than NOERROR.
        status = NSFItemInfoNext(source, item, "Body", 4, &item, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(count, 3);
    NSFNoteClose(source);
    NSFNoteClose(target);
}

TEST_F(DatabaseAccessTest, CopyItemToNoteFailingHalfWayKeepsTheTargetItem) {
    NOTEHANDLE source = NULLHANDLE, target = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &source), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &target), NOERROR);
    for (const char* v : {"one", "two", "three"})
        NSFItemAppend(source, 0, "Body", 4, TYPE_COMPOSITE, v, static_cast<DWORD>(strlen(v)));
    NSFItemAppend(target, 0, "Copy", 4, TYPE_TEXT, "old", 3);
    // Two old values, so that the put-back has to restore more than one and keep their order.
    NSFItemAppend(target, 0, "Copy", 4, TYPE_TEXT, "older", 5);
    // Allocations: two for the saved values, then one per copied value.
    PlatformTestFailAllocation(4);
    EXPECT_EQ(CopyItemToNote(source, target, "Body", "Copy"), ERR_MEMORY);
    PlatformTestFailAllocation(0);
    EXPECT_EQ(Values(target, "Copy", TYPE_TEXT), (std::vector<std::string>{"old", "older"}));
    // The same through a failed append; the put-back appends again.
    PlatformTestResetFailures();
    // Appends one and two are the copied values, so the second fails and the put-back's own
    // appends, the third and fourth, get through.
    PlatformTestFailItemAppend(2);
    EXPECT_EQ(CopyItemToNote(source, target, "Body", "Copy"), ERR_MEMORY);
    // A single failure fired, so the result below is a put-back that worked undisturbed.
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(Values(target, "Copy", TYPE_TEXT), (std::vector<std::string>{"old", "older"}));
    EXPECT_TRUE(CapturedMessages().empty());
    // The put-back fails too (its first append is the third, and each of
    // its three tries fails): reported, and the copy's own failure returned.
    PlatformTestResetFailures();
    PlatformTestClearLog();
    PlatformTestFailAllocation(4);
    PlatformTestFailItemAppends(3, 3);
    EXPECT_EQ(CopyItemToNote(source, target, "Body", "Copy"), ERR_MEMORY);
    // One failed allocation in the copy and three failed tries of the put-back make four.
    EXPECT_EQ(PlatformTestFailuresFired(), 4);
    PlatformTestResetFailures();
    const std::string text = "DOVRA: Item Copy could not be restored";
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{text});
    EXPECT_EQ(PlatformTestLogLineCount(), 1);
    // The expectation above does not stop the test, so an empty log must not be indexed.
    const char* line = PlatformTestLogLineCount() > 0 ? PlatformTestLogLine(0) : "";
    EXPECT_NE(std::string(line).find(text), std::string::npos);
    // A name the platform's 16-bit lengths would wrap is refused.
    std::string longName(65536 + 4, 'x');
    EXPECT_EQ(CopyItemToNote(source, target, "Body", longName.c_str()), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(CopyItemToNote(source, target, longName.c_str(), "Copy"), STATUS_BAD_ARGUMENT);
    NSFNoteClose(source);
    NSFNoteClose(target);
}

TEST_F(DatabaseAccessTest, MakeDirectoryIfNecessary) {
    std::string deep = dir_.File("a/b/c");
    // Missing parents are made as well: none of a, b and c exists before this call. The second
    // call shows that a directory already there counts as success.
    EXPECT_EQ(MakeDirectoryIfNecessary(deep.c_str()), 1);
    struct stat info;
    EXPECT_EQ(stat(deep.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(MakeDirectoryIfNecessary(deep.c_str()), 1);
    std::string tooLong = dir_.File(std::string(300, 'd') + "/x");
    EXPECT_EQ(MakeDirectoryIfNecessary(tooLong.c_str()), 0);
    // The unnamed stream creates an empty file and closes it at the end of the statement. A file
    // in the middle of the path cannot hold a directory, so the next call has to fail.
    std::ofstream(dir_.File("file"));
    EXPECT_EQ(MakeDirectoryIfNecessary(dir_.File("file/sub").c_str()), 0);
    EXPECT_EQ(MakeDirectoryIfNecessary(""), 0);
}

}  // namespace
