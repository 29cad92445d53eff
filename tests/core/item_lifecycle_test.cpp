// The rich text item's life: every connect, blank items, chunks on it,
// Commit, Save, CleanupTraces and destruction, on the stand-in databases.
#include "core/item.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/message_capture.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

// The whole content of a freshly made rich text item. Tests compare an item's values with a
// one-element vector of this, so a leftover old value or a second blank one fails as surely as
// wrong bytes do.
const StoredValue kBlank{TYPE_COMPOSITE, BlankRichTextValue()};

// The text comes last, after a paragraph definition and the reference to it.
// SaveCommitsCachedRecords walks to the end of the loaded list and relies on finding the text
// record there.
Bytes SomeRecords(const std::string& text) {
    return cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text(text)});
}

// The records of all values back to back: what survives a re-split.
Bytes Concatenated(const std::vector<StoredValue>& values) {
    // Type words are left out and value boundaries vanish, so 70 records stored as 30 and 40
    // compare equal to the same 70 split elsewhere.
    Bytes all;
    for (const StoredValue& value : values) all.insert(all.end(), value.bytes.begin(), value.bytes.end());
    return all;
}

// The session's list mixes the chunks of its items, so the owner pointer decides what counts. A
// chunk that was detached, with a null item, stays in the list but is not counted here.
int ChunksOf(LSXLsiSession* session, TarvoRTItem* item) {
    int count = 0;
    for (TarvoRTChunk* chunk = session->rtchunk_list; chunk; chunk = chunk->next) count += chunk->item == item;
    return count;
}

// Gives a test a session, a message capture and an open database "rt.nsf". The tests store notes
// through the helpers, run an item against them, and compare open note and database counts with
// the baselines, so a handle that leaks or is closed twice shows up as a count that is off.
class ItemLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<LSXLsiSession>();
        capture_.Start();
        ASSERT_EQ(NSFDbCreate("rt.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("rt.nsf", &db_), NOERROR);
        // Both baselines are taken after the fixture opened its own database. An item that opens
        // the same file for itself therefore shows as databases_ + 1, and a note a test opens with
        // Open() has to be allowed for on top of notes_.
        notes_ = PlatformTestOpenNoteCount();
        databases_ = PlatformTestOpenDatabaseCount();
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT may leave a failure armed. It is disarmed first
        // so that it cannot strike during the closing below.
        PlatformTestResetFailures();
        session_.reset();
        // The handle is still null when SetUp stopped before the open succeeded, and then there is
        // nothing to close.
        if (db_) NSFDbClose(db_);
        capture_.Stop();
        // Compared with zero and not with the baselines, because the fixture's own database is
        // closed by now as well. A note that a test opened and forgot to close fails here.
        EXPECT_EQ(PlatformTestOpenNoteCount(), 0);
        EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
    }

    // Appending under a name that exists adds another value after the earlier ones and replaces
    // nothing, which is how the tests build items of several values. A failed ASSERT leaves this
    // helper only, not the test that called it.
    static void AppendValue(NOTEHANDLE note, const char* name, WORD type, const Bytes& bytes) {
        ASSERT_EQ(NSFItemAppend(note, 0, name, static_cast<WORD>(std::strlen(name)), type, bytes.data(),
                                static_cast<DWORD>(bytes.size())),
                  NOERROR);
    }

    // A stored document with the values of its items.
    struct ItemSpec {
        const char* name;
        WORD type;
        Bytes bytes;
    };
    // Builds a note in memory, stores it and closes it, so that later opens start from the
    // database. It returns a value, which rules out ASSERT; a failed step is recorded and the
    // helper runs on. The title goes into "$TITLE", by which the design connects find their note.
    NOTEID StoreNote(const std::vector<ItemSpec>& items, WORD noteClass = NOTE_CLASS_DOCUMENT,
                     const char* title = nullptr) {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
        if (title) NSFItemSetText(note, "$TITLE", title, 0xFFFF);
        for (const ItemSpec& item : items) AppendValue(note, item.name, item.type, item.bytes);
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NOTEID id = 0;
        // Read after the update, since a new note gets its id when it is first stored.
        // SaveStoresTheDesignNote checks the same rule from the item's side.
        NSFNoteGetInfo(note, _NOTE_ID, &id);
        NSFNoteClose(note);
        return id;
    }
    // Each element becomes a separate value of "Body", in the order given: two elements make an
    // item of two values, not one value of double length.
    NOTEID StoreBody(std::initializer_list<Bytes> values) {
        std::vector<ItemSpec> items;
        for (const Bytes& value : values) items.push_back({"Body", TYPE_COMPOSITE, value});
        return StoreNote(items);
    }

    // Opens the note afresh, so it sees what reached the database. ItemValues on an item's
    // note_handle sees the open note instead, including changes not saved yet; tests of Save
    // depend on the difference.
    std::vector<StoredValue> Stored(NOTEID id, const char* name) {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
        std::vector<StoredValue> values = ItemValues(note, name);
        NSFNoteClose(note);
        return values;
    }

    // The caller owns the handle and closes it with NSFNoteClose. An item connected to it through
    // a back-end connect only borrows it.
    NOTEHANDLE Open(NOTEID id) {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
        return note;
    }

    // The item links itself into the session's list on construction, and its destructor takes it
    // out again. The caller deletes it, normally before checking the open counts, because the
    // delete is what closes the note an item owns.
    TarvoRTItem* NewItem() { return new TarvoRTItem(session_.get()); }

    // The one message of a put-back that failed, on the handler and in the
    // server log.
    static void ExpectNotRestored(const std::string& item) {
        const std::string text = "DOVRA: Item " + item + " could not be restored";
        // The whole list is compared, so a second message fails as well. A test that provokes
        // several failures has to clear the captured messages in between.
        EXPECT_EQ(CapturedMessages(), std::vector<std::string>{text});
        // Without a line the index below would be -1, hence the ASSERT. The log line is searched
        // rather than compared, so it may carry more than the message.
        ASSERT_GT(PlatformTestLogLineCount(), 0);
        EXPECT_NE(std::string(PlatformTestLogLine(PlatformTestLogLineCount() - 1)).find(text), std::string::npos);
    }

    // Declared first, so it is built before the session and the capture and destroyed after them.
    ScratchDataDir dir_;
    std::unique_ptr<LSXLsiSession> session_;
    MessageCapture capture_;
    DBHANDLE db_ = NULLHANDLE;
    int notes_ = 0;
    int databases_ = 0;
};

TEST_F(ItemLifecycleTest, NewItemHasItsDefaults) {
    TarvoRTItem* item = NewItem();
    EXPECT_EQ(session_->rtitem_list, item);
    EXPECT_STREQ(item->ActionHotspotFont, "DARKGREEN +UNDERLINE");
    EXPECT_STREQ(item->URLFont, "BLUE +UNDERLINE");
    EXPECT_STREQ(item->PopUpFont, "Highlight");
    EXPECT_STREQ(item->ImportExportFile, "default.cd");
    EXPECT_EQ(item->AutoDecrypt, 1);
    EXPECT_EQ(item->CacheLinkMatching, 1);
    EXPECT_EQ(item->DefaultTableWidth, 8640);
    EXPECT_EQ(item->internal->face_count, BUILTIN_FACE_COUNT);
    EXPECT_EQ(item->internal->cdtext_template.Header.Signature, 0xFF85);
    EXPECT_EQ(item->internal->cdtext_template.FontID, 0x0A000001u);
    EXPECT_EQ(global_client_preference, 1);
    delete item;
    // The list head is null again because the destructor unlinked the only item.
    EXPECT_EQ(session_->rtitem_list, nullptr);
}

TEST_F(ItemLifecycleTest, ConnectOwnsTheNoteItOpens) {
    NOTEID id = StoreBody({SomeRecords("Hello")});
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    EXPECT_EQ(item->IsConnected, 1);
    EXPECT_EQ(item->note_id, id);
    EXPECT_STREQ(item->server, "");
    EXPECT_STREQ(item->database, "rt.nsf");
    EXPECT_STREQ(item->item_name, "Body");
    // The item opens a database handle of its own, even though the fixture already has the same
    // file open, so both counts rise by one.
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_ + 1);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases_ + 1);
    // Connecting again releases the first note instead of leaking it.
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_ + 1);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases_ + 1);
    delete item;
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases_);
}

TEST_F(ItemLifecycleTest, ConnectToMissingItem) {
    NOTEID id = StoreNote({{"Other", TYPE_TEXT, Bytes{'x'}}});
    TarvoRTItem* item = NewItem();
    // A missing item is not an error: the connect answers NOERROR and leaves the note open but the
    // item unconnected. Callers have to look at IsConnected, not just at the status.
    EXPECT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    EXPECT_EQ(item->IsConnected, 0);
    EXPECT_TRUE(ItemValues(item->note_handle, "Body").empty());

    // With the create flag set, the same call adds a blank value and connects.
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 1, nullptr), NOERROR);
    EXPECT_EQ(item->IsConnected, 1);
    EXPECT_EQ(ItemValues(item->note_handle, "Body"), std::vector<StoredValue>{kBlank});
    delete item;
}

TEST_F(ItemLifecycleTest, ConnectNameRules) {
    NOTEID id = StoreBody({SomeRecords("Hello")});
    // Too long for a server name and for an item name alike. The first is replaced by an empty
    // name and the connect goes on; the second stops it.
    const std::string tooLong(257, 'n');
    // The returned status and the extended error are listed apart because they can differ: with an
    // empty database name the failed open decides the status, while extended_error still says
    // 20013.
    struct Case {
        const char* server;
        const char* database;
        const char* item;
        STATUS status;
        WORD extended;
        WORD connected;
    } cases[] = {
        {tooLong.c_str(), "rt.nsf", "Body", NOERROR, 0, 1},  // a bad server is just ""
        {"", "rt.nsf", "", STATUS_INTERRUPTED, 20013, 0},
        {"", "rt.nsf", tooLong.c_str(), STATUS_INTERRUPTED, 20013, 0},
        {"", "", "Body", STATUS_BAD_ARGUMENT, 20013, 0},  // the open itself fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.database) + "/" + c.item);
        TarvoRTItem* item = NewItem();
        EXPECT_EQ(item->Connect(c.server, c.database, id, c.item, 0, nullptr), c.status);
        EXPECT_EQ(item->extended_error, c.extended);
        EXPECT_EQ(item->IsConnected, c.connected);
        EXPECT_STREQ(item->server, "");
        delete item;
    }
    // The extended error stays: a later good connect connects and still reports it.
    TarvoRTItem* item = NewItem();
    EXPECT_EQ(item->Connect("", "rt.nsf", id, "", 0, nullptr), STATUS_INTERRUPTED);
    // The item name is good this time and the connect works, yet the status repeats the earlier
    // name error. A load's leftover error is treated differently; see
    // ConnectAfterAFailedLoadReportsItsOwnWork.
    EXPECT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), STATUS_INTERRUPTED);
    EXPECT_EQ(item->IsConnected, 1);
    delete item;
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_);
}

TEST_F(ItemLifecycleTest, ConnectOpenFailureKeepsNothingOpen) {
    TarvoRTItem* item = NewItem();
    // The create flag is set, but it concerns the item and not the database: a missing file is not
    // made. The same status is returned and kept in last_status.
    EXPECT_EQ(item->Connect("", "missing.nsf", 4, "Body", 1, nullptr), ERR_DB_NOT_FOUND);
    EXPECT_EQ(item->last_status, ERR_DB_NOT_FOUND);
    EXPECT_EQ(item->IsConnected, 0);
    EXPECT_EQ(item->note_handle, NULLHANDLE);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases_);
    delete item;
}

TEST_F(ItemLifecycleTest, CreateMakesOrReplacesTheItem) {
    NOTEID id = StoreBody({SomeRecords("one"), SomeRecords("two")});
    std::vector<StoredValue> original = Stored(id, "Body");
    ASSERT_EQ(original.size(), 2u);
    TarvoRTItem* item = NewItem();
    // Without replace an existing item is kept with both of its values.
    ASSERT_EQ(item->Create("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    EXPECT_EQ(item->IsConnected, 1);
    EXPECT_EQ(ItemValues(item->note_handle, "Body"), original);

    // With replace the two old values give way to a single blank one.
    ASSERT_EQ(item->Create("", "rt.nsf", id, "Body", 1, nullptr), NOERROR);
    EXPECT_EQ(ItemValues(item->note_handle, "Body"), std::vector<StoredValue>{kBlank});

    // A missing item is made even with the replace flag at 0. This is where Create differs from
    // Connect, which leaves a missing item alone unless told to create it.
    ASSERT_EQ(item->Create("", "rt.nsf", id, "Fresh", 0, nullptr), NOERROR);
    EXPECT_EQ(item->IsConnected, 1);
    EXPECT_EQ(ItemValues(item->note_handle, "Fresh"), std::vector<StoredValue>{kBlank});

    // A failed Create also ends the connection the item had from the call before.
    EXPECT_EQ(item->Create("", "missing.nsf", id, "Body", 1, nullptr), ERR_DB_NOT_FOUND);
    EXPECT_EQ(item->IsConnected, 0);
    delete item;
}

TEST_F(ItemLifecycleTest, CopyItemChecksNamesAndReopens) {
    NOTEID id = StoreBody({SomeRecords("one")});
    TarvoRTItem* item = NewItem();
    // The name checks come back as the extended code itself, not as STATUS_INTERRUPTED, which is
    // what Connect returns for a bad item name.
    EXPECT_EQ(item->CopyItem("", "", id, "Body", 0), 20013);
    EXPECT_EQ(item->CopyItem("", "rt.nsf", id, nullptr, 0), 20013);
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    EXPECT_EQ(item->CopyItem("", "other.nsf", id, "Body", 0), NOERROR);  // the stored names are used
    // The copy leaves the note open but the item unconnected. The count one line further on shows
    // that the note of the earlier connect was closed when this one was opened.
    EXPECT_EQ(item->IsConnected, 0);
    EXPECT_NE(item->note_handle, NULLHANDLE);
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_ + 1);
    delete item;
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_);
}

TEST_F(ItemLifecycleTest, BlankItemFailureLeavesTheItemAsItWas) {
    NOTEID id = StoreBody({SomeRecords("one"), SomeRecords("two")});
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    std::vector<StoredValue> original = ItemValues(item->note_handle, "Body");
    // The old values are gone when the append fails: they are put back.
    PlatformTestResetFailures();
    // The blank value is the first append of the call, and by then the old values are deleted.
    // Appends 2 and 3 succeed and put the two old values back in order.
    PlatformTestFailItemAppend(1);
    EXPECT_EQ(item->CreateBlankRichTextItem(), ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_EQ(ItemValues(item->note_handle, "Body"), original);
    EXPECT_TRUE(CapturedMessages().empty());

    // The put-back's first append fails too, once: tried again, put back.
    PlatformTestFailItemAppends(1, 2);
    EXPECT_EQ(item->CreateBlankRichTextItem(), ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 2);
    PlatformTestResetFailures();
    EXPECT_EQ(ItemValues(item->note_handle, "Body"), original);
    EXPECT_TRUE(CapturedMessages().empty());
    // It fails every time it is tried: reported, and the append's own
    // failure returned; no value is put back out of its order.
    PlatformTestClearLog();
    // Append 1 is the blank value, and 2 to 4 are the three tries of the first old value. A fifth
    // append would succeed, so the empty item below proves that the second old value was not tried
    // once the first was lost.
    PlatformTestFailItemAppends(1, 4);
    EXPECT_EQ(item->CreateBlankRichTextItem(), ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 4);
    PlatformTestResetFailures();
    ExpectNotRestored("Body");
    EXPECT_EQ(ItemValues(item->note_handle, "Body"), std::vector<StoredValue>{});
    CapturedMessages().clear();
    // Rebuilds the lost item by hand, because the allocation rounds below need the original values
    // to start from.
    for (const StoredValue& value : original)
        ASSERT_EQ(NSFItemAppend(item->note_handle, 0, "Body", 4, value.type, value.bytes.data(), value.bytes.size()),
                  NOERROR);
    ASSERT_EQ(ItemValues(item->note_handle, "Body"), original);

    int failures = 0;
    // Round n makes the nth allocation of the call fail. The first round that succeeds has gone
    // past the last allocation and ends the sweep. A failed round must leave the item intact,
    // since the next one starts from what it left.
    for (int n = 1; n < 20; ++n) {
        PlatformTestFailAllocation(n);
        STATUS status = item->CreateBlankRichTextItem();
        // Disarmed before the values are read, so that an allocation made by the checks cannot
        // take the failure meant for the call.
        PlatformTestFailAllocation(0);
        if (status == NOERROR) break;
        ++failures;
        EXPECT_EQ(status, ERR_MEMORY);
        EXPECT_EQ(ItemValues(item->note_handle, "Body"), original) << "failure " << n;
    }
    // Guards against a sweep that tested nothing because the first round already succeeded.
    EXPECT_GT(failures, 0);
    EXPECT_EQ(ItemValues(item->note_handle, "Body"), std::vector<StoredValue>{kBlank});
    delete item;
}

TEST_F(ItemLifecycleTest, BackendConnectBorrowsTheCallersNote) {
    NOTEID id = StoreBody({SomeRecords("Hello")});
    NOTEHANDLE note = Open(id);
    // Counted after the test opened its note. A borrowing item must leave this number alone, both
    // while it is connected and when it is deleted.
    int notes = PlatformTestOpenNoteCount();
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    EXPECT_EQ(item->IsConnected, 1);
    EXPECT_EQ(item->note_handle, note);
    // The caller passes just a note handle; the database handle, note id and database name are
    // worked out from it.
    EXPECT_EQ(item->db_handle, db_);
    EXPECT_EQ(item->note_id, id);
    EXPECT_STREQ(item->database, "rt.nsf");
    EXPECT_EQ(item->internal->borrowed, 1u);
    // A back-end connect also makes a chunk over the whole item. A front-end connect does not, as
    // DefineChunkNeedsAConnectedItemAndADefinition shows with its empty chunk list.
    ASSERT_NE(item->default_chunk, nullptr);
    EXPECT_STREQ(item->default_chunk->definition, "Everything");
    // Connecting again reuses the default chunk and opens nothing.
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    EXPECT_EQ(ChunksOf(session_.get(), item), 1);
    delete item;
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes);
    EXPECT_TRUE(NSFItemIsPresent(note, "Body", 4));  // still usable
    NSFNoteClose(note);
}

// A back-end connect to the note the item opened itself keeps it open and
// owned: it is closed once, when the item goes.
TEST_F(ItemLifecycleTest, BackendConnectToItsOwnNoteKeepsItOwned) {
    NOTEID id = StoreNote({{"Body", TYPE_COMPOSITE, SomeRecords("one")},
                           {"Other", TYPE_COMPOSITE, SomeRecords("two")}});
    TarvoRTItem* owner = NewItem();
    TarvoRTItem* inner = NewItem();
    ASSERT_EQ(owner->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    NOTEHANDLE note = owner->note_handle;
    // The handle passed in is the one the item already owns. Releasing the old note first, as a
    // connect to a different note does, would close the very note being connected to.
    ASSERT_EQ(owner->ConnectBackend(note, "Other", 0), NOERROR);
    EXPECT_EQ(owner->IsConnected, 1);
    EXPECT_EQ(owner->note_handle, note);
    EXPECT_EQ(owner->internal->borrowed, 0u);
    EXPECT_EQ(owner->note_id, id);
    EXPECT_TRUE(NSFItemIsPresent(note, "Other", 5));
    ASSERT_EQ(owner->CreateBackend(note, "New", 0), NOERROR);
    EXPECT_EQ(owner->internal->borrowed, 0u);

    inner->ConnectBackendInternal(owner, "Body");
    ASSERT_EQ(inner->IsConnected, 1);
    // A circle: the owner connects through an item that merely borrows the owner's note. Ownership
    // must stay where it was, or the note would be left without anyone to close it, and the
    // borrower must stay connected.
    owner->ConnectBackendInternal(inner, "Other");  // inner borrows owner's note
    EXPECT_EQ(owner->IsConnected, 1);
    EXPECT_EQ(owner->internal->borrowed, 0u);
    EXPECT_EQ(inner->IsConnected, 1);
    // Moving to another item of its own note through itself.
    owner->ConnectBackendInternal(owner, "Body");
    EXPECT_EQ(owner->IsConnected, 1);
    EXPECT_STREQ(owner->item_name, "Body");
    EXPECT_EQ(owner->note_handle, note);
    EXPECT_EQ(owner->internal->borrowed, 0u);
    // Closes the note, once, and disconnects the borrower, which would otherwise keep a dead
    // handle. The borrower can then be deleted in its own time.
    delete owner;
    EXPECT_EQ(inner->IsConnected, 0);
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases_);
    delete inner;
}

// A back-end connect after a front-end one closes the note the item opened;
// a front-end connect after a back-end one leaves the borrowed note open.
TEST_F(ItemLifecycleTest, SwitchingBetweenOwnedAndBorrowedNotes) {
    NOTEID first = StoreBody({SomeRecords("one")});
    NOTEID second = StoreBody({SomeRecords("two")});
    NOTEHANDLE note = Open(second);
    // Taken with the test's note open and the item still unconnected, so + 1 below means the note
    // or database the item opened for itself.
    int notes = PlatformTestOpenNoteCount();
    int databases = PlatformTestOpenDatabaseCount();
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->Connect("", "rt.nsf", first, "Body", 0, nullptr), NOERROR);
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes + 1);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases + 1);
    // Switching to the caller's note closes the item's own note and database at once, not just
    // when the item is deleted.
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    EXPECT_EQ(item->internal->borrowed, 1u);
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases);
    // The other direction: the item opens its own note again and lets go of the borrowed one
    // without closing it.
    ASSERT_EQ(item->Connect("", "rt.nsf", first, "Body", 0, nullptr), NOERROR);
    EXPECT_EQ(item->internal->borrowed, 0u);
    EXPECT_TRUE(NSFItemIsPresent(note, "Body", 4));
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes + 1);
    delete item;
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases);
    NSFNoteClose(note);
}

// When the blank item cannot be made, the connects that make it say so: a
// failure status, unconnected, and the note's item as it was.
TEST_F(ItemLifecycleTest, ConnectsReportABlankItemThatCannotBeMade) {
    NOTEID id = StoreBody({SomeRecords("one")});
    // Has a title but no "$Body", so ConnectForm has to make a blank one and can fail in doing so.
    StoreNote({}, NOTE_CLASS_FORM, "Design");
    // Both back-end cases work on this one open note. The front-end cases open the stored note for
    // themselves and do not save it, so "Fresh" made by one case is missing again for the next.
    NOTEHANDLE note = Open(id);
    const std::vector<StoredValue> body = Stored(id, "Body");
    // The before field is what the item must still hold after a failed run: nothing where it was
    // missing, the stored values where it was to be replaced.
    struct Case {
        const char* name;
        const char* item;
        std::vector<StoredValue> before;
        std::function<STATUS(TarvoRTItem*)> run;
    } cases[] = {
        {"Connect creating a missing item", "Fresh", {},
         [&](TarvoRTItem* item) { return item->Connect("", "rt.nsf", id, "Fresh", 1, nullptr); }},
        {"Create with replace", "Body", body,
         [&](TarvoRTItem* item) { return item->Create("", "rt.nsf", id, "Body", 1, nullptr); }},
        {"Create of a missing item", "Fresh", {},
         [&](TarvoRTItem* item) { return item->Create("", "rt.nsf", id, "Fresh", 0, nullptr); }},
        {"CreateBackend with replace", "Body", body,
         [&](TarvoRTItem* item) { return item->CreateBackend(note, "Body", 1); }},
        {"ConnectBackend creating a missing item", "Fresh", {},
         [&](TarvoRTItem* item) { return item->ConnectBackend(note, "Fresh", 1); }},
        {"ConnectForm without $Body", "$Body", {},
         [&](TarvoRTItem* item) { return item->ConnectForm("", "rt.nsf", "Design", nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarvoRTItem* item = NewItem();
        PlatformTestResetFailures();
        PlatformTestFailItemAppend(1);
        EXPECT_EQ(c.run(item), ERR_MEMORY);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        PlatformTestResetFailures();
        EXPECT_EQ(item->IsConnected, 0);
        EXPECT_EQ(item->default_chunk, nullptr);
        // After a failure the item may or may not still have a note open. The values can be
        // checked only if it does.
        if (item->note_handle) {
            EXPECT_EQ(ItemValues(item->note_handle, c.item), c.before);
        }
        int failures = 0;
        // The same item object is used for round after round, so this also checks that a failed
        // connect leaves it fit for the next try. The success that ends the sweep must give
        // exactly one blank value.
        for (int n = 1; n < 30; ++n) {
            PlatformTestFailAllocation(n);
            STATUS status = c.run(item);
            PlatformTestFailAllocation(0);
            if (status == NOERROR) {
                EXPECT_EQ(item->IsConnected, 1);
                EXPECT_EQ(ItemValues(item->note_handle, c.item), std::vector<StoredValue>{kBlank});
                break;
            }
            ++failures;
            EXPECT_EQ(item->IsConnected, 0) << "failure " << n;
            if (item->note_handle) {
                EXPECT_EQ(ItemValues(item->note_handle, c.item), c.before) << "failure " << n;
            }
        }
        EXPECT_GT(failures, 0);
        delete item;
    }
    NSFNoteClose(note);
}

TEST_F(ItemLifecycleTest, BackendConnectRefusesWhatIsNotRichText) {
    NOTEID id = StoreNote({{"Plain", TYPE_TEXT, Bytes{'h', 'i'}}, {"Mime", TYPE_MIME_PART, Bytes{0, 0}}});
    NOTEHANDLE note = Open(id);
    TarvoRTItem* item = NewItem();
    // The create flag must not overwrite an item that exists with another type. The status is
    // NOERROR all the same; the refusal shows in IsConnected and in the message, whose 1280 is
    // TYPE_TEXT, 0x0500, in decimal.
    EXPECT_EQ(item->ConnectBackend(note, "Plain", 1), NOERROR);
    EXPECT_EQ(item->IsConnected, 0);
    EXPECT_EQ(item->default_chunk, nullptr);
    const std::string text = "Cannot connect to item of type 1280.  Not rich text!";
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{text});
    ASSERT_GT(PlatformTestLogLineCount(), 0);
    EXPECT_NE(std::string(PlatformTestLogLine(PlatformTestLogLineCount() - 1)).find(text), std::string::npos);
    // A MIME part that cannot be converted stays as it is, with the reason.
    EXPECT_EQ(item->ConnectBackend(note, "Mime", 1), STATUS_INTERRUPTED);
    EXPECT_EQ(item->IsConnected, 0);
    EXPECT_EQ(ItemValues(note, "Mime").size(), 1u);
    EXPECT_EQ(item->ConnectBackend(NULLHANDLE, "Body", 1), STATUS_BAD_ARGUMENT);
    delete item;
    NSFNoteClose(note);
}

TEST_F(ItemLifecycleTest, BackendConnectReportsNoStaleStatus) {
    NOTEID id = StoreBody({SomeRecords("Hello")});
    NOTEHANDLE note = Open(id);
    TarvoRTItem* item = NewItem();
    // Leaves ERR_DB_NOT_FOUND on the item. The back-end connect that follows has to answer for
    // itself and not return this old status.
    ASSERT_EQ(item->Connect("", "missing.nsf", id, "Body", 0, nullptr), ERR_DB_NOT_FOUND);
    EXPECT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    EXPECT_EQ(item->IsConnected, 1);
    // Failed again on purpose: the successful connect in between would otherwise have left nothing
    // stale for CreateBackend to trip over.
    ASSERT_EQ(item->Connect("", "missing.nsf", id, "Body", 0, nullptr), ERR_DB_NOT_FOUND);
    EXPECT_EQ(item->CreateBackend(note, "Body", 0), NOERROR);
    EXPECT_EQ(item->IsConnected, 1);
    delete item;
    NSFNoteClose(note);
}

// A load stopped by a corrupt record leaves its extended error on the item;
// a later connect to a good note still answers for its own work only.
TEST_F(ItemLifecycleTest, ConnectAfterAFailedLoadReportsItsOwnWork) {
    Bytes corrupt = SomeRecords("bad");
    // Appended after good records, this one claims a length of 400 but brings four bytes of data,
    // so the fault is met in the middle of a load.
    cdbytes::AppendRecord(corrupt, cdbytes::WordRecordClaiming(0xFF85, 400, Bytes{1, 2, 3, 4}));
    NOTEID bad = StoreBody({corrupt});
    NOTEID good = StoreBody({SomeRecords("good")});
    NOTEHANDLE badNote = Open(bad);
    NOTEHANDLE goodNote = Open(good);
    struct Case {
        const char* name;
        std::function<STATUS(TarvoRTItem*)> connect;
        bool makesDefaultChunk;
    } cases[] = {
        {"Connect", [&](TarvoRTItem* item) { return item->Connect("", "rt.nsf", good, "Body", 0, nullptr); }, false},
        {"Create", [&](TarvoRTItem* item) { return item->Create("", "rt.nsf", good, "Body", 0, nullptr); }, false},
        {"ConnectBackend", [&](TarvoRTItem* item) { return item->ConnectBackend(goodNote, "Body", 0); }, true},
        {"CreateBackend", [&](TarvoRTItem* item) { return item->CreateBackend(goodNote, "Body", 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarvoRTItem* item = NewItem();
        // Connecting to the corrupt item succeeds, because the fault comes to light only when the
        // records are loaded on the next line.
        ASSERT_EQ(item->ConnectBackend(badNote, "Body", 0), NOERROR);
        // A load that fails still returns a storage object, with the reason in its status. Stored
        // in pending, it belongs to the item, and the connect under test has to cope with it.
        item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
        ASSERT_NE(item->internal->pending, nullptr);
        ASSERT_NE(item->internal->pending->status, NOERROR);
        // Remembered so that the test can tell both things apart: the connect returns NOERROR, and
        // the old extended error is neither cleared nor changed by it.
        const WORD left = item->extended_error;
        ASSERT_NE(left, 0);

        EXPECT_EQ(c.connect(item), NOERROR);
        EXPECT_EQ(item->IsConnected, 1);
        EXPECT_EQ(item->extended_error, left);  // kept, not reported again
        if (c.makesDefaultChunk) {
            ASSERT_NE(item->default_chunk, nullptr);
            EXPECT_EQ(item->default_chunk->item, item);
            EXPECT_STREQ(item->default_chunk->definition, "Everything");
        }
        delete item;
    }
    NSFNoteClose(badNote);
    NSFNoteClose(goodNote);
}

TEST_F(ItemLifecycleTest, ReconnectDropsPendingRecords) {
    NOTEID id = StoreBody({SomeRecords("Hello")});
    NOTEHANDLE note = Open(id);
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    // Loads the records the way a caching caller would leave them, waiting for a Commit.
    item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    ASSERT_NE(item->internal->pending, nullptr);
    ASSERT_NE(item->internal->pending->records, nullptr);
    // Even a reconnect to the same item of the same note throws the pending records away without
    // writing them. Changes worth keeping have to be committed before connecting again.
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    EXPECT_EQ(item->internal->pending, nullptr);
    delete item;
    NSFNoteClose(note);
}

TEST_F(ItemLifecycleTest, CreateBackendMakesOrReplacesTheItem) {
    NOTEID id = StoreBody({SomeRecords("one"), SomeRecords("two")});
    NOTEHANDLE note = Open(id);
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->CreateBackend(note, "Body", 0), NOERROR);
    EXPECT_EQ(ItemValues(note, "Body").size(), 2u);
    // Replacement removes both old values and leaves one blank, in the caller's note itself.
    // Nothing is stored until that note is updated.
    ASSERT_EQ(item->CreateBackend(note, "Body", 1), NOERROR);
    EXPECT_EQ(ItemValues(note, "Body"), std::vector<StoredValue>{kBlank});
    ASSERT_EQ(item->CreateBackend(note, "New", 0), NOERROR);
    EXPECT_EQ(item->IsConnected, 1);
    EXPECT_EQ(ItemValues(note, "New"), std::vector<StoredValue>{kBlank});
    EXPECT_EQ(item->CreateBackend(NULLHANDLE, "Body", 1), STATUS_BAD_ARGUMENT);
    delete item;
    NSFNoteClose(note);
}

TEST_F(ItemLifecycleTest, CopyBackendLeavesTheTargetAsItWasWhenTheCopyFails) {
    NOTEID id = StoreNote({{"Body", TYPE_COMPOSITE, SomeRecords("source")},
                           {"Copy", TYPE_COMPOSITE, SomeRecords("old")}});
    NOTEHANDLE note = Open(id);
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    std::vector<StoredValue> copy = ItemValues(note, "Copy");

    EXPECT_EQ(item->CopyBackend(NULLHANDLE, "Copy", 1), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(item->CopyBackend(note, "", 1), STATUS_BAD_ARGUMENT);
    // Item names are matched without regard to case, so "body" is the source itself. Replacing it
    // would destroy the records that are about to be copied.
    EXPECT_EQ(item->CopyBackend(note, "body", 1), STATUS_BAD_ARGUMENT);  // onto itself
    // A name whose 16-bit length would wrap to that of "Body".
    const std::vector<StoredValue> body = ItemValues(note, "Body");
    // The name has 4 + 65536 = 65540 characters, and 65540 modulo 65536 is 4. Cut to 16 bits it
    // would mean "Body", and the replace flag would wipe the source.
    EXPECT_EQ(item->CopyBackend(note, ("Body" + std::string(65536, 'x')).c_str(), 1), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ItemValues(note, "Body"), body);
    EXPECT_EQ(item->CopyBackend(note, "Copy", 0), NOERROR);              // exists, no replace
    EXPECT_EQ(ItemValues(note, "Copy"), copy);

    // The blank target cannot be appended: the old item is put back.
    PlatformTestResetFailures();
    PlatformTestFailItemAppend(1);
    EXPECT_EQ(item->CopyBackend(note, "Copy", 1), ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(ItemValues(note, "Copy"), copy);
    EXPECT_TRUE(CapturedMessages().empty());
    // Nothing can be appended after the blank target, the put-back neither:
    // reported, and the copy's own failure returned.
    PlatformTestResetFailures();
    // Append 1, the blank target, goes through. From append 2 on everything fails, so neither the
    // copied records nor the old values can be written.
    PlatformTestFailItemAppends(2, 1000);
    EXPECT_NE(item->CopyBackend(note, "Copy", 1), NOERROR);
    PlatformTestResetFailures();
    ExpectNotRestored("Copy");
    // The failed copy must leave no further item linked into the session: the list holds the
    // source item and nothing after it.
    EXPECT_EQ(session_->rtitem_list, item);
    EXPECT_EQ(item->next, nullptr);
    delete item;
    NSFNoteClose(note);
}

// Whichever appends fail, a failed copy either leaves the target as it was
// and says nothing, or reports the item once: no report for a target that
// was put back, and never two for one copy. The appends in order: the blank
// target, the copied value, the put-back of the old one (tried three times).
TEST_F(ItemLifecycleTest, CopyBackendReportsTheTargetOnlyWhenItIsLost) {
    // The target has two values so that a put-back which restores just one, or restores them in
    // the wrong order, is caught by the comparison.
    NOTEID id = StoreNote({{"Body", TYPE_COMPOSITE, SomeRecords("source")},
                           {"Copy", TYPE_COMPOSITE, SomeRecords("old")},
                           {"Copy", TYPE_COMPOSITE, SomeRecords("older")}});
    NOTEHANDLE note = Open(id);
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    const std::vector<StoredValue> copy = ItemValues(note, "Copy");
    ASSERT_EQ(copy.size(), 2u);

    struct Case {
        // The failing appends run from first to first + count - 1, counted from the start of the
        // copy.
        int first, count;
        bool restored;
    };
    // Trace of {2, 2}: append 1 writes the blank target, 2 fails on the copied value, 3 fails on
    // the first try of the old value, 4 repeats that try and succeeds, 5 writes the second old
    // value. With {2, 4} appends 3, 4 and 5 are the three tries, and the item is lost.
    const Case cases[] = {
        {1, 1, true},      // the blank target
        {1, 2, true},      // the blank target and the put-back once
        {1, 4, false},     // the blank target and every try of the put-back
        {1, 1000, false},  // everything
        {2, 1, true},      // the copied value
        {2, 2, true},      // the copied value and the put-back once
        {2, 4, false},     // the copied value and every try of the put-back
        {2, 1000, false},  // everything after the blank target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("appends " + std::to_string(c.first) + " to " + std::to_string(c.first + c.count - 1));
        CapturedMessages().clear();
        PlatformTestResetFailures();
        PlatformTestFailItemAppends(c.first, c.count);
        EXPECT_NE(item->CopyBackend(note, "Copy", 1), NOERROR);
        PlatformTestResetFailures();
        if (c.restored) {
            EXPECT_EQ(ItemValues(note, "Copy"), copy);
            EXPECT_TRUE(CapturedMessages().empty());
        } else {
            // What remains depends on the case, so the test asks only that it is not the complete
            // old item, and that this was reported.
            EXPECT_NE(ItemValues(note, "Copy"), copy);
            ExpectNotRestored("Copy");
        }
        // Puts the target back by hand, so that each case starts from the same two values whatever
        // the last one left.
        NSFItemDelete(note, "Copy", 4);  // whatever is left of it
        for (const StoredValue& value : copy) AppendValue(note, "Copy", value.type, value.bytes);
        ASSERT_EQ(ItemValues(note, "Copy"), copy);
    }
    delete item;
    NSFNoteClose(note);
}

// With nothing failing the copy replaces the target, or makes it.
TEST_F(ItemLifecycleTest, CopyBackendCopiesTheRecords) {
    NOTEID id = StoreNote({{"Body", TYPE_COMPOSITE, SomeRecords("source")},
                           {"Copy", TYPE_COMPOSITE, SomeRecords("old")}});
    NOTEHANDLE note = Open(id);
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    const std::vector<StoredValue> old = ItemValues(note, "Copy");
    EXPECT_EQ(item->CopyBackend(note, "Copy", 1), NOERROR);
    EXPECT_NE(ItemValues(note, "Copy"), old);
    EXPECT_FALSE(ItemValues(note, "Copy").empty());
    // With the replace flag at 0 a missing target is still made and filled; the flag matters only
    // when the target exists.
    EXPECT_EQ(item->CopyBackend(note, "Missing", 0), NOERROR);
    EXPECT_FALSE(ItemValues(note, "Missing").empty());
    EXPECT_TRUE(CapturedMessages().empty());
    delete item;
    NSFNoteClose(note);
}

TEST_F(ItemLifecycleTest, InternalConnectIsDisconnectedWithItsOwner) {
    NOTEID id = StoreNote({{"Body", TYPE_COMPOSITE, SomeRecords("one")},
                           {"$BodyPart", TYPE_COMPOSITE, SomeRecords("two")},
                           {"$ImageData", TYPE_COMPOSITE, SomeRecords("img")}});
    TarvoRTItem* unconnected = NewItem();
    TarvoRTItem* inner = NewItem();
    // The owner has no note to lend. The outcome is read from last_status and IsConnected.
    inner->ConnectBackendInternal(unconnected, "Body");
    EXPECT_EQ(inner->last_status, STATUS_NOT_OPENED);
    EXPECT_EQ(inner->IsConnected, 0);

    TarvoRTItem* owner = NewItem();
    ASSERT_EQ(owner->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    // "$ImageData" sets both flags. The next connect, to "$BodyPart", must clear image_data again,
    // so that flag follows the current item and does not stick from an earlier one.
    inner->ConnectBackendInternal(owner, "$ImageData");
    EXPECT_EQ(inner->internal->image_data, 1u);
    EXPECT_EQ(inner->internal->design_element, 1u);
    inner->ConnectBackendInternal(owner, "$BodyPart");
    EXPECT_EQ(inner->IsConnected, 1);
    EXPECT_EQ(inner->note_handle, owner->note_handle);
    EXPECT_EQ(inner->internal->design_element, 1u);
    EXPECT_EQ(inner->internal->image_data, 0u);
    ASSERT_NE(inner->default_chunk, nullptr);
    EXPECT_EQ(inner->default_chunk->item, inner);
    // A second chunk besides the default one, so that the owner's deletion below can be seen to
    // treat the two differently.
    TarvoRTChunk* chunk = inner->DefineChunk("Everything");
    ASSERT_NE(chunk, nullptr);
    // A name no item can have, whose length the platform's 16-bit name
    // lengths would wrap to that of "Body": neither connected nor blanked.
    TarvoRTItem* wrapped = NewItem();
    const std::string longName = "Body" + std::string(65536, 'x');
    // The length, 65540, would wrap to 4 and the name would pass for "Body".
    wrapped->ConnectBackendInternal(owner, longName.c_str());
    EXPECT_EQ(wrapped->IsConnected, 0);
    // Refused, although the item still carries the note. With a wrapped length this call would
    // have deleted the owner's "Body" and put a blank in its place.
    EXPECT_EQ(wrapped->CreateBlankRichTextItem(), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(ItemValues(owner->note_handle, "Body"), (std::vector<StoredValue>{{TYPE_COMPOSITE, SomeRecords("one")}}));
    delete wrapped;

    // The note closes with its owner, so the borrower must lose its handle in the same step. Left
    // connected, it would go on using a closed note.
    delete owner;
    EXPECT_EQ(inner->IsConnected, 0);
    EXPECT_EQ(inner->note_handle, NULLHANDLE);
    EXPECT_EQ(inner->DefineChunk("Everything"), nullptr);
    EXPECT_EQ(ChunksOf(session_.get(), inner), 0);  // the default chunk is detached, the other deleted
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), databases_);
    delete inner;
    delete unconnected;
}

using DesignConnect = STATUS (TarvoRTItem::*)(const char*, const char*, const char*, const char*);

TEST_F(ItemLifecycleTest, DesignConnectsOpenTheDesignNoteItem) {
    NOTEID design = StoreNote({}, NOTE_CLASS_FORM, "Design");
    struct Case {
        const char* method;
        // Pointers to members let one loop hold the seven methods to the same rules; they share a
        // signature and differ in the item they open.
        DesignConnect connect;
        const char* item;
        DWORD imageData;
    } cases[] = {
        {"ConnectForm", &TarvoRTItem::ConnectForm, "$Body", 0},
        {"ConnectFileResource", &TarvoRTItem::ConnectFileResource, "$FileData", 0},
        {"ConnectFrameSet", &TarvoRTItem::ConnectFrameSet, "$FrameSet", 0},
        {"ConnectImageResource", &TarvoRTItem::ConnectImageResource, "$ImageData", 1},
        {"ConnectPage", &TarvoRTItem::ConnectPage, "$Body", 0},
        {"ConnectSharedField", &TarvoRTItem::ConnectSharedField, "$Body", 0},
        {"ConnectSubform", &TarvoRTItem::ConnectSubform, "$Body", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        TarvoRTItem* item = NewItem();
        // The title is stored as "Design", so the lookup ignores case. One form-class note serves
        // all seven cases: no case saves, so each finds its item missing and has to make a blank
        // one.
        ASSERT_EQ((item->*c.connect)("", "rt.nsf", "design", nullptr), NOERROR);
        EXPECT_EQ(item->IsConnected, 1);
        EXPECT_EQ(item->note_id, design);
        EXPECT_STREQ(item->item_name, c.item);
        EXPECT_EQ(item->internal->design_element, 1u);
        EXPECT_EQ(item->internal->image_data, c.imageData);
        EXPECT_EQ(ItemValues(item->note_handle, c.item), std::vector<StoredValue>{kBlank});
        // A title that is not found is an error, and it also ends the connection just made.
        EXPECT_EQ((item->*c.connect)("", "rt.nsf", "No such design", nullptr), ERR_DESIGN_NOT_FOUND);
        EXPECT_EQ(item->IsConnected, 0);
        delete item;
    }
    TarvoRTItem* item = NewItem();
    EXPECT_EQ(item->ConnectFormBody("", "rt.nsf", "Design", nullptr, "-U-W", ""), 20013);
    // A copy name makes a new, unsaved design note.
    ASSERT_EQ(item->ConnectForm("", "rt.nsf", "Design", "Design copy"), NOERROR);
    // The copy exists in memory only, so it has no id until Save stores it.
    EXPECT_EQ(item->note_id, 0u);
    EXPECT_EQ(item->IsConnected, 1);
    delete item;
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_);
}

TEST_F(ItemLifecycleTest, SaveStoresTheDesignNote) {
    NOTEID design = StoreNote({}, NOTE_CLASS_FORM, "Design");
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->ConnectForm("", "rt.nsf", "Design", nullptr), NOERROR);
    ASSERT_EQ(item->Save(), NOERROR);
    // Saving a design note that was opened, not copied, updates it in place under its old id.
    EXPECT_EQ(item->note_id, design);
    EXPECT_EQ(Stored(design, "$Body"), std::vector<StoredValue>{kBlank});

    // A new copy gets its note id when saved.
    ASSERT_EQ(item->ConnectForm("", "rt.nsf", "Design", "Second"), NOERROR);
    ASSERT_EQ(item->Save(), NOERROR);
    // The item picks up the id the database gave the copy, and it must not be that of the note it
    // was copied from.
    EXPECT_NE(item->note_id, 0u);
    EXPECT_NE(item->note_id, design);
    delete item;
}

TEST_F(ItemLifecycleTest, SaveFailureSendsThePlatformText) {
    NOTEID id = StoreBody({SomeRecords("Hello")});
    std::vector<StoredValue> original = Stored(id, "Body");
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    // Changes the open note only, which gives Save something to write and the failed one something
    // to lose.
    ASSERT_EQ(item->CreateBlankRichTextItem(), NOERROR);
    PlatformTestFailNoteUpdate(1);
    EXPECT_EQ(item->Save(), ERR_DB_UPDATE_FAILED);
    char text[1024];
    // The expected text is asked of the platform by status code rather than spelled out, so the
    // test follows whatever wording it has.
    OSLoadString(NULLHANDLE, ERR_DB_UPDATE_FAILED, text, sizeof text);
    EXPECT_EQ(CapturedMessages(), std::vector<std::string>{text});
    EXPECT_EQ(Stored(id, "Body"), original);
    // The failed save kept the note open with its change, so simply calling Save again stores the
    // blank item.
    EXPECT_EQ(item->Save(), NOERROR);
    EXPECT_EQ(Stored(id, "Body"), std::vector<StoredValue>{kBlank});
    delete item;
}

TEST_F(ItemLifecycleTest, DefineChunkNeedsAConnectedItemAndADefinition) {
    NOTEID id = StoreBody({SomeRecords("Hello")});
    TarvoRTItem* item = NewItem();
    // Without a connection no chunk is made, and the next line checks that no half-built one was
    // left in the session's list.
    EXPECT_EQ(item->DefineChunk("Everything"), nullptr);
    EXPECT_EQ(session_->rtchunk_list, nullptr);
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    EXPECT_EQ(item->DefineChunk("No such thing 1"), nullptr);
    // Empty although the item is connected now: the refused definition left nothing behind, and
    // the front-end connect had made no default chunk.
    EXPECT_EQ(session_->rtchunk_list, nullptr);
    // The definition is matched without regard to case and kept in its standard spelling.
    TarvoRTChunk* chunk = item->DefineChunk("everything");
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->item, item);
    EXPECT_STREQ(chunk->definition, "Everything");
    EXPECT_EQ(chunk->target_type, 0);
    EXPECT_EQ(ChunksOf(session_.get(), item), 1);
    delete item;  // takes its chunks with it
    EXPECT_EQ(session_->rtchunk_list, nullptr);
}

// 70 text records of about 1,000 bytes each: more than one value holds.
Bytes LongRecords(char fill) {
    Bytes records;
    // Each record takes 1,008 bytes, 8 ahead of the text and 1,000 of text, which makes 70,560 in
    // all. Tests cut the result at multiples of 1,008 so that no record is split between two
    // values.
    for (int i = 0; i < 70; ++i) cdbytes::AppendRecord(records, cdbytes::Text(std::string(1000, fill)));
    return records;
}

TEST_F(ItemLifecycleTest, CommitWritesThePendingRecords) {
    Bytes records = LongRecords('a');
    // Two values of 30 and 40 records, 30,240 and 40,320 bytes.
    Bytes first(records.begin(), records.begin() + 30 * 1008);
    Bytes second(records.begin() + 30 * 1008, records.end());
    NOTEID id = StoreBody({first, second});
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    EXPECT_EQ(item->Commit(), NOERROR);  // nothing pending

    item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    ASSERT_NE(item->internal->pending, nullptr);
    record_storage* text = item->internal->pending->records;
    ASSERT_NE(text, nullptr);
    // The first record is a text record, and its characters start at offset 8, after the
    // signature, the length and the font id. The change is what proves that the pending copy was
    // written and not the old values kept.
    text->data[8] = 'Z';
    ASSERT_EQ(item->Commit(), NOERROR);
    EXPECT_EQ(item->internal->pending, nullptr);
    std::vector<StoredValue> values = ItemValues(item->note_handle, "Body");
    ASSERT_EQ(values.size(), 2u);
    // The type word stored ahead of the data adds the 2. At most 48 records of 1,008 bytes fit
    // under this limit, so 70 need at least two values.
    EXPECT_LE(values[0].bytes.size() + 2, 49022u);
    records[8] = 'Z';
    // Compared joined together, because a commit may divide the records differently from the way
    // they were stored.
    EXPECT_EQ(Concatenated(values), records);

    // An item deleted meanwhile is not brought back by its pending records.
    item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    ASSERT_NE(item->internal->pending, nullptr);
    ASSERT_EQ(NSFItemDelete(item->note_handle, "Body", 4), NOERROR);
    // Finding no item to replace is not a failure: the pending records are dropped and the note
    // stays without the item.
    EXPECT_EQ(item->Commit(), NOERROR);
    EXPECT_EQ(item->internal->pending, nullptr);
    EXPECT_TRUE(ItemValues(item->note_handle, "Body").empty());
    delete item;
}

TEST_F(ItemLifecycleTest, FailedCommitLeavesTheItemAsItWas) {
    Bytes records = LongRecords('a');
    // Divided 10 and 60, so the first value is 10,080 bytes and the second 60,480. The comparison
    // with the original is by value, so a failed commit that merely kept the records but moved the
    // boundary would be caught too.
    NOTEID id = StoreBody({Bytes(records.begin(), records.begin() + 10 * 1008),
                           Bytes(records.begin() + 10 * 1008, records.end())});
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    std::vector<StoredValue> original = ItemValues(item->note_handle, "Body");
    int failures = 0;
    for (int n = 1; n < 40; ++n) {
        // Loaded anew in each round, because Commit gives up the pending records even when it
        // fails. The load comes before the failure is armed, so n counts the allocations of Commit
        // alone.
        item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
        ASSERT_NE(item->internal->pending, nullptr);
        ASSERT_NE(item->internal->pending->records, nullptr) << "failure " << n - 1 << " lost the item";
        item->internal->pending->records->data[8] = 'Z';
        PlatformTestFailAllocation(n);
        STATUS status = item->Commit();
        PlatformTestFailAllocation(0);
        // Holds for success and failure alike. After a failed commit the edits are gone from
        // memory, and the caller has to load and change the records again.
        EXPECT_EQ(item->internal->pending, nullptr);
        if (status == NOERROR) break;
        ++failures;
        EXPECT_EQ(ItemValues(item->note_handle, "Body"), original) << "failure " << n;
    }
    EXPECT_GT(failures, 2);  // the copy aside, the save buffer and an append
    records[8] = 'Z';
    EXPECT_EQ(Concatenated(ItemValues(item->note_handle, "Body")), records);

    // A load that stopped early is never written back.
    item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    ASSERT_NE(item->internal->pending, nullptr);
    // Marks a complete load as one that stopped early. Writing such records would drop whatever
    // followed the point where the load stopped, so Commit returns the load's status and leaves
    // the item untouched.
    item->internal->pending->status = ERR_CD_TRUNCATED;
    std::vector<StoredValue> before = ItemValues(item->note_handle, "Body");
    EXPECT_EQ(item->Commit(), ERR_CD_TRUNCATED);
    EXPECT_EQ(ItemValues(item->note_handle, "Body"), before);

    // An append that fails after the item was deleted: the old values are
    // put back.
    original = ItemValues(item->note_handle, "Body");
    item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    ASSERT_NE(item->internal->pending, nullptr);
    item->internal->pending->records->data[8] = 'Y';
    PlatformTestResetFailures();
    // The first new value is already in the note when the second append fails. It has to be
    // removed before the old values return, or the item would hold both.
    PlatformTestFailItemAppend(2);
    EXPECT_EQ(item->Commit(), ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    EXPECT_EQ(ItemValues(item->note_handle, "Body"), original);
    EXPECT_TRUE(CapturedMessages().empty());
    // The put-back fails too. Allocations: two for the values copied aside,
    // then one per new value, the second of which fails; appends: the two
    // new values, then the three tries of the first put back.
    item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    ASSERT_NE(item->internal->pending, nullptr);
    item->internal->pending->records->data[8] = 'Y';
    PlatformTestResetFailures();
    PlatformTestFailAllocation(4);
    PlatformTestFailItemAppends(3, 3);
    EXPECT_EQ(item->Commit(), ERR_MEMORY);
    // One allocation and three appends. A smaller count would mean that the commit took another
    // path than the one described above.
    EXPECT_EQ(PlatformTestFailuresFired(), 4);
    PlatformTestResetFailures();
    ExpectNotRestored("Body");
    delete item;
}

TEST_F(ItemLifecycleTest, SaveCommitsCachedRecords) {
    NOTEID id = StoreBody({SomeRecords("Hello")});
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    item->CacheRecords = 1;
    item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    ASSERT_NE(item->internal->pending, nullptr);
    // The text record is the last of the three that SomeRecords makes; the signature check below
    // confirms it before a byte is changed.
    record_storage* last = item->internal->pending->records;
    while (last->next) last = last->next;
    ASSERT_EQ(last->signature, 0xFF85);
    last->data[8] = 'J';
    // Save first commits the pending records to the open note and then stores the note. In the
    // other order the change would miss the database.
    ASSERT_EQ(item->Save(), NOERROR);
    EXPECT_EQ(item->internal->pending, nullptr);
    Bytes expected = SomeRecords("Hello");
    expected[expected.size() - 6] = 'J';  // "Hello" holds 5 bytes and one pad
    EXPECT_EQ(Stored(id, "Body"), (std::vector<StoredValue>{{TYPE_COMPOSITE, expected}}));

    // A commit that fails is reported, and the note is not stored over it.
    item->internal->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
    ASSERT_NE(item->internal->pending, nullptr);
    item->internal->pending->status = ERR_CD_TRUNCATED;
    // A change unrelated to the pending records. It would reach the database if Save went on to
    // store the note after the failed commit, so its absence below proves that Save stopped.
    ASSERT_EQ(NSFItemSetText(item->note_handle, "Other", "x", 0xFFFF), NOERROR);
    EXPECT_EQ(item->Save(), ERR_CD_TRUNCATED);
    EXPECT_EQ(item->internal->pending, nullptr);
    EXPECT_TRUE(Stored(id, "Other").empty());
    delete item;
}

TEST_F(ItemLifecycleTest, CleanupTracesKeepsTheObject) {
    NOTEID id = StoreBody({SomeRecords("Hello")});
    NOTEHANDLE note = Open(id);
    TarvoRTItem* item = NewItem();
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    TarvoRTChunk* defaultChunk = item->default_chunk;
    ASSERT_NE(defaultChunk, nullptr);
    // Gives the chunk something to release, to show that the cleanup empties the event slots and
    // does not just unlink the chunk.
    defaultChunk->event_slots[2] = static_cast<char*>(std::malloc(4));
    ASSERT_NE(item->DefineChunk("Everything"), nullptr);
    // Disconnects the item and clears its names but leaves the object usable, as the new connect
    // further down shows. The default chunk survives as an empty shell in the session's list,
    // while the chunk made by DefineChunk is deleted.
    item->CleanupTraces();
    EXPECT_EQ(item->IsConnected, 0);
    EXPECT_EQ(item->note_handle, NULLHANDLE);
    EXPECT_EQ(item->item_name, nullptr);
    EXPECT_EQ(item->default_chunk, defaultChunk);
    EXPECT_EQ(defaultChunk->item, nullptr);
    EXPECT_EQ(defaultChunk->definition, nullptr);
    EXPECT_EQ(defaultChunk->event_slots[2], nullptr);
    EXPECT_EQ(session_->rtchunk_list, defaultChunk);  // the other chunk is gone
    EXPECT_EQ(defaultChunk->next, nullptr);
    EXPECT_TRUE(NSFItemIsPresent(note, "Body", 4));  // a borrowed note stays open
    // The host may delete the detached chunk; the item forgets it.
    delete defaultChunk;
    // The chunk no longer points to the item, yet deleting it must still clear the item's pointer;
    // otherwise the item would be left holding freed memory.
    EXPECT_EQ(item->default_chunk, nullptr);

    ASSERT_EQ(item->Connect("", "rt.nsf", id, "Body", 0, nullptr), NOERROR);
    item->CleanupTraces();
    // This time the item had opened the note itself, so the cleanup closed it, unlike the borrowed
    // note above.
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_ + 1);  // only the test's own note
    delete item;
    NSFNoteClose(note);
}

}  // namespace
