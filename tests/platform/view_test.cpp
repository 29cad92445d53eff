// Views and their collections: entries computed from the documents when a
// collection opens, keys found without regard to case, entries read in
// buffers of note ids, and the design collection that shows design notes
// only once it is updated.
#include "platform/view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/keyed_documents.h"

namespace {

using Ids = std::vector<NOTEID>;

// Category rows carry a marked number instead of the id of a stored note, so they can be told from
// documents in the same list of ids.
NOTEID Category(DWORD number) { return NOTEID_CATEGORY | number; }

// The defaults matter for outputs that a failed call leaves alone.
struct ReadResult {
    STATUS status = NOERROR;
    Ids ids;
    DWORD skipped = 0;
    DWORD returned = 0;
    WORD signal = 0;
    WORD length = 0;
};

// One NIFReadEntries call; the buffer is read and freed.
ReadResult Read(HCOLLECTION collection, COLLECTIONPOSITION* position, WORD skipNavigator, DWORD skip,
                WORD returnNavigator, DWORD count, DWORD mask = READ_MASK_NOTEID) {
    ReadResult r;
    DHANDLE buffer = NULLHANDLE;
    r.status = NIFReadEntries(collection, position, skipNavigator, skip, returnNavigator, count, mask, &buffer,
                              &r.length, &r.skipped, &r.returned, &r.signal);
    // The caller owns the buffer and has to unlock and free it. Without one, ids stays empty,
    // which is also how an empty read looks.
    if (buffer) {
        DWORD size = 0;
        EXPECT_EQ(OSMemGetSize(buffer, &size), NOERROR);
        EXPECT_EQ(size, r.length);
        const NOTEID* ids = static_cast<const NOTEID*>(OSLockObject(buffer));
        // The ids can be copied as a plain array because the default mask asks for nothing but
        // note ids in each entry.
        r.ids.assign(ids, ids + size / sizeof(NOTEID));
        OSUnlockObject(buffer);
        EXPECT_EQ(OSMemFree(buffer), NOERROR);
    }
    return r;
}

// Positions count from 1, and 0 stands before the first entry. Clearing the whole struct also sets
// Level to 0, the level these reads need.
COLLECTIONPOSITION At(DWORD tumbler) {
    COLLECTIONPOSITION position;
    std::memset(&position, 0, sizeof position);
    position.Tumbler[0] = tumbler;
    return position;
}

// Every entry, as a reader walks them: from the first, skipping the last
// one read at each further read.
Ids ReadAll(HCOLLECTION collection, int* reads = nullptr) {
    COLLECTIONPOSITION position = At(1);
    Ids all;
    ReadResult r;
    int count = 0;
    do {
        // A read leaves the position on the last entry it returned, so each later read must skip
        // one or that entry would come twice. The first read must not skip, or entry 1 would be
        // lost. The huge count asks for all that is left, and the buffer limit cuts it.
        r = Read(collection, &position, NAVIGATE_NEXT, count ? 1 : 0, NAVIGATE_NEXT, 0xFFFFFFFF);
        EXPECT_EQ(r.status, NOERROR);
        EXPECT_LE(r.returned, static_cast<DWORD>(NIF_READ_MAX_ENTRIES));
        all.insert(all.end(), r.ids.begin(), r.ids.end());
        ++count;
    } while (r.status == NOERROR && (r.signal & SIGNAL_MORE_TO_DO));
    if (reads) *reads = count;
    return all;
}

std::string StatusText(STATUS status) {
    char text[256];
    OSLoadString(NULLHANDLE, status, text, sizeof text);
    return text;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NSFDbCreate("views.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("views.nsf", &db_), NOERROR);
        // Taken with the database open but compared in TearDown after it is closed, so the two
        // agree only because an open database does not add to this count.
        handles_ = PlatformTestLiveHandleCount();
    }
    void TearDown() override {
        // Clears any failure still planned, so that it cannot strike the close below or a later
        // test.
        PlatformTestResetFailures();
        if (db_) NSFDbClose(db_);
        EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
        EXPECT_EQ(PlatformTestLiveHandleCount(), handles_);
    }

    // A stored note with text items (name, value) and the class.
    NOTEID Store(std::vector<std::pair<const char*, const char*>> texts, WORD noteClass = NOTE_CLASS_DOCUMENT) {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        // The class must be set before the update, since the stored class decides whether the note
        // can be an entry of a view.
        NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
        for (const auto& text : texts) EXPECT_EQ(NSFItemSetText(note, text.first, text.second, 0xFFFF), NOERROR);
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        // The id has to be read after the update: a new note has id 0 until it is stored.
        NOTEID id = 0;
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
        return id;
    }
    NOTEID Keyed(const char* key) { return Store({{"Form", "Entry"}, {"Key", key}}); }

    Ids StoreMany(size_t count, const char* key) { return StoreKeyedDocuments(db_, count, key); }

    NOTEID View(const char* title, const char* selection, const char* column, WORD flags = 0) {
        NOTEID id = 0;
        EXPECT_EQ(PlatformTestCreateView(db_, title, selection, column, flags, &id), NOERROR);
        return id;
    }

    HCOLLECTION Open(NOTEID view, DBHANDLE db = NULLHANDLE) {
        // One database serves as both the home of the view note and the source of the documents.
        // The caller closes the collection, and gets 0 if the open failed.
        if (!db) db = db_;
        HCOLLECTION collection = 0;
        EXPECT_EQ(NIFOpenCollection(db, db, view, 0, NULLHANDLE, &collection, nullptr, nullptr, nullptr, nullptr),
                  NOERROR);
        return collection;
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    int handles_ = 0;
};

TEST_F(ViewTest, EntriesAreSortedByKeyWithoutRegardToCase) {
    NOTEID beta = Keyed("beta");
    NOTEID upperAlpha = Keyed("Alpha");
    NOTEID lowerAlpha = Keyed("alpha");
    NOTEID gamma = Keyed("Gamma");
    // Without a Key item the key is empty, which sorts ahead of all the others.
    NOTEID none = Store({{"Form", "Entry"}});
    NOTEID secondBeta = Keyed("beta");
    Store({{"Key", "alpha"}}, NOTE_CLASS_FORM);  // design notes are never entries
    HCOLLECTION collection = Open(View("By key", nullptr, "Key"));
    ASSERT_NE(collection, 0);
    EXPECT_EQ(ReadAll(collection), (Ids{none, upperAlpha, lowerAlpha, beta, secondBeta, gamma}));
    EXPECT_EQ(NIFCloseCollection(collection), NOERROR);
}

TEST_F(ViewTest, ViewsSelectAndKeyAsTheirDefinitionsSay) {
    NOTEID memo = Store({{"Form", "Memo"}, {"Key", "b"}, {"Other", "9"}});
    NOTEID order = Store({{"Form", "Order"}, {"Key", "a"}, {"Other", "10"}});
    NOTEID memo2 = Store({{"Form", "Memo"}, {"Key", "c"}, {"Other", "1"}});
    // Keys compare as texts, so for Other "1" comes before "10" and "10" before "9". The key
    // formula gives "9b", "10a" and "1c", which sort as "10a", "1c", "9b". @Text(3) gives every
    // document the same key and leaves them in note id order, and the categorised view puts one
    // category row ahead of its two memos.
    struct Case {
        const char* name;
        const char* selection;
        const char* column;
        WORD flags;
        Ids expected;
    } cases[] = {
        {"every document in note id order", nullptr, nullptr, 0, {memo, order, memo2}},
        {"selection formula", "SELECT Form = \"Memo\"", "Key", 0, {memo, memo2}},
        {"key item", nullptr, "Key", 0, {order, memo, memo2}},
        {"keys are texts", nullptr, "Other", 0, {memo2, order, memo}},
        {"key formula", nullptr, "Other + Key", TEST_VIEW_COLUMN_FORMULA, {order, memo2, memo}},
        {"formula result of another type", nullptr, "@Text(3)", TEST_VIEW_COLUMN_FORMULA, {memo, order, memo2}},
        {"categorised", "SELECT Form = \"Memo\"", "Form", TEST_VIEW_CATEGORIZED, {Category(1), memo, memo2}},
        {"nothing selected", "SELECT @False", "Key", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HCOLLECTION collection = Open(View(c.name, c.selection, c.column, c.flags));
        EXPECT_EQ(ReadAll(collection), c.expected);
        EXPECT_EQ(NIFCloseCollection(collection), NOERROR);
    }
}

TEST_F(ViewTest, KeysOfEveryValueTypeAreTheirFirstEntryAsText) {
    // Values are given without their type word, low byte first. The text list has a count of 2,
    // two lengths of 1 and then 'b' and 'a', so its key is "b", the first entry and not the
    // smallest. The range has two count words, 1 and 0, ahead of its number. The damaged list
    // claims five entries but holds one length, and the short number has 3 of its 8 bytes.
    struct Case {
        const char* name;
        WORD type;
        std::vector<unsigned char> value;
    } cases[] = {
        {"text list", TYPE_TEXT_LIST, {2, 0, 1, 0, 1, 0, 'b', 'a'}},
        {"number", TYPE_NUMBER, {0, 0, 0, 0, 0, 0, 0x0C, 0x40}},  // 3.5
        {"number range", TYPE_NUMBER_RANGE, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},  // 1
        {"damaged text list", TYPE_TEXT_LIST, {5, 0, 1, 0}},
        {"short number", TYPE_NUMBER, {1, 2, 3}},
    };
    Ids ids;
    for (const Case& c : cases) {
        NOTEHANDLE note = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        ASSERT_EQ(NSFItemAppend(note, 0, "Key", 3, c.type, c.value.data(), static_cast<DWORD>(c.value.size())),
                  NOERROR);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NOTEID id = 0;
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        // Keeps the ids in the order of the cases, so ids[3] and ids[4] below are the two damaged
        // values.
        ids.push_back(id);
        NSFNoteClose(note);
    }
    HCOLLECTION collection = Open(View("Types", nullptr, "Key"));
    COLLECTIONPOSITION position;
    DWORD matches = 0;
    // The two damaged values have an empty key and sort first.
    EXPECT_EQ(ReadAll(collection), (Ids{ids[3], ids[4], ids[2], ids[1], ids[0]}));
    // Each key must also be found by its text, which shows that a number is searched for as it
    // would be written, such as "3.5".
    for (const char* key : {"b", "3.5", "1"}) {
        EXPECT_EQ(NIFFindByName(collection, key, 0, &position, &matches), NOERROR) << key;
        EXPECT_EQ(matches, 1u) << key;
    }
    EXPECT_EQ(NIFCloseCollection(collection), NOERROR);
}

TEST_F(ViewTest, FindByNameGivesThePositionAndNumberOfMatches) {
    NOTEID a1 = Keyed("Apple");
    NOTEID b1 = Keyed("banana");
    NOTEID a2 = Keyed("APPLE");
    NOTEID c1 = Keyed("cherry");
    NOTEID a3 = Keyed("Apple");
    HCOLLECTION flat = Open(View("Flat", nullptr, "Key"));
    HCOLLECTION categories = Open(View("Categories", nullptr, "Key", TEST_VIEW_CATEGORIZED));
    // Keys that differ only in case are put in order by case, capitals first, so a2 comes before
    // a1 although it was stored later. The two equal "Apple" keys then follow their note ids.
    ASSERT_EQ(ReadAll(flat), (Ids{a2, a1, a3, b1, c1}));
    // Category rows take up positions too: the first is at 1 with its documents at 2 to 4, so the
    // second category is at 5.
    ASSERT_EQ(ReadAll(categories), (Ids{Category(1), a2, a1, a3, Category(2), b1, Category(3), c1}));
    // In the flat view the flag widens the match: "apple" with it finds positions 1 to 3, while an
    // exact "Apple" starts at 2 and finds two. In the categorised view the match is the category
    // row with all its documents, so an exact "APPLE" gives four entries, including those stored
    // as "Apple".
    struct Case {
        HCOLLECTION collection;
        const char* key;
        WORD flags;
        DWORD position;
        Ids matches;
    } cases[] = {
        {flat, "apple", FIND_CASE_INSENSITIVE, 1, {a2, a1, a3}},
        {flat, "Apple", 0, 2, {a1, a3}},
        {flat, "APPLE", 0, 1, {a2}},
        {flat, "CHERRY", FIND_CASE_INSENSITIVE, 5, {c1}},
        {categories, "apple", FIND_CASE_INSENSITIVE, 1, {Category(1), a2, a1, a3}},
        {categories, "APPLE", 0, 1, {Category(1), a2, a1, a3}},
        {categories, "banana", 0, 5, {Category(2), b1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        COLLECTIONPOSITION position;
        DWORD matches = 0;
        ASSERT_EQ(NIFFindByName(c.collection, c.key, c.flags, &position, &matches), NOERROR);
        EXPECT_EQ(position.Level, 0);
        EXPECT_EQ(position.Tumbler[0], c.position);
        EXPECT_EQ(matches, c.matches.size());
        // The matches stand together, so reading that many entries from the returned position,
        // with no skip, gives exactly the entries found.
        EXPECT_EQ(Read(c.collection, &position, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, matches).ids, c.matches);
    }

    // A key must match whole, so neither the longer "apples" nor the shorter "Appl" is found.
    // Without the flag, "Banana" misses the category "banana". An unknown flag and a null key are
    // refused as bad parameters, not reported as a key that is missing.
    struct Failure {
        HCOLLECTION collection;
        const char* key;
        WORD flags;
        STATUS status;
    } failures[] = {
        {flat, "apples", FIND_CASE_INSENSITIVE, ERR_VIEW_KEY_NOT_FOUND},
        {flat, "Appl", FIND_CASE_INSENSITIVE, ERR_VIEW_KEY_NOT_FOUND},
        {flat, "apple", 0, ERR_VIEW_KEY_NOT_FOUND},
        {categories, "Banana", 0, ERR_VIEW_KEY_NOT_FOUND},
        {flat, nullptr, 0, ERR_BAD_PARAMETER},
        {flat, "apple", 0x0001, ERR_BAD_PARAMETER},
        {0x7777, "apple", 0, ERR_BAD_COLLECTION_HANDLE},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.key ? f.key : "(null)");
        COLLECTIONPOSITION position;
        // Starts at 7 to show that each failure sets the count to 0, so a caller that ignores the
        // status reads no entries.
        DWORD matches = 7;
        EXPECT_EQ(NIFFindByName(f.collection, f.key, f.flags, &position, &matches), f.status);
        EXPECT_EQ(matches, 0u);
    }
    // Not found is the system's 1028 under a flag bit: only a masked status
    // reads as 1028, and the text is 1028's.
    EXPECT_NE(ERR_VIEW_KEY_NOT_FOUND, 1028);
    EXPECT_EQ(ERR_VIEW_KEY_NOT_FOUND & 0x3FFF, 1028);
    EXPECT_EQ(StatusText(ERR_VIEW_KEY_NOT_FOUND), StatusText(1028));

    // A view without a column has no key order to search, and that gets its own status instead of
    // "not found".
    HCOLLECTION unsorted = Open(View("Unsorted", nullptr, nullptr));
    COLLECTIONPOSITION position;
    EXPECT_EQ(NIFFindByName(unsorted, "apple", FIND_CASE_INSENSITIVE, &position, nullptr), ERR_VIEW_NOT_SORTED);
    for (HCOLLECTION collection : {flat, categories, unsorted}) EXPECT_EQ(NIFCloseCollection(collection), NOERROR);
}

TEST_F(ViewTest, ReadsStopAtTheBufferLimitAndSignalMore) {
    // Two full buffers and 100 entries more, so that reading everything takes exactly three reads.
    const size_t total = NIF_READ_MAX_ENTRIES * 2 + 100;
    // With the same key everywhere the entries fall in note id order, so ids is also the expected
    // order of the collection.
    Ids ids = StoreMany(total, "same");
    HCOLLECTION collection = Open(View("Many", nullptr, "Key"));
    COLLECTIONPOSITION position = At(1);
    ReadResult first = Read(collection, &position, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 0xFFFFFFFF);
    ASSERT_EQ(first.status, NOERROR);
    EXPECT_EQ(first.returned, static_cast<DWORD>(NIF_READ_MAX_ENTRIES));
    EXPECT_EQ(first.length, NIF_READ_MAX_ENTRIES * sizeof(NOTEID));
    // The signal is what tells a caller to go on: the count asked for was not met and entries
    // remain.
    EXPECT_EQ(first.signal, SIGNAL_MORE_TO_DO);
    // The position is that of the last entry returned, not of the next one to read, so the
    // following read has to skip one.
    EXPECT_EQ(position.Tumbler[0], static_cast<DWORD>(NIF_READ_MAX_ENTRIES));
    EXPECT_EQ(first.ids, Ids(ids.begin(), ids.begin() + NIF_READ_MAX_ENTRIES));

    int reads = 0;
    EXPECT_EQ(ReadAll(collection, &reads), ids);
    EXPECT_EQ(reads, 3);
    // A request that the buffer holds whole signals nothing, even with
    // entries after it.
    position = At(1);
    ReadResult exact = Read(collection, &position, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, NIF_READ_MAX_ENTRIES);
    EXPECT_EQ(exact.returned, static_cast<DWORD>(NIF_READ_MAX_ENTRIES));
    EXPECT_EQ(exact.signal, 0);
    EXPECT_EQ(NIFCloseCollection(collection), NOERROR);
}

TEST_F(ViewTest, PositionsMoveBySkipsAndReads) {
    Ids ids;
    for (const char* key : {"a", "b", "c", "d"}) ids.push_back(Keyed(key));
    HCOLLECTION collection = Open(View("Four", nullptr, "Key"));
    // The skip comes first, then the read starts at the entry reached. From 1, skipping one
    // returns 2 to 4 and ends at 4. NAVIGATE_CURRENT moves nowhere: as skip it ignores the 3, and
    // as return it gives one entry although 5 were asked for. A skip is made even when no entries
    // are wanted. If it falls short, as from 3 with 5 asked and only 1 possible, nothing is
    // returned, so the last entry is not read twice.
    struct Case {
        const char* name;
        DWORD from;
        WORD skipNavigator;
        DWORD skip;
        WORD returnNavigator;
        DWORD count;
        Ids expected;
        DWORD skipped;
        DWORD after;
    } cases[] = {
        {"before the first", 0, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 2, {ids[0], ids[1]}, 0, 2},
        {"skip one", 1, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, {ids[1], ids[2], ids[3]}, 1, 4},
        {"current only", 2, NAVIGATE_NEXT, 0, NAVIGATE_CURRENT, 5, {ids[1]}, 0, 2},
        {"no skip by current", 2, NAVIGATE_CURRENT, 3, NAVIGATE_NEXT, 1, {ids[1]}, 0, 2},
        {"nothing asked", 3, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0, {}, 1, 4},
        {"skip past the end", 3, NAVIGATE_NEXT, 5, NAVIGATE_NEXT, 9, {}, 1, 4},
        {"at the end", 4, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 9, {}, 0, 4},
        {"past the end", 9, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 9, {}, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COLLECTIONPOSITION position = At(c.from);
        ReadResult r = Read(collection, &position, c.skipNavigator, c.skip, c.returnNavigator, c.count);
        EXPECT_EQ(r.status, NOERROR);
        EXPECT_EQ(r.ids, c.expected);
        EXPECT_EQ(r.returned, c.expected.size());
        EXPECT_EQ(r.skipped, c.skipped);
        // The signal stays clear in every case, including those that stop before the last entry,
        // because no read here was cut by the buffer limit.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(position.Tumbler[0], c.after);
    }

    // The position is shared by the refused calls below, whose other arguments are in order, so
    // each refusal comes from the one value changed: the mask, a navigator or the level.
    COLLECTIONPOSITION position = At(1);
    EXPECT_EQ(Read(collection, &position, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1, 0x0002).status, ERR_BAD_PARAMETER);
    EXPECT_EQ(Read(collection, &position, 7, 0, NAVIGATE_NEXT, 1).status, ERR_BAD_PARAMETER);
    EXPECT_EQ(Read(collection, &position, NAVIGATE_NEXT, 0, 7, 1).status, ERR_BAD_PARAMETER);
    position.Level = 1;
    EXPECT_EQ(Read(collection, &position, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1).status, ERR_BAD_PARAMETER);
    position.Level = 0;
    // Starts as a nonzero value to show that a refused call clears the handle, so a caller cannot
    // free something it was never given.
    DHANDLE buffer = 5;
    EXPECT_EQ(NIFReadEntries(collection, nullptr, 0, 0, NAVIGATE_NEXT, 1, READ_MASK_NOTEID, &buffer, nullptr,
                             nullptr, nullptr, nullptr),
              ERR_BAD_PARAMETER);
    EXPECT_EQ(buffer, NULLHANDLE);
    EXPECT_EQ(NIFReadEntries(collection, &position, 0, 0, NAVIGATE_NEXT, 1, READ_MASK_NOTEID, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
              ERR_BAD_PARAMETER);

    // The buffer cannot be had: the position stays.
    PlatformTestFailAllocation(1);
    // The read asks to skip one and would have ended at 3. Since the position stays at 1, the
    // caller can make the same call again without losing entries.
    ReadResult failed = Read(collection, &position, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 2);
    EXPECT_EQ(failed.status, ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(failed.returned, 0u);
    EXPECT_EQ(position.Tumbler[0], 1u);

    EXPECT_EQ(NIFCloseCollection(collection), NOERROR);
    // A closed handle is recognised as such by reads and by a second close.
    EXPECT_EQ(Read(collection, &position, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1).status, ERR_BAD_COLLECTION_HANDLE);
    EXPECT_EQ(NIFCloseCollection(collection), ERR_BAD_COLLECTION_HANDLE);
}

TEST_F(ViewTest, ACollectionShowsTheDocumentsAsTheyWereUntilUpdated) {
    NOTEID first = Keyed("b");
    HCOLLECTION collection = Open(View("Keys", nullptr, "Key"));
    // Stored after the collection was opened, so it must stay out of the entries until the update.
    NOTEID second = Keyed("a");
    EXPECT_EQ(ReadAll(collection), (Ids{first}));
    EXPECT_EQ(NIFUpdateCollection(collection), NOERROR);
    EXPECT_EQ(ReadAll(collection), (Ids{second, first}));

    // A failed update keeps what the collection showed.
    ASSERT_EQ(NSFNoteDelete(db_, first, 0), NOERROR);
    PlatformTestFailCollectionUpdate(1);
    EXPECT_EQ(NIFUpdateCollection(collection), ERR_COLLECTION_UPDATE_FAILED);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    // The failed update must not leave a part of the new entries behind: the old list is still
    // there whole, and the next update works.
    EXPECT_EQ(ReadAll(collection), (Ids{second, first}));
    EXPECT_EQ(NIFUpdateCollection(collection), NOERROR);
    EXPECT_EQ(ReadAll(collection), (Ids{second}));
    EXPECT_EQ(NIFCloseCollection(collection), NOERROR);
    EXPECT_EQ(NIFUpdateCollection(collection), ERR_BAD_COLLECTION_HANDLE);
}

TEST_F(ViewTest, TheDesignCollectionShowsDesignNotesOnlyOnceUpdated) {
    // The title holds two names parted by '|', and each becomes an entry of its own for the same
    // form.
    NOTEID form = Store({{"$TITLE", "Invoice|inv"}}, NOTE_CLASS_FORM);
    NOTEID view = View("All", nullptr, "Key");
    // A document with the same text as the form's name, to show that documents do not get into the
    // design collection.
    Keyed("Invoice");
    HCOLLECTION design = Open(NOTE_ID_DESIGN_COLLECTION);
    ASSERT_NE(design, 0);
    // Opening an ordinary view computes its entries, but the design collection opens empty until
    // something has updated it.
    EXPECT_TRUE(ReadAll(design).empty()) << "never updated";
    COLLECTIONPOSITION position;
    DWORD matches = 0;
    EXPECT_EQ(NIFFindByName(design, "Invoice", FIND_CASE_INSENSITIVE, &position, &matches), ERR_VIEW_KEY_NOT_FOUND);

    ASSERT_EQ(NIFUpdateCollection(design), NOERROR);
    // The form appears twice, once for each name, and "inv" sorts ahead of "Invoice" because it is
    // the start of it.
    EXPECT_EQ(ReadAll(design), (Ids{view, form, form}));  // All, inv, Invoice
    for (const char* name : {"INVOICE", "inv", "all"}) {
        EXPECT_EQ(NIFFindByName(design, name, FIND_CASE_INSENSITIVE, &position, &matches), NOERROR) << name;
        EXPECT_EQ(matches, 1u);
    }
    EXPECT_EQ(NIFCloseCollection(design), NOERROR);

    // Kept in the database: a later open, of another handle too, shows it,
    // and a design note stored since stays unseen until the next update.
    NOTEID page = Store({{"$TITLE", "Page"}}, NOTE_CLASS_FORM);
    DBHANDLE other = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("views.nsf", &other), NOERROR);
    // Opened through a second database handle, so the entries it shows cannot belong to the first
    // handle.
    design = Open(NOTE_ID_DESIGN_COLLECTION, other);
    EXPECT_EQ(ReadAll(design), (Ids{view, form, form}));
    EXPECT_EQ(NIFFindByName(design, "Page", FIND_CASE_INSENSITIVE, &position, &matches), ERR_VIEW_KEY_NOT_FOUND);
    ASSERT_EQ(NIFUpdateCollection(design), NOERROR);
    EXPECT_EQ(ReadAll(design), (Ids{view, form, form, page}));
    EXPECT_EQ(NIFCloseCollection(design), NOERROR);
    EXPECT_EQ(NSFDbClose(other), NOERROR);
}

TEST_F(ViewTest, OpeningFindsTheViewNoteOrFails) {
    NOTEID doc = Keyed("x");
    NOTEID first = View("First", nullptr, "Key");
    // Selects no documents, so an empty collection below tells it from "First", which would show
    // doc.
    NOTEID chosen = View("Chosen", "SELECT @False", "Key", TEST_VIEW_DEFAULT);
    // The default view (0x8008) is the one marked 'D'.
    NOTEHANDLE viewNote = NULLHANDLE;
    UNID unid;
    DHANDLE collapsed = 5, selected = 5;
    HCOLLECTION collection = 0;
    // The special id names no stored note; it asks for the default view, and the view note handed
    // back shows which one was chosen.
    ASSERT_EQ(NIFOpenCollection(db_, db_, NOTE_ID_SPECIAL | NOTE_CLASS_VIEW, 0, NULLHANDLE, &collection, &viewNote,
                                &unid, &collapsed, &selected),
              NOERROR);
    EXPECT_TRUE(ReadAll(collection).empty());
    NOTEID id = 0;
    NSFNoteGetInfo(viewNote, _NOTE_ID, &id);
    EXPECT_EQ(id, chosen);
    ORIGINATORID oid;
    NSFNoteGetInfo(viewNote, _NOTE_OID, &oid);
    // The returned UNID is made of the File and Note parts of the note's originator id.
    EXPECT_EQ(std::memcmp(&unid.File, &oid.File, sizeof oid.File), 0);
    EXPECT_EQ(std::memcmp(&unid.Note, &oid.Note, sizeof oid.Note), 0);
    EXPECT_EQ(collapsed, NULLHANDLE);
    EXPECT_EQ(selected, NULLHANDLE);
    // The view note was opened for the caller, who must close it apart from the collection. The
    // collection stays open, as the count of 2 below shows.
    EXPECT_EQ(NSFNoteClose(viewNote), NOERROR);
    // Handles are 16-bit and not named again soon after a close.
    HCOLLECTION next = Open(first);
    EXPECT_NE(next, 0);
    EXPECT_NE(next, collection);
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 2);
    EXPECT_EQ(NIFCloseCollection(collection), NOERROR);
    EXPECT_EQ(NIFCloseCollection(next), NOERROR);
    // Opened after both others were closed: the handle must differ from theirs, so that one kept
    // by mistake does not reach a different collection.
    HCOLLECTION again = Open(first);
    EXPECT_NE(again, collection);
    EXPECT_NE(again, next);
    EXPECT_EQ(NIFCloseCollection(again), NOERROR);

    // A collection keeps its database: closing the handle does not end it.
    DBHANDLE other = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("views.nsf", &other), NOERROR);
    collection = Open(first, other);
    ASSERT_EQ(NSFDbClose(other), NOERROR);
    // The update has to read the documents again, so it works only if the collection still holds
    // the database after the close above.
    EXPECT_EQ(NIFUpdateCollection(collection), NOERROR);
    EXPECT_EQ(ReadAll(collection), (Ids{doc}));
    EXPECT_EQ(NIFCloseCollection(collection), NOERROR);

    // A view note whose formula item is not a compiled formula.
    NOTEID damaged = Store({{"$TITLE", "Damaged"}}, NOTE_CLASS_VIEW);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, damaged, 0, &note), NOERROR);
    // The source text of a formula, stored under the formula type. It has to be refused when the
    // view is opened, as it is not the compiled form.
    const char bytes[] = "SELECT @All";
    ASSERT_EQ(NSFItemAppend(note, 0, "$Formula", 8, TYPE_FORMULA, bytes, sizeof bytes), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);

    struct Failure {
        const char* name;
        DBHANDLE viewDb;
        DBHANDLE dataDb;
        NOTEID view;
        STATUS status;
    } failures[] = {
        {"a document", db_, db_, doc, ERR_NOT_A_VIEW},
        {"no such note", db_, db_, 0x10000, ERR_NOTE_NOT_FOUND},
        {"damaged formula", db_, db_, damaged, ERR_FORMULA_NOT_COMPILED},
        {"bad view database", 0x1234, db_, first, ERR_BAD_DB_HANDLE},
        {"bad data database", db_, 0x1234, first, ERR_BAD_DB_HANDLE},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        // Both outputs start as nonzero values, so the checks below prove that each kind of
        // failure clears them.
        collection = 9;
        viewNote = 9;
        EXPECT_EQ(NIFOpenCollection(f.viewDb, f.dataDb, f.view, 0, NULLHANDLE, &collection, &viewNote, nullptr,
                                    nullptr, nullptr),
                  f.status);
        EXPECT_EQ(collection, 0);
        EXPECT_EQ(viewNote, NULLHANDLE);
    }
    EXPECT_EQ(NIFOpenCollection(db_, db_, first, 0, NULLHANDLE, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_BAD_PARAMETER);
}

TEST_F(ViewTest, ALackOfMemoryWhileComputingOpensNothing) {
    Keyed("a");
    Keyed("b");
    // Uses a selection formula and a column formula, so that the allocations made while evaluating
    // them are among those that fail.
    NOTEID view = View("Keys", "SELECT Key != \"\"", "@UpperCase(Key)", TEST_VIEW_COLUMN_FORMULA);
    // Each allocation of the open fails in turn, until one open gets through.
    for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE(n);
        PlatformTestResetFailures();
        PlatformTestFailAllocation(n);
        HCOLLECTION collection = 7;
        STATUS status =
            NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &collection, nullptr, nullptr, nullptr, nullptr);
        // No failure fired, so the open needed fewer than n allocations and must have succeeded.
        // Every earlier round hit one of them.
        if (PlatformTestFailuresFired() == 0) {
            // The planned failure is still waiting, and without this it would strike an allocation
            // made by the read.
            PlatformTestResetFailures();
            ASSERT_EQ(status, NOERROR);
            EXPECT_EQ(ReadAll(collection).size(), 2u);
            EXPECT_EQ(NIFCloseCollection(collection), NOERROR);
            break;
        }
        // The failed open must undo all it had done so far: no collection, no open note, and as
        // many live handles as before the test.
        EXPECT_NE(status, NOERROR);
        EXPECT_EQ(collection, 0);
        EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
        EXPECT_EQ(PlatformTestLiveHandleCount(), handles_);
    }
}

TEST_F(ViewTest, ManyDocumentsAreStoredInOneTransactionOrNone) {
    NOTEID before = Keyed("first");
    std::vector<NOTEHANDLE> notes(3);
    for (NOTEHANDLE& note : notes) {
        ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        ASSERT_EQ(NSFItemSetText(note, "Key", "k", 0xFFFF), NOERROR);
    }
    // The third fails: none is stored, and every note keeps id 0.
    PlatformTestFailNoteUpdate(3);
    EXPECT_EQ(PlatformTestStoreDocuments(notes.data(), 3), ERR_DB_UPDATE_FAILED);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    NOTEID id = 1;
    for (NOTEHANDLE note : notes) {
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        EXPECT_EQ(id, 0u);
    }
    // No note follows the first one, so nothing of the failed batch is in the database. This
    // status is also how the walk over note ids ends.
    EXPECT_EQ(PlatformTestNextNoteId(db_, before, &id), ERR_ITEM_NOT_FOUND);

    // The same handles are used again, so a failed batch must leave its notes fit to be stored.
    ASSERT_EQ(PlatformTestStoreDocuments(notes.data(), 3), NOERROR);
    NOTEID previous = before;
    for (NOTEHANDLE note : notes) {
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        // Steps from the note before to the next stored id. Agreement with each handle's id shows
        // that ids are given in the order of the array, with no other note in between.
        ASSERT_EQ(PlatformTestNextNoteId(db_, previous, &previous), NOERROR);
        EXPECT_EQ(previous, id);
        // Stored as an update stores it: it opens, and updates again.
        NOTEHANDLE stored = NULLHANDLE;
        ASSERT_EQ(NSFNoteOpen(db_, id, 0, &stored), NOERROR);
        char key[8];
        EXPECT_EQ(NSFItemGetText(stored, "Key", key, sizeof key), 1);
        NSFNoteClose(stored);
        // The handle that was used for the batch stays usable too: it now knows its id, and
        // updating it again succeeds.
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    }
    // Later notes go on after them.
    EXPECT_GT(Keyed("last"), previous);

    DBHANDLE other = NULLHANDLE;
    ASSERT_EQ(NSFDbCreate("other.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("other.nsf", &other), NOERROR);
    NOTEHANDLE foreign = NULLHANDLE, fresh = NULLHANDLE, form = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(other, &foreign), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &fresh), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &form), NOERROR);
    const WORD formClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(form, _NOTE_CLASS, &formClass);
    // Where a list has a fault in a later member, the sound note "fresh" comes first, so the check
    // of its id afterwards shows that the whole list is refused before anything is stored.
    struct Refused {
        const char* name;
        std::vector<NOTEHANDLE> notes;
        STATUS status;
    } refused[] = {
        {"two databases", {fresh, foreign}, ERR_BAD_PARAMETER},
        {"stored already", {fresh, notes[0]}, ERR_BAD_PARAMETER},
        {"not a document", {fresh, form}, ERR_BAD_PARAMETER},
        {"twice", {fresh, fresh}, ERR_BAD_PARAMETER},
        {"none", {}, ERR_BAD_PARAMETER},
        {"not a note", {fresh, 0x12345}, ERR_BAD_NOTE_HANDLE},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(PlatformTestStoreDocuments(r.notes.data(), static_cast<DWORD>(r.notes.size())), r.status);
    }
    NSFNoteGetInfo(fresh, _NOTE_ID, &id);
    // Still 0 after six refusals, which means that fresh was stored by none of them.
    EXPECT_EQ(id, 0u);
    for (NOTEHANDLE note : {foreign, fresh, form}) NSFNoteClose(note);
    // TearDown closes only the database of the fixture, so this one and all the notes made here
    // have to be closed by the test.
    NSFDbClose(other);
    for (NOTEHANDLE note : notes) NSFNoteClose(note);
}

TEST_F(ViewTest, CreatingAViewRefusesAFormulaThatDoesNotCompile) {
    NOTEID id = 9;
    EXPECT_EQ(PlatformTestCreateView(db_, "Bad", "SELECT (", nullptr, 0, &id), ERR_FORMULA_SYNTAX);
    // The id started as 9, so a refused view clears it and the caller cannot mistake an old value
    // for a new view.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(PlatformTestCreateView(db_, "", nullptr, nullptr, 0, &id), ERR_BAD_PARAMETER);
    // Looks for the first note after id 0, which would find a view stored by either refused call.
    // The formula must therefore be compiled before the note is written.
    EXPECT_EQ(PlatformTestNextNoteId(db_, 0, &id), ERR_ITEM_NOT_FOUND) << "nothing stored";
}

}  // namespace
