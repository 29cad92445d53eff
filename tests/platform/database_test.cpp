// Databases and notes of the stand-in: opening, note ids, default view,
// design names, update atomicity and conflicts, and a second process.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/scratch_dir.h"

namespace {

// Gives each test a scratch data directory with one new database, test.nsf, open as db_. A test
// that closes db_ itself must set it back to NULLHANDLE, or TearDown closes the same handle a
// second time. Relative database names resolve inside dir_, and dir_.File gives the full path for
// tools that work on the file directly.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NSFDbCreate("test.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
    }
    void TearDown() override {
        if (db_) NSFDbClose(db_);
        // Catches a test that forgot to close a note. Closing the database does not do it for the
        // test, as an open note outlives its database handle.
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
    }

    // Stores a note and returns its id, which can be read only after the update, as a new note has
    // id 0 until then. A null title or null flags leaves that item out, while an empty string
    // still stores the item. The note is closed before returning, so later reads must come from
    // the database.
    NOTEID StoreNote(WORD noteClass, const char* title, const char* flags = nullptr) {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
        if (title) {
            EXPECT_EQ(NSFItemSetText(note, "$TITLE", title, 0xFFFF), NOERROR);
        }
        if (flags) {
            EXPECT_EQ(NSFItemSetText(note, "$Flags", flags, 0xFFFF), NOERROR);
        }
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
        return id;
    }

    // Opens the note afresh, so the result is what the database holds and not what some other open
    // note has in memory. The buffer holds 255 characters and the terminator; a longer text comes
    // back cut to 255.
    std::string ReadText(NOTEID id, const char* item) {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
        char text[256] = "";
        NSFItemGetText(note, item, text, sizeof text);
        NSFNoteClose(note);
        return text;
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
};

TEST_F(DatabaseTest, BadFilesGiveClearStatuses) {
    // The unnamed stream is destroyed at the end of the statement, so the text is in the file
    // before the open looks at it.
    std::ofstream(dir_.File("text.nsf")) << "this is not a database at all, just some text\n";
    // Creates a file of no bytes. SQLite itself takes such a file for a new, empty database, so
    // the open has to refuse it on its own account.
    std::ofstream(dir_.File("empty.nsf"));
    // A SQLite file of another program.
    ASSERT_EQ(std::system(("python3 -c \"import sqlite3; c = sqlite3.connect('" + dir_.File("other.nsf") +
                           "'); c.execute('create table t(x)'); c.commit()\"")
                              .c_str()),
              0);
    // One of ours with its pages after the first overwritten.
    ASSERT_EQ(NSFDbCreate("damaged.nsf", 0, FALSE), NOERROR);
    {
        // Opening for both reading and writing keeps the existing content, so the junk lands in
        // place from byte 4096 on and the file header before it survives. The file is therefore
        // still recognised, and the expected status is ERR_DB_CORRUPT and not
        // ERR_DB_NOT_A_DATABASE.
        std::fstream f(dir_.File("damaged.nsf"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);
        std::string junk(8192, '\x5A');
        f.write(junk.data(), junk.size());
    }
    // One of ours whose tables are gone.
    ASSERT_EQ(NSFDbCreate("emptied.nsf", 0, FALSE), NOERROR);
    // The file stays a sound SQLite database with one table missing. It must be told apart from
    // other.nsf, which never had these tables: this one is a damaged database, that one is no
    // database of this kind.
    ASSERT_EQ(std::system(("python3 -c \"import sqlite3; c = sqlite3.connect('" + dir_.File("emptied.nsf") +
                           "'); c.execute('drop table dbinfo'); c.commit()\"")
                              .c_str()),
              0);
    struct Case {
        const char* path;
        STATUS expected;
    } cases[] = {
        {"missing.nsf", ERR_DB_NOT_FOUND},   {"text.nsf", ERR_DB_NOT_A_DATABASE},
        {"empty.nsf", ERR_DB_NOT_A_DATABASE}, {"other.nsf", ERR_DB_NOT_A_DATABASE},
        {"damaged.nsf", ERR_DB_CORRUPT},      {"emptied.nsf", ERR_DB_CORRUPT},
        {"", ERR_BAD_PARAMETER},
    };
    for (const Case& c : cases) {
        // A start value that is not NULLHANDLE shows that a failed open clears the handle and does
        // not merely leave it alone.
        DBHANDLE h = 12345;
        EXPECT_EQ(NSFDbOpen(c.path, &h), c.expected) << c.path;
        EXPECT_EQ(h, NULLHANDLE) << c.path;
    }
    EXPECT_EQ(NSFDbCreate("test.nsf", 0, FALSE), ERR_DB_EXISTS);
}

// The name is lengthened to 300 characters by SQL, past the interface that would limit it. The
// database as a whole must still open; the damage is reported by the open of the one note that
// holds the item.
TEST_F(DatabaseTest, StoredItemNameOverTheLimitIsADamagedNote) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, "title");
    ASSERT_EQ(NSFDbClose(db_), NOERROR);
    db_ = NULLHANDLE;
    // Every item of the note gets the long name. The handle was closed first and is opened again
    // afterwards, so the note is read from the changed file.
    ASSERT_EQ(std::system(("python3 -c \"import sqlite3; c = sqlite3.connect('" + dir_.File("test.nsf") +
                           "'); c.execute(\\\"update items set name = ? where note_id = ?\\\", ('n' * 300, " +
                           std::to_string(id) + ")); c.commit()\"")
                              .c_str()),
              0);
    ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
    NOTEHANDLE note = 77;
    EXPECT_EQ(NSFNoteOpen(db_, id, 0, &note), ERR_DB_CORRUPT);
    EXPECT_EQ(note, NULLHANDLE);
}

TEST_F(DatabaseTest, ServerPathsAndNetworkNames) {
    DBHANDLE other = NULLHANDLE;
    // The server part stays in the canonical path, but the expanded path is that of the local
    // file: any server name leads to the database in the data directory.
    ASSERT_EQ(NSFDbOpen("anyserver!!test.nsf", &other), NOERROR);
    char canonical[MAXPATH + 1], expanded[MAXPATH + 1];
    ASSERT_EQ(NSFDbPathGet(other, canonical, expanded), NOERROR);
    EXPECT_STREQ(canonical, "anyserver!!test.nsf");
    EXPECT_EQ(std::string(expanded), dir_.File("test.nsf"));
    DBREPLICAINFO a, b;
    NSFDbReplicaInfoGet(db_, &a);
    NSFDbReplicaInfoGet(other, &b);
    // Equal replica ids show that both names reached the same database and not two of the same
    // name.
    EXPECT_EQ(std::memcmp(&a.ID, &b.ID, sizeof a.ID), 0);
    NSFDbClose(other);

    char path[MAXPATH + 1];
    EXPECT_EQ(OSPathNetConstruct(nullptr, "srv", "mail/x.nsf", path), NOERROR);
    EXPECT_STREQ(path, "srv!!mail/x.nsf");
    EXPECT_EQ(OSPathNetConstruct(nullptr, "", "x.nsf", path), NOERROR);
    EXPECT_STREQ(path, "x.nsf");
    // The server takes 250 characters and the "!!" two more. With "abcd.nsf" that makes 260, which
    // is refused with an emptied buffer; with "abcd" it makes 256, which just fits.
    std::string server(250, 's');
    EXPECT_EQ(OSPathNetConstruct(nullptr, server.c_str(), "abcd.nsf", path), ERR_PATH_TOO_LONG);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(OSPathNetConstruct(nullptr, server.c_str(), "abcd", path), NOERROR);  // exactly 256
}

TEST_F(DatabaseTest, DataDirectoryLongerThanThePathBufferStillHoldsItsDatabases) {
    // Nested, as one name may hold at most 255 bytes.
    std::string deep = dir_.path() + "/" + std::string(120, 'a') + "/" + std::string(120, 'b');
    ASSERT_EQ(std::system(("mkdir -p '" + deep + "'").c_str()), 0);
    // Guards the premise of the test. Were the scratch directory's path short enough for the whole
    // to fit in MAXPATH, the checks below would prove nothing.
    ASSERT_GT(deep.size() + std::strlen("/deep.nsf"), static_cast<size_t>(MAXPATH));
    // The long directory is the data directory only while the database is created and opened. The
    // open handle keeps working after the variable is set back.
    setenv("NOTES_DATA", deep.c_str(), 1);
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbCreate("deep.nsf", 0, FALSE), NOERROR);
    EXPECT_EQ(access((deep + "/deep.nsf").c_str(), F_OK), 0);
    ASSERT_EQ(NSFDbOpen("deep.nsf", &db), NOERROR);
    setenv("NOTES_DATA", dir_.path().c_str(), 1);
    // The canonical path fits its buffer; only the expanded one does not.
    char canonical[MAXPATH + 1] = "x", expanded[MAXPATH + 1] = "x";
    EXPECT_EQ(NSFDbPathGet(db, canonical, nullptr), NOERROR);
    EXPECT_STREQ(canonical, "deep.nsf");
    EXPECT_EQ(NSFDbPathGet(db, canonical, expanded), ERR_PATH_TOO_LONG);
    EXPECT_STREQ(canonical, "");
    EXPECT_STREQ(expanded, "");
    NSFDbClose(db);
}

// In a new database the first two notes get ids 4 and 8. Setting the counter back to 4 makes the
// next id offered one already taken; the update must move past both and not fail or overwrite a
// note.
TEST_F(DatabaseTest, NoteIdCounterBehindTheStoredNotesIsPassedOver) {
    NOTEID first = StoreNote(NOTE_CLASS_DOCUMENT, "one");
    NOTEID second = StoreNote(NOTE_CLASS_DOCUMENT, "two");
    // The counter is changed through a second connection while db_ stays open, so the next update
    // has to read it from the database and not from memory.
    ASSERT_EQ(std::system(("python3 -c \"import sqlite3; c = sqlite3.connect('" + dir_.File("test.nsf") +
                           "'); c.execute(\\\"update dbinfo set value = 4 where key = 'next_note_id'\\\"); c.commit()\"")
                              .c_str()),
              0);
    NOTEID third = StoreNote(NOTE_CLASS_DOCUMENT, "three");
    EXPECT_NE(third, 0u);
    EXPECT_GT(third, second);
    EXPECT_EQ(third % 4, 0u);
    EXPECT_EQ(ReadText(first, "$TITLE"), "one");
    EXPECT_EQ(ReadText(third, "$TITLE"), "three");
}

TEST_F(DatabaseTest, NoteIdsAreZeroUntilUpdatedThenMultiplesOfFour) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    // Starts at 99 so that the 0 read back must have been written by the call.
    NOTEID id = 99;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    EXPECT_EQ(id, 0u);
    WORD noteClass = 0;
    NSFNoteGetInfo(note, _NOTE_CLASS, &noteClass);
    EXPECT_EQ(noteClass, NOTE_CLASS_DOCUMENT);
    DBHANDLE owner = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &owner);
    EXPECT_EQ(owner, db_);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id % 4, 0u);
    NSFNoteClose(note);
    NOTEID second = StoreNote(NOTE_CLASS_DOCUMENT, nullptr);
    EXPECT_EQ(second % 4, 0u);
    EXPECT_NE(second, id);
    // 4444 is a multiple of four like a real id, so it is refused because no such note is stored
    // and not because of its form.
    EXPECT_EQ(NSFNoteOpen(db_, 4444, 0, &note), ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(NSFNoteOpen(db_, 0, 0, &note), ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(NSFNoteOpen(0x12345, id, 0, &note), ERR_BAD_DB_HANDLE);
    EXPECT_EQ(NSFNoteClose(0x12345), ERR_BAD_NOTE_HANDLE);
}

TEST_F(DatabaseTest, DefaultViewNoteId) {
    NOTEHANDLE note = NULLHANDLE;
    StoreNote(NOTE_CLASS_DOCUMENT, nullptr);
    // 0x8008 in place of a note id asks for the default view. The database holds just a document
    // so far, which must not be taken for one, and the failure has a status of its own.
    EXPECT_EQ(NSFNoteOpen(db_, 0x8008, 0, &note), ERR_NO_DEFAULT_VIEW);
    // With a single view in the database, that view is the default even though its flags are
    // empty.
    NOTEID first = StoreNote(NOTE_CLASS_VIEW, "All", "");
    ASSERT_EQ(NSFNoteOpen(db_, 0x8008, 0, &note), NOERROR);
    NOTEID opened = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &opened);
    EXPECT_EQ(opened, first);
    NSFNoteClose(note);
    // A view flagged "YD" takes over from the unflagged one, although the other was stored first
    // and has the lower id.
    NOTEID marked = StoreNote(NOTE_CLASS_VIEW, "By date", "YD");
    ASSERT_EQ(NSFNoteOpen(db_, 0x8008, 0, &note), NOERROR);
    NSFNoteGetInfo(note, _NOTE_ID, &opened);
    EXPECT_EQ(opened, marked);
    NSFNoteClose(note);
}

TEST_F(DatabaseTest, DesignNotesFoundByNameWithoutRegardToCase) {
    // The bar separates the name from an alias, and either finds the form. The view and the
    // document with the same title show that the class passed in decides which note is meant.
    NOTEID form = StoreNote(NOTE_CLASS_FORM, "Memo|MemoAlias");
    NOTEID view = StoreNote(NOTE_CLASS_VIEW, "Memo");
    StoreNote(NOTE_CLASS_DOCUMENT, "Memo");
    NOTEID found = 0;
    EXPECT_EQ(NIFFindDesignNote(db_, "mEMO", NOTE_CLASS_FORM, &found), NOERROR);
    EXPECT_EQ(found, form);
    EXPECT_EQ(NIFFindDesignNote(db_, "memoalias", NOTE_CLASS_FORM, &found), NOERROR);
    EXPECT_EQ(found, form);
    EXPECT_EQ(NIFFindDesignNote(db_, "Memo", NOTE_CLASS_VIEW, &found), NOERROR);
    EXPECT_EQ(found, view);
    // A lookup needs the whole name: a beginning such as "Mem" does not match "Memo", and an empty
    // name matches nothing.
    EXPECT_EQ(NIFFindDesignNote(db_, "Mem", NOTE_CLASS_FORM, &found), ERR_DESIGN_NOT_FOUND);
    EXPECT_EQ(NIFFindDesignNote(db_, "", NOTE_CLASS_FORM, &found), ERR_DESIGN_NOT_FOUND);
    // Renaming and deleting keep the names current.
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, form, 0, &note), NOERROR);
    // Replaces the whole title. After the update the old name must be gone from the lookup and the
    // new one present, so the stored names follow each update.
    NSFItemSetText(note, "$TITLE", "Letter", 0xFFFF);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    EXPECT_EQ(NIFFindDesignNote(db_, "Memo", NOTE_CLASS_FORM, &found), ERR_DESIGN_NOT_FOUND);
    EXPECT_EQ(NIFFindDesignNote(db_, "letter", NOTE_CLASS_FORM, &found), NOERROR);
    ASSERT_EQ(NSFNoteDelete(db_, form, 0), NOERROR);
    EXPECT_EQ(NIFFindDesignNote(db_, "letter", NOTE_CLASS_FORM, &found), ERR_DESIGN_NOT_FOUND);
    // Deleting the same note again reports that it is not there.
    EXPECT_EQ(NSFNoteDelete(db_, form, 0), ERR_NOTE_NOT_FOUND);
}

TEST_F(DatabaseTest, OpenByUniversalIdAndUniqueIds) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, "one");
    ORIGINATORID oid;
    ASSERT_EQ(NSFDbGetNoteInfo(db_, id, &oid, nullptr, nullptr), NOERROR);
    EXPECT_EQ(oid.Sequence, 1u);
    // The UNID is made of the File and Note parts of the originator id; the sequence is left out,
    // so the UNID does not depend on it.
    UNID unid = {oid.File, oid.Note};
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpenByUNID(db_, &unid, 0, &note), NOERROR);
    NOTEID opened = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &opened);
    EXPECT_EQ(opened, id);
    // A copy made new keeps the UNID and so cannot be stored beside it.
    NOTEHANDLE copy = NULLHANDLE;
    ASSERT_EQ(NSFNoteCopy(note, &copy), NOERROR);
    NOTEID zero = 0;
    // Setting the id to 0 makes the copy count as a new note, so the update tries to add it and
    // not to replace the note it was copied from. The UNID it still carries is then already taken.
    NSFNoteSetInfo(copy, _NOTE_ID, &zero);
    EXPECT_EQ(NSFNoteUpdate(copy, 0), ERR_UNID_IN_USE);
    ORIGINATORID fresh;
    ASSERT_EQ(NSFDbGenerateOID(db_, &fresh), NOERROR);
    EXPECT_NE(std::memcmp(&fresh.Note, &oid.Note, sizeof fresh.Note), 0);
    // With a fresh originator id the same copy can be stored, which shows that the UNID was the
    // sole obstacle.
    NSFNoteSetInfo(copy, _NOTE_OID, &fresh);
    EXPECT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
    NSFNoteClose(copy);
    NSFNoteClose(note);
    // Flips one bit, so the UNID differs from the stored one as little as possible and must still
    // find nothing. Flipping a bit is sure to change the value, whatever it was.
    unid.Note.Innards[0] ^= 1;
    EXPECT_EQ(NSFNoteOpenByUNID(db_, &unid, 0, &note), ERR_NOTE_NOT_FOUND);
    // The note handle was closed above; 77 shows that the refused call clears the result even when
    // its parameter is bad.
    note = 77;
    EXPECT_EQ(NSFNoteOpenByUNID(db_, nullptr, 0, &note), ERR_BAD_PARAMETER);
    EXPECT_EQ(note, NULLHANDLE);
}

// Covers both kinds of update. For a stored note neither the changed title nor the added item may
// reach the database; for a new note the id must stay 0, or the program would hold an id that
// nothing is stored under.
TEST_F(DatabaseTest, FailedUpdateLeavesTheStoredNoteWhole) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, "before");
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
    NSFItemSetText(note, "$TITLE", "after", 0xFFFF);
    NSFItemAppend(note, 0, "Extra", 5, TYPE_TEXT, "x", 1);
    // Applies to one update: the next one fails, and the update after it goes through without
    // anything being reset.
    PlatformTestFailNoteUpdate(1);
    EXPECT_EQ(NSFNoteUpdate(note, 0), ERR_DB_UPDATE_FAILED);
    EXPECT_EQ(ReadText(id, "$TITLE"), "before");
    NOTEHANDLE check = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &check), NOERROR);
    EXPECT_FALSE(NSFItemIsPresent(check, "Extra", 5));
    // The check handle goes before the retry. The failed update must not have advanced the note in
    // memory, or the retry would be taken for a conflict.
    NSFNoteClose(check);
    // The note in memory is untouched and can be stored afterwards.
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    EXPECT_EQ(ReadText(id, "$TITLE"), "after");

    // A new note whose first update fails stays new.
    ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    PlatformTestFailNoteUpdate(1);
    EXPECT_EQ(NSFNoteUpdate(note, 0), ERR_DB_UPDATE_FAILED);
    // Starts at 1 so that a failed update that left the id alone and one that wrote an id can both
    // be told from a call that did nothing.
    NOTEID newId = 1;
    NSFNoteGetInfo(note, _NOTE_ID, &newId);
    EXPECT_EQ(newId, 0u);
    NSFNoteClose(note);
}

// The child dies inside an update after much of it has been written; the parent then checks that
// neither the changed title nor the added item can be seen. The order matters: close, fork, wait
// for the child, and only then open again, so that the open meets what the dead process left.
TEST_F(DatabaseTest, ProcessKilledInTheMiddleOfAnUpdateLeavesTheStoredNoteWhole) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, "before");
    // No handle may cross the fork (the child leaves the connection kept
    // from the close alone): the child opens its own.
    ASSERT_EQ(NSFDbClose(db_), NOERROR);
    db_ = NULLHANDLE;
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        DBHANDLE db = NULLHANDLE;
        NOTEHANDLE note = NULLHANDLE;
        // Exit code 2 means that the child could not open the note, and 3 below that the kill did
        // not happen. The child leaves through _exit so that it does not run the test framework's
        // and the parent's cleanup.
        if (NSFDbOpen("test.nsf", &db) != NOERROR || NSFNoteOpen(db, id, 0, &note) != NOERROR) _exit(2);
        NSFItemSetText(note, "$TITLE", "after", 0xFFFF);
        // Far more than SQLite's page cache: the transaction spills pages
        // into the write-ahead log before it dies.
        std::vector<unsigned char> big(49000, 0xA5);
        // 90 values of 49,000 bytes make about 4.4 MB in one note.
        for (int value = 0; value < 90; ++value)
            NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, big.data(), static_cast<DWORD>(big.size()));
        PlatformTestKillNoteUpdate(1);
        NSFNoteUpdate(note, 0);
        _exit(3);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    // Separates death by signal from an ordinary exit. Without this check a child that failed
    // early would leave the title at "before" and the test would pass for the wrong reason.
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), SIGKILL);

    // SQLite ignores pages in the write-ahead log that have no commit after them, so this open
    // must show the state before the child's update.
    ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
    EXPECT_EQ(ReadText(id, "$TITLE"), "before");
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
    EXPECT_FALSE(NSFItemIsPresent(note, "Body", 4));
    // Nothing of the dead process holds the database: it takes an update.
    NSFItemSetText(note, "$TITLE", "later", 0xFFFF);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    EXPECT_EQ(ReadText(id, "$TITLE"), "later");
}

TEST_F(DatabaseTest, ForcedCreateReplacesTheDatabase) {
    // The force flag does not need an existing file: on a free name it creates the database as
    // usual.
    ASSERT_EQ(NSFDbCreate("forced.nsf", 0, TRUE), NOERROR);
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("forced.nsf", &db), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    // Stores one note, which gets id 4, the first in a new database. The lookup of id 4 at the end
    // shows that the replacement starts empty.
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    DBREPLICAINFO before;
    NSFDbReplicaInfoGet(db, &before);
    NSFDbClose(db);
    EXPECT_EQ(NSFDbCreate("forced.nsf", 0, FALSE), ERR_DB_EXISTS);
    ASSERT_EQ(NSFDbCreate("forced.nsf", 0, TRUE), NOERROR);
    ASSERT_EQ(NSFDbOpen("forced.nsf", &db), NOERROR);
    DBREPLICAINFO after;
    NSFDbReplicaInfoGet(db, &after);
    // The replica id is the identity of the database, so a changed one proves that a new database
    // was made and not the old one emptied.
    EXPECT_NE(std::memcmp(&before.ID, &after.ID, sizeof after.ID), 0);
    EXPECT_EQ(NSFNoteOpen(db, 4, 0, &note), ERR_NOTE_NOT_FOUND);
    NSFDbClose(db);
}

// Counts the syncs of write-ahead logs and the reads of database files made
// through SQLite's default file system while installed (libnotes' SQLite,
// reached through dlopen). The shim passes every call on to the file system
// it wraps. Connections opened through it must be closed before it goes.
class FileCounter {
public:
    // Copies SQLite's default file system and replaces its name, file size, private data and open
    // function; the other functions stay as copied. Any failure on the way leaves installed_
    // false, which the tests assert before they rely on the counts.
    FileCounter() {
        // For a library that is already loaded, dlopen returns the loaded one. The shim is thus
        // registered with the SQLite that the databases use, and not with a second copy.
        void* library = dlopen("libsqlite3.so.0", RTLD_NOW);
        if (!library) return;
        auto find = reinterpret_cast<decltype(&sqlite3_vfs_find)>(dlsym(library, "sqlite3_vfs_find"));
        auto add = reinterpret_cast<decltype(&sqlite3_vfs_register)>(dlsym(library, "sqlite3_vfs_register"));
        remove_ = reinterpret_cast<decltype(&sqlite3_vfs_unregister)>(dlsym(library, "sqlite3_vfs_unregister"));
        sqlite3_vfs* real = find ? find(nullptr) : nullptr;
        if (!real || !add || !remove_) return;
        shim_ = *real;
        shim_.zName = "file-counter";
        // SQLite allocates this many bytes for each file before calling Open. The block has to
        // hold the File header and, right behind it, the wrapped file system's own structure.
        shim_.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        shim_.pAppData = real;
        // The link belongs to SQLite's list of file systems and is set again when the shim is
        // registered.
        shim_.pNext = nullptr;
        shim_.xOpen = Open;
        // The second argument makes the shim the default, so connections that name no file system
        // go through it. Those already open keep the one they were opened with.
        installed_ = add(&shim_, 1) == SQLITE_OK;
        syncs = 0;
        database_reads = 0;
    }
    ~FileCounter() {
        if (installed_) remove_(&shim_);
    }
    bool installed() const { return installed_; }

    // Static because the counting functions in Open are plain function pointers that get just the
    // SQLite file. The counts are therefore shared by all files, and a test sets them to 0 right
    // before the step it measures.
    static int syncs;
    static int database_reads;

private:
    // Sits in front of the wrapped file. base must stay the first member, as SQLite sees the block
    // as a sqlite3_file, and this + 1 is the first byte after the header, where the wrapped file
    // begins.
    struct File {
        sqlite3_file base;
        bool wal;
        bool database;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }
    static const sqlite3_io_methods* RealMethods(sqlite3_file* f) { return Real(f)->pMethods; }

    // Opens the real file in the space behind the header and notes from the flags what kind of
    // file it is. From then on SQLite calls the table below, and each entry finds the wrapped file
    // with Real and passes the call on, two of them counting first.
    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        // Static because each open file keeps a pointer to the table long after this call. Its
        // version, 3, tells SQLite that the shared-memory entries, which the write-ahead log
        // needs, and the fetch entries are filled in.
        static const sqlite3_io_methods methods = {
            3,
            [](sqlite3_file* f) { return RealMethods(f)->xClose(Real(f)); },
            [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
                // Counts calls of xRead on main database files. Reads of the log are left out, and
                // so are pages reached through xFetch.
                if (reinterpret_cast<File*>(f)->database) ++database_reads;
                return RealMethods(f)->xRead(Real(f), p, n, at);
            },
            [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
                return RealMethods(f)->xWrite(Real(f), p, n, at);
            },
            [](sqlite3_file* f, sqlite3_int64 size) { return RealMethods(f)->xTruncate(Real(f), size); },
            [](sqlite3_file* f, int syncFlags) {
                // Counts syncs of the write-ahead log alone, so that a sync of the database file
                // at a checkpoint is not taken for one that makes a commit last.
                if (reinterpret_cast<File*>(f)->wal) ++syncs;
                return RealMethods(f)->xSync(Real(f), syncFlags);
            },
            [](sqlite3_file* f, sqlite3_int64* size) { return RealMethods(f)->xFileSize(Real(f), size); },
            [](sqlite3_file* f, int lock) { return RealMethods(f)->xLock(Real(f), lock); },
            [](sqlite3_file* f, int lock) { return RealMethods(f)->xUnlock(Real(f), lock); },
            [](sqlite3_file* f, int* out) { return RealMethods(f)->xCheckReservedLock(Real(f), out); },
            [](sqlite3_file* f, int op, void* arg) { return RealMethods(f)->xFileControl(Real(f), op, arg); },
            [](sqlite3_file* f) { return RealMethods(f)->xSectorSize(Real(f)); },
            [](sqlite3_file* f) { return RealMethods(f)->xDeviceCharacteristics(Real(f)); },
            [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                return RealMethods(f)->xShmMap(Real(f), page, size, extend, out);
            },
            [](sqlite3_file* f, int offset, int n, int flags) {
                return RealMethods(f)->xShmLock(Real(f), offset, n, flags);
            },
            [](sqlite3_file* f) { RealMethods(f)->xShmBarrier(Real(f)); },
            [](sqlite3_file* f, int deleteFlag) { return RealMethods(f)->xShmUnmap(Real(f), deleteFlag); },
            [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
                return RealMethods(f)->xFetch(Real(f), at, n, out);
            },
            [](sqlite3_file* f, sqlite3_int64 at, void* p) { return RealMethods(f)->xUnfetch(Real(f), at, p); },
        };
        // The wrapped open is given its own file system object. The shim's private data was
        // replaced in the constructor and would mean nothing to it.
        sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
        File* shim = reinterpret_cast<File*>(file);
        // SQLite closes a file whose pMethods is set even if its open failed. It is therefore null
        // until the real open has run, and is set only if the real file asks to be closed as well;
        // otherwise the close would go through a null table.
        shim->base.pMethods = nullptr;
        shim->wal = (flags & SQLITE_OPEN_WAL) != 0;
        shim->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        int rc = real->xOpen(real, name, shim->real(), flags, outFlags);
        if (shim->real()->pMethods) shim->base.pMethods = &methods;
        return rc;
    }

    sqlite3_vfs shim_ = {};
    decltype(&sqlite3_vfs_unregister) remove_ = nullptr;
    bool installed_ = false;
};
int FileCounter::syncs = 0;
int FileCounter::database_reads = 0;

TEST_F(DatabaseTest, UpdateIsOnTheDiskWhenItReturns) {
    // Must come before the open: db_ was opened in SetUp and does not pass through the counter.
    FileCounter counter;
    ASSERT_TRUE(counter.installed());
    // Connections opened from now on go through the counter.
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("test.nsf", &db), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    // The first commit into an empty log syncs the log's header anyway.
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    ASSERT_EQ(NSFItemSetText(note, "$TITLE", "kept", 0xFFFF), NOERROR);
    // Set to 0 after the first update, so that the count covers the second update alone.
    FileCounter::syncs = 0;
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    // The log holding the commit was synced before the update returned.
    EXPECT_GE(FileCounter::syncs, 1);
    NSFNoteClose(note);
    NSFDbClose(db);
}

// How a racing creator ended, as its exit code.
enum RaceOutcome { kCreatedIt = 0, kFoundIt = 1, kCreateFailed = 2, kOpenFailed = 3, kStoreFailed = 4 };

TEST_F(DatabaseTest, ProcessesCreatingOneDatabaseAtOnceLeaveOneWholeFile) {
    // No handle may cross the fork.
    ASSERT_EQ(NSFDbClose(db_), NOERROR);
    // Keeps TearDown from closing the handle again.
    db_ = NULLHANDLE;
    ASSERT_EQ(mkdir(dir_.File("race").c_str(), 0755), 0);
    const int kRounds = 20;
    const size_t kRacers = 3;
    for (int round = 0; round < kRounds; ++round) {
        std::string name = "race/db" + std::to_string(round) + ".nsf";
        // The pipe serves as a starting gate; no byte is ever written to it. A read on it waits
        // until the last write end is closed and then returns 0.
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> racers;
        for (size_t i = 0; i < kRacers; ++i) {
            pid_t child = fork();
            // Leaves the loop without failing at once, so that the gate is still opened and the
            // children already started are waited for. The count of racers is asserted after that.
            if (child == -1) break;
            if (child == 0) {
                // All start together when the parent closes its end of the gate.
                close(gate[1]);
                char byte;
                // The end of the pipe arrives only when no process holds a write end. That is why
                // the child has just closed its own copy; with it open, the child would wait for
                // itself.
                if (read(gate[0], &byte, 1) != 0) _exit(kCreateFailed);
                // One racer creates the database and the others are told that it exists; both are
                // right answers here.
                STATUS status = NSFDbCreate(name.c_str(), 0, FALSE);
                if (status != NOERROR && status != ERR_DB_EXISTS) _exit(kCreateFailed);
                DBHANDLE db = NULLHANDLE;
                // A racer that was told the database exists opens it at once. The name may
                // therefore appear only when the file behind it is complete, or this open would
                // meet a half-made database.
                if (NSFDbOpen(name.c_str(), &db) != NOERROR) _exit(kOpenFailed);
                if (status == NOERROR) {
                    // The creator's mark, which must be there when all are done.
                    NOTEHANDLE note = NULLHANDLE;
                    if (NSFNoteCreate(db, &note) != NOERROR ||
                        NSFItemSetText(note, "$TITLE", "creator", 0xFFFF) != NOERROR ||
                        NSFNoteUpdate(note, 0) != NOERROR)
                        _exit(kStoreFailed);
                }
                _exit(status == NOERROR ? kCreatedIt : kFoundIt);
            }
            racers.push_back(child);
        }
        close(gate[0]);
        close(gate[1]);
        std::vector<int> outcomes;
        for (pid_t racer : racers) {
            int wstatus = 0;
            waitpid(racer, &wstatus, 0);
            // Adding 100 to the signal number keeps a killed child apart from the exit codes 0 to
            // 4.
            outcomes.push_back(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 100 + WTERMSIG(wstatus));
        }
        ASSERT_EQ(racers.size(), kRacers);
        // Which racer wins varies, so the outcomes are sorted. The expected list then means
        // exactly one creator and two finders, with no failure of any kind.
        std::sort(outcomes.begin(), outcomes.end());
        EXPECT_EQ(outcomes, (std::vector<int>{kCreatedIt, kFoundIt, kFoundIt})) << name;
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOERROR) << name;
        NOTEHANDLE note = NULLHANDLE;
        char title[16] = "";
        // The creator's note is the first in its database and so has id 4. If a late racer had
        // replaced the file, the note would be missing and the title would stay empty.
        if (NSFNoteOpen(db, 4, 0, &note) == NOERROR) {
            NSFItemGetText(note, "$TITLE", title, sizeof title);
            NSFNoteClose(note);
        }
        EXPECT_STREQ(title, "creator") << name;
        NSFDbClose(db);
    }
    // Nothing but the databases and their journals is left in the folder.
    DIR* folder = opendir(dir_.File("race").c_str());
    ASSERT_NE(folder, nullptr);
    while (const dirent* entry = readdir(folder)) {
        std::string file = entry->d_name;
        if (file == "." || file == "..") continue;
        // Cuts the name after ".nsf", so db3.nsf-wal gives the base db3.nsf and passes as base
        // plus "-wal". A temporary file left by a creator under some other name fails the check.
        std::string base = file.substr(0, file.find(".nsf") + 4);
        EXPECT_TRUE(file.compare(0, 2, "db") == 0 && (file == base || file == base + "-wal" || file == base + "-shm"))
            << file;
    }
    closedir(folder);
}

TEST_F(DatabaseTest, UpdateWithoutForceRefusesAChangedNote) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, "v1");
    // Both handles load the same stored state. Whichever is updated second without force is
    // working from an old state and must be refused, so that it does not silently undo the first.
    NOTEHANDLE a = NULLHANDLE, b = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &a), NOERROR);
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &b), NOERROR);
    NSFItemSetText(a, "$TITLE", "from a", 0xFFFF);
    NSFItemSetText(b, "$TITLE", "from b", 0xFFFF);
    EXPECT_EQ(NSFNoteUpdate(a, 0), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(b, 0), ERR_NOTE_CONFLICT);
    EXPECT_EQ(ReadText(id, "$TITLE"), "from a");
    // Force stores b over the change it had not seen. That in turn makes a out of date, so a's
    // next plain update is refused as well.
    EXPECT_EQ(NSFNoteUpdate(b, UPDATE_FORCE), NOERROR);
    EXPECT_EQ(ReadText(id, "$TITLE"), "from b");
    EXPECT_EQ(NSFNoteUpdate(a, 0), ERR_NOTE_CONFLICT);
    ASSERT_EQ(NSFNoteDelete(db_, id, 0), NOERROR);
    // A note deleted since it was opened gets a status of its own, so the caller can tell a
    // removal from a change.
    EXPECT_EQ(NSFNoteUpdate(b, 0), ERR_NOTE_DELETED);
    NSFNoteClose(a);
    NSFNoteClose(b);
}

TEST_F(DatabaseTest, TitleAndNotesOutliveTheirDatabaseHandle) {
    ASSERT_EQ(NSFDbInfoSet(db_, "Project notes"), NOERROR);
    char title[NSF_INFO_SIZE];
    ASSERT_EQ(NSFDbInfoGet(db_, title), NOERROR);
    EXPECT_STREQ(title, "Project notes");
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    // The open note keeps its database open after the handle is closed, so the update below still
    // works. The count of open databases falls to 0 only once the note is closed too.
    NSFDbClose(db_);
    db_ = NULLHANDLE;
    NSFItemSetText(note, "Subject", "late", 0xFFFF);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
}

// The nsf tool, run as a second process on the same database.
std::string RunTool(const std::string& arguments) {
    // Error output is merged into the result, so a test that expects an empty string also checks
    // that nothing was complained about. The tool inherits this process's environment, and so the
    // same data directory.
    std::string command = std::string(DOVRA_EMULATOR) + " " + DOVRA_BINARY_DIR + "/tools/nsf " + arguments + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    int rc = pclose(pipe);
    // The number is the wait status from pclose and not the bare exit code: an exit with 1 shows
    // as 256.
    if (rc != 0) output += "[exit " + std::to_string(rc) + "]";
    return output;
}

TEST_F(DatabaseTest, AnotherProcessSeesAndChangesStoredNotes) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, "shared");
    char idText[16];
    std::snprintf(idText, sizeof idText, "%lu", static_cast<unsigned long>(id));
    // This process holds the database open while the other one writes.
    EXPECT_EQ(RunTool("text test.nsf " + std::string(idText) + " Subject from-tool"), "");
    // db_ has been open since before the tool wrote, so this shows that an open database picks up
    // another process's commit. The title check after it shows that the tool kept the items it did
    // not touch.
    EXPECT_EQ(ReadText(id, "Subject"), "from-tool");
    EXPECT_EQ(ReadText(id, "$TITLE"), "shared");
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
    NSFItemSetText(note, "Subject", "from-test", 0xFFFF);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    std::string dump = RunTool("dump test.nsf " + std::string(idText) + " Subject");
    // The bytes are the value's type, 00 05, followed by the ASCII codes of "from-test".
    EXPECT_NE(dump.find("00 05 66 72 6F 6D 2D 74 65 73 74"), std::string::npos) << dump;
}

TEST_F(DatabaseTest, ToolBuildsAndShowsADatabaseThatThisProcessReads) {
    EXPECT_EQ(RunTool("create tool.nsf 'Tool made'"), "");
    // The tool prints the id of the note it makes. The second call passes class 8, so the second
    // note is a view, which the listing and the default view below depend on.
    std::string first = RunTool("note tool.nsf");
    std::string view = RunTool("note tool.nsf 8");
    EXPECT_EQ(first, "0x00000004\n");
    EXPECT_EQ(view, "0x00000008\n");
    EXPECT_EQ(RunTool("text tool.nsf 8 '$TITLE' Everything"), "");
    // A value put from a file that starts with its type word.
    {
        std::ofstream raw(dir_.File("raw.bin"), std::ios::binary);
        // The length is given because the data holds zero bytes: the type word 01 00, then 85 FF
        // 04 00.
        raw.write("\x01\x00\x85\xFF\x04\x00", 6);
    }
    EXPECT_EQ(RunTool("put-raw tool.nsf 4 Body " + dir_.File("raw.bin")), "");
    // Here the type comes from the command line and the whole file becomes data. The value thus
    // starts with 01 00 twice, first the type put in front and then the file's own first word.
    EXPECT_EQ(RunTool("put tool.nsf 4 Body 1 " + dir_.File("raw.bin")), "");
    EXPECT_NE(RunTool("dump tool.nsf 4 Body 1").find(" 01 00 01 00 85 FF 04 00 "), std::string::npos);
    // Values are counted from 0: the put-raw value is 0, the put value is 1, and 2 is past the
    // last.
    EXPECT_NE(RunTool("dump tool.nsf 4 Body 2").find("Note item not found"), std::string::npos);
    // A binary attachment made by the tool comes out byte-identical, by the
    // tool and by this process.
    std::string source = dir_.File("in.bin");
    {
        std::ofstream out(source, std::ios::binary);
        // 200,000 bytes that follow no simple pattern and include zero bytes. The largest product,
        // 199,999 * 7919, is about 1.58 billion and still fits an int.
        for (int i = 0; i < 200000; ++i) out.put(static_cast<char>((i * 7919) >> 5));
    }
    EXPECT_EQ(RunTool("attach tool.nsf 4 " + source + " picture.png"), "");
    EXPECT_EQ(RunTool("extract tool.nsf 4 picture.png " + dir_.File("by-tool.bin")), "");
    EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + dir_.File("by-tool.bin") + "'").c_str()), 0);
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("tool.nsf", &db), NOERROR);
    char title[NSF_INFO_SIZE];
    ASSERT_EQ(NSFDbInfoGet(db, title), NOERROR);
    EXPECT_STREQ(title, "Tool made");
    NOTEHANDLE note = NULLHANDLE;
    // The only view is the default one, so this opens note 8 and finds the title the tool gave it.
    ASSERT_EQ(NSFNoteOpen(db, 0x8008, 0, &note), NOERROR);
    char text[64] = "";
    NSFItemGetText(note, "$TITLE", text, sizeof text);
    EXPECT_STREQ(text, "Everything");
    NSFNoteClose(note);
    ASSERT_EQ(NSFNoteOpen(db, 4, 0, &note), NOERROR);
    BLOCKID item;
    ASSERT_EQ(NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOERROR);
    ASSERT_EQ(NSFNoteExtractFile(note, item, dir_.File("by-api.bin").c_str(), nullptr), NOERROR);
    EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + dir_.File("by-api.bin") + "'").c_str()), 0);
    NSFNoteClose(note);
    NSFDbClose(db);

    // The listing finds every note, however far apart their ids are.
    for (int i = 0; i < 3; ++i) RunTool("note tool.nsf");
    // The three new notes got ids 0x0C, 0x10 and 0x14. Deleting the middle one leaves a gap that
    // the listing has to step over.
    EXPECT_EQ(RunTool("delete tool.nsf 0x10"), "");
    std::string notes = RunTool("notes tool.nsf");
    std::vector<std::string> ids;
    // Takes the ten characters of the first "0x" on each line, then jumps to the end of the line,
    // so that a later hexadecimal number on it is not taken for an id. At the end of the text the
    // search returns npos and the loop stops.
    for (size_t at = 0; (at = notes.find("0x", at)) != std::string::npos; at = notes.find('\n', at))
        ids.push_back(notes.substr(at, 10));
    EXPECT_EQ(ids, (std::vector<std::string>{"0x00000004", "0x00000008", "0x0000000C", "0x00000014"})) << notes;
    EXPECT_NE(notes.find("class 8 "), std::string::npos);
    EXPECT_NE(notes.find("Everything"), std::string::npos);
    EXPECT_NE(RunTool("notes missing.nsf").find("Database file does not exist"), std::string::npos);
}

// Connections of closed databases are kept for the next open; these show
// that an open never sees an old state of a file through one.

// Runs a python3 script with SQLite of its own on the file, as another
// program would change it; the script gets the file and the note id.
void RunPython(const ScratchDataDir& dir, const std::string& script, const std::string& file, NOTEID id) {
    // The script goes into a file and not onto the command line, so the quotes and backslashes in
    // it do not have to survive the shell.
    const std::string path = dir.File("change.py");
    std::ofstream(path) << script;
    // An ASSERT in a helper returns from the helper alone. The failure is recorded, but the
    // calling test goes on.
    ASSERT_EQ(std::system(("python3 '" + path + "' '" + file + "' " + std::to_string(id)).c_str()), 0) << script;
}

// The old file goes and a new one takes its name, after the handle to the
// old one was closed or while it is still open: an open after the close
// finds the new database, never the old one through a kept connection.
TEST_F(DatabaseTest, DatabaseMadeAnewUnderItsNameOpensAsTheNewOne) {
    enum How { kDeleteAndCreate, kForcedCreate, kAnotherProcess };
    // Runs six combinations, each under a name of its own such as again0.nsf or open2.nsf, so that
    // a connection kept from one cannot affect another.
    for (bool closedFirst : {true, false}) {
        for (How how : {kDeleteAndCreate, kForcedCreate, kAnotherProcess}) {
            const std::string name = (closedFirst ? "again" : "open") + std::to_string(how) + ".nsf";
            SCOPED_TRACE(name);
            ASSERT_EQ(NSFDbCreate(name.c_str(), 0, FALSE), NOERROR);
            DBHANDLE db = NULLHANDLE;
            ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOERROR);
            NOTEHANDLE note = NULLHANDLE;
            ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
            NSFItemSetText(note, "$TITLE", "old", 0xFFFF);
            ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
            NOTEID old = 0;
            NSFNoteGetInfo(note, _NOTE_ID, &old);
            NSFNoteClose(note);
            DBREPLICAINFO before;
            NSFDbReplicaInfoGet(db, &before);
            if (closedFirst) {
                ASSERT_EQ(NSFDbClose(db), NOERROR);
            }

            switch (how) {
            case kDeleteAndCreate:
                // In the rounds where the handle is still open, the delete and the create must
                // succeed regardless of it.
                ASSERT_EQ(NSFDbDelete(name.c_str()), NOERROR);
                ASSERT_EQ(NSFDbCreate(name.c_str(), 0, FALSE), NOERROR);
                break;
            case kForcedCreate:
                ASSERT_EQ(NSFDbCreate(name.c_str(), 0, TRUE), NOERROR);
                break;
            case kAnotherProcess:
                // Removed and made again elsewhere: nothing here is told.
                for (const char* suffix : {"", "-wal", "-shm"}) unlink(dir_.File(name + suffix).c_str());
                ASSERT_EQ(RunTool("create " + name + " 'made anew'"), "");
                break;
            }
            // Here the old handle is closed after the new file took its name. Its connection still
            // belongs to the old file and must not be handed to the open that follows.
            if (!closedFirst) {
                ASSERT_EQ(NSFDbClose(db), NOERROR);
            }

            ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOERROR);
            DBREPLICAINFO after;
            NSFDbReplicaInfoGet(db, &after);
            EXPECT_NE(std::memcmp(&before.ID, &after.ID, sizeof after.ID), 0);
            note = 77;
            // The new database holds no notes yet, so finding the old id would mean that the old
            // file is being read.
            EXPECT_EQ(NSFNoteOpen(db, old, 0, &note), ERR_NOTE_NOT_FOUND);
            EXPECT_EQ(note, NULLHANDLE);
            // Closes the note if the open succeeded against expectation. Otherwise TearDown would
            // report an open note on top of the real failure.
            if (note != 77 && note != NULLHANDLE) NSFNoteClose(note);
            if (how == kAnotherProcess) {
                // The other process's commit is there.
                char title[NSF_INFO_SIZE] = "";
                ASSERT_EQ(NSFDbInfoGet(db, title), NOERROR);
                EXPECT_STREQ(title, "made anew");
            }
            // The new database takes a note, and another process sees it.
            ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
            NSFItemSetText(note, "$TITLE", "new", 0xFFFF);
            ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
            NSFNoteClose(note);
            ASSERT_EQ(NSFDbClose(db), NOERROR);
            // A separate process reads the file by name. Finding the new title and not the old one
            // shows that the note went into the file now under that name and not into the removed
            // one.
            std::string notes = RunTool("notes " + name);
            EXPECT_NE(notes.find("new"), std::string::npos) << notes;
            EXPECT_EQ(notes.find("old"), std::string::npos) << notes;
        }
    }
}

// Another program empties the database after the close: refused as a
// database emptied before it was ever opened is.
TEST_F(DatabaseTest, DatabaseEmptiedByAnotherProgramAfterTheCloseIsRefused) {
    StoreNote(NOTE_CLASS_DOCUMENT, "before");
    ASSERT_EQ(NSFDbClose(db_), NOERROR);
    db_ = NULLHANDLE;
    // The change goes through SQLite, in a process of its own, after the close. A kept connection
    // that still had the old schema could let the open succeed.
    RunPython(dir_, "import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\nc.execute('drop table dbinfo')\nc.commit()\n",
              dir_.File("test.nsf"), 0);
    DBHANDLE h = 12345;
    EXPECT_EQ(NSFDbOpen("test.nsf", &h), ERR_DB_CORRUPT);
    EXPECT_EQ(h, NULLHANDLE);
    if (h && h != 12345) NSFDbClose(h);
}

TEST_F(DatabaseTest, DatabaseOverwrittenBehindSqlitesBackAfterTheCloseIsRefused) {
    // Several notes make sure that the file has more than the three pages of 4096 bytes that the
    // damage needs.
    for (int i = 0; i < 3; ++i) StoreNote(NOTE_CLASS_DOCUMENT, "before the damage");
    ASSERT_EQ(NSFDbClose(db_), NOERROR);
    db_ = NULLHANDLE;
    struct stat before;
    ASSERT_EQ(stat(dir_.File("test.nsf").c_str(), &before), 0);
    // In place, as BadFilesGiveClearStatuses damages a database that was
    // never opened: the file keeps its size.
    ASSERT_GE(before.st_size, 4096 + 8192);
    {
        // Plain file writes bypass SQLite, so nothing in its own bookkeeping says that the file
        // changed, and the name, the size and the first 4096 bytes stay the same. A kept
        // connection could answer from pages it still has in memory; the open has to look at the
        // file itself.
        std::fstream f(dir_.File("test.nsf"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);
        std::string junk(8192, '\x5A');
        f.write(junk.data(), junk.size());
    }
    DBHANDLE h = 12345;
    EXPECT_EQ(NSFDbOpen("test.nsf", &h), ERR_DB_CORRUPT);
    EXPECT_EQ(h, NULLHANDLE);
    if (h) NSFDbClose(h);
}

// An open reads as many pages of a database of 4 MB as of an empty one: it
// checks the header, the schema and the first entry of each table and
// index, not every page.
TEST_F(DatabaseTest, OpenReadsAsManyPagesOfALargeDatabaseAsOfAnEmptyOne) {
    ASSERT_EQ(NSFDbClose(db_), NOERROR);
    db_ = NULLHANDLE;
    // Adds 4,000 rows of 1,000 random bytes each, filling one table without storing thousands of
    // notes.
    RunPython(dir_,
              "import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n"
              "c.execute('with recursive n(i) as (select 1 union all select i + 1 from n where i < 4000) "
              "insert into objects(class, privileges, data) select 0, 0, randomblob(1000) from n')\n"
              "c.commit()\nc.close()\n",
              dir_.File("test.nsf"), 0);
    struct stat large;
    ASSERT_EQ(stat(dir_.File("test.nsf").c_str(), &large), 0);
    ASSERT_GE(large.st_size, 4000 * 1000);
    ASSERT_EQ(NSFDbCreate("empty.nsf", 0, FALSE), NOERROR);
    // Reads counted during each open, with the empty database at 0 and the large one at 1.
    int reads[2] = {0, 0};
    {
        // The inner block fixes the order of events: both databases are opened and deleted while
        // the shim is registered, and the counter goes at the end of the block.
        FileCounter counter;
        ASSERT_TRUE(counter.installed());
        const char* paths[2] = {"empty.nsf", "test.nsf"};
        for (int i = 0; i < 2; ++i) {
            FileCounter::database_reads = 0;
            DBHANDLE h = NULLHANDLE;
            EXPECT_EQ(NSFDbOpen(paths[i], &h), NOERROR) << paths[i];
            // Taken right after the open, so that the reads of the close and the delete are not
            // counted.
            reads[i] = FileCounter::database_reads;
            if (h) NSFDbClose(h);
            // The kept connection goes while the counter it reads through is there.
            EXPECT_EQ(NSFDbDelete(paths[i]), NOERROR) << paths[i];
        }
    }
    // If the counter had seen nothing, the comparison below would hold without showing anything.
    EXPECT_GT(reads[0], 0);
    // The large file's trees are a level or two deeper, no more.
    EXPECT_LE(reads[1], reads[0] + 8) << "empty: " << reads[0] << " reads; 4 MB: " << reads[1];
}

// What the open refuses, on a database of a few notes that another program
// or a stray write changed after it was closed: damage at a table's or an
// index's root or on the way to its first entry, in the header, or in the
// schema.
TEST_F(DatabaseTest, DamageTheOpenReachesIsRefused) {
    ASSERT_EQ(NSFDbClose(db_), NOERROR);
    db_ = NULLHANDLE;
    // Each python text uses sql, write or junk_root from the script below. SQLite numbers pages
    // from 1, so junk_root finds root page 5 of 4096-byte pages at byte 16,384. The free-page case
    // writes 2 to the power of 30 into bytes 36 to 39 of the file header, where SQLite keeps the
    // number of free pages, high byte first.
    struct Case {
        const char* what;
        const char* python;  // changes the file named by path
    } const cases[] = {
        {"the root of the objects table overwritten", "junk_root('objects')\n"},
        {"the root of an index overwritten", "junk_root('design_names_note')\n"},
        {"the root of the autoincrement counter overwritten", "junk_root('sqlite_sequence')\n"},
        {"more free pages than the file holds", "write(36, (1 << 30).to_bytes(4, 'big'))\n"},
        {"an index dropped", "sql('drop index notes_unid')\n"},
        {"a table made anew with other columns",
         "sql('drop table objects')\nsql('create table objects(id integer primary key, data blob)')\n"},
    };
    // One program changes every database (sys.argv[1] is the folder).
    std::string python =
        "import sqlite3, sys\n"
        "def sql(statement):\n"
        "    c = sqlite3.connect(path)\n"
        "    c.execute(statement)\n"
        "    c.commit()\n"
        "    c.close()\n"
        // The kept connection has not moved the log into the file: the
        // damage must reach pages the file itself holds.
        "def write(offset, data):\n"
        "    sql('pragma wal_checkpoint(truncate)')\n"
        "    with open(path, 'r+b') as f:\n"
        "        f.seek(offset)\n"
        "        f.write(data)\n"
        "def junk_root(name):\n"
        "    c = sqlite3.connect(path)\n"
        "    size = c.execute('pragma page_size').fetchone()[0]\n"
        "    root = c.execute('select rootpage from sqlite_schema where name = ?', (name,)).fetchone()[0]\n"
        "    c.close()\n"
        "    write((root - 1) * size, b'\\x5a' * size)\n";
    const size_t count = sizeof cases / sizeof cases[0];
    // Creates the databases one by one and closes each, while the script grows by a line that sets
    // path and the damage for that file. All six changes then run in a single start of python.
    for (size_t i = 0; i < count; ++i) {
        const std::string name = "damaged" + std::to_string(i) + ".nsf";
        ASSERT_EQ(NSFDbCreate(name.c_str(), 0, FALSE), NOERROR);
        DBHANDLE h = NULLHANDLE;
        ASSERT_EQ(NSFDbOpen(name.c_str(), &h), NOERROR);
        NOTEHANDLE note = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(h, &note), NOERROR);
        ASSERT_EQ(NSFItemSetText(note, "$TITLE", "a design note", 0xFFFF), NOERROR);
        WORD design = NOTE_CLASS_FORM;
        NSFNoteSetInfo(note, _NOTE_CLASS, &design);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NSFNoteClose(note);
        // Closed before any damage is done, so the open that is tested comes after a connection to
        // the undamaged file has existed.
        ASSERT_EQ(NSFDbClose(h), NOERROR);
        python += "path = sys.argv[1] + '/" + name + "'\n" + cases[i].python;
    }
    // The script takes the folder in place of a file; the 0 fills the place of the note id, which
    // it does not use.
    RunPython(dir_, python, dir_.path(), 0);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string name = "damaged" + std::to_string(i) + ".nsf";
        DBHANDLE h = 12345;
        EXPECT_EQ(NSFDbOpen(name.c_str(), &h), ERR_DB_CORRUPT);
        EXPECT_EQ(h, NULLHANDLE);
        // Releases a database that opened against expectation, so that one failing case does not
        // leave a handle behind for the others.
        if (h && h != 12345) NSFDbClose(h);
    }
}

// Damage past the first entry of a table is not looked for at the open: the
// database opens, and the notes whose pages are damaged give ERR_DB_CORRUPT
// when read while the others read as stored.
TEST_F(DatabaseTest, DamageFurtherInShowsWhenTheDamagedNoteIsRead) {
    // Titles of 3,000 bytes: a page of the items table for each; the last
    // note's title is the only one of 'z's.
    std::vector<NOTEID> ids;
    // Only the last title is made of z, which lets the script find its page by content.
    for (int i = 0; i < 20; ++i)
        ids.push_back(StoreNote(NOTE_CLASS_DOCUMENT, std::string(3000, i == 19 ? 'z' : 'x').c_str()));
    ASSERT_EQ(NSFDbClose(db_), NOERROR);
    db_ = NULLHANDLE;
    // The checkpoint first moves the notes from the log into the file, where the script searches
    // for the run of z's. Dividing its position by the page size gives a page number counted from
    // 0, while rootpage counts from 1, hence page + 1 in the assertion. The root is excluded
    // because the open would already refuse damage there.
    RunPython(dir_,
              "import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n"
              "c.execute('pragma wal_checkpoint(truncate)')\n"
              "size = c.execute('pragma page_size').fetchone()[0]\n"
              "root = c.execute(\"select rootpage from sqlite_schema where name = 'items'\").fetchone()[0]\n"
              "c.close()\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "page = data.index(b'z' * 3000) // size\n"
              "assert page + 1 != root\n"
              "with open(sys.argv[1], 'r+b') as f:\n"
              "    f.seek(page * size)\n"
              "    f.write(b'\\x5a' * size)\n",
              dir_.File("test.nsf"), 0);
    ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
    // 255 and not 3,000, as ReadText's buffer holds no more.
    EXPECT_EQ(ReadText(ids.front(), "$TITLE"), std::string(255, 'x'));
    NOTEHANDLE note = 77;
    // The handle starts at 77 and must be cleared: a damaged note may not be handed out in part.
    EXPECT_EQ(NSFNoteOpen(db_, ids.back(), 0, &note), ERR_DB_CORRUPT);
    EXPECT_EQ(note, NULLHANDLE);
}

TEST_F(DatabaseTest, ChangeByAnotherProgramAfterTheCloseIsSeenOnTheNextOpen) {
    struct Case {
        const char* what;
        // Python run on the note between the close and the next open. The backslashes are doubled
        // so that Python reads the escapes: its \x takes exactly two digits, so \x05after is the
        // byte 5 and then "after". The checkpoint case commits first, as a checkpoint cannot run
        // inside the transaction that made the change.
        const char* statements;
        const char* title;  // null: the note is gone
    } const cases[] = {
        {"title changed",
         "c.execute('update items set value = ? where note_id = ? and name = ?', (b'\\x00\\x05after', id, "
         "'$TITLE'))\n",
         "after"},
        // The log moved into the file: the file itself changes.
        {"title changed and checkpointed",
         "c.execute('update items set value = ? where note_id = ? and name = ?', (b'\\x00\\x05later', id, "
         "'$TITLE'))\nc.commit()\nc.execute('pragma wal_checkpoint(truncate)')\n",
         "later"},
        {"note deleted",
         "c.execute('delete from items where note_id = ?', (id,))\n"
         "c.execute('delete from notes where id = ?', (id,))\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!db_) {
            ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
        }
        // Each case works on a note of its own, so the changes of an earlier case do not matter.
        NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, "before");
        // Read once, so that the closed connection holds the note's pages.
        EXPECT_EQ(ReadText(id, "$TITLE"), "before");
        ASSERT_EQ(NSFDbClose(db_), NOERROR);
        db_ = NULLHANDLE;
        // The case's statements are placed between a common start, which reads the file name and
        // the note id from the arguments, and a common commit and close.
        RunPython(dir_,
                  std::string("import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\nid = int(sys.argv[2])\n") +
                      c.statements + "c.commit()\nc.close()\n",
                  dir_.File("test.nsf"), id);
        ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
        NOTEHANDLE note = 77;
        if (!c.title) {
            EXPECT_EQ(NSFNoteOpen(db_, id, 0, &note), ERR_NOTE_NOT_FOUND);
            EXPECT_EQ(note, NULLHANDLE);
        } else {
            // "before" here would mean that the open reused pages from the kept connection without
            // noticing the other program's commit.
            EXPECT_EQ(ReadText(id, "$TITLE"), c.title);
        }
    }
}

// Descriptors of this process (the emulator's own included; they do not
// change meanwhile).
int OpenDescriptorCount() {
    // The count includes the entries "." and ".." and the descriptor of the open folder itself.
    // These are the same at each call, so two results can be compared, but one alone is not the
    // number of open files.
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++count;
        closedir(d);
    }
    return count;
}

TEST_F(DatabaseTest, ManyOpensAndClosesLeaveNothingBehind) {
    // Counted from here: handles an earlier test left do not count.
    const int handles = PlatformTestLiveHandleCount();
    // Taken while db_ is open, which is why one less is expected once db_ is closed.
    const int databases = PlatformTestOpenDatabaseCount();
    const int notes = PlatformTestOpenNoteCount();
    std::vector<NOTEID> ids;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        DBHANDLE a = NULLHANDLE, b = NULLHANDLE;
        ASSERT_EQ(NSFDbOpen("test.nsf", &a), NOERROR);
        // Every other round a second handle is open at the same time.
        if (round % 2) {
            ASSERT_EQ(NSFDbOpen("test.nsf", &b), NOERROR);
        }
        NOTEHANDLE note = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(a, &note), NOERROR);
        const std::string title = "round " + std::to_string(round);
        NSFItemSetText(note, "$TITLE", title.c_str(), 0xFFFF);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
        ids.push_back(id);
        // In odd rounds b was open before the note was stored through a, so the read below shows
        // that one handle sees another's commit. In even rounds b is still null and the note is
        // read through a new open.
        ASSERT_EQ(NSFDbClose(a), NOERROR);
        // Read back through the other handle, or through a new one.
        if (!b) {
            ASSERT_EQ(NSFDbOpen("test.nsf", &b), NOERROR);
        }
        ASSERT_EQ(NSFNoteOpen(b, id, 0, &note), NOERROR);
        char text[32] = "";
        NSFItemGetText(note, "$TITLE", text, sizeof text);
        EXPECT_EQ(std::string(text), title);
        NSFNoteClose(note);
        ASSERT_EQ(NSFDbClose(b), NOERROR);
    }
    // db_ has been open through all the rounds and must find every note, each with its own title.
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ReadText(ids[i], "$TITLE"), "round " + std::to_string(i));
    ASSERT_EQ(NSFDbClose(db_), NOERROR);
    db_ = NULLHANDLE;
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases - 1);  // db_ closed
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes);
    // The count of live handles is expected to be unchanged although db_ was closed, so it does
    // not follow database handles as the count of open databases does.
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);

    // Many databases opened and closed in turn keep only a few connections
    // (each with its file, log and shared memory) open.
    auto openAndClose = [](int number) {
        // A failed ASSERT in here leaves the lambda alone, so the loops below would go on to the
        // next database.
        const std::string name = "many" + std::to_string(number) + ".nsf";
        ASSERT_EQ(NSFDbCreate(name.c_str(), 0, FALSE), NOERROR);
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOERROR);
        ASSERT_EQ(NSFDbClose(db), NOERROR);
    };
    // The first eight databases fill whatever number of connections is kept. The twenty after them
    // must then replace kept ones and not add to them, so the count may fall but not rise; keeping
    // more than eight would show as growth.
    for (int i = 0; i < 8; ++i) openAndClose(i);
    const int descriptors = OpenDescriptorCount();
    for (int i = 8; i < 28; ++i) openAndClose(i);
    EXPECT_LE(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases - 1);
}

}  // namespace
