// View selection: the documents of a view, all or under one key, or those a
// selection formula picks, as an ID table and the process-wide sorted list;
// the session's kept collection; and the design collection after a save.
#include "core/view_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/db_testing.h"
#include "platform/id_table.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "platform/view.h"
#include "tests/support/message_capture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/keyed_documents.h"

namespace {

using Ids = std::vector<NOTEID>;

// TRUE starts the scan, and FALSE goes on from the id found last, so id must not be changed
// between calls. The result is in the table's own order.
Ids TableIds(DHANDLE table) {
    Ids ids;
    NOTEID id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) ids.push_back(id);
    return ids;
}

// The sorted list this test asked for, taken over and deleted as its
// callers do.
Ids TakeSortedList() {
    // The list passes to the caller through the globals and must be freed with delete[]. Both
    // globals are cleared, so a second call finds nothing and returns an empty result.
    Ids ids;
    if (sorted_IdList) ids.assign(sorted_IdList, sorted_IdList + sorted_IdList_count);
    delete[] sorted_IdList;
    sorted_IdList = nullptr;
    sorted_IdList_count = 0;
    return ids;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs each test on a new database with a session of its own. At the end, TearDown demands that no
// collection, note or database is still open, so a test must close whatever it opened beyond the
// fixture's database and the collection its session keeps.
class ViewSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<LSXLsiSession>();
        capture_.Start();
        ASSERT_EQ(NSFDbCreate("sel.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("sel.nsf", &db_), NOERROR);
        // Taken after the session and the database are open, so that their handles are part of the
        // base.
        handles_ = PlatformTestLiveHandleCount();
    }
    void TearDown() override {
        // The order matters: armed failures go first so that the clean-up cannot trip over them,
        // and the session closes its kept collection while the database is still open. The counts
        // are read only after all of that.
        PlatformTestResetFailures();
        session_.reset();
        TakeSortedList();
        // TearDown also runs when SetUp stops early, and then db_ may still be null.
        if (db_) NSFDbClose(db_);
        capture_.Stop();
        EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
        EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
    }

    // Saves one document and returns its id, read while the note is still open. A null key leaves
    // out the Key item, and a null db means the fixture's database.
    NOTEID Store(const char* form, const char* key, DBHANDLE db = NULLHANDLE) {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db ? db : db_, &note), NOERROR);
        EXPECT_EQ(NSFItemSetText(note, "Form", form, 0xFFFF), NOERROR);
        if (key) {
            EXPECT_EQ(NSFItemSetText(note, "Key", key, 0xFFFF), NOERROR);
        }
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
        return id;
    }

    Ids StoreMany(size_t count, const char* key) { return StoreKeyedDocuments(db_, count, key); }

    // With a null selection the view takes in every document. The title may carry an alias after
    // "|", so "Produce|prod" can be opened as "prod".
    void View(const char* title, const char* selection, const char* column, WORD flags = 0,
              DBHANDLE db = NULLHANDLE) {
        ASSERT_EQ(PlatformTestCreateView(db ? db : db_, title, selection, column, flags, nullptr), NOERROR);
    }

    // The ids of a selection, in the table's order; status as expected.
    Ids Select(const char* view, const char* key, STATUS expected = NOERROR, int build = 0, DBHANDLE db = NULLHANDLE) {
        // Starts as a value that is not null, so the check after a failure passes only if the call
        // itself cleared it.
        DHANDLE table = 0x55;
        STATUS status = ViewSelection(session_.get(), db ? db : db_, view, key, &table, build);
        EXPECT_EQ(status, expected) << view;
        Ids ids;
        if (status != NOERROR) {
            EXPECT_EQ(table, NULLHANDLE);
            return ids;
        }
        ids = TableIds(table);
        // A table from a successful call belongs to the caller; without this the handle counts
        // would not come out even.
        EXPECT_EQ(OSMemFree(table), NOERROR);
        return ids;
    }

    // Returned by reference so that a test can clear the handle, as a caller may. It points into
    // the session and must not be used after session_.reset().
    WORD& Kept() { return session_->internal->open_view_collection; }

    ScratchDataDir dir_;
    std::unique_ptr<LSXLsiSession> session_;
    MessageCapture capture_;
    DBHANDLE db_ = NULLHANDLE;
    int handles_ = 0;
};

TEST_F(ViewSelectionTest, KeyedAndFullReadsOfAView) {
    NOTEID pear = Store("Fruit", "pear");
    NOTEID apple = Store("Fruit", "Apple");
    NOTEID leek = Store("Vegetable", "leek");
    // Stored after "Apple" yet placed before it in the view. The id table and the sorted list
    // therefore differ even for a single key.
    NOTEID apple2 = Store("Fruit", "APPLE");
    View("Produce|prod", nullptr, "Key");
    struct Case {
        const char* name;
        const char* view;
        const char* key;
        Ids table;
        Ids sorted;
    } cases[] = {
        {"no key: every entry", "Produce", nullptr, {pear, apple, leek, apple2}, {apple2, apple, leek, pear}},
        {"empty key: every entry", "prod", "", {pear, apple, leek, apple2}, {apple2, apple, leek, pear}},
        {"key without regard to case", "PRODUCE", "apple", {apple, apple2}, {apple2, apple}},
        {"key of one", "Produce", "Leek", {leek}, {leek}},
        {"key that no entry has", "Produce", "plum", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No collection is kept at the start of a case, so each one opens the view anew.
        Kept() = 0;
        EXPECT_EQ(Select(c.view, c.key, NOERROR, 1), c.table);
        EXPECT_EQ(TakeSortedList(), c.sorted);
        EXPECT_NE(Kept(), 0) << "the collection stays with the session";
        // The test closes the collection because the next case overwrites the handle, after which
        // the session could no longer do so.
        EXPECT_EQ(NIFCloseCollection(Kept()), NOERROR);
    }
    // The last handle is closed but still recorded; clearing it keeps the session from using or
    // closing it again.
    Kept() = 0;
    EXPECT_TRUE(CapturedMessages().empty());
}

TEST_F(ViewSelectionTest, CategoryEntriesNeverReachTheTable) {
    NOTEID a = Store("Fruit", "apple");
    NOTEID b = Store("Fruit", "banana");
    NOTEID c = Store("Fruit", "apple");
    View("Categories", nullptr, "Key", TEST_VIEW_CATEGORIZED);
    // The view groups its documents under apple and banana, but only the three documents may come
    // back. The table gives them by id, the sorted list by category: both apples, then banana.
    EXPECT_EQ(Select("Categories", nullptr, NOERROR, 1), (Ids{a, b, c}));
    EXPECT_EQ(TakeSortedList(), (Ids{a, c, b}));
    EXPECT_EQ(Select("Categories", "APPLE", NOERROR, 1), (Ids{a, c}));
    EXPECT_EQ(TakeSortedList(), (Ids{a, c}));
}

TEST_F(ViewSelectionTest, SelectionFormulasAndViewNamesThatLookLikeThem) {
    NOTEID memo = Store("Memo", "b");
    NOTEID order = Store("Order", "a");
    NOTEID memo2 = Store("Memo", "c");
    // The title reads like a formula for memos while the view holds orders. A result of {order}
    // therefore proves that the text was taken as a view name.
    View("SELECT Memo", "SELECT Form = \"Order\"", "Key");
    View("Form = 1", nullptr, "Key");
    // The cases separate the two conditions for a formula: it begins with SELECT, in either letter
    // case, and it contains "=" or "@". With only one of them the text names a view.
    struct Case {
        const char* name;
        const char* text;
        Ids table;
        // In the last case the keys a, b and c put order before memo and memo2, although memo was
        // stored first.
        Ids sorted;  // a formula's in note id order, a view's in its own
    } cases[] = {
        {"formula with =", "select Form = \"Memo\"", {memo, memo2}, {memo, memo2}},
        {"formula with @", "SELECT @True", {memo, order, memo2}, {memo, order, memo2}},
        {"no @ or =: a view name", "SELECT Memo", {order}, {order}},
        {"= without SELECT: a view name", "Form = 1", {memo, order, memo2}, {order, memo, memo2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Select(c.text, nullptr, NOERROR, 1), c.table);
        EXPECT_EQ(TakeSortedList(), c.sorted);
    }
    // A formula never uses or replaces the kept collection.
    WORD kept = Kept();
    // The last case read a view, so its collection is the one kept here.
    ASSERT_NE(kept, 0);
    EXPECT_EQ(Select("SELECT Form = \"Order\"", "a"), (Ids{order}));
    EXPECT_EQ(Kept(), kept);
    // This is that view's collection; the formula has added none.
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 1);
    EXPECT_TRUE(CapturedMessages().empty());
}

TEST_F(ViewSelectionTest, AViewOfTwentyThousandDocumentsYieldsAtMost16350) {
    // All keys are equal, so the view lists the documents as they were stored. The cut at 16,350
    // leaves out the last 3,650 and is not reported as an error.
    Ids ids = StoreMany(20000, "same");
    View("All", nullptr, "Key");
    Ids table = Select("All", nullptr, NOERROR, 1);
    EXPECT_EQ(table.size(), SORTED_IDLIST_MAX);
    EXPECT_EQ(TakeSortedList(), Ids(ids.begin(), ids.begin() + SORTED_IDLIST_MAX));
}

TEST_F(ViewSelectionTest, AKeyWithMoreMatchesThanOneReadGivesOnlyItsOwn) {
    // 500 more than one read can return, so a second read is needed. The 100 "B" documents come
    // straight after them in the view and would slip in if that read were not limited to the
    // matches still due.
    Ids many = StoreMany(NIF_READ_MAX_ENTRIES + 500, "A");
    Ids after = StoreMany(100, "B");
    View("Keys", nullptr, "Key");
    EXPECT_EQ(Select("Keys", "a", NOERROR, 1), many);
    EXPECT_EQ(TakeSortedList(), many);

    // The second read fails: the list made for this call goes, and so does
    // the table.
    int handles = PlatformTestLiveHandleCount();
    // Stands for a list that an earlier caller still owns. The failing call may replace the
    // pointer but must not free what it pointed to.
    sorted_IdList = new NOTEID[1]{77};
    NOTEID* previous = sorted_IdList;
    PlatformTestFailAllocation(3);  // the table, the first buffer, the second buffer
    Select("Keys", "a", ERR_MEMORY, 1);
    // Shows that the call got as far as its third allocation, and so past the first read.
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(sorted_IdList, nullptr);
    EXPECT_EQ(sorted_IdList_count, 0u);
    // The collection kept by the first call was already counted in handles, so equality means that
    // the failed call left nothing of its own.
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
    delete[] previous;  // still its earlier caller's
    // The session is still usable after the failure.
    EXPECT_EQ(Select("Keys", "B"), after);
}

TEST_F(ViewSelectionTest, EveryListAskedForIsThisCallsOwnEvenWhenEmpty) {
    Store("Fruit", "apple");
    View("Fruit", nullptr, "Key");
    // A selection that no document meets, so the view exists but has no entries.
    View("Empty", "SELECT @False", "Key");
    ASSERT_EQ(Select("Fruit", nullptr, NOERROR, 1).size(), 1u);
    NOTEID* first = sorted_IdList;
    ASSERT_EQ(sorted_IdList_count, 1u);
    delete[] first;  // as its caller does when done
    // A view without entries and a key without entries each hand out a new,
    // empty list, never the one deleted above.
    for (const char* key : {static_cast<const char*>(nullptr), "plum"}) {
        SCOPED_TRACE(key ? key : "(no key)");
        // The globals again hold the address freed above. ViewSelection has to overwrite it
        // without reading or freeing it.
        sorted_IdList = first;
        sorted_IdList_count = 1;
        EXPECT_TRUE(Select(key ? "Fruit" : "Empty", key, NOERROR, 1).empty());
        // Nothing found still gives a real array with a count of 0, which the caller frees like
        // any other.
        EXPECT_NE(sorted_IdList, nullptr);
        EXPECT_EQ(sorted_IdList_count, 0u);
        TakeSortedList();
    }
    // Without asking, the list is left alone.
    sorted_IdList = nullptr;
    EXPECT_TRUE(Select("Empty", nullptr).empty());
    EXPECT_EQ(sorted_IdList, nullptr);
}

TEST_F(ViewSelectionTest, AKeyedCallReusesOnlyTheCollectionOfItsDatabaseAndView) {
    NOTEID apple = Store("Fruit", "apple");
    NOTEID leek = Store("Vegetable", "leek");
    View("Fruit", "SELECT Form = \"Fruit\"", "Key");
    View("Vegetables", "SELECT Form = \"Vegetable\"", "Key");
    DBHANDLE other = NULLHANDLE;
    ASSERT_EQ(NSFDbCreate("other.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("other.nsf", &other), NOERROR);
    NOTEID otherApple = Store("Fruit", "apple", other);
    // The same title and the same key as in the first database, so only the database tells the two
    // views apart.
    View("Fruit", nullptr, "Key", 0, other);

    EXPECT_EQ(Select("Fruit", "apple"), (Ids{apple}));
    WORD first = Kept();
    ASSERT_NE(first, 0);
    // The same view, with a key: the kept collection is read again, as it
    // was when opened, and stays open.
    NOTEID apple2 = Store("Fruit", "apple");
    // apple2 was stored after the kept collection was opened. Its absence shows that the
    // collection was reused, and the lower-case name shows that view names match without regard to
    // case.
    EXPECT_EQ(Select("fruit", "APPLE"), (Ids{apple}));
    EXPECT_EQ(Kept(), first);
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 1);

    // Another view or another database: the kept one is closed and the
    // named one read.
    EXPECT_EQ(Select("Vegetables", "leek"), (Ids{leek}));
    EXPECT_NE(Kept(), first);
    // The handle is refused because ViewSelection has already closed it; a successful close here
    // would mean that the old collection had been left open.
    EXPECT_EQ(NIFCloseCollection(first), ERR_BAD_COLLECTION_HANDLE) << "closed before the new one opened";
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 1);
    EXPECT_EQ(Select("Fruit", "apple", NOERROR, 0, other), (Ids{otherApple}));
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 1);

    // Without a key the view is opened afresh.
    EXPECT_EQ(Select("Fruit", nullptr), (Ids{apple, apple2}));
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 1);

    // A caller that closes and clears the handle before the call: a zero
    // handle is no collection, whatever database and view were kept.
    WORD kept = Kept();
    ASSERT_EQ(NIFCloseCollection(kept), NOERROR);
    Kept() = 0;
    EXPECT_EQ(Select("Fruit", "apple"), (Ids{apple, apple2}));
    ASSERT_NE(Kept(), 0);
    // ... and closes and clears it afterwards.
    EXPECT_EQ(NIFCloseCollection(Kept()), NOERROR);
    Kept() = 0;
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
    // The collection on this database was closed when the first one was read again, so none is
    // open on it now. TearDown knows only db_, so the test closes this one.
    EXPECT_EQ(NSFDbClose(other), NOERROR);
}

TEST_F(ViewSelectionTest, NoCollectionIsLeftOpenWhenTheSessionEnds) {
    Store("Fruit", "apple");
    View("Fruit", nullptr, "Key");
    EXPECT_EQ(Select("Fruit", "apple").size(), 1u);
    // The collection outlives the call because the session keeps it for a later keyed call.
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 1);
    // Done here and not left to TearDown, so that the count can be checked while the database is
    // open. The second reset in TearDown then does nothing.
    session_.reset();
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
}

TEST_F(ViewSelectionTest, FailuresSendTheirMessagesCutToTheScratch) {
    Store("Fruit", "apple");
    // Longer than the session's scratch, so the message must be cut. The expected endings show
    // that the name is shortened and the closing words stay.
    const std::string longName(5000, 'v');
    const std::string longFormula = "SELECT Form = \"" + std::string(5000, 'f') + "\"";
    const std::string unclosed = "SELECT Form = \"" + std::string(5000, 'u');
    // Past a 16-bit length: refused whole, never compiled from a cut prefix.
    const std::string huge = "SELECT Form = \"" + std::string(70000, 'h') + "\"";
    // An empty end means that begin is the whole message; otherwise the two are its start and its
    // finish. Handle 0x1234 belongs to no open database: the formula is accepted and the search
    // then fails, which has a message of its own.
    struct Case {
        const char* name;
        std::string text;
        DBHANDLE db;
        STATUS status;
        std::string begin;
        std::string end;
    } cases[] = {
        {"view not found", "Nowhere", db_, ERR_DESIGN_NOT_FOUND, "DOVRA: View 'Nowhere' not found", ""},
        {"long view name", longName, db_, ERR_DESIGN_NOT_FOUND, "DOVRA: View 'vvvv", "vvvv' not found"},
        {"formula does not compile", "SELECT Form = (", db_, ERR_FORMULA_SYNTAX,
         "DOVRA: Selection formula 'SELECT Form = (' does not compile", ""},
        {"long formula does not compile", unclosed, db_, ERR_FORMULA_UNTERMINATED,
         "DOVRA: Selection formula 'SELECT Form = \"uuu", "uuu' does not compile"},
        {"formula past 65,535 bytes", huge, db_, ERR_FORMULA_TOO_LONG,
         "DOVRA: Selection formula 'SELECT Form = \"hhh", "hhh' does not compile"},
        {"search fails", "SELECT @All", 0x1234, ERR_BAD_DB_HANDLE,
         "DOVRA: Unknown error using selection formula 'SELECT @All'", ""},
        {"long formula, search fails", longFormula, 0x1234, ERR_BAD_DB_HANDLE,
         "DOVRA: Unknown error using selection formula 'SELECT Form = \"fff", "fff'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the count of 1 below covers this call alone.
        CapturedMessages().clear();
        Select(c.text.c_str(), nullptr, c.status, 1, c.db);
        ASSERT_EQ(CapturedMessages().size(), 1u);
        const std::string& message = CapturedMessages()[0];
        EXPECT_EQ(message.compare(0, c.begin.size(), c.begin), 0) << message;
        if (c.end.empty()) {
            EXPECT_EQ(message, c.begin);
        } else {
            EXPECT_TRUE(EndsWith(message, c.end)) << message.substr(message.size() - 40);
            // One byte of the scratch is left for the terminator.
            EXPECT_EQ(message.size(), sizeof session_->main_scratch - 1) << "cut to fill the scratch exactly";
        }
        EXPECT_EQ(std::string(session_->main_scratch), message);
        // A list was asked for, but a failed call must not hand one out.
        EXPECT_EQ(sorted_IdList, nullptr);
    }
    // Compared after all the failures, so that a handle lost in any of them shows.
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles_);
}

TEST_F(ViewSelectionTest, BadArgumentsAndALackOfMemory) {
    View("Fruit", nullptr, "Key");
    DHANDLE table = 0x55;
    EXPECT_EQ(ViewSelection(nullptr, db_, "Fruit", nullptr, &table, 0), STATUS_BAD_ARGUMENT);
    // The table is cleared even when the call is refused because of its session.
    EXPECT_EQ(table, NULLHANDLE);
    EXPECT_EQ(ViewSelection(session_.get(), db_, "Fruit", nullptr, nullptr, 0), STATUS_BAD_ARGUMENT);
    // A null view is an empty name, which no view has.
    Select(nullptr, nullptr, ERR_DESIGN_NOT_FOUND);
    // The table cannot be made.
    PlatformTestFailAllocation(1);
    // The id table is the first thing allocated, so this fails before there is a collection to
    // keep.
    Select("Fruit", nullptr, ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles_);
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
}

TEST_F(ViewSelectionTest, AddIDUniqueTakesMatchesOnly) {
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(IDCreateTable(sizeof(NOTEID), &table), NOERROR);
    SEARCH_MATCH match;
    // With all flags zero the entry is no match. AddIDUnique passes over it with NOERROR and adds
    // nothing.
    std::memset(&match, 0, sizeof match);
    match.ID.NoteID = 40;
    EXPECT_EQ(AddIDUnique(&table, &match, nullptr), NOERROR);
    EXPECT_TRUE(TableIds(table).empty());
    match.SERetFlags = SE_FMATCH;
    EXPECT_EQ(AddIDUnique(&table, &match, nullptr), NOERROR);
    // Adding the same id again succeeds and leaves the table with a single 40.
    EXPECT_EQ(AddIDUnique(&table, &match, nullptr), NOERROR);
    EXPECT_EQ(TableIds(table), (Ids{40}));
    EXPECT_EQ(AddIDUnique(nullptr, &match, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(AddIDUnique(&table, nullptr, nullptr), STATUS_BAD_ARGUMENT);
    DHANDLE notATable = 0x12345;
    // The error of the id table call is handed on, not hidden.
    EXPECT_EQ(AddIDUnique(&notATable, &match, nullptr), ERR_BAD_HANDLE);
    EXPECT_EQ(OSMemFree(table), NOERROR);
}

TEST_F(ViewSelectionTest, AFormSavedThroughSaveIsInTheDesignCollection) {
    NOTEHANDLE form = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &form), NOERROR);
    const WORD formClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(form, _NOTE_CLASS, &formClass);
    ASSERT_EQ(NSFItemSetText(form, "$TITLE", "Design", 0xFFFF), NOERROR);
    // A plain update saves the form but does not bring it into the design collection, as the first
    // two checks show.
    ASSERT_EQ(NSFNoteUpdate(form, 0), NOERROR);
    NSFNoteClose(form);

    // Opens the design collection anew at each call, so the answer reflects its state at that
    // moment, and closes it whether or not the name was found. position is needed for the call but
    // its value is not used.
    auto inDesignCollection = [&](const char* name) {
        HCOLLECTION design = 0;
        EXPECT_EQ(NIFOpenCollection(db_, db_, NOTE_ID_DESIGN_COLLECTION, 0, NULLHANDLE, &design, nullptr, nullptr,
                                    nullptr, nullptr),
                  NOERROR);
        COLLECTIONPOSITION position;
        STATUS status = NIFFindByName(design, name, FIND_CASE_INSENSITIVE, &position, nullptr);
        EXPECT_EQ(NIFCloseCollection(design), NOERROR);
        return status == NOERROR;
    };
    EXPECT_FALSE(inDesignCollection("Design"));
    EXPECT_FALSE(inDesignCollection("Copy"));

    TarvoRTItem* item = new TarvoRTItem(session_.get());
    ASSERT_EQ(item->ConnectForm("", "sel.nsf", "Design", "Copy"), NOERROR);
    ASSERT_EQ(item->Save(), NOERROR);
    delete item;
    EXPECT_TRUE(inDesignCollection("Copy"));
    // Save refreshes the whole design collection, so the form stored earlier by the plain update
    // now appears as well as the copy.
    EXPECT_TRUE(inDesignCollection("Design"));
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
}

TEST_F(ViewSelectionTest, RefreshReportsAFailedUpdateAndClosesTheCollection) {
    // The failure comes after the collection has been opened, so the function has to close it on
    // its error path too.
    PlatformTestFailCollectionUpdate(1);
    EXPECT_EQ(RefreshDesignCollection(db_), ERR_COLLECTION_UPDATE_FAILED);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
    // The armed failure has been used up, so the same call now succeeds.
    EXPECT_EQ(RefreshDesignCollection(db_), NOERROR);
    EXPECT_EQ(RefreshDesignCollection(0x1234), ERR_BAD_DB_HANDLE);
}

}  // namespace
