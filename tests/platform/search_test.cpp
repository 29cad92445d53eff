// Searches select the documents of a database by formula and report each
// match to an action that collects note ids into an ID table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/formula.h"
#include "platform/id_table.h"
#include "platform/memory.h"
#include "platform/search.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/scratch_dir.h"

namespace {

// Collects the ids of matches, as the system's search action does.
STATUS AddIDUnique(void* parameter, SEARCH_MATCH* match, ITEM_TABLE* /*summary*/) {
    // A call without the match flag is skipped with NOERROR, so the search goes on. A failed
    // insert is returned instead and would end it.
    if (!(match->SERetFlags & SE_FMATCH)) return NOERROR;
    return IDInsert(*static_cast<DHANDLE*>(parameter), match->ID.NoteID, nullptr);
}

// Counts its calls through the parameter and answers 0x1234 on the second one. The value only has
// to be recognisable when the search returns it.
STATUS StopAtSecond(void* parameter, SEARCH_MATCH* /*match*/, ITEM_TABLE* /*summary*/) {
    int* calls = static_cast<int*>(parameter);
    return ++*calls == 2 ? static_cast<STATUS>(0x1234) : NOERROR;
}

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NSFDbCreate("search.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("search.nsf", &db_), NOERROR);
        struct Document {
            const char* form;
            double price;
            WORD note_class;
        } documents[] = {
            {"Memo", 5, NOTE_CLASS_DOCUMENT},  {"Order", 20, NOTE_CLASS_DOCUMENT},
            {"Memo", 30, NOTE_CLASS_DOCUMENT}, {"Order", 1, NOTE_CLASS_DOCUMENT},
            {"Memo", 50, NOTE_CLASS_FORM},
        };
        // Indexes 0 to 3 become documents and index 4 a form note, so a search that ignores the
        // class finds one note too many. The class is set before the update that stores it, and
        // the id is read after the update, because it is assigned there.
        for (const Document& d : documents) {
            NOTEHANDLE note = NULLHANDLE;
            ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
            NSFNoteSetInfo(note, _NOTE_CLASS, &d.note_class);
            ASSERT_EQ(NSFItemSetText(note, "Form", d.form, 0xFFFF), NOERROR);
            ASSERT_EQ(NSFItemSetNumber(note, "Price", &d.price), NOERROR);
            ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
            NOTEID id = 0;
            NSFNoteGetInfo(note, _NOTE_ID, &id);
            ids_.push_back(id);
            NSFNoteClose(note);
        }
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp fails, and db_ can still be null then.
        if (db_) NSFDbClose(db_);
    }

    // The ids a search with the formula selects, in the table's order.
    std::vector<NOTEID> Select(const char* formula, WORD noteClass, STATUS* status = nullptr) {
        // Without a formula the handle stays null, and the search selects by note class alone.
        FORMULAHANDLE compiled = NULLHANDLE;
        if (formula) {
            EXPECT_EQ(NSFFormulaCompile(nullptr, 0, formula, static_cast<WORD>(std::strlen(formula)), &compiled,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                      NOERROR);
        }
        DHANDLE table = NULLHANDLE;
        EXPECT_EQ(IDCreateTable(sizeof(NOTEID), &table), NOERROR);
        STATUS s = NSFSearch(db_, compiled, nullptr, 0, noteClass, nullptr, AddIDUnique, &table, nullptr);
        // With a status pointer the caller judges the result. Without one, a failed search fails
        // the test here.
        if (status) {
            *status = s;
        } else {
            EXPECT_EQ(s, NOERROR);
        }
        std::vector<NOTEID> found;
        NOTEID id;
        // TRUE starts at the first id, FALSE goes on from the one in id. An empty table ends the
        // loop before its first round.
        for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) found.push_back(id);
        // The table and the compiled formula belong to this function. One left behind would show
        // up in the handle count that the formula test compares.
        EXPECT_EQ(OSMemFree(table), NOERROR);
        if (compiled) OSMemFree(compiled);
        return found;
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    std::vector<NOTEID> ids_;
};

// Each case lists the expected notes as indexes into ids_. "Order" with a price above 10 picks
// only index 1, priced 20, as index 3 costs 1. The indexes are in ascending order, because the
// comparison is with the order of the table. An item that a note lacks compares equal to empty
// text, so the last case selects all four documents.
TEST_F(SearchTest, SelectionFormulasPickTheirDocuments) {
    struct Case {
        const char* formula;
        WORD noteClass;
        std::vector<int> documents;  // indexes into ids_
    } cases[] = {
        {"SELECT @All", NOTE_CLASS_DOCUMENT, {0, 1, 2, 3}},
        {nullptr, NOTE_CLASS_DOCUMENT, {0, 1, 2, 3}},
        {"SELECT Form = \"Memo\"", NOTE_CLASS_DOCUMENT, {0, 2}},
        {"SELECT Form = \"Order\" & Price > 10", NOTE_CLASS_DOCUMENT, {1}},
        {"SELECT Price >= 20 | Form = \"Nothing\"", NOTE_CLASS_DOCUMENT, {1, 2}},
        {"SELECT @Contains(Form; \"em\")", NOTE_CLASS_DOCUMENT, {0, 2}},
        {"SELECT Price > 1000", NOTE_CLASS_DOCUMENT, {}},
        {"SELECT Form = \"Memo\"", NOTE_CLASS_FORM, {4}},
        {"SELECT Form = \"Memo\"", NOTE_CLASS_DOCUMENT | NOTE_CLASS_FORM, {0, 2, 4}},
        // Fails on every note (text against a number): selects none.
        {"SELECT Form > 3", NOTE_CLASS_DOCUMENT, {}},
        {"SELECT Missing = \"\"", NOTE_CLASS_DOCUMENT, {0, 1, 2, 3}},
    };
    int handles = PlatformTestLiveHandleCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula ? c.formula : "(no formula)");
        std::vector<NOTEID> expected;
        for (int i : c.documents) expected.push_back(ids_[i]);
        EXPECT_EQ(Select(c.formula, c.noteClass), expected);
    }
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
    EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
}

TEST_F(SearchTest, MatchesCarryTheNoteAndTheActionCanStopTheSearch) {
    std::vector<SEARCH_MATCH> matches;
    auto collect = [](void* parameter, SEARCH_MATCH* match, ITEM_TABLE* summary) -> STATUS {
        EXPECT_NE(summary, nullptr);
        // The match is copied, so its fields can be checked once the search is over.
        static_cast<std::vector<SEARCH_MATCH>*>(parameter)->push_back(*match);
        return NOERROR;
    };
    // Starts as zero, so a nonzero value afterwards shows that the search filled it in.
    TIMEDATE until = {{0, 0}};
    ASSERT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, collect, &matches, &until),
              NOERROR);
    ASSERT_EQ(matches.size(), 4u);
    EXPECT_NE(until.Innards[1], 0u);
    DBREPLICAINFO replica;
    ASSERT_EQ(NSFDbReplicaInfoGet(db_, &replica), NOERROR);
    for (size_t i = 0; i < matches.size(); ++i) {
        EXPECT_EQ(matches[i].ID.NoteID, ids_[i]);
        EXPECT_EQ(matches[i].NoteClass, NOTE_CLASS_DOCUMENT);
        EXPECT_EQ(matches[i].SERetFlags & SE_FMATCH, SE_FMATCH);
        // The match names its database by the replica id. Its ID.Note is the time of modification,
        // while the note's own originator id is in OriginatorID.
        EXPECT_EQ(std::memcmp(&matches[i].ID.File, &replica.ID, sizeof replica.ID), 0);
        ORIGINATORID oid;
        TIMEDATE modified;
        ASSERT_EQ(NSFDbGetNoteInfo(db_, ids_[i], &oid, &modified, nullptr), NOERROR);
        EXPECT_EQ(std::memcmp(&matches[i].OriginatorID, &oid, sizeof oid), 0);
        EXPECT_EQ(std::memcmp(&matches[i].ID.Note, &modified, sizeof modified), 0);
    }

    int calls = 0;
    // Four documents would match, but the search ends after two calls and returns the action's
    // status unchanged. No note may stay open after such an early end.
    EXPECT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, StopAtSecond, &calls, nullptr),
              0x1234);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
}

TEST_F(SearchTest, SinceSkipsNotesModifiedBefore) {
    // This time lies after the notes just written, so none qualifies. The one further down lies
    // before them, so all four do. Both searches fill the same vector, and the count of 4 holds
    // because the first adds nothing.
    TIMEDATE later = {{0, 0x00FFFFFE}};
    std::vector<SEARCH_MATCH> matches;
    auto collect = [](void* parameter, SEARCH_MATCH* match, ITEM_TABLE*) -> STATUS {
        static_cast<std::vector<SEARCH_MATCH>*>(parameter)->push_back(*match);
        return NOERROR;
    };
    ASSERT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, &later, collect, &matches, nullptr), NOERROR);
    EXPECT_TRUE(matches.empty());
    TIMEDATE earlier = {{0, 1}};
    ASSERT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, &earlier, collect, &matches, nullptr),
              NOERROR);
    EXPECT_EQ(matches.size(), 4u);
}

// The same table is passed to each refused search and must still be empty at the end, so no call
// got as far as inserting an id.
TEST_F(SearchTest, BadArgumentsAreRefused) {
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(IDCreateTable(4, &table), NOERROR);
    EXPECT_EQ(NSFSearch(0x80777777UL, NULLHANDLE, nullptr, 0, 1, nullptr, AddIDUnique, &table, nullptr),
              ERR_BAD_DB_HANDLE);
    EXPECT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, 1, nullptr, nullptr, &table, nullptr), ERR_BAD_PARAMETER);
    // A memory handle that holds no compiled formula, and one that is gone.
    DHANDLE notFormula = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, 40, &notFormula), NOERROR);
    // The 11 bytes are the formula's source text, not its compiled form. The handle itself is
    // valid, so the search has to look at the contents to refuse it.
    std::memcpy(OSLockObject(notFormula), "SELECT @All", 11);
    OSUnlockObject(notFormula);
    EXPECT_EQ(NSFSearch(db_, notFormula, nullptr, 0, 1, nullptr, AddIDUnique, &table, nullptr),
              ERR_FORMULA_NOT_COMPILED);
    OSMemFree(notFormula);
    // The same handle after it was freed gives a different status, as there is no memory left to
    // examine.
    EXPECT_EQ(NSFSearch(db_, notFormula, nullptr, 0, 1, nullptr, AddIDUnique, &table, nullptr), ERR_BAD_HANDLE);
    NOTEID id;
    EXPECT_FALSE(IDScan(table, TRUE, &id));
    OSMemFree(table);
}

}  // namespace
